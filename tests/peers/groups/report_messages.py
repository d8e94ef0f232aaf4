"""The report group (report_messages), from its record tables."""
from groups.schema import arr, lst, new_record, rec

G = "report_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "ReportDate": (G, [("year", I), ("month", I), ("day", I)]),
    "ReportTime": (G, [("hour", I), ("minute", I), ("second", I)]),
    "ReportCreateReq": (G, [("query", S), ("columnsCount", I)]),
    "ReportCreateRow": (G, [
        ("date", rec("ReportDate")), ("time", rec("ReportTime")), ("name", S), ("source", I), ("count", L),
        ("values", arr(L, 5))]),
    "ReportCreateRes": (G, [("rows", lst(rec("ReportCreateRow"))), ("errorMessage", S)]),
    "ReportQueryReq": (G, [
        ("reportId", I), ("date1", rec("ReportDate")), ("date2", rec("ReportDate")), ("column", I),
        ("groupByTime", B), ("groupBySource", B), ("groupByName", B), ("groupByDvr", B), ("scale", S),
        ("aggregateFunction", S), ("dvrIds", lst(S)), ("nameIds", lst(I))]),
    "ReportQueryRow": (G, [
        ("dvr_id", S), ("name_id", I), ("source", I), ("time", I), ("date", S), ("value", L)]),
    "ReportQueryRes": (G, [("rows", lst(rec("ReportQueryRow")))]),
    "ReportGetConfigReq": (G, [("reportId", I)]),
    "ReportNameInfo": (G, [("id", I), ("name", S)]),
    "ReportGroupsInfo": (G, [("nameDescription", S), ("sourceDescription", S), ("sourceType", I)]),
    "ReportColumnInfo": (G, [("div", I), ("name", S), ("type", S)]),
    "ReportGetConfigRes": (G, [
        ("scale", S), ("names", lst(rec("ReportNameInfo"))), ("groups", rec("ReportGroupsInfo")),
        ("columns", lst(rec("ReportColumnInfo")))]),
    "ReportGetDvrNamesReq": (G, []),
    "ReportDvrInfo": (G, [("id", S), ("name", S)]),
    "ReportGetDvrNamesRes": (G, [("dvrs", lst(rec("ReportDvrInfo")))]),
    "ReportGetInfoReq": (G, []),
    "ReportInfo": (G, [("id", I), ("description", S), ("active", B)]),
    "ReportGetInfoRes": (G, [("info", lst(rec("ReportInfo"))), ("hour", S)]),
    "ReportActiveInfo": (G, [("id", I), ("active", B)]),
    "ReportSetInfoReq": (G, [("hour", S), ("active", lst(rec("ReportActiveInfo")))]),
    "ReportSetInfoRes": (G, []),
    "ReportGetStatusReq": (G, [("from", L), ("errorsOnly", B)]),
    "ReportStatusInfo": (G, [
        ("reportId", I), ("date", L), ("deviceId", S), ("status", B), ("error", S), ("deviceName", S),
        ("reportName", S)]),
    "ReportGetStatusRes": (G, [("status", lst(rec("ReportStatusInfo")))]),
    "ReportEmpty": (G, []),
}

# Fields whose new value is not zero, false or empty.
DEFAULTS = {
    "ReportCreateReq": {"columnsCount": 5},
}


def z(name, /, **kw):
    """A new record (its defaults, nested records new too) with overrides."""
    return new_record(RECORDS, DEFAULTS, name, **kw)


CASES = {
    "query_req_new": ("ReportQueryReq", z("ReportQueryReq")),
    "query_req_stored": ("ReportQueryReq", z("ReportQueryReq", reportId=3, date1=z("ReportDate", year=2024, month=2, day=29), date2=z("ReportDate", year=2024, month=3, day=1), column=4, groupByTime=True, groupBySource=False, groupByName=True, groupByDvr=True, scale="weekday", aggregateFunction="avg", dvrIds=["pelk.00ff", "Filiale \u00c4"], nameIds=[0, -1, 2147483647])),
    "create_req_new": ("ReportCreateReq", z("ReportCreateReq")),
    "create_res": ("ReportCreateRes", z("ReportCreateRes", rows=[z("ReportCreateRow", date=z("ReportDate", year=2023, month=12, day=31), time=z("ReportTime", hour=23, minute=45, second=59), name="Kasse 1", source=2, count=10, values=[1, -2, 3, 9223372036854775807, -9223372036854775808])], errorMessage="")),
    "config_req": ("ReportGetConfigReq", z("ReportGetConfigReq", reportId=12)),
    "config_res": ("ReportGetConfigRes", z("ReportGetConfigRes", scale="day", names=[z("ReportNameInfo", id=1, name="a")], groups=z("ReportGroupsInfo", nameDescription="Item", sourceDescription="Camera", sourceType=1), columns=[z("ReportColumnInfo", div=100, name="Sum", type="avg"), z("ReportColumnInfo", div=0, name="n", type="sum")])),
    "status_req": ("ReportGetStatusReq", z("ReportGetStatusReq", **{"from": 1700000000000}, errorsOnly=True)),
    "status_res": ("ReportGetStatusRes", z("ReportGetStatusRes", status=[z("ReportStatusInfo", reportId=1, date=1699920000000, deviceId="d", status=True, error="OK", deviceName="Front", reportName="People")])),
    "query_res": ("ReportQueryRes", z("ReportQueryRes", rows=[z("ReportQueryRow", dvr_id="", name_id=-1, source=-1, time=95, date="95", value=7)])),
    "info_res": ("ReportGetInfoRes", z("ReportGetInfoRes", info=[z("ReportInfo", id=1, description="People", active=True)], hour="01:30:00")),
    "set_info_req": ("ReportSetInfoReq", z("ReportSetInfoReq", hour="01:30:00", active=[z("ReportActiveInfo", id=1, active=False)])),
    "dvr_names_res": ("ReportGetDvrNamesRes", z("ReportGetDvrNamesRes", dvrs=[z("ReportDvrInfo", id="pelk.1", name="Front")])),
    "empty": ("ReportEmpty", z("ReportEmpty")),
}
