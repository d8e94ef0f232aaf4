"""The server_manager_client_messages group, from its record tables."""
G = "server_manager_client_messages"
S = "string"
ACCOUNT = ("record", "TmServerAccount")

RECORDS = {
    "TmServerAccount": (G, [
        ("address", S), ("port", "int32"), ("login", S), ("password", S), ("url", S),
        ("sslEnabled", "bool")]),
    "TmClientConfig": (G, [
        ("binEnabled", "bool"), ("binServer", ACCOUNT), ("httpEnabled", "bool"),
        ("httpServer", ACCOUNT), ("reportsInterval", "int64")]),
    "TmClientDvrConfig": (G, [("dvrId", S)]),
    "TmClientNoData": (G, []),
    "TmClientAccountInfoReq": (G, [("login", S), ("password", S)]),
    "TmConfigureDvrReq": (G, [
        ("address", S), ("port", "int32"), ("login", S), ("password", S), ("binEnabled", "bool"),
        ("binServer", ACCOUNT), ("reportsInterval", "int64")]),
    "TmConfigureDvrRes": (G, [("dvrId", S), ("schema", S)]),
    "TessalSignal": (G, [("NR", "int32"), ("TS", "int64")] +
                     [(n, S) for n in ("HN", "C", "E1", "E2", "E3", "E4", "E5", "V")]),
    "TessalTest": (G, [("NR", "int32"), ("TS", "int64"), ("HN", S)]),
}

EMPTY_ACCOUNT = {"address": "", "port": 0, "login": "", "password": "", "url": "",
                 "sslEnabled": False}
BIN = {"address": "tolmarc.example", "port": 4321, "login": "", "password": "p<w>",
       "url": "", "sslEnabled": True}
HTTP = {"address": "10.1.1.1", "port": 8080, "login": "rec", "password": "x",
        "url": "/notify?a=1&b=2", "sslEnabled": False}

CASES = {
    "config_default": ("TmClientConfig", {
        "binEnabled": True, "binServer": EMPTY_ACCOUNT, "httpEnabled": True,
        "httpServer": EMPTY_ACCOUNT, "reportsInterval": 0}),
    "config": ("TmClientConfig", {
        "binEnabled": False, "binServer": BIN, "httpEnabled": True, "httpServer": HTTP,
        "reportsInterval": 15 * 60000}),
    "dvr_config": ("TmClientDvrConfig", {"dvrId": "pelk.abc"}),
    "no_data": ("TmClientNoData", {}),
    "account_info": ("TmClientAccountInfoReq", {"login": "admin", "password": "\u00e4"}),
    "configure_req": ("TmConfigureDvrReq", {
        "address": "192.0.2.4", "port": 80, "login": "admin", "password": "pw",
        "binEnabled": True, "binServer": BIN, "reportsInterval": 2**33}),
    "configure_res": ("TmConfigureDvrRes", {"dvrId": "pelk.1", "schema": "<device/>"}),
    "signal": ("TessalSignal", {"NR": -3, "TS": 1700000000123, "HN": "host", "C": "c",
                                "E1": "", "E2": "2", "E3": "", "E4": "4", "E5": "", "V": "1.0"}),
    "test_default": ("TessalTest", {"NR": 0, "TS": 0, "HN": ""}),
}
