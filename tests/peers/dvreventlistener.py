#!/usr/bin/python3
"""A client of the server's command port that logs in by password and then
only listens: it counts the published recorder events (DvrEventNotify
{4CF93334-9F69-46F3-AB7E-CFFA26556093}) whose recorder id starts with a
prefix and measures, for each, the time from its time1 (the sending time,
milliseconds since the epoch, as dvreventpeer.py --now puts it) to its
arrival here. Written from the wire description; frames as in loginpeer.py.

Usage: dvreventlistener.py PORT LOGIN PASSWORD COUNT [PREFIX] [IDLE_SECONDS]
Output: "ready" once logged in (status and schema read); at the end, after
COUNT events or IDLE_SECONDS (default 60) without one,
"events N first_sent_ms last_sent_ms last_received_ms p50_ms p99_ms".
Standard library only.
"""
import os
import socket
import struct
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import framing  # noqa: E402
import iocodec_peer as codec  # noqa: E402
from groups import cmd_server_messages  # noqa: E402

codec.RECORDS.update(cmd_server_messages.RECORDS)

LOGIN = uuid.UUID("{02FAD184-C50B-424A-A281-614D6FD7AC71}").bytes_le
SCHEMA = uuid.UUID("{F224BA46-2E21-46C5-8F42-34DE022F0707}").bytes_le
NOTIFY = uuid.UUID("{4CF93334-9F69-46F3-AB7E-CFFA26556093}").bytes_le


def path_bytes(path):
    units = path.encode("utf-16-le")
    return struct.pack("<i", len(units)) + units


class Frames:
    """Frames from the socket, read in large pieces and cut without copying
    the rest of the buffer each time, so that the listener keeps up."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        self.at = 0

    def next(self):
        while True:
            left = len(self.buffer) - self.at
            if left >= 8:
                ftype, length = struct.unpack_from("<ii", self.buffer, self.at)
                if left >= 8 + length:
                    body = self.buffer[self.at + 8:self.at + 8 + length]
                    self.at += 8 + length
                    return ftype, body
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                return None
            self.buffer = self.buffer[self.at:] + chunk
            self.at = 0


def main():
    port, login, password, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    prefix = sys.argv[5] if len(sys.argv) > 5 else "rec"
    idle = float(sys.argv[6]) if len(sys.argv) > 6 else 60.0
    sock = socket.create_connection(("127.0.0.1", port), timeout=idle)
    data = codec.enc_record("NetLoginData", {"login": login, "password": password,
                                             "authType": 0, "authData": b""})
    framing.send_frame(sock, 1501, LOGIN + path_bytes("") + data)
    frames = Frames(sock)
    while True:
        frame = frames.next()
        if frame is None:
            framing.out("eof")
            return 1
        if frame[0] == 1501 and frame[1][:16] == SCHEMA:
            break
    framing.out("ready")
    latencies = []
    first_sent = last_sent = last_received = 0
    try:
        while len(latencies) < count:
            frame = frames.next()
            if frame is None:
                break
            ftype, body = frame
            if ftype != 1501 or body[:16] != NOTIFY:
                continue
            now = int(time.time() * 1000)
            # The event record: id, time1, time2, localTime1, localTime2
            # (int64 each), then dvrId (int32 unit count, UTF-16LE units).
            at = 20 + struct.unpack_from("<i", body, 16)[0]
            sent = struct.unpack_from("<q", body, at + 8)[0]
            units = struct.unpack_from("<i", body, at + 40)[0]
            dvr = body[at + 44:at + 44 + 2 * min(units, len(prefix))].decode("utf-16-le")
            if dvr != prefix[:len(dvr)] or units < len(prefix):
                continue
            latencies.append(now - sent)
            first_sent = sent if not first_sent else min(first_sent, sent)
            last_sent = max(last_sent, sent)
            last_received = now
    except socket.timeout:
        pass
    latencies.sort()
    p50 = latencies[len(latencies) // 2] if latencies else -1
    p99 = latencies[len(latencies) * 99 // 100] if latencies else -1
    framing.out("events %d %d %d %d %d %d" % (len(latencies), first_sent, last_sent,
                                              last_received, p50, p99))
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
