"""The plate recognition group (lpr_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "lpr_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "LprEvent": (G, [
        ("id", L), ("time", L), ("localTime", L), ("time2", L), ("licenceNo", S), ("source", I),
        ("direction", I), ("regionId", I), ("regionName", S), ("plateImg", BY), ("screenshots", lst(BY)),
        ("owner", L), ("status", I), ("exData", S)]),
    "LprChannel": (G, [
        ("number", I), ("direction", I), ("trace", B), ("stream", I), ("screenshotChannel", I),
        ("screenshotStream", I), ("openGate", B), ("gate", I), ("videoResize", B), ("mask", BY),
        ("detectMotion", B), ("detectInput", B), ("input", I)]),
    "LprNumberedName": (G, [("number", I), ("name", S)]),
    "LprDeviceInfo": (G, [("id", S), ("name", S), ("cameras", lst(I)), ("cameraNames", lst(S))]),
    "LprEventNotifyData": (G, [("event", rec("LprEvent")), ("dvrId", S)]),
    "LprQueryReq": (G, [
        ("time1", L), ("time2", L), ("arriveTime1", L), ("arriveTime2", L), ("licenceNo", S),
        ("fuzzyMatch", B), ("direction", I), ("sources", lst(I)), ("regions", lst(I)), ("owner", L),
        ("status", I), ("notLeft", B), ("stayedLongerThan", I), ("limit", I), ("plateImg", B),
        ("screenshots", B), ("sortDesc", B)]),
    "LprQueryRes": (G, [("events", lst(rec("LprEvent"))), ("overflow", B)]),
    "LprGetDetailsReq": (G, [("time", L), ("licenceNo", S), ("source", I)]),
    "LprGetDetailsRes": (G, [("plateImg", BY), ("screenshots", lst(BY))]),
    "SetLprConfigReq": (G, [("path", S), ("countries", lst(S)), ("channels", lst(rec("LprChannel")))]),
    "GetLprConfigReq": (G, []),
    "GetLprConfigRes": (G, [
        ("path", S), ("maxChannelCount", I), ("availableCountries", lst(S)),
        ("availableChannels", lst(rec("LprNumberedName"))), ("availableGates", lst(rec("LprNumberedName"))),
        ("availableInputs", lst(rec("LprNumberedName"))), ("countries", lst(S)),
        ("channels", lst(rec("LprChannel")))]),
    "SetLprSchedulerEventReq": (G, [
        ("taskId", S), ("eventId", S), ("deviceId", S), ("licenceNo", S), ("direction", I), ("owner", L),
        ("source", I), ("status", I)]),
    "GetLprSchedulerEventReq": (G, [("taskId", S), ("eventId", S)]),
    "GetLprSchedulerEventRes": (G, [
        ("devicesInfo", lst(rec("LprDeviceInfo"))), ("deviceId", S), ("licenceNo", S), ("direction", I),
        ("owner", L), ("source", I), ("status", I)]),
    "SetLprConfigRes": (G, []),
}


def z(record, /, **kw):
    return zero(RECORDS, record, **kw)


EVENT = z("LprEvent", id=12, time=1700000000000, localTime=1700003600000, time2=-1, licenceNo="WX 123\u00c4",
          source=2, direction=1, regionId=48, regionName="PL", plateImg=bytes.fromhex("89504e47"),
          screenshots=[bytes.fromhex("ffd8"), b""], owner=-5, status=3, exData="<x a='1'/>")
CHANNEL = z("LprChannel", number=1, direction=2, trace=True, stream=1, screenshotChannel=3, screenshotStream=0,
            openGate=True, gate=4, mask=bytes.fromhex("00ff"), detectInput=True, input=7)

CASES = {
    "lpr_query_new": ("LprQueryReq", z("LprQueryReq", plateImg=True)),
    "lpr_notify_new": ("LprEventNotifyData", z("LprEventNotifyData")),
    "lpr_notify_full": ("LprEventNotifyData", z("LprEventNotifyData", event=EVENT, dvrId="dvr.1")),
    "lpr_query_full": ("LprQueryReq", z("LprQueryReq", time1=1, time2=2, licenceNo="AB", fuzzyMatch=True,
                                        sources=[1, -2], regions=[3], limit=100, plateImg=False,
                                        screenshots=True, sortDesc=True)),
    "lpr_query_res": ("LprQueryRes", z("LprQueryRes", events=[EVENT, z("LprEvent")], overflow=True)),
    "lpr_details_res": ("LprGetDetailsRes", z("LprGetDetailsRes", plateImg=b"\x01", screenshots=[b"\x02\x03"])),
    "lpr_set_config": ("SetLprConfigReq", z("SetLprConfigReq", path="C:/lpr", countries=["PL", "DE"],
                                            channels=[CHANNEL])),
    "lpr_get_config_res": ("GetLprConfigRes", z(
        "GetLprConfigRes", path="p", maxChannelCount=4, availableCountries=["PL"],
        availableChannels=[z("LprNumberedName", number=1, name="Cam 1")],
        availableGates=[z("LprNumberedName", number=2, name="")], countries=["PL"], channels=[CHANNEL])),
    "lpr_scheduler_get_res": ("GetLprSchedulerEventRes", z(
        "GetLprSchedulerEventRes", devicesInfo=[z("LprDeviceInfo", id="d1", name="Gate", cameras=[1, 2],
                                                  cameraNames=["a", "b"])],
        deviceId="d1", licenceNo="X", direction=-1, owner=2**40, source=1, status=2)),
    "lpr_scheduler_set": ("SetLprSchedulerEventReq", z(
        "SetLprSchedulerEventReq", taskId="t", eventId="e", deviceId="d", licenceNo="L", direction=1,
        owner=-1, source=2, status=3)),
    "lpr_get_config_req": ("GetLprConfigReq", {}),
}
