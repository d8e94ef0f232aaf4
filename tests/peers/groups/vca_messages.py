"""The video-analytics group (vca_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "vca_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "VcaRect": (G, [("x1", I), ("y1", I), ("x2", I), ("y2", I)]),
    "VcaDirection": (G, [("dx", I), ("dy", I)]),
    "VcaEvent": (G, [
        ("id", L), ("source", I), ("time1", L), ("time2", L), ("localTime1", L), ("localTime2", L),
        ("type", S), ("rect", rec("VcaRect")), ("dir", rec("VcaDirection")), ("speed", I), ("ruleName", S),
        ("zoneName", S), ("className", S)]),
    "VcaNamedItem": (G, [("id", S), ("name", S)]),
    "VcaConfigItem": (G, [("id", I), ("name", S), ("sources", BY)]),
    "VcaEventNotifyData": (G, [("event", rec("VcaEvent")), ("dvrId", S)]),
    "VcaQueryReq": (G, [
        ("time1", L), ("time2", L), ("sources", lst(I)), ("rules", lst(S)), ("zones", lst(S)),
        ("types", lst(S)), ("classes", lst(S)), ("limit", I)]),
    "VcaQueryRes": (G, [("events", lst(rec("VcaEvent"))), ("overflow", B)]),
    "VcaGetInfoReq": (G, []),
    "VcaGetInfoRes": (G, [
        ("types", lst(rec("VcaNamedItem"))), ("rules", lst(rec("VcaConfigItem"))),
        ("zones", lst(rec("VcaConfigItem"))), ("classes", lst(rec("VcaConfigItem")))]),
    "VcaSetSchedulerEventReq": (G, [
        ("taskId", S), ("eventId", S), ("deviceId", S), ("source", L), ("type", S), ("rule", S),
        ("zone", S), ("classId", S), ("maxDuration", L)]),
    "VcaGetSchedulerEventReq": (G, [("taskId", S), ("eventId", S), ("deviceToDescribe", S)]),
    "VcaGetSchedulerEventRes": (G, [
        ("devices", lst(rec("VcaNamedItem"))), ("types", lst(rec("VcaNamedItem"))),
        ("rules", lst(rec("VcaConfigItem"))), ("zones", lst(rec("VcaConfigItem"))),
        ("classes", lst(rec("VcaConfigItem"))), ("source", L), ("deviceId", S), ("type", S), ("rule", S),
        ("zone", S), ("classId", S), ("maxDuration", L)]),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


EVENT = z("VcaEvent", id=2**40, source=1, time1=1700000000000, time2=0, localTime1=1700003600000,
          type="line", rect=z("VcaRect", x1=-5, y1=10, x2=300, y2=200), dir=z("VcaDirection", dx=1, dy=-1),
          speed=12, ruleName="r\u00fcle", zoneName="door", className="person")
ZONE = z("VcaConfigItem", id=3, name="door", sources=bytes([1, 0, 1]))

CASES = {
    "vca_notify": ("VcaEventNotifyData", z("VcaEventNotifyData", event=EVENT, dvrId="dvr1")),
    "vca_notify_new": ("VcaEventNotifyData", z("VcaEventNotifyData")),
    "vca_query_new": ("VcaQueryReq", z("VcaQueryReq")),
    "vca_query": ("VcaQueryReq", z("VcaQueryReq", time1=1, time2=2, sources=[0, 3], rules=["a"], zones=[],
                                   types=["line", ""], classes=["person"], limit=500)),
    "vca_query_res": ("VcaQueryRes", z("VcaQueryRes", events=[EVENT], overflow=True)),
    "vca_info": ("VcaGetInfoRes", z("VcaGetInfoRes", types=[z("VcaNamedItem", id="line", name="Line")],
                                    zones=[ZONE])),
    "vca_scheduler_set": ("VcaSetSchedulerEventReq", z("VcaSetSchedulerEventReq", taskId="t", eventId="e",
                                                       deviceId="dvr1", source=-1, maxDuration=30000)),
    "vca_scheduler_get": ("VcaGetSchedulerEventRes", z(
        "VcaGetSchedulerEventRes", devices=[z("VcaNamedItem", id="dvr1", name="Hall")], rules=[ZONE],
        source=2, deviceId="dvr1", type="line", maxDuration=2**33)),
    "vca_empty_request": ("VcaGetInfoReq", {}),
}
