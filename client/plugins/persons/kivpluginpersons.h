#pragma once

// The console's built-in plug-in "Persons", for the persons: it names itself,
// keeps the shell given to initialize and registers its message group with the
// core's type registry. Its initialize creates the person controller, which
// the door views reach through PersonsPluginInterface, adds the view category
// "Persons" and registers the persons views; unregister deletes the
// controller.
//
// GUI thread only.

#include "client/shell/builtinplugin.h"
#include "client/shell/personcontrollerinterface.h"

class QPersonController;

class QKivPluginPersons : public QKivBuiltinOwnerPlugin, public PersonsPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface PersonsPluginInterface)

public:
    QKivPluginPersons(const QString &ownerName, QObject *parent = nullptr);
    ~QKivPluginPersons() override;

    // Always true.
    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
    PersonControllerInterface *personController() override;
    QPersonController *controller() const { return m_controller; }

private:
    // A child of the plug-in.
    QPersonController *m_controller = nullptr;
};
