#pragma once

// Records of the point-of-sale group for the POS configuration of a device,
// its protocols (a protocol document is XML text of the console's protocol
// editor, carried as it stands), event type and column names, serial ports and
// the product and cashier images.

#include "messages/pos_messages/posrecords.h"

// Names of the four numeric and the four text columns of events.
struct QPosColumnNames
{
    std::array<QString, 4> valueNames;
    std::array<QString, 4> dataNames;
};
Q_IO_RECORD(QPosColumnNames, "pos_messages", Q_IO_FIELD(valueNames), Q_IO_FIELD(dataNames))

// Which fields the events of one event type carry.
struct QPosEventType
{
    bool supported = false;
    bool isTransaction = false;
    bool isName = false;
    bool isCode = false;
    bool isQuantity = false;
    bool isUnitPrice = false;
    bool isTotalPrice = false;
    bool isDiscount = false;
    bool isToPay = false;
    bool isPaymentType = false;
    bool isPayment = false;
    bool isChange = false;
    bool isTax = false;
    bool isCardNo = false;
    bool isCashier = false;
    std::array<bool, 4> isValue = {};
    std::array<bool, 4> isData = {};
};
Q_IO_RECORD(QPosEventType, "pos_messages", Q_IO_FIELD(supported), Q_IO_FIELD(isTransaction),
    Q_IO_FIELD(isName), Q_IO_FIELD(isCode), Q_IO_FIELD(isQuantity), Q_IO_FIELD(isUnitPrice),
    Q_IO_FIELD(isTotalPrice), Q_IO_FIELD(isDiscount), Q_IO_FIELD(isToPay),
    Q_IO_FIELD(isPaymentType), Q_IO_FIELD(isPayment), Q_IO_FIELD(isChange), Q_IO_FIELD(isTax),
    Q_IO_FIELD(isCardNo), Q_IO_FIELD(isCashier), Q_IO_FIELD(isValue), Q_IO_FIELD(isData))

// The event-type configuration, indexed by the event's type. Being a nested
// record it is the list alone in binary, while XML has the holding field's
// element around the "eventTypes" wrapper.
struct QPosEventTypeConfig
{
    QList<QPosEventType> eventTypes;
};
Q_IO_RECORD(QPosEventTypeConfig, "pos_messages", Q_IO_FIELD(eventTypes))

struct QPosProtocolInfo
{
    QString name;
    bool hasInternalDataSource = false;
};
Q_IO_RECORD(QPosProtocolInfo, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(hasInternalDataSource))

// An event found by a test run of a protocol; pos and size count UTF-16 units
// in the response's text.
struct QPosParsedEvent
{
    QPosEvent event;
    QString line;
    qint32 pos = 0;
    qint32 size = 0;
};
Q_IO_RECORD(QPosParsedEvent, "pos_messages", Q_IO_FIELD(event), Q_IO_FIELD(line), Q_IO_FIELD(pos),
    Q_IO_FIELD(size))

struct QPosImageInfo
{
    QString name; // without extension
    QString subdir; // "cashiers" or "products"
    qint64 size = 0;
};
Q_IO_RECORD(QPosImageInfo, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(subdir), Q_IO_FIELD(size))

struct QPosConfigRequest
{
};
Q_IO_EMPTY_RECORD(QPosConfigRequest, "pos_messages")

struct QPosConfigResponse
{
    QStringList eventNames;
    QPosColumnNames columns;
    QPosEventTypeConfig events;
};
Q_IO_RECORD(QPosConfigResponse, "pos_messages", Q_IO_FIELD(eventNames), Q_IO_FIELD(columns),
    Q_IO_FIELD(events))

struct QPosGetProtocolListRequest
{
};
Q_IO_EMPTY_RECORD(QPosGetProtocolListRequest, "pos_messages")

struct QPosGetProtocolListResponse
{
    QList<QPosProtocolInfo> protocols;
};
Q_IO_RECORD(QPosGetProtocolListResponse, "pos_messages", Q_IO_FIELD(protocols))

struct QPosGetProtocolRequest
{
    QString id;
};
Q_IO_RECORD(QPosGetProtocolRequest, "pos_messages", Q_IO_FIELD(id))

struct QPosGetProtocolResponse
{
    QString name;
    QString document;
    bool readOnly = false;
};
Q_IO_RECORD(QPosGetProtocolResponse, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(document),
    Q_IO_FIELD(readOnly))

struct QPosAddProtocolRequest
{
    QString name;
    QString document;
};
Q_IO_RECORD(QPosAddProtocolRequest, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(document))

struct QPosAddProtocolResponse
{
    QPosEventTypeConfig config;
    QString errors;
};
Q_IO_RECORD(QPosAddProtocolResponse, "pos_messages", Q_IO_FIELD(config), Q_IO_FIELD(errors))

struct QPosDelProtocolRequest
{
    QString id;
};
Q_IO_RECORD(QPosDelProtocolRequest, "pos_messages", Q_IO_FIELD(id))

struct QPosDelProtocolResponse
{
};
Q_IO_EMPTY_RECORD(QPosDelProtocolResponse, "pos_messages")

struct QPosParseBufferRequest
{
    QString document;
    QByteArray buffer; // the terminal's raw data
};
Q_IO_RECORD(QPosParseBufferRequest, "pos_messages", Q_IO_FIELD(document), Q_IO_FIELD(buffer))

// Its last two fields are the same pair as those of QPosAddProtocolResponse.
struct QPosParseBufferResponse
{
    QString text;
    QList<QPosParsedEvent> events;
    QPosEventTypeConfig config;
    QString errors;
};
Q_IO_RECORD(QPosParseBufferResponse, "pos_messages", Q_IO_FIELD(text), Q_IO_FIELD(events),
    Q_IO_FIELD(config), Q_IO_FIELD(errors))

struct QPosGetEventTypesRequest
{
};
Q_IO_EMPTY_RECORD(QPosGetEventTypesRequest, "pos_messages")

struct QPosGetEventTypesResponse
{
    QStringList eventNames;
};
Q_IO_RECORD(QPosGetEventTypesResponse, "pos_messages", Q_IO_FIELD(eventNames))

struct QPosSetEventTypesRequest
{
    QStringList eventNames;
};
Q_IO_RECORD(QPosSetEventTypesRequest, "pos_messages", Q_IO_FIELD(eventNames))

struct QPosSetEventTypesResponse
{
};
Q_IO_EMPTY_RECORD(QPosSetEventTypesResponse, "pos_messages")

struct QPosGetColumnNamesRequest
{
};
Q_IO_EMPTY_RECORD(QPosGetColumnNamesRequest, "pos_messages")

struct QPosGetColumnNamesResponse
{
    QPosColumnNames columns;
};
Q_IO_RECORD(QPosGetColumnNamesResponse, "pos_messages", Q_IO_FIELD(columns))

struct QPosSetColumnNamesRequest
{
    QPosColumnNames columns;
};
Q_IO_RECORD(QPosSetColumnNamesRequest, "pos_messages", Q_IO_FIELD(columns))

struct QPosSetColumnNamesResponse
{
};
Q_IO_EMPTY_RECORD(QPosSetColumnNamesResponse, "pos_messages")

struct QPosGetSerialPortsRequest
{
};
Q_IO_EMPTY_RECORD(QPosGetSerialPortsRequest, "pos_messages")

// The usable serial ports as the text of an XML item document of the console.
struct QPosGetSerialPortsResponse
{
    QString xml;
};
Q_IO_RECORD(QPosGetSerialPortsResponse, "pos_messages", Q_IO_FIELD(xml))

struct QAddPosImageRequest
{
    QString name;
    QString subdir;
    QByteArray data; // PNG file bytes
};
Q_IO_RECORD(
    QAddPosImageRequest, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(subdir), Q_IO_FIELD(data))

struct QAddPosImageResponse
{
};
Q_IO_EMPTY_RECORD(QAddPosImageResponse, "pos_messages")

struct QDelPosImageRequest
{
    QString name;
    QString subdir;
};
Q_IO_RECORD(QDelPosImageRequest, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(subdir))

struct QDelPosImageResponse
{
};
Q_IO_EMPTY_RECORD(QDelPosImageResponse, "pos_messages")

struct QGetPosImageRequest
{
    QString name;
    QString subdir;
};
Q_IO_RECORD(QGetPosImageRequest, "pos_messages", Q_IO_FIELD(name), Q_IO_FIELD(subdir))

struct QGetPosImageResponse
{
    QByteArray data; // PNG file bytes
};
Q_IO_RECORD(QGetPosImageResponse, "pos_messages", Q_IO_FIELD(data))

struct QGetPosImageListRequest
{
};
Q_IO_EMPTY_RECORD(QGetPosImageListRequest, "pos_messages")

struct QGetPosImageListResponse
{
    QList<QPosImageInfo> images;
};
Q_IO_RECORD(QGetPosImageListResponse, "pos_messages", Q_IO_FIELD(images))
