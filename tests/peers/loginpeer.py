#!/usr/bin/python3
"""Independent client of the server's command port, written from the wire
description: it logs in by password and runs one administration command.

Frames (little-endian): int32 type, int32 body length, body.
  1501 message:  type id (16, GUID layout), int32 path bytes, path (UTF-16LE), data
  1502 request:  request id (16), type id (16), int32 path bytes, path, request body
  1503 response: request id (16), int32 code, response body when code is 1

Usage: loginpeer.py [--hold] PORT LOGIN PASSWORD [PATH]
Output lines: "status BOOL LOGIN", "schema LENGTH", "blocked LOGIN",
"info CODE [PORT INTERFACE ENABLED]" (NetGetCmdServerInfo on PATH), "eof".
With --hold it runs no command: once logged in ("schema ...") it stays
connected, reporting what the server sends, until the server closes.
Standard library only.
"""
import os
import socket
import struct
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import framing  # noqa: E402
import iocodec_peer as codec  # noqa: E402
from groups import cmd_server_messages as group  # noqa: E402


def gid(text):
    return uuid.UUID(text).bytes_le


LOGIN = gid("{02FAD184-C50B-424A-A281-614D6FD7AC71}")
LOGIN_STATUS = gid("{9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5}")
SCHEMA = gid("{F224BA46-2E21-46C5-8F42-34DE022F0707}")
BLOCKED = gid("{6CA4C18F-B1C9-4829-9FD5-B8F0760BC3F8}")
GET_INFO = gid("{CAE144FD-D6AA-4B38-ADCB-12B01577B143}")

codec.RECORDS.update(group.RECORDS)
codec.RECORDS["CmdServerInfo"] = (group.G, [("port", "int32"), ("networkInterface", "string"),
                                             ("enabled", "bool")])
codec.RECORDS["NetSchemaData"] = (group.G, [("schema", "string")])


def path_bytes(path):
    units = path.encode("utf-16-le")
    return struct.pack("<i", len(units)) + units


def next_message(sock):
    while True:
        try:
            frame = framing.read_frame(sock)
        except ConnectionResetError:
            frame = None
        if frame is None:
            return None
        ftype, body = frame
        if ftype == 1501:
            n = struct.unpack_from("<i", body, 16)[0]
            return body[:16], codec.Reader(body[20 + n:])
        if ftype == 1503:
            return b"response", body


def main():
    args = sys.argv[1:]
    hold = bool(args) and args[0] == "--hold"
    if hold:
        args = args[1:]
    port, login, password = int(args[0]), args[1], args[2]
    target = args[3] if len(args) > 3 else "object.network.server..tolmarc"
    # A held login waits as long as the test runs.
    sock = socket.create_connection(("127.0.0.1", port), timeout=None if hold else 20)
    data = codec.enc_record("NetLoginData", {"login": login, "password": password,
                                             "authType": 0, "authData": b""})
    framing.send_frame(sock, 1501, LOGIN + path_bytes("") + data)
    while True:
        got = next_message(sock)
        if got is None:
            framing.out("eof")
            return 0
        kind, reader = got
        if kind == BLOCKED:
            framing.out("blocked " + codec.dec_scalar("string", reader))
        elif kind == LOGIN_STATUS:
            status = codec.dec_record("NetLoginStatus", reader)
            framing.out("status %s %s" % (status["status"], status["userLogin"]))
        elif kind == SCHEMA:
            schema = codec.dec_record("NetSchemaData", reader)["schema"]
            framing.out("schema %d" % len(schema))
            if not hold:
                break
    request_id = uuid.uuid4().bytes
    framing.send_frame(sock, 1502, request_id + GET_INFO + path_bytes(target))
    while True:
        got = next_message(sock)
        if got is None:
            framing.out("eof")
            return 0
        kind, body = got
        if kind != b"response" or body[:16] != request_id:
            continue
        code = struct.unpack_from("<i", body, 16)[0]
        if code == 1:
            info = codec.dec_record("CmdServerInfo", codec.Reader(body[20:]))
            framing.out("info 1 %d %s %s" % (info["port"], info["networkInterface"] or "-",
                                             info["enabled"]))
        else:
            framing.out("info %d" % code)
        break
    sock.close()
    framing.out("eof")
    return 0


if __name__ == "__main__":
    sys.exit(main())
