/*
 * Tests how QApp starts, runs periodic work, connects and stops, by comparing its log and the
 * calls its modules receive with expected sequences. Recording modules, installed through
 * factories, write each hook call into a Journal that the test reads afterwards. The fixture makes
 * the apps and reads back their log. Tests that check the log or module destruction destroy the
 * app first, so that the entries of its last steps are included.
 */
#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/coresettings.h"
#include "core/ifframe.h"
#include "core/taskscheduler.h"
#include "plugins/testrecorder.h"
#include "printers.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>

namespace {

using tolmarc::test::AppFixture;

// Stands in for the frame allocator of the media layer: only its total.
class FakeAllocator final : public IfFrameAllocator
{
public:
    // Offers no interface at all, and clears the caller's pointer so that it holds no stale value
    // after the refusal.
    bool queryInterface(const QIfId &, void **out) override
    {
        if (out)
            *out = nullptr;
        return false;
    }
    bool allocate(int, IfFrame **) override { return false; }
    bool allocateVideo(IfFrame **, int, int, int) override { return false; }
    bool allocateAudio(IfFrame **, int, int) override { return false; }
    bool allocateText(IfFrame **, const QString &) override { return false; }
    int inUseCount() override { return 0; }
    int freeCount() override { return 0; }
    qint64 allocatedBytes() override { return bytes; }
    int housekeeping() override { return 0; }

    qint64 bytes = 0;
};

// What two recording modules saw, shared by both and by the test.
struct Journal
{
    // Guards entries. The periodic counter is atomic instead, so a test can poll it while the app
    // runs; allocatedBytes has no guard and is set before the app is made.
    QMutex lock;
    QStringList entries;
    std::atomic<int> periodic {0};
    qint64 allocatedBytes = -1; // a frame allocator of this total, or none

    void add(const QString &entry)
    {
        QMutexLocker locker(&lock);
        entries.append(entry);
    }
    QStringList take()
    {
        QMutexLocker locker(&lock);
        // Empties the list as it reads it, so a later take sees just what was recorded since.
        return std::exchange(entries, {});
    }
};

const char *pointName(QAppPoint point)
{
    switch (point) {
    case QAppPoint::LogReady:
        return "LogReady";
    case QAppPoint::SettingsReady:
        return "SettingsReady";
    case QAppPoint::TaskSchedulerReady:
        return "TaskSchedulerReady";
    case QAppPoint::ConnectionManagerReady:
        return "ConnectionManagerReady";
    }
    return "?";
}

const char *stageName(QAppStage stage)
{
    return stage == QAppStage::Plugins ? "Plugins" : "PluginsRunning";
}

// Which of QApp's own members exist: settings root, object manager, task
// scheduler, thread pools, connection manager, periodic task (as seen
// through the start of the periodic chain: none here).
QString members(QApp &app)
{
    // Each member has a fixed place in the five characters. For example, \"sot--\" means that the
    // settings root, object manager and task scheduler are there, while the thread pools and the
    // connection manager are not. The p needs both pools.
    QString result;
    result += app.settingsManagerObject().root().isEmpty() ? '-' : 's';
    result += app.objectManager() ? 'o' : '-';
    result += app.taskScheduler() ? 't' : '-';
    result += app.cpuThreadPool() && app.taskThreadPool() ? 'p' : '-';
    result += app.connectionManager() ? 'c' : '-';
    return result;
}

// Stands in for a layer above the core: records where its hooks run. The
// lower one of a test also hands out a command dispatcher between start and
// stop and a frame allocator while it lives.
class RecordingModule final : public IfAppModule
{
public:
    RecordingModule(Journal &journal, QString name, bool services)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_services(services)
    {
        m_journal.add(m_name + " made");
    }
    // Writes through the journal reference, so the journal must outlive every app that still holds
    // a module.
    ~RecordingModule() override { m_journal.add(m_name + " destroyed"); }

    void build(QApp &app, QAppPoint point) override
    {
        m_journal.add(m_name + " build " + pointName(point) + " " + members(app));
        // A total of 0 still installs an allocator; a negative one means none. The total is copied
        // here once, so changing the journal later does not reach a running app.
        if (m_services && point == QAppPoint::SettingsReady && m_journal.allocatedBytes >= 0) {
            m_allocator.bytes = m_journal.allocatedBytes;
            app.setFrameAllocator(&m_allocator);
        }
    }
    void teardown(QApp &app, QAppPoint point) override
    {
        // Members are recorded before the allocator is withdrawn. The withdrawal is needed because
        // the allocator is a field of this module and ends with it.
        m_journal.add(m_name + " teardown " + pointName(point) + " " + members(app));
        if (m_services && point == QAppPoint::SettingsReady)
            app.setFrameAllocator(nullptr);
    }
    void registerTypes(QApp &) override { m_journal.add(m_name + " registerTypes"); }
    void start(QApp &app, QAppStage stage) override
    {
        // The dispatcher is just the address of an int, enough for the tests to tell set from
        // null. Nothing may call through it.
        m_journal.add(m_name + " start " + stageName(stage));
        if (m_services && stage == QAppStage::PluginsRunning)
            app.setCmdDispatcher(reinterpret_cast<IfNetworkCmdDispatcher *>(&m_dispatcherStandIn));
    }
    void stop(QApp &app, QAppStage stage) override
    {
        m_journal.add(m_name + " stop " + stageName(stage));
        if (m_services && stage == QAppStage::PluginsRunning)
            app.setCmdDispatcher(nullptr);
    }
    void load(QApp &) override { m_journal.add(m_name + " load"); }
    void save(QApp &) override { m_journal.add(m_name + " save"); }
    // Counts instead of adding a journal entry: the number of periodic runs depends on timing and
    // would make the expected sequences unpredictable.
    void periodic(QApp &) override { ++m_journal.periodic; }

private:
    Journal &m_journal;
    QString m_name;
    bool m_services;
    FakeAllocator m_allocator;
    int m_dispatcherStandIn = 0;
};

QAppModuleFactory recording(Journal &journal, const QString &name, bool services)
{
    // The factory copies name and services but refers to the journal, which must therefore live as
    // long as the factory can be called. Each call makes a new module.
    return [&journal, name, services] {
        return std::make_unique<RecordingModule>(journal, name, services);
    };
}

struct AppTest : ::testing::Test
{
    // Declared before the fixture, whose factories refer to it, so that it is destroyed after
    // them.
    Journal journal;
    // A is the lower module and the one with services; B just records.
    AppFixture fixture {{recording(journal, "A", true), recording(journal, "B", false)}};

    std::unique_ptr<QApp> makeApp(QStringList extra = {}) { return fixture.make(extra); }
    QStringList logTexts() { return fixture.logTexts(); }
    QString settingsPath() const { return fixture.settingsPath(); }
    QString appPath() const { return fixture.applicationPath(); }
    QString logPath() const { return fixture.logPath(); }
};

} // namespace

// Runs one full life of an app and checks both records of it. Teardown does not simply mirror the
// build: LogReady is torn down before SettingsReady, when the object manager still exists
// (\"so---\"), and SettingsReady comes last, with the settings root alone left (\"s----\").
TEST_F(AppTest, GoldenStartAndStopLog)
{
    {
        std::unique_ptr<QApp> app = makeApp();
        // Added before initApplication, so its loading is logged between \"Plugins init\" and
        // \"Objects init\". The test does not delete the plug-in; the expected log shows that
        // happening during \"Plugins exit\".
        ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QTestRecordingPlugin("Builtin")));
        app->initApplication();
        // Module A sets the dispatcher in its PluginsRunning start and clears it in the matching
        // stop, so these two checks show that both hooks reached the app.
        EXPECT_NE(app->cmdDispatcher(), nullptr);
        app->exitApplication();
        EXPECT_EQ(app->cmdDispatcher(), nullptr);
    }
    EXPECT_EQ(lines(logTexts()),
        lines({"----------------------", " Core app initialized", "----------------------",
            "> Init application", "> Starting core app ...",
            "Settings path: \"" + settingsPath() + "\"", "> Codecs init", "> Plugins init",
            "Builtin: Plugin was successfully loaded", "> Objects init", "> Io manager init",
            "> Network start", "> Plugins start", "> Objects start", "> Core app started.",
            "> Exit application", "> Stopping core app ...", "> Objects stop", "> Plugins stop",
            "> Threads stop", "> Network exit", "> Io manager exit", "> Objects exit",
            "> Plugins exit", "Builtin: Plugin exiting", "Builtin: Plugin exited",
            "Builtin: Deleting plugin", "> Codecs exit", "Core app stopped ...",
            "-----------------", " Core app exited", "-----------------"}));

    // Lower module A, upper module B: each build point top-down, each
    // teardown point bottom-up, the sequences' hooks in the order of the
    // stages; the members show where in QApp's own order each point lies.
    EXPECT_EQ(lines(journal.take()),
        lines({"A made", "B made", "B build LogReady -----", "A build LogReady -----",
            "B build SettingsReady s----", "A build SettingsReady s----",
            "B build TaskSchedulerReady sot--", "A build TaskSchedulerReady sot--",
            "B build ConnectionManagerReady sotpc", "A build ConnectionManagerReady sotpc",
            "A registerTypes", "B registerTypes", "A start Plugins", "B start Plugins",
            "A start PluginsRunning", "B start PluginsRunning", "B stop PluginsRunning",
            "A stop PluginsRunning", "B stop Plugins", "A stop Plugins",
            "A teardown ConnectionManagerReady sotpc", "B teardown ConnectionManagerReady sotpc",
            "A teardown TaskSchedulerReady sot--", "B teardown TaskSchedulerReady sot--",
            "A teardown LogReady so---", "B teardown LogReady so---",
            "A teardown SettingsReady s----", "B teardown SettingsReady s----", "B destroyed",
            "A destroyed"}));
}

TEST_F(AppTest, ARefusedLogSizeIsLoggedAfterTheBanner)
{
    // The app is made and destroyed without being initialized, so the refusal must be logged by
    // construction alone.
    makeApp({"-log_size", "big"}).reset();
    const QStringList texts = logTexts();
    // Ends the test when the log is too short, before at(3) would read past its end.
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(lines(texts.mid(0, 3)),
        lines({"----------------------", " Core app initialized", "----------------------"}));
    EXPECT_EQ(texts.at(3),
        QStringLiteral("Option log_size \"big\" is not a positive number of bytes; the log "
                       "file size limit stays 2097152"));
}

TEST_F(AppTest, DefaultsAndInterfaceLookup)
{
    // Built directly instead of through the fixture's make, with a log path but no settings path,
    // so that the root falls back to the home folder.
    std::unique_ptr<QApp> app
        = std::make_unique<QApp>(appPath(), QStringList {"Tolmarc", "-log_path", logPath()}, false);
    EXPECT_EQ(app->settingsManager()->root(), app->homeFolder());
    EXPECT_EQ(app->homeFolder(), QDir::homePath() + "/" + QCoreApplication::applicationName());
    EXPECT_EQ(app->logObject().sizeLimit(), QCoreLog::kDefaultSizeLimitBytes);
    // Starts as a non-null value, so that null after the refused lookup proves that queryInterface
    // wrote it.
    void *out = reinterpret_cast<void *>(1);
    EXPECT_FALSE(app->queryInterface(IfSettings::kId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(app->queryInterface(IfApp::kId, &out));
    // Compares with the IfApp part of the object, whose address may differ from that of the QApp
    // itself.
    EXPECT_EQ(out, static_cast<IfApp *>(app.get()));
    EXPECT_EQ(app->cmdDispatcher(), nullptr);
    app->exitApplication(); // never started: only the line
    app.reset();
    EXPECT_TRUE(logTexts().contains("> Exit application"));
    EXPECT_FALSE(logTexts().contains("> Stopping core app ..."));
}

// Connecting must make the connection's name the current settings profile and run the load hooks
// bottom-up; disconnecting must run the save hooks top-down and leave the profile.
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
        // The holder lives in a block of its own, so the group is released before the file is
        // looked for. The group \"layouts\" under profile \"Tolmarc\" becomes Tolmarc/layouts.ini.
        QIfHolder<IfSettings> group;
        ASSERT_TRUE(app->settingsManager()->localGroup("layouts", group.slot()));
        EXPECT_TRUE(group->isValid());
        group->setValue("k", 1);
    }
    EXPECT_TRUE(QFile::exists(settingsPath() + "/core/local/Tolmarc/layouts.ini"));
    ASSERT_TRUE(connection->disconnect());
    EXPECT_FALSE(app->settingsManagerObject().isCurrentProfile("Tolmarc"));
    app->exitApplication();
    app.reset();

    QStringList texts = logTexts();
    const int load = texts.indexOf("> load");
    const int save = texts.indexOf("> save");
    // indexOf gives -1 for a missing line. Once load is known to be present, save being greater
    // also proves that save was found.
    ASSERT_GE(load, 0);
    EXPECT_GT(save, load);
    const QStringList entries = journal.take();
    const int loadAt = entries.indexOf("A load");
    ASSERT_GE(loadAt, 0);
    // Taking four entries from the first load on also shows that no other hook was recorded
    // between them.
    EXPECT_EQ(entries.mid(loadAt, 4), QStringList({"A load", "B load", "B save", "A save"}));
}

TEST_F(AppTest, PeriodicTaskKeepsHousekeepingAndReportsWhenAsked)
{
    // This is 3145729 bytes, one more than 3 MB. The report must say 3, where rounding up would
    // give 4.
    journal.allocatedBytes = 3 * 1048576 + 1;
    std::unique_ptr<QApp> app = makeApp({"-allocator.logReports", "true"});
    // Set before initApplication, so that the periodic chain starts with the short interval and
    // several rounds fit well within the 5 second limit.
    app->setPeriodicIntervalMs(5);
    app->initApplication();
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return journal.periodic.load() >= 3; }, 5000));
    app->exitApplication();
    app.reset();
    EXPECT_TRUE(logTexts().contains("Media frame buffer: Allocated 3 MB"));

    // Without the option the housekeeping still runs but nothing is written.
    QFile::remove(logPath() + "/log1.txt");
    // The first app already counted to 3 or more, so without this reset the next wait would
    // succeed at once. The allocator total stays as it was, which leaves the missing option as the
    // reason for the silence.
    journal.periodic = 0;
    app = makeApp();
    app->setPeriodicIntervalMs(5);
    app->initApplication();
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return journal.periodic.load() >= 2; }, 5000));
    app->exitApplication();
    app.reset();
    EXPECT_FALSE(logTexts().join("\n").contains("Media frame buffer"));
}

TEST_F(AppTest, DeletingARunningAppStopsItFirst)
{
    std::unique_ptr<QApp> app = makeApp();
    app->initApplication();
    // Destroyed without exitApplication, so the destructor has to run the stop sequence itself.
    app.reset();
    const QStringList texts = logTexts();
    // If the stop line were missing its index would be -1, which is greater than no index, and the
    // check would fail.
    EXPECT_GT(texts.indexOf("Core app stopped ..."), texts.indexOf("> Exit application"));
}

TEST(AppModules, TheNewestInstallerAliveDecidesAndAnAppKeepsTheModulesItMade)
{
    Journal journal;
    // Keeps just the creation and destruction entries and drops the other hooks. Since take
    // empties the journal, each check below covers the steps since the previous one.
    const auto lifecycle = [&journal] {
        QStringList result;
        for (const QString &entry : journal.take())
            if (entry.endsWith(" made") || entry.endsWith(" destroyed"))
                result.append(entry);
        return result;
    };
    AppFixture fixture; // installs no module itself
    // Held by pointer so that it can be uninstalled in the middle of the test, while an app made
    // under it still lives.
    auto outer = std::make_unique<QAppModules>(
        std::vector<QAppModuleFactory> {recording(journal, "outer", false)});
    {
        // An empty factory is skipped.
        QAppModules inner({recording(journal, "inner", false), QAppModuleFactory()});
        fixture.make().reset();
        // The outer installer is alive too, yet its module is not made: the newest one replaces
        // the older list and does not add to it.
        EXPECT_EQ(lifecycle(), QStringList({"inner made", "inner destroyed"}));
    }
    // With the inner installer gone, the outer one decides again.
    std::unique_ptr<QApp> app = fixture.make();
    outer.reset();
    // No \"outer destroyed\" yet: removing the installer leaves the module with the app, and it
    // goes when the app does.
    EXPECT_EQ(lifecycle(), QStringList({"outer made"}));
    app.reset();
    EXPECT_EQ(lifecycle(), QStringList({"outer destroyed"}));
    // No installer is left, so this app is made without modules and the journal stays empty.
    fixture.make().reset();
    EXPECT_EQ(lifecycle(), QStringList());
}
