"""The dvr_events_messages group, from its record tables."""
G = "dvr_events_messages"
S = "string"
I32 = "int32"
I64 = "int64"
EVENT = ("record", "DvrEvent")

RECORDS = {
    "DvrEvent": (G, [
        ("id", I64), ("time1", I64), ("time2", I64), ("localTime1", I64), ("localTime2", I64),
        ("dvrId", S), ("sourceType", S), ("source", I32), ("sourceName", S), ("user", S),
        ("type", I32), ("severity", I32), ("message", S), ("value", I64), ("flags", I64),
        ("data", S)]),
    "DvrEventNotifyData": (G, [("event", EVENT), ("password", S)]),
    "DvrEventBrowseReq": (G, [
        ("time1", I64), ("time2", I64), ("types", ("list", I32, "item")),
        ("severities", ("list", I32, "item")), ("source", I32), ("user", S),
        ("dvrIds", ("list", S, "item")), ("limit", I32)]),
    "DvrEventBrowseRes": (G, [("events", ("list", EVENT, "item")), ("overflow", "bool")]),
    "DvrEventGetServerRes": (G, [("interfaceAddr", S), ("port", I32), ("password", S)]),
    "DvrEventSetServerReq": (G, [("interfaceAddr", S), ("port", I32), ("password", S)]),
    "DvrEventGetMyIPAddrRes": (G, [("address", S)]),
    "DvrEventDvrItem": (G, [("id", S), ("name", S)]),
    "DvrGetSchedulerEventReq": (G, [("taskId", S), ("eventId", S)]),
    "DvrGetSchedulerEventRes": (G, [
        ("type", I32), ("severity", I32), ("source", I32), ("user", S), ("dvrId", S),
        ("dvrList", ("list", ("record", "DvrEventDvrItem"), "item"))]),
    "DvrSetSchedulerEventReq": (G, [
        ("taskId", S), ("eventId", S), ("deviceId", S), ("type", I32), ("severity", I32),
        ("source", I32), ("user", S), ("dvrId", S)]),
}
for _empty in ("DvrEventGetServerReq", "DvrEventSetServerRes", "DvrEventGetMyIPAddrReq",
               "DvrSetSchedulerEventRes"):
    RECORDS[_empty] = (G, [])

DEFAULT_EVENT = {fn: (-1 if fn == "source" else "" if ft == S else 0)
                 for fn, ft in RECORDS["DvrEvent"][1]}
SAMPLE_EVENT = {
    "id": 123456789012, "time1": 1700000000000, "time2": 0, "localTime1": 1700003600000,
    "localTime2": 0, "dvrId": "pelk.9", "sourceType": "video", "source": 2,
    "sourceName": "C3 Einfahrt <S\u00fcd>", "user": "", "type": 31, "severity": 2,
    "message": "Motion & more", "value": -7, "flags": 2**62, "data": "opaque\u20ac"}

CASES = {
    "event_default": ("DvrEvent", DEFAULT_EVENT),
    "event": ("DvrEvent", SAMPLE_EVENT),
    "notify": ("DvrEventNotifyData", {"event": SAMPLE_EVENT, "password": "s3cret"}),
    "browse_default": ("DvrEventBrowseReq", {
        "time1": 0, "time2": 0, "types": [], "severities": [], "source": -1, "user": "",
        "dvrIds": [], "limit": 50}),
    "browse": ("DvrEventBrowseReq", {
        "time1": 1, "time2": 2**41, "types": [11, 31, 40], "severities": [0, 3], "source": 4,
        "user": "ad%", "dvrIds": ["pelk.1", ""], "limit": 500}),
    "browse_res": ("DvrEventBrowseRes", {"events": [SAMPLE_EVENT, DEFAULT_EVENT], "overflow": True}),
    "browse_res_empty": ("DvrEventBrowseRes", {"events": [], "overflow": False}),
    "get_server_res": ("DvrEventGetServerRes", {"interfaceAddr": "0.0.0.0", "port": 1234,
                                                "password": "pw"}),
    "my_ip_res": ("DvrEventGetMyIPAddrRes", {"address": "203.0.113.5"}),
    "get_scheduler_res": ("DvrGetSchedulerEventRes", {
        "type": -1, "severity": 1, "source": -1, "user": "u", "dvrId": "tolmarc",
        "dvrList": [{"id": "tolmarc", "name": "Server"}, {"id": "pelk.2", "name": ""}]}),
    "set_scheduler_req": ("DvrSetSchedulerEventReq", {
        "taskId": "task.1", "eventId": "event.2", "deviceId": "tolmarc", "type": 40,
        "severity": -1, "source": 0, "user": "", "dvrId": "pelk.2"}),
    "get_server_req": ("DvrEventGetServerReq", {}),
}
