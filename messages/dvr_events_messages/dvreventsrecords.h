#pragma once

// Records of the recorder events group "dvr_events_messages": the event
// notification, the event browse query, the settings of the server's
// recorder-event receiver, the server's outside address and the parameters of
// the scheduler's recorder-event trigger. Plain values without locks.
//
// The recorder event itself is the core's QDvrEvent (core/dvrevent.h), the
// record of the log's notification stream as well; its description lives
// here, beside the records that carry it. The engine finds a description by
// argument-dependent lookup, so every file that encodes a QDvrEvent (alone, in
// a notification or in a browse response) includes this header.

#include "core/dvrevent.h"
#include "framework/iorecord.h"

Q_IO_RECORD(QDvrEvent, "dvr_events_messages", Q_IO_FIELD(id), Q_IO_FIELD(time1), Q_IO_FIELD(time2),
    Q_IO_FIELD(localTime1), Q_IO_FIELD(localTime2), Q_IO_FIELD(dvrId), Q_IO_FIELD(sourceType),
    Q_IO_FIELD(source), Q_IO_FIELD(sourceName), Q_IO_FIELD(user), Q_IO_FIELD(type),
    Q_IO_FIELD(severity), Q_IO_FIELD(message), Q_IO_FIELD(value), Q_IO_FIELD(flags),
    Q_IO_FIELD(data))

// Data of "DvrEventNotify". The receiver empties the password before it queues
// the event, so the notifications the server publishes carry none.
struct QDvrEventNotifyData
{
    QDvrEvent event;
    QString password;
};
Q_IO_RECORD(QDvrEventNotifyData, "dvr_events_messages", Q_IO_FIELD(event), Q_IO_FIELD(password))

// The stored events that began within [time1, time2] and those still open
// that began no later than time2; empty lists and texts select all.
struct QDvrEventBrowseReq
{
    qint64 time1 = 0; // milliseconds since 1970-01-01 00:00 UTC
    qint64 time2 = 0;
    QList<qint32> types;
    QList<qint32> severities;
    qint32 source = -1; // below 0 for all channels
    QString user; // a LIKE pattern
    QStringList dvrIds;
    qint32 limit = 50; // the most events the response may carry
};
Q_IO_RECORD(QDvrEventBrowseReq, "dvr_events_messages", Q_IO_FIELD(time1), Q_IO_FIELD(time2),
    Q_IO_FIELD(types), Q_IO_FIELD(severities), Q_IO_FIELD(source), Q_IO_FIELD(user),
    Q_IO_FIELD(dvrIds), Q_IO_FIELD(limit))

struct QDvrEventBrowseRes
{
    QList<QDvrEvent> events; // newest beginning first
    bool overflow = false; // more matching events remained beyond the limit
};
Q_IO_RECORD(QDvrEventBrowseRes, "dvr_events_messages", Q_IO_FIELD(events), Q_IO_FIELD(overflow))

// The recorder-event receiver's settings.
struct QDvrEventGetServerReq
{
};
Q_IO_EMPTY_RECORD(QDvrEventGetServerReq, "dvr_events_messages")

struct QDvrEventGetServerRes
{
    QString interfaceAddr; // empty for all interfaces
    qint32 port = 0;
    QString password; // empty for none
};
Q_IO_RECORD(QDvrEventGetServerRes, "dvr_events_messages", Q_IO_FIELD(interfaceAddr),
    Q_IO_FIELD(port), Q_IO_FIELD(password))

struct QDvrEventSetServerReq
{
    QString interfaceAddr;
    qint32 port = 0;
    QString password;
};
Q_IO_RECORD(QDvrEventSetServerReq, "dvr_events_messages", Q_IO_FIELD(interfaceAddr),
    Q_IO_FIELD(port), Q_IO_FIELD(password))

struct QDvrEventSetServerRes
{
};
Q_IO_EMPTY_RECORD(QDvrEventSetServerRes, "dvr_events_messages")

// The server's address as an outside address-echo service sees it.
struct QDvrEventGetMyIPAddrReq
{
};
Q_IO_EMPTY_RECORD(QDvrEventGetMyIPAddrReq, "dvr_events_messages")

struct QDvrEventGetMyIPAddrRes
{
    QString address;
};
Q_IO_RECORD(QDvrEventGetMyIPAddrRes, "dvr_events_messages", Q_IO_FIELD(address))

// The recorder-event trigger of a scheduler task.
struct QDvrEventDvrItem
{
    QString id;
    QString name;
};
Q_IO_RECORD(QDvrEventDvrItem, "dvr_events_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

struct QDvrGetSchedulerEventReq
{
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(
    QDvrGetSchedulerEventReq, "dvr_events_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

struct QDvrGetSchedulerEventRes
{
    qint32 type = -1;
    qint32 severity = -1;
    qint32 source = -1;
    QString user;
    QString dvrId;
    QList<QDvrEventDvrItem> dvrList; // the devices with an events object, "tolmarc" among them
};
Q_IO_RECORD(QDvrGetSchedulerEventRes, "dvr_events_messages", Q_IO_FIELD(type), Q_IO_FIELD(severity),
    Q_IO_FIELD(source), Q_IO_FIELD(user), Q_IO_FIELD(dvrId), Q_IO_FIELD(dvrList))

struct QDvrSetSchedulerEventReq
{
    QString taskId;
    QString eventId;
    QString deviceId; // the owner whose "object.events" the trigger subscribes to
    qint32 type = -1; // below 1 for any
    qint32 severity = -1; // below 0 for any
    qint32 source = -1; // below 0 for any
    QString user; // empty for any
    QString dvrId; // empty for any
};
Q_IO_RECORD(QDvrSetSchedulerEventReq, "dvr_events_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(deviceId), Q_IO_FIELD(type), Q_IO_FIELD(severity),
    Q_IO_FIELD(source), Q_IO_FIELD(user), Q_IO_FIELD(dvrId))

struct QDvrSetSchedulerEventRes
{
};
Q_IO_EMPTY_RECORD(QDvrSetSchedulerEventRes, "dvr_events_messages")
