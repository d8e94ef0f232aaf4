// The time from starting TolmarcConfig to its configuration window shown and
// connected, against the real server `Tolmarc -c` on loopback, beside the
// time a minimal Qt Widgets program needs to show one window, in the same run.
// Both run on the offscreen platform. The console's window and connection are
// seen by the test driver plug-in in its plug-in folder, which then closes it.
//
// The ratio (console time / minimal program time) is printed at the end.

#include "tests/support/client/window/tolmarcserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// Mean seconds per run under the keys "console" and "minimal". Each benchmark stores its own entry
// once its loop ends, so a run filtered to one benchmark leaves the other key absent.
std::map<std::string, double> g_seconds;
// Must be started before the benchmarks run, because the console's command line takes its port.
// One instance serves all iterations, which keeps server start-up out of the measured time.
std::unique_ptr<tolmarc::test::TolmarcServer> g_server;

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Polls done() for up to two minutes and gives up early once QProcess reports the process as not
// running. done() is tested first in each round, so success wins over an expired deadline.
bool waitUntil(QProcess &process, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QThread::usleep(500);
    }
    return true;
}

void BM_ConsoleToConnectedWindow(benchmark::State &state)
{
    // Created beside the real program so that both are on one file system, which a hard link
    // needs. A symbolic link would not do: Qt resolves it to the original's folder, and the
    // plug-in folder made here would not be the program's own.
    QTemporaryDir appDir(QFileInfo(TOLMARC_CONFIG_PROGRAM).path() + "/console-bench-XXXXXX");
    const QString program = appDir.filePath("TolmarcConfig");
    if (::link(TOLMARC_CONFIG_PROGRAM, QFile::encodeName(program).constData()) != 0)
        QFile::copy(TOLMARC_CONFIG_PROGRAM, program);
    QDir(appDir.path()).mkpath("kivplugins");
    QFile::copy(TOLMARC_TEST_DRIVER_PLUGIN,
        appDir.filePath("kivplugins/" + QFileInfo(TOLMARC_TEST_DRIVER_PLUGIN).fileName()));
    double total = 0;
    for (auto _ : state) {
        // Fresh for each iteration, so a record left by an earlier run cannot end the wait at
        // once.
        QTemporaryDir folders;
        QDir().mkpath(folders.filePath("settings"));
        QFile ini(folders.filePath("settings/kiv.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[wizard]\nshow=false\n");
        ini.close();
        QFile script(folders.filePath("script"));
        script.open(QIODevice::WriteOnly);
        script.write("close\nbox Ok\n");
        script.close();
        QProcessEnvironment env = offscreen();
        env.insert("HOME", folders.path());
        env.insert("TOLMARC_TEST_DRIVER_SCRIPT", folders.filePath("script"));
        env.insert("TOLMARC_TEST_DRIVER_RECORD", folders.filePath("record"));
        QProcess console;
        console.setProcessEnvironment(env);
        // False while the record does not exist yet, which keeps the wait polling. The newlines on
        // both sides demand a complete "close" line with another line before it.
        const auto recorded = [&] {
            QFile record(folders.filePath("record"));
            return record.open(QIODevice::ReadOnly) && record.readAll().contains("\nclose\n");
        };
        QElapsedTimer clock;
        clock.start();
        console.start(program,
            {"-settings_path", folders.filePath("settings"), "-log_path", folders.filePath("log"),
                "-serverManager.localPort", QString::number(g_server->localPort())});
        if (!waitUntil(console, recorded)) {
            state.SkipWithError("the console did not show its connected window");
            break;
        }
        // Taken before the wait for exit, so closing the window is not counted.
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        // Lets the console exit by itself, since destroying a running QProcess kills it.
        console.waitForFinished(60000);
    }
    if (state.iterations() > 0)
        g_seconds["console"] = total / state.iterations();
}

void BM_MinimalWindow(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QProcess minimal;
        minimal.setProcessEnvironment(offscreen());
        QElapsedTimer clock;
        clock.start();
        minimal.start(TOLMARC_MINIMAL_WINDOW_PROGRAM, QStringList());
        QByteArray out;
        // No event loop runs here, so waitForReadyRead is what brings the output in. Pieces are
        // accumulated because "shown" may arrive split, as "sho" and then "wn".
        if (!waitUntil(minimal, [&] {
                minimal.waitForReadyRead(1);
                out += minimal.readAllStandardOutput();
                return out.contains("shown");
            })) {
            state.SkipWithError("the minimal program did not show its window");
            break;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        minimal.waitForFinished(60000);
    }
    if (state.iterations() > 0)
        g_seconds["minimal"] = total / state.iterations();
}

BENCHMARK(BM_ConsoleToConnectedWindow)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    g_server
        = std::make_unique<tolmarc::test::TolmarcServer>(QStringLiteral(TOLMARC_SERVER_PROGRAM));
    if (!g_server->start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_server->stop();
    // count() comes first because operator[] would insert a zero for a missing key. Means of 0.9 s
    // and 0.3 s print as 900 ms, 300 ms and ratio 3.0.
    if (g_seconds.count("console") && g_seconds.count("minimal") && g_seconds["minimal"] > 0)
        std::printf("console to connected window %.0f ms, minimal window %.0f ms, ratio %.1f\n",
            g_seconds["console"] * 1000, g_seconds["minimal"] * 1000,
            g_seconds["console"] / g_seconds["minimal"]);
    return 0;
}
