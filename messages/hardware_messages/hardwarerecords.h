#pragma once

// Records of the hardware discovery group "hardware_messages": the catalogue
// of hardware categories and types, discovery per category, the hardware
// devices of a remote unit, the pairing of their channels with the unit's
// video channels, and channel states. Plain values without locks. A new
// record has empty texts and lists, numbers 0 and flags false, except the
// state list request, whose channel starts at -1. List entries are always
// filled completely by whoever makes them.

#include "framework/iorecord.h"

struct QHardwareCategory
{
    QString id;
    QString name;
    QString itemName;
    qint32 flags = 0;
};
Q_IO_RECORD(QHardwareCategory, "hardware_messages", Q_IO_FIELD(id), Q_IO_FIELD(name),
    Q_IO_FIELD(itemName), Q_IO_FIELD(flags))

// A hardware type of a category (categoryId is the category's id).
struct QHardwareType
{
    QString id;
    QString itemName;
    QString categoryId;
    QString addView;
    QString configView;
};
Q_IO_RECORD(QHardwareType, "hardware_messages", Q_IO_FIELD(id), Q_IO_FIELD(itemName),
    Q_IO_FIELD(categoryId), Q_IO_FIELD(addView), Q_IO_FIELD(configView))

struct QHardwareParam
{
    QString name;
    QString value;
};
Q_IO_RECORD(QHardwareParam, "hardware_messages", Q_IO_FIELD(name), Q_IO_FIELD(value))

struct QHardwareDevice
{
    QString hardwareId;
    QString manufacturer;
    QString model;
    QString icon;
    QString address;
    qint32 httpPort = 0;
    qint32 httpsPort = 0;
    QString login;
    QString password;
    QString schema;
    QList<QHardwareParam> parameters;
};
Q_IO_RECORD(QHardwareDevice, "hardware_messages", Q_IO_FIELD(hardwareId), Q_IO_FIELD(manufacturer),
    Q_IO_FIELD(model), Q_IO_FIELD(icon), Q_IO_FIELD(address), Q_IO_FIELD(httpPort),
    Q_IO_FIELD(httpsPort), Q_IO_FIELD(login), Q_IO_FIELD(password), Q_IO_FIELD(schema),
    Q_IO_FIELD(parameters))

// One channel of a hardware device and the channel of the unit's device
// (named by the reply's deviceId) it is connected to. Here "hardwareChannel"
// is a number; in the channel requests it is a QHardwareChannelId.
struct QHardwareChannel
{
    QString channelType;
    QString hardwareId;
    qint32 hardwareChannel = 0;
    qint32 deviceChannel = 0;
};
Q_IO_RECORD(QHardwareChannel, "hardware_messages", Q_IO_FIELD(channelType), Q_IO_FIELD(hardwareId),
    Q_IO_FIELD(hardwareChannel), Q_IO_FIELD(deviceChannel))

// Names one channel of one hardware device.
struct QHardwareChannelId
{
    QString channelType;
    QString hardwareId;
    qint32 channel = 0;
};
Q_IO_RECORD(QHardwareChannelId, "hardware_messages", Q_IO_FIELD(channelType),
    Q_IO_FIELD(hardwareId), Q_IO_FIELD(channel))

struct QHardwareStateInfo
{
    QString message;
    bool error = false;
};
Q_IO_RECORD(QHardwareStateInfo, "hardware_messages", Q_IO_FIELD(message), Q_IO_FIELD(error))

struct QHardwareListData
{
    QString hardwareId;
    QString operation;
};
Q_IO_RECORD(QHardwareListData, "hardware_messages", Q_IO_FIELD(hardwareId), Q_IO_FIELD(operation))

// One channel's state: the data of HardwareStateNotify and an entry of
// "stateList". It has no XML form of its own as a body: written as a body it
// writes nothing, and reading it as a body fails; as a list entry it is
// written and read like any record.
struct QHardwareStateData
{
    QHardwareChannelId channel;
    QHardwareStateInfo state;
};
Q_IO_RECORD(QHardwareStateData, "hardware_messages", Q_IO_FIELD(channel), Q_IO_FIELD(state))

template <> struct QIoCodec<QHardwareStateData> : QIoRecordCodec<QHardwareStateData>
{
    static void writeXmlRoot(QIoXmlWriter &, const QHardwareStateData &) { }
    static bool readXmlRoot(QIoXmlReader &, QHardwareStateData &) { return false; }
};

struct QHardwareCategoryListReq
{
};
Q_IO_EMPTY_RECORD(QHardwareCategoryListReq, "hardware_messages")
struct QHardwareCategoryListRes
{
    QList<QHardwareCategory> categoryList;
};
Q_IO_RECORD(QHardwareCategoryListRes, "hardware_messages", Q_IO_FIELD(categoryList))

struct QHardwareTypeListReq
{
};
Q_IO_EMPTY_RECORD(QHardwareTypeListReq, "hardware_messages")
struct QHardwareTypeListRes
{
    QList<QHardwareType> hardwareTypeList;
};
Q_IO_RECORD(QHardwareTypeListRes, "hardware_messages", Q_IO_FIELD(hardwareTypeList))

struct QHardwareDeviceListReq
{
};
Q_IO_EMPTY_RECORD(QHardwareDeviceListReq, "hardware_messages")
struct QHardwareDeviceListRes
{
    QList<QHardwareDevice> hardwareDeviceList;
};
Q_IO_RECORD(QHardwareDeviceListRes, "hardware_messages", Q_IO_FIELD(hardwareDeviceList))

// The hardware id comes first here, unlike in QHardwareChannelId.
struct QHardwareStateListReq
{
    QString hardwareId;
    QString channelType;
    qint32 channel = -1;
};
Q_IO_RECORD(QHardwareStateListReq, "hardware_messages", Q_IO_FIELD(hardwareId),
    Q_IO_FIELD(channelType), Q_IO_FIELD(channel))
struct QHardwareStateListRes
{
    QList<QHardwareStateData> stateList;
};
Q_IO_RECORD(QHardwareStateListRes, "hardware_messages", Q_IO_FIELD(stateList))

struct QHardwareRemoveReq
{
    QString hardwareId;
};
Q_IO_RECORD(QHardwareRemoveReq, "hardware_messages", Q_IO_FIELD(hardwareId))
struct QHardwareRemoveRes
{
};
Q_IO_EMPTY_RECORD(QHardwareRemoveRes, "hardware_messages")

struct QHardwareDiscoveryStartReq
{
    QString categoryId;
};
Q_IO_RECORD(QHardwareDiscoveryStartReq, "hardware_messages", Q_IO_FIELD(categoryId))
struct QHardwareDiscoveryStartRes
{
};
Q_IO_EMPTY_RECORD(QHardwareDiscoveryStartRes, "hardware_messages")

struct QHardwareDiscoveryCancelReq
{
};
Q_IO_EMPTY_RECORD(QHardwareDiscoveryCancelReq, "hardware_messages")
struct QHardwareDiscoveryCancelRes
{
};
Q_IO_EMPTY_RECORD(QHardwareDiscoveryCancelRes, "hardware_messages")

struct QHardwareDiscoveryDataReq
{
    QString categoryId;
};
Q_IO_RECORD(QHardwareDiscoveryDataReq, "hardware_messages", Q_IO_FIELD(categoryId))
// running: the discovery is still going on.
struct QHardwareDiscoveryDataRes
{
    QString categoryId;
    bool running = false;
    QList<QHardwareDevice> discoveredHardware;
};
Q_IO_RECORD(QHardwareDiscoveryDataRes, "hardware_messages", Q_IO_FIELD(categoryId),
    Q_IO_FIELD(running), Q_IO_FIELD(discoveredHardware))

struct QHardwareChannelListReq
{
};
Q_IO_EMPTY_RECORD(QHardwareChannelListReq, "hardware_messages")
struct QHardwareChannelListRes
{
    qint32 maxVideoChannelCount = 0;
    QString deviceId;
    QString deviceSchema;
    QList<QHardwareChannel> channelList;
};
Q_IO_RECORD(QHardwareChannelListRes, "hardware_messages", Q_IO_FIELD(maxVideoChannelCount),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(deviceSchema), Q_IO_FIELD(channelList))

struct QHardwareConnectChannelReq
{
    QHardwareChannelId hardwareChannel;
    qint32 connectToDeviceChannel = 0;
};
Q_IO_RECORD(QHardwareConnectChannelReq, "hardware_messages", Q_IO_FIELD(hardwareChannel),
    Q_IO_FIELD(connectToDeviceChannel))
struct QHardwareConnectChannelRes
{
};
Q_IO_EMPTY_RECORD(QHardwareConnectChannelRes, "hardware_messages")

struct QHardwareDisconnectChannelReq
{
    QHardwareChannelId hardwareChannel;
};
Q_IO_RECORD(QHardwareDisconnectChannelReq, "hardware_messages", Q_IO_FIELD(hardwareChannel))
struct QHardwareDisconnectChannelRes
{
};
Q_IO_EMPTY_RECORD(QHardwareDisconnectChannelRes, "hardware_messages")

struct QHardwareGetConnectedChannelReq
{
    QHardwareChannelId hardwareChannel;
};
Q_IO_RECORD(QHardwareGetConnectedChannelReq, "hardware_messages", Q_IO_FIELD(hardwareChannel))
struct QHardwareGetConnectedChannelRes
{
    qint32 deviceChannel = 0;
};
Q_IO_RECORD(QHardwareGetConnectedChannelRes, "hardware_messages", Q_IO_FIELD(deviceChannel))

// The request of both HardwareConnect and HardwareDisconnect.
struct QHardwareConnectReq
{
    QString hardwareId;
    bool exit = false;
};
Q_IO_RECORD(QHardwareConnectReq, "hardware_messages", Q_IO_FIELD(hardwareId), Q_IO_FIELD(exit))
struct QHardwareConnectRes
{
};
Q_IO_EMPTY_RECORD(QHardwareConnectRes, "hardware_messages")
