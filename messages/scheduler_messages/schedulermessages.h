/*
 * Binds each scheduler command to its class, interface, wire name, request record, response record
 * and id. The 45 commands are 11 on task level and 17 Set and Get pairs. The wire name is the
 * class name without its leading Q, and the records normally add Req and Res to the class name;
 * SchedulerGetTasks and SchedulerGetFactoryList differ, as their records leave out the Get.
 * Control flows from the Add commands, whose responses carry a new item id, to the commands that
 * take this id. A new command needs its declaration here, its place in the registration and a new
 * count below.
 */
#pragma once

// The command types of the scheduler message group, in registration order:
// the eleven task-level commands served by the scheduler plug-in, then the
// Set and Get parameter commands that the plug-in passes on to its items.

#include "framework/iotype.h"
#include "messages/scheduler_messages/schedulerrecords.h"

// A declaration by name is enough, because this header uses the type just as the pointer parameter
// of registerSchedulerMessages. Code that calls a method of the registry needs the full
// definition. The function returns nothing, so a caller can't learn from it whether a type was
// refused; it has to ask the registry itself.
struct IfIoManager;

// Task-level commands.
Q_IO_COMMAND(QSchedulerGetTasks, IfSchedulerGetTasks, "SchedulerGetTasks", QSchedulerTasksReq,
    QSchedulerTasksRes, "{F317C4D9-28AA-4C1D-9460-DBA69915BA85}")
Q_IO_COMMAND(QSchedulerGetFactoryList, IfSchedulerGetFactoryList, "SchedulerGetFactoryList",
    QSchedulerFactoryListReq, QSchedulerFactoryListRes, "{CB0553EF-43D9-4B92-98CC-BF7EB9DCA2D2}")
Q_IO_COMMAND(QSchedulerSetTaskItem, IfSchedulerSetTaskItem, "SchedulerSetTaskItem",
    QSchedulerSetTaskItemReq, QSchedulerSetTaskItemRes, "{F24CF7D0-C49B-4126-A6DA-C5E9A52DEBA8}")
Q_IO_COMMAND(QSchedulerDelTaskItem, IfSchedulerDelTaskItem, "SchedulerDelTaskItem",
    QSchedulerDelTaskItemReq, QSchedulerDelTaskItemRes, "{FA867515-AA00-40F0-AA92-CCEA0D1A92F3}")
Q_IO_COMMAND(QSchedulerGetTaskItem, IfSchedulerGetTaskItem, "SchedulerGetTaskItem",
    QSchedulerGetTaskItemReq, QSchedulerGetTaskItemRes, "{A573954A-0611-4EE1-B3F9-9F38B59D0A8B}")
Q_IO_COMMAND(QSchedulerAddEvent, IfSchedulerAddEvent, "SchedulerAddEvent", QSchedulerAddEventReq,
    QSchedulerAddEventRes, "{1739A938-D155-4757-BF54-807ED8CA93C7}")
Q_IO_COMMAND(QSchedulerDelEvent, IfSchedulerDelEvent, "SchedulerDelEvent", QSchedulerDelEventReq,
    QSchedulerDelEventRes, "{27D8061E-7FC5-4642-8B85-CAC92FCB33B7}")
Q_IO_COMMAND(QSchedulerAddCondition, IfSchedulerAddCondition, "SchedulerAddCondition",
    QSchedulerAddConditionReq, QSchedulerAddConditionRes, "{148DD028-3DEF-464B-942A-3B74C378E21D}")
Q_IO_COMMAND(QSchedulerDelCondition, IfSchedulerDelCondition, "SchedulerDelCondition",
    QSchedulerDelConditionReq, QSchedulerDelConditionRes, "{11D0A6F1-DEB1-42BA-A6B8-AAEFA34F2BCD}")
Q_IO_COMMAND(QSchedulerAddAction, IfSchedulerAddAction, "SchedulerAddAction",
    QSchedulerAddActionReq, QSchedulerAddActionRes, "{85FBF83A-E497-4DD9-AE66-B1E209B7C536}")
Q_IO_COMMAND(QSchedulerDelAction, IfSchedulerDelAction, "SchedulerDelAction",
    QSchedulerDelActionReq, QSchedulerDelActionRes, "{6781FC6C-E127-4009-BEB6-6C12F8A58330}")

// Item parameter commands.
Q_IO_COMMAND(QSchedulerSetOutputEvent, IfSchedulerSetOutputEvent, "SchedulerSetOutputEvent",
    QSchedulerSetOutputEventReq, QSchedulerSetOutputEventRes,
    "{BD78BCAB-9D7F-4F62-B0E4-0430172FD555}")
Q_IO_COMMAND(QSchedulerGetOutputEvent, IfSchedulerGetOutputEvent, "SchedulerGetOutputEvent",
    QSchedulerGetOutputEventReq, QSchedulerGetOutputEventRes,
    "{C3ABEC85-B0F1-4890-8036-51A380323BF2}")
Q_IO_COMMAND(QSchedulerSetOutputAction, IfSchedulerSetOutputAction, "SchedulerSetOutputAction",
    QSchedulerSetOutputActionReq, QSchedulerSetOutputActionRes,
    "{733979C3-0D90-49D0-B047-DE429E9B685E}")
Q_IO_COMMAND(QSchedulerGetOutputAction, IfSchedulerGetOutputAction, "SchedulerGetOutputAction",
    QSchedulerGetOutputActionReq, QSchedulerGetOutputActionRes,
    "{CBB8AE15-FBCB-4E9F-A502-6256FB4AED02}")
Q_IO_COMMAND(QSchedulerSetInputEvent, IfSchedulerSetInputEvent, "SchedulerSetInputEvent",
    QSchedulerSetInputEventReq, QSchedulerSetInputEventRes,
    "{6C736A72-A928-4CC0-9A87-7FCAC6DE9C3B}")
Q_IO_COMMAND(QSchedulerGetInputEvent, IfSchedulerGetInputEvent, "SchedulerGetInputEvent",
    QSchedulerGetInputEventReq, QSchedulerGetInputEventRes,
    "{D1BFFB3D-58FB-4923-8978-70BE3A2050AD}")
Q_IO_COMMAND(QSchedulerSetVideoMotionEvent, IfSchedulerSetVideoMotionEvent,
    "SchedulerSetVideoMotionEvent", QSchedulerSetVideoMotionEventReq,
    QSchedulerSetVideoMotionEventRes, "{42A93989-3D2E-4E83-9B9F-EFAB9992EA53}")
Q_IO_COMMAND(QSchedulerGetVideoMotionEvent, IfSchedulerGetVideoMotionEvent,
    "SchedulerGetVideoMotionEvent", QSchedulerGetVideoMotionEventReq,
    QSchedulerGetVideoMotionEventRes, "{64BB78BE-6C53-404F-A0A0-C150FA680369}")
Q_IO_COMMAND(QSchedulerSetVideoNoSignalEvent, IfSchedulerSetVideoNoSignalEvent,
    "SchedulerSetVideoNoSignalEvent", QSchedulerSetVideoNoSignalEventReq,
    QSchedulerSetVideoNoSignalEventRes, "{5A45E370-3E40-4258-BFED-3D733415A2F7}")
Q_IO_COMMAND(QSchedulerGetVideoNoSignalEvent, IfSchedulerGetVideoNoSignalEvent,
    "SchedulerGetVideoNoSignalEvent", QSchedulerGetVideoNoSignalEventReq,
    QSchedulerGetVideoNoSignalEventRes, "{210D3C5C-F2B3-4B5F-9221-6164A229313C}")
Q_IO_COMMAND(QSchedulerSetTaskDates, IfSchedulerSetTaskDates, "SchedulerSetTaskDates",
    QSchedulerSetTaskDatesReq, QSchedulerSetTaskDatesRes, "{2CA6292B-8C15-4271-8259-F0A562B3FC7F}")
Q_IO_COMMAND(QSchedulerGetTaskDates, IfSchedulerGetTaskDates, "SchedulerGetTaskDates",
    QSchedulerGetTaskDatesReq, QSchedulerGetTaskDatesRes, "{EF56008B-E420-49D4-B745-68F9BB1FA2EF}")
Q_IO_COMMAND(QSchedulerSetTimeTable, IfSchedulerSetTimeTable, "SchedulerSetTimeTable",
    QSchedulerSetTimeTableReq, QSchedulerSetTimeTableRes, "{80885A8E-DB96-4567-9355-DD1B9B21466A}")
Q_IO_COMMAND(QSchedulerGetTimeTable, IfSchedulerGetTimeTable, "SchedulerGetTimeTable",
    QSchedulerGetTimeTableReq, QSchedulerGetTimeTableRes, "{E4686D1D-17F7-4447-A6AD-EACB9D6574F8}")
Q_IO_COMMAND(QSchedulerSetPtzPresets, IfSchedulerSetPtzPresets, "SchedulerSetPtzPresets",
    QSchedulerSetPtzPresetsReq, QSchedulerSetPtzPresetsRes,
    "{53DA2018-3A83-4F93-82BA-EFD2AD507DC6}")
Q_IO_COMMAND(QSchedulerGetPtzPresets, IfSchedulerGetPtzPresets, "SchedulerGetPtzPresets",
    QSchedulerGetPtzPresetsReq, QSchedulerGetPtzPresetsRes,
    "{6179A2D8-5815-4156-9780-220DAE568521}")
Q_IO_COMMAND(QSchedulerSetPtzPreset, IfSchedulerSetPtzPreset, "SchedulerSetPtzPreset",
    QSchedulerSetPtzPresetReq, QSchedulerSetPtzPresetRes, "{650ACE4B-800D-40F7-A7DB-4BFCE95590DB}")
Q_IO_COMMAND(QSchedulerGetPtzPreset, IfSchedulerGetPtzPreset, "SchedulerGetPtzPreset",
    QSchedulerGetPtzPresetReq, QSchedulerGetPtzPresetRes, "{BC1C646C-7FB3-402F-9251-F94E88EC86CD}")
Q_IO_COMMAND(QSchedulerSetNoDeviceEvent, IfSchedulerSetNoDeviceEvent, "SchedulerSetNoDeviceEvent",
    QSchedulerSetNoDeviceEventReq, QSchedulerSetNoDeviceEventRes,
    "{8C8E4333-EF40-46C0-B045-CA2749AFE602}")
Q_IO_COMMAND(QSchedulerGetNoDeviceEvent, IfSchedulerGetNoDeviceEvent, "SchedulerGetNoDeviceEvent",
    QSchedulerGetNoDeviceEventReq, QSchedulerGetNoDeviceEventRes,
    "{01FAFDDE-1982-4FCE-8E3C-A837E4B00C1C}")
Q_IO_COMMAND(QSchedulerSetStartProgram, IfSchedulerSetStartProgram, "SchedulerSetStartProgram",
    QSchedulerSetStartProgramReq, QSchedulerSetStartProgramRes,
    "{E8B11E96-605C-46B8-A182-24C0B6CECC0F}")
Q_IO_COMMAND(QSchedulerGetStartProgram, IfSchedulerGetStartProgram, "SchedulerGetStartProgram",
    QSchedulerGetStartProgramReq, QSchedulerGetStartProgramRes,
    "{19B46B69-F828-4338-8A3E-35908EF83468}")
Q_IO_COMMAND(QSchedulerSetLayoutAction, IfSchedulerSetLayoutAction, "SchedulerSetLayoutAction",
    QSchedulerSetLayoutActionReq, QSchedulerSetLayoutActionRes,
    "{BB712FCD-96C9-4E73-82E8-61C10DD6EF6D}")
Q_IO_COMMAND(QSchedulerGetLayoutAction, IfSchedulerGetLayoutAction, "SchedulerGetLayoutAction",
    QSchedulerGetLayoutActionReq, QSchedulerGetLayoutActionRes,
    "{95D17484-39A7-4B99-8311-75BDD6EB9432}")
Q_IO_COMMAND(QSchedulerSetMessageAction, IfSchedulerSetMessageAction, "SchedulerSetMessageAction",
    QSchedulerSetMessageActionReq, QSchedulerSetMessageActionRes,
    "{96138570-477F-43FC-BBE0-CE6785A726E3}")
Q_IO_COMMAND(QSchedulerGetMessageAction, IfSchedulerGetMessageAction, "SchedulerGetMessageAction",
    QSchedulerGetMessageActionReq, QSchedulerGetMessageActionRes,
    "{35CCBFB5-68C4-4077-BEC5-0DEEC8A13E28}")
Q_IO_COMMAND(QSchedulerSetAudioAction, IfSchedulerSetAudioAction, "SchedulerSetAudioAction",
    QSchedulerSetAudioActionReq, QSchedulerSetAudioActionRes,
    "{FF78A167-10F3-40E4-98B4-84E896302769}")
Q_IO_COMMAND(QSchedulerGetAudioAction, IfSchedulerGetAudioAction, "SchedulerGetAudioAction",
    QSchedulerGetAudioActionReq, QSchedulerGetAudioActionRes,
    "{7B071CC6-F78A-42DF-9AC7-8001B0C64C39}")
Q_IO_COMMAND(QSchedulerSetPlaySoundAction, IfSchedulerSetPlaySoundAction,
    "SchedulerSetPlaySoundAction", QSchedulerSetPlaySoundActionReq, QSchedulerSetPlaySoundActionRes,
    "{3BEF4BB0-9D06-4689-84B2-D5D123FDFCD2}")
Q_IO_COMMAND(QSchedulerGetPlaySoundAction, IfSchedulerGetPlaySoundAction,
    "SchedulerGetPlaySoundAction", QSchedulerGetPlaySoundActionReq, QSchedulerGetPlaySoundActionRes,
    "{376BCCE3-993A-49EA-8515-DEB39EB86702}")
Q_IO_COMMAND(QPelkSetServerManagerNewEvent, IfPelkSetServerManagerNewEvent,
    "PelkSetServerManagerNewEvent", QPelkSetServerManagerNewEventReq,
    QPelkSetServerManagerNewEventRes, "{C371AFCF-D6F0-4CDF-9EF7-AF1C828598B0}")
Q_IO_COMMAND(QPelkGetServerManagerNewEvent, IfPelkGetServerManagerNewEvent,
    "PelkGetServerManagerNewEvent", QPelkGetServerManagerNewEventReq,
    QPelkGetServerManagerNewEventRes, "{590FE2AA-0FFE-4A3B-9566-551AB162D7E8}")
Q_IO_COMMAND(QPelkSetPelkServerManagerSendReport, IfPelkSetPelkServerManagerSendReport,
    "PelkSetPelkServerManagerSendReport", QPelkSetPelkServerManagerSendReportReq,
    QPelkSetPelkServerManagerSendReportRes, "{C84447AB-758A-4CD1-AEE4-A5344E408179}")
Q_IO_COMMAND(QPelkGetPelkServerManagerSendReport, IfPelkGetPelkServerManagerSendReport,
    "PelkGetPelkServerManagerSendReport", QPelkGetPelkServerManagerSendReportReq,
    QPelkGetPelkServerManagerSendReportRes, "{4C4BC838-749E-450F-BBD6-A2A4BE1E79C8}")

// Registers the 45 types above in this order, ignoring every refusal (a type
// already registered keeps its earlier registration). Called by the scheduler
// plug-in when it is initialised (server Tolmarc and console TolmarcConfig)
// and by the HTTP API test tool Brantry at its start.
void registerSchedulerMessages(IfIoManager *registry);
