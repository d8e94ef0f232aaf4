#!/usr/bin/python3
"""Independent simulator of the console's backup manager, written from the
backup task's field list and the four commands and one message of the backup
contract. It listens on 127.0.0.1, prints "port N" and serves one command
connection (frames as in cmdpeer.py: 1501 message, 1502 request, 1503
response, 1504 acknowledgement; strings an int32 count of UTF-16 units and
the units, lists an int32 count and the entries, bool one byte, little-endian
int32 and int64).

The task (21 fields, in order): string taskId, string name, string dvrId,
string address, string login, string password, int32 port, int64 beginTime,
int64 endTime, int32 list channels, string destination, int32 number, string
text, bool addPlayer | int64 size, int64 files, int32 progress, int64
startTime, int64 finishTime, int32 state (0 waiting, 1 running, 2 finished,
3 error, 4 connection error), string message.

Commands:
  PelkBackupGetStatus {7A43D5F2-2BAE-40F0-BA20-612D75DE7B29} int32 queue ->
      the queue's tasks (a list of tasks) in queue order
  PelkBackupAddTask {C8C9AED4-D568-491F-964B-1C854696B781} int32 queue, then
      fields 1 to 14; appended at the queue's end; empty response
  PelkBackupDelTask {F4386718-51D2-49EC-A08E-10EF9739951B} int32 queue,
      string taskId; empty response; code 2 for an unknown task
  PelkBackupMoveTask {0441D75C-CAA5-48F3-8805-F1B38C58E3CF} string taskId,
      int32 queue, int32 position (0 = first); code 2 for an unknown task or
      a position outside the queue
Message PelkBackupTaskStatusMsg {A93E9465-3656-42B9-8310-123C5008712B}: one
task, sent to the console for every step of a running task.

Every queue runs its first waiting task: each step (every --step-ms, default
60) adds 100/--steps percent (default 5 steps), writes one small file
"partNNN.bin" into the destination (and "player.txt" first when the task
asks for the player) and sends the task's status; the last step finishes it.
A task whose id or name is given with --fail-connect turns to state 4 when it
would start, with the message "Connection refused", and the next one runs.
Answers and messages carry no address, login or password.

Options:
  --steps K  --step-ms MS  --fail-connect ID (repeatable)
  --paused           no task runs
  --silent-move      move requests are never answered
  --fail NAME        requests of the command NAME are answered with code 2
  --seed Q:NAME      a waiting task "seedN" named NAME in queue Q (repeatable;
                     destination empty, channels [0])
Output: "port N", then "did NAME CODE" per command, "added JSON" (fields 1 to
14 of an added task, credentials included), "queues JSON" (the ids of the
three queues) after every change, "step ID STATE PROGRESS", "eof".
"""

import json
import os
import socket
import struct
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmdpeer import dec_path, dec_string, enc_path, enc_string, response  # noqa: E402
from framing import out, read_frame, send_frame  # noqa: E402


def _gid(text):
    return uuid.UUID(text).bytes_le


GET_STATUS = _gid("{7A43D5F2-2BAE-40F0-BA20-612D75DE7B29}")
ADD_TASK = _gid("{C8C9AED4-D568-491F-964B-1C854696B781}")
DEL_TASK = _gid("{F4386718-51D2-49EC-A08E-10EF9739951B}")
MOVE_TASK = _gid("{0441D75C-CAA5-48F3-8805-F1B38C58E3CF}")
STATUS_MSG = _gid("{A93E9465-3656-42B9-8310-123C5008712B}")
NAMES = {GET_STATUS: "PelkBackupGetStatus", ADD_TASK: "PelkBackupAddTask",
         DEL_TASK: "PelkBackupDelTask", MOVE_TASK: "PelkBackupMoveTask"}
PATH = "object.PelkBackupManager..kiv"

DEFINITION = ("taskId", "name", "dvrId", "address", "login", "password", "port",
              "beginTime", "endTime", "channels", "destination", "number", "text",
              "addPlayer")


class Reader:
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


def read_definition(r):
    task = {"taskId": r.string(), "name": r.string(), "dvrId": r.string(),
            "address": r.string(), "login": r.string(), "password": r.string(),
            "port": r.take("<i"), "beginTime": r.take("<q"), "endTime": r.take("<q")}
    count = r.take("<i")
    if count < 0 or count > 64:
        raise ValueError("bad channel count")
    task["channels"] = [r.take("<i") for _ in range(count)]
    task.update({"destination": r.string(), "number": r.take("<i"), "text": r.string(),
                 "addPlayer": r.take("<?")})
    return task


def new_status(task):
    task.update({"size": 0, "files": 0, "progress": 0, "startTime": 0, "finishTime": 0,
                 "state": 0, "message": ""})
    return task


def write_task(task):
    # The manager keeps the credentials to itself.
    return (enc_string(task["taskId"]) + enc_string(task["name"]) + enc_string(task["dvrId"])
            + enc_string("") + enc_string("") + enc_string("")
            + struct.pack("<iqq", 0, task["beginTime"], task["endTime"])
            + struct.pack("<i", len(task["channels"]))
            + b"".join(struct.pack("<i", c) for c in task["channels"])
            + enc_string(task["destination"]) + struct.pack("<i", task["number"])
            + enc_string(task["text"]) + struct.pack("<?", task["addPlayer"])
            + struct.pack("<qqiqqi", task["size"], task["files"], task["progress"],
                          task["startTime"], task["finishTime"], task["state"])
            + enc_string(task["message"]))


class Manager:
    def __init__(self, args):
        self.args = args
        self.queues = [[], [], []]
        self.lock = threading.Lock()
        self.send_lock = threading.Lock()
        self.sock = None
        for n, seed in enumerate(args.seeds):
            queue, name = seed.split(":", 1)
            task = new_status({"taskId": "seed%d" % (n + 1), "name": name, "dvrId": "",
                               "address": "", "login": "", "password": "", "port": 0,
                               "beginTime": 0, "endTime": 1, "channels": [0],
                               "destination": "", "number": 0, "text": "",
                               "addPlayer": False})
            self.queues[int(queue)].append(task)

    def send(self, ftype, payload):
        with self.send_lock:
            send_frame(self.sock, ftype, payload)

    def say_queues(self):
        out("queues " + json.dumps([[t["taskId"] for t in q] for q in self.queues]))

    def find(self, queue, task_id):
        if queue < 0 or queue > 2:
            return None
        for i, task in enumerate(self.queues[queue]):
            if task["taskId"] == task_id:
                return i
        return None

    def handle(self, request_id, type_id, body, offset):
        name = NAMES.get(type_id)
        if name is None:
            self.send(1503, response(request_id, 7))
            return
        if name == self.args.fail:
            self.send(1503, response(request_id, 2))
            out("did %s 2" % name)
            return
        r = Reader(body, offset)
        code, answer = 1, b""
        with self.lock:
            if type_id == GET_STATUS:
                queue = r.take("<i")
                if 0 <= queue <= 2:
                    tasks = self.queues[queue]
                    answer = struct.pack("<i", len(tasks)) + b"".join(write_task(t) for t in tasks)
                else:
                    code = 2
            elif type_id == ADD_TASK:
                queue = r.take("<i")
                task = read_definition(r)
                if 0 <= queue <= 2:
                    out("added " + json.dumps({k: task[k] for k in DEFINITION}, sort_keys=True))
                    self.queues[queue].append(new_status(task))
                    self.say_queues()
                else:
                    code = 2
            elif type_id == DEL_TASK:
                queue = r.take("<i")
                at = self.find(queue, r.string())
                if at is None:
                    code = 2
                else:
                    del self.queues[queue][at]
                    self.say_queues()
            elif type_id == MOVE_TASK:
                task_id = r.string()
                queue = r.take("<i")
                position = r.take("<i")
                at = self.find(queue, task_id)
                if self.args.silent_move:
                    out("did %s held %d" % (name, position))
                    return
                if at is None or position < 0 or position >= len(self.queues[queue]):
                    code = 2
                else:
                    self.queues[queue].insert(position, self.queues[queue].pop(at))
                    self.say_queues()
        self.send(1503, response(request_id, code, answer if code == 1 else b""))
        out("did %s %d" % (name, code))

    def publish(self, task):
        self.send(1501, STATUS_MSG + enc_path(PATH) + write_task(task))
        out("step %s %d %d" % (task["taskId"], task["state"], task["progress"]))

    def step_queue(self, queue):
        """One step of the queue's running task; the tasks to report."""
        now = int(time.time() * 1000)
        for task in queue:
            if task["state"] == 1:
                break
            if task["state"] == 0:
                if task["taskId"] in self.args.fail_connect or \
                        task["name"] in self.args.fail_connect:
                    task.update({"state": 4, "message": "Connection refused"})
                    return [dict(task)]
                task.update({"state": 1, "startTime": now, "message": "Copying"})
                if task["addPlayer"] and task["destination"]:
                    self.write(task, "player.txt", b"player\n")
                break
        else:
            return []
        task["steps"] = task.get("steps", 0) + 1
        task["progress"] = min(100, task["steps"] * 100 // self.args.steps)
        task["parts"] = task.get("parts", 0) + 1
        self.write(task, "part%03d.bin" % task["parts"], b"\0" * 4096)
        task["size"] += 4096
        if task["progress"] >= 100:
            task.update({"progress": 100, "state": 2, "finishTime": now, "message": "Done"})
        return [dict(task)]

    def write(self, task, name, data):
        folder = task["destination"]
        if not folder or not os.path.isdir(folder):
            return
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        task["files"] += 1

    def ticker(self, stop):
        while not stop.wait(self.args.step_ms / 1000.0):
            if self.args.paused:
                continue
            with self.lock:
                reports = []
                for queue in self.queues:
                    reports += self.step_queue(queue)
            for task in reports:
                try:
                    self.publish(task)
                except OSError:
                    return

    def serve(self, sock):
        self.sock = sock
        stop = threading.Event()
        thread = threading.Thread(target=self.ticker, args=(stop,), daemon=True)
        thread.start()
        try:
            while True:
                frame = read_frame(sock)
                if frame is None:
                    out("eof")
                    return
                ftype, body = frame
                if ftype == 1502:
                    request_id, type_id = body[:16], body[16:32]
                    _, offset = dec_path(body, 32)
                    try:
                        self.handle(request_id, type_id, body, offset)
                    except (ValueError, struct.error):
                        self.send(1503, response(request_id, 2))
                        out("did %s 2" % NAMES.get(type_id, "unknown"))
                elif ftype == 1501:
                    self.send(1504, b"")
        finally:
            stop.set()
            thread.join(5)


class Args:
    def __init__(self, argv):
        self.steps = 5
        self.step_ms = 60
        self.fail_connect = set()
        self.paused = False
        self.silent_move = False
        self.fail = None
        self.seeds = []
        i = 0
        while i < len(argv):
            option = argv[i]
            if option == "--steps":
                self.steps = max(1, int(argv[i + 1]))
                i += 2
            elif option == "--step-ms":
                self.step_ms = max(1, int(argv[i + 1]))
                i += 2
            elif option == "--fail-connect":
                self.fail_connect.add(argv[i + 1])
                i += 2
            elif option == "--fail":
                self.fail = argv[i + 1]
                i += 2
            elif option == "--seed":
                self.seeds.append(argv[i + 1])
                i += 2
            elif option == "--paused":
                self.paused = True
                i += 1
            elif option == "--silent-move":
                self.silent_move = True
                i += 1
            else:
                raise SystemExit("unknown option " + option + "\n" + __doc__)


def main(argv):
    args = Args(argv[1:])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    out("port %d" % listener.getsockname()[1])
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        out("done")
        return
    conn.settimeout(120)
    try:
        Manager(args).serve(conn)
    except (ConnectionResetError, BrokenPipeError, socket.timeout):
        out("eof")
    finally:
        conn.close()
    out("done")


if __name__ == "__main__":
    main(sys.argv)
