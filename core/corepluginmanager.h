#pragma once

#include "core/ifplugin.h"

#include <QList>
#include <QMap>
#include <QStringList>

class QLibrary;
struct IfAppLog;

// The core plug-in manager of the application object: holds the built-in
// plug-ins and those loaded from library files, registered under the names
// they report, and drives them in registration (load) order or its reverse.
//
// Ownership: owns every registered plug-in and every library it loaded; the
// destructor frees only its lists (unloadPlugins exits and deletes).
// Thread: no lock. Additions happen before the core starts; loadPlugins,
// startPlugins, stopPlugins, unloadPlugins and the data calls run on the core
// task-scheduler thread; the lookups may be used from any thread while the
// core runs, since the table changes only inside loadPlugins/unloadPlugins.
//
// A library file that a user other than its owner may write (group- or
// world-writable, or in such a folder) could run anyone's code in this
// process: it is logged and not loaded.
class QCorePluginManager : public IfPluginManager
{
public:
    // app: handed to every plug-in's init; log: where the manager writes its
    // lines (category "Core"). Neither is owned; the log may be null.
    QCorePluginManager(IfUnknownInterface *app, IfAppLog *log);
    ~QCorePluginManager() override;
    QCorePluginManager(const QCorePluginManager &) = delete;
    QCorePluginManager &operator=(const QCorePluginManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    // Registers under the name the plug-in reports; false for null.
    bool addPlugin(IfPlugin *plugin);
    // False (the caller keeps the plug-in) while loaded, for null or a taken name.
    bool addPlugin(const QString &name, IfPlugin *plugin);

    QStringList pluginNames() override;
    bool queryPlugin(const QString &name, const QIfId &id, void **out) override;
    IfPlugin *plugin(const QString &name) override;
    void loadPlugins(const QString &folder) override;
    void startPlugins() override;
    void loadPluginData() override;
    void unloadPluginData() override;
    void stopPlugins() override;
    void unloadPlugins() override;

    bool isLoading() const { return m_loading; }
    QStringList loadOrder() const { return m_loadOrder; }
    int libraryCount() const { return m_libraries.size(); }

private:
    void loadLibraries(const QString &folder);
    void log(const QString &message, const QString &source);
    template <class Fn> void forEach(bool reverse, Fn fn);

    bool m_loading = false;
    IfUnknownInterface *m_app;
    IfAppLog *m_log;
    QList<QLibrary *> m_libraries;
    QStringList m_loadOrder;
    QMap<QString, IfPlugin *> m_plugins;
};
