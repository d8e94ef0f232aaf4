#pragma once

// QNetworkManager: the one network thread of the program. It owns the I/O
// service that runs every socket, accept, resolver and timer completion of the
// process, the network scheduler whose tasks run on the same thread, the
// socket and server factories, and the list of network plug-ins.
//
// Lifecycle: built by the application object (nothing runs yet); start() at
// "> Network start"; connectPlugins()/disconnectPlugins() when the connection
// manager loads and saves; stop() at "> Network exit"; deleted by the
// application object. Plug-ins are not owned; they are initialised, connected,
// disconnected and told to exit on the network thread.

#include "framework/ifnetwork.h"

#include "core/functiontask.h"

#include <QList>
#include <QRecursiveMutex>
#include <QThread>

#include <memory>

struct IfApp;
struct IfAppLog;
struct IfIoManager;
class QNetworkScheduler;
class QNetworkSocketFactory;
class QNetworkServerFactory;

class QNetworkManager : public QThread, public IfNetworkManager
{
public:
    explicit QNetworkManager(IfApp *app);
    // The services the manager and its factories use; either may be null.
    QNetworkManager(IfAppLog *log, IfIoManager *ioManager);
    ~QNetworkManager() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void addPlugin(IfNetworkPlugin *plugin) override;
    void removePlugin(IfNetworkPlugin *plugin) override;

    // Returns once the network thread runs its service and has run a task.
    void start();
    // Drops the scheduler's waiting tasks, lets the service run out of work and
    // waits for the thread. Sockets and servers must be closed by then (the
    // plug-ins close theirs when disconnected), or the service never runs out.
    void stop();
    bool connectPlugins();
    bool disconnectPlugins();

    bool isServiceRunning();
    IfTaskScheduler *scheduler();
    IfNetworkSocketFactory *socketFactory();
    IfNetworkServerFactory *serverFactory();

protected:
    void run() override;

private:
    struct Service;

    bool alive() { return true; }
    bool connectOnThread();
    bool disconnectOnThread();
    bool addOnThread(IfNetworkPlugin *plugin);
    bool removeOnThread(IfNetworkPlugin *plugin);
    void log(const char *message, const char *source, const char *category = "");

    IfAppLog *m_log;
    QRecursiveMutex m_mutex;
    bool m_running = false;
    bool m_connected = false;
    QList<IfNetworkPlugin *> m_plugins;
    std::unique_ptr<Service> m_service; // I/O service, scheduler, factories
    QCoreFunction m_function;
    QCoreFunction m_pluginFunction;
};
