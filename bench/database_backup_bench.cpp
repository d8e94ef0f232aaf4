// Backup of a table shaped like the recorder event table (1,000,000 rows by
// default, --rows=N for another count) through the database manager's backup
// command, against INSERT ... SELECT of the same rows on the same back end in
// the same run, on an SQLite file and on a PostgreSQL server of the bench's
// own. The backup reads the range on the main connection and writes it to
// the backup database with QDatabaseTableCopy (windows of the key, one
// transaction each), as the events plug-in does. Prints the ratio ours /
// INSERT ... SELECT, the largest window held and how far the peak resident
// size grew over the backup.

#include "server/database/databasebackend.h"
#include "server/database/databasemanager.h"
#include "server/database/databasetablecopy.h"

#include "messages/database_messages/databasemessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/testdatabases.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace tolmarc::test;

namespace {

qint64 g_rows = 1000000;
constexpr int kBatchRows = 1000; // as the events plug-in

const char *const kColumns = "time1, time2, localTime1, localTime2, dvrId, sourceType, source, "
                             "sourceName, userName, type, severity, message, value, flags, data";
constexpr int kColumnCount = 15;

QString eventColumns(const QDatabaseDialect &d)
{
    return QStringLiteral("id ") + d.identityPrimaryKey()
        + QStringLiteral(
            ", time1 BIGINT, time2 BIGINT, localTime1 BIGINT, localTime2 BIGINT, "
            "dvrId VARCHAR(255) NOT NULL, sourceType VARCHAR(32) NOT NULL, source INT, "
            "sourceName VARCHAR(255), userName VARCHAR(255), type INT, severity INT, "
            "message ")
        + d.textMax() + QStringLiteral(", value BIGINT, flags BIGINT, data ") + d.textMax();
}

bool run(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "database_backup_bench: %s: %s\n", qPrintable(statement),
        qPrintable(query.lastError().text()));
    return false;
}

// The event rows: one per second from t0, texts of a typical length.
bool fill(QSqlDatabase &db, const QDatabaseDialect &d, qint64 rows)
{
    const QString values = QStringLiteral(
        "1700000000000 + x * 1000, 1700000000000 + x * 1000, 1700000000000 + x * 1000, "
        "1700000000000 + x * 1000, 'dvr-0001', 'video', CAST(x % 16 AS INTEGER), 'Camera 7', "
        "'operator', 3, 1, 'Motion detected in zone 2 of the entrance camera', x, 0, "
        "'<data zone=\"2\"/>'");
    QString statement;
    if (d.kind() == QDatabaseDialect::Kind::Sqlite)
        statement = QStringLiteral("INSERT INTO dvrEvents (%1) WITH RECURSIVE c(x) AS (SELECT 0 "
                                   "UNION ALL SELECT x + 1 FROM c WHERE x < %2) SELECT %3 FROM c")
                        .arg(QString::fromLatin1(kColumns))
                        .arg(rows - 1)
                        .arg(values);
    else
        statement = QStringLiteral("INSERT INTO dvrEvents (%1) SELECT %3 FROM generate_series(0, "
                                   "%2) AS c(x)")
                        .arg(QString::fromLatin1(kColumns))
                        .arg(rows - 1)
                        .arg(values);
    return run(db, d.createTableIfMissing(QStringLiteral("dvrEvents"), eventColumns(d)))
        && run(db, statement);
}

// A database plug-in that copies its event rows the way the server's
// plug-ins do.
class EventsPlugin : public IfDatabasePlugin
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
    }
    QString name() override { return QStringLiteral("DvrEventsDatabase"); }
    QString description() override { return QStringLiteral("DVR Events"); }
    void init(IfDatabaseManagerEx *manager) override { m_manager = manager; }
    void start() override { }
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override
    {
        const QDatabaseDialect &d = m_manager->dialect();
        if (!run(*target, d.createTableIfMissing(QStringLiteral("dvrEvents"), eventColumns(d))))
            return;
        for (const QString &statement : d.identityInsertBegin(QStringLiteral("dvrEvents")))
            run(*target, statement);
        // As the events plug-in copies its rows: windows of the key, one
        // transaction each.
        QDatabaseTableCopy::Spec spec;
        spec.table = QStringLiteral("dvrEvents");
        spec.columns = QStringLiteral("id, %1").arg(QString::fromLatin1(kColumns)).split(", ");
        spec.where = QStringLiteral("time1 >= ? AND time1 <= ?");
        spec.whereValues = {from, to};
        spec.batchRows = kBatchRows;
        QDatabaseTableCopy copy(*m_manager->database(), *target, d, spec);
        copy.setErrorLog([&](const QSqlQuery &q) { m_manager->logSqlError(q, name()); });
        copy.setStopCheck([&] { return m_manager->isBackupStopped(); });
        copy.setProgress([&](qint64 copied) {
            m_manager->setBackupState(QStringLiteral("DVR Events"), int(copied * 100 / g_rows));
        });
        if (!copy.run())
            std::fprintf(stderr, "database_backup_bench: %s\n", qPrintable(copy.lastError()));
        const qint64 copied = copy.copied();
        m_windowBytes = copy.largestWindowBytes();
        for (const QString &statement : d.identityInsertEnd(QStringLiteral("dvrEvents"), "id")) {
            QSqlQuery end(*target);
            end.exec(statement);
        }
        m_copied = copied;
    }
    void cleanup(qint64) override { }
    void stop() override { }
    void exit() override { }
    qint64 copied() const { return m_copied; }
    qint64 windowBytes() const { return m_windowBytes; }

private:
    qint64 m_windowBytes = 0;
    IfDatabaseManagerEx *m_manager = nullptr;
    qint64 m_copied = 0;
};

struct Result
{
    double oursMs = -1;
    double referenceMs = -1;
    qint64 windowBytes = -1; // the largest window held
    qint64 peakGrowthKb = -1; // the process's peak resident size over the backup
};

// VmHWM or VmRSS of this process, in kB.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a new peak of the resident size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// One back end: fill the main database, time the backup command, then time
// INSERT ... SELECT of the same range into a second table of the main
// database.
Result measure(bool postgres)
{
    Result result;
    QString error;
    QDatabaseInfo main;
    QDatabaseInfo backup;
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    if (postgres) {
        PostgresServer *server = PostgresServer::shared(&error);
        if (!server) {
            std::fprintf(stderr, "database_backup_bench: %s\n", qPrintable(error));
            return result;
        }
        for (QDatabaseInfo *info : {&main, &backup}) {
            info->name = server->createDatabase(&error);
            info->host = QString::fromLatin1(PostgresServer::kHost);
            info->port = server->port();
            info->user = QString::fromLatin1(PostgresServer::kUser);
        }
    } else {
        main.name = fixture.settingsPath() + QStringLiteral("/main");
        backup.name = fixture.settingsPath() + QStringLiteral("/backup");
    }
    const qint32 kind = postgres ? QDatabaseBackend::PostgreSql : QDatabaseBackend::Sqlite;
    std::unique_ptr<QApp> app
        = fixture.make({QStringLiteral("-database.kind"), QString::number(kind)});
    auto *manager = new QDatabaseManager(QStringLiteral("tolmarc"), false);
    QIfHolder<EventsPlugin> plugin(new EventsPlugin);
    manager->addDatabasePlugin(plugin.get());
    app->pluginManagerObject().addPlugin(manager);
    app->initApplication();
    app->connectionManagerObject()->connect("local", "admin", "");

    auto send = [&](auto command, const QString &path) {
        app->objectManager()->object<IfObjectProxy>(path)->request(command.get());
        waitFor([&] { return command->isFinished(); }, 3600000);
        return command->status();
    };
    auto set = qIoCreate<QDbSetDatabase>(app->ioManager());
    set->requestRecord().info = main;
    auto setBackup = qIoCreate<QDbSetBackupDatabase>(app->ioManager());
    setBackup->requestRecord().info = backup;
    const bool ready = send(set, "object.database..tolmarc") == 1 && set->responseRecord().result
        && send(setBackup, "object.database.backup..tolmarc") == 1
        && runOn(manager->taskScheduler(),
            [&] { return fill(*manager->database(), manager->dialect(), g_rows); });
    if (!ready) {
        std::fprintf(stderr, "database_backup_bench: the databases could not be set up\n");
    } else {
        auto start = qIoCreate<QDbStartBackup>(app->ioManager());
        start->requestRecord().from = 0;
        start->requestRecord().to = std::numeric_limits<qint64>::max();
        start->requestRecord().pluginList = QStringList {plugin->name()};
        resetPeak();
        const qint64 residentBefore = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        send(start, "object.database..tolmarc");
        // The next command on the database object runs once the backup ended.
        auto status = qIoCreate<QDbGetStatus>(app->ioManager());
        send(status, "object.database..tolmarc");
        result.oursMs = timer.nsecsElapsed() / 1e6;
        result.peakGrowthKb = statusKb("VmHWM:") - residentBefore;
        result.windowBytes = plugin->windowBytes();
        if (plugin->copied() != g_rows)
            std::fprintf(stderr, "database_backup_bench: copied %lld of %lld rows\n",
                plugin->copied(), g_rows);

        result.referenceMs = runOn(manager->taskScheduler(), [&] {
            QSqlDatabase &db = *manager->database();
            const QDatabaseDialect &d = manager->dialect();
            if (!run(db, d.createTableIfMissing(QStringLiteral("dvrEventsCopy"), eventColumns(d))))
                return -1.0;
            QElapsedTimer reference;
            reference.start();
            if (!run(db,
                    QStringLiteral(
                        "INSERT INTO dvrEventsCopy (id, %1) SELECT id, %1 FROM dvrEvents "
                        "WHERE time1 >= 0 ORDER BY id")
                        .arg(QString::fromLatin1(kColumns))))
                return -1.0;
            return reference.nsecsElapsed() / 1e6;
        });
    }
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
    app.reset();
    return result;
}

void report(const char *name, const Result &r)
{
    if (r.oursMs < 0 || r.referenceMs <= 0) {
        std::printf("backup %lld rows (%s): not measured\n", g_rows, name);
        return;
    }
    std::printf("backup %lld rows (%s): backup %.0f ms, INSERT ... SELECT %.0f ms, ratio "
                "backup/INSERT ... SELECT %.2f; largest window %lld kB, peak resident growth "
                "%lld kB\n",
        g_rows, name, r.oursMs, r.referenceMs, r.oursMs / r.referenceMs, r.windowBytes / 1024,
        r.peakGrowthKb);
}

Result g_results[2];

// One run per back end: the backup's time is the benchmark's (manual) time,
// the reference's and the ratio are its counters.
void BM_Backup(benchmark::State &state)
{
    const bool postgres = state.range(0) == 1;
    for (auto _ : state) {
        g_results[postgres] = measure(postgres);
        state.SetIterationTime(qMax(0.0, g_results[postgres].oursMs) / 1000.0);
    }
    const Result &r = g_results[postgres];
    state.counters["rows"] = double(g_rows);
    state.counters["insert_select_ms"] = r.referenceMs;
    state.counters["ratio"] = r.referenceMs > 0 ? r.oursMs / r.referenceMs : 0;
    state.SetLabel(postgres ? "PostgreSQL" : "SQLite");
}
BENCHMARK(BM_Backup)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = qMax<qint64>(1, QByteArray(argv[i] + 7).toLongLong());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report("SQLite", g_results[0]);
    report("PostgreSQL", g_results[1]);
    PostgresServer::stopShared();
    benchmark::Shutdown();
    return g_results[0].oursMs < 0 || g_results[1].oursMs < 0 ? 1 : 0;
}
