// Event ingestion: 8 simulated recorders (tests/peers/dvreventpeer.py, one
// connection each) deliver events to the recorder event server, which
// journals, queues, stores and publishes them; measured from the first send
// to the last stored row, against a batched INSERT (QDatabaseBatchInsert) of
// the same number of rows into a table of the same shape on the same back end
// in the same run. Prints events per second of both, the ratio ours /
// batched INSERT, and the latency from sending to publication (p50, p99), on
// an SQLite file and on a PostgreSQL server of the bench's own. The
// simulator encodes its messages before it starts sending (the send time is
// patched in), so that its own speed limits the figure as little as it can;
// how long it took to send is printed too.
// Then the same from the outside: the program (Tolmarc -c, embedded SQLite)
// with a listener logged in on its local configuration port and the
// simulator's connections on its event port; prints the acknowledgement
// and publication rates, their ratio and the ratio to the batched INSERT
// above, and the send-to-publication latency.
// --events=N per recorder (default 5000), --recorders=N connections (default
// 8), --rate=N events per second that the outside simulator sends at most
// (default 0: as fast as the acknowledgements come).

#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventsserver.h"

#include "server/database/databasebackend.h"
#include "server/database/databasebatchinsert.h"
#include "server/database/databasedialect.h"
#include "server/database/databasemanager.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "scheduler/schedulerappmodule.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "bench/benchprogram.h"
#include "tests/support/appfixture.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/server/database/testdatabases.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace tolmarc::test;

namespace {

int g_events = 5000;
int kRecorders = 8; // --recorders=N
int g_rate = 0; // --rate=N events per second from the outside simulator; 0: unpaced

struct Result
{
    double oursPerSecond = -1;
    double referencePerSecond = -1;
    qint64 p50 = -1;
    qint64 p99 = -1;
    qint64 sendingMs = -1; // the simulator's first to last send
};

Result measure(bool postgres)
{
    Result result;
    const int total = g_events * kRecorders;
    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    QDatabaseInfo info;
    QString error;
    if (postgres) {
        PostgresServer *server = PostgresServer::shared(&error);
        if (!server) {
            std::fprintf(stderr, "events_bench: %s\n", qPrintable(error));
            return result;
        }
        info.name = server->createDatabase(&error);
        info.host = QString::fromLatin1(PostgresServer::kHost);
        info.port = server->port();
        info.user = QString::fromLatin1(PostgresServer::kUser);
    } else {
        info.name = fixture.settingsPath() + QStringLiteral("/events");
    }
    const qint32 kind = postgres ? QDatabaseBackend::PostgreSql : QDatabaseBackend::Sqlite;
    std::unique_ptr<QApp> app = fixture.make({"-database.kind", QString::number(kind)});
    auto *manager = new QDatabaseManager(QStringLiteral("tolmarc"), true);
    app->pluginManagerObject().addPlugin(manager);
    auto *plugin = new QCorePluginDvrEvents(QStringLiteral("tolmarc"), 1);
    app->pluginManagerObject().addPlugin(plugin);
    app->initApplication();
    {
        QSettings file(
            app->settingsManager()->root() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
        file.setValue("DvrEventsServer/port", 0);
        file.setValue("DvrEventsServer/interface", "127.0.0.1");
    }
    app->connectionManagerObject()->connect("local", "admin", "");
    auto set = qIoCreate<QDbSetDatabase>(app->ioManager());
    set->requestRecord().info = info;
    app->objectManager()->object<IfObjectProxy>("object.database..tolmarc")->request(set.get());
    if (!waitFor([&] { return set->isFinished(); }, 60000) || !set->responseRecord().result
        || !waitFor([&] { return plugin->server()->boundPort() != 0; })) {
        std::fprintf(stderr, "events_bench: the server could not be set up\n");
        return result;
    }

    QMutex lock;
    std::vector<qint64> latencies;
    latencies.reserve(total);
    std::atomic<int> published {0};
    qint64 firstSent = std::numeric_limits<qint64>::max(); // under lock
    qint64 lastPublished = 0;
    qint64 lastSent = 0;
    QIfHolder<NotifyRecorder> recorder(new NotifyRecorder([&](IfUnknownInterface *p, int) {
        auto message = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(p));
        if (!message)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QDvrEvent &event = qMsgData<QDvrEventNotify>(message.get())->event;
        if (!event.dvrId.startsWith(QLatin1String("rec")))
            return;
        QMutexLocker locker(&lock);
        latencies.push_back(now - event.time1);
        firstSent = std::min(firstSent, event.time1);
        lastSent = std::max(lastSent, event.time1);
        lastPublished = std::max(lastPublished, now);
        published.fetch_add(1);
    }));
    QIfHolder<IfObjectProxy> events
        = app->objectManager()->object<IfObjectProxy>("object.events..tolmarc");
    events->messageNotify()->add(recorder.get(), nullptr);

    nettest::Peer peer({"send", QString::number(plugin->server()->boundPort()), "--connections",
                           QString::number(kRecorders), "--events", QString::number(g_events),
                           "--window", "256", "--now", "--quiet"},
        "dvreventpeer.py");
    // A full queue closes connections, and the simulator does not send
    // again what they lost: half a minute without a publication ends the
    // wait.
    int lastCount = -1;
    QElapsedTimer still;
    still.start();
    const bool all = waitFor(
                         [&] {
                             const int count = published.load();
                             if (count >= total)
                                 return true;
                             if (count != lastCount) {
                                 lastCount = count;
                                 still.restart();
                             }
                             return still.elapsed() > 30000;
                         },
                         600000)
        && published.load() >= total;
    peer.finish(60000);
    events->messageNotify()->remove(recorder.get(), nullptr);
    if (!all) {
        std::fprintf(stderr, "events_bench: %d of %d events stored\n", published.load(), total);
    } else {
        QMutexLocker locker(&lock);
        // The simulator's start (the interpreter, its imports) is not the
        // server's time: from the first event sent to the last published.
        result.oursPerSecond = total / (qMax<qint64>(1, lastPublished - firstSent) / 1000.0);
        std::sort(latencies.begin(), latencies.end());
        result.sendingMs = lastSent - firstSent;
        result.p50 = latencies[latencies.size() / 2];
        result.p99 = latencies[latencies.size() * 99 / 100];
    }

    const double referenceMs = runOn(manager->taskScheduler(), [&] {
        QSqlDatabase &db = *manager->database();
        const QDatabaseDialect &d = manager->dialect();
        QSqlQuery(db).exec(d.createTableIfMissing(QStringLiteral("dvrEventsCopy"),
            QStringLiteral("id %1, time1 BIGINT, time2 BIGINT, localTime1 BIGINT, localTime2 "
                           "BIGINT, dvrId VARCHAR(255) NOT NULL, sourceType VARCHAR(32) NOT "
                           "NULL, source INT, sourceName VARCHAR(255), userName VARCHAR(255), "
                           "type INT, severity INT, message %2, value BIGINT, flags BIGINT, "
                           "data %2")
                .arg(d.identityPrimaryKey(), d.textMax())));
        // The indexes of dvrEvents: every stored row pays for them too.
        const QStringList indexes {
            "time1", "time2", "dvrId, sourceType, source, type, value", "localTime1"};
        for (int i = 0; i < indexes.size(); ++i)
            QSqlQuery(db).exec(d.createIndexIfMissing(QStringLiteral("dvrEventsCopyIdx%1").arg(i),
                QStringLiteral("dvrEventsCopy"), indexes[i]));
        QElapsedTimer reference;
        reference.start();
        QDatabaseBatchInsert insert(db, QStringLiteral("dvrEventsCopy"),
            QString("time1 time2 localTime1 localTime2 dvrId sourceType source sourceName "
                    "userName type severity message value flags data")
                .split(' '));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < total; ++i)
            if (!insert.add({now, 0, now, 0, QStringLiteral("rec%1").arg(i % kRecorders),
                    QStringLiteral("input"), i % 4, QString(""), QString(""), 1, 1,
                    QStringLiteral("c%1-e%2").arg(i % kRecorders).arg(i), 0, 0, QString("")}))
                return -1.0;
        if (!insert.flush())
            return -1.0;
        return reference.nsecsElapsed() / 1e6;
    });
    if (referenceMs > 0)
        result.referencePerSecond = total / (referenceMs / 1000.0);
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
    app.reset();
    return result;
}

Result g_results[2];

void report(const char *name, const Result &r)
{
    if (r.oursPerSecond < 0 || r.referencePerSecond <= 0) {
        std::printf("events from %d recorders (%s): not measured\n", kRecorders, name);
        return;
    }
    std::printf(
        "events from %d recorders (%s): %.0f events/s stored, batched INSERT %.0f rows/s, "
        "ratio %.2f; send to publication p50 %lld ms, p99 %lld ms (the simulator sent for %lld "
        "ms)\n",
        kRecorders, name, r.oursPerSecond, r.referencePerSecond,
        r.oursPerSecond / r.referencePerSecond, r.p50, r.p99, r.sendingMs);
}

void BM_Events(benchmark::State &state)
{
    const bool postgres = state.range(0) == 1;
    for (auto _ : state) {
        g_results[postgres] = measure(postgres);
        state.SetIterationTime(g_results[postgres].oursPerSecond > 0
                ? g_events * kRecorders / g_results[postgres].oursPerSecond
                : 0.0);
    }
    const Result &r = g_results[postgres];
    state.counters["events_per_s"] = r.oursPerSecond;
    state.counters["insert_rows_per_s"] = r.referencePerSecond;
    state.counters["ratio"] = r.referencePerSecond > 0 ? r.oursPerSecond / r.referencePerSecond : 0;
    state.counters["p50_ms"] = double(r.p50);
    state.counters["p99_ms"] = double(r.p99);
    state.SetLabel(postgres ? "PostgreSQL" : "SQLite");
}
BENCHMARK(BM_Events)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the outside: the program, one listener logged in on its local
// configuration port (tests/peers/dvreventlistener.py) and the recorder
// simulator with its connections. Sending is paced by the acknowledgements
// (a window per connection), so the send rate is the acknowledgement rate;
// publication is the first send to the last event the listener received.
struct Outside
{
    double ackPerSecond = -1;
    double publishedPerSecond = -1;
    qint64 p50 = -1;
    qint64 p99 = -1;
    int received = 0;
};

Outside measureOutside()
{
    Outside result;
    BenchProgram program;
    const bool started = program.start();
    const quint16 localPort = started ? program.listeningPort("ConfigCmdServer") : 0;
    const quint16 eventsPort = started ? program.listeningPort("DvrEventsServer") : 0;
    if (localPort == 0 || eventsPort == 0) {
        std::fprintf(stderr, "events_bench: the program did not start\n");
        return result;
    }
    const int total = g_events * kRecorders;
    nettest::Peer listener({QString::number(localPort), "localConfiguration", "any",
                               QString::number(total), "rec", "30"},
        "dvreventlistener.py");
    if (!listener.waitForLine("ready", 30000)) {
        std::fprintf(stderr, "events_bench: the listener did not log in: %s\n",
            qPrintable(listener.errors()));
        return result;
    }
    nettest::Peer peer(
        {"send", QString::number(eventsPort), "--connections", QString::number(kRecorders),
            "--events", QString::number(g_events), "--window", "256", "--now", "--quiet", "--rate",
            QString::number(g_rate)},
        "dvreventpeer.py");
    listener.waitForLine("events ", 600000);
    peer.finish(60000);
    listener.finish(10000);
    for (const QString &line : listener.lines()) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.size() != 7 || f[0] != QLatin1String("events"))
            continue;
        result.received = f[1].toInt();
        const qint64 firstSent = f[2].toLongLong();
        const qint64 lastSent = f[3].toLongLong();
        const qint64 lastReceived = f[4].toLongLong();
        result.p50 = f[5].toLongLong();
        result.p99 = f[6].toLongLong();
        if (result.received == total) {
            result.ackPerSecond = total / (qMax<qint64>(1, lastSent - firstSent) / 1000.0);
            result.publishedPerSecond
                = total / (qMax<qint64>(1, lastReceived - firstSent) / 1000.0);
        }
    }
    if (result.received != total)
        std::fprintf(stderr, "events_bench: the listener received %d of %d events\n",
            result.received, total);
    return result;
}

Outside g_outside;

void BM_EventsThroughTheProgram(benchmark::State &state)
{
    for (auto _ : state) {
        g_outside = measureOutside();
        state.SetIterationTime(g_outside.publishedPerSecond > 0
                ? g_events * kRecorders / g_outside.publishedPerSecond
                : 0.0);
    }
    state.counters["ack_per_s"] = g_outside.ackPerSecond;
    state.counters["published_per_s"] = g_outside.publishedPerSecond;
    state.counters["p99_ms"] = double(g_outside.p99);
    state.SetLabel("the program, SQLite");
}
BENCHMARK(BM_EventsThroughTheProgram)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--events=", 9) == 0)
            g_events = qMax(1, QByteArray(argv[i] + 9).toInt());
        else if (std::strncmp(argv[i], "--rate=", 7) == 0)
            g_rate = qMax(0, QByteArray(argv[i] + 7).toInt());
        else if (std::strncmp(argv[i], "--recorders=", 12) == 0)
            kRecorders = qMax(1, QByteArray(argv[i] + 12).toInt());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report("SQLite", g_results[0]);
    report("PostgreSQL", g_results[1]);
    if (g_outside.publishedPerSecond > 0 && g_results[0].referencePerSecond > 0)
        std::printf("events from %d recorders through the program (SQLite, one listener, rate "
                    "limit %d/s): "
                    "acknowledged %.0f events/s, published %.0f events/s, ratio published / "
                    "acknowledged %.2f, published / batched INSERT %.2f; send to publication p50 "
                    "%lld ms, p99 %lld ms\n",
            kRecorders, g_rate, g_outside.ackPerSecond, g_outside.publishedPerSecond,
            g_outside.publishedPerSecond / g_outside.ackPerSecond,
            g_outside.publishedPerSecond / g_results[0].referencePerSecond, g_outside.p50,
            g_outside.p99);
    else
        std::printf("events from %d recorders through the program: not measured\n", kRecorders);
    PostgresServer::stopShared();
    benchmark::Shutdown();
    return g_results[0].oursPerSecond < 0 || g_results[1].oursPerSecond < 0 ? 1 : 0;
}
