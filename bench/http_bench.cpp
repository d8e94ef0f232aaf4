// Requests per second of the HTTP API under wrk (50 connections, Basic
// authentication on every request) against nginx serving a static file of
// the same size on loopback in the same run:
//  - GET "/api/deviceList";
//  - POST of a small command (HttpGetConfiguration on object.network.http).
// nginx runs before and after ours. Prints each figure and the ratios
// ours / nginx. Without wrk or nginx on the machine (scripts/install-deps
// bench installs them) it says so and ends.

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

#include <cstdio>
#include <unistd.h>

namespace {

const QString kOwner = QStringLiteral("tolmarc");
const QByteArray kAuthorization = "Basic " + QByteArray("bench:bench-pass").toBase64();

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
    const QString wrkPath = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginxPath = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (wrkPath.isEmpty() || nginxPath.isEmpty()) {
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

    // nginx before and after ours: the machine's load drifts over a run, and
    // the mean of the two is the reference.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString nginxUrl = QStringLiteral("http://127.0.0.1:%1/list.xml").arg(nginxPort);
    const double before = wrk(nginxUrl, QString());
    const double ours = wrk(base + QStringLiteral("/api/deviceList"), QString());
    const double command = wrk(
        base + QStringLiteral("/api/HttpGetConfiguration?object=object.network.http"), script);
    const double after = wrk(nginxUrl, QString());
    const double reference = (before + after) / 2;
    // The same two without the log lines of each request (formatted one by
    // one, written to the file in batches every 20 ms).
    HttpLinesOff linesOff;
    app->log()->setFilter(&linesOff);
    const double oursQuiet = wrk(base + QStringLiteral("/api/deviceList"), QString());
    const double commandQuiet = wrk(
        base + QStringLiteral("/api/HttpGetConfiguration?object=object.network.http"), script);
    app->log()->setFilter(nullptr);
    nginx.kill();
    nginx.waitForFinished(5000);

    std::printf("http_bench: wrk, 50 connections, %d-byte answers\n", int(list.size()));
    std::printf("  /api/deviceList          %10.0f requests/s\n", ours);
    std::printf("  POST HttpGetConfiguration %9.0f requests/s\n", command);
    std::printf("  nginx static file        %10.0f requests/s (%.0f before, %.0f after)\n",
        reference, before, after);
    if (reference > 0)
        std::printf("  ratio deviceList / nginx: %.3f, command / nginx: %.3f\n", ours / reference,
            command / reference);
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
