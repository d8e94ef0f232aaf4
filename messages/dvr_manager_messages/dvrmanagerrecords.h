#pragma once

// Records of the recorder list group "dvr_manager_messages": the recorder
// record, its alarm, the settings a client may replace, and the requests,
// responses and notification data of the recorder list and tree commands.
// Plain values without locks: a request is filled before its command is
// executed, a response read after it completed. A new record has empty
// strings and lists and every number 0.

#include "framework/iorecord.h"

// One recorder as the server's recorder list keeps it.
struct QDvrInfo
{
    QString dvrId;
    QString name; // also the text of the recorder's item in the tree
    QString description; // HTML text
    QString schema; // the recorder's own schema text
    qint32 type = 0; // 0 active (reports to the server), 1 passive
    QString address;
    qint32 port = 0;
    qint32 backupPort = 0;
    QString adminLogin;
    QString adminPassword;
    QString userLogin;
    QString userPassword;
    qint32 reportInterval = 0; // minutes between reports; 0 for a passive recorder
    qint32 online = 0; // non-zero while the server counts it online
    qint64 lastAlarmId = 0; // stored event of the pending alarm; 0 for none
    qint64 lastReportId = 0;
    QString lastReportData; // XML text of the last report (root "report")
};
Q_IO_RECORD(QDvrInfo, "dvr_manager_messages", Q_IO_FIELD(dvrId), Q_IO_FIELD(name),
    Q_IO_FIELD(description), Q_IO_FIELD(schema), Q_IO_FIELD(type), Q_IO_FIELD(address),
    Q_IO_FIELD(port), Q_IO_FIELD(backupPort), Q_IO_FIELD(adminLogin), Q_IO_FIELD(adminPassword),
    Q_IO_FIELD(userLogin), Q_IO_FIELD(userPassword), Q_IO_FIELD(reportInterval), Q_IO_FIELD(online),
    Q_IO_FIELD(lastAlarmId), Q_IO_FIELD(lastReportId), Q_IO_FIELD(lastReportData))

// The pending alarm of a recorder: the stored recorder event it refers to.
struct QDvrAlarm
{
    qint64 alarmId = 0;
    QString sourceName;
    QString message;
};
Q_IO_RECORD(QDvrAlarm, "dvr_manager_messages", Q_IO_FIELD(alarmId), Q_IO_FIELD(sourceName),
    Q_IO_FIELD(message))

// The settings of a recorder that "DvrSet" replaces; dvrId names the recorder.
struct QDvrSetData
{
    QString dvrId;
    QString name;
    QString description;
    QString address;
    qint32 port = 0;
    qint32 backupPort = 0;
    QString adminLogin;
    QString adminPassword;
    QString userLogin;
    QString userPassword;
};
Q_IO_RECORD(QDvrSetData, "dvr_manager_messages", Q_IO_FIELD(dvrId), Q_IO_FIELD(name),
    Q_IO_FIELD(description), Q_IO_FIELD(address), Q_IO_FIELD(port), Q_IO_FIELD(backupPort),
    Q_IO_FIELD(adminLogin), Q_IO_FIELD(adminPassword), Q_IO_FIELD(userLogin),
    Q_IO_FIELD(userPassword))

// Notification data.
struct QDvrListChangedData
{
};
Q_IO_EMPTY_RECORD(QDvrListChangedData, "dvr_manager_messages")

struct QDvrChangedData
{
    QString dvrId;
};
Q_IO_RECORD(QDvrChangedData, "dvr_manager_messages", Q_IO_FIELD(dvrId))

// Groups of the tree.
struct QDvrAddGroupReq
{
    QString groupId; // "group." and a new UUID as 32 hexadecimal digits
    QString parentId;
    QString name;
};
Q_IO_RECORD(QDvrAddGroupReq, "dvr_manager_messages", Q_IO_FIELD(groupId), Q_IO_FIELD(parentId),
    Q_IO_FIELD(name))

struct QDvrAddGroupRes
{
};
Q_IO_EMPTY_RECORD(QDvrAddGroupRes, "dvr_manager_messages")

struct QDvrDelGroupReq
{
    QString groupId;
};
Q_IO_RECORD(QDvrDelGroupReq, "dvr_manager_messages", Q_IO_FIELD(groupId))

struct QDvrDelGroupRes
{
};
Q_IO_EMPTY_RECORD(QDvrDelGroupRes, "dvr_manager_messages")

struct QDvrSetGroupNameReq
{
    QString groupId;
    QString name;
};
Q_IO_RECORD(QDvrSetGroupNameReq, "dvr_manager_messages", Q_IO_FIELD(groupId), Q_IO_FIELD(name))

struct QDvrSetGroupNameRes
{
};
Q_IO_EMPTY_RECORD(QDvrSetGroupNameRes, "dvr_manager_messages")

// Recorders.
struct QDvrAddReq
{
    QString groupId;
    QDvrInfo dvr;
};
Q_IO_RECORD(QDvrAddReq, "dvr_manager_messages", Q_IO_FIELD(groupId), Q_IO_FIELD(dvr))

struct QDvrAddRes
{
};
Q_IO_EMPTY_RECORD(QDvrAddRes, "dvr_manager_messages")

struct QDvrDelReq
{
    QString dvrId;
};
Q_IO_RECORD(QDvrDelReq, "dvr_manager_messages", Q_IO_FIELD(dvrId))

struct QDvrDelRes
{
};
Q_IO_EMPTY_RECORD(QDvrDelRes, "dvr_manager_messages")

struct QDvrSetReq
{
    QDvrSetData data;
};
Q_IO_RECORD(QDvrSetReq, "dvr_manager_messages", Q_IO_FIELD(data))

struct QDvrSetRes
{
};
Q_IO_EMPTY_RECORD(QDvrSetRes, "dvr_manager_messages")

// Moves a group or a recorder: under a group it becomes the first child,
// onto a recorder it is placed right after that recorder.
struct QDvrMoveReq
{
    QString itemId;
    QString newParentId;
};
Q_IO_RECORD(QDvrMoveReq, "dvr_manager_messages", Q_IO_FIELD(itemId), Q_IO_FIELD(newParentId))

struct QDvrMoveRes
{
};
Q_IO_EMPTY_RECORD(QDvrMoveRes, "dvr_manager_messages")

// Reading the tree and the list.
struct QDvrGetTreeReq
{
};
Q_IO_EMPTY_RECORD(QDvrGetTreeReq, "dvr_manager_messages")

struct QDvrGetTreeRes
{
    // The tree document: nested "item" elements with the attributes "text",
    // "object", "icon" and, on groups, "group"; the root is "group.root".
    QString dvrTree;
};
Q_IO_RECORD(QDvrGetTreeRes, "dvr_manager_messages", Q_IO_FIELD(dvrTree))

struct QDvrGetListReq
{
};
Q_IO_EMPTY_RECORD(QDvrGetListReq, "dvr_manager_messages")

struct QDvrGetListRes
{
    QList<QDvrInfo> dvrList;
    QList<QDvrAlarm> alarmList; // one per recorder with a pending alarm
};
Q_IO_RECORD(QDvrGetListRes, "dvr_manager_messages", Q_IO_FIELD(dvrList), Q_IO_FIELD(alarmList))

struct QDvrGetReq
{
    QString dvrId;
};
Q_IO_RECORD(QDvrGetReq, "dvr_manager_messages", Q_IO_FIELD(dvrId))

struct QDvrGetRes
{
    QDvrInfo dvr;
    QDvrAlarm alarm; // alarmId 0 and empty texts without a pending alarm
};
Q_IO_RECORD(QDvrGetRes, "dvr_manager_messages", Q_IO_FIELD(dvr), Q_IO_FIELD(alarm))

struct QDvrConfirmAlarmReq
{
    QString dvrId;
};
Q_IO_RECORD(QDvrConfirmAlarmReq, "dvr_manager_messages", Q_IO_FIELD(dvrId))

struct QDvrConfirmAlarmRes
{
};
Q_IO_EMPTY_RECORD(QDvrConfirmAlarmRes, "dvr_manager_messages")
