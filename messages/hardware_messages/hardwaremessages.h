#pragma once

// The hardware discovery group "hardware_messages": commands with which a
// client works with the discoverable hardware of a remote unit, and two
// notifications of changes. The unit that answers them lies outside this
// system; nothing here executes or publishes them.

#include "framework/iotype.h"
#include "messages/hardware_messages/hardwarerecords.h"

Q_IO_MESSAGE(QHardwareListNotify, IfHardwareListNotify, "HardwareListNotify", QHardwareListData,
    "{CD82CB0B-01CE-4D60-B683-18008789F577}")
// Has no XML form (see QHardwareStateData).
Q_IO_MESSAGE(QHardwareStateNotify, IfHardwareStateNotify, "HardwareStateNotify", QHardwareStateData,
    "{A4D96C37-A2DE-4B32-8AED-109B37F905A6}")
Q_IO_COMMAND(QHardwareCategoryList, IfHardwareCategoryList, "HardwareCategoryList",
    QHardwareCategoryListReq, QHardwareCategoryListRes, "{FF2EC184-4A0C-4C82-BE03-026D3FC2B75B}")
Q_IO_COMMAND(QHardwareTypeList, IfHardwareTypeList, "HardwareTypeList", QHardwareTypeListReq,
    QHardwareTypeListRes, "{DB4DC2B4-FD1B-4307-AA58-6D1FFB124BEE}")
Q_IO_COMMAND(QHardwareDeviceList, IfHardwareDeviceList, "HardwareDeviceList",
    QHardwareDeviceListReq, QHardwareDeviceListRes, "{88B4D8B7-F494-4100-B712-51D205CF4B13}")
Q_IO_COMMAND(QHardwareStateList, IfHardwareStateList, "HardwareStateList", QHardwareStateListReq,
    QHardwareStateListRes, "{EA3CC0A5-7BDA-4545-8AFC-5D36D0463C78}")
Q_IO_COMMAND(QHardwareRemove, IfHardwareRemove, "HardwareRemove", QHardwareRemoveReq,
    QHardwareRemoveRes, "{C6931611-32CE-446E-A9B4-17B400454DC3}")
Q_IO_COMMAND(QHardwareDiscoveryStart, IfHardwareDiscoveryStart, "HardwareDiscoveryStart",
    QHardwareDiscoveryStartReq, QHardwareDiscoveryStartRes,
    "{75CB4271-080A-4DD4-924E-B1D3687CB406}")
Q_IO_COMMAND(QHardwareDiscoveryCancel, IfHardwareDiscoveryCancel, "HardwareDiscoveryCancel",
    QHardwareDiscoveryCancelReq, QHardwareDiscoveryCancelRes,
    "{B95E90BE-6D72-4B61-B71E-8F1E398945BB}")
Q_IO_COMMAND(QHardwareDiscoveryData, IfHardwareDiscoveryData, "HardwareDiscoveryData",
    QHardwareDiscoveryDataReq, QHardwareDiscoveryDataRes, "{0CE5D164-D901-4201-A4D3-53738B9042F4}")
Q_IO_COMMAND(QHardwareChannelList, IfHardwareChannelList, "HardwareChannelList",
    QHardwareChannelListReq, QHardwareChannelListRes, "{5C145DB0-2853-48BE-BBC4-A83D76B39F00}")
Q_IO_COMMAND(QHardwareConnectChannel, IfHardwareConnectChannel, "HardwareConnectChannel",
    QHardwareConnectChannelReq, QHardwareConnectChannelRes,
    "{113A0D96-654D-40BA-814A-1A4713606283}")
Q_IO_COMMAND(QHardwareDisconnectChannel, IfHardwareDisconnectChannel, "HardwareDisconnectChannel",
    QHardwareDisconnectChannelReq, QHardwareDisconnectChannelRes,
    "{B15CF7C8-1935-4B7F-A510-837A97FA03C4}")
Q_IO_COMMAND(QHardwareGetConnectedChannel, IfHardwareGetConnectedChannel,
    "HardwareGetConnectedChannel", QHardwareGetConnectedChannelReq, QHardwareGetConnectedChannelRes,
    "{F15B6538-306C-48A3-8207-0BB9D154C6D8}")
Q_IO_COMMAND(QHardwareConnect, IfHardwareConnect, "HardwareConnect", QHardwareConnectReq,
    QHardwareConnectRes, "{748DBC17-E426-4CD9-B7D6-AF625D24C636}")
// Carries the records of HardwareConnect: only the name and the id differ.
Q_IO_COMMAND(QHardwareDisconnect, IfHardwareDisconnect, "HardwareDisconnect", QHardwareConnectReq,
    QHardwareConnectRes, "{B2BE5655-2AAD-4DBF-8CA2-F8800539850E}")

// Registers the 16 types in table order, from HardwareListNotify to
// HardwareDisconnect; a type whose id or name is registered already stays as
// it was and the rest are registered all the same. Called only by the test
// tool (Brantry) at start with its other groups.
void registerHardwareMessages(IfIoManager *registry);
