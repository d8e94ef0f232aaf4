"""The role "reporting" of recorderpeer.py (recorderpeer.py recorder --role
reporting): a recorder's reporting settings as
the recorder keeps them, written from the record descriptions of the
server-manager client group and of the scheduler's send-report action.

Binary forms (little-endian): bool one byte, int32, int64, a string an int32
count of UTF-16 units and the units.
  account: string address, int32 port, string login, string password,
      string url, bool sslEnabled
  client config: bool binEnabled, account binServer, bool httpEnabled,
      account httpServer, int64 reportsInterval
  dvr id: string dvrId
  send report Get request: string taskId, string actionId; response int32
      severity, int32 source_num, string source_name, string message
  send report Set request: taskId, actionId, then the four fields of the Get
      response; empty response

Commands (empty requests and responses where the list says nothing):
  TmGetClientConfig {FEC9825F-4626-444D-9C7F-AE1DC3FB1C64} -> client config
  TmSetClientConfig {9CECB173-F886-4CCF-A53A-221CA19D08BF} client config
  TmGetClientDvrId  {6ECCA446-027B-4E83-9D49-34D4C2416982} -> dvr id
  TmSetClientDvrId  {9CB41804-BB94-464B-8EBA-6A8DCEC88C0E} dvr id
  PelkGetPelkServerManagerSendReport {4C4BC838-749E-450F-BBD6-A2A4BE1E79C8}
  PelkSetPelkServerManagerSendReport {C84447AB-758A-4CD1-AEE4-A5344E408179}
  message TmGenerateDvrReportMsg {DADA2FB7-675F-4EB3-ADB1-FBBDD3874F7A},
      empty data: counted and acknowledged
A Get answers both passwords empty; a Set with an empty password keeps the
stored one. A Set of the config whose binServer address is "fail.invalid",
and a Set of the id "fail", are answered with code 2 and change nothing.
Send-report actions are kept per "taskId/actionId"; one never stored answers
severity 0, source number 0 and empty texts.

After each command or message it prints "cK did NAME CODE" and then
"cK holds JSON": everything it holds, passwords included, keys sorted.
"""

import json
import struct
import uuid

from cmdpeer import dec_string, enc_string, response
from framing import send_frame


def _gid(text):
    return uuid.UUID(text).bytes_le


GET_CONFIG = _gid("{FEC9825F-4626-444D-9C7F-AE1DC3FB1C64}")
SET_CONFIG = _gid("{9CECB173-F886-4CCF-A53A-221CA19D08BF}")
GET_DVR_ID = _gid("{6ECCA446-027B-4E83-9D49-34D4C2416982}")
SET_DVR_ID = _gid("{9CB41804-BB94-464B-8EBA-6A8DCEC88C0E}")
GET_SEND_REPORT = _gid("{4C4BC838-749E-450F-BBD6-A2A4BE1E79C8}")
SET_SEND_REPORT = _gid("{C84447AB-758A-4CD1-AEE4-A5344E408179}")
REPORT_MSG = _gid("{DADA2FB7-675F-4EB3-ADB1-FBBDD3874F7A}")

NAMES = {GET_CONFIG: "TmGetClientConfig", SET_CONFIG: "TmSetClientConfig",
         GET_DVR_ID: "TmGetClientDvrId", SET_DVR_ID: "TmSetClientDvrId",
         GET_SEND_REPORT: "PelkGetPelkServerManagerSendReport",
         SET_SEND_REPORT: "PelkSetPelkServerManagerSendReport"}

ACCOUNT = ("address", "port", "login", "password", "url", "sslEnabled")


def _account():
    return {"address": "", "port": 0, "login": "", "password": "", "url": "",
            "sslEnabled": False}


# One recorder for every connection of the process.
STATE = {"config": {"binEnabled": True, "binServer": _account(), "httpEnabled": True,
                    "httpServer": _account(), "reportsInterval": 0},
         "dvrId": "", "reports": 0, "actions": {}}


class _Reader:
    def __init__(self, data, offset):
        self.data = data
        self.offset = offset

    def take(self, fmt):
        (value,) = struct.unpack_from(fmt, self.data, self.offset)
        self.offset += struct.calcsize(fmt)
        return value

    def string(self):
        text, self.offset = dec_string(self.data, self.offset)
        return text


def _read_account(r):
    return {"address": r.string(), "port": r.take("<i"), "login": r.string(),
            "password": r.string(), "url": r.string(), "sslEnabled": r.take("<?")}


def _write_account(account, answer):
    # A stored password never leaves the recorder.
    password = "" if answer else account["password"]
    return (enc_string(account["address"]) + struct.pack("<i", account["port"])
            + enc_string(account["login"]) + enc_string(password) + enc_string(account["url"])
            + struct.pack("<?", account["sslEnabled"]))


def _read_config(r):
    return {"binEnabled": r.take("<?"), "binServer": _read_account(r),
            "httpEnabled": r.take("<?"), "httpServer": _read_account(r),
            "reportsInterval": r.take("<q")}


def _write_config(config):
    return (struct.pack("<?", config["binEnabled"]) + _write_account(config["binServer"], True)
            + struct.pack("<?", config["httpEnabled"])
            + _write_account(config["httpServer"], True)
            + struct.pack("<q", config["reportsInterval"]))


def _store_config(new):
    for key in ("binServer", "httpServer"):
        if not new[key]["password"]:
            new[key]["password"] = STATE["config"][key]["password"]
    STATE["config"] = new


def _action(r):
    return r.string() + "/" + r.string()


def _report(conn, name, code):
    conn.say("did %s %d" % (name, code), "holds " + json.dumps(STATE, sort_keys=True))


def request(conn, request_id, type_id, body, offset):
    """Answers one command of the role; False when the type is not one of it."""
    name = NAMES.get(type_id)
    if name is None:
        return False
    r = _Reader(body, offset)
    code, answer = 1, b""
    if type_id == GET_CONFIG:
        answer = _write_config(STATE["config"])
    elif type_id == SET_CONFIG:
        new = _read_config(r)
        if new["binServer"]["address"] == "fail.invalid":
            code = 2
        else:
            _store_config(new)
    elif type_id == GET_DVR_ID:
        answer = enc_string(STATE["dvrId"])
    elif type_id == SET_DVR_ID:
        dvr_id = r.string()
        if dvr_id == "fail":
            code = 2
        else:
            STATE["dvrId"] = dvr_id
    elif type_id == GET_SEND_REPORT:
        held = STATE["actions"].get(_action(r), {"severity": 0, "source_num": 0,
                                                 "source_name": "", "message": ""})
        answer = (struct.pack("<ii", held["severity"], held["source_num"])
                  + enc_string(held["source_name"]) + enc_string(held["message"]))
    elif type_id == SET_SEND_REPORT:
        key = _action(r)
        STATE["actions"][key] = {"severity": r.take("<i"), "source_num": r.take("<i"),
                                 "source_name": r.string(), "message": r.string()}
    send_frame(conn.sock, 1503, response(request_id, code, answer if code == 1 else b""))
    _report(conn, name, code)
    return True


def message(conn, type_id, body, offset):
    """Takes one message of the role; False when the type is not one of it."""
    if type_id != REPORT_MSG:
        return False
    STATE["reports"] += 1
    send_frame(conn.sock, 1504, b"")
    _report(conn, "TmGenerateDvrReportMsg", 1)
    return True


class Role:
    """The role as recorderpeer.py asks for it; it takes no arguments."""

    def __init__(self, argv):
        if argv:
            raise SystemExit("the role reporting takes no arguments")

    def request(self, conn, request_id, type_id, path, body, offset):
        return request(conn, request_id, type_id, body, offset)

    def message(self, conn, type_id, path, body, offset):
        return message(conn, type_id, body, offset)


def make(argv):
    return Role(argv)
