#pragma once

// Records of the point-of-sale group: terminals, events, cashiers, event
// searches and the scheduler's POS event. Plain values; copying one copies
// every field. Amounts and quantities are fixed point with three decimals
// (12.30 travels as 12300); the price bounds of the scheduler event are
// amounts times 100. Times are milliseconds since 1970-01-01 00:00 UTC.

#include "framework/iorecord.h"

#include <array>

// One event recognised in a terminal's output.
struct QPosEvent
{
    qint64 id = 0;
    qint32 posId = 0;
    qint64 transactionId = -1; // -1: no transaction
    qint64 groupId = -1; // -1: no group
    qint64 time = 0;
    qint64 localTime = 0;
    qint32 type = 0; // index into the event type names and the event-type configuration
    QString name;
    QString code;
    qint64 quantity = 0;
    qint64 unitPrice = 0;
    qint64 totalPrice = 0;
    qint64 discount = 0;
    qint64 toPay = 0;
    QString paymentType;
    qint64 payment = 0;
    qint64 change = 0;
    qint64 tax = 0;
    QString cardNo;
    qint64 cashier = -1; // -1: no cashier
    std::array<qint64, 4> value = {};
    std::array<QString, 4> data;
    QString textOSD;
    QString rawData;
    QString cashierName;
};
Q_IO_RECORD(QPosEvent, "pos_messages", Q_IO_FIELD(id), Q_IO_FIELD(posId), Q_IO_FIELD(transactionId),
    Q_IO_FIELD(groupId), Q_IO_FIELD(time), Q_IO_FIELD(localTime), Q_IO_FIELD(type),
    Q_IO_FIELD(name), Q_IO_FIELD(code), Q_IO_FIELD(quantity), Q_IO_FIELD(unitPrice),
    Q_IO_FIELD(totalPrice), Q_IO_FIELD(discount), Q_IO_FIELD(toPay), Q_IO_FIELD(paymentType),
    Q_IO_FIELD(payment), Q_IO_FIELD(change), Q_IO_FIELD(tax), Q_IO_FIELD(cardNo),
    Q_IO_FIELD(cashier), Q_IO_FIELD(value), Q_IO_FIELD(data), Q_IO_FIELD(textOSD),
    Q_IO_FIELD(rawData), Q_IO_FIELD(cashierName))

// One terminal of a device.
struct QPosDevice
{
    qint32 id = 0;
    QString serialPort;
    QString protocol;
    QString description;
    qint32 auxCamera1 = -1; // -1: none
    qint32 auxCamera2 = -1;
    QString additionalPosId;
    QString reserved1;
    QString reserved2;
};
Q_IO_RECORD(QPosDevice, "pos_messages", Q_IO_FIELD(id), Q_IO_FIELD(serialPort),
    Q_IO_FIELD(protocol), Q_IO_FIELD(description), Q_IO_FIELD(auxCamera1), Q_IO_FIELD(auxCamera2),
    Q_IO_FIELD(additionalPosId), Q_IO_FIELD(reserved1), Q_IO_FIELD(reserved2))

struct QPosCashier
{
    qint64 id = 0;
    QString name;
    qint32 posId = 0;
    qint64 lastLogin = 0;
};
Q_IO_RECORD(QPosCashier, "pos_messages", Q_IO_FIELD(id), Q_IO_FIELD(name), Q_IO_FIELD(posId),
    Q_IO_FIELD(lastLogin))

// A numeric condition of the event search; an empty name is no condition.
struct QPosColumnFilter
{
    QString name;
    QString op;
    qint64 value = -1;
};
Q_IO_RECORD(QPosColumnFilter, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(op), Q_IO_FIELD(value))

// Data of "PosEventNotify".
struct QPosEventNotifyData
{
    QPosEvent event;
    qint32 auxCamera1 = -1;
    qint32 auxCamera2 = -1;
};
Q_IO_RECORD(QPosEventNotifyData, "pos_messages", Q_IO_FIELD(event), Q_IO_FIELD(auxCamera1),
    Q_IO_FIELD(auxCamera2))

// Request of "PosEventQuery". Its binary form is also a stored format: the
// console keeps its saved searches as the bytes of toByteArray.
struct QPosEventQueryRequest
{
    QPosEventQueryRequest() = default;
    // Decodes the binary form; bytes that do not decode give a cleared request,
    // never a partly read one.
    explicit QPosEventQueryRequest(const QByteArray &bytes);

    // The binary form, exactly the binary size long; empty when writing fails.
    QByteArray toByteArray() const;
    void clear();

    qint64 startAt = 0;
    QList<qint64> posId;
    qint64 groupId = -1;
    qint64 transactionId = -1;
    bool transactionList = false;
    QList<qint64> cashiers;
    qint64 time1 = 0;
    qint64 time2 = 0;
    QList<qint32> eventTypes;
    qint64 minPrice = -1;
    qint64 maxPrice = -1;
    QString name; // "%" and "_" are wildcards
    qint32 maxEventCount = 0;
    QPosColumnFilter column1;
    QPosColumnFilter column2;
    QString column3;
    QString column3Name;
};
Q_IO_RECORD(QPosEventQueryRequest, "pos_messages", Q_IO_FIELD(startAt), Q_IO_FIELD(posId),
    Q_IO_FIELD(groupId), Q_IO_FIELD(transactionId), Q_IO_FIELD(transactionList),
    Q_IO_FIELD(cashiers), Q_IO_FIELD(time1), Q_IO_FIELD(time2), Q_IO_FIELD(eventTypes),
    Q_IO_FIELD(minPrice), Q_IO_FIELD(maxPrice), Q_IO_FIELD(name), Q_IO_FIELD(maxEventCount),
    Q_IO_FIELD(column1), Q_IO_FIELD(column2), Q_IO_FIELD(column3), Q_IO_FIELD(column3Name))

struct QPosEventQueryResponse
{
    QList<QPosEvent> events;
    QString error;
    qint32 totalCount = 0;
};
Q_IO_RECORD(QPosEventQueryResponse, "pos_messages", Q_IO_FIELD(events), Q_IO_FIELD(error),
    Q_IO_FIELD(totalCount))

struct QPosCashiersQueryRequest
{
};
Q_IO_EMPTY_RECORD(QPosCashiersQueryRequest, "pos_messages")

struct QPosCashiersQueryResponse
{
    QList<QPosCashier> cashiers;
    QString error;
};
Q_IO_RECORD(QPosCashiersQueryResponse, "pos_messages", Q_IO_FIELD(cashiers), Q_IO_FIELD(error))

struct QPosGetNextEventsReq
{
    qint64 time = 0;
    qint32 posId = 0;
    qint32 groupRange1 = 0;
    qint32 groupRange2 = 0;
    qint32 eventCount = 0;
};
Q_IO_RECORD(QPosGetNextEventsReq, "pos_messages", Q_IO_FIELD(time), Q_IO_FIELD(posId),
    Q_IO_FIELD(groupRange1), Q_IO_FIELD(groupRange2), Q_IO_FIELD(eventCount))

struct QPosGetNextEventsRes
{
    QList<QPosEvent> events;
};
Q_IO_RECORD(QPosGetNextEventsRes, "pos_messages", Q_IO_FIELD(events))

struct QPosSetRequest
{
    QPosDevice posDevice;
};
Q_IO_RECORD(QPosSetRequest, "pos_messages", Q_IO_FIELD(posDevice))

struct QPosSetResponse
{
};
Q_IO_EMPTY_RECORD(QPosSetResponse, "pos_messages")

struct QPosDelRequest
{
    qint32 id = 0;
};
Q_IO_RECORD(QPosDelRequest, "pos_messages", Q_IO_FIELD(id))

struct QPosDelResponse
{
};
Q_IO_EMPTY_RECORD(QPosDelResponse, "pos_messages")

struct QPosGetListRequest
{
};
Q_IO_EMPTY_RECORD(QPosGetListRequest, "pos_messages")

struct QPosGetListResponse
{
    QList<QPosDevice> pos;
};
Q_IO_RECORD(QPosGetListResponse, "pos_messages", Q_IO_FIELD(pos))

// Request of "PosSetSchedulerEvent"; -1 in posId or eventType stands for all.
struct QSetPosSchedulerEventRequest
{
    QString taskId;
    QString eventId;
    QString deviceId;
    qint64 posId = 0;
    qint32 eventType = 0;
    qint32 minPrice = 0; // times 100; 0 when not given
    qint32 maxPrice = 0;
    QString name;
};
Q_IO_RECORD(QSetPosSchedulerEventRequest, "pos_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(posId), Q_IO_FIELD(eventType), Q_IO_FIELD(minPrice),
    Q_IO_FIELD(maxPrice), Q_IO_FIELD(name))

struct QSetPosSchedulerEventResponse
{
};
Q_IO_EMPTY_RECORD(QSetPosSchedulerEventResponse, "pos_messages")

struct QGetPosSchedulerEventRequest
{
    QString taskId;
    QString eventId;
    QString infoDevice;
};
Q_IO_RECORD(QGetPosSchedulerEventRequest, "pos_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(infoDevice))

struct QGetPosSchedulerEventResponse
{
    QStringList deviceNames;
    QStringList deviceIds;
    QString deviceId;
    qint64 posId = 0;
    qint32 eventType = 0;
    qint32 minPrice = 0;
    qint32 maxPrice = 0;
    QString name;
    QStringList infoPosList; // indexed by terminal number
    QStringList infoPosEvents; // indexed by event type
};
Q_IO_RECORD(QGetPosSchedulerEventResponse, "pos_messages", Q_IO_FIELD(deviceNames),
    Q_IO_FIELD(deviceIds), Q_IO_FIELD(deviceId), Q_IO_FIELD(posId), Q_IO_FIELD(eventType),
    Q_IO_FIELD(minPrice), Q_IO_FIELD(maxPrice), Q_IO_FIELD(name), Q_IO_FIELD(infoPosList),
    Q_IO_FIELD(infoPosEvents))
