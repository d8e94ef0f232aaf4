#pragma once

// Records of the door group (access control). No field is range-checked:
// door numbers, mode codes and state codes travel unchanged. Times are
// milliseconds since 1970-01-01 00:00 UTC.
//
// Codes: door modes 0 unknown, 1 locked, 2 unlocked, 3 accessed, 4 blocked,
// 5 locked down, 6 locked open, 7 double locked; alarm states 10 none, 11
// forced open, 12 open too long; physical states 20 unknown, 21 open, 22
// closed, 23 door monitor fault. State groups and the other state codes are
// those of the door state texts of the media library.

#include "framework/iorecord.h"

// One door event, live or stored.
struct QDoorEvent
{
    qint64 id = 0;
    qint32 doorNumber = 0; // negative: no door
    QString doorName;
    QString cardNo;
    qint64 userId = 0; // the person's database id
    qint64 time = 0;
    qint64 deivceTime = 0; // the controller's time; the element name is spelt so on the wire
    qint32 direction = 0; // 0 not given, 1 in, other values out
    qint32 type = 0; // state group
    qint32 state = 0; // state code
    QString stateString;
    QString data;
};
Q_IO_RECORD(QDoorEvent, "door_messages", Q_IO_FIELD(id), Q_IO_FIELD(doorNumber),
    Q_IO_FIELD(doorName), Q_IO_FIELD(cardNo), Q_IO_FIELD(userId), Q_IO_FIELD(time),
    Q_IO_FIELD(deivceTime), Q_IO_FIELD(direction), Q_IO_FIELD(type), Q_IO_FIELD(state),
    Q_IO_FIELD(stateString), Q_IO_FIELD(data))

// The camera layout linked to a door.
struct QDoorLayout
{
    QString layout;
    QStringList cameras;
    QString parentGroup;
    QString layoutText;
};
Q_IO_RECORD(QDoorLayout, "door_messages", Q_IO_FIELD(layout), Q_IO_FIELD(cameras),
    Q_IO_FIELD(parentGroup), Q_IO_FIELD(layoutText))

struct QDoorInfo
{
    qint32 index = 0;
    QString name;
    QDoorLayout layout;
    qint32 alarmState = 0;
    qint32 mode = 0;
    qint32 physicalState = 0;
    QList<qint32> supportedActions; // the modes "DoorSetMode" may set
    QString accessControllerToken;
    QString doorPluginName;
};
Q_IO_RECORD(QDoorInfo, "door_messages", Q_IO_FIELD(index), Q_IO_FIELD(name), Q_IO_FIELD(layout),
    Q_IO_FIELD(alarmState), Q_IO_FIELD(mode), Q_IO_FIELD(physicalState),
    Q_IO_FIELD(supportedActions), Q_IO_FIELD(accessControllerToken), Q_IO_FIELD(doorPluginName))

struct QDoorAccessControllerInfo
{
    QString token;
    QList<qint32> doors;
    QString address;
    bool isAddressValid = false;
};
Q_IO_RECORD(QDoorAccessControllerInfo, "door_messages", Q_IO_FIELD(token), Q_IO_FIELD(doors),
    Q_IO_FIELD(address), Q_IO_FIELD(isAddressValid))

struct QDoorShortInfo
{
    qint32 index = 0;
    QString name;
};
Q_IO_RECORD(QDoorShortInfo, "door_messages", Q_IO_FIELD(index), Q_IO_FIELD(name))

struct QDoorUserShortInfo
{
    qint64 dbId = 0;
    QString name;
};
Q_IO_RECORD(QDoorUserShortInfo, "door_messages", Q_IO_FIELD(dbId), Q_IO_FIELD(name))

struct QDoorEventNotifyData
{
    QDoorEvent event;
};
Q_IO_RECORD(QDoorEventNotifyData, "door_messages", Q_IO_FIELD(event))

// The configuration of the access-control service: the request of
// "DoorControlSetConfig" and the response of "DoorControlGetConfig" have the
// same fields and the same binary form.
struct QDoorControlSetConfigReq
{
    QString host;
    qint32 port = 0;
    QString username;
    QString password;
};
Q_IO_RECORD(QDoorControlSetConfigReq, "door_messages", Q_IO_FIELD(host), Q_IO_FIELD(port),
    Q_IO_FIELD(username), Q_IO_FIELD(password))

struct QDoorControlSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QDoorControlSetConfigRes, "door_messages")

struct QDoorGetListReq
{
};
Q_IO_EMPTY_RECORD(QDoorGetListReq, "door_messages")

struct QDoorGetListRes
{
    QList<QDoorInfo> doors;
};
Q_IO_RECORD(QDoorGetListRes, "door_messages", Q_IO_FIELD(doors))

struct QDoorControlGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QDoorControlGetConfigReq, "door_messages")

struct QDoorControlGetConfigRes
{
    QString host;
    qint32 port = 0;
    QString username;
    QString password;
};
Q_IO_RECORD(QDoorControlGetConfigRes, "door_messages", Q_IO_FIELD(host), Q_IO_FIELD(port),
    Q_IO_FIELD(username), Q_IO_FIELD(password))

struct QDoorSetModeReq
{
    qint32 index = 0;
    qint32 newMode = 0;
};
Q_IO_RECORD(QDoorSetModeReq, "door_messages", Q_IO_FIELD(index), Q_IO_FIELD(newMode))

struct QDoorSetModeRes
{
};
Q_IO_EMPTY_RECORD(QDoorSetModeRes, "door_messages")

struct QDoorSetLayoutReq
{
    qint32 index = 0;
    QDoorLayout layout;
};
Q_IO_RECORD(QDoorSetLayoutReq, "door_messages", Q_IO_FIELD(index), Q_IO_FIELD(layout))

struct QDoorSetLayoutRes
{
};
Q_IO_EMPTY_RECORD(QDoorSetLayoutRes, "door_messages")

// A search of stored door events; empty lists, 0 or negative numbers and an
// empty card number match anything.
struct QDoorEventQueryReq
{
    qint64 time1 = 0;
    qint64 time2 = 0;
    QList<qint32> doors;
    qint64 userId = 0;
    QString cardNo;
    qint32 direction = 0;
    qint32 type = -1;
    qint32 state = -1;
    bool desc = false; // newest first
    qint32 limit = 0;
};
Q_IO_RECORD(QDoorEventQueryReq, "door_messages", Q_IO_FIELD(time1), Q_IO_FIELD(time2),
    Q_IO_FIELD(doors), Q_IO_FIELD(userId), Q_IO_FIELD(cardNo), Q_IO_FIELD(direction),
    Q_IO_FIELD(type), Q_IO_FIELD(state), Q_IO_FIELD(desc), Q_IO_FIELD(limit))

struct QDoorEventQueryRes
{
    QList<QDoorEvent> events;
};
Q_IO_RECORD(QDoorEventQueryRes, "door_messages", Q_IO_FIELD(events))

struct QDoorGetAccessControllersReq
{
};
Q_IO_EMPTY_RECORD(QDoorGetAccessControllersReq, "door_messages")

struct QDoorGetAccessControllersRes
{
    QList<QDoorAccessControllerInfo> controllers;
};
Q_IO_RECORD(QDoorGetAccessControllersRes, "door_messages", Q_IO_FIELD(controllers))

struct QDoorSetACAddressReq
{
    QString token;
    QString ipAddress;
};
Q_IO_RECORD(QDoorSetACAddressReq, "door_messages", Q_IO_FIELD(token), Q_IO_FIELD(ipAddress))

struct QDoorSetACAddressRes
{
};
Q_IO_EMPTY_RECORD(QDoorSetACAddressRes, "door_messages")

struct QDoorSetSchedulerEventReq
{
    QString taskId;
    QString eventId;
    qint32 doorNumber = 0;
    QString cardNo;
    qint64 userId = 0;
    qint32 type = -1;
    qint32 state = -1;
    qint32 direction = 0;
};
Q_IO_RECORD(QDoorSetSchedulerEventReq, "door_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(doorNumber), Q_IO_FIELD(cardNo), Q_IO_FIELD(userId), Q_IO_FIELD(type),
    Q_IO_FIELD(state), Q_IO_FIELD(direction))

struct QDoorSetSchedulerEventRes
{
};
Q_IO_EMPTY_RECORD(QDoorSetSchedulerEventRes, "door_messages")

struct QDoorGetSchedulerEventReq
{
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(QDoorGetSchedulerEventReq, "door_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

struct QDoorGetSchedulerEventRes
{
    QList<QDoorShortInfo> doors;
    QList<QDoorUserShortInfo> users;
    qint32 doorNumber = -1;
    QString cardNo;
    qint64 userId = 0;
    qint32 type = -1;
    qint32 state = -1;
    qint32 direction = 0;
};
Q_IO_RECORD(QDoorGetSchedulerEventRes, "door_messages", Q_IO_FIELD(doors), Q_IO_FIELD(users),
    Q_IO_FIELD(doorNumber), Q_IO_FIELD(cardNo), Q_IO_FIELD(userId), Q_IO_FIELD(type),
    Q_IO_FIELD(state), Q_IO_FIELD(direction))

// A door action item: newState now, afterState when delayTime (seconds) has
// passed, unless the change is persistent.
struct QDoorSetSchedulerActionReq
{
    QString taskId;
    QString actionId;
    qint32 doorNumber = -1;
    qint32 newState = -1;
    qint32 afterState = -1;
    qint32 delayTime = 0;
    bool persistent = false;
};
Q_IO_RECORD(QDoorSetSchedulerActionReq, "door_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId),
    Q_IO_FIELD(doorNumber), Q_IO_FIELD(newState), Q_IO_FIELD(afterState), Q_IO_FIELD(delayTime),
    Q_IO_FIELD(persistent))

struct QDoorSetSchedulerActionRes
{
};
Q_IO_EMPTY_RECORD(QDoorSetSchedulerActionRes, "door_messages")

struct QDoorGetSchedulerActionReq
{
    QString taskId;
    QString actionId;
};
Q_IO_RECORD(QDoorGetSchedulerActionReq, "door_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

struct QDoorGetSchedulerActionRes
{
    QList<QDoorShortInfo> doors;
    qint32 doorNumber = -1;
    qint32 newState = -1;
    qint32 afterState = -1;
    qint32 delayTime = 0;
    bool persistent = false;
};
Q_IO_RECORD(QDoorGetSchedulerActionRes, "door_messages", Q_IO_FIELD(doors), Q_IO_FIELD(doorNumber),
    Q_IO_FIELD(newState), Q_IO_FIELD(afterState), Q_IO_FIELD(delayTime), Q_IO_FIELD(persistent))

struct QDoorGetShortInfoReq
{
};
Q_IO_EMPTY_RECORD(QDoorGetShortInfoReq, "door_messages")

struct QDoorGetShortInfoRes
{
    QList<QDoorShortInfo> doors;
    QList<QDoorUserShortInfo> users;
};
Q_IO_RECORD(QDoorGetShortInfoRes, "door_messages", Q_IO_FIELD(doors), Q_IO_FIELD(users))
