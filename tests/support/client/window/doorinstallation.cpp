/*
 * Runs a scripted door controller peer from a JSON configuration, sends it control requests over
 * HTTP and points the server's door service at it. The configuration builders use the same account
 * that connectServer sends. The constructor starts the peer and sets m_port, and control opens a
 * new connection to that port for each request; the notifications, the operation log and the
 * subscription check go through it. connectServer returns true once the peer reports a
 * subscription, so it comes before notifications meant for the server.
 */
#include "tests/support/client/window/doorinstallation.h"

#include "client/shell/kivinterface.h"
#include "client/widgets/cmddialog.h"
#include "core/ifapp.h"
#include "framework/cmd.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>

namespace tolmarc::test {

// The pairs keep their order and may repeat a name, which an object could not: {{"CardNr",
// "A1234"}} becomes [["CardNr", "A1234"]].
QJsonArray onvifPairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QJsonArray out;
    for (const auto &p : list)
        out.append(QJsonArray {p.first, p.second});
    return out;
}

// The entries refer to each other by token, so a changed token must change wherever it is used:
// controller AC1 lists AP1, AP1 names door D1, and credential C1 names user U1 and profile P1.
QJsonObject onvifInstallation()
{
    return QJsonObject {
        {"username", "admin"},
        {"password", "door-Pa55"},
        {"doors",
            QJsonArray {QJsonObject {{"token", "D1"}, {"name", "Front"}, {"mode", "Locked"},
                {"caps", QJsonObject {{"Lock", "true"}, {"Unlock", "true"}}}}}},
        {"accessPoints",
            QJsonArray {
                QJsonObject {{"token", "AP1"}, {"entity", "D1"}, {"entityType", "tdc:Door"}}}},
        {"controllers",
            QJsonArray {QJsonObject {{"token", "AC1"}, {"accessPoints", QJsonArray {"AP1"}}}}},
        {"credentials",
            QJsonArray {QJsonObject {{"token", "C1"}, {"userToken", "U1"},
                {"idData", onvifPairs({{"CardNr", "A1234"}})}, {"profile", "P1"}}}},
        {"users",
            QJsonArray {QJsonObject {{"token", "U1"}, {"name", "jsmith"},
                {"attributes", onvifPairs({{"FirstName", "John"}, {"LastName", "Smith"}})}}}},
        {"profiles", QJsonArray {QJsonObject {{"token", "P1"}, {"name", "Staff"}}}},
    };
}

QJsonObject onvifTwoDoorInstallation()
{
    // Both doors differ in token and name only; they start locked and can be locked and unlocked.
    auto door = [](const char *token, const char *name) {
        return QJsonObject {{"token", token}, {"name", name}, {"mode", "Locked"},
            {"caps", QJsonObject {{"Lock", "true"}, {"Unlock", "true"}}}};
    };
    return QJsonObject {
        {"username", "admin"},
        {"password", "door-Pa55"},
        {"doors", QJsonArray {door("D1", "Front"), door("D2", "Back")}},
        {"accessPoints",
            QJsonArray {
                QJsonObject {{"token", "AP1"}, {"entity", "D1"}, {"entityType", "tdc:Door"}},
                QJsonObject {{"token", "AP2"}, {"entity", "D2"}, {"entityType", "tdc:Door"}},
            }},
        {"controllers",
            QJsonArray {
                QJsonObject {{"token", "AC1"}, {"accessPoints", QJsonArray {"AP1", "AP2"}}}}},
    };
}

QJsonObject onvifInstallationWithAccess()
{
    QJsonObject configuration = onvifInstallation();
    // toArray and toObject return copies, so the changed door is put back into the array and the
    // array into the configuration.
    QJsonArray doors = configuration.value(QStringLiteral("doors")).toArray();
    QJsonObject front = doors.at(0).toObject();
    // insert replaces the whole "caps" value, so Lock and Unlock are repeated beside Access.
    front.insert(QStringLiteral("caps"),
        QJsonObject {{"Lock", "true"}, {"Unlock", "true"}, {"Access", "true"}});
    doors.replace(0, front);
    configuration.insert(QStringLiteral("doors"), doors);
    return configuration;
}

// Each early return leaves m_port at 0, which connectServer takes as no peer.
DoorInstallation::DoorInstallation(const QJsonObject &configuration)
{
    const QString path = m_folder.filePath(QStringLiteral("onvifpeer.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(configuration).toJson());
    file.close();
    m_peer = std::make_unique<nettest::Peer>(QStringList {path}, "onvifpeer.py");
    if (!m_peer->waitForLine(QStringLiteral("port "), 20000))
        return;
    // Skips the five characters of "port ": a line "port 40123" gives 40123. Text that is no
    // number gives 0.
    m_port = m_peer->lines().filter(QStringLiteral("port ")).value(0).mid(5).toInt();
}

// Defined here, where nettest::Peer is a complete type, as unique_ptr needs it to delete the peer.
DoorInstallation::~DoorInstallation() = default;

// Blocks the calling thread until the reply is in. A failed connection gives a null value, and a
// reply whose body is not JSON gives an empty object.
QJsonValue DoorInstallation::control(const QJsonObject &request) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
    if (!socket.waitForConnected(10000))
        return QJsonValue();
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    socket.write("POST /control HTTP/1.1\r\nHost: peer\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The request asks for the connection to be closed, so the end of the reply is the peer's
    // closing and no length is read from its header. The loop also ends when nothing arrives for
    // 20 seconds.
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        reply += socket.readAll();
    // Takes what was still buffered when the state changed and ended the loop.
    reply += socket.readAll();
    // The body starts after the blank line that ends the HTTP header, four characters past where
    // it is found.
    const QJsonDocument document
        = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void DoorInstallation::notify(
    const char *topic, const char *accessPoint, const char *credential) const
{
    // Stamped two seconds ahead in UTC, without fractions: at 10:00:00 the text ends in
    // "10:00:02Z".
    const QString now = QDateTime::currentDateTimeUtc().addSecs(2).toString(Qt::ISODate);
    control({{"op", "notify"}, {"topic", topic}, {"utc", now},
        {"source", onvifPairs({{"AccessPointToken", accessPoint}})},
        {"data", onvifPairs({{"CredentialToken", credential}})}});
}

void DoorInstallation::notifyDoorState(const char *topic, const char *door, const char *state) const
{
    const QString now = QDateTime::currentDateTimeUtc().addSecs(2).toString(Qt::ISODate);
    control({{"op", "notify"}, {"topic", topic}, {"utc", now},
        {"source", onvifPairs({{"DoorToken", door}})}, {"data", onvifPairs({{"State", state}})}});
}

QStringList DoorInstallation::doorOperations() const
{
    QStringList found;
    const QJsonValue log = control({{"op", "log"}});
    for (const QJsonValue &entry : log.toArray()) {
        const QString op = entry.toObject().value(QStringLiteral("op")).toString();
        // Keeps the log's order and leaves out other requests: op "LockDoor" with token "D1" gives
        // "LockDoor D1". A failed request has no array, so the list is empty.
        if (op.endsWith(QLatin1String("Door")))
            found << op + QLatin1Char(' ')
                    + entry.toObject().value(QStringLiteral("token")).toString();
    }
    return found;
}

bool DoorInstallation::connectServer(KivInterface *shell) const
{
    if (!shell || m_port <= 0)
        return false;
    QIfHolder<QDoorControlSetConfig> setup
        = qIoCreate<QDoorControlSetConfig>(shell->app()->ioManager());
    const QString object = QStringLiteral("object.doors.onvif..tolmarc");
    // The command is addressed to this object, so it must be there on the server before the
    // command is run.
    if (!setup || !waitForServerObject(shell->app(), object))
        return false;
    setup->requestRecord().host = QStringLiteral("127.0.0.1");
    setup->requestRecord().port = m_port;
    setup->requestRecord().username = QStringLiteral("admin");
    setup->requestRecord().password = QStringLiteral("door-Pa55");
    if (!QCmdDialog::runObjectCommand(
            object, setup.get(), nullptr, *shell->app(), shell->appLog(), QString()))
        return false;
    // The command's success alone does not show that the server has reached the peer, so the peer
    // is asked until it lists a subscription. A failed request counts as none yet.
    return waitFor([&] { return !control({{"op", "subs"}}).toObject().isEmpty(); }, 30000);
}

} // namespace tolmarc::test
