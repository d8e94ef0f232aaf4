#pragma once

// The payload records of the user group's eighteen types, in registration
// order: the data of "UserImpersonate" and the request and response of every
// command. Each root element is the record's name without its leading "Q".

#include "messages/user_messages/userrecords.h"

// Data of "UserImpersonate": the user on whose behalf a relayed connection
// acts, with the user's group.
struct QUserImpersonateMsg
{
    QUserData userData;
    qint32 flags = 0;
    QList<QUserDataItem> auxData;
};
Q_IO_RECORD(QUserImpersonateMsg, "user_messages", Q_IO_FIELD(userData), Q_IO_FIELD(flags),
    Q_IO_FIELD(auxData))

struct QUserGetDomainUserListReq
{
    bool forceReload = false;
};
Q_IO_RECORD(QUserGetDomainUserListReq, "user_messages", Q_IO_FIELD(forceReload))

struct QUserGetDomainUserListRes
{
    QList<QDomainUserInfo> userList;
    QString resultMessage;
};
Q_IO_RECORD(
    QUserGetDomainUserListRes, "user_messages", Q_IO_FIELD(userList), Q_IO_FIELD(resultMessage))

struct QUserGetDomainGroupListReq
{
    bool forceReload = false;
};
Q_IO_RECORD(QUserGetDomainGroupListReq, "user_messages", Q_IO_FIELD(forceReload))

struct QUserGetDomainGroupListRes
{
    QList<QDomainGroupInfo> groupList;
    QString resultMessage;
};
Q_IO_RECORD(
    QUserGetDomainGroupListRes, "user_messages", Q_IO_FIELD(groupList), Q_IO_FIELD(resultMessage))

struct QUserGetUserListReq
{
};
Q_IO_EMPTY_RECORD(QUserGetUserListReq, "user_messages")

struct QUserGetUserListRes
{
    QList<QUserListItem> users;
};
Q_IO_RECORD(QUserGetUserListRes, "user_messages", Q_IO_FIELD(users))

struct QUserGetUserReq
{
    QString login;
};
Q_IO_RECORD(QUserGetUserReq, "user_messages", Q_IO_FIELD(login))

struct QUserGetUserRes
{
    QUserInfo user;
};
Q_IO_RECORD(QUserGetUserRes, "user_messages", Q_IO_FIELD(user))

struct QUserSetUserReq
{
    QUserInfo user;
};
Q_IO_RECORD(QUserSetUserReq, "user_messages", Q_IO_FIELD(user))

struct QUserSetUserRes
{
};
Q_IO_EMPTY_RECORD(QUserSetUserRes, "user_messages")

struct QUserDelUserReq
{
    QString login;
};
Q_IO_RECORD(QUserDelUserReq, "user_messages", Q_IO_FIELD(login))

struct QUserDelUserRes
{
};
Q_IO_EMPTY_RECORD(QUserDelUserRes, "user_messages")

struct QUserGetGroupListReq
{
};
Q_IO_EMPTY_RECORD(QUserGetGroupListReq, "user_messages")

struct QUserGetGroupListRes
{
    QList<QUserGroupListItem> groups;
};
Q_IO_RECORD(QUserGetGroupListRes, "user_messages", Q_IO_FIELD(groups))

struct QUserGetGroupReq
{
    qint64 id = 0;
};
Q_IO_RECORD(QUserGetGroupReq, "user_messages", Q_IO_FIELD(id))

struct QUserGetGroupRes
{
    QUserGroupInfo group;
};
Q_IO_RECORD(QUserGetGroupRes, "user_messages", Q_IO_FIELD(group))

struct QUserSetGroupReq
{
    QUserGroupInfo group;
};
Q_IO_RECORD(QUserSetGroupReq, "user_messages", Q_IO_FIELD(group))

struct QUserSetGroupRes
{
};
Q_IO_EMPTY_RECORD(QUserSetGroupRes, "user_messages")

struct QUserDelGroupReq
{
    qint64 id = 0;
};
Q_IO_RECORD(QUserDelGroupReq, "user_messages", Q_IO_FIELD(id))

struct QUserDelGroupRes
{
};
Q_IO_EMPTY_RECORD(QUserDelGroupRes, "user_messages")

struct QUserGetDeviceListReq
{
};
Q_IO_EMPTY_RECORD(QUserGetDeviceListReq, "user_messages")

// Same binary form as QUserGetDefaultRightsRes (two string lists); the XML
// element names differ.
struct QUserGetDeviceListRes
{
    QStringList ids;
    QStringList names; // entry for entry with ids
};
Q_IO_RECORD(QUserGetDeviceListRes, "user_messages", Q_IO_FIELD(ids), Q_IO_FIELD(names))

struct QUserGetDeviceSchemaReq
{
    QString deviceId;
};
Q_IO_RECORD(QUserGetDeviceSchemaReq, "user_messages", Q_IO_FIELD(deviceId))

struct QUserGetDeviceSchemaRes
{
    QString schema;
};
Q_IO_RECORD(QUserGetDeviceSchemaRes, "user_messages", Q_IO_FIELD(schema))

struct QUserGetDefaultRightsReq
{
};
Q_IO_EMPTY_RECORD(QUserGetDefaultRightsReq, "user_messages")

struct QUserGetDefaultRightsRes
{
    QStringList defaultRights;
    QStringList descriptions; // entry for entry with defaultRights
};
Q_IO_RECORD(
    QUserGetDefaultRightsRes, "user_messages", Q_IO_FIELD(defaultRights), Q_IO_FIELD(descriptions))

// The password that protects the local configuration; empty removes the
// protection. It travels in clear because the server must compare it at a
// local login; keep it out of logs.
struct QUserSetRescuePasswordReq
{
    QString password;
};
Q_IO_RECORD(QUserSetRescuePasswordReq, "user_messages", Q_IO_FIELD(password))

struct QUserSetRescuePasswordRes
{
};
Q_IO_EMPTY_RECORD(QUserSetRescuePasswordRes, "user_messages")

struct QUserAddTemporaryAccountReq
{
    QUserData userData;
    qint64 param1 = 0;
    qint64 param2 = 0;
    qint32 flags = 0;
    QList<QUserDataItem> auxData;
};
Q_IO_RECORD(QUserAddTemporaryAccountReq, "user_messages", Q_IO_FIELD(userData), Q_IO_FIELD(param1),
    Q_IO_FIELD(param2), Q_IO_FIELD(flags), Q_IO_FIELD(auxData))

struct QUserAddTemporaryAccountRes
{
};
Q_IO_EMPTY_RECORD(QUserAddTemporaryAccountRes, "user_messages")

struct QUserGetDvrCredentialsReq
{
};
Q_IO_EMPTY_RECORD(QUserGetDvrCredentialsReq, "user_messages")

// The login for the recorders. The password is the recorders' own and
// travels in clear; keep it out of logs.
struct QUserGetDvrCredentialsRes
{
    QString login;
    QString password;
    qint64 validUntil = 0;
    QList<QUserDataItem> auxData;
};
Q_IO_RECORD(QUserGetDvrCredentialsRes, "user_messages", Q_IO_FIELD(login), Q_IO_FIELD(password),
    Q_IO_FIELD(validUntil), Q_IO_FIELD(auxData))

// A login that a user gave at a recorder, which the recorder asks the server
// to check; the password is the one the user typed, in clear.
struct QUserGetDvrAccountDataReq
{
    QString dvrId;
    QString login;
    QString password;
    QList<QUserDataItem> auxData;
};
Q_IO_RECORD(QUserGetDvrAccountDataReq, "user_messages", Q_IO_FIELD(dvrId), Q_IO_FIELD(login),
    Q_IO_FIELD(password), Q_IO_FIELD(auxData))

struct QUserGetDvrAccountDataRes
{
    QUserData userData;
    QList<QUserDataItem> auxData;
};
Q_IO_RECORD(QUserGetDvrAccountDataRes, "user_messages", Q_IO_FIELD(userData), Q_IO_FIELD(auxData))
