"""The remote settings group (remote_settings_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "remote_settings_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "RemoteSettingsFileInfo": (G, [("size", I), ("date", L), ("dir", S)]),
    "RemoteSettingsGetConfigRes": (G, [("enabled", B), ("path", S)]),
    "RemoteSettingsSetConfigReq": (G, [("enabled", B), ("path", S)]),
    "RemoteSettingsGetFileListResponse": (G, [("nameList", lst(S)),
                                              ("infoList", lst(rec("RemoteSettingsFileInfo")))]),
    "RemoteSettingsGetFileRequest": (G, [("fileId", S)]),
    "RemoteSettingsGetFileResponse": (G, [("dir", S), ("contents", BY)]),
    "SaveFileRequest": (G, [("fileId", S), ("fileInfo", rec("RemoteSettingsFileInfo")), ("contents", BY)]),
    "RemoteSettingsGetConfigReq": (G, []),
    "SaveFileResponse": (G, []),
}


def z(record, /, **kw):
    return zero(RECORDS, record, **kw)


CASES = {
    "rs_set_config_ab": ("RemoteSettingsSetConfigReq", z("RemoteSettingsSetConfigReq", enabled=True, path="ab")),
    "rs_save_new": ("SaveFileRequest", z("SaveFileRequest")),
    "rs_save": ("SaveFileRequest", z("SaveFileRequest", fileId="cfg/main.ini",
                                     fileInfo=z("RemoteSettingsFileInfo", size=10, date=-20, dir="cfg"),
                                     contents=b"[a]\nb=1\n")),
    "rs_file_info": ("RemoteSettingsFileInfo", z("RemoteSettingsFileInfo", size=10, date=20)),
    "rs_file_list_names": ("RemoteSettingsGetFileListResponse", z("RemoteSettingsGetFileListResponse",
                                                                  nameList=["a.ini", "b.ini"])),
    "rs_file_list": ("RemoteSettingsGetFileListResponse", z(
        "RemoteSettingsGetFileListResponse", nameList=["x"],
        infoList=[z("RemoteSettingsFileInfo", size=3, date=1700000000, dir="d\u00fcr"),
                  z("RemoteSettingsFileInfo")])),
    "rs_get_file": ("RemoteSettingsGetFileResponse", z("RemoteSettingsGetFileResponse", dir="etc",
                                                       contents=bytes(range(0, 256, 17)))),
    "rs_get_config_res": ("RemoteSettingsGetConfigRes", z("RemoteSettingsGetConfigRes", path="/opt/cfg")),
    "rs_get_file_req": ("RemoteSettingsGetFileRequest", z("RemoteSettingsGetFileRequest", fileId="f<1>")),
    "rs_empty": ("RemoteSettingsGetConfigReq", {}),
    "rs_save_res": ("SaveFileResponse", {}),
}
