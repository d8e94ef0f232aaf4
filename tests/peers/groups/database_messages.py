"""The database group (database_messages), from its record tables."""
from groups.schema import arr, lst, rec, zero

G = "database_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "DatabaseInfo": (G, [
        ("name", S), ("host", S), ("user", S), ("password", S), ("port", I), ("options", S)]),
    "DatabasePluginInfo": (G, [("name", S), ("description", S)]),
    "SetDatabaseRequest": (G, [("info", rec("DatabaseInfo"))]),
    "SetDatabaseResponse": (G, [("result", B), ("errorString", S)]),
    "GetDatabaseRequest": (G, []),
    "GetDatabaseResponse": (G, [("info", rec("DatabaseInfo")), ("isFileBased", B), ("readOnly", B)]),
    "GetStatusRequest": (G, []),
    "GetStatusResponse": (G, [("openAndReady", B), ("errorString", S)]),
    "GetPluginsRequest": (G, []),
    "GetPluginsResponse": (G, [("pluginList", lst(rec("DatabasePluginInfo")))]),
    "StartCleanRequest": (G, [("to", L)]),
    "StartCleanResponse": (G, [("errorString", S)]),
    "ScheduleCleanRequest": (G, [("days", I), ("hour", I), ("minute", I)]),
    "ScheduleCleanResponse": (G, []),
    "GetCleanupConfigReq": (G, []),
    "GetCleanupConfigRes": (G, [("days", I), ("hour", I), ("minute", I)]),
    "StartBackupRequest": (G, [("cleanup", B), ("from", L), ("to", L), ("pluginList", lst(S))]),
    "StartBackupResponse": (G, [("errorString", S)]),
    "CancelBackupRequest": (G, []),
    "CancelBackupResponse": (G, []),
    "GetBackupStateRequest": (G, []),
    "GetBackupStateResponse": (G, [("canceled", B), ("message", S), ("progress", I)]),
    "SetBackupDatabaseRequest": (G, [("info", rec("DatabaseInfo"))]),
    "SetBackupDatabaseResponse": (G, []),
    "GetBackupDatabaseRequest": (G, []),
    "GetBackupDatabaseResponse": (G, [("info", rec("DatabaseInfo")), ("isFileBased", B), ("readOnly", B)]),
    "ConvertAccessDatabaseRequest": (G, [("path", S)]),
    "ConvertAccessDatabaseResponse": (G, [("itemCount", I)]),
}



def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


CASES = {
    "set_database_new": ("SetDatabaseRequest", z("SetDatabaseRequest")),
    "get_database_res_new": ("GetDatabaseResponse", z("GetDatabaseResponse")),
    "start_backup_new": ("StartBackupRequest", z("StartBackupRequest")),
    "start_clean": ("StartCleanRequest", z("StartCleanRequest", to=1700000000000)),
    "schedule_clean": ("ScheduleCleanRequest", z("ScheduleCleanRequest", days=30, hour=23, minute=50)),
    "cleanup_config_res": ("GetCleanupConfigRes", z("GetCleanupConfigRes", days=0, hour=23, minute=50)),
    "convert_res": ("ConvertAccessDatabaseResponse", z("ConvertAccessDatabaseResponse", itemCount=1234)),
    "set_database": ("SetDatabaseRequest", z("SetDatabaseRequest", info=z("DatabaseInfo", name="tolmarc", host="db.local\\SQL", user="sa", password="s3cr\u00eat", port=5432, options="sslmode=require"))),
    "get_backup_database_res": ("GetBackupDatabaseResponse", z("GetBackupDatabaseResponse", info=z("DatabaseInfo", name="/var/lib/tolmarc/backup"), isFileBased=True, readOnly=False)),
    "plugins_res": ("GetPluginsResponse", z("GetPluginsResponse", pluginList=[z("DatabasePluginInfo", name="DvrEvents", description="Recorder events"), z("DatabasePluginInfo", name="Users", description="")])),
    "start_backup": ("StartBackupRequest", z("StartBackupRequest", cleanup=True, **{"from": -1}, to=1700000000000, pluginList=["DvrEvents", "Users"])),
    "backup_state_res": ("GetBackupStateResponse", z("GetBackupStateResponse", canceled=True, message="Backup finished", progress=3)),
    "status_res": ("GetStatusResponse", z("GetStatusResponse", openAndReady=False, errorString="[unixODBC] no driver")),
    "cancel_backup_req": ("CancelBackupRequest", z("CancelBackupRequest")),
}
