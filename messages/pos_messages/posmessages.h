#pragma once

// The command and message types of the point-of-sale group, in registration
// order. Every class is "Q" and its registered name, its interface "If" and
// the name; the records are those of posrecords.h and posprotocolrecords.h.
// Of the commands only the four image commands are served by this system
// (see posservice.h); the others go to the POS objects of the recorders.

#include "framework/iotype.h"
#include "messages/pos_messages/posprotocolrecords.h"
#include "messages/pos_messages/posrecords.h"

Q_IO_MESSAGE(QPosEventNotify, IfPosEventNotify, "PosEventNotify", QPosEventNotifyData,
    "{3963F555-B0CE-4278-8E20-DEB1F5403DF7}")
Q_IO_COMMAND(QPosGetConfig, IfPosGetConfig, "PosGetConfig", QPosConfigRequest, QPosConfigResponse,
    "{61542103-60A3-4D18-A656-A24FA84CC891}")
Q_IO_COMMAND(QPosEventQuery, IfPosEventQuery, "PosEventQuery", QPosEventQueryRequest,
    QPosEventQueryResponse, "{92E87A8F-4AB4-4196-8739-41ED922DC0BC}")
Q_IO_COMMAND(QPosCashiersQuery, IfPosCashiersQuery, "PosCashiersQuery", QPosCashiersQueryRequest,
    QPosCashiersQueryResponse, "{066DE6F3-44EC-4536-9E39-55F3DA100A5C}")
Q_IO_COMMAND(QPosGetNextEvents, IfPosGetNextEvents, "PosGetNextEvents", QPosGetNextEventsReq,
    QPosGetNextEventsRes, "{B9045AB5-96A8-4E22-8119-FBDC71253E9E}")
Q_IO_COMMAND(QPosSet, IfPosSet, "PosSet", QPosSetRequest, QPosSetResponse,
    "{96282324-5594-4DAF-9FE3-D1F09B45E2DF}")
Q_IO_COMMAND(QPosDel, IfPosDel, "PosDel", QPosDelRequest, QPosDelResponse,
    "{B6A80F01-2508-4408-979F-324A1608A002}")
Q_IO_COMMAND(QPosGetList, IfPosGetList, "PosGetList", QPosGetListRequest, QPosGetListResponse,
    "{C388A427-2914-45BF-A8DE-E68687288494}")
Q_IO_COMMAND(QPosGetProtocolList, IfPosGetProtocolList, "PosGetProtocolList",
    QPosGetProtocolListRequest, QPosGetProtocolListResponse,
    "{22FF39D2-F409-4961-8FCA-0FAE973B412F}")
Q_IO_COMMAND(QPosGetProtocol, IfPosGetProtocol, "PosGetProtocol", QPosGetProtocolRequest,
    QPosGetProtocolResponse, "{C8DA6CFB-32D5-45A7-AB99-9F8F05BB122D}")
Q_IO_COMMAND(QPosAddProtocol, IfPosAddProtocol, "PosAddProtocol", QPosAddProtocolRequest,
    QPosAddProtocolResponse, "{6C00EC72-4FB0-407D-ADA0-9746C2F0667E}")
Q_IO_COMMAND(QPosDelProtocol, IfPosDelProtocol, "PosDelProtocol", QPosDelProtocolRequest,
    QPosDelProtocolResponse, "{9120D354-7501-46C3-96DE-4DD2EBBAE345}")
Q_IO_COMMAND(QPosParseBuffer, IfPosParseBuffer, "PosParseBuffer", QPosParseBufferRequest,
    QPosParseBufferResponse, "{E17F9993-1238-4D74-8A00-E0A4247399CD}")
Q_IO_COMMAND(QPosGetEventTypes, IfPosGetEventTypes, "PosGetEventTypes", QPosGetEventTypesRequest,
    QPosGetEventTypesResponse, "{44E60580-F42E-4990-A00E-A0BD4BC371E2}")
Q_IO_COMMAND(QPosSetEventTypes, IfPosSetEventTypes, "PosSetEventTypes", QPosSetEventTypesRequest,
    QPosSetEventTypesResponse, "{29AFAB81-ACFC-4413-A03B-1ECD271E958D}")
Q_IO_COMMAND(QPosGetColumnNames, IfPosGetColumnNames, "PosGetColumnNames",
    QPosGetColumnNamesRequest, QPosGetColumnNamesResponse, "{88BA2CB8-3CBD-439C-A2D8-3B53A3412729}")
Q_IO_COMMAND(QPosSetColumnNames, IfPosSetColumnNames, "PosSetColumnNames",
    QPosSetColumnNamesRequest, QPosSetColumnNamesResponse, "{F0B70C6D-123A-4EAE-B24D-9407CB4D4D53}")
Q_IO_COMMAND(QPosGetSerialPorts, IfPosGetSerialPorts, "PosGetSerialPorts",
    QPosGetSerialPortsRequest, QPosGetSerialPortsResponse, "{29F74637-235C-4810-BC82-E67B0B9728E3}")
Q_IO_COMMAND(QPosSetSchedulerEvent, IfPosSetSchedulerEvent, "PosSetSchedulerEvent",
    QSetPosSchedulerEventRequest, QSetPosSchedulerEventResponse,
    "{05B5C0AA-A1BC-4AFF-9350-862F79A777AF}")
Q_IO_COMMAND(QPosGetSchedulerEvent, IfPosGetSchedulerEvent, "PosGetSchedulerEvent",
    QGetPosSchedulerEventRequest, QGetPosSchedulerEventResponse,
    "{63F535A6-9DBE-4AAF-AFA3-ED7AB7C19978}")
Q_IO_COMMAND(QPosAddImage, IfPosAddImage, "PosAddImage", QAddPosImageRequest, QAddPosImageResponse,
    "{09992FC0-35AD-43D5-93B3-127279C37C71}")
Q_IO_COMMAND(QPosDelImage, IfPosDelImage, "PosDelImage", QDelPosImageRequest, QDelPosImageResponse,
    "{BF3FA1FA-5EAC-499C-990E-155AB7CCE145}")
Q_IO_COMMAND(QPosGetImage, IfPosGetImage, "PosGetImage", QGetPosImageRequest, QGetPosImageResponse,
    "{285F07DA-0CFE-4DD1-8678-62194B3FBFF2}")
Q_IO_COMMAND(QPosGetImageList, IfPosGetImageList, "PosGetImageList", QGetPosImageListRequest,
    QGetPosImageListResponse, "{DC64E938-920E-475F-9B64-3D1D4401D2B7}")

// Registers the 24 types in the order above; a type whose id or name is
// already registered keeps its first registration, and the rest still
// register. Called by every program:
// - TolmarcConfig from the POS client plug-in's initialisation, with the
//   registry of the application object;
// - Brantry at start, with its other groups;
// - Tolmarc twice: in the server core's start-up before the application
//   object starts, and again when its POS image store initialises during
//   "> Plugins init" (the registry refuses the second set, type by type).
void registerPosMessages(IfIoManager *registry);
