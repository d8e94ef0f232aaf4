#pragma once

// The records of the report group: the server's periodic reports, collected
// from the recorders once a day and read back aggregated over a date range.
// Plain values; a new record holds the defaults below.
//
// The binary form of QReportQueryReq is kept by the client's report view in
// its settings (stored report queries): it must not change.

#include "framework/iorecord.h"

#include <QList>
#include <QString>
#include <QStringList>

struct QReportDate
{
    qint32 year = 0;
    qint32 month = 0; // 1 to 12
    qint32 day = 0; // 1 to 31
};
Q_IO_RECORD(QReportDate, "report_messages", Q_IO_FIELD(year), Q_IO_FIELD(month), Q_IO_FIELD(day))

struct QReportTime
{
    qint32 hour = 0;
    qint32 minute = 0;
    qint32 second = 0;
};
Q_IO_RECORD(
    QReportTime, "report_messages", Q_IO_FIELD(hour), Q_IO_FIELD(minute), Q_IO_FIELD(second))

// ReportCreate, server to recorder: the report definition's query prepared
// for one day, which the recorder runs against its own data.
struct QReportCreateReq
{
    QString query;
    qint32 columnsCount = 5; // how many of the five values of a row the report uses
};
Q_IO_RECORD(QReportCreateReq, "report_messages", Q_IO_FIELD(query), Q_IO_FIELD(columnsCount))

// One row a recorder answers: the five values travel without a count.
struct QReportCreateRow
{
    QReportDate date;
    QReportTime time;
    QString name;
    qint32 source = 0;
    qint64 count = 0; // weight of the values for "avg" columns
    qint64 values[5] = {};
};
Q_IO_RECORD(QReportCreateRow, "report_messages", Q_IO_FIELD(date), Q_IO_FIELD(time),
    Q_IO_FIELD(name), Q_IO_FIELD(source), Q_IO_FIELD(count), Q_IO_FIELD(values))

struct QReportCreateRes
{
    QList<QReportCreateRow> rows;
    QString errorMessage;
};
Q_IO_RECORD(QReportCreateRes, "report_messages", Q_IO_FIELD(rows), Q_IO_FIELD(errorMessage))

struct QReportQueryReq
{
    qint32 reportId = 0;
    QReportDate date1; // first day, included
    QReportDate date2; // the day after the last day
    qint32 column = 0; // selects value1 to value5
    bool groupByTime = false;
    bool groupBySource = false;
    bool groupByName = false;
    bool groupByDvr = false;
    QString scale; // "minute", "hour", "weekday", "day" or "month"
    QString aggregateFunction; // "min", "max", "sum", "avg" or "count"
    QStringList dvrIds; // empty: all recorders
    QList<qint32> nameIds; // empty: all item names
};
Q_IO_RECORD(QReportQueryReq, "report_messages", Q_IO_FIELD(reportId), Q_IO_FIELD(date1),
    Q_IO_FIELD(date2), Q_IO_FIELD(column), Q_IO_FIELD(groupByTime), Q_IO_FIELD(groupBySource),
    Q_IO_FIELD(groupByName), Q_IO_FIELD(groupByDvr), Q_IO_FIELD(scale),
    Q_IO_FIELD(aggregateFunction), Q_IO_FIELD(dvrIds), Q_IO_FIELD(nameIds))

// The element names dvr_id and name_id are the wire's.
struct QReportQueryRow
{
    QString dvr_id; // empty unless grouped by recorder
    qint32 name_id = 0; // -1 unless grouped by name
    qint32 source = 0; // -1 unless grouped by source
    qint32 time = 0; // with groupByTime the key of the row, else 0
    QString date; // with groupByTime the key as text, else "yyyy:MM:dd:HH:mm"
    qint64 value = 0;
};
Q_IO_RECORD(QReportQueryRow, "report_messages", Q_IO_FIELD(dvr_id), Q_IO_FIELD(name_id),
    Q_IO_FIELD(source), Q_IO_FIELD(time), Q_IO_FIELD(date), Q_IO_FIELD(value))

struct QReportQueryRes
{
    QList<QReportQueryRow> rows;
};
Q_IO_RECORD(QReportQueryRes, "report_messages", Q_IO_FIELD(rows))

struct QReportGetConfigReq
{
    qint32 reportId = 0;
};
Q_IO_RECORD(QReportGetConfigReq, "report_messages", Q_IO_FIELD(reportId))

struct QReportNameInfo
{
    qint32 id = 0;
    QString name;
};
Q_IO_RECORD(QReportNameInfo, "report_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

struct QReportGroupsInfo
{
    QString nameDescription;
    QString sourceDescription;
    qint32 sourceType = 0;
};
Q_IO_RECORD(QReportGroupsInfo, "report_messages", Q_IO_FIELD(nameDescription),
    Q_IO_FIELD(sourceDescription), Q_IO_FIELD(sourceType))

struct QReportColumnInfo
{
    qint32 div = 0; // display divisor when 2 or more
    QString name;
    QString type; // "avg" is weighted by count, else the SQL aggregate of that name
};
Q_IO_RECORD(
    QReportColumnInfo, "report_messages", Q_IO_FIELD(div), Q_IO_FIELD(name), Q_IO_FIELD(type))

// groups is one record, not a list.
struct QReportGetConfigRes
{
    QString scale;
    QList<QReportNameInfo> names;
    QReportGroupsInfo groups;
    QList<QReportColumnInfo> columns;
};
Q_IO_RECORD(QReportGetConfigRes, "report_messages", Q_IO_FIELD(scale), Q_IO_FIELD(names),
    Q_IO_FIELD(groups), Q_IO_FIELD(columns))

struct QReportGetDvrNamesReq
{
};
Q_IO_EMPTY_RECORD(QReportGetDvrNamesReq, "report_messages")

struct QReportDvrInfo
{
    QString id;
    QString name;
};
Q_IO_RECORD(QReportDvrInfo, "report_messages", Q_IO_FIELD(id), Q_IO_FIELD(name))

struct QReportGetDvrNamesRes
{
    QList<QReportDvrInfo> dvrs;
};
Q_IO_RECORD(QReportGetDvrNamesRes, "report_messages", Q_IO_FIELD(dvrs))

struct QReportGetInfoReq
{
};
Q_IO_EMPTY_RECORD(QReportGetInfoReq, "report_messages")

struct QReportInfo
{
    qint32 id = 0;
    QString description;
    bool active = false;
};
Q_IO_RECORD(
    QReportInfo, "report_messages", Q_IO_FIELD(id), Q_IO_FIELD(description), Q_IO_FIELD(active))

// The list comes before the time here, the reverse of QReportSetInfoReq.
struct QReportGetInfoRes
{
    QList<QReportInfo> info;
    QString hour; // "HH:mm:ss"
};
Q_IO_RECORD(QReportGetInfoRes, "report_messages", Q_IO_FIELD(info), Q_IO_FIELD(hour))

struct QReportActiveInfo
{
    qint32 id = 0;
    bool active = false;
};
Q_IO_RECORD(QReportActiveInfo, "report_messages", Q_IO_FIELD(id), Q_IO_FIELD(active))

struct QReportSetInfoReq
{
    QString hour; // "HH:mm:ss"
    QList<QReportActiveInfo> active;
};
Q_IO_RECORD(QReportSetInfoReq, "report_messages", Q_IO_FIELD(hour), Q_IO_FIELD(active))

struct QReportSetInfoRes
{
};
Q_IO_EMPTY_RECORD(QReportSetInfoRes, "report_messages")

struct QReportGetStatusReq
{
    qint64 from = 0; // milliseconds since 1970-01-01 00:00 UTC
    bool errorsOnly = false;
};
Q_IO_RECORD(QReportGetStatusReq, "report_messages", Q_IO_FIELD(from), Q_IO_FIELD(errorsOnly))

struct QReportStatusInfo
{
    qint32 reportId = 0;
    qint64 date = 0; // the collected day, milliseconds since 1970-01-01 00:00 UTC
    QString deviceId;
    bool status = false; // finished (succeeded or given up)
    QString error;
    QString deviceName;
    QString reportName;
};
Q_IO_RECORD(QReportStatusInfo, "report_messages", Q_IO_FIELD(reportId), Q_IO_FIELD(date),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(status), Q_IO_FIELD(error), Q_IO_FIELD(deviceName),
    Q_IO_FIELD(reportName))

struct QReportGetStatusRes
{
    QList<QReportStatusInfo> status;
};
Q_IO_RECORD(QReportGetStatusRes, "report_messages", Q_IO_FIELD(status))

// Request and response of ReportUpdateData.
struct QReportEmpty
{
};
Q_IO_EMPTY_RECORD(QReportEmpty, "report_messages")
