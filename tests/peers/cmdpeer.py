#!/usr/bin/python3
"""Independent peer for the command channel, written from the wire
description. Frames: little-endian int32 type, int32 body length, body.
  1501 message:  type id (16, GUID layout), int32 path bytes n, path (UTF-16LE), data
  1502 request:  request id (16), type id (16), int32 n, path, request body
  1503 response: request id (16), int32 code, response body when code is 1
  1504 acknowledgement: empty
Strings in bodies: int32 unit count, then UTF-16LE units.

The one command type it knows is AddOne {B6E0F7A1-3C2D-4E5F-8A9B-0C1D2E3F4A5B}:
request int32 value, string text; response int32 value + 1, text upper-cased.
Request values with a meaning: -1 is never answered (the peer waits, and
reports a response that the other side sends for it), -2 is answered with
code 9, -3 with code 0, -4 with code 1 and a body too short to read.
Messages of type Note {C7F1A8B2-4D3E-4F60-9BAC-1D2E3F4A5B6C} (data: string)
are reported and acknowledged.

Usage:
  cmdpeer.py server            answer one connection (prints "port N" first)
  cmdpeer.py client PORT STEP...
Client steps:
  request VALUE TEXT   send an AddOne request (ids r1, r2, ... in order)
  unknown              send a request of a type nobody registered
  badbody              send an AddOne request whose body is too short
  short                send request frames too short to carry a path
  message TEXT         send a Note message
  raw HEX              send raw bytes
  respond K CODE [VALUE TEXT]
                       send a response under the id of this client's own
                       request rK (with an AddOne response body when given)
  again K VALUE TEXT   send another AddOne request under the id of rK
  wait N               read frames until N responses/acks were reported
  close                close the connection at once
Output lines: "response rK CODE [VALUE TEXT]", "ack", "message PATH TEXT",
"request PATH VALUE TEXT", "peer-response CODE" (for a held request), "eof".
"""

import os
import socket
import struct
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from framing import out, read_frame, recv_exact, send_frame  # noqa: E402

ADD_ONE = uuid.UUID("{B6E0F7A1-3C2D-4E5F-8A9B-0C1D2E3F4A5B}").bytes_le
NOTE = uuid.UUID("{C7F1A8B2-4D3E-4F60-9BAC-1D2E3F4A5B6C}").bytes_le
UNKNOWN = uuid.UUID("{00000000-1111-2222-3333-444455556666}").bytes_le


def enc_string(text):
    units = text.encode("utf-16-le")
    return struct.pack("<i", len(units) // 2) + units


def dec_string(data, offset):
    (count,) = struct.unpack_from("<i", data, offset)
    offset += 4
    if count < 0 or offset + 2 * count > len(data):
        raise ValueError("bad string")
    return data[offset:offset + 2 * count].decode("utf-16-le"), offset + 2 * count


def enc_path(path):
    units = path.encode("utf-16-le")
    return struct.pack("<i", len(units)) + units


def dec_path(data, offset):
    (n,) = struct.unpack_from("<i", data, offset)
    offset += 4
    if n < 0 or offset + n > len(data):
        raise ValueError("bad path")
    return data[offset:offset + (n // 2) * 2].decode("utf-16-le"), offset + n


def response(request_id, code, body=b""):
    return request_id + struct.pack("<i", code) + body


def serve(sock):
    held = {}
    while True:
        frame = read_frame(sock)
        if frame is None:
            out("eof")
            return
        ftype, body = frame
        if ftype == 1502:
            request_id, type_id = body[:16], body[16:32]
            path, offset = dec_path(body, 32)
            if type_id != ADD_ONE:
                send_frame(sock, 1503, response(request_id, 7))
                continue
            try:
                (value,) = struct.unpack_from("<i", body, offset)
                text, _ = dec_string(body, offset + 4)
            except (ValueError, struct.error):
                send_frame(sock, 1503, response(request_id, 2))
                continue
            out("request %s %d %s" % (path, value, text))
            if value == -1:
                held[request_id] = True
            elif value == -2:
                send_frame(sock, 1503, response(request_id, 9))
            elif value == -3:
                send_frame(sock, 1503, response(request_id, 0))
            elif value == -4:
                send_frame(sock, 1503, response(request_id, 1, b"\x01"))
            else:
                send_frame(sock, 1503, response(request_id, 1,
                                                struct.pack("<i", value + 1) + enc_string(text.upper())))
        elif ftype == 1503:
            request_id = body[:16]
            (code,) = struct.unpack_from("<i", body, 16)
            if held.pop(request_id, None):
                out("peer-response %d" % code)
        elif ftype == 1501:
            type_id = body[:16]
            path, offset = dec_path(body, 16)
            if type_id == NOTE:
                text, _ = dec_string(body, offset)
                out("message %s %s" % (path, text))
                send_frame(sock, 1504, b"")


def client(sock, steps):
    ids = {}
    count = 0
    i = 0
    while i < len(steps):
        step = steps[i]
        if step == "request":
            count += 1
            request_id = uuid.uuid4().bytes
            ids[request_id] = "r%d" % count
            body = struct.pack("<i", int(steps[i + 1])) + enc_string(steps[i + 2])
            send_frame(sock, 1502, request_id + ADD_ONE + enc_path("object.test") + body)
            i += 3
        elif step == "unknown":
            count += 1
            request_id = uuid.uuid4().bytes
            ids[request_id] = "r%d" % count
            send_frame(sock, 1502, request_id + UNKNOWN + enc_path("") + b"")
            i += 1
        elif step == "badbody":
            count += 1
            request_id = uuid.uuid4().bytes
            ids[request_id] = "r%d" % count
            send_frame(sock, 1502, request_id + ADD_ONE + enc_path("object.test") + b"\x05\x00")
            i += 1
        elif step == "short":
            # Too short for an id, for a type id and path length, and a path
            # length beyond the body: all ignored without an answer.
            send_frame(sock, 1502, b"\x01" * 10)
            send_frame(sock, 1502, b"\x02" * 20)
            send_frame(sock, 1502, b"\x03" * 32 + struct.pack("<i", 400) + b"ab")
            send_frame(sock, 1502, b"\x04" * 32 + struct.pack("<i", -2))
            send_frame(sock, 1503, b"\x05" * 8)
            send_frame(sock, 1501, b"\x06" * 18)
            i += 1
        elif step == "message":
            send_frame(sock, 1501, NOTE + enc_path("object.note") + enc_string(steps[i + 1]))
            i += 2
        elif step == "respond":
            request_id = [k for k, v in ids.items() if v == "r" + steps[i + 1]][0]
            code = int(steps[i + 2])
            body = b""
            i += 3
            if code == 1:
                body = struct.pack("<i", int(steps[i])) + enc_string(steps[i + 1])
                i += 2
            send_frame(sock, 1503, response(request_id, code, body))
        elif step == "again":
            request_id = [k for k, v in ids.items() if v == "r" + steps[i + 1]][0]
            body = struct.pack("<i", int(steps[i + 2])) + enc_string(steps[i + 3])
            send_frame(sock, 1502, request_id + ADD_ONE + enc_path("object.test") + body)
            i += 4
        elif step == "raw":
            sock.sendall(bytes.fromhex(steps[i + 1]))
            i += 2
        elif step == "wait":
            wanted = int(steps[i + 1])
            seen = 0
            while seen < wanted:
                frame = read_frame(sock)
                if frame is None:
                    out("eof")
                    return
                ftype, body = frame
                if ftype == 1503:
                    name = ids.get(body[:16], "r?")
                    (code,) = struct.unpack_from("<i", body, 16)
                    line = "response %s %d" % (name, code)
                    if code == 1:
                        try:
                            (value,) = struct.unpack_from("<i", body, 20)
                            text, _ = dec_string(body, 24)
                            line += " %d %s" % (value, text)
                        except (ValueError, struct.error):
                            line += " unreadable"
                    out(line)
                    seen += 1
                elif ftype == 1504:
                    out("ack")
                    seen += 1
            i += 2
        elif step == "close":
            sock.close()
            out("closed")
            return
        else:
            raise SystemExit("unknown step " + step)
    sock.close()
    out("done")


def main(argv):
    if len(argv) >= 2 and argv[1] == "server":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(60)
        out("port %d" % listener.getsockname()[1])
        conn, _ = listener.accept()
        conn.settimeout(60)
        serve(conn)
    elif len(argv) >= 3 and argv[1] == "client":
        sock = socket.create_connection(("127.0.0.1", int(argv[2])), timeout=60)
        client(sock, argv[3:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
