#pragma once

#include "core/appmodule.h"
#include "core/corelog.h"
#include "core/corepluginmanager.h"
#include "core/coresettingsmanager.h"
#include "core/ifapp.h"
#include "core/ifconnectionmanager.h"
#include "core/iftask.h"
#include "core/iomanager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QCoreCmdLine;
class QCoreConnectionManager;
class QCoreObjectManager;
class QCoreTask;
class QCoreThreadPoolCpu;
class QCoreThreadPoolTask;

// The application object: every program builds exactly one, before anything
// else of the core runs, and deletes it last. It builds, owns and deletes the
// shared services, runs the start and stop sequences on the core
// task-scheduler thread and is the observer of that scheduler and of its
// connection manager. Not counted: whoever built it deletes it, after
// exitApplication.
//
// The services of the layers above the core are built, run and deleted by
// the layer modules of the installer alive when QApp is built (see
// core/appmodule.h).
//
// Use: install the layers (QAppModules), build, add the built-in plug-ins to
// pluginManagerObject(), initApplication, run, exitApplication, delete.
// Thread: constructor, destructor, initApplication and exitApplication on
// the owning thread; the sequences, the periodic task, onLoad and onSave on
// the core task-scheduler thread. The getters take no lock.
class QApp : public IfApp, public IfTaskSchedulerObserver, public QCoreConnectionManagerObserver
{
public:
    static constexpr int kPeriodicIntervalMs = 10000;

    // folder: the folder of the executable; arguments: the program's argument
    // list; echo: the log also prints every line on standard output.
    QApp(const QString &folder, const QStringList &arguments, bool echo);
    ~QApp() override;
    QApp(const QApp &) = delete;
    QApp &operator=(const QApp &) = delete;

    // Logs "> Init application", starts the core task scheduler and returns
    // when its thread has run the start sequence.
    void initApplication();
    // Logs "> Exit application", stops the core task scheduler and returns
    // when its thread has run the stop sequence and ended.
    void exitApplication();

    bool queryInterface(const QIfId &id, void **out) override;
    IfCmdLine *cmdLine() override;
    IfAppLog *log() override { return &m_log; }
    IfMediaCodecFactory *codecFactory() override { return m_codecFactory; }
    IfPluginManager *pluginManager() override { return &m_pluginManager; }
    IfObjectManager *objectManager() override;
    QCoreThreadPool *cpuThreadPool() override;
    QCoreThreadPool *taskThreadPool() override;
    IfTaskScheduler *taskScheduler() override;
    IfFrameAllocator *frameAllocator() override { return m_frameAllocator; }
    IfConnectionManager *connectionManager() override;
    IfSettingsManager *settingsManager() override { return &m_settingsManager; }
    IfIoManager *ioManager() override { return &m_ioManager; }
    IfDeviceManager *deviceManager() override { return m_deviceManager; }
    IfSchedulerItemFactory *schedulerItemFactory() override { return m_schedulerItemFactory; }
    IfNetworkManager *networkManager() override { return m_networkManager; }
    IfArchive *archive() override { return m_archive; }
    IfNetworkCmdDispatcher *cmdDispatcher() override { return m_cmdDispatcher; }
    QCoreTaskScheduler *taskSchedulerObject() override { return m_taskScheduler; }
    QNetworkManager *networkManagerObject() override { return m_networkManagerObject; }

    // The service objects themselves, for the program and the layers above.
    QCoreLog &logObject() { return m_log; }
    QCorePluginManager &pluginManagerObject() { return m_pluginManager; }
    QCoreSettingsManager &settingsManagerObject() { return m_settingsManager; }
    QIoManager &ioManagerObject() { return m_ioManager; }
    QCoreObjectManager *objectManagerObject() { return m_objectManager; }
    QCoreConnectionManager *connectionManagerObject() { return m_connectionManager; }
    QString applicationFolder() const { return m_applicationFolder; }
    QString homeFolder() const { return m_homeFolder; }

    // Set by the layer modules (see IfAppModule) at their build or start hook
    // and set back to null before they delete the service; QApp does not own
    // what it is given.
    void setNetworkManager(IfNetworkManager *manager, QNetworkManager *object);
    void setFrameAllocator(IfFrameAllocator *allocator) { m_frameAllocator = allocator; }
    void setDeviceManager(IfDeviceManager *manager) { m_deviceManager = manager; }
    void setSchedulerItemFactory(IfSchedulerItemFactory *factory)
    {
        m_schedulerItemFactory = factory;
    }
    void setCodecFactory(IfMediaCodecFactory *factory) { m_codecFactory = factory; }
    void setArchive(IfArchive *archive) { m_archive = archive; }
    void setCmdDispatcher(IfNetworkCmdDispatcher *dispatcher) { m_cmdDispatcher = dispatcher; }

    // The period of the periodic task (kPeriodicIntervalMs); before initApplication.
    void setPeriodicIntervalMs(int intervalMs) { m_periodicIntervalMs = intervalMs; }

private:
    // IfTaskSchedulerObserver: the start and stop sequences.
    void threadStarted() override { start(); }
    void threadStopping() override { stop(); }
    // QCoreConnectionManagerObserver.
    void onLoad() override;
    void onSave() override;

    void start();
    void stop();
    void periodicTask();
    void coreLog(const QString &text);
    void buildModules(QAppPoint point);
    void teardownModules(QAppPoint point);

    // Members in the order of construction; the destructor deletes them in
    // its own fixed order.
    QString m_applicationFolder;
    QString m_homeFolder;
    QCoreCmdLine *m_cmdLine = nullptr;
    QCoreLog m_log;
    QCorePluginManager m_pluginManager;
    QCoreObjectManager *m_objectManager = nullptr;
    QCoreConnectionManager *m_connectionManager = nullptr;
    QCoreSettingsManager m_settingsManager;
    QCoreTaskScheduler *m_taskScheduler = nullptr;
    QCoreThreadPoolCpu *m_cpuThreadPool = nullptr;
    QCoreThreadPoolTask *m_taskThreadPool = nullptr;
    IfFrameAllocator *m_frameAllocator = nullptr; // set by the media module
    IfMediaCodecFactory *m_codecFactory = nullptr; // set by the media module
    QIoManager m_ioManager;
    IfDeviceManager *m_deviceManager = nullptr; // set by the media module
    IfSchedulerItemFactory *m_schedulerItemFactory = nullptr; // set by the scheduler module
    IfArchive *m_archive = nullptr; // set by the media module
    IfNetworkCmdDispatcher *m_cmdDispatcher
        = nullptr; // set by the framework module at "> Network start"
    QCoreTask *m_periodicTask = nullptr;
    IfNetworkManager *m_networkManager = nullptr; // set by the framework module
    QNetworkManager *m_networkManagerObject = nullptr; // set by the framework module

    std::vector<std::unique_ptr<IfAppModule>> m_modules; // made first, destroyed last
    int m_periodicIntervalMs = kPeriodicIntervalMs;
    bool m_started = false;
};
