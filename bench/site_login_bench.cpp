// A site of 5,000 recorders: the real server `Tolmarc -c` with the recorders
// stored in its embedded database (written beside it in one transaction
// while it is stopped, as its recorder store keeps them: a row each with the
// description the recorder reported, one camera, and the recorder tree
// with every recorder in the root group), and the real console TolmarcConfig
// with its core plug-ins logging in to it. The recorders are passive ones on
// a loopback port that refuses connections (offline, as at a site where the
// network to them is slow to come up); the console's video-server plug-in
// announces each from its stored description all the same. A probe plug-in
// in the console's plug-in folder (stallprobeplugin.cpp) times its GUI
// thread: when the configuration window first answers after the login (aim:
// within 2 s), when the console's device lists hold every recorder (aim:
// within 3 s), and the longest stall of the GUI thread from the login until
// then. The prompt driver beside
// it answers any box.
//
// The console runs on the platform of QT_QPA_PLATFORM, else on the X server
// of DISPLAY (scripts/with-xvfb), else offscreen. SITE_LOGIN_BENCH_COUNT
// changes the number of recorders, SITE_LOGIN_BENCH_OBSERVE_MS the longest
// watch after the login (30 s), SITE_LOGIN_BENCH_DEADLINE_S the time the
// console is given for it (240 s).

#include "tests/support/client/window/tolmarcserver.h"
#include "tests/support/closedport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include <unistd.h>

using tolmarc::test::TolmarcServer;

namespace {

std::unique_ptr<TolmarcServer> g_server;
std::map<QString, QString> g_probe; // the probe's record of the last run

int recorders()
{
    const int n = qEnvironmentVariableIntValue("SITE_LOGIN_BENCH_COUNT");
    return n > 0 ? n : 5000;
}

// How long the console is given to finish its watch.
int deadlineS()
{
    const int s = qEnvironmentVariableIntValue("SITE_LOGIN_BENCH_DEADLINE_S");
    return s > 0 ? s : 240;
}

// How long after the login the console is watched at most.
int observeMs()
{
    const int ms = qEnvironmentVariableIntValue("SITE_LOGIN_BENCH_OBSERVE_MS");
    return ms > 0 ? ms : 30000;
}

QString recorderId(int n)
{
    return QStringLiteral("pelk.site%1").arg(n);
}

// A recorder's description as it reports it, as short as a recorder's
// gets: one camera, live and recorded. (The list of every recorder travels in
// one answer of at most 4 MiB; 5,000 descriptions of four cameras and their
// export object do not fit it.)
QString recorderSchema(int n)
{
    return QStringLiteral("<device name=\"Recorder %1\" icon=\"dvr\"><types><type "
                          "id=\"video\" name=\"Video\" shortcut=\"0\" configOnly=\"0\" "
                          "liveMask=\"1\" archMask=\"1\" archMask2=\"\"><item number=\"0\" "
                          "name=\"Camera\" properties=\"\" configView=\"\"/></type></types>"
                          "</device>")
        .arg(n);
}

// The recorder tree as the store writes it: the root group holding every
// recorder.
QString recorderTree(int count)
{
    QString tree = QStringLiteral(
        "<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">\n");
    for (int n = 0; n < count; ++n)
        tree += QStringLiteral(" <item text=\"Recorder %1\" object=\"%2\" icon=\"pelk\"/>\n")
                    .arg(n)
                    .arg(recorderId(n));
    tree += QStringLiteral("</item>\n");
    return tree;
}

// The database file of the server's home that holds the recorder list.
QString recorderDatabase(const QString &home)
{
    QDirIterator files(home, {"*.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "probe");
        db.setDatabaseName(file);
        const bool holds = db.open() && db.tables().contains(QStringLiteral("dvrList"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("probe");
        if (holds)
            return file;
    }
    return QString();
}

// Passive recorders on a loopback port that refuses connections.
bool storeRecorders(const QString &file, int count, quint16 port)
{
    bool stored = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "store");
        db.setDatabaseName(file);
        if (!db.open() || !db.transaction())
            return false;
        QSqlQuery query(db);
        stored = query.prepare(QStringLiteral("INSERT INTO dvrList VALUES(?, ?, ?, ?, ?, ?, ?, "
                                              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        for (int n = 0; stored && n < count; ++n) {
            for (const QVariant &value :
                {QVariant(recorderId(n)), QVariant(QStringLiteral("Recorder %1").arg(n)),
                    QVariant(QString("")), QVariant(recorderSchema(n)), QVariant(1),
                    QVariant(QStringLiteral("127.0.0.1")), QVariant(int(port)), QVariant(int(port)),
                    QVariant(QStringLiteral("admin")), QVariant(QString("")),
                    QVariant(QStringLiteral("viewer")), QVariant(QString("")), QVariant(5),
                    QVariant(0), QVariant(qint64(0)), QVariant(qint64(0)), QVariant(QString("")),
                    QVariant(qint64(0))})
                query.addBindValue(value);
            stored = query.exec();
        }
        QSqlQuery tree(db);
        stored = stored && tree.exec(QStringLiteral("DELETE FROM dvrTree;"))
            && tree.prepare(QStringLiteral("INSERT INTO dvrTree VALUES(0, ?);"));
        tree.addBindValue(recorderTree(count));
        stored = stored && tree.exec();
        if (!stored)
            std::fprintf(stderr, "storing the recorders failed: %s %s\n",
                qPrintable(query.lastError().text()), qPrintable(tree.lastError().text()));
        stored = stored ? db.commit() : (db.rollback(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    return stored;
}

std::map<QString, QString> readRecord(const QString &file)
{
    std::map<QString, QString> values;
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : record.readAll().split('\n')) {
        const int space = line.indexOf(' ');
        values[QString::fromUtf8(space < 0 ? line : line.left(space))]
            = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
    }
    return values;
}

void BM_LoginToFullLists(benchmark::State &state)
{
    QTemporaryDir appDir(QFileInfo(TOLMARC_CONFIG_PROGRAM).path() + "/site-bench-XXXXXX");
    const QString program = appDir.filePath("TolmarcConfig");
    if (::link(TOLMARC_CONFIG_PROGRAM, QFile::encodeName(program).constData()) != 0)
        QFile::copy(TOLMARC_CONFIG_PROGRAM, program);
    // The core plug-ins beside it: the video-server plug-in registers each
    // recorder's description from its record.
    QFile::link(
        QFileInfo(TOLMARC_CONFIG_PROGRAM).path() + "/coreplugins", appDir.filePath("coreplugins"));
    QDir(appDir.path()).mkpath("kivplugins");
    for (const char *plugin : {TOLMARC_TEST_DRIVER_PLUGIN, TOLMARC_STALL_PROBE_PLUGIN})
        QFile::copy(plugin, appDir.filePath("kivplugins/" + QFileInfo(plugin).fileName()));
    for (auto _ : state) {
        QTemporaryDir folders;
        QDir().mkpath(folders.filePath("settings"));
        QFile ini(folders.filePath("settings/kiv.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[wizard]\nshow=false\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", env.contains("DISPLAY") ? "xcb" : "offscreen");
        env.insert("HOME", folders.path());
        env.insert("TOLMARC_TEST_DRIVER_SCRIPT", folders.filePath("script"));
        env.insert("TOLMARC_TEST_DRIVER_RECORD", folders.filePath("driver"));
        env.insert("TOLMARC_STALL_PROBE_RECORD", folders.filePath("probe"));
        env.insert("TOLMARC_STALL_PROBE_RECORDERS", QString::number(recorders()));
        env.insert("TOLMARC_STALL_PROBE_OBSERVE_MS", QString::number(observeMs()));
        QProcess console;
        console.setProcessEnvironment(env);
        // Its log goes to its log folder; what it prints as well is left out.
        console.setStandardOutputFile(QProcess::nullDevice());
        console.setStandardErrorFile(QProcess::nullDevice());
        console.start(program,
            {"-settings_path", folders.filePath("settings"), "-log_path", folders.filePath("log"),
                "-serverManager.localPort", QString::number(g_server->localPort())});
        QDeadlineTimer deadline(qint64(deadlineS()) * 1000);
        while (!readRecord(folders.filePath("probe")).count("done")) {
            if (deadline.hasExpired() || console.state() == QProcess::NotRunning)
                break;
            console.waitForFinished(50);
        }
        g_probe = readRecord(folders.filePath("probe"));
        QFile driver(folders.filePath("driver"));
        if (driver.open(QIODevice::ReadOnly))
            for (const QByteArray &line : driver.readAll().split('\n'))
                if (line.startsWith("box "))
                    std::fprintf(stderr, "console showed: %s\n", line.constData());
        if (console.state() != QProcess::NotRunning) {
            console.kill();
            console.waitForFinished(30000);
        }
        if (!g_probe.count("done")) {
            state.SkipWithError("the console's GUI thread did not finish its watch");
            break;
        }
        state.SetIterationTime(g_probe["full"].toDouble() / 1000);
    }
}

BENCHMARK(BM_LoginToFullLists)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int count = recorders();
    tolmarc::test::ClosedPort refusing;
    g_server = std::make_unique<TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM));
    // A first start makes the database and its tables.
    if (!g_server->start() || g_server->stop() != 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QString file = recorderDatabase(g_server->homePath());
    QElapsedTimer clock;
    clock.start();
    if (file.isEmpty() || !storeRecorders(file, count, refusing.port())) {
        std::fprintf(stderr, "the recorders could not be stored in '%s'\n", qPrintable(file));
        return 1;
    }
    const qint64 storeMs = clock.restart();
    if (!g_server->start()) {
        std::fprintf(stderr, "the server did not start with the recorders\n");
        return 1;
    }
    std::printf("%d recorders stored in %lld ms; the server started with them in %lld ms\n", count,
        storeMs, clock.elapsed());
    benchmark::RunSpecifiedBenchmarks();
    g_server->stop();
    // What the server could not answer.
    for (const QByteArray &line : g_server->output().split('\n'))
        if (line.contains("does not fit"))
            std::fprintf(stderr, "server: %s\n", line.trimmed().constData());
    if (!g_probe.count("done")) {
        // The probe writes its figures from the GUI thread: none came.
        std::printf("%d recorders, login to the real server: the console's GUI thread did not "
                    "finish %d s of watching within %d s; window answered after %s ms (aim < "
                    "2000 ms); last progress:%s\n",
            count, observeMs() / 1000, deadlineS(),
            qPrintable(g_probe.count("answer") ? g_probe["answer"] : QStringLiteral("no")),
            qPrintable(g_probe["progress"]));
        return 1;
    }
    std::printf("probe: window first answered %s ms after the login, device lists (%s) full "
                "%s ms after it, longest GUI gap %s ms at %s ms, gaps >= 250 ms (ms@since "
                "login):%s\n",
        qPrintable(g_probe["answer"]), qPrintable(g_probe["boxes"]), qPrintable(g_probe["full"]),
        qPrintable(g_probe["stall"]), qPrintable(g_probe["stallAt"]), qPrintable(g_probe["gaps"]));
    std::printf("%d recorders, login to the real server: window answers after %s ms (aim < "
                "2000 ms); device lists full after %s ms (aim < 3000 ms); longest GUI-thread "
                "stall until the lists are full %s ms\n",
        count, qPrintable(g_probe["answer"]), qPrintable(g_probe["full"]),
        qPrintable(g_probe["stall"]));
    return 0;
}
