#!/usr/bin/python3
"""Independent recorder and message-proxy simulator for the outgoing command
dispatcher, written from the wire description. Frames as in cmdpeer.py
(little-endian int32 type, int32 body length, body); besides the command
frames 1501 to 1504 it speaks the raw login frames:

  type 20, 60 bytes: login at 0 and password at 30, each Latin-1, at most 29
      characters, zero-terminated and zero-padded to 30 bytes (frame login)
  type 0, 792 bytes: the proxy connect record; UTF-16LE texts of at most 127
      units, zero-terminated and zero-padded to 256 bytes: target name at 0,
      uint32 number at 256, zero at 260..261, login at 262, password at 518,
      zero at 774..791
  type 21: the answer to either, at most 80 bytes with an int32 at offset 28,
      0 when accepted

the recorder side of the server's message proxy:

  type 3, 61 bytes: video login, login at 0 and password at 30 as in the
      frame login, option byte at 60; answered like the frame login
  type 1501 UserImpersonate {7E26D3F6-313D-4879-8609-2D063BF60CDE} to the
      path "": the user record (string login, string passwordMd5, string
      description, int64 groupId, int32 list ipList, bool list timeAccess,
      item list data, int32 authType, string domain, string sid), the group
      record (int64 id, string name, string description, string domain, bool
      domainAuth, string domainGroupSid, int32 domainGroupMatchPriority,
      string list defaultRights, device list, item list data), int32 flags,
      item list auxData; a device is string device, bool defaultRights, bool
      admin, type list (string type, bool list mask), item list data; an item
      is two strings; a list is an int32 count and its entries
  type 18, empty: the backup challenge request, answered by type 19 with the
      challenge text and a zero byte
  type 20, 600 bytes: the backup answer, login at 0 (Latin-1, 300 bytes) and
      the answer at 300: the MD5 (hex) of, byte by byte followed by a zero
      byte and zero-padded to 128 bytes, the hex MD5 of the password's
      Latin-1 bytes followed by the challenge; answered like the frame login

and the message login: NetLoginMsg {02FAD184-C50B-424A-A281-614D6FD7AC71}
(string login, string password, int32 authType, bytes authData) answered by
NetLoginStatusMsg {9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5} to the path ""
(bool status, int32 reason, string userLogin, string userDescription, then
the record: string dvrLogin, string dvrPassword, bytes userData, int64
timeout, string message), after which the login message is acknowledged.

Usage:
  recorderpeer.py recorder [options]   a recorder: frame or message login
  recorderpeer.py proxy [options]      a message proxy: the connect record
                                       first, then the recorder behind it
Options:
  --login L --password P   the credentials it accepts (default: none asked)
  --count K                connections to serve, then exit (default 1)
  --short-answer           answer logins with a 16-byte type-21 body
  --silent                 accept and read, but never answer anything
  --echo                   send every other frame back unchanged
  --challenge TEXT         the backup challenge (default "c0ffee42")
  --challenge-size N       send a challenge body of N bytes instead
  --push T:N:K             on accepting, send K frames of type T with N bytes
                           (may be given more than once, sent in order)
  --close-after-push       close the connection once everything was pushed
  --schema TEXT            the schema that TmConfigureDvr answers
  --record FILE            append every TmConfigureDvr request to FILE as one
                           line of JSON (see below)
  --role NAME ...          last: a role of its own module recorder_NAME.py
                           (archive, reporting, pos, serial, vca) takes the remaining
                           arguments and may answer any request and message first
A client frame of type 99 makes the peer close the connection ("drop").
The first output line is "port N". Every later line starts with "cK " (K the
connection's number from 1, in accept order):
  "open", "eof", "frame-login L P", "message-login L P",
  "proxy-connect NUMBER UNITS NAME LOGIN PASSWORD" and "record ok|bad REASON",
  "request PATH VALUE TEXT", "message PATH TEXT", "frame T LENGTH",
  "video-login L P OPTION", "impersonate LOGIN DIGEST GROUP DEVICES",
  (DIGEST "-" when empty, DEVICES "name:admin" joined by ","),
  "challenge-request", "backup-login L ok|bad", "pushed", "drop".
Commands: AddOne {B6E0F7A1-3C2D-4E5F-8A9B-0C1D2E3F4A5B}, request int32 value
and string text, answered with value + 1 and the text upper-cased; value -1
is never answered and value -5 makes the peer drop the connection at once.
ReportCreate {1B25A8E2-D353-481F-8653-0A277BCBF81F}, request string query
and int32 columnsCount, reported as "report PATH COLUMNS QUERY" and answered
with one row per source 1 and 2: the day of the query's first
"convert(datetime, 'yyyy-MM-dd 00:00:00')" (1970-01-01 without one), time
10:15:00, name "peer", the source, count 2 and the values source * 10, 0, 0,
0, 0; then an empty errorMessage. The row: int32 year, month, day, hour,
minute, second, string name, int32 source, int64 count, five int64 values (no
count), the list of rows preceded by its int32 count.
TmConfigureDvr {3E1E4FA1-CE96-4DAD-9AC8-EAC1E193EA38}, request string address
first (the rest is not read), reported as "configure PATH ADDRESS" and
answered with the response string dvrId "peer_dvr" and string schema
"<device/>" (or the text of --schema TEXT). With --record, the whole request
is read: string address, int32 port, string login, string password, bool
binEnabled, the account binServer (string address, int32 port, string login,
string password, string url, bool sslEnabled) and int64 reportsInterval; the
line holds these names (binServer as an object of its own) and "path".
A request before an accepted login is answered with code 4. Messages: Note
{C7F1A8B2-4D3E-4F60-9BAC-1D2E3F4A5B6C} (string) are acknowledged unless their
text begins with "noack".
"""

import hashlib
import importlib
import json
import os
import re
import socket
import struct
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmdpeer import ADD_ONE, NOTE, dec_path, dec_string, enc_path, enc_string, response  # noqa: E402
from framing import read_frame, send_frame  # noqa: E402

NET_LOGIN = uuid.UUID("{02FAD184-C50B-424A-A281-614D6FD7AC71}").bytes_le
USER_IMPERSONATE = uuid.UUID("{7E26D3F6-313D-4879-8609-2D063BF60CDE}").bytes_le
NET_LOGIN_STATUS = uuid.UUID("{9DB54047-16C1-4FDC-BFD1-BEC5D6EBF1F5}").bytes_le
TM_CONFIGURE_DVR = uuid.UUID("{3E1E4FA1-CE96-4DAD-9AC8-EAC1E193EA38}").bytes_le

REPORT_CREATE = uuid.UUID("{1B25A8E2-D353-481F-8653-0A277BCBF81F}").bytes_le

# The roles with a module of their own.
ROLES = {"archive": "recorder_archive", "reporting": "recorder_reporting", "pos": "recorder_pos",
         "serial": "recorder_serial", "vca": "recorder_vca"}

RECORD_SIZE = 792
FIELD = 256

_lock = threading.Lock()


def out(text):
    with _lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def fixed_utf16(data):
    """The text of one 256-byte field and a reason when it breaks the form."""
    units = [struct.unpack_from("<H", data, 2 * i)[0] for i in range(FIELD // 2)]
    if 0 not in units:
        return None, "no terminator"
    n = units.index(0)
    if n > 127:
        return None, "more than 127 units"
    if any(units[n:]):
        return None, "not zero-padded"
    return data[:2 * n].decode("utf-16-le", "surrogatepass"), None


def fixed_latin1(data):
    if 0 not in data:
        return None, "no terminator"
    n = data.index(0)
    if any(data[n:]):
        return None, "not zero-padded"
    return data[:n].decode("latin-1"), None


def login_answer(accepted, short):
    if short:
        return b"\x00" * 16
    body = bytearray(80)
    struct.pack_into("<i", body, 28, 0 if accepted else 1)
    return bytes(body)


def challenge_answer(password, challenge):
    first = hashlib.md5(password.encode("latin-1")).hexdigest().encode("ascii")
    spread = b"".join(bytes([c, 0]) for c in first + challenge)
    return hashlib.md5(spread.ljust(128, b"\x00")).hexdigest()


class Reader:
    """The binary record form: int32, int64 and bool little-endian, strings
    as an int32 unit count and UTF-16LE units, lists as an int32 count."""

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

    def items(self, entry):
        return [entry() for _ in range(max(self.take("<i"), 0))]

    def item(self):
        return (self.string(), self.string())


def decode_impersonation(body, offset):
    r = Reader(body, offset)
    user = {"login": r.string(), "digest": r.string(), "description": r.string(),
            "groupId": r.take("<q"), "ipList": r.items(lambda: r.take("<i")),
            "timeAccess": r.items(lambda: r.take("<?")), "data": r.items(r.item),
            "authType": r.take("<i"), "domain": r.string(), "sid": r.string()}
    group = {"id": r.take("<q"), "name": r.string(), "description": r.string(),
             "domain": r.string(), "domainAuth": r.take("<?"), "sid": r.string(),
             "priority": r.take("<i"), "defaultRights": r.items(r.string)}

    def device():
        name, _default, admin = r.string(), r.take("<?"), r.take("<?")
        r.items(lambda: (r.string(), r.items(lambda: r.take("<?"))))
        r.items(r.item)
        return "%s:%d" % (name, admin)
    group["devices"] = r.items(device)
    group["data"] = r.items(r.item)
    r.take("<i")
    r.items(r.item)
    if r.offset != len(body):
        raise ValueError("impersonation has %d bytes left over" % (len(body) - r.offset))
    return user, group


def record_configure(name, path, body, offset):
    r = Reader(body, offset)
    request = {"path": path, "address": r.string(), "port": r.take("<i"), "login": r.string(),
               "password": r.string(), "binEnabled": r.take("<?")}
    request["binServer"] = {"address": r.string(), "port": r.take("<i"), "login": r.string(),
                            "password": r.string(), "url": r.string(),
                            "sslEnabled": r.take("<?")}
    request["reportsInterval"] = r.take("<q")
    with _lock, open(name, "a", encoding="utf-8") as record:
        record.write(json.dumps(request) + "\n")


class Connection:
    def __init__(self, sock, number, args):
        self.sock = sock
        self.tag = "c%d" % number
        self.args = args
        self.logged_in = args.login is None
        self.first = True
        self.challenge = None

    def say(self, *texts):
        """Prints each text as a line of this connection; several in one
        write, so that a reader gets them together."""
        out("\n".join("%s %s" % (self.tag, text) for text in texts))

    def credentials_ok(self, login, password):
        return self.args.login is None or (login == self.args.login
                                           and password == self.args.password)

    def proxy_connect(self, body):
        if len(body) != RECORD_SIZE:
            self.say("record bad size %d" % len(body))
            return
        name, e1 = fixed_utf16(body[0:256])
        (number,) = struct.unpack_from("<I", body, 256)
        login, e2 = fixed_utf16(body[262:518])
        password, e3 = fixed_utf16(body[518:774])
        errors = [e for e in (e1, e2, e3) if e]
        if any(body[260:262]) or any(body[774:792]):
            errors.append("reserved bytes not zero")
        self.say("proxy-connect %d %d %s %s %s" % (
            number, len((name or "").encode("utf-16-le")) // 2, name, login, password))
        self.say("record ok" if not errors else "record bad " + "; ".join(errors))
        self.logged_in = not errors and self.credentials_ok(login, password)
        send_frame(self.sock, 21, login_answer(self.logged_in, self.args.short_answer))

    def frame_login(self, body):
        login, e1 = fixed_latin1(body[0:30]) if len(body) == 60 else (None, "size")
        password, e2 = fixed_latin1(body[30:60]) if len(body) == 60 else (None, "size")
        self.say("frame-login %s %s" % (login, password))
        if e1 or e2:
            self.say("record bad " + (e1 or e2))
        self.logged_in = not (e1 or e2) and self.credentials_ok(login, password)
        send_frame(self.sock, 21, login_answer(self.logged_in, self.args.short_answer))

    def video_login(self, body):
        if len(body) != 61:
            self.say("record bad size %d" % len(body))
            return
        login, e1 = fixed_latin1(body[0:30])
        password, e2 = fixed_latin1(body[30:60])
        self.say("video-login %s %s %d" % (login, password, body[60]))
        if e1 or e2:
            self.say("record bad " + (e1 or e2))
        self.logged_in = not (e1 or e2) and self.credentials_ok(login, password)
        send_frame(self.sock, 21, login_answer(self.logged_in, self.args.short_answer))

    def impersonate(self, body, offset):
        user, group = decode_impersonation(body, offset)
        self.say("impersonate %s %s %s %s" % (
            user["login"], user["digest"] or "-", group["name"], ",".join(group["devices"])))

    def challenge_request(self, body):
        self.say("challenge-request")
        if self.args.challenge_size is not None:
            self.challenge = b"x" * self.args.challenge_size
            send_frame(self.sock, 19, self.challenge)
            return
        self.challenge = self.args.challenge.encode("latin-1")
        send_frame(self.sock, 19, self.challenge + b"\x00")

    def backup_login(self, body):
        login, e1 = fixed_latin1(body[0:300])
        answer, e2 = fixed_latin1(body[300:600])
        expected = None
        if self.challenge is not None and self.args.password is not None:
            expected = challenge_answer(self.args.password, self.challenge)
        ok = not (e1 or e2) and expected is not None and answer == expected \
            and self.credentials_ok(login, self.args.password)
        self.say("backup-login %s %s" % (login, "ok" if ok else "bad"))
        self.logged_in = ok
        send_frame(self.sock, 21, login_answer(ok, self.args.short_answer))

    def push(self):
        for ftype, size, count in self.args.push:
            body = bytes(i % 251 for i in range(size))
            for _ in range(count):
                send_frame(self.sock, ftype, body)
        self.say("pushed")

    def message_login(self, body, offset):
        login, offset = dec_string(body, offset)
        password, offset = dec_string(body, offset)
        self.say("message-login %s %s" % (login, password))
        self.logged_in = self.credentials_ok(login, password)
        status = (struct.pack("<?i", self.logged_in, 0 if self.logged_in else 1)
                  + enc_string(login) + enc_string("") + enc_string("") + enc_string("")
                  + struct.pack("<i", 0) + struct.pack("<q", 0) + enc_string(""))
        send_frame(self.sock, 1501, NET_LOGIN_STATUS + enc_path("") + status)
        send_frame(self.sock, 1504, b"")

    def request(self, body):
        request_id, type_id = body[:16], body[16:32]
        path, offset = dec_path(body, 32)
        if self.args.extension and self.args.extension.request(
                self, request_id, type_id, path, body, offset):
            return True
        if type_id == REPORT_CREATE:
            return self.report_create(request_id, path, body, offset)
        if type_id == TM_CONFIGURE_DVR:
            address, _ = dec_string(body, offset)
            if self.args.record:
                record_configure(self.args.record, path, body, offset)
            self.say("configure %s %s" % (path, address))
            if not self.logged_in:
                send_frame(self.sock, 1503, response(request_id, 4))
            else:
                send_frame(self.sock, 1503, response(
                    request_id, 1, enc_string("peer_dvr") + enc_string(self.args.schema)))
            return True
        if type_id != ADD_ONE:
            send_frame(self.sock, 1503, response(request_id, 7))
            return True
        (value,) = struct.unpack_from("<i", body, offset)
        text, _ = dec_string(body, offset + 4)
        self.say("request %s %d %s" % (path, value, text))
        if not self.logged_in:
            send_frame(self.sock, 1503, response(request_id, 4))
        elif value == -5:
            return False
        elif value != -1:
            send_frame(self.sock, 1503, response(
                request_id, 1, struct.pack("<i", value + 1) + enc_string(text.upper())))
        return True

    def report_create(self, request_id, path, body, offset):
        query, offset = dec_string(body, offset)
        (columns,) = struct.unpack_from("<i", body, offset)
        self.say("report %s %d %s" % (path, columns, query))
        if not self.logged_in:
            send_frame(self.sock, 1503, response(request_id, 4))
            return True
        day = (1970, 1, 1)
        found = re.search(r"convert\(datetime, '(\d{4})-(\d{2})-(\d{2}) 00:00:00'\)", query)
        if found:
            day = tuple(int(part) for part in found.groups())
        rows = struct.pack("<i", 2)
        for source in (1, 2):
            rows += (struct.pack("<6i", day[0], day[1], day[2], 10, 15, 0) + enc_string("peer")
                     + struct.pack("<iq5q", source, 2, source * 10, 0, 0, 0, 0))
        send_frame(self.sock, 1503, response(request_id, 1, rows + enc_string("")))
        return True

    def serve(self):
        self.say("open")
        if self.args.push:
            self.push()
            if self.args.close_after_push:
                self.sock.shutdown(socket.SHUT_RDWR)
                return
        while True:
            frame = read_frame(self.sock)
            if frame is None:
                self.say("eof")
                return
            ftype, body = frame
            if self.args.silent:
                self.say("frame %d %d" % (ftype, len(body)))
                continue
            first, self.first = self.first, False
            if self.args.role == "proxy" and first:
                if ftype == 0:
                    self.proxy_connect(body)
                else:
                    self.say("frame %d %d" % (ftype, len(body)))
                    self.say("record bad missing")
                continue
            if ftype == 99:
                self.say("drop")
                self.sock.close()
                return
            if ftype == 20 and len(body) == 600:
                self.backup_login(body)
            elif ftype == 20:
                self.frame_login(body)
            elif ftype == 3:
                self.video_login(body)
            elif ftype == 18:
                self.challenge_request(body)
            elif ftype == 1502:
                if not self.request(body):
                    self.say("drop")
                    self.sock.close()
                    return
            elif ftype == 1501:
                type_id = body[:16]
                path, offset = dec_path(body, 16)
                if self.args.extension and hasattr(self.args.extension, "message") \
                        and self.args.extension.message(self, type_id, path, body, offset):
                    continue
                if type_id == NET_LOGIN and path == "":
                    self.message_login(body, offset)
                elif type_id == USER_IMPERSONATE and path == "":
                    self.impersonate(body, offset)
                elif type_id == NOTE:
                    text, _ = dec_string(body, offset)
                    self.say("message %s %s" % (path, text))
                    if not text.startswith("noack"):
                        send_frame(self.sock, 1504, b"")
                else:
                    self.other(ftype, body)
            else:
                self.other(ftype, body)

    def other(self, ftype, body):
        self.say("frame %d %d" % (ftype, len(body)))
        if self.args.echo:
            send_frame(self.sock, ftype, body)


class Args:
    def __init__(self, argv):
        if not argv or argv[0] not in ("recorder", "proxy"):
            raise SystemExit(__doc__)
        self.role = argv[0]
        self.login = None
        self.password = None
        self.count = 1
        self.short_answer = False
        self.silent = False
        self.echo = False
        self.challenge = "c0ffee42"
        self.challenge_size = None
        self.push = []
        self.close_after_push = False
        self.schema = "<device/>"
        self.record = None
        self.extension = None
        i = 1
        while i < len(argv):
            if argv[i] == "--login":
                self.login = argv[i + 1]
                i += 2
            elif argv[i] == "--password":
                self.password = argv[i + 1]
                i += 2
            elif argv[i] == "--count":
                self.count = int(argv[i + 1])
                i += 2
            elif argv[i] == "--short-answer":
                self.short_answer = True
                i += 1
            elif argv[i] == "--echo":
                self.echo = True
                i += 1
            elif argv[i] == "--challenge":
                self.challenge = argv[i + 1]
                i += 2
            elif argv[i] == "--challenge-size":
                self.challenge_size = int(argv[i + 1])
                i += 2
            elif argv[i] == "--push":
                self.push.append(tuple(int(v) for v in argv[i + 1].split(":")))
                i += 2
            elif argv[i] == "--close-after-push":
                self.close_after_push = True
                i += 1
            elif argv[i] == "--schema":
                self.schema = argv[i + 1]
                i += 2
            elif argv[i] == "--record":
                self.record = argv[i + 1]
                i += 2
            elif argv[i] == "--role" and argv[i + 1] in ROLES:
                self.extension = importlib.import_module(ROLES[argv[i + 1]]).make(argv[i + 2:])
                break
            elif argv[i] == "--silent":
                self.silent = True
                i += 1
            else:
                raise SystemExit("unknown option " + argv[i])
        if self.login is not None and self.password is None:
            self.password = ""


def run(conn, number, args):
    try:
        Connection(conn, number, args).serve()
    except (ConnectionResetError, BrokenPipeError):
        # The other side closed while an answer was on its way.
        out("c%d eof" % number)
    except (OSError, ValueError, struct.error) as error:
        out("c%d error %s" % (number, error))
    finally:
        conn.close()


def main(argv):
    args = Args(argv[1:])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(60)
    out("port %d" % listener.getsockname()[1])
    threads = []
    for number in range(1, args.count + 1):
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            break
        conn.settimeout(60)
        thread = threading.Thread(target=run, args=(conn, number, args), daemon=True)
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join(60)
    out("done")


if __name__ == "__main__":
    main(sys.argv)
