#!/usr/bin/python3
"""Independent encoder of the scheduler message group's records.

The records below are written from the group's wire description (field
order, element names, forms); the encoding itself is iocodec_peer's. Besides
the peer's own golden cases this adds one case per request and response of
every type with the values of a freshly created command ("<Type>.req",
"<Type>.res") and a few filled records. Same command line as iocodec_peer.py:

  scheduler_messages_peer.py --base URL emit | check
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as peer  # noqa: E402

G = "scheduler_messages"
S, I, L, B = "string", "int32", "int64", "bool"


def lst(t):
    return ("list", t, "item")


TASK_INFO = ("record", "SchedulerTaskInfo")
PARAM_ITEM = ("record", "SchedulerParamItem")
WEEK = ("array", B, 672, "item")
EV = [("taskId", S), ("eventId", S)]
AC = [("taskId", S), ("actionId", S)]
NEW_EVENT = [("severity_min", I), ("severity_max", I), ("category", I), ("type", I),
             ("area_id", L), ("brand_id", L), ("territory_id", L), ("city_id", L),
             ("station_id", L), ("source_num", I), ("source_name", S), ("message", S),
             ("ex_data", S)]
REPORT = [("severity", I), ("source_num", I), ("source_name", S), ("message", S)]

RECORDS = {
    "SchedulerTaskInfo": [("id", S), ("name", S), ("status", B)],
    "SchedulerParamItem": [("param", S), ("description", S), ("allEvents", B), ("info", S)],
    "SchedulerTasksReq": [],
    "SchedulerTasksRes": [("taskList", lst(TASK_INFO))],
    "SchedulerFactoryListReq": [],
    "SchedulerFactoryListRes": [("events", S), ("conditions", S), ("actions", S)],
    "SchedulerSetTaskItemReq": [("info", TASK_INFO)],
    "SchedulerSetTaskItemRes": [],
    "SchedulerDelTaskItemReq": [("id", S)],
    "SchedulerDelTaskItemRes": [],
    "SchedulerGetTaskItemReq": [("id", S)],
    "SchedulerGetTaskItemRes": [("events", S), ("conditions", S), ("actions", S),
                                ("eventCount", I), ("paramList", lst(PARAM_ITEM))],
    "SchedulerAddEventReq": [("taskId", S), ("factoryId", S)],
    "SchedulerAddEventRes": [("eventId", S)],
    "SchedulerDelEventReq": [("taskId", S), ("eventId", S)],
    "SchedulerDelEventRes": [],
    "SchedulerAddConditionReq": [("taskId", S), ("factoryId", S)],
    "SchedulerAddConditionRes": [("conditionId", S)],
    "SchedulerDelConditionReq": [("taskId", S), ("conditionId", S)],
    "SchedulerDelConditionRes": [],
    "SchedulerAddActionReq": [("taskId", S), ("factoryId", S)],
    "SchedulerAddActionRes": [("actionId", S)],
    "SchedulerDelActionReq": [("taskId", S), ("actionId", S)],
    "SchedulerDelActionRes": [],
    "SchedulerSetOutputEventReq": EV + [("output", S), ("activationTime", I)],
    "SchedulerGetOutputEventRes": [("outputs", S), ("output", S), ("activationTime", I)],
    "SchedulerSetInputEventReq": EV + [("input", S), ("activationTime", I)],
    "SchedulerGetInputEventRes": [("inputs", S), ("input", S), ("activationTime", I)],
    "SchedulerSetVideoMotionEventReq": EV + [("video", S), ("activationTime", I), ("windowMask", I)],
    "SchedulerGetVideoMotionEventRes": [("channels", S), ("video", S), ("activationTime", I),
                                        ("windowMask", I)],
    "SchedulerSetVideoNoSignalEventReq": EV + [("video", S), ("activationTime", I)],
    "SchedulerGetVideoNoSignalEventRes": [("channels", S), ("video", S), ("activationTime", I)],
    "SchedulerSetNoDeviceEventReq": EV + [("device", S), ("activationTime", I)],
    "SchedulerGetNoDeviceEventRes": [("devices", S), ("device", S), ("activationTime", I)],
    "SchedulerSetTaskDatesReq": EV + [("begin", L), ("end", L)],
    "SchedulerGetTaskDatesRes": [("begin", L), ("end", L)],
    "SchedulerSetTimeTableReq": EV + [("title", S), ("week", WEEK)],
    "SchedulerGetTimeTableRes": [("title", S), ("week", WEEK)],
    "SchedulerSetOutputActionReq": AC + [("output", S), ("delayTime", I), ("persistent", B)],
    "SchedulerGetOutputActionRes": [("outputs", S), ("output", S), ("delayTime", I),
                                    ("persistent", B)],
    "SchedulerSetPtzPresetsReq": AC + [("videoId", S), ("preset1", I), ("preset2", I),
                                       ("waitTime", I)],
    "SchedulerGetPtzPresetsRes": [("channels", S), ("videoId", S), ("preset1", I), ("preset2", I),
                                  ("waitTime", I)],
    "SchedulerSetPtzPresetReq": AC + [("videoId", S), ("preset", I), ("waitTime", I)],
    "SchedulerGetPtzPresetRes": [("channels", S), ("videoId", S), ("preset", I), ("waitTime", I)],
    "SchedulerSetStartProgramReq": AC + [("programName", S), ("programArgs", lst(S))],
    "SchedulerGetStartProgramRes": [("programName", S), ("programArgs", lst(S))],
    "SchedulerSetLayoutActionReq": AC + [("monitor", S), ("layout", S)],
    "SchedulerGetLayoutActionRes": [("monitor", S), ("layout", S)],
    "SchedulerSetMessageActionReq": AC + [("message", S), ("action", S)],
    "SchedulerGetMessageActionRes": [("message", S), ("action", S)],
    "SchedulerSetAudioActionReq": AC + [("audio", S)],
    "SchedulerGetAudioActionRes": [("channels", S), ("audio", S)],
    "SchedulerSetPlaySoundActionReq": AC + [("mediaSource", S)],
    "SchedulerGetPlaySoundActionRes": [("mediaSource", S)],
    "PelkSetServerManagerNewEventReq": EV + NEW_EVENT,
    "PelkGetServerManagerNewEventRes": NEW_EVENT,
    "PelkSetPelkServerManagerSendReportReq": AC + REPORT,
    "PelkGetPelkServerManagerSendReportRes": REPORT,
}

# Every Get request of an item names the task and the item; every Set
# response is empty.
EVENT_KINDS = ["SchedulerGetOutputEvent", "SchedulerGetInputEvent", "SchedulerGetVideoMotionEvent",
               "SchedulerGetVideoNoSignalEvent", "SchedulerGetTaskDates", "SchedulerGetTimeTable",
               "SchedulerGetNoDeviceEvent", "PelkGetServerManagerNewEvent"]
ACTION_KINDS = ["SchedulerGetOutputAction", "SchedulerGetPtzPresets", "SchedulerGetPtzPreset",
                "SchedulerGetStartProgram", "SchedulerGetLayoutAction", "SchedulerGetMessageAction",
                "SchedulerGetAudioAction", "SchedulerGetPlaySoundAction",
                "PelkGetPelkServerManagerSendReport"]
for kind in EVENT_KINDS:
    RECORDS[kind + "Req"] = EV
for kind in ACTION_KINDS:
    RECORDS[kind + "Req"] = AC
for kind in EVENT_KINDS + ACTION_KINDS:
    RECORDS[kind.replace("Get", "Set", 1) + "Res"] = []

# Registered name -> (request record, response record).
TASK_LEVEL = {
    "SchedulerGetTasks": ("SchedulerTasksReq", "SchedulerTasksRes"),
    "SchedulerGetFactoryList": ("SchedulerFactoryListReq", "SchedulerFactoryListRes"),
}
TYPES = dict(TASK_LEVEL)
for name in ["SchedulerSetTaskItem", "SchedulerDelTaskItem", "SchedulerGetTaskItem",
             "SchedulerAddEvent", "SchedulerDelEvent", "SchedulerAddCondition",
             "SchedulerDelCondition", "SchedulerAddAction", "SchedulerDelAction"]:
    TYPES[name] = (name + "Req", name + "Res")
for kind in EVENT_KINDS + ACTION_KINDS:
    setter = kind.replace("Get", "Set", 1)
    TYPES[kind] = (kind + "Req", kind + "Res")
    TYPES[setter] = (setter + "Req", setter + "Res")
assert len(TYPES) == 45, len(TYPES)


def default(t):
    if isinstance(t, str):
        return {"string": "", "int32": 0, "int64": 0, "bool": False}[t]
    if t[0] == "record":
        return {fn: default(ft) for fn, ft in RECORDS[t[1]]}
    if t[0] == "list":
        return []
    return [default(t[1])] * t[2]


CASES = {}
for type_name, (req, res) in TYPES.items():
    CASES[type_name + ".req"] = (req, default(("record", req)))
    CASES[type_name + ".res"] = (res, default(("record", res)))

week = [False] * 672
week[0] = week[95] = week[671] = True
new_event = default(("record", "PelkSetServerManagerNewEventReq"))
new_event.update({"taskId": "t", "eventId": "PelkNewEvent.001", "severity_min": -1,
                  "severity_max": 3, "area_id": 5000000000, "station_id": -2**63,
                  "source_num": 7, "source_name": "Kasse 1", "ex_data": "<x>"})
CASES.update({
    "filled.tasks": ("SchedulerTasksRes", {"taskList": [
        {"id": "a", "name": "Alarm \u00fc", "status": True},
        {"id": "a.b", "name": "", "status": False}]}),
    "filled.set_task": ("SchedulerSetTaskItemReq", {"info": {"id": "n", "name": "Night", "status": True}}),
    "filled.task_item": ("SchedulerGetTaskItemRes", {
        "events": "<item/>", "conditions": "", "actions": "<item><item object=\"x\"/></item>",
        "eventCount": 2, "paramList": [
            {"param": "Date", "description": "d", "allEvents": True, "info": ""},
            {"param": "SourceName", "description": "", "allEvents": False, "info": "One; Two"}]}),
    "filled.time_table": ("SchedulerSetTimeTableReq", {
        "taskId": "t", "eventId": "TimeTableEvent.001", "title": "Nacht", "week": week}),
    "filled.program": ("SchedulerSetStartProgramReq", {
        "taskId": "t", "actionId": "SchedulerStartProgram.002", "programName": "/bin/echo",
        "programArgs": ["%Date%", ""]}),
    "filled.output_action": ("SchedulerGetOutputActionRes", {
        "outputs": "", "output": "output..live..0..dev..3", "delayTime": 30, "persistent": True}),
    "filled.new_event": ("PelkSetServerManagerNewEventReq", new_event),
})

for name, fields in RECORDS.items():
    peer.RECORDS[name] = (G, fields)
peer.CASES.update(CASES)

if __name__ == "__main__":
    sys.exit(peer.main())
