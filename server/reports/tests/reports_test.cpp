// The reports database in a running application with the database manager,
// on an SQLite file and on the test program's PostgreSQL server: the
// definitions and configuration commands, the tables, the report query
// against hand-computed rows, and the collection from recorders (an
// in-process recorder and tests/peers/recorderpeer.py) on a test clock.

#include "server/reports/reportsdatabase.h"

#include "server/database/databasemanager.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/report_messages/reportmessages.h"

#include "media/mediaappmodule.h"

#include "framework/cmd.h"
#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/databasetestsupport.h"
#include "tests/support/server/messageproxy/fakedvrcontroller.h"
#include "tests/support/waitfor.h"

#include <QDomDocument>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <functional>

using namespace tolmarc::test;

namespace {

// With TZ unset glibc re-reads the zone at every tzset() that local-time
// conversions make, under a lock of its own that ThreadSanitizer does not
// see; naming the same default zone before any thread starts keeps the
// conversions of the test and of the database thread apart from that.
const bool kZoneNamed = [] {
    // Runs while the program's globals are initialised, before main. A TZ that the environment
    // already sets is left alone.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    return true;
}();

// The last part of both paths matches the name startApp gives to the plug-ins; a change there must
// be made here too.
const QString kReports = QStringLiteral("object.reports..tolmarc");
const QString kDatabase = QStringLiteral("object.database..tolmarc");

// Holds the special cases the tests rely on: report 3 is defined twice, id 7 belongs to an element
// that is no report, report 4 has no columns, and the second column of report 3 has a type that is
// no aggregate. Report 1 has three columns, so column 3 is the first one past its end.
const char kDefinitions[] = R"(<?xml version="1.0"?>
<reports>
  <report id="1">
    <description>Counting</description>
    <object>object.report.a</object>
    <scale>minute</scale>
    <query>SELECT %quarter(t)% AS date WHERE %checkdate(t)%</query>
    <groups><name>Rule</name><source type="1">Camera</source></groups>
    <columns>
      <column><div>1</div><name>Objects</name><type>sum</type></column>
      <column><div>10</div><name>Mean</name><type>avg</type></column>
      <column><div>1</div><name>Most</name><type>max</type></column>
    </columns>
  </report>
  <report id="2">
    <description>Second</description>
    <object>object.report.b</object>
    <query>q2 %date%</query>
    <columns><column><div>1</div><name>v</name><type>sum</type></column></columns>
  </report>
  <report id="3"><description>Replaced</description></report>
  <other id="7"><description>Not a report</description></other>
  <report id="3">
    <description>Third</description>
    <object>object.report.c</object>
    <query>q3 %datetime(ms)%</query>
    <columns>
      <column><div>1</div><name>v</name><type>sum</type></column>
      <column><div>1</div><name>w</name><type>stdev(value1) + sum</type></column>
    </columns>
  </report>
  <report id="4">
    <description>No columns</description>
    <object>object.report.d</object>
  </report>
</reports>
)";

// The day of a query's first "convert(datetime, 'yyyy-MM-dd 00:00:00')".
QDate reportDay(const QString &query)
{
    // The first group holds the day, as 2026-12-10. A query without this text, such as that of
    // report 3, leaves the group empty and the result is an invalid date.
    const QRegularExpressionMatch day
        = QRegularExpression(QStringLiteral("convert\\(datetime, '([0-9-]+) 00:00:00'\\)"))
              .match(query);
    return QDate::fromString(day.captured(1), QStringLiteral("yyyy-MM-dd"));
}

// A recorder inside the program: serves ReportCreate on its report objects,
// notes every query as "object: query" and answers one row per request (the
// day of the query, 10:00, name "n", source 1, count 1, values 1..5), or
// fails while fail is set.
class FakeRecorder
{
public:
    // Attaches one observer per object under the path "object..dvrId", on the application's
    // scheduler. The application must be running and must outlive the recorder.
    FakeRecorder(QApp *app, const QString &dvrId, const QStringList &objects)
        : m_app(app)
    {
        runOn(m_app->taskScheduler(), [&] {
            // The index becomes the observer's tag, which onCreate uses to find the object's name
            // in m_objects.
            for (int i = 0; i < objects.size(); ++i) {
                auto observer
                    = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), dvrId, i);
                observer->addHandler(
                    this, &FakeRecorder::onCreate, QObjectProxyAccessRule::deviceAccess(QString()));
                observer->attachPath(
                    m_app->objectManager(), QStringLiteral("%1..%2").arg(objects[i], dvrId));
                m_observers.push_back(std::move(observer));
            }
        });
        m_objects = objects;
    }
    // Detaches the handlers before the observers are freed, on the same scheduler that attached
    // them. This needs a live scheduler, which is why stopApp destroys the recorder before the
    // application.
    ~FakeRecorder()
    {
        runOn(m_app->taskScheduler(), [&] {
            for (auto &observer : m_observers)
                observer->detach();
            m_observers.clear();
        });
    }
    QStringList queries()
    {
        // Requests are noted on another thread than the test's, so the list is copied under the
        // lock.
        QMutexLocker lock(&m_lock);
        return m_queries;
    }
    // Atomic because the test changes it while the handler may be reading it.
    std::atomic<bool> fail {false};
    std::atomic<bool> hold {false}; // requests are kept unanswered

private:
    // Notes the query first, so failed and held requests are counted too. A set fail is looked at
    // before hold.
    void onCreate(int tag, IfReportCreate *command)
    {
        const QString query = qCmdRequest<QReportCreate>(command)->query;
        {
            // The lock covers just the append and is free again before the command is finished.
            QMutexLocker lock(&m_lock);
            m_queries.append(m_objects.value(tag) + ": " + query);
        }
        if (fail) {
            command->finish(QCmdResult::Failed);
            return;
        }
        if (hold) {
            QMutexLocker lock(&m_lock);
            // The holder keeps a reference, so the command lives on after the handler returns
            // without having been finished.
            m_held.append(QIfHolder<IfReportCreate>(command));
            return;
        }
        const QDate day = reportDay(query);
        QReportCreateRow row;
        // A query that names no day gets a row for 2000-01-01, so report 3 still has something to
        // store.
        row.date.year = day.isValid() ? day.year() : 2000;
        row.date.month = day.isValid() ? day.month() : 1;
        row.date.day = day.isValid() ? day.day() : 1;
        row.time.hour = 10;
        row.name = QStringLiteral("n");
        row.source = 1;
        row.count = 1;
        // Gives value1 = 1 up to value5 = 5, which the tests look for in reportData.
        for (int i = 0; i < 5; ++i)
            row.values[i] = i + 1;
        qCmdResponse<QReportCreate>(command)->rows.append(row);
        command->finish(QCmdResult::Succeeded);
    }

    QApp *m_app;
    QStringList m_objects;
    // Stands in the same order as m_objects.
    std::vector<std::unique_ptr<QObjectProxyObserver>> m_observers;
    // Guards m_queries and m_held.
    QMutex m_lock;
    QStringList m_queries;
    QList<QIfHolder<IfReportCreate>> m_held;
};

// Local time, the same reading the reports database gives to its times; without an hour it is
// midnight.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Takes at most five values, the number a row stores. Those left out stay 0, so {5} is stored as
// 5, 0, 0, 0, 0.
QReportCreateRow createRow(const QDateTime &time, const QString &name, qint32 source, qint64 count,
    std::initializer_list<qint64> values)
{
    QReportCreateRow row;
    row.date = {time.date().year(), time.date().month(), time.date().day()};
    row.time = {time.time().hour(), time.time().minute(), time.time().second()};
    row.name = name;
    row.source = source;
    row.count = count;
    int i = 0;
    for (qint64 value : values)
        row.values[i++] = value;
    return row;
}

// Runs the application for each test on the backend given as parameter. stopApp and startApp may
// be called again within a test to act out a restart: the fixture, the clock, the recorder list
// and the log live in the test object and carry over, as does what was stored.
class ReportsTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Every test starts at 10:00 on 2026-12-10 unless it moves the clock, so the dates
        // expected below follow from this day.
        m_nowMs = at(2026, 12, 10, 10).toMSecsSinceEpoch();
        m_definitionsFile = m_fixture.applicationPath() + QStringLiteral("/test-reports.xml");
        QFile file(m_definitionsFile);
        // The file has to be complete and closed before startApp, because the plug-in is given its
        // path there.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kDefinitions);
        file.close();
        QString error;
        // PostgreSQL needs an empty database made for the test; startApp then points the manager
        // to it through m_info.
        if (GetParam() == Backend::PostgreSql)
            ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &m_info, &error))
                << error.toStdString();
        startApp();
    }
    void TearDown() override { stopApp(); }

    // The order matters: the log is captured before a plug-in can write to it, the plug-ins are
    // added before initApplication, and commands are sent once the local connection stands.
    void startApp(const QStringList &options = {})
    {
        QStringList arguments {
            QStringLiteral("-database.kind"), QString::number(backendKind(GetParam()))};
        m_app = m_fixture.make(arguments + options);
        m_app->log()->setFilter(&m_log);
        m_manager = new QDatabaseManager(QStringLiteral("tolmarc"), true);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_manager));
        m_dvrs = new FakeDvrController;
        // Set before the plug-in is added, so the controller starts with the recorders that a test
        // gave before a restart.
        m_dvrs->setAll(m_dvrList);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_dvrs));
        // The clock reads m_nowMs on each call, so setNow takes effect in a running application at
        // once.
        auto *plugin = new QCorePluginReports(QStringLiteral("tolmarc"), m_definitionsFile,
            [this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs.load()); });
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(plugin));
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
        m_reports = plugin->database();
        ASSERT_TRUE(m_reports);
        // Done at each start through the ordinary command, and checked, so a PostgreSQL test
        // cannot go on with a database other than its own.
        if (GetParam() == Backend::PostgreSql) {
            auto set
                = send<QDbSetDatabase>(kDatabase, [&](QSetDatabaseRequest &r) { r.info = m_info; });
            ASSERT_TRUE(set->responseRecord().result);
        }
    }
    // The recorder goes first, since its destructor needs the application's scheduler. The plain
    // pointers are cleared because the objects behind them belong to the application and go with
    // it.
    void stopApp()
    {
        m_recorder.reset();
        m_dvrs = nullptr;
        stopApplication(m_app);
        m_reports = nullptr;
        m_manager = nullptr;
    }

    // Runs a command on the object at the path and returns it finished, with its response. Without
    // fill the request keeps its defaults. Without a user the commands that need an administrator
    // succeed, so access tests must pass one.
    template <class Cmd>
    QIfHolder<Cmd> send(const QString &path, std::function<void(typename Cmd::Request &)> fill,
        IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, path, fill, user);
    }
    // Runs the function on the database manager's scheduler and hands back its result. Qt allows a
    // connection to be used only on its own thread, so direct calls to m_reports that touch the
    // tables go through here.
    template <class F> auto onDatabase(F f) { return runOn(m_manager->taskScheduler(), f); }
    // Returns each row as one text with its columns joined by "|", as in "1|4|7|8|9".
    QStringList sql(const QString &statement, const QVariantList &values = {})
    {
        return onDatabase([&] { return rows(*m_manager->database(), statement, values); });
    }
    void setNow(const QDateTime &time) { m_nowMs = time.toMSecsSinceEpoch(); }
    // The daily check at that time, as the daily task runs it.
    void dailyCheckAt(const QDateTime &time)
    {
        // The clock is set inside the same task as the check, so nothing else on the database
        // thread sees the new time before the check runs.
        onDatabase([&] {
            setNow(time);
            m_reports->onDailyCheck();
        });
    }
    // Reports missing from the list keep their flags, so a test that wants one inactive has to
    // name it with false.
    void setInfo(const QString &hour, QList<QReportActiveInfo> active)
    {
        ASSERT_EQ(send<QReportSetInfo>(kReports,
                      [&](QReportSetInfoReq &r) {
                          r.hour = hour;
                          r.active = active;
                      })
                      ->status(),
            1);
    }
    // The default start of 0 is the epoch, so all stored rows are returned.
    QList<QReportStatusInfo> status(bool errorsOnly = false, qint64 from = 0)
    {
        return send<QReportGetStatus>(kReports,
            [&](QReportGetStatusReq &r) {
                r.from = from;
                r.errorsOnly = errorsOnly;
            })
            ->responseRecord()
            .status;
    }
    // The status rows as "yyyy-MM-dd dvr report status text", newest day first.
    QStringList statusTexts(bool errorsOnly = false)
    {
        // The date arrives as local midnight in milliseconds and is formatted in local time again,
        // which gives back the stored day. A line reads "2026-12-07 dvr1 1 1 OK".
        QStringList texts;
        for (const QReportStatusInfo &s : status(errorsOnly))
            texts.append(
                QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(QDateTime::fromMSecsSinceEpoch(s.date).toString("yyyy-MM-dd"), s.deviceId)
                    .arg(s.reportId)
                    .arg(s.status)
                    .arg(s.error));
        return texts;
    }
    // Polls for up to 30 seconds, since the collection runs in the background. The second
    // comparison is there to print the difference when the wait fails. The order counts: newest
    // day first, then ascending report number.
    bool waitForStatus(const QStringList &expected)
    {
        const bool done = waitFor([&] { return statusTexts() == expected; }, 30000);
        EXPECT_EQ(statusTexts(), expected);
        return done;
    }
    // Before the start, the list the recorder controller starts with.
    void setDvrs(const QList<QDvrInfo> &dvrs)
    {
        // Kept in the test object as well, so the next startApp passes the same list on.
        m_dvrList = dvrs;
        if (m_dvrs)
            m_dvrs->setAll(dvrs);
    }
    // A recorder whose description lists the objects.
    static QDvrInfo recorder(const QString &id, QApp *app, const QStringList &objects)
    {
        // The description comes from a device created by the given application, so one must be
        // running. The result is a plain value that stays usable after that application stops.
        QDvrInfo dvr;
        dvr.dvrId = id;
        dvr.name = QStringLiteral("Recorder ") + id;
        IfDeviceInfo *device = nullptr;
        EXPECT_TRUE(app->deviceManager()->createDevice(id, &device));
        for (const QString &object : objects)
            device->addObject(QStringLiteral("View"), object, object, QStringLiteral("icon"));
        // The list of objects in this XML tells which reports the recorder can serve.
        dvr.schema = device->writeXml();
        // createDevice handed over a reference, which is given back once the description has been
        // written.
        device->release();
        return dvr;
    }

    // Declared before m_app and so destroyed after it. It outlives every restart, which keeps the
    // settings and files in place between two runs.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    QString m_definitionsFile;
    QDatabaseInfo m_info;
    // Atomic because the test writes it while the application reads the clock from its own
    // threads.
    std::atomic<qint64> m_nowMs {0};
    QList<QDvrInfo> m_dvrList;
    FakeDvrController *m_dvrs = nullptr; // owned by the running program's plug-in manager
    // Collects over restarts too, so a test can find what the previous run wrote while it was
    // stopping.
    QTestLogCapture m_log;
    std::unique_ptr<QApp> m_app;
    QDatabaseManager *m_manager = nullptr;
    QReportsDatabase *m_reports = nullptr;
    // Declared after m_app, so that it is destroyed first even if stopApp was not reached.
    std::unique_ptr<FakeRecorder> m_recorder;
};

} // namespace

// Reads the real definitions file without an application and checks it against the lists the query
// builder accepts. A type or scale missing from those lists would show up otherwise only when a
// user asks for the report.
TEST(ReportDefinitionsFile, TheShippedDefinitionsUseOnlyKnownAggregatesAndScales)
{
    QFile file(QStringLiteral(TOLMARC_REPORTS_FILE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    int reports = 0;
    // The reports are counted in the loop's step, one for each element looked at.
    for (QDomElement report = document.documentElement().firstChildElement("report");
         !report.isNull(); report = report.nextSiblingElement("report"), ++reports) {
        // An element without a scale reads as empty text and is looked up like any other.
        EXPECT_TRUE(QReportsDatabase::scales().contains(report.firstChildElement("scale").text()));
        for (QDomElement column = report.firstChildElement("columns").firstChildElement("column");
             !column.isNull(); column = column.nextSiblingElement("column"))
            EXPECT_TRUE(
                QReportsDatabase::aggregates().contains(column.firstChildElement("type").text()));
    }
    // Also guards against a file with no reports, for which the loop would check nothing and pass.
    // The number has to follow when a report is added or removed.
    EXPECT_EQ(reports, 3);
}

TEST(ReportQueryText, PlaceholdersAreWrittenOutForTheDayAndTheRestStays)
{
    const QDate day(2026, 3, 7);
    // The quarter placeholder cuts milliseconds down to a quarter of an hour: 20 minutes are
    // 1200000, divided in whole numbers by 15, 60 and 1000 that is 1, and 1*15*60 gives 900
    // seconds, or 00:15. The argument is put in parentheses so that "t + 1" is divided as a whole.
    // The checked day includes its start and excludes the next midnight. '%date' has no closing
    // sign and stays.
    EXPECT_EQ(QReportsDatabase::expandQuery(
                  "SELECT %quarter(t + 1)%, x FROM y WHERE %checkdate(t)% AND z = '%date'", day),
        QStringLiteral(
            "SELECT dateadd(second, ((t + 1)/15/60/1000)*15*60, '1970-01-01 00:00:00'), x FROM "
            "y WHERE dateadd(second, (t)/1000, '1970-01-01 00:00:00') >= convert(datetime, "
            "'2026-03-07 00:00:00') AND dateadd(second, (t)/1000, '1970-01-01 00:00:00') < "
            "dateadd(day, 1, convert(datetime, '2026-03-07 00:00:00')) AND z = '%date'"));
    // Two placeholders side by side: the closing sign of the first and the opening sign of the
    // second must not be taken as a pair.
    EXPECT_EQ(QReportsDatabase::expandQuery("%date%%date% %datetime(a)%", day),
        QStringLiteral("convert(datetime, '2026-03-07 00:00:00')convert(datetime, '2026-03-07 "
                       "00:00:00') dateadd(second, (a)/1000, '1970-01-01 00:00:00')"));
}

TEST_P(ReportsTest, DefinitionsAndTheConfigurationCommands)
{
    // The later report 3 replaces the earlier; other elements are no reports.
    auto info = send<QReportGetInfo>(kReports, nullptr);
    ASSERT_EQ(info->status(), 1);
    QStringList listed;
    for (const QReportInfo &r : info->responseRecord().info)
        listed.append(QStringLiteral("%1 %2").arg(r.id).arg(r.description));
    EXPECT_EQ(listed, (QStringList {"1 Counting", "2 Second", "3 Third", "4 No columns"}));
    // Nothing has been configured yet, so this is the default hour.
    EXPECT_EQ(info->responseRecord().hour, QStringLiteral("00:00:00"));

    auto config = send<QReportGetConfig>(kReports, [](QReportGetConfigReq &r) { r.reportId = 1; });
    ASSERT_EQ(config->status(), 1);
    const QReportGetConfigRes &c = config->responseRecord();
    EXPECT_EQ(c.scale, QStringLiteral("minute"));
    EXPECT_EQ(c.groups.nameDescription, QStringLiteral("Rule"));
    EXPECT_EQ(c.groups.sourceDescription, QStringLiteral("Camera"));
    EXPECT_EQ(c.groups.sourceType, 1);
    ASSERT_EQ(c.columns.size(), 3);
    EXPECT_EQ(c.columns[1].div, 10);
    EXPECT_EQ(c.columns[1].name, QStringLiteral("Mean"));
    EXPECT_EQ(c.columns[1].type, QStringLiteral("avg"));
    // Id 7 is in the file, but on an element that is no report, so asking for it must be refused.
    EXPECT_EQ(
        send<QReportGetConfig>(kReports, [](QReportGetConfigReq &r) { r.reportId = 7; })->status(),
        2);

    // Access: viewing needs the right "report", changing needs an administrator.
    QIfHolder<DeviceUser> nobody(new DeviceUser(DeviceUser::serverUser(false, {})));
    QIfHolder<DeviceUser> viewer(new DeviceUser(DeviceUser::serverUser(false, {"report"})));
    // An administrator without the right "report", so that the change below is allowed by that
    // role alone.
    QIfHolder<DeviceUser> admin(new DeviceUser(DeviceUser::serverUser(true, {})));
    // Status 4 is the refusal for missing access. The same user kinds are tried on reading and
    // changing commands to show that the right to view does not carry over.
    EXPECT_EQ(send<QReportGetInfo>(kReports, nullptr, nobody.get())->status(), 4);
    EXPECT_EQ(send<QReportGetInfo>(kReports, nullptr, viewer.get())->status(), 1);
    EXPECT_EQ(send<QReportGetDvrNames>(kReports, nullptr, viewer.get())->status(), 1);
    EXPECT_EQ(send<QReportSetInfo>(kReports, nullptr, viewer.get())->status(), 4);
    EXPECT_EQ(send<QReportUpdateData>(kReports, nullptr, viewer.get())->status(), 4);
    EXPECT_EQ(send<QReportSetInfo>(
                  kReports, [](QReportSetInfoReq &r) { r.hour = "08:30"; }, admin.get())
                  ->status(),
        1);
    // The hour was sent as 08:30 and comes back with its seconds.
    EXPECT_EQ(
        send<QReportGetInfo>(kReports, nullptr)->responseRecord().hour, QStringLiteral("08:30:00"));
}

TEST_P(ReportsTest, ActiveFlagsOfReportsTheRequestDoesNotNameSurviveARestart)
{
    // All four are switched on first, so a flag that gets lost on the way shows as a 0.
    setInfo("02:00:00", {{1, true}, {2, true}, {3, true}, {4, true}});
    // Leaves out 2 and 3, switches 4 off and names 9, which has no definition.
    setInfo("02:00:00", {{1, true}, {4, false}, {9, true}});
    // The restart drops what was held in memory, so the flags below come from storage.
    stopApp();
    startApp();
    QStringList active;
    const auto info = send<QReportGetInfo>(kReports, nullptr);
    for (const QReportInfo &r : info->responseRecord().info)
        active.append(QStringLiteral("%1 %2").arg(r.id).arg(r.active));
    // 2 and 3 are still on although the second request did not name them, and the unknown 9 has
    // not become a report.
    EXPECT_EQ(active, (QStringList {"1 1", "2 1", "3 1", "4 0"}));
    EXPECT_EQ(
        send<QReportGetInfo>(kReports, nullptr)->responseRecord().hour, QStringLiteral("02:00:00"));
}

TEST_P(ReportsTest, RowsReplaceTheirKeyAndItemNamesKeepTheirNumbers)
{
    // One time for all rows, so the rows differ in report and name and the first two share their
    // whole key.
    const QDateTime t = at(2026, 12, 1, 8, 5);
    onDatabase([&] {
        m_reports->writeRow(1, "d1", createRow(t, "a", 1, 1, {1, 2, 3}));
        m_reports->writeRow(1, "d1", createRow(t, "a", 1, 4, {7, 8, 9}));
        m_reports->writeRow(1, "d1", createRow(t, "b", 1, 1, {5}));
        m_reports->writeRow(9, "d1", createRow(t, "c", 1, 1, {5})); // no definition
    });
    // The second write of "a" replaced the first and kept number 1; "b" got 2, and the values it
    // was not given are 0.
    EXPECT_EQ(sql("SELECT nameId, count, value1, value2, value3 FROM reportData WHERE reportId "
                  "= 1 ORDER BY nameId"),
        (QStringList {"1|4|7|8|9", "2|1|5|0|0"}));
    // Without a definition there is nowhere to keep the name's number, so the row carries 0.
    EXPECT_EQ(sql("SELECT nameId FROM reportData WHERE reportId = 9"), QStringList {"0"});
    // A name of a report the file no longer defines is not loaded.
    sql("INSERT INTO reportItemNames(reportId, name) VALUES (8, 'gone')");
    // The new run has to load the names from the table, which shows that numbers do not depend on
    // memory.
    stopApp();
    startApp();
    auto config = send<QReportGetConfig>(kReports, [](QReportGetConfigReq &r) { r.reportId = 1; });
    QStringList names;
    for (const QReportNameInfo &n : config->responseRecord().names)
        names.append(QStringLiteral("%1=%2").arg(n.name).arg(n.id));
    // Sorted because the order in which the names are returned does not matter here.
    names.sort();
    EXPECT_EQ(names, (QStringList {"a=1", "b=2"}));
    // The next new name gets the next number.
    onDatabase([&] { m_reports->writeRow(1, "d1", createRow(t, "z", 1, 1, {5})); });
    // "gone" took number 3 in the table although it was not loaded, so the next number is 4 and
    // not 3.
    EXPECT_EQ(sql("SELECT nameId FROM reportItemNames WHERE name = 'z'"), QStringList {"4"});
}

TEST_P(ReportsTest, StatusQueryAndCleanUp)
{
    // Three reports over two days, with one key written twice, and two data rows one second apart
    // around the later clean-up limit.
    onDatabase([&] {
        m_reports->writeStatus(1, QDate(2026, 12, 1), "d1", false, "x");
        m_reports->writeStatus(2, QDate(2026, 12, 1), "d1", true, "OK");
        m_reports->writeStatus(3, QDate(2026, 12, 3), "d1", false, "y");
        m_reports->writeStatus(1, QDate(2026, 12, 3), "d1", false, "first");
        m_reports->writeStatus(1, QDate(2026, 12, 3), "d1", false, "z"); // replaces
        m_reports->writeRow(1, "d1", createRow(at(2026, 12, 2, 9, 59, 59), "a", 1, 1, {1}));
        m_reports->writeRow(1, "d1", createRow(at(2026, 12, 2, 10), "a", 1, 1, {2}));
    });
    // Report 2 is missing because it succeeded. Within the 3rd, report 1 comes before report 3,
    // and its text is that of the second write.
    EXPECT_EQ(statusTexts(true),
        (QStringList {"2026-12-03 d1 1 0 z", "2026-12-03 d1 3 0 y", "2026-12-01 d1 1 0 x"}));
    // Five writes give four rows, since "z" replaced "first".
    EXPECT_EQ(statusTexts(false).size(), 4);
    // Starts at midnight of the 2nd: the two rows of the 1st drop out and both rows of the 3rd
    // remain.
    const QList<QReportStatusInfo> all = status(false, at(2026, 12, 2).toMSecsSinceEpoch());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].date, at(2026, 12, 3).toMSecsSinceEpoch());
    EXPECT_EQ(all[0].reportName, QStringLiteral("Counting"));
    EXPECT_EQ(all[1].reportName, QStringLiteral("Third"));

    // 500 ms after a whole second: strictly older than that second goes.
    onDatabase([&] { m_reports->cleanup(at(2026, 12, 2, 10).toMSecsSinceEpoch() + 500); });
    // The row at 09:59:59 is gone. The one at 10:00:00 stays, because the half second is cut off
    // and the comparison is strict.
    EXPECT_EQ(sql("SELECT value1 FROM reportData"), QStringList {"2"});
    // For the status table the limit becomes the 3rd, so both rows of the 1st go and the two of
    // the 3rd stay.
    EXPECT_EQ(statusTexts().size(), 2);
}

TEST_P(ReportsTest, BackupCopiesTheThreeTables)
{
    onDatabase([&] {
        // One transaction around all rows, since a commit for every single statement would make
        // more than a thousand writes slow.
        m_manager->database()->transaction();
        // 1100 rows are more than one batch of the backup, so the copy has to commit and start
        // again in between. The first row, i = 0, is named "b", which therefore gets number 1 and
        // "a" number 2.
        for (int i = 0; i < 1100; ++i)
            m_reports->writeRow(
                1, "d1", createRow(at(2026, 12, 1).addSecs(i), i % 2 ? "a" : "b", 1, 1, {i}));
        m_reports->writeRow(1, "d1", createRow(at(2026, 12, 9), "c", 1, 1, {1})); // outside
        m_reports->writeStatus(1, QDate(2026, 12, 1), "d1", true, "OK");
        m_manager->database()->commit();
    });
    QDatabaseInfo target;
    QString error;
    // The target is a second empty database, so the backup has to create the tables itself.
    ASSERT_TRUE(freshDatabase(GetParam(), m_fixture.settingsPath(), &target, &error));
    ASSERT_EQ(send<QDbSetBackupDatabase>(QStringLiteral("object.database.backup..tolmarc"),
                  [&](QSetBackupDatabaseRequest &r) { r.info = target; })
                  ->status(),
        1);
    m_log.clear();
    auto backup = send<QDbStartBackup>(
        QStringLiteral("object.database.backup..tolmarc"), [](QStartBackupRequest &r) {
            // The period ends at midnight of the 2nd. The rows run from 00:00:00 to 00:18:19 on
            // the 1st and lie inside it; the row of the 9th does not.
            r.from = at(2026, 12, 1).toMSecsSinceEpoch();
            r.to = at(2026, 12, 2).toMSecsSinceEpoch();
            r.pluginList = QStringList {"reportsDatabase"};
        });
    ASSERT_EQ(backup->status(), 1);
    // The command returns before the copy is done, so the state is polled for up to a minute until
    // it shows that no backup is running.
    ASSERT_TRUE(waitFor(
        [&] {
            return send<QDbGetBackupState>(
                QStringLiteral("object.database.backup..tolmarc"), nullptr)
                ->responseRecord()
                .canceled;
        },
        60000));
    // The test reads the target over a connection of its own, under a name it removes at the end.
    ASSERT_TRUE(openConnection(GetParam(), target, "check", &error)) << error.toStdString();
    {
        // The block ends the life of this object before removeDatabase, because Qt requires that
        // no copy of a connection is left when its name is removed.
        QSqlDatabase check = QSqlDatabase::database("check");
        // The values 0 to 1099 add up to 1099*1100/2 = 604450, so a row lost or doubled at the
        // batch border would show.
        EXPECT_EQ(rows(check, "SELECT COUNT(*), SUM(value1) FROM reportData"),
            QStringList {"1100|604450"});
        EXPECT_EQ(rows(check, "SELECT reportId, status, error FROM reportStatus"),
            QStringList {"1|1|OK"});
        // "c" is copied although its only row lies outside the period, and all names keep their
        // numbers.
        EXPECT_EQ(rows(check, "SELECT nameId, name FROM reportItemNames ORDER BY nameId"),
            (QStringList {"1|b", "2|a", "3|c"}));
        check.close();
    }
    QSqlDatabase::removeDatabase("check");
}

namespace {
// One ReportQuery case and its hand-computed rows, each "time|date|dvr|name|source|value".
struct QueryCase
{
    // Printed when the case fails, to tell it from the others in the loop.
    const char *what;
    const char *scale;
    const char *function;
    // Index into the columns of report 1, counted from 0.
    int column;
    // With byTime the rows are gathered by a bucket number, such as the hour of the day; without
    // it each period keeps its own date and the time is 0.
    bool byTime, byDvr, bySource, byName;
    // An empty list puts no limit on the recorders.
    QStringList dvrIds;
    QStringList expected;
};
} // namespace

TEST_P(ReportsTest, QueryEveryScaleAndGroupingAgainstHandComputedRows)
{
    // Mon 2026-11-30, Tue 2026-12-01, Mon 2026-12-07; value1 is summed,
    // value2 is a mean weighted with count.
    onDatabase([&] {
        // Report 1 has day totals of 50 on the 30th, 5 on the 1st and 7 on the 7th, from which
        // most expected values follow. The fifth row lies exactly on the end date and the sixth
        // belongs to another report, so neither may be counted.
        m_reports->writeRow(1, "d1", createRow(at(2026, 11, 30, 8, 5), "a", 1, 1, {10, 10}));
        m_reports->writeRow(1, "d1", createRow(at(2026, 11, 30, 8, 20), "a", 2, 3, {40, 40}));
        m_reports->writeRow(1, "d1", createRow(at(2026, 12, 1, 9, 14), "b", 1, 1, {5, 6}));
        m_reports->writeRow(1, "d'x", createRow(at(2026, 12, 7, 8, 10), "a", 1, 2, {7, 8}));
        m_reports->writeRow(1, "d1", createRow(at(2026, 12, 8), "a", 1, 1, {1000, 1})); // after
        m_reports->writeRow(2, "d1", createRow(at(2026, 12, 1, 9), "a", 1, 1, {99, 99}));
    });
    // The column's type works within a period and the function then over the periods: the Mondays
    // have 50 and 7, so avg gives 28 and max 50, and count gives one per month. Buckets start at
    // 0: Monday is 0, the 30th is 29, November is 10, and 08:20 is quarter 8*4 + 1 = 33. The
    // weighted mean is (10*1 + 40*3)/4 = 32.5, returned as 32.
    const QueryCase cases[] = {
        {"days without grouping", "day", "sum", 0, false, false, false, false, {},
            {"0|2026:11:30:00:00||-1|-1|50", "0|2026:12:01:00:00||-1|-1|5",
                "0|2026:12:07:00:00||-1|-1|7"}},
        {"weekdays from Monday", "weekday", "sum", 0, true, false, false, false, {},
            {"0|0||-1|-1|57", "1|1||-1|-1|5"}},
        {"largest day per weekday", "weekday", "max", 0, true, false, false, false, {},
            {"0|0||-1|-1|50", "1|1||-1|-1|5"}},
        {"mean of the days per weekday", "weekday", "avg", 0, true, false, false, false, {},
            {"0|0||-1|-1|28", "1|1||-1|-1|5"}},
        {"quarter hours of the day", "minute", "sum", 0, true, false, false, false, {},
            {"32|32||-1|-1|17", "33|33||-1|-1|40", "36|36||-1|-1|5"}},
        {"stored times", "minute", "count", 0, false, false, false, false, {},
            {"0|2026:11:30:08:05||-1|-1|1", "0|2026:11:30:08:20||-1|-1|1",
                "0|2026:12:01:09:14||-1|-1|1", "0|2026:12:07:08:10||-1|-1|1"}},
        {"hours per recorder", "hour", "sum", 0, true, true, false, false, {},
            {"8|8|d'x|-1|-1|7", "8|8|d1|-1|-1|50", "9|9|d1|-1|-1|5"}},
        {"days of the month", "day", "sum", 0, true, false, false, false, {},
            {"0|0||-1|-1|5", "29|29||-1|-1|50", "6|6||-1|-1|7"}},
        {"months per source", "month", "count", 0, true, false, true, false, {},
            {"10|10||-1|1|1", "10|10||-1|2|1", "11|11||-1|1|1"}},
        {"weighted mean in one hour", "hour", "sum", 1, false, false, false, false, {},
            {"0|2026:11:30:08:00||-1|-1|32", "0|2026:12:01:09:00||-1|-1|6",
                "0|2026:12:07:08:00||-1|-1|8"}},
        {"names and sources", "day", "sum", 0, false, false, true, true, {},
            {"0|2026:11:30:00:00||1|1|10", "0|2026:11:30:00:00||1|2|40",
                "0|2026:12:01:00:00||2|1|5", "0|2026:12:07:00:00||1|1|7"}},
        {"one recorder id with a quote", "day", "sum", 0, false, true, false, false, {"d'x"},
            {"0|2026:12:07:00:00|d'x|-1|-1|7"}},
        {"a recorder id that is an injection", "day", "sum", 0, false, false, false, false,
            {"d1' OR '1'='1"}, {}},
    };
    for (const QueryCase &c : cases) {
        auto query = send<QReportQuery>(kReports, [&](QReportQueryReq &r) {
            r.reportId = 1;
            // The first date is included and the second is not, so the row at midnight of the 8th
            // stays out.
            r.date1 = {2026, 11, 30};
            r.date2 = {2026, 12, 8};
            r.column = c.column;
            r.groupByTime = c.byTime;
            r.groupByDvr = c.byDvr;
            r.groupBySource = c.bySource;
            r.groupByName = c.byName;
            r.scale = c.scale;
            r.aggregateFunction = c.function;
            // Ids are compared as plain text: "d'x" finds its one row in spite of the quote, and
            // the id of the last case matches no recorder and gives an empty but successful
            // answer.
            r.dvrIds = c.dvrIds;
        });
        ASSERT_EQ(query->status(), 1) << c.what;
        QStringList got;
        for (const QReportQueryRow &row : query->responseRecord().rows)
            got.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                           .arg(row.time)
                           .arg(row.date, row.dvr_id)
                           .arg(row.name_id)
                           .arg(row.source)
                           .arg(row.value));
        QStringList expected = c.expected;
        // Both sides are sorted here, so these cases check which rows come back but not their
        // order. Cases without any grouping are compared as they stand, in date order.
        if (c.byDvr || c.bySource || c.byName) {
            // Within one time the order is the database's.
            got.sort();
            expected.sort();
        } else if (c.byTime) {
            // Ordered by the bucket number.
            std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
                // Compared as numbers, since as text 29 would come before 6. The days of the month
                // are thus expected as 0, 6, 29.
                return a.section('|', 0, 0).toInt() < b.section('|', 0, 0).toInt();
            });
        }
        EXPECT_EQ(got, expected) << c.what;
    }

    // Item names filter by number.
    auto names = send<QReportQuery>(kReports, [&](QReportQueryReq &r) {
        r.reportId = 1;
        r.date1 = {2026, 11, 1};
        r.date2 = {2027, 1, 1};
        r.groupByName = true;
        r.scale = "month";
        r.aggregateFunction = "sum";
        // "b" was the second new name written above, so it has number 2; its single row has the
        // value 5.
        r.nameIds = {2};
    });
    // Stops the test here if the row is missing, because the next lines read its first entry.
    ASSERT_EQ(names->responseRecord().rows.size(), 1);
    EXPECT_EQ(names->responseRecord().rows[0].name_id, 2);
    EXPECT_EQ(names->responseRecord().rows[0].value, 5);
}

TEST_P(ReportsTest, QueryRefusesWhatItCannotBuild)
{
    struct Row
    {
        const char *what;
        // The column is an index from 0, so 3 is one past the end for report 1.
        qint32 report, column;
        const char *scale, *function;
        QReportDate date1;
        // In the table 5 goes with a report, column, scale or function that is not accepted, 2
        // with a request whose query cannot be made, and 1 with success.
        int status;
    } rows[] = {
        {"unknown scale", 1, 0, "week", "sum", {2026, 1, 1}, 5},
        {"aggregate in capitals", 1, 0, "day", "SUM", {2026, 1, 1}, 5},
        {"unknown report", 7, 0, "day", "sum", {2026, 1, 1}, 5},
        {"column past the last", 1, 3, "day", "sum", {2026, 1, 1}, 5},
        {"negative column", 1, -1, "day", "sum", {2026, 1, 1}, 5},
        {"report without columns", 4, 0, "day", "sum", {2026, 1, 1}, 5},
        {"column type that is no aggregate", 3, 1, "day", "sum", {2026, 1, 1}, 2},
        {"impossible date", 1, 0, "day", "sum", {2026, 13, 1}, 2},
        {"known column type", 3, 0, "day", "sum", {2026, 1, 1}, 1},
    };
    for (const Row &row : rows) {
        auto query = send<QReportQuery>(kReports, [&](QReportQueryReq &r) {
            r.reportId = row.report;
            r.column = row.column;
            r.scale = row.scale;
            r.aggregateFunction = row.function;
            r.date1 = row.date1;
            // The end date is the same valid day for all rows, so the date case depends on date1
            // alone.
            r.date2 = {2027, 1, 1};
        });
        // Does not stop at a mismatch, so one run shows every row that fails.
        EXPECT_EQ(query->status(), row.status) << row.what;
    }
    // The bad column type is named in the log exactly once, with its report and its index.
    EXPECT_EQ(m_log.entries()
                  .filter("Report 3: column 1 has the unknown aggregate `stdev(value1) + sum`")
                  .size(),
        1);
    // The refusals must come from the checks before a statement is run, so the database has
    // nothing to complain about.
    EXPECT_TRUE(m_log.entries().filter("SQL ERROR").isEmpty());
}

TEST_P(ReportsTest, ARunAfterDowntimeQueuesTheMissedDaysOldestFirst)
{
    // SetUp started the application on the 10th; the clock is moved back while nothing is running,
    // so the new run never sees the later time.
    stopApp();
    setNow(at(2026, 12, 8, 1));
    startApp();
    setDvrs({recorder("dvr1", m_app.get(), {"object.report.a"})});
    m_recorder
        = std::make_unique<FakeRecorder>(m_app.get(), "dvr1", QStringList {"object.report.a"});
    setInfo("02:00", {{1, true}});
    // One minute before the set hour, so nothing may be asked yet.
    dailyCheckAt(at(2026, 12, 8, 1, 59));
    EXPECT_TRUE(m_recorder->queries().isEmpty());
    // The run at the hour itself collects the day before, the 7th.
    dailyCheckAt(at(2026, 12, 8, 2));
    waitForStatus({"2026-12-07 dvr1 1 1 OK"});

    // Down from 03:00 on the 8th to 10:00 on the 10th: the runs of the 9th
    // and the 10th were missed; the next run is at 02:00 on the 11th.
    stopApp();
    setNow(at(2026, 12, 10, 10));
    startApp();
    // stopApp destroyed the first recorder. The new one begins with an empty list of queries, so
    // the days checked below are those asked after the restart.
    m_recorder
        = std::make_unique<FakeRecorder>(m_app.get(), "dvr1", QStringList {"object.report.a"});
    // At 10:00 the hour of that day has passed, so the start sets the next run for the following
    // day and does not catch up at once.
    EXPECT_EQ(onDatabase([&] { return m_reports->nextRun(); }), at(2026, 12, 11, 2));
    dailyCheckAt(at(2026, 12, 11, 2));
    // The status lists the newest day first, while the requests checked next went out from the
    // oldest to the newest.
    waitForStatus({"2026-12-10 dvr1 1 1 OK", "2026-12-09 dvr1 1 1 OK", "2026-12-08 dvr1 1 1 OK",
        "2026-12-07 dvr1 1 1 OK"});
    QStringList days;
    for (const QString &query : m_recorder->queries())
        days.append(reportDay(query).toString(Qt::ISODate));
    EXPECT_EQ(days, (QStringList {"2026-12-08", "2026-12-09", "2026-12-10"}));
    // One row for the 7th from before the restart and three for the days caught up.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM reportData"), QStringList {"4"});
}

TEST_P(ReportsTest, ThreeReportsOneAfterAnotherAndPassiveRecordersLeftOut)
{
    QDvrInfo passive = recorder("dvr2", m_app.get(), {"object.report.a"});
    // This type marks the recorder as passive. It offers the same object as the other one, so
    // nothing but the type can keep it out.
    passive.type = 1;
    setDvrs({recorder("dvr1", m_app.get(),
                 {"object.report.a", "object.report.b", "object.report.c", "object.other"}),
        passive});
    m_recorder = std::make_unique<FakeRecorder>(
        m_app.get(), "dvr1", QStringList {"object.report.a", "object.report.b", "object.report.c"});
    // Report 4 is active too, but no recorder lists its object, so it must not get a status row.
    setInfo("02:00", {{1, true}, {2, true}, {3, true}, {4, true}});
    // An update on request covers the current day of the test clock, the 10th, where the daily run
    // takes the day before.
    ASSERT_EQ(send<QReportUpdateData>(kReports, nullptr)->status(), 1);
    waitForStatus({"2026-12-10 dvr1 1 1 OK", "2026-12-10 dvr1 2 1 OK", "2026-12-10 dvr1 3 1 OK"});
    const QStringList queries = m_recorder->queries();
    // Stops here on a wrong number, as the three entries are read by index below.
    ASSERT_EQ(queries.size(), 3);
    // The recorder receives the query with its placeholders already written out.
    EXPECT_TRUE(queries[0].startsWith("object.report.a: SELECT dateadd(second, ((t)/15/60/1000)"));
    EXPECT_EQ(
        queries[1], QStringLiteral("object.report.b: q2 convert(datetime, '2026-12-10 00:00:00')"));
    EXPECT_EQ(queries[2],
        QStringLiteral("object.report.c: q3 dateadd(second, (ms)/1000, '1970-01-01 00:00:00')"));
    // The passive recorder is missing from the list of names as well.
    const auto names = send<QReportGetDvrNames>(kReports, nullptr)->responseRecord().dvrs;
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].name, QStringLiteral("Recorder dvr1"));
    // All three answers were stored under their own report, including that of report 3, whose
    // query names no day.
    EXPECT_EQ(sql("SELECT reportId, value1, value2, value5 FROM reportData ORDER BY reportId"),
        (QStringList {"1|1|2|5", "2|1|2|5", "3|1|2|5"}));

    // Deactivating a report closes its open rows.
    onDatabase([&] { m_reports->writeStatus(2, QDate(2026, 12, 9), "dvr1", false, "x"); });
    setInfo("02:00", {{2, false}});
    // Report 2 had the only open row, so no errors are left.
    EXPECT_EQ(statusTexts(true), QStringList {});
    // The three rows of the 10th come first, so index 3 is the row of the 9th, now closed with the
    // new text.
    EXPECT_EQ(statusTexts().value(3), QStringLiteral("2026-12-09 dvr1 2 1 Report removed"));
}

TEST_P(ReportsTest, FailedRequestsAreAskedAgainWithinTheWindow)
{
    setDvrs({recorder("dvr1", m_app.get(), {"object.report.a"})});
    m_recorder
        = std::make_unique<FakeRecorder>(m_app.get(), "dvr1", QStringList {"object.report.a"});
    setInfo("02:00", {{1, true}});
    // At the run of the 11th: an open row 8 days old (outside the window) and
    // one 6 days old; the 9th was collected.
    onDatabase([&] {
        // The texts name what is expected of each row: the later status shows whether it was asked
        // again.
        m_reports->writeStatus(1, QDate(2026, 12, 3), "dvr1", false, "outside");
        m_reports->writeStatus(1, QDate(2026, 12, 5), "dvr1", false, "inside");
        m_reports->writeStatus(1, QDate(2026, 12, 9), "dvr1", true, "OK");
    });
    m_recorder->fail = true;
    // This run has to ask for the open 5th and for the 10th, which is the day before.
    dailyCheckAt(at(2026, 12, 11, 2));
    // The 5th is asked first and fails. The 10th stays in the queue: after a failure the recorder
    // is not asked again in the same run.
    waitForStatus({"2026-12-10 dvr1 1 0 Waiting in queue ...", "2026-12-09 dvr1 1 1 OK",
        "2026-12-05 dvr1 1 0 Unknown error!", "2026-12-03 dvr1 1 0 outside"});
    // Confirms that the waiting day sent no request of its own.
    EXPECT_EQ(m_recorder->queries().size(), 1);
    EXPECT_EQ(m_log.entries().filter("Error `Unknown error!`").size(), 1);
    // The next run asks the failed day again, then the open ones.
    m_recorder->fail = false;
    // The second run adds the 11th to the two days still open.
    dailyCheckAt(at(2026, 12, 12, 2));
    waitForStatus({"2026-12-11 dvr1 1 1 OK", "2026-12-10 dvr1 1 1 OK", "2026-12-09 dvr1 1 1 OK",
        "2026-12-05 dvr1 1 1 OK", "2026-12-03 dvr1 1 0 outside"});
    QStringList days;
    for (const QString &query : m_recorder->queries())
        days.append(reportDay(query).toString(Qt::ISODate));
    // The 5th appears twice, once for the failed run and once for the good one. The 9th was
    // already collected and the 3rd lies outside the window, so neither was asked.
    EXPECT_EQ(days, (QStringList {"2026-12-05", "2026-12-05", "2026-12-10", "2026-12-11"}));
}

TEST_P(ReportsTest, AStopCancelsTheOutstandingRequest)
{
    setDvrs({recorder("dvr1", m_app.get(), {"object.report.a"})});
    m_recorder
        = std::make_unique<FakeRecorder>(m_app.get(), "dvr1", QStringList {"object.report.a"});
    // Set before the update, so that the request is certain to be still open when the application
    // stops.
    m_recorder->hold = true;
    setInfo("02:00", {{1, true}});
    ASSERT_EQ(send<QReportUpdateData>(kReports, nullptr)->status(), 1);
    // This text is written while the answer is outstanding, so it shows that the request is under
    // way.
    waitForStatus({"2026-12-10 dvr1 1 0 Creating report ..."});
    // The status can change before the recorder has noted the query, so its arrival is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return m_recorder->queries().size() == 1; }));
    stopApp();
    startApp();
    // Read by a new run, so the text was stored before the old one had ended; a row left at
    // "Creating report ..." would look as if work were still going on.
    EXPECT_EQ(statusTexts(), QStringList {"2026-12-10 dvr1 1 0 Canceled !"});
    // The entry was written by the stopped application; the log capture belongs to the test and
    // still has it.
    EXPECT_EQ(m_log.entries().filter("canceled report request for device `dvr1`").size(), 1);
}

TEST_P(ReportsTest, RecordersOnTheNetworkAnswerOrTimeOut)
{
    // Two separate processes: one answers after a login, the other accepts the request and keeps
    // silent to force the timeout.
    nettest::Peer answering(
        {"recorder", "--login", "admin", "--password", "pw"}, "recorderpeer.py");
    nettest::Peer silent({"recorder", "--silent"}, "recorderpeer.py");
    // A port of 0 means the peer did not start; its error output is then shown with the failure.
    ASSERT_NE(answering.port(), 0) << answering.errors().toStdString();
    ASSERT_NE(silent.port(), 0) << silent.errors().toStdString();
    stopApp();
    // A short network timeout, so the silent recorder is given up well within the wait of 30
    // seconds below.
    startApp({"-reports.networkTimeout", "3"});
    QList<QDvrInfo> dvrs {recorder("net1", m_app.get(), {"object.report.b"}),
        recorder("net2", m_app.get(), {"object.report.b"})};
    dvrs[0].address = dvrs[1].address = QStringLiteral("127.0.0.1");
    dvrs[0].port = answering.port() - 1; // the command port is the recorder's port plus one
    dvrs[1].port = silent.port() - 1;
    // The login matches what the answering peer was started with. The silent one gets none.
    dvrs[0].adminLogin = QStringLiteral("admin");
    dvrs[0].adminPassword = QStringLiteral("pw");
    setDvrs(dvrs);
    setInfo("02:00", {{2, true}});
    ASSERT_EQ(send<QReportUpdateData>(kReports, nullptr)->status(), 1);
    // Within one day and report the recorders come in the database's order.
    const QStringList expected {
        "2026-12-10 net1 2 1 OK", "2026-12-10 net2 2 0 Command execution timeout!"};
    // Does not use waitForStatus, because the order of the two recorders within one day and report
    // is open; the texts are sorted before they are compared.
    EXPECT_TRUE(waitFor(
        [&] {
            QStringList texts = statusTexts();
            texts.sort();
            return texts == expected;
        },
        30000));
    // The peer prints what it receives, so this checks the object, the report number and the
    // expanded query as they arrive over the network.
    EXPECT_TRUE(answering.waitForLine(
        "c1 report object.report.b..pelk 1 q2 convert(datetime, '2026-12-10 00:00:00')"));
    // The backends write a date-time differently, with another sign between day and time or more
    // digits at the end; the expression brings both to "10:15". Nothing is stored for the silent
    // recorder.
    EXPECT_EQ(sql("SELECT deviceId, source, count, value1, date FROM reportData ORDER BY source")
                  .replaceInStrings(QRegularExpression("\\|2026-12-10.10:15:00.*$"), "|10:15"),
        (QStringList {"net1|1|2|10|10:15", "net1|2|2|20|10:15"}));
    // No log line about reports may show the recorder's password.
    EXPECT_TRUE(m_log.entries().filter("pw").filter("report").isEmpty());
}

// Runs every TEST_P above once on SQLite and once on PostgreSQL, named after the backend. The two
// plain tests need no database and run once.
INSTANTIATE_TEST_SUITE_P(
    Backends, ReportsTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);
