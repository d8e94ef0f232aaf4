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
    // On the network thread: disconnects the plug-ins (when connected) and
    // tells them to exit, then closes every socket and listener still open
    // (logging each). Then drops the scheduler's waiting tasks, lets the
    // service run out of work and waits for the thread; after the stop
    // time-out the work still pending is abandoned (logged) and the service
    // is stopped. Returns within about the stop time-out, unless a task of
    // the network thread never returns.
    void stop();
    bool connectPlugins();
    bool disconnectPlugins();

    // How long stop() waits for the network thread before it abandons what
    // is left: the option "networkStopTimeoutMs", 5000 by default.
    static constexpr int kDefaultStopTimeoutMs = 5000;
    void setStopTimeoutMs(int ms) { m_stopTimeoutMs = ms < 1 ? 1 : ms; }
    int stopTimeoutMs() const { return m_stopTimeoutMs; }
    bool isServiceRunning();
    IfTaskScheduler *scheduler();
    IfNetworkSocketFactory *socketFactory();
    IfNetworkServerFactory *serverFactory();

protected:
    void run() override;

private:
    struct Service;

    bool alive() { return true; }
    void exitPluginsOnThread();
    bool connectOnThread();
    bool disconnectOnThread();
    bool addOnThread(IfNetworkPlugin *plugin);
    bool removeOnThread(IfNetworkPlugin *plugin);
    void log(const char *message, const char *source, const char *category = "");

    IfAppLog *m_log;
    QRecursiveMutex m_mutex;
    bool m_running = false;
    bool m_connected = false;
    bool m_pluginsExited = false;
    int m_stopTimeoutMs = kDefaultStopTimeoutMs;
    QList<IfNetworkPlugin *> m_plugins;
    std::unique_ptr<Service> m_service; // I/O service, scheduler, factories
    QCoreFunction m_function;
    QCoreFunction m_pluginFunction;
};
