// Requests per second of the HTTP API under wrk (50 connections, Basic
// authentication on every request) against nginx serving a static file of
// the same size on loopback in the same run:
//  - GET "/api/deviceList";
//  - POST of a small command (HttpGetConfiguration on object.network.http).
// Three rounds of both, nginx before and after each round. Prints each
// round's figures and the medians of the rounds' ratios ours / nginx. Without wrk or nginx on the
// machine (scripts/install-deps bench installs them) it says so and ends.
//
// The cost of a request in instructions, which a shared machine does not
// blur: "--requests N" sends N requests of each kind from a client process
// of its own (50 kept-alive connections, one request in flight on each)
// instead of wrk, and under callgrind dumps the counts of each run on its
// own ("list" and "post"), after a warm-up:
//   valgrind --tool=callgrind bench/http_bench --requests 20000
// Divide the "Events: Ir" total of each dump by N.

#include "server/http/corepluginhttp.h"
#include "server/users/usercache.h"
#include "server/users/usermanager.h"

#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/runon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

const QString kOwner = QStringLiteral("tolmarc");
const QByteArray kAuthorization = "Basic " + QByteArray("bench:bench-pass").toBase64();

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double wrk(const QString &url, const QString &script)
{
    QStringList args {QStringLiteral("-t2"), QStringLiteral("-c50"), QStringLiteral("-d5s"),
        QStringLiteral("-H"),
        QStringLiteral("Authorization: ") + QString::fromLatin1(kAuthorization)};
    if (!script.isEmpty())
        args << QStringLiteral("-s") << script;
    args << url;
    QProcess process;
    process.start(QStringLiteral("wrk"), args);
    if (!process.waitForFinished(60000))
        return 0;
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const QRegularExpressionMatch errors
        = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)")).match(out);
    if (errors.hasMatch())
        std::printf(
            "  %s: %s answers were not 2xx\n", qPrintable(url), qPrintable(errors.captured(1)));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

// The body of a GET, for the size of nginx's file.
QByteArray fetch(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: "
        + kAuthorization + "\r\n\r\n");
    QByteArray all;
    while (socket.waitForReadyRead(5000))
        all += socket.readAll();
    all += socket.readAll();
    const int end = all.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : all.mid(end + 4);
}

// Refuses the log lines of the HTTP server, to show what they cost.
class HttpLinesOff : public IfLogFilter
{
public:
    bool accept(const QString &, const QString &source, const QString &) override
    {
        return !source.startsWith(QLatin1String("Http"));
    }
};

// The client of "--requests": count requests spread over connections kept
// alive, each sending its next request once its answer is in. Returns the
// number of answers that were not 200, or -1 when a connection failed.
int sendRequests(quint16 port, const QByteArray &request, int count, int connections)
{
    struct Connection
    {
        int fd = -1;
        QByteArray in;
    };
    std::vector<Connection> all(size_t(qMax(1, connections)));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int sent = 0;
    for (Connection &c : all) {
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c.fd < 0
            || ::connect(c.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return -1;
    }
    auto sendOne = [&](Connection &c) {
        if (sent >= count)
            return true;
        ++sent;
        return ::send(c.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
            == request.size();
    };
    for (Connection &c : all) {
        if (!sendOne(c))
            return -1;
    }
    int answered = 0;
    int failed = 0;
    std::vector<pollfd> polls(all.size());
    char buffer[65536];
    while (answered < count) {
        for (size_t i = 0; i < all.size(); ++i)
            polls[i] = {all[i].fd, POLLIN, 0};
        if (::poll(polls.data(), nfds_t(polls.size()), 30000) <= 0)
            return -1;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection &c = all[i];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return -1;
            c.in.append(buffer, int(got));
            for (;;) {
                const int end = c.in.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                const int lengthAt = c.in.indexOf("Content-Length: ");
                if (lengthAt < 0 || lengthAt > end)
                    return -1;
                const int length
                    = c.in.mid(lengthAt + 16, c.in.indexOf('\r', lengthAt) - lengthAt - 16).toInt();
                if (c.in.size() < end + 4 + length)
                    break;
                if (!c.in.startsWith("HTTP/1.1 200"))
                    ++failed;
                c.in.remove(0, end + 4 + length);
                ++answered;
                if (!sendOne(c))
                    return -1;
            }
        }
    }
    for (Connection &c : all)
        ::close(c.fd);
    return failed;
}

constexpr int kConnections = 50;

// CPU time of this process so far, user and kernel, in microseconds.
std::pair<double, double> processCpuUs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return {us(usage.ru_utime), us(usage.ru_stime)};
}

// The requests of "--requests", as wrk sends them.
QByteArray requestText(const QString &kind, quint16 port)
{
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const QByteArray authorization = "Authorization: " + kAuthorization + "\r\n";
    if (kind == QLatin1String("post")) {
        const QByteArray body = "<HttpGetConfigurationRequest/>";
        return "POST /api/HttpGetConfiguration?object=object.network.http HTTP/1.1\r\n" + host
            + authorization + "Content-Type: application/xml; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    return "GET /api/deviceList HTTP/1.1\r\n" + host + authorization + "\r\n";
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList arguments = qapp.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("--client")) {
        const quint16 clientPort = quint16(arguments.at(2).toUInt());
        const QByteArray request = requestText(arguments.at(4), clientPort);
        const int failed = sendRequests(clientPort, request, arguments.at(3).toInt(), kConnections);
        if (failed != 0)
            std::printf("http_bench client: %d answers were not 200\n", failed);
        return failed == 0 ? 0 : 1;
    }
    const int counted = arguments.size() == 3 && arguments.at(1) == QLatin1String("--requests")
        ? arguments.at(2).toInt()
        : 0;
    const QString wrkPath = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginxPath = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (counted <= 0 && (wrkPath.isEmpty() || nginxPath.isEmpty())) {
        std::printf("http_bench: wrk or nginx missing (scripts/install-deps bench); skipped\n");
        return 0;
    }
    QCorePluginHttp::raiseOpenFileLimit();

    tolmarc::test::AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> app
        = fixture.make({QStringLiteral("-users.loginFailureLimit"), QStringLiteral("1000000")});
    auto *users = new QUserManager(kOwner);
    app->pluginManagerObject().addPlugin(users);
    auto *http = new QCorePluginHttp(kOwner);
    app->pluginManagerObject().addPlugin(http);
    app->initApplication();
    app->connectionManager()->connect(kOwner, QString(), QString());
    {
        IfSettings *group = nullptr;
        app->settingsManager()->coreGroup(QStringLiteral("HttpConfig"), &group);
        QIfHolder<IfSettings> held = QIfHolder<IfSettings>::adopt(group);
        held->setValue(QStringLiteral("httpEnabled"), true);
        held->setValue(QStringLiteral("httpPort"), 0);
        held->setValue(QStringLiteral("httpInterface"), QStringLiteral("127.0.0.1"));
        held->setValue(QStringLiteral("httpAPI"), true);
        held->sync();
    }
    QUserGroupInfo admins;
    admins.id = 1;
    admins.name = QStringLiteral("Admins");
    QUserGroupDevice device;
    device.device = kOwner;
    device.admin = true;
    admins.devices.append(device);
    users->cache().setGroup(admins);
    QUserInfo user;
    user.login = QStringLiteral("bench");
    user.passwordMd5 = QUserCache::passwordMd5(QStringLiteral("bench-pass"));
    user.groupId = 1;
    users->cache().setUser(user);
    QIfHolder<IfDeviceInfo> own;
    app->deviceManager()->device(kOwner, own.slot());
    own->setName(QStringLiteral("Tolmarc"));
    own->setActive(true);
    tolmarc::test::runOn(app->taskScheduler(), [&] { http->load(); });

    const QString prefix = QStringLiteral("Listening on port ");
    for (int i = 0; i < 500 && !http->status()->state1().startsWith(prefix); ++i)
        QThread::msleep(10);
    const quint16 port = quint16(http->status()->state1().mid(prefix.size()).toUInt());
    const QByteArray list = fetch(port, "/api/deviceList");
    if (counted > 0) {
        auto run = [&](const QString &kind, int count) {
            QProcess client;
            client.setProcessChannelMode(QProcess::ForwardedChannels);
            client.start(qapp.applicationFilePath(),
                {QStringLiteral("--client"), QString::number(port), QString::number(count), kind});
            return client.waitForFinished(-1) && client.exitCode() == 0;
        };
        bool ok = true;
        for (const QString &kind : {QStringLiteral("list"), QStringLiteral("post")}) {
            ok = run(kind, 1000) && ok; // warm-up
            const std::pair<double, double> before = processCpuUs();
            CALLGRIND_ZERO_STATS;
            ok = run(kind, counted) && ok;
            CALLGRIND_DUMP_STATS_AT(qPrintable(kind));
            const std::pair<double, double> after = processCpuUs();
            // This process only (the client is a process of its own).
            std::printf("  %s: CPU per request %.1f us in user mode, %.1f us in the kernel\n",
                qPrintable(kind), (after.first - before.first) / counted,
                (after.second - before.second) / counted);
        }
        std::printf("http_bench: %d requests of each kind %s\n", counted,
            ok ? "answered" : "NOT all answered 200");
        tolmarc::test::runOn(app->taskScheduler(), [&] { http->stop(); });
        app->connectionManager()->disconnect();
        app->exitApplication();
        app.reset();
        return ok ? 0 : 1;
    }

    // nginx with a file of the answer's size, on a port of its own.
    QTemporaryDir nginxDir;
    QDir(nginxDir.path()).mkpath(QStringLiteral("html"));
    QDir(nginxDir.path()).mkpath(QStringLiteral("logs"));
    QFile page(nginxDir.path() + QStringLiteral("/html/list.xml"));
    page.open(QIODevice::WriteOnly);
    page.write(list);
    page.close();
    const quint16 nginxPort = freePort();
    QFile conf(nginxDir.path() + QStringLiteral("/nginx.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write(
        QStringLiteral("%1daemon off; master_process off; worker_processes 1;\n"
                       "error_log %2/logs/error.log; pid %2/nginx.pid;\n"
                       "events { worker_connections 1024; }\n"
                       "http { access_log off; client_body_temp_path %2/logs;\n"
                       "  server { listen 127.0.0.1:%3; root %2/html; } }\n")
            .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), nginxDir.path())
            .arg(nginxPort)
            .toUtf8());
    conf.close();
    QProcess nginx;
    nginx.start(
        nginxPath, {QStringLiteral("-p"), nginxDir.path(), QStringLiteral("-c"), conf.fileName()});
    for (int i = 0; i < 300 && fetch(nginxPort, "/list.xml") != list; ++i)
        QThread::msleep(10);

    const QString script = nginxDir.path() + QStringLiteral("/post.lua");
    QFile lua(script);
    lua.open(QIODevice::WriteOnly);
    lua.write("wrk.method = \"POST\"\n"
              "wrk.body = \"<HttpGetConfigurationRequest/>\"\n"
              "wrk.headers[\"Content-Type\"] = \"application/xml; charset=utf-8\"\n");
    lua.close();

    // Three rounds, nginx before and after each: the machine's load drifts
    // over a run, so each round's reference is the mean of the nginx runs
    // around it, and the median of the rounds' ratios is the figure.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString nginxUrl = QStringLiteral("http://127.0.0.1:%1/list.xml").arg(nginxPort);
    const QString listUrl = base + QStringLiteral("/api/deviceList");
    const QString commandUrl
        = base + QStringLiteral("/api/HttpGetConfiguration?object=object.network.http");
    constexpr int kRounds = 3;
    std::vector<double> listRatios;
    std::vector<double> commandRatios;
    double ours = 0;
    double command = 0;
    double reference = 0;
    double nginxBefore = wrk(nginxUrl, QString());
    for (int round = 0; round < kRounds; ++round) {
        const double list = wrk(listUrl, QString());
        const double posted = wrk(commandUrl, script);
        const double nginxAfter = wrk(nginxUrl, QString());
        const double mean = (nginxBefore + nginxAfter) / 2;
        std::printf("  round %d: /api/deviceList %.0f, POST %.0f, nginx %.0f requests/s\n",
            round + 1, list, posted, mean);
        if (mean > 0) {
            listRatios.push_back(list / mean);
            commandRatios.push_back(posted / mean);
        }
        ours += list / kRounds;
        command += posted / kRounds;
        reference += mean / kRounds;
        nginxBefore = nginxAfter;
    }
    // The same two without the log lines of each request (formatted one by
    // one, written to the file in batches every 20 ms).
    HttpLinesOff linesOff;
    app->log()->setFilter(&linesOff);
    const double oursQuiet = wrk(listUrl, QString());
    const double commandQuiet = wrk(commandUrl, script);
    app->log()->setFilter(nullptr);
    nginx.kill();
    nginx.waitForFinished(5000);

    std::printf("http_bench: wrk, 50 connections, %d-byte answers\n", int(list.size()));
    std::printf("  /api/deviceList          %10.0f requests/s\n", ours);
    std::printf("  POST HttpGetConfiguration %9.0f requests/s\n", command);
    std::printf("  nginx static file        %10.0f requests/s\n", reference);
    std::printf("  (means of %d rounds)\n", kRounds);
    if (!listRatios.empty())
        std::printf("  ratio deviceList / nginx: %.3f, command / nginx: %.3f (medians of the "
                    "rounds)\n",
            median(listRatios), median(commandRatios));
    std::printf("  without the HTTP log lines: /api/deviceList %.0f, POST %.0f requests/s\n",
        oursQuiet, commandQuiet);
    if (reference > 0)
        std::printf("  ratio without them: deviceList / nginx: %.3f, command / nginx: %.3f\n",
            oursQuiet / reference, commandQuiet / reference);

    tolmarc::test::runOn(app->taskScheduler(), [&] { http->stop(); });
    app->connectionManager()->disconnect();
    app->exitApplication();
    app.reset();
    return 0;
}
