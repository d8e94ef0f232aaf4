"""The door group (door_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "door_messages"
S, I, L, B = "string", "int32", "int64", "bool"

RECORDS = {
    "DoorEvent": (G, [
        ("id", L), ("doorNumber", I), ("doorName", S), ("cardNo", S), ("userId", L), ("time", L),
        ("deivceTime", L), ("direction", I), ("type", I), ("state", I), ("stateString", S), ("data", S)]),
    "DoorLayout": (G, [("layout", S), ("cameras", lst(S)), ("parentGroup", S), ("layoutText", S)]),
    "DoorInfo": (G, [
        ("index", I), ("name", S), ("layout", rec("DoorLayout")), ("alarmState", I), ("mode", I),
        ("physicalState", I), ("supportedActions", lst(I)), ("accessControllerToken", S),
        ("doorPluginName", S)]),
    "DoorAccessControllerInfo": (G, [("token", S), ("doors", lst(I)), ("address", S), ("isAddressValid", B)]),
    "DoorShortInfo": (G, [("index", I), ("name", S)]),
    "DoorUserShortInfo": (G, [("dbId", L), ("name", S)]),
    "DoorEventNotifyData": (G, [("event", rec("DoorEvent"))]),
    "DoorControlSetConfigReq": (G, [("host", S), ("port", I), ("username", S), ("password", S)]),
    "DoorControlGetConfigRes": (G, [("host", S), ("port", I), ("username", S), ("password", S)]),
    "DoorGetListRes": (G, [("doors", lst(rec("DoorInfo")))]),
    "DoorSetModeReq": (G, [("index", I), ("newMode", I)]),
    "DoorSetLayoutReq": (G, [("index", I), ("layout", rec("DoorLayout"))]),
    "DoorEventQueryReq": (G, [
        ("time1", L), ("time2", L), ("doors", lst(I)), ("userId", L), ("cardNo", S), ("direction", I),
        ("type", I), ("state", I), ("desc", B), ("limit", I)]),
    "DoorGetAccessControllersRes": (G, [("controllers", lst(rec("DoorAccessControllerInfo")))]),
    "DoorSetSchedulerEventReq": (G, [
        ("taskId", S), ("eventId", S), ("doorNumber", I), ("cardNo", S), ("userId", L), ("type", I),
        ("state", I), ("direction", I)]),
    "DoorGetSchedulerEventRes": (G, [
        ("doors", lst(rec("DoorShortInfo"))), ("users", lst(rec("DoorUserShortInfo"))), ("doorNumber", I),
        ("cardNo", S), ("userId", L), ("type", I), ("state", I), ("direction", I)]),
    "DoorSetSchedulerActionReq": (G, [
        ("taskId", S), ("actionId", S), ("doorNumber", I), ("newState", I), ("afterState", I),
        ("delayTime", I), ("persistent", B)]),
    "DoorGetSchedulerActionRes": (G, [
        ("doors", lst(rec("DoorShortInfo"))), ("doorNumber", I), ("newState", I), ("afterState", I),
        ("delayTime", I), ("persistent", B)]),
    "DoorGetShortInfoRes": (G, [("doors", lst(rec("DoorShortInfo"))), ("users", lst(rec("DoorUserShortInfo")))]),
    "DoorGetListReq": (G, []),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


EVENT = z("DoorEvent", id=5, doorNumber=-1, doorName="Gate \u00e4", cardNo="0042", userId=17,
          time=1700000000000, deivceTime=1700000000500, direction=1, type=2, state=41,
          stateString="Access granted", data="x")

CASES = {
    "door_event": ("DoorEventNotifyData", z("DoorEventNotifyData", event=EVENT)),
    "door_set_mode": ("DoorSetModeReq", z("DoorSetModeReq", index=2, newMode=1)),
    "door_query_new": ("DoorEventQueryReq", z("DoorEventQueryReq", type=-1, state=-1)),
    "door_set_layout_empty": ("DoorSetLayoutReq", z("DoorSetLayoutReq")),
    "door_list": ("DoorGetListRes", z("DoorGetListRes", doors=[z(
        "DoorInfo", index=3, name="Main", layout=z("DoorLayout", layout="L1", cameras=["cam1", "cam2"],
                                                   parentGroup="G", layoutText="T"),
        alarmState=10, mode=1, physicalState=22, supportedActions=[1, 2, 7], accessControllerToken="tok",
        doorPluginName="onvif")])),
    "door_controllers": ("DoorGetAccessControllersRes", z("DoorGetAccessControllersRes", controllers=[
        z("DoorAccessControllerInfo", token="t", doors=[1, 2], address="10.0.0.9", isAddressValid=True)])),
    "door_scheduler_event_get_new": ("DoorGetSchedulerEventRes", z("DoorGetSchedulerEventRes", doorNumber=-1,
                                                                   type=-1, state=-1)),
    "door_scheduler_action_set_new": ("DoorSetSchedulerActionReq", z("DoorSetSchedulerActionReq", doorNumber=-1,
                                                                     newState=-1, afterState=-1)),
    "door_short_info": ("DoorGetShortInfoRes", z("DoorGetShortInfoRes", doors=[z("DoorShortInfo", index=1,
                                                                                 name="A")],
                                                 users=[z("DoorUserShortInfo", dbId=9, name="Bo")])),
    "door_config": ("DoorControlGetConfigRes", z("DoorControlGetConfigRes", host="h", port=443, username="u",
                                                 password="p")),
    "door_empty_request": ("DoorGetListReq", {}),
}
