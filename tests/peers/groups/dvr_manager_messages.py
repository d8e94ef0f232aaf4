"""The dvr_manager_messages group, from its record tables."""
G = "dvr_manager_messages"
S = "string"

RECORDS = {
    "DvrInfo": (G, [
        ("dvrId", S), ("name", S), ("description", S), ("schema", S), ("type", "int32"),
        ("address", S), ("port", "int32"), ("backupPort", "int32"), ("adminLogin", S),
        ("adminPassword", S), ("userLogin", S), ("userPassword", S),
        ("reportInterval", "int32"), ("online", "int32"), ("lastAlarmId", "int64"),
        ("lastReportId", "int64"), ("lastReportData", S)]),
    "DvrAlarm": (G, [("alarmId", "int64"), ("sourceName", S), ("message", S)]),
    "DvrSetData": (G, [
        ("dvrId", S), ("name", S), ("description", S), ("address", S), ("port", "int32"),
        ("backupPort", "int32"), ("adminLogin", S), ("adminPassword", S), ("userLogin", S),
        ("userPassword", S)]),
    "DvrListChangedData": (G, []),
    "DvrChangedData": (G, [("dvrId", S)]),
    "DvrAddGroupReq": (G, [("groupId", S), ("parentId", S), ("name", S)]),
    "DvrDelGroupReq": (G, [("groupId", S)]),
    "DvrSetGroupNameReq": (G, [("groupId", S), ("name", S)]),
    "DvrAddReq": (G, [("groupId", S), ("dvr", ("record", "DvrInfo"))]),
    "DvrDelReq": (G, [("dvrId", S)]),
    "DvrSetReq": (G, [("data", ("record", "DvrSetData"))]),
    "DvrMoveReq": (G, [("itemId", S), ("newParentId", S)]),
    "DvrGetTreeReq": (G, []),
    "DvrGetTreeRes": (G, [("dvrTree", S)]),
    "DvrGetListReq": (G, []),
    "DvrGetListRes": (G, [("dvrList", ("list", ("record", "DvrInfo"), "item")),
                          ("alarmList", ("list", ("record", "DvrAlarm"), "item"))]),
    "DvrGetReq": (G, [("dvrId", S)]),
    "DvrGetRes": (G, [("dvr", ("record", "DvrInfo")), ("alarm", ("record", "DvrAlarm"))]),
    "DvrConfirmAlarmReq": (G, [("dvrId", S)]),
}
for _empty in ("DvrAddGroupRes", "DvrDelGroupRes", "DvrSetGroupNameRes", "DvrAddRes", "DvrDelRes",
               "DvrSetRes", "DvrMoveRes", "DvrConfirmAlarmRes"):
    RECORDS[_empty] = (G, [])

SAMPLE_DVR = {
    "dvrId": "pelk.0123456789abcdef0123456789abcdef", "name": "Gate <north>",
    "description": "<b>Lager & Hof</b>", "schema": '<device name="x"/>', "type": 1,
    "address": "10.0.0.7", "port": 9000, "backupPort": -1, "adminLogin": "admin",
    "adminPassword": "p\u00e4ss", "userLogin": "", "userPassword": "u", "reportInterval": 15,
    "online": 1, "lastAlarmId": 2**40 + 3, "lastReportId": -5,
    "lastReportData": '<report time="1"><a/></report>'}
SAMPLE_ALARM = {"alarmId": 77, "sourceName": "C1 Door", "message": "Motion \u20ac"}
DEFAULT_DVR = {fn: (0 if ft != S else "") for fn, ft in RECORDS["DvrInfo"][1]}
TREE = ('<item text="DVRs" object="group.root" icon="folder" group="1">\n'
        ' <item text="Gate" object="pelk.1" icon="pelk"/>\n</item>\n')

CASES = {
    "dvr_info": ("DvrInfo", SAMPLE_DVR),
    "add_req": ("DvrAddReq", {"groupId": "group.root", "dvr": SAMPLE_DVR}),
    "set_req": ("DvrSetReq", {"data": {
        "dvrId": "pelk.1", "name": "n", "description": "", "address": "host", "port": 1,
        "backupPort": 2, "adminLogin": "a", "adminPassword": "b", "userLogin": "c",
        "userPassword": "d"}}),
    "get_list_res": ("DvrGetListRes", {"dvrList": [SAMPLE_DVR, DEFAULT_DVR],
                                       "alarmList": [SAMPLE_ALARM]}),
    "get_list_empty": ("DvrGetListRes", {"dvrList": [], "alarmList": []}),
    "get_res": ("DvrGetRes", {"dvr": SAMPLE_DVR, "alarm": SAMPLE_ALARM}),
    "tree_res": ("DvrGetTreeRes", {"dvrTree": TREE}),
    "move_req": ("DvrMoveReq", {"itemId": "group.a", "newParentId": "pelk.2"}),
    "list_changed": ("DvrListChangedData", {}),
}
