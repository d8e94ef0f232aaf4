#include "core/app.h"

#include "core/corecmdline.h"
#include "core/coreconnectionmanager.h"
#include "core/coreobjectmanager.h"
#include "core/coretask.h"
#include "core/mazoviacodec.h"
#include "core/taskscheduler.h"
#include "core/threadpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {
const QString kCategory = QStringLiteral("Core");

QMutex g_extensionLock;
QList<IfAppExtension *> g_extensions;

QList<IfAppExtension *> extensionsSnapshot()
{
    QMutexLocker locker(&g_extensionLock);
    return g_extensions;
}
} // namespace

void qAppAddExtension(IfAppExtension *extension)
{
    QMutexLocker locker(&g_extensionLock);
    if (extension && !g_extensions.contains(extension))
        g_extensions.append(extension);
}

void qAppRemoveExtension(IfAppExtension *extension)
{
    QMutexLocker locker(&g_extensionLock);
    g_extensions.removeAll(extension);
}

QApp::QApp(const QString &folder, const QStringList &arguments, bool echo)
    : m_log(echo, QString()), m_pluginManager(this, &m_log), m_extensions(extensionsSnapshot())
{
    m_applicationFolder = folder;
    mazoviaCodecAddRef();

    m_cmdLine = new QCoreCmdLine(m_applicationFolder, arguments);
    m_cmdLine->load();

    m_homeFolder = QDir::homePath() + QLatin1Char('/') + QCoreApplication::applicationName();

    m_log.setFolder(m_cmdLine->value(QStringLiteral("log_path"), m_homeFolder + QStringLiteral("/logs")).toString());
    if (m_cmdLine->contains(QStringLiteral("log_size")))
        m_log.applySizeOption(m_cmdLine->value(QStringLiteral("log_size")));
    coreLog(QStringLiteral("----------------------\n Core app initialized\n----------------------"));

    runStep(QAppStep::CreateNetworkManager);
    m_settingsManager.setRoot(m_cmdLine->value(QStringLiteral("settings_path"), m_homeFolder).toString());
    runStep(QAppStep::CreateFrameAllocator);
    m_objectManager = new QCoreObjectManager;
    m_objectManager->addRef();
    m_taskScheduler = new QCoreTaskScheduler(this);
    runStep(QAppStep::CreateDeviceManager);
    m_cpuThreadPool = new QCoreThreadPoolCpu(m_cmdLine);
    m_taskThreadPool = new QCoreThreadPoolTask(m_cmdLine);
    m_connectionManager = new QCoreConnectionManager(m_taskScheduler, this);
    runStep(QAppStep::CreateSchedulerItemFactory);
    runStep(QAppStep::CreateCodecFactory);
    runStep(QAppStep::CreateArchive);
    m_periodicTask = new QCoreTask(static_cast<IfTaskScheduler *>(m_taskScheduler));
    m_periodicTask->set(this, &QApp::periodicTask);
    runStep(QAppStep::RegisterMessageGroups);
    runStep(QAppStep::RegisterBuiltinFactories);
}

QApp::~QApp()
{
    // Deleting the scheduler below would run the stop sequence on services
    // already deleted; a program that forgot to stop gets the stop here.
    if (m_started)
        exitApplication();
    mazoviaCodecRelease();

    delete m_periodicTask;
    m_periodicTask = nullptr;
    runStep(QAppStep::DeleteArchive);
    runStep(QAppStep::DeleteCodecFactory);
    runStep(QAppStep::DeleteSchedulerItemFactory);
    delete m_connectionManager;
    m_connectionManager = nullptr;
    delete m_taskThreadPool;
    m_taskThreadPool = nullptr;
    delete m_cpuThreadPool;
    m_cpuThreadPool = nullptr;
    runStep(QAppStep::DeleteDeviceManager);
    delete m_taskScheduler;
    m_taskScheduler = nullptr;
    runStep(QAppStep::DeleteNetworkManager);
    m_objectManager->release();
    m_objectManager = nullptr;
    runStep(QAppStep::DeleteFrameAllocator);
    delete m_cmdLine;
    m_cmdLine = nullptr;

    // No settings operation of another thread may still be running.
    m_settingsManager.barrier();
    coreLog(QStringLiteral("-----------------\n Core app exited\n-----------------"));
}

void QApp::coreLog(const QString &text)
{
    m_log.log(text, QString(), kCategory);
}

void QApp::runStep(QAppStep step)
{
    for (IfAppExtension *extension : qAsConst(m_extensions))
        extension->step(*this, step);
}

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
    m_started = false;
}

void QApp::start()
{
    coreLog(QStringLiteral("> Starting core app ..."));
    coreLog(QStringLiteral("Settings path: \"%1\"").arg(m_settingsManager.root()));
    coreLog(QStringLiteral("> Codecs init"));
    runStep(QAppStep::CodecsInit);
    coreLog(QStringLiteral("> Plugins init"));
    m_pluginManager.loadPlugins(m_applicationFolder + QStringLiteral("/coreplugins"));
    coreLog(QStringLiteral("> Objects init"));
    m_objectManager->init();
    coreLog(QStringLiteral("> Io manager init"));
    m_ioManager.init();
    coreLog(QStringLiteral("> Network start"));
    runStep(QAppStep::NetworkStart);
    coreLog(QStringLiteral("> Plugins start"));
    m_pluginManager.startPlugins();
    coreLog(QStringLiteral("> Objects start"));
    m_objectManager->start();
    coreLog(QStringLiteral("> Core app started."));
    m_periodicTask->postDelayed(m_periodicIntervalMs);
}

void QApp::periodicTask()
{
    runStep(QAppStep::FrameAllocatorHousekeeping);
    m_periodicTask->postDelayed(m_periodicIntervalMs);
    if (!m_cmdLine->value(QStringLiteral("allocator.logReports"), false).toBool())
        return;
    qint64 bytes = -1;
    for (IfAppExtension *extension : qAsConst(m_extensions)) {
        bytes = extension->frameAllocatedBytes(*this);
        if (bytes >= 0)
            break;
    }
    // Without a frame allocator there is nothing to report.
    if (bytes >= 0)
        coreLog(QStringLiteral("Media frame buffer: Allocated %1 MB").arg(bytes / 1048576));
}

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
    m_taskScheduler->clear();
    coreLog(QStringLiteral("> Network exit"));
    runStep(QAppStep::NetworkExit);
    m_cmdDispatcher = nullptr;
    coreLog(QStringLiteral("> Io manager exit"));
    m_ioManager.exit();
    coreLog(QStringLiteral("> Objects exit"));
    m_objectManager->exit();
    coreLog(QStringLiteral("> Plugins exit"));
    m_pluginManager.unloadPlugins();
    coreLog(QStringLiteral("> Codecs exit"));
    runStep(QAppStep::CodecsExit);
    coreLog(QStringLiteral("Core app stopped ..."));
}

void QApp::onLoad()
{
    coreLog(QStringLiteral("> load"));
    m_settingsManager.setProfile(m_connectionManager->name());
    m_pluginManager.loadPluginData();
    runStep(QAppStep::NetworkConnectPlugins);
    runStep(QAppStep::SchedulerAttachFactories);
}

void QApp::onSave()
{
    coreLog(QStringLiteral("> save"));
    runStep(QAppStep::SchedulerDetachFactories);
    runStep(QAppStep::NetworkDisconnectPlugins);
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

IfConnectionManager *QApp::connectionManager()
{
    return m_connectionManager;
}

void QApp::setNetworkManager(IfNetworkManager *manager, QNetworkManager *object)
{
    m_networkManager = manager;
    m_networkManagerObject = object;
}
