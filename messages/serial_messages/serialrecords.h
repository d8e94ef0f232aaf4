#pragma once

// Records of the serial-port group: port lists and types, line settings,
// status, data, capture and the scheduler's serial read events and write
// actions. The port-kind records are in serialkindrecords.h.

#include "framework/iorecord.h"

// Line settings. stopBits: 1 one, 3 one and a half, 2 two; parity: 0 none,
// 2 odd, 3 even, 4 space, 5 mark; -1 is unknown in all of them.
struct QSerialPortConfig
{
    qint32 baudRate = 0;
    qint32 stopBits = 0;
    qint32 parity = 0;
    qint32 dataBits = 0;
};
Q_IO_RECORD(QSerialPortConfig, "serial_messages", Q_IO_FIELD(baudRate), Q_IO_FIELD(stopBits),
    Q_IO_FIELD(parity), Q_IO_FIELD(dataBits))

struct QSerialPortInfo
{
    QString name;
    QString description;
    bool isConfigurable = false;
    qint32 state = 1; // codes other than 1 are the device's
    QStringList clients;
    QString status;
    QList<qint32> supportedBitrates;
};
Q_IO_RECORD(QSerialPortInfo, "serial_messages", Q_IO_FIELD(name), Q_IO_FIELD(description),
    Q_IO_FIELD(isConfigurable), Q_IO_FIELD(state), Q_IO_FIELD(clients), Q_IO_FIELD(status),
    Q_IO_FIELD(supportedBitrates))

// Data of "SerialDataMsg": bytes read on the port.
struct QSerialData
{
    QByteArray buffer;
};
Q_IO_RECORD(QSerialData, "serial_messages", Q_IO_FIELD(buffer))

// Data of "SerialStatusChangedMsg".
struct QSerialStatusChanged
{
    qint32 port = 0;
};
Q_IO_RECORD(QSerialStatusChanged, "serial_messages", Q_IO_FIELD(port))

struct QSerialGetPortsReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetPortsReq, "serial_messages")

struct QSerialGetPortsRes
{
    QList<qint32> ports;
    QStringList types;
    QList<QSerialPortInfo> status;
};
Q_IO_RECORD(
    QSerialGetPortsRes, "serial_messages", Q_IO_FIELD(ports), Q_IO_FIELD(types), Q_IO_FIELD(status))

struct QSerialGetTypesReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetTypesReq, "serial_messages")

// canAddPort has one entry per type; the two lists travel as they are, not
// matched against each other.
struct QSerialGetTypesRes
{
    QStringList types;
    QList<bool> canAddPort;
};
Q_IO_RECORD(QSerialGetTypesRes, "serial_messages", Q_IO_FIELD(types), Q_IO_FIELD(canAddPort))

struct QSerialDelPortReq
{
    qint32 port = 0;
};
Q_IO_RECORD(QSerialDelPortReq, "serial_messages", Q_IO_FIELD(port))

struct QSerialDelPortRes
{
};
Q_IO_EMPTY_RECORD(QSerialDelPortRes, "serial_messages")

struct QSerialSetConfigReq
{
    QSerialPortConfig config;
};
Q_IO_RECORD(QSerialSetConfigReq, "serial_messages", Q_IO_FIELD(config))

struct QSerialSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QSerialSetConfigRes, "serial_messages")

struct QSerialGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetConfigReq, "serial_messages")

struct QSerialGetConfigRes
{
    QSerialPortConfig config;
};
Q_IO_RECORD(QSerialGetConfigRes, "serial_messages", Q_IO_FIELD(config))

struct QSerialGetStatusReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetStatusReq, "serial_messages")

struct QSerialGetStatusRes
{
    QSerialPortInfo status;
};
Q_IO_RECORD(QSerialGetStatusRes, "serial_messages", Q_IO_FIELD(status))

struct QSerialWriteDataReq
{
    QByteArray buffer;
};
Q_IO_RECORD(QSerialWriteDataReq, "serial_messages", Q_IO_FIELD(buffer))

struct QSerialWriteDataRes
{
    QString errorString;
};
Q_IO_RECORD(QSerialWriteDataRes, "serial_messages", Q_IO_FIELD(errorString))

struct QSerialSetCaptureReq
{
    bool enable = false;
    qint32 port = 0;
    qint32 maxBufferSize = 0;
};
Q_IO_RECORD(QSerialSetCaptureReq, "serial_messages", Q_IO_FIELD(enable), Q_IO_FIELD(port),
    Q_IO_FIELD(maxBufferSize))

struct QSerialSetCaptureRes
{
};
Q_IO_EMPTY_RECORD(QSerialSetCaptureRes, "serial_messages")

struct QSerialGetCaptureReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetCaptureReq, "serial_messages")

// The flag is "enabled" here and "enable" in the request.
struct QSerialGetCaptureRes
{
    bool enabled = false;
    qint32 port = 0;
    qint32 maxBufferSize = 0;
    qint32 bufferSize = 0;
};
Q_IO_RECORD(QSerialGetCaptureRes, "serial_messages", Q_IO_FIELD(enabled), Q_IO_FIELD(port),
    Q_IO_FIELD(maxBufferSize), Q_IO_FIELD(bufferSize))

struct QSerialGetCaptureBufferReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetCaptureBufferReq, "serial_messages")

struct QSerialGetCaptureBufferRes
{
    qint32 port = 0; // negative while capturing is off
    qint32 maxBufferSize = 0;
    QByteArray data;
};
Q_IO_RECORD(QSerialGetCaptureBufferRes, "serial_messages", Q_IO_FIELD(port),
    Q_IO_FIELD(maxBufferSize), Q_IO_FIELD(data))

// A scheduler action that writes data (raw bytes) to a port.
struct QSerialSetPortWriteReq
{
    QString taskId;
    QString actionId;
    QString portObject;
    QString portName;
    QByteArray data;
};
Q_IO_RECORD(QSerialSetPortWriteReq, "serial_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId),
    Q_IO_FIELD(portObject), Q_IO_FIELD(portName), Q_IO_FIELD(data))

struct QSerialSetPortWriteRes
{
};
Q_IO_EMPTY_RECORD(QSerialSetPortWriteRes, "serial_messages")

struct QSerialGetPortWriteReq
{
    QString taskId;
    QString actionId;
};
Q_IO_RECORD(QSerialGetPortWriteReq, "serial_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

// ports: an XML item document of the ports to choose from, as one string.
struct QSerialGetPortWriteRes
{
    QString ports;
    QString portObject;
    QByteArray data;
};
Q_IO_RECORD(QSerialGetPortWriteRes, "serial_messages", Q_IO_FIELD(ports), Q_IO_FIELD(portObject),
    Q_IO_FIELD(data))

// A scheduler event that fires on data read from a port matching pattern (a
// regular expression, plain text).
struct QSerialSetPortReadReq
{
    QString taskId;
    QString eventId;
    QString portObject;
    QString portName;
    QString pattern;
    qint32 maxLength = 0;
};
Q_IO_RECORD(QSerialSetPortReadReq, "serial_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(portObject), Q_IO_FIELD(portName), Q_IO_FIELD(pattern), Q_IO_FIELD(maxLength))

struct QSerialSetPortReadRes
{
};
Q_IO_EMPTY_RECORD(QSerialSetPortReadRes, "serial_messages")

struct QSerialGetPortReadReq
{
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(QSerialGetPortReadReq, "serial_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

struct QSerialGetPortReadRes
{
    QString ports;
    QString portObject;
    QString pattern;
    qint32 maxLength = 0;
};
Q_IO_RECORD(QSerialGetPortReadRes, "serial_messages", Q_IO_FIELD(ports), Q_IO_FIELD(portObject),
    Q_IO_FIELD(pattern), Q_IO_FIELD(maxLength))
