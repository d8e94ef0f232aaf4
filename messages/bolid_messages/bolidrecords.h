#pragma once

// Records of the alarm-panel group. Plain values, copied freely by the
// console's views.

#include "framework/iorecord.h"

// One action: the alarm-panel message (code and address) that triggers it and
// what the server does then.
struct QBolidActionItem
{
    qint32 id = 0; // number of the action in its list
    qint32 action = 0;
    qint32 camera = 0;
    QString dvrId;
    QString dvrName;
    qint32 layout = 0;
    QString messageCode; // the id of a QBolidMessage
    QString messageText;
    QString addrElement;
    QString addrDevice;
    QString addrPult;
    QString addrPort;
    QString addres; // spelt so on the wire
    QString actionText;
    QString Reserved1;
    QString Reserved2;
    QString Reserved3;
    QString Reserved4;
    QString Reserved5;
    QString Reserved6;
    QString Reserved7;
    QString Reserved8;
    QString Reserved9;
    qint32 Reserved10 = 0;
    bool enabled = false;
};
Q_IO_RECORD(QBolidActionItem, "bolid_messages", Q_IO_FIELD(id), Q_IO_FIELD(action),
    Q_IO_FIELD(camera), Q_IO_FIELD(dvrId), Q_IO_FIELD(dvrName), Q_IO_FIELD(layout),
    Q_IO_FIELD(messageCode), Q_IO_FIELD(messageText), Q_IO_FIELD(addrElement),
    Q_IO_FIELD(addrDevice), Q_IO_FIELD(addrPult), Q_IO_FIELD(addrPort), Q_IO_FIELD(addres),
    Q_IO_FIELD(actionText), Q_IO_FIELD(Reserved1), Q_IO_FIELD(Reserved2), Q_IO_FIELD(Reserved3),
    Q_IO_FIELD(Reserved4), Q_IO_FIELD(Reserved5), Q_IO_FIELD(Reserved6), Q_IO_FIELD(Reserved7),
    Q_IO_FIELD(Reserved8), Q_IO_FIELD(Reserved9), Q_IO_FIELD(Reserved10), Q_IO_FIELD(enabled))

// The integration's configuration: the server's listener (given to the Orion
// server when the server subscribes) and the Orion server's address and login.
struct QBolidConfiguration
{
    QString interfaceAddr;
    qint32 port = 8090;
    bool isEnabled = false;
    QString orionInterfaceAddr;
    qint32 orionPort = 8080;
    QString orionUsername;
    QString orionPassword;
    QList<QBolidActionItem> bolidActionsList;
};
Q_IO_RECORD(QBolidConfiguration, "bolid_messages", Q_IO_FIELD(interfaceAddr), Q_IO_FIELD(port),
    Q_IO_FIELD(isEnabled), Q_IO_FIELD(orionInterfaceAddr), Q_IO_FIELD(orionPort),
    Q_IO_FIELD(orionUsername), Q_IO_FIELD(orionPassword), Q_IO_FIELD(bolidActionsList))

struct QBolidMessage
{
    QString id; // message code
    QString messageText;
    qint32 type = 0;
};
Q_IO_RECORD(
    QBolidMessage, "bolid_messages", Q_IO_FIELD(id), Q_IO_FIELD(messageText), Q_IO_FIELD(type))

struct QBolidEventDvrItem
{
    QString id;
    QString name;
};
Q_IO_RECORD(QBolidEventDvrItem, "bolid_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

struct QBolidGetConfigurationRequest
{
};
Q_IO_EMPTY_RECORD(QBolidGetConfigurationRequest, "bolid_messages")

struct QBolidGetConfigurationResponse
{
    QBolidConfiguration configuration;
    QString state1; // the listener's status
    QString state2; // the listener's last error, empty when none
};
Q_IO_RECORD(QBolidGetConfigurationResponse, "bolid_messages", Q_IO_FIELD(configuration),
    Q_IO_FIELD(state1), Q_IO_FIELD(state2))

struct QBolidSetConfigurationRequest
{
    QBolidConfiguration configuration;
};
Q_IO_RECORD(QBolidSetConfigurationRequest, "bolid_messages", Q_IO_FIELD(configuration))

struct QBolidSetConfigurationResponse
{
};
Q_IO_EMPTY_RECORD(QBolidSetConfigurationResponse, "bolid_messages")

struct QBolidGetMessagesListRequest
{
};
Q_IO_EMPTY_RECORD(QBolidGetMessagesListRequest, "bolid_messages")

struct QBolidGetMessagesListResponse
{
    QList<QBolidMessage> bolidMessagesList;
};
Q_IO_RECORD(QBolidGetMessagesListResponse, "bolid_messages", Q_IO_FIELD(bolidMessagesList))

struct QBolidGetActionItemRequest
{
};
Q_IO_EMPTY_RECORD(QBolidGetActionItemRequest, "bolid_messages")

struct QBolidGetActionItemResponse
{
    QList<QBolidActionItem> bolidActionsList;
};
Q_IO_RECORD(QBolidGetActionItemResponse, "bolid_messages", Q_IO_FIELD(bolidActionsList))

struct QBolidSetActionItemRequest
{
    QList<QBolidActionItem> bolidActionsList;
};
Q_IO_RECORD(QBolidSetActionItemRequest, "bolid_messages", Q_IO_FIELD(bolidActionsList))

struct QBolidSetActionItemResponse
{
};
Q_IO_EMPTY_RECORD(QBolidSetActionItemResponse, "bolid_messages")

// Settings of an alarm-panel event item of a scheduler task; -1 in type,
// severity or source stands for all. Severity: 0 report, 1 normal,
// 2 warning, 3 critical.
struct QBolidSetSchedulerEventReq
{
    QString taskId;
    QString eventId;
    QString deviceId;
    qint32 type = -1;
    qint32 severity = -1;
    qint32 source = -1;
    QString user;
    QString dvrId;
    QString messageCode;
    QString messageText;
    QString addrElement;
    QString addrDevice;
    QString addrPult;
    QString addrPort;
};
Q_IO_RECORD(QBolidSetSchedulerEventReq, "bolid_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(type), Q_IO_FIELD(severity), Q_IO_FIELD(source),
    Q_IO_FIELD(user), Q_IO_FIELD(dvrId), Q_IO_FIELD(messageCode), Q_IO_FIELD(messageText),
    Q_IO_FIELD(addrElement), Q_IO_FIELD(addrDevice), Q_IO_FIELD(addrPult), Q_IO_FIELD(addrPort))

struct QBolidSetSchedulerEventRes
{
};
Q_IO_EMPTY_RECORD(QBolidSetSchedulerEventRes, "bolid_messages")

struct QBolidGetSchedulerEventReq
{
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(QBolidGetSchedulerEventReq, "bolid_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

// The stored settings of the event item and the recorders to choose from.
struct QBolidGetSchedulerEventRes
{
    qint32 type = -1;
    qint32 severity = -1;
    qint32 source = -1;
    QString user;
    QString dvrId;
    QList<QBolidEventDvrItem> dvrList;
    QString messageCode;
    QString messageText;
    QString addrElement;
    QString addrDevice;
    QString addrPult;
    QString addrPort;
};
Q_IO_RECORD(QBolidGetSchedulerEventRes, "bolid_messages", Q_IO_FIELD(type), Q_IO_FIELD(severity),
    Q_IO_FIELD(source), Q_IO_FIELD(user), Q_IO_FIELD(dvrId), Q_IO_FIELD(dvrList),
    Q_IO_FIELD(messageCode), Q_IO_FIELD(messageText), Q_IO_FIELD(addrElement),
    Q_IO_FIELD(addrDevice), Q_IO_FIELD(addrPult), Q_IO_FIELD(addrPort))
