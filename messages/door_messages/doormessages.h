#pragma once

// The command and message types of the door group, in registration order;
// the records are those of doorrecords.h. The server executes them: the door
// manager ("object.doors.manager"), the door event store
// ("object.doors.events"), the door integration plug-in ("object.doors.onvif")
// and, for the scheduler settings, the scheduler's door event and door action
// items.

#include "framework/iotype.h"
#include "messages/door_messages/doorrecords.h"

Q_IO_MESSAGE(QDoorEventNotify, IfDoorEventNotify, "DoorEventNotify", QDoorEventNotifyData,
    "{6AFA1B04-F839-4CA2-8A1A-9E241D6D42F4}")
Q_IO_COMMAND(QDoorControlSetConfig, IfDoorControlSetConfig, "DoorControlSetConfig",
    QDoorControlSetConfigReq, QDoorControlSetConfigRes, "{054715BB-0097-4C41-9DC1-A9B91E856A67}")
Q_IO_COMMAND(QDoorGetList, IfDoorGetList, "DoorGetList", QDoorGetListReq, QDoorGetListRes,
    "{A77BBA41-2CE1-4C44-8581-2358D04CDCD3}")
Q_IO_COMMAND(QDoorControlGetConfig, IfDoorControlGetConfig, "DoorControlGetConfig",
    QDoorControlGetConfigReq, QDoorControlGetConfigRes, "{9E93B558-F207-4A92-9D9E-FF782C90BBBD}")
Q_IO_COMMAND(QDoorSetMode, IfDoorSetMode, "DoorSetMode", QDoorSetModeReq, QDoorSetModeRes,
    "{276FDC72-30E2-47AE-9D26-77CFC745A3C8}")
Q_IO_COMMAND(QDoorSetLayout, IfDoorSetLayout, "DoorSetLayout", QDoorSetLayoutReq, QDoorSetLayoutRes,
    "{352BFE90-16AC-463C-8358-95D587588A49}")
Q_IO_COMMAND(QDoorEventQuery, IfDoorEventQuery, "DoorEventQuery", QDoorEventQueryReq,
    QDoorEventQueryRes, "{AB5F8785-4522-4178-90F8-CE8183023A03}")
Q_IO_COMMAND(QDoorGetAccessControllers, IfDoorGetAccessControllers, "DoorGetAccessControllers",
    QDoorGetAccessControllersReq, QDoorGetAccessControllersRes,
    "{19686C5E-75FE-472F-A275-14675768575E}")
Q_IO_COMMAND(QDoorSetAccessControllerAddress, IfDoorSetAccessControllerAddress,
    "DoorSetAccessControllerAddress", QDoorSetACAddressReq, QDoorSetACAddressRes,
    "{06A2293B-672E-44B0-A2E0-22C3AEDC511C}")
Q_IO_COMMAND(QDoorSetSchedulerEvent, IfDoorSetSchedulerEvent, "DoorSetSchedulerEvent",
    QDoorSetSchedulerEventReq, QDoorSetSchedulerEventRes, "{9D0FAB8E-4D1C-4E39-AC14-E59D21D92839}")
Q_IO_COMMAND(QDoorGetSchedulerEvent, IfDoorGetSchedulerEvent, "DoorGetSchedulerEvent",
    QDoorGetSchedulerEventReq, QDoorGetSchedulerEventRes, "{6152419C-0FE3-4C68-BE19-49B15282E9A2}")
Q_IO_COMMAND(QDoorSetSchedulerAction, IfDoorSetSchedulerAction, "DoorSetSchedulerAction",
    QDoorSetSchedulerActionReq, QDoorSetSchedulerActionRes,
    "{D4C0AEC7-DB91-4B3B-B1A6-E9D623EF6B4E}")
Q_IO_COMMAND(QDoorGetSchedulerAction, IfDoorGetSchedulerAction, "DoorGetSchedulerAction",
    QDoorGetSchedulerActionReq, QDoorGetSchedulerActionRes,
    "{E79DEDA2-249C-46E9-A462-752026599CEF}")
Q_IO_COMMAND(QDoorGetShortInfo, IfDoorGetShortInfo, "DoorGetShortInfo", QDoorGetShortInfoReq,
    QDoorGetShortInfoRes, "{08751A7F-29A1-4F29-A382-0D674F3EF0F0}")

// Registers the 14 types in the order above; a type whose id or name is
// already registered keeps its first registration. Called by every program:
// TolmarcConfig from the door-control client plug-in's initialisation,
// Brantry at start as the last of its message groups, and Tolmarc when its
// door manager plug-in initialises.
void registerDoorMessages(IfIoManager *registry);
