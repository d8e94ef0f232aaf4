#!/usr/bin/python3
"""A recorder delivering events to the server's recorder event server, written
from the wire description. Frames: little-endian int32 type, int32 body
length, body.
  1501 message:  type id (16, GUID layout), int32 path bytes n, path (UTF-16LE), data
  1502 request:  request id (16), type id (16), int32 n, path, request body
  1503 response: request id (16), int32 code, response body when code is 1
  1504 acknowledgement of a message: empty
The message is DvrEventNotify {4CF93334-9F69-46F3-AB7E-CFFA26556093} with the
data DvrEventNotifyData (event, password), encoded by the independent encoder
of iocodec_peer.py over groups/dvr_events_messages.py. The command is
UserGetDvrAccountData {C8489F21-499F-4BE8-A7AE-5F8D494D257B} with the request
string dvrId, string login, string password, item list auxData.

Usage:
  dvreventpeer.py send PORT [options]
Options:
  --connections N   connections at once (default 1), each on its own thread
  --events K        events per connection (default 1); connection c sends the
                    messages "c<c>-e<k>" with time1 1000000 + k
  --password P      the password every message carries (default empty)
  --dvr ID          the recorder id (default "rec<c>")
  --type T          the event type (default 1)
  --close           a closing event (time1 0, time2 2000000 + k)
  --now             time1 is the sending time (ms since the epoch), for
                    latency figures
  --window W        messages in flight per connection before waiting for an
                    acknowledgement (default 64)
  --account LOGIN:PASSWORD
                    send one UserGetDvrAccountData first and print its code
  --severity S      the event severity (default 1)
  --source N        the source number (default k % 4)
  --source-name T   the source name (default empty)
  --user T          the user (default empty)
  --message T       the message (default "c<c>-e<k>")
  --data T          the data text (default empty)
  --time1 MS        the begin time (ms since the epoch) of every event; with
                    --close the end time instead
  --rate R          send at most R events per second over all connections
                    together (each connection R / N), from the moment all
                    start; 0 (default) sends as fast as acknowledgements allow
  --quiet           no "ack" lines (for rates: the messages are encoded
                    before the connection opens, the send time patched in)
Output, one line each as it happens: "ack c<c>-e<k>" for each acknowledged
event (acknowledgements arrive in order), "account CODE", "eof c<c>" when the
server closed the connection, "done c<c>" when all were acknowledged (with
--quiet "done c<c> K", K acknowledged; "eof c<c> K" likewise), and last
"finished".
"""
import os
import socket
import struct
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from framing import read_frame, send_frame  # noqa: E402
import iocodec_peer as peer  # noqa: E402
from groups import dvr_events_messages  # noqa: E402

peer.RECORDS.update(dvr_events_messages.RECORDS)

NOTIFY = uuid.UUID("4CF93334-9F69-46F3-AB7E-CFFA26556093").bytes_le
ACCOUNT = uuid.UUID("C8489F21-499F-4BE8-A7AE-5F8D494D257B").bytes_le
LOCK = threading.Lock()


def say(text):
    with LOCK:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def path_bytes(path):
    data = path.encode("utf-16-le")
    return struct.pack("<i", len(data)) + data


# Stand-ins for the send time in a message encoded ahead (--now), patched
# at sending.
TIME1_MARK = 0x0123456789ABCDEF
LOCAL1_MARK = 0x0FEDCBA987654321


def event_message(opts, c, k, start=None):
    closing = opts["close"]
    if start is None:
        start = int(time.time() * 1000) if opts["now"] else 1000000 + k
        if opts["time1"]:
            start = opts["time1"]
    end = opts["time1"] if closing and opts["time1"] else 2000000 + k
    local = LOCAL1_MARK if start == TIME1_MARK else start
    event = {
        "id": 0, "time1": 0 if closing else start,
        "time2": end if closing else 0,
        "localTime1": 0 if closing else local,
        "localTime2": end if closing else 0,
        "dvrId": opts["dvr"] or "rec%d" % c, "sourceType": "input",
        "source": k % 4 if opts["source"] < 0 else opts["source"],
        "sourceName": opts["source-name"], "user": opts["user"], "type": opts["type"],
        "severity": opts["severity"],
        "message": opts["message"] or "c%d-e%d" % (c, k), "value": 0, "flags": 0,
        "data": opts["data"]}
    data = peer.enc_record("DvrEventNotifyData", {"event": event, "password": opts["password"]})
    return NOTIFY + path_bytes("") + data


def framed(body):
    return struct.pack("<ii", 1501, len(body)) + body


class Prepared:
    """The frames of one connection, encoded ahead; with --now the send time
    is written over the stand-ins when a frame goes out."""

    def __init__(self, opts, c):
        self.now = opts["now"] and not opts["close"]
        self.frames = []
        self.offsets = None
        for k in range(opts["events"]):
            if self.now:
                frame = bytearray(framed(event_message(opts, c, k, TIME1_MARK)))
                if self.offsets is None:
                    self.offsets = (frame.find(struct.pack("<q", TIME1_MARK)),
                                    frame.find(struct.pack("<q", LOCAL1_MARK)))
                    assert min(self.offsets) >= 0
                self.frames.append(frame)
            else:
                self.frames.append(framed(event_message(opts, c, k)))

    def take(self, k):
        frame = self.frames[k]
        if self.now:
            stamp = int(time.time() * 1000)
            for at in self.offsets:
                struct.pack_into("<q", frame, at, stamp)
        return frame


class Reader:
    """Frames from a socket, read in large pieces."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = bytearray()

    def buffered(self):
        """The next frame when it was read already, else None."""
        if len(self.buffer) < 8:
            return None
        ftype, length = struct.unpack_from("<ii", self.buffer, 0)
        if len(self.buffer) < 8 + length:
            return None
        payload = bytes(self.buffer[8:8 + length])
        del self.buffer[:8 + length]
        return ftype, payload

    def frame(self):
        while True:
            frame = self.buffered()
            if frame is not None:
                return frame
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk


def account_request(login, password):
    body = (peer.enc_scalar("string", "rec0") + peer.enc_scalar("string", login)
            + peer.enc_scalar("string", password) + struct.pack("<i", 0))
    return uuid.uuid4().bytes + ACCOUNT + path_bytes("") + body


def run(port, opts, c, ready):
    quiet = opts["quiet"]
    prepared = Prepared(opts, c) if quiet else None
    acked = 0
    ready.wait()  # every connection starts sending once all are encoded
    start = time.monotonic()
    per_connection = opts["rate"] / opts["connections"] if opts["rate"] > 0 else 0

    def ended(word):
        say("%s c%d %d" % (word, c, acked) if quiet else "%s c%d" % (word, c))

    try:
        sock = socket.create_connection(("127.0.0.1", port))
    except OSError:
        ended("eof")
        return
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = Reader(sock)
    try:
        if opts["account"]:
            login, _, password = opts["account"].partition(":")
            send_frame(sock, 1502, account_request(login, password))
            frame = reader.frame()
            if frame is None:
                ended("eof")
                return
            say("account %d" % struct.unpack_from("<i", frame[1], 16)[0])
        sent = 0
        total = opts["events"]
        while acked < total:
            burst = []
            if per_connection:
                # The events due by now, at the connection's share of the rate.
                due = min(total, int((time.monotonic() - start) * per_connection) + 1)
                if sent >= due and sent - acked == 0:
                    time.sleep(max(0.0, (sent + 1) / per_connection - (time.monotonic() - start)))
                    continue
            else:
                due = total
            while sent < due and sent - acked < opts["window"]:
                burst.append(prepared.take(sent) if prepared
                             else framed(event_message(opts, c, sent)))
                sent += 1
            if burst:
                sock.sendall(b"".join(burst))
            frame = reader.frame()
            if frame is None:
                ended("eof")
                return
            while frame is not None:
                if frame[0] == 1504:
                    if not quiet:
                        say("ack c%d-e%d" % (c, acked))
                    acked += 1
                frame = reader.buffered()
        ended("done")
    except OSError:
        ended("eof")
    finally:
        sock.close()


def main(argv):
    if len(argv) < 3 or argv[1] != "send":
        sys.stderr.write(__doc__)
        return 2
    port = int(argv[2])
    opts = {"connections": 1, "events": 1, "password": "", "dvr": "", "type": 1,
            "close": False, "window": 64, "account": "", "now": False, "quiet": False,
            "rate": 0, "severity": 1, "source": -1, "source-name": "", "user": "",
            "message": "", "data": "", "time1": 0}
    i = 3
    while i < len(argv):
        name = argv[i][2:]
        if name in ("close", "now", "quiet"):
            opts[name] = True
            i += 1
            continue
        value = argv[i + 1]
        opts[name] = int(value) if isinstance(opts.get(name), int) and name != "close" else value
        i += 2
    ready = threading.Barrier(opts["connections"])
    threads = [threading.Thread(target=run, args=(port, opts, c, ready))
               for c in range(opts["connections"])]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    say("finished")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
