"""The alarm-panel group (bolid_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "bolid_messages"
S, I, B = "string", "int32", "bool"

RECORDS = {
    "BolidActionItem": (G, [
        ("id", I), ("action", I), ("camera", I), ("dvrId", S), ("dvrName", S), ("layout", I),
        ("messageCode", S), ("messageText", S), ("addrElement", S), ("addrDevice", S), ("addrPult", S),
        ("addrPort", S), ("addres", S), ("actionText", S)]
        + [("Reserved%d" % n, S) for n in range(1, 10)] + [("Reserved10", I), ("enabled", B)]),
    "BolidConfiguration": (G, [
        ("interfaceAddr", S), ("port", I), ("isEnabled", B), ("orionInterfaceAddr", S), ("orionPort", I),
        ("orionUsername", S), ("orionPassword", S), ("bolidActionsList", lst(rec("BolidActionItem")))]),
    "BolidMessage": (G, [("id", S), ("messageText", S), ("type", I)]),
    "BolidEventDvrItem": (G, [("id", S), ("name", S)]),
    "BolidGetConfigurationResponse": (G, [
        ("configuration", rec("BolidConfiguration")), ("state1", S), ("state2", S)]),
    "BolidGetMessagesListResponse": (G, [("bolidMessagesList", lst(rec("BolidMessage")))]),
    "BolidSetActionItemRequest": (G, [("bolidActionsList", lst(rec("BolidActionItem")))]),
    "BolidSetSchedulerEventReq": (G, [
        ("taskId", S), ("eventId", S), ("deviceId", S), ("type", I), ("severity", I), ("source", I),
        ("user", S), ("dvrId", S), ("messageCode", S), ("messageText", S), ("addrElement", S),
        ("addrDevice", S), ("addrPult", S), ("addrPort", S)]),
    "BolidGetSchedulerEventRes": (G, [
        ("type", I), ("severity", I), ("source", I), ("user", S), ("dvrId", S),
        ("dvrList", lst(rec("BolidEventDvrItem"))), ("messageCode", S), ("messageText", S),
        ("addrElement", S), ("addrDevice", S), ("addrPult", S), ("addrPort", S)]),
    "BolidGetActionItemRequest": (G, []),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


CONFIG = z("BolidConfiguration", port=8090, orionPort=8080)
ACTION = z("BolidActionItem", id=1, action=4, camera=-1, dvrId="dvr1", dvrName="Hall", layout=2,
           messageCode="E100", messageText="Tr\u00e9voga", addrElement="1", addrDevice="2", addrPult="3",
           addrPort="4", addres="x", actionText="Show camera", Reserved5="r5", Reserved10=-7, enabled=True)

CASES = {
    "bolid_config_new": ("BolidGetConfigurationResponse", z("BolidGetConfigurationResponse",
                                                            configuration=CONFIG)),
    "bolid_config_full": ("BolidGetConfigurationResponse", z(
        "BolidGetConfigurationResponse",
        configuration=dict(CONFIG, interfaceAddr="10.0.0.1", isEnabled=True, orionInterfaceAddr="orion",
                           orionUsername="op", orionPassword="pw",
                           bolidActionsList=[ACTION, z("BolidActionItem")]),
        state1="listening", state2="")),
    "bolid_action_new": ("BolidActionItem", z("BolidActionItem")),
    "bolid_scheduler_set_new": ("BolidSetSchedulerEventReq", z("BolidSetSchedulerEventReq", type=-1,
                                                               severity=-1, source=-1)),
    "bolid_scheduler_get": ("BolidGetSchedulerEventRes", z(
        "BolidGetSchedulerEventRes", type=-1, severity=3, source=-1, user="admin",
        dvrList=[z("BolidEventDvrItem", id="dvr1", name="Hall")], messageCode="E100")),
    "bolid_messages": ("BolidGetMessagesListResponse", z("BolidGetMessagesListResponse", bolidMessagesList=[
        z("BolidMessage", id="E100", messageText="Alarm", type=2)])),
    "bolid_empty_request": ("BolidGetActionItemRequest", {}),
}
