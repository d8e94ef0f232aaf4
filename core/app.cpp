/*
 * Owns the core services and takes them through their life: built in the constructor, run between
 * start and stop, and deleted in the destructor. Modules hook in at fixed points: they register,
 * start, load and run periodic work from first to last, and stop and save from last to first.
 * initApplication and exitApplication only start and stop the scheduler, with m_started telling
 * whether it runs. onLoad and onSave frame the time in which a settings profile is set.
 */
#include "core/app.h"

#include "core/corecmdline.h"
#include "core/coreconnectionmanager.h"
#include "core/coreobjectmanager.h"
#include "core/coretask.h"
#include "core/ifframe.h"
#include "core/mazoviacodec.h"
#include "core/taskscheduler.h"
#include "core/threadpool.h"

#include <QCoreApplication>
#include <QDir>

namespace {
const QString kCategory = QStringLiteral("Core");
} // namespace

// Each service is created after those it is given: the log needs the command line for its folder,
// the pools take the command line, and the connection manager takes the scheduler. The module
// points lie between these steps, so a module can use what exists by then.
QApp::QApp(const QString &folder, const QStringList &arguments, bool echo)
    : m_log(echo, QString())
    , m_pluginManager(this, &m_log)
{
    m_modules = QAppModules::makeInstalled();
    m_applicationFolder = folder;
    mazoviaCodecAddRef();

    m_cmdLine = new QCoreCmdLine(m_applicationFolder, arguments);
    m_cmdLine->load();

    // The default base for both logs and settings; the options log_path and settings_path override
    // them separately.
    m_homeFolder = QDir::homePath() + QLatin1Char('/') + QCoreApplication::applicationName();

    m_log.setFolder(
        m_cmdLine->value(QStringLiteral("log_path"), m_homeFolder + QStringLiteral("/logs"))
            .toString());
    // The banner stays the first lines of the log; a refused size follows it.
    QString sizeRefusal;
    if (m_cmdLine->contains(QStringLiteral("log_size")))
        m_log.applySizeOption(m_cmdLine->value(QStringLiteral("log_size")), &sizeRefusal);
    coreLog(
        QStringLiteral("----------------------\n Core app initialized\n----------------------"));
    if (!sizeRefusal.isEmpty())
        coreLog(sizeRefusal);

    buildModules(QAppPoint::LogReady);
    m_settingsManager.setRoot(
        m_cmdLine->value(QStringLiteral("settings_path"), m_homeFolder).toString());
    buildModules(QAppPoint::SettingsReady);
    m_objectManager = new QCoreObjectManager;
    // The object manager is reference counted, so the application takes a reference here and gives
    // it back in the destructor instead of deleting it.
    m_objectManager->addRef();
    m_taskScheduler = new QCoreTaskScheduler(this);
    buildModules(QAppPoint::TaskSchedulerReady);
    m_cpuThreadPool = new QCoreThreadPoolCpu(m_cmdLine);
    m_taskThreadPool = new QCoreThreadPoolTask(m_cmdLine);
    m_connectionManager = new QCoreConnectionManager(m_taskScheduler, this);
    buildModules(QAppPoint::ConnectionManagerReady);
    // Only prepared here; start() posts it for the first time.
    m_periodicTask = new QCoreTask(static_cast<IfTaskScheduler *>(m_taskScheduler));
    m_periodicTask->set(this, &QApp::periodicTask);
    // Types are registered last, when every service built above is available to the modules.
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->registerTypes(*this);
}

QApp::~QApp()
{
    // Deleting the scheduler below would run the stop sequence on services
    // already deleted; a program that forgot to stop gets the stop here.
    if (m_started)
        exitApplication();
    mazoviaCodecRelease();

    // The periodic task was made on the scheduler and calls back into this object, so it goes
    // before both.
    delete m_periodicTask;
    m_periodicTask = nullptr;
    teardownModules(QAppPoint::ConnectionManagerReady);
    delete m_connectionManager;
    m_connectionManager = nullptr;
    delete m_taskThreadPool;
    m_taskThreadPool = nullptr;
    delete m_cpuThreadPool;
    m_cpuThreadPool = nullptr;
    teardownModules(QAppPoint::TaskSchedulerReady);
    delete m_taskScheduler;
    m_taskScheduler = nullptr;
    teardownModules(QAppPoint::LogReady);
    // Not a mirror of the constructor: modules are torn down for LogReady before the object
    // manager is released, and for SettingsReady after it.
    m_objectManager->release();
    m_objectManager = nullptr;
    teardownModules(QAppPoint::SettingsReady);
    // Kept until now because the thread pools were built with it.
    delete m_cmdLine;
    m_cmdLine = nullptr;
    // Popping one by one fixes the order of destruction, last module first, and finishes it before
    // the settings barrier and the final log line.
    while (!m_modules.empty())
        m_modules.pop_back();

    // No settings operation of another thread may still be running.
    m_settingsManager.barrier();
    coreLog(QStringLiteral("-----------------\n Core app exited\n-----------------"));
}

void QApp::coreLog(const QString &text)
{
    m_log.log(text, QString(), kCategory);
}

// At one point the modules build from the last to the first and tear down
// from the first to the last (see core/appmodule.h).
void QApp::buildModules(QAppPoint point)
{
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
        (*module)->build(*this, point);
}

// With modules A, B and C, a point is built as C, B, A and torn down as A, B, C.
void QApp::teardownModules(QAppPoint point)
{
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->teardown(*this, point);
}

// A repeated call is logged but otherwise does nothing, so the scheduler is started once per run.
void QApp::initApplication()
{
    coreLog(QStringLiteral("> Init application"));
    if (m_started)
        return;
    m_started = true;
    m_taskScheduler->start();
}

void QApp::exitApplication()
{
    coreLog(QStringLiteral("> Exit application"));
    // An application that never started has no scheduler thread to stop.
    if (!m_started)
        return;
    m_taskScheduler->stop();
    // Cleared after the stop, so the destructor doesn't stop a second time and initApplication may
    // start again.
    m_started = false;
}

// Modules start in two stages around the plugins: the first before any plugin is loaded, the
// second once plugins, objects and the io manager are initialised but before plugins and objects
// start running.
void QApp::start()
{
    coreLog(QStringLiteral("> Starting core app ..."));
    coreLog(QStringLiteral("Settings path: \"%1\"").arg(m_settingsManager.root()));
    coreLog(QStringLiteral("> Codecs init"));
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->start(*this, QAppStage::Plugins);
    coreLog(QStringLiteral("> Plugins init"));
    m_pluginManager.loadPlugins(m_applicationFolder + QStringLiteral("/coreplugins"));
    coreLog(QStringLiteral("> Objects init"));
    m_objectManager->init();
    coreLog(QStringLiteral("> Io manager init"));
    m_ioManager.init();
    coreLog(QStringLiteral("> Network start"));
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->start(*this, QAppStage::PluginsRunning);
    coreLog(QStringLiteral("> Plugins start"));
    m_pluginManager.startPlugins();
    coreLog(QStringLiteral("> Objects start"));
    m_objectManager->start();
    coreLog(QStringLiteral("> Core app started."));
    // Posted last, so the modules' periodic work is first due after everything has started.
    m_periodicTask->postDelayed(m_periodicIntervalMs);
}

void QApp::periodicTask()
{
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->periodic(*this);
    // Posted again on every run, and before the early return below, so the period goes on when
    // reports are switched off.
    m_periodicTask->postDelayed(m_periodicIntervalMs);
    // Reports are off unless the option says otherwise. The size is divided by 1024 * 1024, so
    // 3145728 bytes are logged as 3 MB.
    if (!m_cmdLine->value(QStringLiteral("allocator.logReports"), false).toBool())
        return;
    // Without a frame allocator there is nothing to report.
    if (m_frameAllocator)
        coreLog(QStringLiteral("Media frame buffer: Allocated %1 MB")
                    .arg(m_frameAllocator->allocatedBytes() / 1048576));
}

// Objects and plugins stop first, so that they give out no new work, and only then are the pools
// waited for. Unloading comes near the end, after the objects have exited.
void QApp::stop()
{
    coreLog(QStringLiteral("> Stopping core app ..."));
    coreLog(QStringLiteral("> Objects stop"));
    m_objectManager->stop();
    coreLog(QStringLiteral("> Plugins stop"));
    m_pluginManager.stopPlugins();
    coreLog(QStringLiteral("> Threads stop"));
    m_cpuThreadPool->waitForDone();
    m_taskThreadPool->waitForDone();
    // Follows both waits, so tasks posted by the last pool jobs are cleared too.
    m_taskScheduler->clear();
    coreLog(QStringLiteral("> Network exit"));
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
        (*module)->stop(*this, QAppStage::PluginsRunning);
    // Only the pointer is dropped, once the modules have stopped their running stage.
    m_cmdDispatcher = nullptr;
    coreLog(QStringLiteral("> Io manager exit"));
    m_ioManager.exit();
    coreLog(QStringLiteral("> Objects exit"));
    m_objectManager->exit();
    coreLog(QStringLiteral("> Plugins exit"));
    m_pluginManager.unloadPlugins();
    coreLog(QStringLiteral("> Codecs exit"));
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
        (*module)->stop(*this, QAppStage::Plugins);
    coreLog(QStringLiteral("Core app stopped ..."));
}

void QApp::onLoad()
{
    coreLog(QStringLiteral("> load"));
    // The profile takes the connection's name and is set before plugins and modules load, so that
    // their settings access falls within it.
    m_settingsManager.setProfile(m_connectionManager->name());
    m_pluginManager.loadPluginData();
    for (const std::unique_ptr<IfAppModule> &module : m_modules)
        module->load(*this);
}

// Undoes onLoad in reverse: modules save while plugin data is still loaded, and the profile is
// cleared last.
void QApp::onSave()
{
    coreLog(QStringLiteral("> save"));
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
        (*module)->save(*this);
    m_pluginManager.unloadPluginData();
    m_settingsManager.clearProfile();
}

bool QApp::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfApp>(this, id, out);
}

IfCmdLine *QApp::cmdLine()
{
    return m_cmdLine;
}

IfObjectManager *QApp::objectManager()
{
    return m_objectManager;
}

QCoreThreadPool *QApp::cpuThreadPool()
{
    return m_cpuThreadPool;
}

QCoreThreadPool *QApp::taskThreadPool()
{
    return m_taskThreadPool;
}

IfTaskScheduler *QApp::taskScheduler()
{
    return m_taskScheduler;
}

// Null once the destructor has deleted the manager, so modules torn down at TaskSchedulerReady or
// later can't use it.
IfConnectionManager *QApp::connectionManager()
{
    return m_connectionManager;
}

// Interface and object are replaced together, so the two never refer to different managers as long
// as the caller passes a matching pair.
void QApp::setNetworkManager(IfNetworkManager *manager, QNetworkManager *object)
{
    m_networkManager = manager;
    m_networkManagerObject = object;
}
