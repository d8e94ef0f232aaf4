#!/usr/bin/python3
"""Independent simulator of a video-server connection manager and of the
camera channels behind it, written from the record tables of the video-server
group (groups/pelk_messages.py, coded as in iocodec_peer.py) and the command
channel's frames (cmdpeer.py: 1501 message, 1502 request, 1503 response,
1504 acknowledgement).

It listens on 127.0.0.1, prints "port N" and serves any number of command
connections at once, all on one state: the console bridges the manager's
object to one connection and each camera channel to another.

Connection manager (any path that does not start with "video"):
  PelkGetServerList {8364C766-97BB-4FF2-B127-5B1C8E8B19AE} -> serverIds,
      serverList (one QPelkServerInfo per id, in id order)
  PelkSetServer {E11C23BE-B9D8-420A-9047-C8D33605393C} id, server -> serverId:
      an empty id stores the server under the next free "pelk.NNN" (with
      --foreign-ids "vs-N"); any other id stores or replaces it under that id
  PelkDelServer {0F9F05E0-0A92-4A60-8A54-2BBD86FA8525} serverId: code 2 for
      an unknown id
  PelkGetServerStates {A47EF9D3-6630-4D0F-ACC8-551E39127E28} -> serverStates,
      one text per server in list order
  PelkGetServerStates2 {A030F2FE-0581-42D9-9CBF-E7E2B40DAA7D} -> ids,
      serverStates
Camera channels (paths "video..live..0..ID..N"):
  PelkGetCameraInfo {57F993F7-631E-47D6-9120-567D7C908B95} -> info
  PelkSetCameraInfo {0475F611-4EED-4B9F-BE98-2923EBCEA632} info
  PelkGetVideoChannelInfo {976F3299-3418-4AF9-98F2-7DFF5079F707} -> info, the
      capabilities (--capabilities)
  PelkGetVideoChannelSettings {A365B8DA-1C49-49EC-8E60-CB398CF42E21} -> settings
  PelkSetVideoChannelSettings {6526D860-2EC9-4BF1-A4D7-D5B94CB164FA} settings
      -> error (empty)
  messages PtzSetPresetNameMsg {48AA5311-0060-4ECB-8EA2-8C93391ED915} (preset,
      name) and PtzDelPresetNameMsg {7D3A97EB-85AD-457E-B570-D404D069F070}
      (preset): recorded and acknowledged
Other types are answered with 7, requests that cannot be read with 2.

Options:
  --server ADDRESS,PORT,LOGIN,PASSWORD   a server at start (repeatable; ids
                                         as for an empty id)
  --foreign-ids     ids chosen here are "vs-N" instead of "pelk.NNN"
  --state ID=TEXT   the state text of a server (default "Connecting")
  --drop-ids K      the server list's answer carries K ids fewer than servers
  --camera JSON     fields of the camera's QPelkCameraInfo
  --capabilities J  fields of the channel's QPelkVideoChannelInfo
  --settings JSON   fields of the channel's QPelkVideoChannelSettings
                    (J and JSON: a JSON object, or the name of a file holding one)
  --fail NAME       requests of the command NAME are answered with code 2
Control lines on standard input: "state ID TEXT" changes a state text.
Output: "port N"; per command "did NAME CODE" and then what it holds:
"servers JSON" (a list of [id, address, port, login, password]), "states
JSON", "camera JSON", "settings JSON"; per message "preset-set N NAME" or
"preset-del N" and "presets JSON"; "eof" when a connection closes.
"""

import json
import os
import struct
import socket
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as codec  # noqa: E402
from cmdpeer import dec_path, response  # noqa: E402
from framing import out, read_frame, send_frame  # noqa: E402
from groups import pelk_messages as group  # noqa: E402
from groups.schema import lst, rec  # noqa: E402

S, I = "string", "int32"
codec.RECORDS.update(group.RECORDS)
codec.RECORDS.update({
    "PelkDelServerRequest": (group.G, [("serverId", S)]),
    "PelkGetServerStatesResponse": (group.G, [("serverStates", lst(S))]),
    "PelkGetCameraInfoResponse": (group.G, [("info", rec("PelkCameraInfo"))]),
    "PelkGetVideoChannelSettingsResponse": (group.G, [
        ("settings", rec("PelkVideoChannelSettings"))]),
    "PelkSetVideoChannelSettingsResponse": (group.G, [("error", S)]),
    "PtzSetPresetName": ("general_messages", [("preset", I), ("name", S)]),
    "PtzDelPresetName": ("general_messages", [("preset", I)]),
})


def _gid(text):
    return uuid.UUID(text).bytes_le


COMMANDS = {
    _gid("{8364C766-97BB-4FF2-B127-5B1C8E8B19AE}"): "PelkGetServerList",
    _gid("{E11C23BE-B9D8-420A-9047-C8D33605393C}"): "PelkSetServer",
    _gid("{0F9F05E0-0A92-4A60-8A54-2BBD86FA8525}"): "PelkDelServer",
    _gid("{A47EF9D3-6630-4D0F-ACC8-551E39127E28}"): "PelkGetServerStates",
    _gid("{A030F2FE-0581-42D9-9CBF-E7E2B40DAA7D}"): "PelkGetServerStates2",
    _gid("{57F993F7-631E-47D6-9120-567D7C908B95}"): "PelkGetCameraInfo",
    _gid("{0475F611-4EED-4B9F-BE98-2923EBCEA632}"): "PelkSetCameraInfo",
    _gid("{976F3299-3418-4AF9-98F2-7DFF5079F707}"): "PelkGetVideoChannelInfo",
    _gid("{A365B8DA-1C49-49EC-8E60-CB398CF42E21}"): "PelkGetVideoChannelSettings",
    _gid("{6526D860-2EC9-4BF1-A4D7-D5B94CB164FA}"): "PelkSetVideoChannelSettings",
}
SET_PRESET = _gid("{48AA5311-0060-4ECB-8EA2-8C93391ED915}")
DEL_PRESET = _gid("{7D3A97EB-85AD-457E-B570-D404D069F070}")


def _fields(name, given):
    value = group.defaults(codec.RECORDS[name][1])
    unknown = set(given) - set(value)
    if unknown:
        raise SystemExit("unknown fields of %s: %s" % (name, ", ".join(sorted(unknown))))
    value.update(given)
    return value


def _json_option(text):
    if text.lstrip().startswith("{"):
        return json.loads(text)
    with open(text, encoding="utf-8") as f:
        return json.load(f)


class State:
    def __init__(self, foreign_ids, drop_ids):
        self.lock = threading.Lock()
        self.servers = {}  # id -> server record, in insertion order
        self.states = {}
        self.foreign_ids = foreign_ids
        self.drop_ids = drop_ids
        self.failing = set()
        self.camera = _fields("PelkCameraInfo", {})
        self.capabilities = _fields("PelkVideoChannelInfo", {})
        self.settings = _fields("PelkVideoChannelSettings", {})
        self.presets = {}

    def next_id(self):
        n = 1
        while True:
            candidate = ("vs-%d" % n) if self.foreign_ids else ("pelk.%03d" % n)
            if candidate not in self.servers:
                return candidate
            n += 1

    def list_text(self):
        return json.dumps([[i, s["address"], s["port"], s["login"], s["password"]]
                           for i, s in self.servers.items()])

    def state_list(self):
        return [self.states.get(i, "Connecting") for i in self.servers]


def answer(state, name, request):
    """Code and response body of one command; prints what it holds."""
    reader = codec.Reader(request)
    if name == "PelkGetServerList":
        ids = list(state.servers)
        if state.drop_ids:
            ids = ids[:max(0, len(ids) - state.drop_ids)]
        body = codec.enc_record("PelkGetServerListResponse", {
            "serverIds": ids, "serverList": list(state.servers.values())})
        return 1, body, ["servers " + state.list_text()]
    if name == "PelkSetServer":
        req = codec.dec_record("PelkSetServerRequest", reader)
        sid = req["id"] or state.next_id()
        state.servers[sid] = req["server"]
        return 1, codec.enc_record("PelkSetServerResponse", {"serverId": sid}), [
            "servers " + state.list_text()]
    if name == "PelkDelServer":
        sid = codec.dec_record("PelkDelServerRequest", reader)["serverId"]
        if sid not in state.servers:
            return 2, b"", []
        del state.servers[sid]
        state.states.pop(sid, None)
        return 1, b"", ["servers " + state.list_text()]
    if name == "PelkGetServerStates":
        texts = state.state_list()
        return 1, codec.enc_record("PelkGetServerStatesResponse", {"serverStates": texts}), [
            "states " + json.dumps(texts)]
    if name == "PelkGetServerStates2":
        texts = state.state_list()
        return 1, codec.enc_record("PelkGetServerStates2Response", {
            "ids": list(state.servers), "serverStates": texts}), ["states " + json.dumps(texts)]
    if name == "PelkGetCameraInfo":
        return 1, codec.enc_record("PelkGetCameraInfoResponse", {"info": state.camera}), [
            "camera " + json.dumps(state.camera)]
    if name == "PelkSetCameraInfo":
        state.camera = codec.dec_record("PelkSetCameraInfoRequest", reader)["info"]
        return 1, b"", ["camera " + json.dumps(state.camera)]
    if name == "PelkGetVideoChannelInfo":
        return 1, codec.enc_record("PelkGetVideoChannelInfoResponse", {
            "info": state.capabilities}), []
    if name == "PelkGetVideoChannelSettings":
        return 1, codec.enc_record("PelkGetVideoChannelSettingsResponse", {
            "settings": state.settings}), ["settings " + json.dumps(state.settings)]
    if name == "PelkSetVideoChannelSettings":
        state.settings = codec.dec_record("PelkSetVideoChannelSettingsRequest", reader)["settings"]
        return 1, codec.enc_record("PelkSetVideoChannelSettingsResponse", {"error": ""}), [
            "settings " + json.dumps(state.settings)]
    return 7, b"", []


def serve(state, sock):
    while True:
        frame = read_frame(sock)
        if frame is None:
            out("eof")
            return
        ftype, body = frame
        try:
            if ftype == 1502:
                request_id, type_id = body[:16], body[16:32]
                _path, offset = dec_path(body, 32)
                name = COMMANDS.get(type_id)
                with state.lock:
                    if name is None:
                        code, reply, held = 7, b"", []
                    elif name in state.failing:
                        code, reply, held = 2, b"", []
                    else:
                        try:
                            code, reply, held = answer(state, name, body[offset:])
                        except (codec.Short, struct.error, ValueError):
                            code, reply, held = 2, b"", []
                    out("did %s %d" % (name or type_id.hex(), code))
                    for line in held:
                        out(line)
                send_frame(sock, 1503, response(request_id, code, reply if code == 1 else b""))
            elif ftype == 1501:
                type_id = body[:16]
                _path, offset = dec_path(body, 16)
                reader = codec.Reader(body[offset:])
                with state.lock:
                    if type_id == SET_PRESET:
                        data = codec.dec_record("PtzSetPresetName", reader)
                        state.presets[data["preset"]] = data["name"]
                        out("preset-set %d %s" % (data["preset"], data["name"]))
                    elif type_id == DEL_PRESET:
                        data = codec.dec_record("PtzDelPresetName", reader)
                        state.presets.pop(data["preset"], None)
                        out("preset-del %d" % data["preset"])
                    out("presets " + json.dumps(sorted(state.presets.items())))
                send_frame(sock, 1504, b"")
        except (ValueError, struct.error, codec.Short) as error:
            out("unreadable %s" % error)


def control(state):
    for line in sys.stdin:
        parts = line.rstrip("\n").split(" ", 2)
        if len(parts) == 3 and parts[0] == "state":
            with state.lock:
                state.states[parts[1]] = parts[2]
                out("states " + json.dumps(state.state_list()))
    # Standard input closed: the test is done with this peer.
    os._exit(0)


def main(argv):
    args = argv[1:]
    state = State("--foreign-ids" in args, 0)
    i = 0
    while i < len(args):
        option = args[i]
        if option == "--foreign-ids":
            i += 1
            continue
        if i + 1 >= len(args):
            raise SystemExit(__doc__)
        value = args[i + 1]
        if option == "--server":
            address, port, login, password = value.split(",", 3)
            state.servers[state.next_id()] = {
                "address": address, "port": int(port), "login": login, "password": password}
        elif option == "--state":
            sid, text = value.split("=", 1)
            state.states[sid] = text
        elif option == "--drop-ids":
            state.drop_ids = int(value)
        elif option == "--camera":
            state.camera = _fields("PelkCameraInfo", _json_option(value))
        elif option == "--capabilities":
            state.capabilities = _fields("PelkVideoChannelInfo", _json_option(value))
        elif option == "--settings":
            state.settings = _fields("PelkVideoChannelSettings", _json_option(value))
        elif option == "--fail":
            state.failing.add(value)
        else:
            raise SystemExit(__doc__)
        i += 2

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    out("port %d" % listener.getsockname()[1])
    threading.Thread(target=control, args=(state,), daemon=True).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(state, conn), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv)
