#pragma once

// Records of the video-server group "pelk_messages" that deal with the video
// servers and the server manager. Plain values without locks: a request is
// filled before its command is executed, a response read after it completed.
// A new record has empty strings and lists, every number 0 and every flag
// false, except the server entry of PelkSetServer and PelkConnectServer,
// whose port starts at 9000.

#include "framework/iorecord.h"

// One video server.
struct QPelkServerInfo
{
    QString address;
    qint32 port = 0; // 9000 in a new set or connect request; list entries take the value read
    QString login;
    QString password;
};
Q_IO_RECORD(QPelkServerInfo, "pelk_messages", Q_IO_FIELD(address), Q_IO_FIELD(port),
    Q_IO_FIELD(login), Q_IO_FIELD(password))

// The default port of a video server in a new request.
constexpr qint32 kPelkDefaultServerPort = 9000;

// The settings of the server manager. The five ids are 32-bit and stand in
// this order (city before territory).
struct QPelkServerManagerSettings
{
    bool enabled = false;
    QString object;
    QString address;
    qint32 port = 0;
    qint32 reportInterval = 0;
    qint32 area = 0;
    qint32 brand = 0;
    qint32 city = 0;
    qint32 territory = 0;
    qint32 station = 0;
    QString name;
    QString description;
    QString login;
    QString password;
};
Q_IO_RECORD(QPelkServerManagerSettings, "pelk_messages", Q_IO_FIELD(enabled), Q_IO_FIELD(object),
    Q_IO_FIELD(address), Q_IO_FIELD(port), Q_IO_FIELD(reportInterval), Q_IO_FIELD(area),
    Q_IO_FIELD(brand), Q_IO_FIELD(city), Q_IO_FIELD(territory), Q_IO_FIELD(station),
    Q_IO_FIELD(name), Q_IO_FIELD(description), Q_IO_FIELD(login), Q_IO_FIELD(password))

// The system data of the server manager: one password and one schema text per
// role (admin, power, user1 to user5, guest), passwords first.
struct QPelkServerManagerSystemInfo
{
    QString id;
    QString password_admin;
    QString password_power;
    QString password_user1;
    QString password_user2;
    QString password_user3;
    QString password_user4;
    QString password_user5;
    QString password_guest;
    QString schema_admin;
    QString schema_power;
    QString schema_user1;
    QString schema_user2;
    QString schema_user3;
    QString schema_user4;
    QString schema_user5;
    QString schema_guest;
};
Q_IO_RECORD(QPelkServerManagerSystemInfo, "pelk_messages", Q_IO_FIELD(id),
    Q_IO_FIELD(password_admin), Q_IO_FIELD(password_power), Q_IO_FIELD(password_user1),
    Q_IO_FIELD(password_user2), Q_IO_FIELD(password_user3), Q_IO_FIELD(password_user4),
    Q_IO_FIELD(password_user5), Q_IO_FIELD(password_guest), Q_IO_FIELD(schema_admin),
    Q_IO_FIELD(schema_power), Q_IO_FIELD(schema_user1), Q_IO_FIELD(schema_user2),
    Q_IO_FIELD(schema_user3), Q_IO_FIELD(schema_user4), Q_IO_FIELD(schema_user5),
    Q_IO_FIELD(schema_guest))

// The server list of PelkGetServerList: a plain list in binary, but wrapped
// twice in XML, "serverList" holding exactly one "servers" holding the items.
struct QPelkServerListCodec : QIoFieldCodec<QList<QPelkServerInfo>>
{
    using List = QIoFieldCodec<QList<QPelkServerInfo>>;
    static void writeXml(
        QIoXmlWriter &w, QLatin1String name, QLatin1String entry, const QList<QPelkServerInfo> &v)
    {
        w.writeStartElement(name);
        List::writeXml(w, QLatin1String("servers"), entry, v);
        w.writeEndElement();
    }
    static bool readXml(
        QIoXmlReader &r, QLatin1String name, QLatin1String entry, QList<QPelkServerInfo> &v)
    {
        return r.readStartElement(name) && List::readXml(r, QLatin1String("servers"), entry, v)
            && r.readEndElement(name);
    }
};

// serverIds[i] is the id of serverList[i].
struct QPelkGetServerListRequest
{
};
Q_IO_EMPTY_RECORD(QPelkGetServerListRequest, "pelk_messages")
struct QPelkGetServerListResponse
{
    QStringList serverIds;
    QList<QPelkServerInfo> serverList;
};
Q_IO_RECORD(QPelkGetServerListResponse, "pelk_messages", Q_IO_FIELD(serverIds),
    Q_IO_CUSTOM(serverList, QPelkServerListCodec))

struct QPelkSetServerRequest
{
    QString id;
    QPelkServerInfo server {QString(), kPelkDefaultServerPort, QString(), QString()};
};
Q_IO_RECORD(QPelkSetServerRequest, "pelk_messages", Q_IO_FIELD(id), Q_IO_FIELD(server))
// The id under which the service keeps the server.
struct QPelkSetServerResponse
{
    QString serverId;
};
Q_IO_RECORD(QPelkSetServerResponse, "pelk_messages", Q_IO_FIELD(serverId))

struct QPelkDelServerRequest
{
    QString serverId;
};
Q_IO_RECORD(QPelkDelServerRequest, "pelk_messages", Q_IO_FIELD(serverId))
struct QPelkDelServerResponse
{
};
Q_IO_EMPTY_RECORD(QPelkDelServerResponse, "pelk_messages")

struct QPelkGetServerStatesRequest
{
};
Q_IO_EMPTY_RECORD(QPelkGetServerStatesRequest, "pelk_messages")
// One display text per server, in the order of the server list.
struct QPelkGetServerStatesResponse
{
    QStringList serverStates;
};
Q_IO_RECORD(QPelkGetServerStatesResponse, "pelk_messages", Q_IO_FIELD(serverStates))

struct QPelkGetServerStates2Request
{
};
Q_IO_EMPTY_RECORD(QPelkGetServerStates2Request, "pelk_messages")
// ids[i] is the id of the server in the state serverStates[i].
struct QPelkGetServerStates2Response
{
    QStringList ids;
    QStringList serverStates;
};
Q_IO_RECORD(
    QPelkGetServerStates2Response, "pelk_messages", Q_IO_FIELD(ids), Q_IO_FIELD(serverStates))

struct QPelkGetServerStateRequest
{
    QString id;
};
Q_IO_RECORD(QPelkGetServerStateRequest, "pelk_messages", Q_IO_FIELD(id))
struct QPelkGetServerStateResponse
{
    QString id;
    QString state;
};
Q_IO_RECORD(QPelkGetServerStateResponse, "pelk_messages", Q_IO_FIELD(id), Q_IO_FIELD(state))

struct QPelkConnectServerRequest
{
    QString id;
    QPelkServerInfo server {QString(), kPelkDefaultServerPort, QString(), QString()};
};
Q_IO_RECORD(QPelkConnectServerRequest, "pelk_messages", Q_IO_FIELD(id), Q_IO_FIELD(server))
struct QPelkConnectServerResponse
{
};
Q_IO_EMPTY_RECORD(QPelkConnectServerResponse, "pelk_messages")

struct QPelkCloseServerRequest
{
    QString id;
};
Q_IO_RECORD(QPelkCloseServerRequest, "pelk_messages", Q_IO_FIELD(id))
struct QPelkCloseServerResponse
{
};
Q_IO_EMPTY_RECORD(QPelkCloseServerResponse, "pelk_messages")

// ids[i] names servers[i]; the recorder controller sends the id of the
// recorder it hands over.
struct QPelkConnectServersRequest
{
    QStringList ids;
    QList<QPelkServerInfo> servers;
};
Q_IO_RECORD(QPelkConnectServersRequest, "pelk_messages", Q_IO_FIELD(ids), Q_IO_FIELD(servers))
struct QPelkConnectServersResponse
{
};
Q_IO_EMPTY_RECORD(QPelkConnectServersResponse, "pelk_messages")

struct QPelkSetServerManagerRequest
{
    qint32 number = 0;
    bool check_only = false;
    QPelkServerManagerSettings settings;
};
Q_IO_RECORD(QPelkSetServerManagerRequest, "pelk_messages", Q_IO_FIELD(number),
    Q_IO_FIELD(check_only), Q_IO_FIELD(settings))
struct QPelkSetServerManagerResponse
{
    QString error;
};
Q_IO_RECORD(QPelkSetServerManagerResponse, "pelk_messages", Q_IO_FIELD(error))

struct QPelkGetServerManagerRequest
{
    qint32 number = 0;
};
Q_IO_RECORD(QPelkGetServerManagerRequest, "pelk_messages", Q_IO_FIELD(number))
// "info" holds the settings here, the system data in the system response.
struct QPelkGetServerManagerResponse
{
    QPelkServerManagerSettings info;
};
Q_IO_RECORD(QPelkGetServerManagerResponse, "pelk_messages", Q_IO_FIELD(info))

struct QPelkGetServerManagerSystemRequest
{
    qint32 number = 0;
};
Q_IO_RECORD(QPelkGetServerManagerSystemRequest, "pelk_messages", Q_IO_FIELD(number))
struct QPelkGetServerManagerSystemResponse
{
    QPelkServerManagerSettings settings;
    QPelkServerManagerSystemInfo info;
};
Q_IO_RECORD(
    QPelkGetServerManagerSystemResponse, "pelk_messages", Q_IO_FIELD(settings), Q_IO_FIELD(info))

struct QPelkServerManagerSendReportRequest
{
    qint32 number = 0;
};
Q_IO_RECORD(QPelkServerManagerSendReportRequest, "pelk_messages", Q_IO_FIELD(number))
struct QPelkServerManagerSendReportResponse
{
    QString report;
};
Q_IO_RECORD(QPelkServerManagerSendReportResponse, "pelk_messages", Q_IO_FIELD(report))
