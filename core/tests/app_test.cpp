#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/coresettings.h"
#include "core/taskscheduler.h"
#include "plugins/testrecorder.h"
#include "printers.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Stands in for the layers above the core: records the steps it is called at
// and reports a frame allocator total.
class RecordingExtension : public IfAppExtension
{
public:
    void step(QApp &app, QAppStep step) override
    {
        QMutexLocker locker(&m_lock);
        m_steps.append(int(step));
        if (step == QAppStep::FrameAllocatorHousekeeping)
            ++housekeeping;
        if (step == QAppStep::NetworkStart)
            app.setCmdDispatcher(reinterpret_cast<IfNetworkCmdDispatcher *>(&m_dispatcherStandIn));
    }
    qint64 frameAllocatedBytes(QApp &) override { return allocatedBytes; }
    QList<int> steps()
    {
        QMutexLocker locker(&m_lock);
        return m_steps;
    }

    std::atomic<int> housekeeping{0};
    qint64 allocatedBytes = -1;

private:
    QMutex m_lock;
    QList<int> m_steps;
    int m_dispatcherStandIn = 0;
};

struct AppTest : ::testing::Test
{
    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    RecordingExtension extension;

    AppTest() { qAppAddExtension(&extension); }
    ~AppTest() override { qAppRemoveExtension(&extension); }

    std::unique_ptr<QApp> makeApp(QStringList extra = {})
    {
        QStringList args{"Tolmarc", "-log_path", logDir.path(), "-settings_path", settingsDir.path()};
        return std::make_unique<QApp>(appDir.path(), args + extra, false);
    }

    // The texts of the log file (source and message), without time stamps.
    QStringList logTexts()
    {
        QFile file(logDir.filePath("log1.txt"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        QStringList result;
        for (const QString &line : QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(" | ");
            if (parts.size() < 4)
                continue;
            const QString source = parts.at(1).trimmed();
            const QString text = parts.mid(3).join(" | ");
            result.append(source.isEmpty() ? text : source + ": " + text);
        }
        return result;
    }
};

} // namespace

TEST_F(AppTest, GoldenStartAndStopLog)
{
    {
        std::unique_ptr<QApp> app = makeApp();
        ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QTestRecordingPlugin("Builtin")));
        app->initApplication();
        EXPECT_NE(app->cmdDispatcher(), nullptr);
        app->exitApplication();
        EXPECT_EQ(app->cmdDispatcher(), nullptr);
    }
    const QString plugins = appDir.path() + "/coreplugins";
    EXPECT_EQ(lines(logTexts()),
              lines({"----------------------",
                     " Core app initialized",
                     "----------------------",
                     "> Init application",
                     "> Starting core app ...",
                     "Settings path: \"" + settingsDir.path() + "\"",
                     "> Codecs init",
                     "> Plugins init",
                     "Builtin: Plugin was successfully loaded",
                     "> Objects init",
                     "> Io manager init",
                     "> Network start",
                     "> Plugins start",
                     "> Objects start",
                     "> Core app started.",
                     "> Exit application",
                     "> Stopping core app ...",
                     "> Objects stop",
                     "> Plugins stop",
                     "> Threads stop",
                     "> Network exit",
                     "> Io manager exit",
                     "> Objects exit",
                     "> Plugins exit",
                     "Builtin: Plugin exiting",
                     "Builtin: Plugin exited",
                     "Builtin: Deleting plugin",
                     "> Codecs exit",
                     "Core app stopped ...",
                     "-----------------",
                     " Core app exited",
                     "-----------------"}));

    using S = QAppStep;
    const QList<int> expected{int(S::CreateNetworkManager), int(S::CreateFrameAllocator),
                              int(S::CreateDeviceManager), int(S::CreateSchedulerItemFactory),
                              int(S::CreateCodecFactory), int(S::CreateArchive),
                              int(S::RegisterMessageGroups), int(S::RegisterBuiltinFactories),
                              int(S::CodecsInit), int(S::NetworkStart), int(S::NetworkExit),
                              int(S::CodecsExit), int(S::DeleteArchive), int(S::DeleteCodecFactory),
                              int(S::DeleteSchedulerItemFactory), int(S::DeleteDeviceManager),
                              int(S::DeleteNetworkManager), int(S::DeleteFrameAllocator)};
    EXPECT_EQ(extension.steps(), expected);
}

TEST_F(AppTest, DefaultsAndInterfaceLookup)
{
    std::unique_ptr<QApp> app = std::make_unique<QApp>(appDir.path(), QStringList{"Tolmarc", "-log_path", logDir.path()}, false);
    EXPECT_EQ(app->settingsManager()->root(), app->homeFolder());
    EXPECT_EQ(app->homeFolder(), QDir::homePath() + "/" + QCoreApplication::applicationName());
    EXPECT_EQ(app->logObject().sizeLimit(), QCoreLog::kDefaultSizeLimitBytes);
    void *out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(app->queryInterface(IfSettings::kId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(app->queryInterface(IfApp::kId, &out));
    EXPECT_EQ(out, static_cast<IfApp *>(app.get()));
    EXPECT_EQ(app->cmdDispatcher(), nullptr);
    app->exitApplication(); // never started: only the line
    app.reset();
    EXPECT_TRUE(logTexts().contains("> Exit application"));
    EXPECT_FALSE(logTexts().contains("> Stopping core app ..."));
}

TEST_F(AppTest, ConnectLoadsUnderTheConnectionProfileAndDisconnectSaves)
{
    std::unique_ptr<QApp> app = makeApp({"-log_size", "100000"});
    EXPECT_EQ(app->logObject().sizeLimit(), 100000);
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QTestRecordingPlugin("P")));
    app->initApplication();
    IfConnectionManager *connection = app->connectionManager();
    ASSERT_TRUE(connection->connect("Tolmarc", "", ""));
    EXPECT_TRUE(app->settingsManagerObject().isCurrentProfile("Tolmarc"));
    {
        QIfHolder<IfSettings> group;
        ASSERT_TRUE(app->settingsManager()->localGroup("layouts", group.slot()));
        EXPECT_TRUE(group->isValid());
        group->setValue("k", 1);
    }
    EXPECT_TRUE(QFile::exists(settingsDir.filePath("core/local/Tolmarc/layouts.ini")));
    ASSERT_TRUE(connection->disconnect());
    EXPECT_FALSE(app->settingsManagerObject().isCurrentProfile("Tolmarc"));
    app->exitApplication();
    app.reset();

    QStringList texts = logTexts();
    const int load = texts.indexOf("> load");
    const int save = texts.indexOf("> save");
    ASSERT_GE(load, 0);
    EXPECT_GT(save, load);
    using S = QAppStep;
    const QList<int> steps = extension.steps();
    const int connectAt = steps.indexOf(int(S::NetworkConnectPlugins));
    ASSERT_GE(connectAt, 0);
    EXPECT_EQ(steps.mid(connectAt, 4),
              QList<int>({int(S::NetworkConnectPlugins), int(S::SchedulerAttachFactories),
                          int(S::SchedulerDetachFactories), int(S::NetworkDisconnectPlugins)}));
}

TEST_F(AppTest, PeriodicTaskKeepsHousekeepingAndReportsWhenAsked)
{
    extension.allocatedBytes = 3 * 1048576 + 1;
    std::unique_ptr<QApp> app = makeApp({"-allocator.logReports", "true"});
    app->setPeriodicIntervalMs(5);
    app->initApplication();
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return extension.housekeeping.load() >= 3; }, 5000));
    app->exitApplication();
    app.reset();
    EXPECT_TRUE(logTexts().contains("Media frame buffer: Allocated 3 MB"));

    // Without the option the housekeeping still runs but nothing is written.
    QFile::remove(logDir.filePath("log1.txt"));
    extension.housekeeping = 0;
    app = makeApp();
    app->setPeriodicIntervalMs(5);
    app->initApplication();
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return extension.housekeeping.load() >= 2; }, 5000));
    app->exitApplication();
    app.reset();
    EXPECT_FALSE(logTexts().join("\n").contains("Media frame buffer"));
}

TEST_F(AppTest, DeletingARunningAppStopsItFirst)
{
    std::unique_ptr<QApp> app = makeApp();
    app->initApplication();
    app.reset();
    const QStringList texts = logTexts();
    EXPECT_GT(texts.indexOf("Core app stopped ..."), texts.indexOf("> Exit application"));
}
