#pragma once

// Records of the video-analytics group: what the console exchanges with the
// analytics object of a recorder. Times are milliseconds since 1970-01-01
// 00:00 UTC; coordinates, directions and speeds are in the recorder's units.
// Video sources count from 0.

#include "framework/iorecord.h"

struct QVcaRect
{
    qint32 x1 = 0;
    qint32 y1 = 0;
    qint32 x2 = 0;
    qint32 y2 = 0;
};
Q_IO_RECORD(
    QVcaRect, "vca_messages", Q_IO_FIELD(x1), Q_IO_FIELD(y1), Q_IO_FIELD(x2), Q_IO_FIELD(y2))

struct QVcaDirection
{
    qint32 dx = 0;
    qint32 dy = 0;
};
Q_IO_RECORD(QVcaDirection, "vca_messages", Q_IO_FIELD(dx), Q_IO_FIELD(dy))

// One analytics event. Its start and its end are notified with the same id,
// source and names; time2 is 0 while the event goes on.
struct QVcaEvent
{
    qint64 id = 0;
    qint32 source = 0;
    qint64 time1 = 0;
    qint64 time2 = 0;
    qint64 localTime1 = 0;
    qint64 localTime2 = 0;
    QString type; // an id of the catalogue's event types
    QVcaRect rect;
    QVcaDirection dir;
    qint32 speed = 0;
    QString ruleName;
    QString zoneName;
    QString className;
};
Q_IO_RECORD(QVcaEvent, "vca_messages", Q_IO_FIELD(id), Q_IO_FIELD(source), Q_IO_FIELD(time1),
    Q_IO_FIELD(time2), Q_IO_FIELD(localTime1), Q_IO_FIELD(localTime2), Q_IO_FIELD(type),
    Q_IO_FIELD(rect), Q_IO_FIELD(dir), Q_IO_FIELD(speed), Q_IO_FIELD(ruleName),
    Q_IO_FIELD(zoneName), Q_IO_FIELD(className))

// An event type or a recorder.
struct QVcaNamedItem
{
    QString id;
    QString name;
};
Q_IO_RECORD(QVcaNamedItem, "vca_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

// A rule, zone or object class; sources holds one byte per video source,
// non-zero where the item applies.
struct QVcaConfigItem
{
    qint32 id = 0;
    QString name;
    QByteArray sources;
};
Q_IO_RECORD(QVcaConfigItem, "vca_messages", Q_IO_FIELD(id), Q_IO_FIELD(name), Q_IO_FIELD(sources))

struct QVcaEventNotifyData
{
    QVcaEvent event;
    QString dvrId;
};
Q_IO_RECORD(QVcaEventNotifyData, "vca_messages", Q_IO_FIELD(event), Q_IO_FIELD(dvrId))

// Request of "VcaQuery". Its binary form is also a stored format: the
// console's analytics data view keeps its saved searches as these bytes.
struct QVcaQueryReq
{
    QVcaQueryReq() = default;
    // Decodes the binary form; bytes that do not decode give a cleared
    // request, never a partly read one.
    explicit QVcaQueryReq(const QByteArray &bytes);

    // The binary form, exactly the binary size long; empty when writing fails.
    QByteArray toByteArray() const;
    void clear();

    qint64 time1 = 0;
    qint64 time2 = 0;
    QList<qint32> sources;
    QStringList rules;
    QStringList zones;
    QStringList types;
    QStringList classes;
    qint32 limit = 0;
};
Q_IO_RECORD(QVcaQueryReq, "vca_messages", Q_IO_FIELD(time1), Q_IO_FIELD(time2), Q_IO_FIELD(sources),
    Q_IO_FIELD(rules), Q_IO_FIELD(zones), Q_IO_FIELD(types), Q_IO_FIELD(classes), Q_IO_FIELD(limit))

struct QVcaQueryRes
{
    QList<QVcaEvent> events;
    bool overflow = false; // more events matched than the limit allowed
};
Q_IO_RECORD(QVcaQueryRes, "vca_messages", Q_IO_FIELD(events), Q_IO_FIELD(overflow))

struct QVcaGetInfoReq
{
};
Q_IO_EMPTY_RECORD(QVcaGetInfoReq, "vca_messages")

struct QVcaGetInfoRes
{
    QList<QVcaNamedItem> types;
    QList<QVcaConfigItem> rules;
    QList<QVcaConfigItem> zones;
    QList<QVcaConfigItem> classes;
};
Q_IO_RECORD(QVcaGetInfoRes, "vca_messages", Q_IO_FIELD(types), Q_IO_FIELD(rules), Q_IO_FIELD(zones),
    Q_IO_FIELD(classes))

// Settings of the scheduler's analytics event: source -1 and empty names
// stand for all.
struct QVcaSetSchedulerEventReq
{
    QString taskId;
    QString eventId;
    QString deviceId;
    qint64 source = 0;
    QString type;
    QString rule;
    QString zone;
    QString classId;
    qint64 maxDuration = 0; // milliseconds
};
Q_IO_RECORD(QVcaSetSchedulerEventReq, "vca_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(source), Q_IO_FIELD(type), Q_IO_FIELD(rule), Q_IO_FIELD(zone),
    Q_IO_FIELD(classId), Q_IO_FIELD(maxDuration))

struct QVcaSetSchedulerEventRes
{
};
Q_IO_EMPTY_RECORD(QVcaSetSchedulerEventRes, "vca_messages")

struct QVcaGetSchedulerEventReq
{
    QString taskId;
    QString eventId;
    QString deviceToDescribe; // the recorder whose catalogue the answer lists
};
Q_IO_RECORD(QVcaGetSchedulerEventReq, "vca_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(deviceToDescribe))

struct QVcaGetSchedulerEventRes
{
    QList<QVcaNamedItem> devices;
    QList<QVcaNamedItem> types;
    QList<QVcaConfigItem> rules;
    QList<QVcaConfigItem> zones;
    QList<QVcaConfigItem> classes;
    qint64 source = 0;
    QString deviceId;
    QString type;
    QString rule;
    QString zone;
    QString classId;
    qint64 maxDuration = 0;
};
Q_IO_RECORD(QVcaGetSchedulerEventRes, "vca_messages", Q_IO_FIELD(devices), Q_IO_FIELD(types),
    Q_IO_FIELD(rules), Q_IO_FIELD(zones), Q_IO_FIELD(classes), Q_IO_FIELD(source),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(type), Q_IO_FIELD(rule), Q_IO_FIELD(zone), Q_IO_FIELD(classId),
    Q_IO_FIELD(maxDuration))
