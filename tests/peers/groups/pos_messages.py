"""The point-of-sale group (pos_messages), from its record tables."""
from groups.schema import arr, lst, rec, zero

G = "pos_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "PosEvent": (G, [
        ("id", L), ("posId", I), ("transactionId", L), ("groupId", L), ("time", L), ("localTime", L),
        ("type", I), ("name", S), ("code", S), ("quantity", L), ("unitPrice", L), ("totalPrice", L),
        ("discount", L), ("toPay", L), ("paymentType", S), ("payment", L), ("change", L), ("tax", L),
        ("cardNo", S), ("cashier", L), ("value", arr(L, 4)), ("data", arr(S, 4)), ("textOSD", S),
        ("rawData", S), ("cashierName", S)]),
    "PosDevice": (G, [
        ("id", I), ("serialPort", S), ("protocol", S), ("description", S), ("auxCamera1", I),
        ("auxCamera2", I), ("additionalPosId", S), ("reserved1", S), ("reserved2", S)]),
    "PosCashier": (G, [("id", L), ("name", S), ("posId", I), ("lastLogin", L)]),
    "PosColumnFilter": (G, [("name", S), ("op", S), ("value", L)]),
    "PosEventNotifyData": (G, [("event", rec("PosEvent")), ("auxCamera1", I), ("auxCamera2", I)]),
    "PosEventQueryRequest": (G, [
        ("startAt", L), ("posId", lst(L)), ("groupId", L), ("transactionId", L), ("transactionList", B),
        ("cashiers", lst(L)), ("time1", L), ("time2", L), ("eventTypes", lst(I)), ("minPrice", L),
        ("maxPrice", L), ("name", S), ("maxEventCount", I), ("column1", rec("PosColumnFilter")),
        ("column2", rec("PosColumnFilter")), ("column3", S), ("column3Name", S)]),
    "PosEventQueryResponse": (G, [("events", lst(rec("PosEvent"))), ("error", S), ("totalCount", I)]),
    "PosCashiersQueryResponse": (G, [("cashiers", lst(rec("PosCashier"))), ("error", S)]),
    "PosGetNextEventsReq": (G, [
        ("time", L), ("posId", I), ("groupRange1", I), ("groupRange2", I), ("eventCount", I)]),
    "PosGetListResponse": (G, [("pos", lst(rec("PosDevice")))]),
    "SetPosSchedulerEventRequest": (G, [
        ("taskId", S), ("eventId", S), ("deviceId", S), ("posId", L), ("eventType", I), ("minPrice", I),
        ("maxPrice", I), ("name", S)]),
    "GetPosSchedulerEventResponse": (G, [
        ("deviceNames", lst(S)), ("deviceIds", lst(S)), ("deviceId", S), ("posId", L), ("eventType", I),
        ("minPrice", I), ("maxPrice", I), ("name", S), ("infoPosList", lst(S)), ("infoPosEvents", lst(S))]),
    "PosColumnNames": (G, [("valueNames", arr(S, 4)), ("dataNames", arr(S, 4))]),
    "PosEventType": (G, [(f, B) for f in (
        "supported", "isTransaction", "isName", "isCode", "isQuantity", "isUnitPrice", "isTotalPrice",
        "isDiscount", "isToPay", "isPaymentType", "isPayment", "isChange", "isTax", "isCardNo",
        "isCashier")] + [("isValue", arr(B, 4)), ("isData", arr(B, 4))]),
    "PosEventTypeConfig": (G, [("eventTypes", lst(rec("PosEventType")))]),
    "PosParsedEvent": (G, [("event", rec("PosEvent")), ("line", S), ("pos", I), ("size", I)]),
    "PosImageInfo": (G, [("name", S), ("subdir", S), ("size", L)]),
    "PosConfigResponse": (G, [
        ("eventNames", lst(S)), ("columns", rec("PosColumnNames")), ("events", rec("PosEventTypeConfig"))]),
    "PosAddProtocolResponse": (G, [("config", rec("PosEventTypeConfig")), ("errors", S)]),
    "PosParseBufferRequest": (G, [("document", S), ("buffer", BY)]),
    "PosParseBufferResponse": (G, [
        ("text", S), ("events", lst(rec("PosParsedEvent"))), ("config", rec("PosEventTypeConfig")),
        ("errors", S)]),
    "GetPosImageListResponse": (G, [("images", lst(rec("PosImageInfo")))]),
    "PosConfigRequest": (G, []),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


NEW_EVENT = z("PosEvent", transactionId=-1, groupId=-1, cashier=-1)
FULL_EVENT = z("PosEvent", id=77, posId=2, transactionId=1234, groupId=9, time=1700000000123,
               localTime=1700003600123, type=3, name="Caf\u00e9 cr\u00e8me", code="4711",
               quantity=2000, unitPrice=12300, totalPrice=24600, discount=-500, toPay=24100,
               paymentType="card", payment=30000, change=5900, tax=1900, cardNo="****1234",
               cashier=-1, value=[1, -2, 2**63 - 1, 0], data=["a", "", "<&>", "\u20ac"],
               textOSD="OSD", rawData="raw\tline", cashierName="Anna")
FLAGS = z("PosEventType", supported=True, isData=[False, False, True, False])
FILTER_NONE = z("PosColumnFilter", value=-1)
QUERY = z("PosEventQueryRequest", groupId=-1, transactionId=-1, minPrice=-1, maxPrice=-1,
          column1=FILTER_NONE, column2=FILTER_NONE)

CASES = {
    "pos_new_notify": ("PosEventNotifyData", z("PosEventNotifyData", event=NEW_EVENT, auxCamera1=-1,
                                               auxCamera2=-1)),
    "pos_full_notify": ("PosEventNotifyData", z("PosEventNotifyData", event=FULL_EVENT, auxCamera1=3,
                                                auxCamera2=-1)),
    "pos_query_new": ("PosEventQueryRequest", QUERY),
    "pos_query_lists": ("PosEventQueryRequest", dict(QUERY, posId=[0, 5], eventTypes=[1, 2, 3])),
    "pos_query_response_empty": ("PosEventQueryResponse", z("PosEventQueryResponse")),
    "pos_get_list_one": ("PosGetListResponse", z("PosGetListResponse", pos=[
        z("PosDevice", auxCamera1=-1, auxCamera2=-1)])),
    "pos_config_new": ("PosConfigResponse", z("PosConfigResponse")),
    "pos_event_type_flags": ("PosEventType", FLAGS),
    "pos_add_protocol_empty": ("PosAddProtocolResponse", z("PosAddProtocolResponse")),
    "pos_parse_buffer": ("PosParseBufferRequest", z("PosParseBufferRequest", buffer=bytes.fromhex("0aff00"))),
    "pos_parse_response": ("PosParseBufferResponse", z("PosParseBufferResponse", text="abc", events=[
        z("PosParsedEvent", event=FULL_EVENT, line="abc", pos=1, size=2)],
        config=z("PosEventTypeConfig", eventTypes=[FLAGS, z("PosEventType")]), errors="line 3")),
    "pos_image_list_one": ("GetPosImageListResponse", z("GetPosImageListResponse", images=[
        z("PosImageInfo", name="ab", subdir="products")])),
    "pos_scheduler_get": ("GetPosSchedulerEventResponse", z(
        "GetPosSchedulerEventResponse", deviceNames=["Shop"], deviceIds=["dvr1"], deviceId="dvr1", posId=-1,
        eventType=-1, minPrice=100, maxPrice=250000, name="%milk%", infoPosList=["", "Till 2"],
        infoPosEvents=["Sale"])),
    "pos_empty_request": ("PosConfigRequest", {}),
}
