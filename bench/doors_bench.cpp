// The door controller's refresh of 100 and 1000 doors (each on its access
// point of one access controller, one credential per door) against the fake
// installation tests/peers/onvifpeer.py on loopback: the time of
// DoorControlSetConfig, which ends when the refresh has ended, its requests
// per second, and the time until the door thread answers the next door
// command (the persons the refresh created or updated are read back first);
// then the same once more under another host name, when the card holders
// are known persons already. The reference in the
// same run is a bare keep-alive client on one QTcpSocket that sends the same number of SOAP
// requests to the same peer, each in one write; the ratio of the two times is printed.

#include "server/doors/doormanager.h"
#include "server/doors/onvif/onvifdoormanagerplugin.h"
#include "server/doors/onvif/onvifsoapbuilder.h"

#include "server/database/databasebackend.h"
#include "server/database/databasemanager.h"
#include "server/persons/persondatabase.h"

#include "messages/door_messages/doormessages.h"

#include "scheduler/schedulerappmodule.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/server/doors/onvif/onvifpeer.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>

#include <cstdio>

namespace {

const QString kOnvif = QStringLiteral("object.doors.onvif..tolmarc");
const QString kManager = QStringLiteral("object.doors.manager..tolmarc");

QJsonObject installation(int doors)
{
    QJsonArray doorList, points, credentials, users;
    QJsonArray pointTokens;
    for (int i = 1; i <= doors; ++i) {
        const QString n = QString::number(i);
        doorList.append(QJsonObject {{"token", "D" + n}, {"name", "Door " + n},
            {"caps", QJsonObject {{"Lock", "true"}, {"Unlock", "true"}}}});
        points.append(QJsonObject {{"token", "AP" + n}, {"entity", "D" + n}});
        pointTokens.append("AP" + n);
        credentials.append(QJsonObject {{"token", "C" + n}, {"userToken", "U" + n},
            {"idData", QJsonArray {QJsonArray {"CardNr", "9" + n}}}, {"profile", "P1"}});
        users.append(QJsonObject {{"token", "U" + n}, {"name", "User " + n}});
    }
    return QJsonObject {{"username", "admin"}, {"password", "bench"}, {"pageSize", 100},
        {"doors", doorList}, {"accessPoints", points},
        {"controllers", QJsonArray {QJsonObject {{"token", "AC1"}, {"accessPoints", pointTokens}}}},
        {"credentials", credentials}, {"users", users},
        {"profiles", QJsonArray {QJsonObject {{"token", "P1"}, {"name", "Staff"}}}}};
}

// The fake installation, with the number of SOAP requests logged so far.
class Peer : public tolmarc::test::OnvifPeer
{
public:
    int requests() { return log().size(); }
};

template <class Cmd>
QIfHolder<Cmd> run(QApp &app, const QString &path,
    const std::function<void(typename Cmd::Request &)> &fill, int timeoutMs)
{
    QIfHolder<Cmd> command = qIoCreate<Cmd>(app.ioManager());
    if (!command)
        return command;
    if (fill)
        fill(command->requestRecord());
    QIfHolder<IfObjectProxy> proxy = app.objectManager()->object<IfObjectProxy>(path);
    if (!proxy)
        return QIfHolder<Cmd>();
    proxy->request(command.get());
    tolmarc::test::waitFor([&] { return command->isFinished(); }, timeoutMs);
    return command;
}

// The same number of authenticated GetDoorState requests (built before the
// clock starts) on one kept connection.
double referenceSeconds(int port, int count)
{
    QOnvifSoapBuilder soap;
    soap.setCredentials(QStringLiteral("admin"), QStringLiteral("bench"));
    QList<QByteArray> requests;
    for (int i = 0; i < count; ++i) {
        const QByteArray body = soap.tokenRequest(QStringLiteral("tdc"),
            QStringLiteral("GetDoorState"), QStringLiteral("D%1").arg(i % 100 + 1));
        requests.append(
            "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(10000))
        return -1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &request : qAsConst(requests)) {
        socket.write(request);
        QByteArray reply;
        int length = -1;
        int head = -1;
        while (length < 0 || reply.size() < head + 4 + length) {
            if (!socket.waitForReadyRead(10000))
                return -1;
            reply += socket.readAll();
            head = reply.indexOf("\r\n\r\n");
            if (head >= 0 && length < 0) {
                const int at = reply.indexOf("Content-Length: ");
                length = reply.mid(at + 16, reply.indexOf('\r', at) - at - 16).toInt();
            }
        }
    }
    return timer.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qapp(argc, argv);
    std::printf("%-8s %10s %10s %10s %12s %14s %8s\n", "doors", "refresh s", "free s", "requests",
        "requests/s", "reference s", "ratio");
    for (const int doors : {100, 1000}) {
        tolmarc::test::AppFixture fixture {
            {qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
        Peer peer;
        if (!peer.start(installation(doors), fixture.settingsPath())) {
            std::printf("doors_bench: the peer did not start\n");
            return 1;
        }
        std::unique_ptr<QApp> app = fixture.make(
            {QStringLiteral("-database.kind"), QString::number(QDatabaseBackend::Sqlite)});
        app->pluginManagerObject().addPlugin(new QDatabaseManager(QStringLiteral("tolmarc"), true));
        auto *manager = new QDoorManager(QStringLiteral("tolmarc"));
        manager->adoptPlugin(new QOnvifDoorManagerPlugin(app.get()));
        app->pluginManagerObject().addPlugin(static_cast<IfPlugin *>(manager));
        app->pluginManagerObject().addPlugin(new QCorePluginPersons(QStringLiteral("tolmarc")));
        app->initApplication();
        app->connectionManagerObject()->connect("local", "admin", "");
        tolmarc::test::waitFor(
            [&] {
                auto get = run<QDoorControlGetConfig>(*app, kOnvif, nullptr, 1000);
                return get && get->status() == 1;
            },
            30000);
        QElapsedTimer timer;
        timer.start();
        auto set = run<QDoorControlSetConfig>(
            *app, kOnvif,
            [&](QDoorControlSetConfigReq &r) {
                r.host = QStringLiteral("127.0.0.1");
                r.port = peer.port();
                r.username = QStringLiteral("admin");
                r.password = QStringLiteral("bench");
            },
            600000);
        const double seconds = timer.elapsed() / 1000.0;
        // The door thread is free again once a door command answers.
        const auto list = run<QDoorGetList>(*app, kManager, nullptr, 600000);
        const double free = timer.elapsed() / 1000.0;
        const int listed = list ? list->responseRecord().doors.size() : -1;
        const int requests = peer.requests();
        if (!set || set->status() != 1 || listed != doors) {
            std::printf("doors_bench: the refresh of %d doors failed (status %d, %d doors)\n",
                doors, set ? set->status() : -1, listed);
            return 1;
        }
        const double reference = referenceSeconds(peer.port(), requests);
        std::printf("%-8d %10.2f %10.2f %10d %12.0f %14.2f %8.2f\n", doors, seconds, free, requests,
            requests / seconds, reference, reference > 0 ? seconds / reference : 0.0);
        std::fflush(stdout);
        // Again under another host name: the persons are known by now.
        const int before = peer.requests(); // the reference's requests included
        timer.restart();
        const auto again = run<QDoorControlSetConfig>(
            *app, kOnvif,
            [&](QDoorControlSetConfigReq &r) {
                r.host = QStringLiteral("localhost");
                r.port = peer.port();
                r.username = QStringLiteral("admin");
                r.password = QStringLiteral("bench");
            },
            600000);
        const double secondsAgain = timer.elapsed() / 1000.0;
        run<QDoorGetList>(*app, kManager, nullptr, 600000);
        const double freeAgain = timer.elapsed() / 1000.0;
        const int requestsAgain = peer.requests() - before;
        // The reference scaled to this run's number of requests.
        const double referenceAgain = reference * requestsAgain / requests;
        std::printf("%-8s %10.2f %10.2f %10d %12.0f %14.2f %8.2f\n",
            qPrintable(QStringLiteral("%1 again").arg(doors)), secondsAgain, freeAgain,
            requestsAgain, requestsAgain / secondsAgain, referenceAgain,
            referenceAgain > 0 ? secondsAgain / referenceAgain : 0.0);
        std::fflush(stdout);
        if (!again || again->status() != 1)
            return 1;
        app->connectionManagerObject()->disconnect();
        app->exitApplication();
    }
    return 0;
}
