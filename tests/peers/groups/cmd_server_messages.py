"""The login and command-server group (cmd_server_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "cmd_server_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "NetLoginData": (G, [("login", S), ("password", S), ("authType", I), ("authData", BY)]),
    "NetLoginStatusData": (G, [("dvrLogin", S), ("dvrPassword", S), ("userData", BY),
                               ("timeout", L), ("message", S)]),
    "NetLoginStatus": (G, [("status", B), ("reason", I), ("userLogin", S), ("userDescription", S),
                           ("data", rec("NetLoginStatusData"))]),
    "NetAuthData": (G, [("reserved", I), ("authData", BY)]),
    "CmdClientInfo": (G, [("port", I), ("address", S), ("enabled", B), ("login", S),
                          ("password", S), ("authType", I)]),
    "NetSetClientInfoReq": (G, [("info", rec("CmdClientInfo"))]),
    "NetLoggedUser": (G, [("login", S), ("address", S), ("port", I), ("loginTime", L)]),
    "NetGetLoggedUsersRes": (G, [("users", lst(rec("NetLoggedUser")))]),
    "NetBlockedUser": (G, [("login", S), ("address", S), ("blockEndTime", L)]),
    "NetBlockUserReq": (G, [("user", rec("NetBlockedUser")), ("removeBlockade", B)]),
}


def user(login, address, port, time):
    return {"login": login, "address": address, "port": port, "loginTime": time}


CASES = {
    "login": ("NetLoginData", zero(RECORDS, "NetLoginData", login="admin", password="pw")),
    "login_domain": ("NetLoginData", zero(RECORDS, "NetLoginData", authType=1,
                                          authData=bytes.fromhex("6082"))),
    "login_status": ("NetLoginStatus", zero(RECORDS, "NetLoginStatus", status=True, reason=0,
                                            userLogin="admin", userDescription="Administrator",
                                            data=zero(RECORDS, "NetLoginStatusData", timeout=30))),
    "auth_data": ("NetAuthData", {"reserved": 0, "authData": bytes.fromhex("a1b2")}),
    "client_info": ("NetSetClientInfoReq", {"info": zero(RECORDS, "CmdClientInfo", port=4321,
                                                          address="127.0.0.1", enabled=True)}),
    "logged_users": ("NetGetLoggedUsersRes", {"users": [user("a", "10.0.0.1", 50000, 1),
                                                        user("b", "", 0, 2),
                                                        user("c", "h", 1, 3)]}),
    "block_user": ("NetBlockUserReq", {"user": {"login": "ab", "address": "", "blockEndTime": 5},
                                       "removeBlockade": True}),
}
