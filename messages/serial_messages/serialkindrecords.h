/*
 * Plain value records that carry the settings of the special port kinds as the requests and
 * responses of commands. Each struct is followed by a macro line that lists its fields for the
 * binary and XML encoders, and the fields travel in that listed order. The two config structs are
 * shared: add, set and get records embed them, so a change to one alters the layout of each record
 * that holds it. Records without fields take no bytes.
 */
#pragma once

// Records of the serial-port group for the special port kinds: sniffer devices
// on the network, virtual ports that play a file, TCP ports and Fuel-Pos TCP
// clients.

#include "framework/iorecord.h"

// One sniffer device. parity: 0 none, 1 even, 2 odd, 3 ignore (another
// coding than the line settings of QSerialPortConfig).
struct QSerialMurrinSnifferConfig
{
    // The members are also filled by position in brace lists, so their order matters to callers as
    // well as to the macro below.
    QString id;
    QString ip;
    QString serverIp;
    QString gatewayIp;
    qint32 baudRate = 0;
    qint32 parity = 0;
};
// With empty strings this takes 24 bytes: four 4-byte length prefixes and two 4-byte integers.
Q_IO_RECORD(QSerialMurrinSnifferConfig, "serial_messages", Q_IO_FIELD(id), Q_IO_FIELD(ip),
    Q_IO_FIELD(serverIp), Q_IO_FIELD(gatewayIp), Q_IO_FIELD(baudRate), Q_IO_FIELD(parity))

struct QSerialFuelPosClientConfig
{
    QString address;
    // The default is sent like any other value: 7500 is 0x1D4C and goes out as the bytes 4c 1d 00
    // 00, after the address.
    qint32 port = 7500;
    QString user;
    QString password;
};
Q_IO_RECORD(QSerialFuelPosClientConfig, "serial_messages", Q_IO_FIELD(address), Q_IO_FIELD(port),
    Q_IO_FIELD(user), Q_IO_FIELD(password))

// The device's own id travels beside config.id, both encoded even when equal.
struct QSerialMurrinSnifferAddPortReq
{
    QString id;
    QSerialMurrinSnifferConfig config;
};
// The nested config adds its fields with no header of its own, so the empty request is 4 + 24 = 28
// bytes.
Q_IO_RECORD(QSerialMurrinSnifferAddPortReq, "serial_messages", Q_IO_FIELD(id), Q_IO_FIELD(config))

struct QSerialMurrinSnifferAddPortRes
{
};
Q_IO_EMPTY_RECORD(QSerialMurrinSnifferAddPortRes, "serial_messages")

struct QSerialMurrinSnifferSetConfigReq
{
    // Unlike the add request, the id travels here only inside config.
    QSerialMurrinSnifferConfig config;
};
Q_IO_RECORD(QSerialMurrinSnifferSetConfigReq, "serial_messages", Q_IO_FIELD(config))

struct QSerialMurrinSnifferSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QSerialMurrinSnifferSetConfigRes, "serial_messages")

struct QSerialMurrinSnifferGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QSerialMurrinSnifferGetConfigReq, "serial_messages")

struct QSerialMurrinSnifferGetConfigRes
{
    QSerialMurrinSnifferConfig config;
};
Q_IO_RECORD(QSerialMurrinSnifferGetConfigRes, "serial_messages", Q_IO_FIELD(config))

struct QSerialMurrinSnifferGetListReq
{
};
Q_IO_EMPTY_RECORD(QSerialMurrinSnifferGetListReq, "serial_messages")

struct QSerialMurrinSnifferGetListRes
{
    // A 4-byte count comes first, so an empty list is 4 bytes and one default sniffer makes it 28.
    QList<QSerialMurrinSnifferConfig> sniffers;
};
Q_IO_RECORD(QSerialMurrinSnifferGetListRes, "serial_messages", Q_IO_FIELD(sniffers))

// interval: milliseconds between two sendings of the file's data.
struct QSerialVirtualFileAddPortReq
{
    QString fileName;
    // Takes 8 bytes, so values beyond the 32-bit range survive. In XML a fraction such as 1.5 does
    // not fail the record but reads as 0.
    qint64 interval = 0;
};
Q_IO_RECORD(
    QSerialVirtualFileAddPortReq, "serial_messages", Q_IO_FIELD(fileName), Q_IO_FIELD(interval))

struct QSerialVirtualFileAddPortRes
{
};
Q_IO_EMPTY_RECORD(QSerialVirtualFileAddPortRes, "serial_messages")

struct QSerialVirtualFileSetConfigReq
{
    QString fileName;
    qint64 interval = 0;
};
Q_IO_RECORD(
    QSerialVirtualFileSetConfigReq, "serial_messages", Q_IO_FIELD(fileName), Q_IO_FIELD(interval))

struct QSerialVirtualFileSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QSerialVirtualFileSetConfigRes, "serial_messages")

struct QSerialVirtualFileGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QSerialVirtualFileGetConfigReq, "serial_messages")

struct QSerialVirtualFileGetConfigRes
{
    QString fileName;
    qint64 interval = 0;
};
Q_IO_RECORD(
    QSerialVirtualFileGetConfigRes, "serial_messages", Q_IO_FIELD(fileName), Q_IO_FIELD(interval))

// A listening port binds to address (may be empty); a connecting one
// connects to it.
struct QSerialTcpAddPortReq
{
    // The role is given only when the port is added: the set request has no field to change it,
    // and the get response does not report it.
    bool isServer = true;
    QString address;
    qint32 port = 0;
};
// The flag takes one byte, so the default request is 9 bytes: 01, an empty address (4) and port 0
// (4).
Q_IO_RECORD(QSerialTcpAddPortReq, "serial_messages", Q_IO_FIELD(isServer), Q_IO_FIELD(address),
    Q_IO_FIELD(port))

struct QSerialTcpAddPortRes
{
};
Q_IO_EMPTY_RECORD(QSerialTcpAddPortRes, "serial_messages")

struct QSerialTcpSetConfigReq
{
    QString address;
    qint32 port = 0;
};
Q_IO_RECORD(QSerialTcpSetConfigReq, "serial_messages", Q_IO_FIELD(address), Q_IO_FIELD(port))

struct QSerialTcpSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QSerialTcpSetConfigRes, "serial_messages")

struct QSerialTcpGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QSerialTcpGetConfigReq, "serial_messages")

struct QSerialTcpGetConfigRes
{
    QString address;
    qint32 port = 0;
};
Q_IO_RECORD(QSerialTcpGetConfigRes, "serial_messages", Q_IO_FIELD(address), Q_IO_FIELD(port))

struct QSerialAddFuelPosClientReq
{
    // A default config here already carries port 7500, while the other strings stay empty.
    QSerialFuelPosClientConfig config;
};
Q_IO_RECORD(QSerialAddFuelPosClientReq, "serial_messages", Q_IO_FIELD(config))

struct QSerialAddFuelPosClientRes
{
};
Q_IO_EMPTY_RECORD(QSerialAddFuelPosClientRes, "serial_messages")

struct QSerialSetFuelPosClientConfigReq
{
    QSerialFuelPosClientConfig config;
};
Q_IO_RECORD(QSerialSetFuelPosClientConfigReq, "serial_messages", Q_IO_FIELD(config))

struct QSerialSetFuelPosClientConfigRes
{
};
Q_IO_EMPTY_RECORD(QSerialSetFuelPosClientConfigRes, "serial_messages")

struct QSerialGetFuelPosClientConfigReq
{
};
Q_IO_EMPTY_RECORD(QSerialGetFuelPosClientConfigReq, "serial_messages")

struct QSerialGetFuelPosClientConfigRes
{
    QSerialFuelPosClientConfig config;
};
Q_IO_RECORD(QSerialGetFuelPosClientConfigRes, "serial_messages", Q_IO_FIELD(config))
