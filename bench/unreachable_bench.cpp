// Recorders that cannot be reached: what thousands of them cost while they
// stay away. Two sides, each in an application object of its own:
//
// - the server's: the video-server plug-in's connections straight to each
//   recorder (both links), as the server opens them from its recorder list;
// - a console's: the plug-in's connections through the server's message
//   proxy (the real QMsgProxyServer with its user manager and recorder list,
//   which checks the user and tries the recorder for every link), as a
//   logged-in console opens them.
//
// Every recorder's port refuses connections (one bound port that never
// listens). After a warm-up that lets the back-off reach its longest wait
// (2 + 4 + ... + 128 s, about 500 s), it measures for a window of one such
// wait (240 s), so that every recorder's try falls into it once: the process's CPU time per wall
// second (% of a core), the connection attempts per second towards the recorders (straight: the
// plug-in's; proxied: the console's links to the proxy, each of which is one attempt of the proxy
// towards the recorder, counted twice in the total), and the plug-in's log lines per recorder
// (outage lines since the start; the proxy's own lines per second beside them: it logs each link it
// opens). Aims: under 5 % of a core for each side, under 100 attempts a second in all, one outage
// line per recorder.
//
//   unreachable_bench [--recorders N] [--warmup S] [--seconds S]
//                     [--side server|console|both]
//   (defaults: 5000 recorders, 500 s of warm-up, 240 s measured, both)

#include "bench/proxyhost.h"
#include "videoserver/recorderconnection.h"

#include "framework/cmddispatchframes.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "tests/support/appfixture.h"
#include "tests/support/closedport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

const QString kLogin = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pw");
const QString kOutage = QStringLiteral("tried again with back-off");

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the log lines of the application by source.
class LineCounter final : public IfLogFilter
{
public:
    bool accept(const QString &message, const QString &source, const QString &) override
    {
        if (source == QLatin1String("VideoServer")) {
            if (message.contains(kOutage))
                ++outages;
            ++plugin;
        } else {
            ++others;
        }
        return false;
    }
    std::atomic<qint64> plugin {0};
    std::atomic<qint64> outages {0};
    std::atomic<qint64> others {0};
};

QString description(int n)
{
    return QStringLiteral(
        "<device name=\"R%1\" icon=\"dvr\"><types><type id=\"video\" "
        "name=\"Video\" shortcut=\"0\" configOnly=\"0\" liveMask=\"1\" "
        "archMask=\"1\" archMask2=\"\"><item number=\"0\" name=\"C0\" "
        "properties=\"\" configView=\"\"/></type></types><accessRights/></device>")
        .arg(n);
}

struct Figures
{
    double cpuPercent = 0;
    double attemptsPerSecond = 0;
    qint64 outageLines = 0;
    double pluginLinesPerSecond = 0;
    double otherLinesPerSecond = 0;
};

// One side: the plug-in's connections of every recorder, measured after the
// warm-up. With a proxy, the connections go through it.
Figures runSide(int recorders, int port, ProxyHost *proxy, int warmupS, int seconds)
{
    tolmarc::test::AppFixture fixture({qFrameworkAppModule(), qMediaAppModule()});
    std::unique_ptr<QApp> app = fixture.make({"-videoServer.enabled", "0"});
    LineCounter lines;
    app->log()->setFilter(&lines);
    // The proxy's own lines (per link it opens) count as the other lines.
    if (proxy)
        proxy->app()->log()->setFilter(&lines);
    app->initApplication();
    std::vector<std::shared_ptr<QRecorderConnection>> connections;
    connections.reserve(size_t(recorders));
    for (int n = 0; n < recorders; ++n) {
        const QString id = QStringLiteral("pelk.unreachable.%1").arg(n);
        QRecorderEndpoint video {QStringLiteral("127.0.0.1"), port, kLogin, kPassword};
        QRecorderEndpoint command = video;
        if (proxy) {
            QDvrInfo info;
            info.dvrId = id;
            info.name = id;
            info.type = 0;
            info.address = QStringLiteral("127.0.0.1");
            info.port = port;
            info.adminLogin = QStringLiteral("admin");
            info.adminPassword = QStringLiteral("admin-pw");
            proxy->addRecorder(info);
            video.address = makeProxyAddress(QStringLiteral("127.0.0.1"), id, 1);
            video.port = proxy->port();
            command = video;
        } else {
            command.port = port;
        }
        auto connection = std::make_shared<QRecorderConnection>(
            app.get(), id, id, description(n), video, command);
        if (connection->start())
            connections.push_back(std::move(connection));
    }
    const auto attempts = [&] {
        qint64 sum = 0;
        for (const auto &connection : connections)
            sum += connection->attempts();
        return sum;
    };
    std::fprintf(stderr, "  %s: %zu recorders started, warming up for %d s\n",
        proxy ? "console" : "server", connections.size(), warmupS);
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < qint64(warmupS) * 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
    const double cpu0 = cpuSeconds();
    const qint64 attempts0 = attempts();
    const qint64 plugin0 = lines.plugin;
    const qint64 others0 = lines.others;
    const qint64 start = wall.elapsed();
    while (wall.elapsed() - start < qint64(seconds) * 1000) {
        QCoreApplication::processEvents();
        QThread::msleep(200);
    }
    const double elapsed = double(wall.elapsed() - start) / 1000.0;
    Figures figures;
    figures.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / elapsed;
    figures.attemptsPerSecond = double(attempts() - attempts0) / elapsed;
    figures.outageLines = lines.outages;
    figures.pluginLinesPerSecond = double(lines.plugin - plugin0) / elapsed;
    figures.otherLinesPerSecond = double(lines.others - others0) / elapsed;
    for (auto &connection : connections)
        connection->stop();
    connections.clear();
    app->exitApplication();
    app->log()->setFilter(nullptr);
    if (proxy)
        proxy->app()->log()->setFilter(nullptr);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int recorders = 5000;
    int warmup = 500;
    int seconds = 240;
    QString side = QStringLiteral("both");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--recorders"))
            recorders = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--warmup"))
            warmup = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--side"))
            side = QString::fromLatin1(argv[i + 1]);
    }
    if (side == QLatin1String("both")) {
        // The two sides at once, each in a process of its own, so that each
        // one's CPU time is its own.
        std::printf("unreachable_bench: %d recorders, %d s warm-up, %d s measured\n", recorders,
            warmup, seconds);
        std::fflush(stdout);
        QProcess server;
        QProcess console;
        const QStringList common {"--recorders", QString::number(recorders), "--warmup",
            QString::number(warmup), "--seconds", QString::number(seconds)};
        for (QProcess *child : {&server, &console}) {
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(),
                common + QStringList {"--side", child == &server ? "server" : "console"});
        }
        double total = 0;
        bool met = true;
        for (QProcess *child : {&server, &console}) {
            child->waitForFinished(-1);
            const QString output = QString::fromLocal8Bit(child->readAllStandardOutput());
            for (const QString &line : output.split('\n')) {
                if (line.startsWith(QLatin1String("attempts-weighted ")))
                    total += line.mid(18).toDouble();
                else if (!line.isEmpty())
                    std::printf("%s\n", qPrintable(line));
                met = met && !line.contains(QLatin1String("MISSED"));
            }
            met = met && child->exitCode() == 0;
        }
        std::printf("attempts in all %.1f/s (aim < 100; a proxied attempt counts twice: the "
                    "console's link and the proxy's try of the recorder)\n",
            total);
        met = met && total < 100;
        std::printf("%s\n", met ? "aims met" : "AIMS MISSED");
        return 0;
    }
    tolmarc::test::ClosedPort closed;
    if (closed.port() <= 0) {
        std::fprintf(stderr, "no closed port\n");
        return 1;
    }
    const bool proxied = side == QLatin1String("console");
    Figures f;
    std::unique_ptr<ProxyHost> proxy;
    if (proxied) {
        QStringList devices;
        for (int n = 0; n < recorders; ++n)
            devices << QStringLiteral("pelk.unreachable.%1").arg(n);
        // Console and proxy share the process: the figure is the two together.
        proxy = std::make_unique<ProxyHost>(kLogin, kPassword, devices);
    }
    f = runSide(recorders, closed.port(), proxy.get(), warmup, seconds);
    proxy.reset();
    const bool met = f.cpuPercent < 5.0 && f.outageLines == recorders;
    std::printf("%-8s cpu %.2f %% of a core (aim < 5%s), attempts %.1f/s, outage lines %lld for "
                "%d recorders (aim 1 each), plug-in lines %.2f/s, other lines %.2f/s%s\n",
        qPrintable(side), f.cpuPercent, proxied ? ", with the proxy" : "", f.attemptsPerSecond,
        static_cast<long long>(f.outageLines), recorders, f.pluginLinesPerSecond,
        f.otherLinesPerSecond, met ? "" : " MISSED");
    std::printf("attempts-weighted %.3f\n", f.attemptsPerSecond * (proxied ? 2 : 1));
    return 0;
}
