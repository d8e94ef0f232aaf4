/*
 * Binds each wire name and id to the records it carries and declares the function that makes the
 * types known to a manager. A message has one data record, while a command has a request record
 * and a response record. Once registered, a type can be created through the manager, and its
 * records are then filled or read through the object, starting from the defaults set in the record
 * structs. Encoding follows the records' field lists, so a layout change is made there and not
 * here.
 */
#pragma once

// The command and message types of the serial-port group, in registration
// order; the records are those of serialrecords.h and serialkindrecords.h.
// No program of this system executes them: see serialservice.h.

#include "framework/iotype.h"
#include "messages/serial_messages/serialkindrecords.h"
#include "messages/serial_messages/serialrecords.h"

// The arguments are the class, its If type, the wire name, the record or the request and response
// pair, and the id. Wire names leave out the leading Q of the class. Record names need not follow
// the command name: QSerialGetPortList uses QSerialGetPortsReq and QSerialGetPortsRes, and the XML
// root is named after the record, as in SerialGetPortsRes. Names and ids must be unique, since a
// type that repeats one is not registered. Both are repeated as literals in the test table, so an
// edit on one side alone makes the test fail.
Q_IO_MESSAGE(QSerialDataMsg, IfSerialDataMsg, "SerialDataMsg", QSerialData,
    "{D11309FE-70C1-4C3A-B92C-F4785C39C9B1}")
Q_IO_MESSAGE(QSerialStatusChangedMsg, IfSerialStatusChangedMsg, "SerialStatusChangedMsg",
    QSerialStatusChanged, "{13E596D2-4C0A-4D36-8AB7-55335EAB3D16}")
Q_IO_COMMAND(QSerialGetPortList, IfSerialGetPortList, "SerialGetPortList", QSerialGetPortsReq,
    QSerialGetPortsRes, "{FC9719FB-5F39-4D7F-A72F-AA3C3054CA19}")
Q_IO_COMMAND(QSerialGetTypes, IfSerialGetTypes, "SerialGetTypes", QSerialGetTypesReq,
    QSerialGetTypesRes, "{8783E99A-5AB5-4081-B881-71CE01F6BD6A}")
Q_IO_COMMAND(QSerialDelPort, IfSerialDelPort, "SerialDelPort", QSerialDelPortReq, QSerialDelPortRes,
    "{1123D617-28FF-4AE1-B861-0D0FDD2754FC}")
Q_IO_COMMAND(QSerialSetConfig, IfSerialSetConfig, "SerialSetConfig", QSerialSetConfigReq,
    QSerialSetConfigRes, "{A50AE340-EA58-411D-BA99-E570C31124F0}")
Q_IO_COMMAND(QSerialGetConfig, IfSerialGetConfig, "SerialGetConfig", QSerialGetConfigReq,
    QSerialGetConfigRes, "{14A066B0-EDA8-452F-A29C-01D824A6AD57}")
Q_IO_COMMAND(QSerialGetStatus, IfSerialGetStatus, "SerialGetStatus", QSerialGetStatusReq,
    QSerialGetStatusRes, "{0AC69292-B0D7-457A-A1CE-51BCCCE360CD}")
Q_IO_COMMAND(QSerialWriteData, IfSerialWriteData, "SerialWriteData", QSerialWriteDataReq,
    QSerialWriteDataRes, "{0E66A961-0AFB-4376-8B59-80182C54077F}")
Q_IO_COMMAND(QSerialSetCapture, IfSerialSetCapture, "SerialSetCapture", QSerialSetCaptureReq,
    QSerialSetCaptureRes, "{44CB5B71-2631-4659-9F72-8C3BF46EDAE9}")
Q_IO_COMMAND(QSerialGetCapture, IfSerialGetCapture, "SerialGetCapture", QSerialGetCaptureReq,
    QSerialGetCaptureRes, "{88D6E6B8-DAE6-4D30-B6C0-4BD57A1D39A3}")
Q_IO_COMMAND(QSerialGetCaptureBuffer, IfSerialGetCaptureBuffer, "SerialGetCaptureBuffer",
    QSerialGetCaptureBufferReq, QSerialGetCaptureBufferRes,
    "{A9F461AD-9F42-4312-B648-108ADF6122CD}")
Q_IO_COMMAND(QSerialSetPortWriteAction, IfSerialSetPortWriteAction, "SerialSetPortWriteAction",
    QSerialSetPortWriteReq, QSerialSetPortWriteRes, "{9B21A29E-92D4-4F64-BE9D-0D282A982671}")
Q_IO_COMMAND(QSerialGetPortWriteAction, IfSerialGetPortWriteAction, "SerialGetPortWriteAction",
    QSerialGetPortWriteReq, QSerialGetPortWriteRes, "{84EA1EB2-C02C-4F0B-B136-5DD16E1512BF}")
Q_IO_COMMAND(QSerialSetPortReadEvent, IfSerialSetPortReadEvent, "SerialSetPortReadEvent",
    QSerialSetPortReadReq, QSerialSetPortReadRes, "{ED84FE68-69E2-43BD-BE2B-584567868A7E}")
Q_IO_COMMAND(QSerialGetPortReadEvent, IfSerialGetPortReadEvent, "SerialGetPortReadEvent",
    QSerialGetPortReadReq, QSerialGetPortReadRes, "{EC8B3EAF-2E44-43EF-8AEB-29E9B60ACD88}")
Q_IO_COMMAND(QSerialMurrinSnifferAddPort, IfSerialMurrinSnifferAddPort,
    "SerialMurrinSnifferAddPort", QSerialMurrinSnifferAddPortReq, QSerialMurrinSnifferAddPortRes,
    "{E38E4532-545F-40B5-A2B6-965B41AE647E}")
Q_IO_COMMAND(QSerialMurrinSnifferSetConfig, IfSerialMurrinSnifferSetConfig,
    "SerialMurrinSnifferSetConfig", QSerialMurrinSnifferSetConfigReq,
    QSerialMurrinSnifferSetConfigRes, "{1C756C42-CF6F-4928-BED9-9B02806DD25B}")
Q_IO_COMMAND(QSerialMurrinSnifferGetConfig, IfSerialMurrinSnifferGetConfig,
    "SerialMurrinSnifferGetConfig", QSerialMurrinSnifferGetConfigReq,
    QSerialMurrinSnifferGetConfigRes, "{0FF85D1C-EF63-48FA-80CE-8F2431F48506}")
Q_IO_COMMAND(QSerialMurrinSnifferGetList, IfSerialMurrinSnifferGetList,
    "SerialMurrinSnifferGetList", QSerialMurrinSnifferGetListReq, QSerialMurrinSnifferGetListRes,
    "{CB160DB9-41D0-4F70-86AA-2925EFC3FBE9}")
Q_IO_COMMAND(QSerialVirtualFileAddPort, IfSerialVirtualFileAddPort, "SerialVirtualFileAddPort",
    QSerialVirtualFileAddPortReq, QSerialVirtualFileAddPortRes,
    "{AA639083-6A77-4533-B279-D66725742B0A}")
Q_IO_COMMAND(QSerialVirtualFileSetConfig, IfSerialVirtualFileSetConfig,
    "SerialVirtualFileSetConfig", QSerialVirtualFileSetConfigReq, QSerialVirtualFileSetConfigRes,
    "{1EF94FD3-0ECA-4B6E-B76E-6771411415B9}")
Q_IO_COMMAND(QSerialVirtualFileGetConfig, IfSerialVirtualFileGetConfig,
    "SerialVirtualFileGetConfig", QSerialVirtualFileGetConfigReq, QSerialVirtualFileGetConfigRes,
    "{CFD3AC4A-587E-4BE9-9AA6-ADC8C2490B34}")
Q_IO_COMMAND(QSerialTcpAddPort, IfSerialTcpAddPort, "SerialTcpAddPort", QSerialTcpAddPortReq,
    QSerialTcpAddPortRes, "{798020C8-AD9A-4285-9788-B6FC238772FD}")
Q_IO_COMMAND(QSerialTcpSetConfig, IfSerialTcpSetConfig, "SerialTcpSetConfig",
    QSerialTcpSetConfigReq, QSerialTcpSetConfigRes, "{3B2B2F26-8E33-4160-95D1-28C9D1E4FD80}")
Q_IO_COMMAND(QSerialTcpGetConfig, IfSerialTcpGetConfig, "SerialTcpGetConfig",
    QSerialTcpGetConfigReq, QSerialTcpGetConfigRes, "{E0E4B2AA-CE3B-49BB-B8DE-7804C31CAB8F}")
Q_IO_COMMAND(QSerialAddFuelPosClient, IfSerialAddFuelPosClient, "SerialAddFuelPosClient",
    QSerialAddFuelPosClientReq, QSerialAddFuelPosClientRes,
    "{748A5C81-410D-40A4-8B5D-ED46CF7DBB16}")
Q_IO_COMMAND(QSerialSetFuelPosClientConfig, IfSerialSetFuelPosClientConfig,
    "SerialSetFuelPosClientConfig", QSerialSetFuelPosClientConfigReq,
    QSerialSetFuelPosClientConfigRes, "{23A83CF0-6E18-4933-AB19-7DD1AD6E3F4F}")
Q_IO_COMMAND(QSerialGetFuelPosClientConfig, IfSerialGetFuelPosClientConfig,
    "SerialGetFuelPosClientConfig", QSerialGetFuelPosClientConfigReq,
    QSerialGetFuelPosClientConfigRes, "{55D9EC08-9A56-4BA6-8F20-1A63DC493D91}")

// Registers the 29 types in the order above; a type whose id or name is
// already registered keeps its first registration. Called by every program:
// TolmarcConfig from the serial client plug-in's initialisation, Brantry at
// start with its other groups, and Tolmarc in its core start-up right after
// the POS and video-analytics groups and before the plate-recognition group.
void registerSerialMessages(IfIoManager *registry);
