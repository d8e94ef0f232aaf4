/*
 * Defines the payloads as plain structs, each followed by a macro that puts it in the group and
 * names its fields. The macros at the end tie these payloads to types: a message carries one
 * record one way, while a command pairs a request record with a response record. A command socket
 * sends a message in a frame of its own, and matches a command's response to its request by a
 * request id. Records that others hold by value come before them, so the order of definitions
 * matters.
 */
#pragma once

// The cmd_server_messages group: the login exchange between a client and the
// server, the configuration of the server's command port and of the client's
// connection, and the lists of logged-in and blocked users. Registered by the
// application object of every program while it is constructed, after
// general_messages.

#include "framework/iotype.h"

struct QNetUserBlockedData
{
    QString user;
};
// The macro repeats the members by name, here and below in their order of declaration; a field
// added to a struct has to be added to its macro as well.
Q_IO_RECORD(QNetUserBlockedData, "cmd_server_messages", Q_IO_FIELD(user))

struct QNetSchemaData
{
    QString schema;
};
Q_IO_RECORD(QNetSchemaData, "cmd_server_messages", Q_IO_FIELD(schema))

// authType: 0 password login, 1 domain login; authData: the authentication
// token of a domain login.
struct QNetLoginData
{
    QString login;
    QString password;
    // Starts as a password login, so a sender that fills in only login and password need not touch
    // this or authData.
    qint32 authType = 0;
    QByteArray authData;
};
Q_IO_RECORD(QNetLoginData, "cmd_server_messages", Q_IO_FIELD(login), Q_IO_FIELD(password),
    Q_IO_FIELD(authType), Q_IO_FIELD(authData))

struct QNetLoginStatusData
{
    QString dvrLogin;
    QString dvrPassword;
    QByteArray userData;
    // Counts seconds when the enclosing answer has reason kNetLoginLocked; with 90 seconds of lock
    // left it holds 90.
    qint64 timeout = 0;
    QString message;
};
Q_IO_RECORD(QNetLoginStatusData, "cmd_server_messages", Q_IO_FIELD(dvrLogin),
    Q_IO_FIELD(dvrPassword), Q_IO_FIELD(userData), Q_IO_FIELD(timeout), Q_IO_FIELD(message))

// The values of QNetLoginStatus::reason (0 in every other answer). A login
// refused because of a lockout carries kNetLoginLocked, the seconds the lock
// has left in data.timeout and the refusal's text in data.message.
constexpr qint32 kNetLoginLocked = 1;

// The answer to a login, with the outcome in the outer fields and the details in the nested data
// record. A reader should look at reason before it takes data.timeout as a lock time, since that
// meaning belongs to kNetLoginLocked alone.
struct QNetLoginStatus
{
    // Starts as false, so an answer nobody filled in does not read as a successful login.
    bool status = false;
    qint32 reason = 0;
    QString userLogin;
    QString userDescription;
    QNetLoginStatusData data;
};
Q_IO_RECORD(QNetLoginStatus, "cmd_server_messages", Q_IO_FIELD(status), Q_IO_FIELD(reason),
    Q_IO_FIELD(userLogin), Q_IO_FIELD(userDescription), Q_IO_FIELD(data))

struct QNetAuthData
{
    // Has a place in the record like the other field, so removing it would change the record for
    // both ends.
    qint32 reserved = 0;
    QByteArray authData;
};
Q_IO_RECORD(QNetAuthData, "cmd_server_messages", Q_IO_FIELD(reserved), Q_IO_FIELD(authData))

struct QCmdServerInfo
{
    // The scalar members have initialisers because they would otherwise hold indeterminate values;
    // QString starts out empty by itself.
    qint32 port = 0;
    QString networkInterface;
    bool enabled = false;
};
Q_IO_RECORD(QCmdServerInfo, "cmd_server_messages", Q_IO_FIELD(port), Q_IO_FIELD(networkInterface),
    Q_IO_FIELD(enabled))

struct QCmdClientInfo
{
    qint32 port = 0;
    QString address;
    bool enabled = false;
    QString login;
    QString password;
    // Unlike QNetLoginData, this record has no field for an authentication token.
    qint32 authType = 0;
};
Q_IO_RECORD(QCmdClientInfo, "cmd_server_messages", Q_IO_FIELD(port), Q_IO_FIELD(address),
    Q_IO_FIELD(enabled), Q_IO_FIELD(login), Q_IO_FIELD(password), Q_IO_FIELD(authType))

struct QNetSetServerInfoReq
{
    // Wraps the whole configuration: a set request carries every field, not just the changed ones,
    // so a caller that wants to alter one must fill in the others too.
    QCmdServerInfo info;
};
Q_IO_RECORD(QNetSetServerInfoReq, "cmd_server_messages", Q_IO_FIELD(info))
struct QNetSetServerInfoRes
{
};
// The response has no fields because the outcome travels outside it: a response frame carries the
// command's result code right after the request id.
Q_IO_EMPTY_RECORD(QNetSetServerInfoRes, "cmd_server_messages")
struct QNetGetServerInfoReq
{
};
Q_IO_EMPTY_RECORD(QNetGetServerInfoReq, "cmd_server_messages")
struct QNetGetServerInfoRes
{
    // The same record that the set request takes, so a configuration read here can be altered and
    // sent back.
    QCmdServerInfo info;
};
Q_IO_RECORD(QNetGetServerInfoRes, "cmd_server_messages", Q_IO_FIELD(info))

struct QNetSetClientInfoReq
{
    QCmdClientInfo info;
};
Q_IO_RECORD(QNetSetClientInfoReq, "cmd_server_messages", Q_IO_FIELD(info))
struct QNetSetClientInfoRes
{
};
Q_IO_EMPTY_RECORD(QNetSetClientInfoRes, "cmd_server_messages")
struct QNetGetClientInfoReq
{
};
Q_IO_EMPTY_RECORD(QNetGetClientInfoReq, "cmd_server_messages")
struct QNetGetClientInfoRes
{
    QCmdClientInfo info;
};
Q_IO_RECORD(QNetGetClientInfoRes, "cmd_server_messages", Q_IO_FIELD(info))

struct QNetLoggedUser
{
    QString login;
    QString address;
    qint32 port = 0;
    qint64 loginTime = 0;
};
Q_IO_RECORD(QNetLoggedUser, "cmd_server_messages", Q_IO_FIELD(login), Q_IO_FIELD(address),
    Q_IO_FIELD(port), Q_IO_FIELD(loginTime))

struct QNetGetLoggedUsersReq
{
};
Q_IO_EMPTY_RECORD(QNetGetLoggedUsersReq, "cmd_server_messages")
struct QNetGetLoggedUsersRes
{
    // Holds the entries by value, which is why QNetLoggedUser and its macro stand before this
    // struct.
    QList<QNetLoggedUser> users;
};
Q_IO_RECORD(QNetGetLoggedUsersRes, "cmd_server_messages", Q_IO_FIELD(users))

struct QNetBlockedUser
{
    QString login;
    QString address;
    qint64 blockEndTime = 0;
};
Q_IO_RECORD(QNetBlockedUser, "cmd_server_messages", Q_IO_FIELD(login), Q_IO_FIELD(address),
    Q_IO_FIELD(blockEndTime))

struct QNetGetBlockedUsersReq
{
};
Q_IO_EMPTY_RECORD(QNetGetBlockedUsersReq, "cmd_server_messages")
struct QNetGetBlockedUsersRes
{
    QList<QNetBlockedUser> users;
};
Q_IO_RECORD(QNetGetBlockedUsersRes, "cmd_server_messages", Q_IO_FIELD(users))

struct QNetBlockUserReq
{
    // The same record the blocked-user list returns, so an entry taken from that list can be
    // passed on as it is.
    QNetBlockedUser user;
    // One command serves both blocking and unblocking; the flag starts as false, so lifting a
    // block has to be asked for explicitly.
    bool removeBlockade = false;
};
Q_IO_RECORD(QNetBlockUserReq, "cmd_server_messages", Q_IO_FIELD(user), Q_IO_FIELD(removeBlockade))
struct QNetBlockUserRes
{
};
Q_IO_EMPTY_RECORD(QNetBlockUserRes, "cmd_server_messages")

Q_IO_MESSAGE(QNetUserBlockedMsg, IfNetUserBlockedMsg, "NetUserBlockedMsg", QNetUserBlockedData,
    "{6CA4C18F-B1C9-4829-9FD5-B8F0760BC3F8}")
Q_IO_MESSAGE(QNetSchemaMsg, IfNetSchemaMsg, "NetSchemaMsg", QNetSchemaData,
    "{F224BA46-2E21-46C5-8F42-34DE022F0707}")
Q_IO_MESSAGE(QNetLoginMsg, IfNetLoginMsg, "NetLoginMsg", QNetLoginData,
    "{02FAD184-C50B-424A-A281-614D6FD7AC71}")
Q_IO_MESSAGE(QNetLoginStatusMsg, IfNetLoginStatusMsg, "NetLoginStatusMsg", QNetLoginStatus,
    "{9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5}")
Q_IO_MESSAGE(QNetAuthDataMsg, IfNetAuthDataMsg, "NetAuthDataMsg", QNetAuthData,
    "{2BBB98F1-12F6-4DA2-9C65-83BA2949C801}")
Q_IO_COMMAND(QNetSetCmdServerInfo, IfNetSetCmdServerInfo, "NetSetCmdServerInfo",
    QNetSetServerInfoReq, QNetSetServerInfoRes, "{903A1660-A028-4DC8-973C-282E3A838FBC}")
Q_IO_COMMAND(QNetGetCmdServerInfo, IfNetGetCmdServerInfo, "NetGetCmdServerInfo",
    QNetGetServerInfoReq, QNetGetServerInfoRes, "{CAE144FD-D6AA-4B38-ADCB-12B01577B143}")
Q_IO_COMMAND(QNetSetCmdClientInfo, IfNetSetCmdClientInfo, "NetSetCmdClientInfo",
    QNetSetClientInfoReq, QNetSetClientInfoRes, "{D3912E13-0F7B-476E-8DD3-D58605B16FFF}")
Q_IO_COMMAND(QNetGetCmdClientInfo, IfNetGetCmdClientInfo, "NetGetCmdClientInfo",
    QNetGetClientInfoReq, QNetGetClientInfoRes, "{B8A5FC90-D405-4960-8D2D-9C40316EF66D}")
Q_IO_COMMAND(QNetGetLoggedUsers, IfNetGetLoggedUsers, "NetGetLoggedUsers", QNetGetLoggedUsersReq,
    QNetGetLoggedUsersRes, "{5CEBC242-DB71-4118-A5AE-11C8027FDEE7}")
Q_IO_COMMAND(QNetGetBlockedUsers, IfNetGetBlockedUsers, "NetGetBlockedUsers",
    QNetGetBlockedUsersReq, QNetGetBlockedUsersRes, "{3489F7CA-4A40-4610-A5C2-BD35A753855C}")
Q_IO_COMMAND(QNetBlockUser, IfNetBlockUser, "NetBlockUser", QNetBlockUserReq, QNetBlockUserRes,
    "{B162520A-36A0-4E88-8F7A-3EEE06BFD20B}")

// Registers the group's 12 types in table order.
void registerCmdServerMessages(IfIoManager *registry);
