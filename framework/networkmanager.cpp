/*
 * Runs one I/O service on a thread of its own and takes the plug-ins through init, connect,
 * disconnect and exit on that thread. Public calls from other threads become tasks on the
 * service's scheduler, and the caller waits for their result. The plug-in list and the running,
 * connected and exited flags are shared between the threads under one recursive mutex. Stopping
 * goes in stages: plug-ins first, then open sockets, then waiting tasks, then the service itself,
 * with one time budget for the waits before the service is forced to stop.
 */
#include "framework/networkmanager.h"

#include "framework/ifcmdsocket.h"
#include "framework/networkfactory.h"
#include "framework/networkscheduler.h"
#include "framework/networksocketregistry.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QElapsedTimer>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <optional>

namespace {
constexpr const char *kSource = "NetworkPlugins";
} // namespace

// Member order matters: the I/O service comes first, so it is built before and destroyed after
// everything that refers to it, and the scheduler precedes the factories that receive its address.
struct QNetworkManager::Service
{
    Service(IfAppLog *log, IfIoManager *ioManager)
        : scheduler(io)
        , sockets(io, log, ioManager, &scheduler)
        , servers(io, log, ioManager, &scheduler)
    { }

    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    QNetworkScheduler scheduler;
    QNetworkSocketFactory sockets;
    QNetworkServerFactory servers;
};

// The delegated constructor has already built the service when the options are read, so the limits
// can go straight into its factories. A null application leaves the log and I/O manager null and
// every default in place.
QNetworkManager::QNetworkManager(IfApp *app)
    : QNetworkManager(app ? app->log() : nullptr, app ? app->ioManager() : nullptr)
{
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return;
    bool ok = false;
    const int stopMs
        = options->value(QStringLiteral("networkStopTimeoutMs"), kDefaultStopTimeoutMs).toInt(&ok);
    // A value that is not a number, or is 0 or less, is ignored: "abc" or 0 leaves the time-out at
    // 5000.
    if (ok && stopMs > 0)
        setStopTimeoutMs(stopMs);
    const int inFlight = options
                             ->value(QStringLiteral("networkMaxRequestsInFlight"),
                                 IfCmdSocket::kDefaultMaxRequestsInFlight)
                             .toInt(&ok);
    if (ok && inFlight > 0) {
        m_service->sockets.setMaxRequestsInFlight(inFlight);
        m_service->servers.setMaxRequestsInFlight(inFlight);
    }
}

QNetworkManager::QNetworkManager(IfAppLog *log, IfIoManager *ioManager)
    : m_log(log)
    , m_service(new Service(log, ioManager))
{
    m_function.setQueue(&m_service->scheduler);
    m_pluginFunction.setQueue(&m_service->scheduler);
}

// A QThread must not be destroyed while its thread runs. For a thread that was never started,
// wait() returns at once.
QNetworkManager::~QNetworkManager()
{
    if (QThread::isRunning())
        stop();
    else
        wait(); // a thread that has left run() but is still ending
}

bool QNetworkManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfNetworkManager>(this, id, out);
}

IfTaskScheduler *QNetworkManager::scheduler()
{
    return &m_service->scheduler;
}

IfNetworkSocketFactory *QNetworkManager::socketFactory()
{
    return &m_service->sockets;
}

IfNetworkServerFactory *QNetworkManager::serverFactory()
{
    return &m_service->servers;
}

bool QNetworkManager::isServiceRunning()
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void QNetworkManager::log(const char *message, const char *source, const char *category)
{
    if (m_log)
        m_log->log(message, source, category);
}

void QNetworkManager::start()
{
    // QThread::start() may return before run() is entered. The queued call to alive() can run only
    // inside the service loop, which run() enters after initialising the plug-ins, so start()
    // returns with those plug-ins ready.
    QThread::start(QThread::InheritPriority);
    // Returns once the thread runs its service.
    m_function.call(this, &QNetworkManager::alive);
}

void QNetworkManager::stop()
{
    QElapsedTimer clock;
    clock.start();
    // Both waits draw on one budget: if the plug-ins take 1200 of 5000 ms, the thread gets the
    // remaining 3800. The result never falls below 1, even when the time is used up.
    const auto left = [&] { return qMax<qint64>(1, m_stopTimeoutMs - clock.elapsed()); };

    if (QThread::isRunning()) {
        // Plug-ins first, on the network thread, so that their sockets do not
        // keep the service busy; then whatever their owners left open.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> exited = done->get_future();
        // The handler shares ownership of the promise because it may still run after the wait
        // below has timed out.
        boost::asio::post(m_service->io, [this, done] {
            exitPluginsOnThread();
            QNetworkSocketRegistry::of(m_service->io).closeAll([this](const QString &what) {
                log(qPrintable(QStringLiteral("Network stop: closed %1, left open by its owner")
                                   .arg(what)),
                    kSource);
            });
            done->set_value();
        });
        if (exited.wait_for(std::chrono::milliseconds(left())) != std::future_status::ready)
            log("Network stop: the network thread did not exit its plug-ins in time", kSource);
    }
    {
        QMutexLocker lock(&m_mutex);
        // Also covers a handler that has not run in time. From here addPlugin and removePlugin
        // only edit the list and no longer call into the thread.
        m_running = false;
    }
    m_service->scheduler.stop();
    // While the work guard exists, the service loop keeps waiting even with nothing to do; without
    // it, io.run() returns once its last handler is done.
    m_service->work.reset();
    if (wait(static_cast<unsigned long>(left())))
        return;
    log(qPrintable(QStringLiteral("Network stop: abandoned the work still pending after %1 ms")
                       .arg(m_stopTimeoutMs)),
        kSource);
    // Makes io.run() return after the handler it is in, leaving queued handlers unrun. If the
    // handler posted above is among them, run() still exits the plug-ins at its end.
    m_service->io.stop();
    // A task that never returns would keep the thread; its objects cannot be
    // freed under it.
    wait();
}

// Reached from the handler posted by stop() and again at the end of run(); m_pluginsExited lets
// only the first call of a run do the work. m_connected keeps its value.
void QNetworkManager::exitPluginsOnThread()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    if (m_pluginsExited)
        return;
    m_pluginsExited = true;
    // The loop walks a copy because the mutex is recursive: a plug-in that calls removePlugin from
    // its own exit changes m_plugins, not the list being walked.
    const QList<IfNetworkPlugin *> plugins = m_plugins;
    for (IfNetworkPlugin *plugin : plugins) {
        if (m_connected)
            plugin->disconnect();
        log("Network plugin exited", plugin->name());
        plugin->exit();
    }
}

void QNetworkManager::run()
{
    QList<IfNetworkPlugin *> plugins;
    {
        // Held until the listed plug-ins are initialised. An addPlugin from another thread thus
        // either comes earlier and is in this list, or comes later, sees m_running set and goes
        // through addOnThread; either way the plug-in is initialised once.
        QMutexLocker lock(&m_mutex);
        m_running = true;
        m_pluginsExited = false;
        m_service->work.emplace(boost::asio::make_work_guard(m_service->io));
        plugins = m_plugins;
        for (IfNetworkPlugin *plugin : plugins) {
            plugin->init(&m_service->scheduler, &m_service->sockets, &m_service->servers);
            log("Network plugin was initialized", plugin->name());
            if (m_connected)
                plugin->connect();
        }
    }

    // A standard exception that leaves a handler ends the loop: it is logged, the plug-ins are
    // exited and the thread finishes.
    try {
        m_service->io.run();
    } catch (const std::exception &error) {
        log(error.what(), kSource);
    }

    // Normally done by stop() while the service still ran.
    exitPluginsOnThread();
}

bool QNetworkManager::connectPlugins()
{
    log("Connecting network plugins...", kSource);
    const bool ok = m_function.call(this, &QNetworkManager::connectOnThread);
    log(ok ? "Network plugins connected sucessfully." : "Connecting error !", kSource);
    return ok;
}

bool QNetworkManager::connectOnThread()
{
    QMutexLocker lock(&m_mutex);
    const QList<IfNetworkPlugin *> plugins = m_plugins;
    for (IfNetworkPlugin *plugin : plugins)
        plugin->connect();
    // Remembered beyond this call: run() and addOnThread connect a plug-in right after its init
    // when this is set.
    m_connected = true;
    return true;
}

bool QNetworkManager::disconnectPlugins()
{
    log("Disconnecting network plugins ...", kSource, "Core");
    const bool ok = m_function.call(this, &QNetworkManager::disconnectOnThread);
    log(ok ? "Network plugins disconnected sucessfully." : "Disconnecting error !", kSource);
    return ok;
}

bool QNetworkManager::disconnectOnThread()
{
    QMutexLocker lock(&m_mutex);
    const QList<IfNetworkPlugin *> plugins = m_plugins;
    // Reverse of the connecting order: plug-ins added as A, B, C disconnect as C, B, A.
    for (int i = plugins.size() - 1; i >= 0; --i)
        plugins[i]->disconnect();
    m_connected = false;
    return true;
}

void QNetworkManager::addPlugin(IfNetworkPlugin *plugin)
{
    if (!plugin)
        return;
    bool running;
    {
        QMutexLocker lock(&m_mutex);
        m_plugins.append(plugin);
        // Read under the same lock as the append, so the two agree. If the thread is not running,
        // the next run() initialises the plug-in.
        running = m_running;
    }
    // The lock is not held across the wait: the network thread takes it.
    if (running)
        m_pluginFunction.call(this, &QNetworkManager::addOnThread, plugin);
}

bool QNetworkManager::addOnThread(IfNetworkPlugin *plugin)
{
    QMutexLocker lock(&m_mutex);
    plugin->init(&m_service->scheduler, &m_service->sockets, &m_service->servers);
    log("Network plugin was initialized", plugin->name());
    if (m_connected)
        plugin->connect();
    return true;
}

void QNetworkManager::removePlugin(IfNetworkPlugin *plugin)
{
    bool running;
    {
        QMutexLocker lock(&m_mutex);
        const int index = m_plugins.indexOf(plugin);
        if (index < 0)
            return;
        // Taken off the list first, so that exitPluginsOnThread no longer finds it and
        // removeOnThread alone exits it. A plug-in that is not listed is ignored.
        m_plugins.removeAt(index);
        running = m_running;
    }
    if (running)
        m_pluginFunction.call(this, &QNetworkManager::removeOnThread, plugin);
}

bool QNetworkManager::removeOnThread(IfNetworkPlugin *plugin)
{
    // Mirrors addOnThread: a connected plug-in is disconnected before it is told to exit.
    QMutexLocker lock(&m_mutex);
    if (m_connected)
        plugin->disconnect();
    log("Network plugin exited", plugin->name());
    plugin->exit();
    return true;
}
