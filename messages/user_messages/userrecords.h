#pragma once

// The nested records of the user group: a user, a group with its rights per
// device and channel type, and the entries of the user, group and domain
// account lists. Plain values; new records (and cleared ones) hold empty
// strings and lists, false and zero.
//
// Passwords never travel here in clear: passwordMd5 is the lower-case
// hexadecimal MD5 digest of the UTF-8 password, the form the recorders and
// the server's user store compare.

#include "framework/iorecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// One id/value pair; the entries of every "data" and "auxData" list.
struct QUserDataItem
{
    QString id;
    QString value;
};
Q_IO_RECORD(QUserDataItem, "user_messages", Q_IO_FIELD(id), Q_IO_FIELD(value))

// Authorization method of an account.
namespace QUserAuthType {
enum Value : qint32 {
    Password = 0,
    Domain = 1,
    Both = 2,
};
} // namespace QUserAuthType

// One user account.
struct QUserInfo
{
    QString login;
    QString passwordMd5;
    QString description;
    qint64 groupId = 0;
    QList<qint32> ipList;
    QList<bool> timeAccess;
    QList<QUserDataItem> data;
    qint32 authType = 0; // QUserAuthType
    QString domain;
    QString sid;
};
Q_IO_RECORD(QUserInfo, "user_messages", Q_IO_FIELD(login), Q_IO_FIELD(passwordMd5),
    Q_IO_FIELD(description), Q_IO_FIELD(groupId), Q_IO_FIELD(ipList), Q_IO_FIELD(timeAccess),
    Q_IO_FIELD(data), Q_IO_FIELD(authType), Q_IO_FIELD(domain), Q_IO_FIELD(sid))

// The rights of a group on one channel type of a device ("video",
// "video.arch", "audio", "audio.arch", ...): entry n of mask is the right on
// channel n.
struct QUserGroupDeviceType
{
    QString type;
    QList<bool> mask;
};
Q_IO_RECORD(QUserGroupDeviceType, "user_messages", Q_IO_FIELD(type), Q_IO_FIELD(mask))

// The rights of a group on one device.
struct QUserGroupDevice
{
    QString device;
    bool defaultRights = false;
    bool admin = false;
    QList<QUserGroupDeviceType> types;
    QList<QUserDataItem> data;
};
Q_IO_RECORD(QUserGroupDevice, "user_messages", Q_IO_FIELD(device), Q_IO_FIELD(defaultRights),
    Q_IO_FIELD(admin), Q_IO_FIELD(types), Q_IO_FIELD(data))

// One user group.
struct QUserGroupInfo
{
    qint64 id = 0;
    QString name;
    QString description;
    QString domain;
    bool domainAuth = false;
    QString domainGroupSid;
    qint32 domainGroupMatchPriority = 0;
    QStringList defaultRights;
    QList<QUserGroupDevice> devices;
    QList<QUserDataItem> data;
};
Q_IO_RECORD(QUserGroupInfo, "user_messages", Q_IO_FIELD(id), Q_IO_FIELD(name),
    Q_IO_FIELD(description), Q_IO_FIELD(domain), Q_IO_FIELD(domainAuth), Q_IO_FIELD(domainGroupSid),
    Q_IO_FIELD(domainGroupMatchPriority), Q_IO_FIELD(defaultRights), Q_IO_FIELD(devices),
    Q_IO_FIELD(data))

// A user together with its group; in binary the user's fields are followed
// at once by the group's.
struct QUserData
{
    QUserInfo user;
    QUserGroupInfo group;
};
Q_IO_RECORD(QUserData, "user_messages", Q_IO_FIELD(user), Q_IO_FIELD(group))

// One entry of the user list.
struct QUserListItem
{
    QString login;
    QString description;
    qint32 authType = 0; // QUserAuthType
    QString domain;
    qint64 groupId = 0;
};
Q_IO_RECORD(QUserListItem, "user_messages", Q_IO_FIELD(login), Q_IO_FIELD(description),
    Q_IO_FIELD(authType), Q_IO_FIELD(domain), Q_IO_FIELD(groupId))

// One entry of the group list.
struct QUserGroupListItem
{
    qint64 id = 0;
    QString name;
    QString description;
    QString domain;
    QString sid;
    bool domainAuth = false;
};
Q_IO_RECORD(QUserGroupListItem, "user_messages", Q_IO_FIELD(id), Q_IO_FIELD(name),
    Q_IO_FIELD(description), Q_IO_FIELD(domain), Q_IO_FIELD(sid), Q_IO_FIELD(domainAuth))

// One account of the domain. auxData is one string here, unlike the auxData
// lists of the payload records.
struct QDomainUserInfo
{
    QString login;
    QString domain;
    QString sid;
    QString fullName;
    QString description;
    QString auxData;
};
Q_IO_RECORD(QDomainUserInfo, "user_messages", Q_IO_FIELD(login), Q_IO_FIELD(domain),
    Q_IO_FIELD(sid), Q_IO_FIELD(fullName), Q_IO_FIELD(description), Q_IO_FIELD(auxData))

// One group of the domain.
struct QDomainGroupInfo
{
    QString name;
    QString domain;
    QString sid;
    QString description;
    QString auxData;
};
Q_IO_RECORD(QDomainGroupInfo, "user_messages", Q_IO_FIELD(name), Q_IO_FIELD(domain),
    Q_IO_FIELD(sid), Q_IO_FIELD(description), Q_IO_FIELD(auxData))
