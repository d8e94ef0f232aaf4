#pragma once

// The shell's registry of GUI plug-ins and named shell objects (see
// PluginManagerInterface). Holds the built-in plug-ins, the shell's named
// objects and the plug-ins loaded from the plug-in folder; owns all of them.
//
// A file of the folder is loaded only when it and the folder belong to root
// or to the user running the console and neither is writable by group or
// others. Libraries of loaded plug-ins stay loaded for the rest of the
// process, also that of a plug-in whose initialize failed: it may have left
// code of its library behind in what it registered before failing.
//
// GUI thread only.

#include "client/shell/plugininterface.h"

#include <QHash>
#include <QList>
#include <QPointer>

class AppLogInterface;
class KivInterface;

class QPluginManager : public QObject, public PluginManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(PluginManagerInterface)

public:
    // log: where loading, failures and exits are written (the shell's
    // application log, which outlives the manager).
    explicit QPluginManager(AppLogInterface &log, QObject *parent = nullptr);
    ~QPluginManager() override;

    QStringList names() const override;
    bool add(QObject *object) override;
    bool registerObject(const QString &name, QObject *object) override;
    bool remove(const QString &name) override;
    Q_INVOKABLE QObject *object(const QString &name) const override;
    Q_INVOKABLE bool isRegistered(const QString &name) const override;

    // Initialises what is registered, then loads the plug-ins of the folder
    // (files whose name contains "plugin", sorted by name). Called once by the
    // program entry after the built-in plug-ins were added.
    void loadPlugins(const QString &folderPath, KivInterface *shell);
    // Unregisters and deletes the folder plug-ins, last loaded first, then
    // everything else. Called once by the shell's destructor.
    void unloadPlugins();

    QList<QObject *> loadedPlugins() const;

    // Why a file (or its folder) may not be loaded: empty when it belongs to
    // root or to this user and is not writable by group or others.
    static QString ownershipProblem(const QString &path);

private:
    void log(const QString &message, const QString &id);
    // Unregisters a plug-in and deletes the object.
    void retire(QObject *object, bool logExit);

    AppLogInterface &m_log;
    QHash<QString, QPointer<QObject>> m_objects;
    QList<QPointer<QObject>> m_loadedPlugins;
};
