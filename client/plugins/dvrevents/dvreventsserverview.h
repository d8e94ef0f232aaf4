#pragma once

// The page of the server's recorder-event receiver ("DvrEventsServerView",
// object "object.events.server" of its owner): the port on which the server
// takes the recorders' event and report connections, the interface it binds
// to and the password the recorders present. It reads the settings when it
// opens and sends them on its host's Apply (also the wizard's Next).
//
// The server never answers the stored password, so the field starts empty;
// sent empty, the server keeps the stored one. Apply sends only after a
// successful read: the form's initial values (port 1234, every interface)
// would otherwise move the receiver.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QLineEdit;
class QSpinBox;
struct IfObjectProxy;

class QDvrEventsServerView : public QWidget
{
    Q_OBJECT

public:
    QDvrEventsServerView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDvrEventsServerView() override;

    bool isLoaded() const { return m_loaded; }

public slots:
    void applyChanges();

private:
    void buildForm();
    bool loadSettings();

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_loaded = false;
    QSpinBox *m_portSpinBox = nullptr;
    QLineEdit *m_interfaceLineEdit = nullptr;
    QLineEdit *m_passwordLineEdit = nullptr;
};
