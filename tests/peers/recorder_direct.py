"""What the roles of recorderpeer.py share whose recorder a console reaches
straight, with a command client of its own: after the message login
(NetLoginMsg, answered as the recorder does) the recorder sends NetSchemaMsg
{F224BA46-2E21-46C5-8F42-34DE022F0707} (string schema) to the path "",
reported as the line "schema"; later frames go to the connection that logged
in last, one at a time."""

import os
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmdpeer import enc_path, enc_string, response  # noqa: E402
from framing import send_frame  # noqa: E402

NET_LOGIN = uuid.UUID("{02FAD184-C50B-424A-A281-614D6FD7AC71}").bytes_le
NET_SCHEMA = uuid.UUID("{F224BA46-2E21-46C5-8F42-34DE022F0707}").bytes_le


class DirectLink:
    def __init__(self):
        self.conn = None
        self.lock = threading.Lock()

    def login(self, conn, type_id, path, body, offset, schema):
        """Answers a message login and sends the schema; False for any other
        message."""
        if type_id != NET_LOGIN or path != "":
            return False
        conn.message_login(body, offset)
        if conn.logged_in:
            with self.lock:
                self.conn = conn
                send_frame(conn.sock, 1501, NET_SCHEMA + enc_path("") + enc_string(schema))
            conn.say("schema")
        return True

    def answer(self, conn, request_id, code, body=b""):
        with self.lock:
            send_frame(conn.sock, 1503, response(request_id, code, body))

    def publish(self, type_id, path, body):
        """A message to the logged-in console; its connection, None without
        one."""
        with self.lock:
            if self.conn is not None:
                send_frame(self.conn.sock, 1501, type_id + enc_path(path) + body)
            return self.conn


def options(argv, role, names):
    """The role's "--NAME VALUE" arguments, each of the names needed."""
    values = {}
    for i in range(0, len(argv) - 1, 2):
        if not argv[i].startswith("--") or argv[i][2:] not in names:
            raise SystemExit("%s: unknown option %s" % (role, argv[i]))
        values[argv[i][2:]] = argv[i + 1]
    missing = [n for n in names if n not in values]
    if missing or len(argv) % 2:
        raise SystemExit("%s: %s are needed" % (role, " and ".join(
            "--%s %s" % (n, n.upper()) for n in names)))
    return values


def escape_attr(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))
