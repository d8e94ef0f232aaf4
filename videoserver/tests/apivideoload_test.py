#!/usr/bin/python3
"""Load on the server's HTTP video stream with the real programs: Tolmarc and
the recorder stand-in TolmarcRecorder on free ports, wired as scripts/demo
wires them (scripts/demo-setup), no console. 50 clients read
/api/video of the recorder's camera and 8 more ask for it and never read,
for 30 s. Checks:

- the server's memory stays flat: its resident size in the last ten seconds
  is at most 64 MiB above what it was after the first ten;
- every reading client gets pictures in the last ten seconds;
- a new client is still served at the end, and no program wrote a sanitizer
  report.

    apivideoload_test.py BUILD_DIR SOURCE_DIR
"""
import base64
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
READERS, STALLED, SECONDS = 50, 8, 30
FAILURES = []
STARTED = time.time()
USER, USER_PASSWORD, RECORDER_PASSWORD = "demo", "load-user-pw", "load-recorder-pw"


def check(condition, text):
    print("%5.1f s " % (time.time() - STARTED) + ("ok   " if condition else "FAIL ") + text,
          flush=True)
    if not condition:
        FAILURES.append(text)


def free_ports():
    held = []

    def free():
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        held.append(s)
        return s.getsockname()[1]

    def pair():
        while True:
            p = free()
            try:
                t = socket.socket()
                t.bind(("127.0.0.1", p + 1))
                held.append(t)
                return p
            except OSError:
                pass

    command = pair()
    ports = dict(command=command, proxy=command + 1, local=free(), events=free(), http=free(),
                 recorder=pair())
    for s in held:
        s.close()
    return ports


def wait_port(port, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def request_bytes(http_port):
    token = base64.b64encode(("%s:%s" % (USER, USER_PASSWORD)).encode()).decode()
    return ("GET /api/video?device=pelk.load&channel=0 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
            "Authorization: Basic %s\r\n\r\n" % (http_port, token)).encode()


class Reader(threading.Thread):
    """Reads the stream and notes when the last picture part came."""

    def __init__(self, http_port):
        super().__init__(daemon=True)
        self.http_port = http_port
        self.parts = 0
        self.last = 0.0
        self.stop = False

    def run(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.http_port), timeout=5)
            s.sendall(request_bytes(self.http_port))
            tail = b""
            while not self.stop:
                data = s.recv(65536)
                if not data:
                    return
                seen = (tail + data).count(b"video/h264")
                if seen:
                    self.parts += seen
                    self.last = time.time()
                tail = data[-16:]
        except OSError:
            return


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def main():
    work = tempfile.mkdtemp(prefix="apivideo-load-")
    ports = free_ports()
    clip = os.path.join(work, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264", "-preset",
                    "veryfast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", clip], check=True)
    server_dir = os.path.join(work, "server")
    home = os.path.join(work, "home")
    recorder_dir = os.path.join(work, "recorder")
    for d in (server_dir, home, recorder_dir):
        os.makedirs(d)
    try:
        os.link(os.path.join(BUILD, "Tolmarc"), os.path.join(server_dir, "Tolmarc"))
    except OSError:
        shutil.copy(os.path.join(BUILD, "Tolmarc"), os.path.join(server_dir, "Tolmarc"))
    os.symlink(os.path.join(BUILD, "coreplugins"), os.path.join(server_dir, "coreplugins"))
    for name in os.listdir(BUILD):
        if name.endswith(".xml"):
            shutil.copy(os.path.join(BUILD, name), server_dir)
    with open(os.path.join(server_dir, "core.ini"), "w") as f:
        f.write("[CORE]\ntolmarc.port=%(command)d\ntolmarc.interface=127.0.0.1\n"
                "tolmarc.localPort=%(local)d\ntolmarc.proxyPort=%(proxy)d\n"
                "dvrEvents.port=%(events)d\ndvrEvents.interface=127.0.0.1\n" % ports)
    with open(os.path.join(recorder_dir, "recorder.ini"), "w") as f:
        f.write("[recorder]\nname=Load recorder\ndvrId=pelk.load\ninterface=127.0.0.1\n"
                "port=%d\nlogin=admin\npassword=%s\nrecordFolder=rec\nexportFolder=export\n"
                "eventPort=%d\n[camera.0]\nname=Camera 1\nurl=%s\n"
                % (ports["recorder"], RECORDER_PASSWORD, ports["events"], clip))
    env = dict(os.environ, HOME=home)
    # The address sanitizer's quarantine of freed memory would hide what the
    # server holds.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "quarantine_size_mb=16"
    server_log = open(os.path.join(work, "server.log"), "w")
    recorder_log = open(os.path.join(work, "recorder.log"), "w")
    server = subprocess.Popen(["./Tolmarc", "-c"], cwd=server_dir, env=env,
                              stdin=subprocess.PIPE, stdout=server_log, stderr=subprocess.STDOUT)
    recorder = None
    readers = []
    stalled = []
    try:
        recorder = subprocess.Popen([os.path.join(BUILD, "recorder", "TolmarcRecorder"),
                                     "recorder.ini"], cwd=recorder_dir, env=env,
                                    stdout=recorder_log, stderr=subprocess.STDOUT)
        check(wait_port(ports["local"]) and wait_port(ports["recorder"] + 1),
              "the server and the stand-in listen")
        setup = subprocess.run(
            [os.path.join(SOURCE, "scripts", "demo-setup"), "--local-port", str(ports["local"]),
             "--recorder-port", str(ports["recorder"]), "--password", RECORDER_PASSWORD,
             "--user", USER, "--user-password", USER_PASSWORD, "--http-port", str(ports["http"])],
            capture_output=True, text=True)
        check(setup.returncode == 0, "demo-setup registered the recorder: " + setup.stdout[-300:]
              + setup.stderr[-300:])
        if FAILURES:
            return work
        first = Reader(ports["http"])
        first.start()
        deadline = time.time() + 90
        while first.parts < 5 and time.time() < deadline:
            time.sleep(0.5)
        check(first.parts >= 5, "/api/video streams the camera (%d parts)" % first.parts)
        first.stop = True
        if FAILURES:
            return work

        for _ in range(STALLED):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", ports["http"]))
            s.sendall(request_bytes(ports["http"]))
            stalled.append(s)
        for _ in range(READERS):
            r = Reader(ports["http"])
            r.start()
            readers.append(r)
        start = time.time()
        samples = []
        while time.time() - start < SECONDS:
            time.sleep(1)
            samples.append((time.time() - start, rss_kib(server.pid)))
        base = max(kib for t, kib in samples if t <= 10)
        last = max(kib for t, kib in samples if t >= SECONDS - 10)
        check(last - base <= 64 * 1024,
              "the server's memory stays flat (%d KiB after 10 s, at most %d KiB in the last 10 s)"
              % (base, last))
        now = time.time()
        late = [r for r in readers if now - r.last > 10]
        check(not late, "every reader got pictures in the last ten seconds (%d did not)"
              % len(late))
        again = Reader(ports["http"])
        again.start()
        deadline = time.time() + 20
        while again.parts < 5 and time.time() < deadline:
            time.sleep(0.2)
        again.stop = True
        check(again.parts >= 5, "a new client is served at the end")
        check(server.poll() is None and recorder.poll() is None, "both programs still run")
    finally:
        for r in readers:
            r.stop = True
        for s in stalled:
            s.close()
        if server.poll() is None:
            try:
                # ENTER stops the server, ENTER again (or the end of its input)
                # closes the program.
                server.stdin.write(b"\n\n")
                server.stdin.close()
                server.wait(30)
            except (OSError, subprocess.TimeoutExpired):
                server.kill()
        if recorder and recorder.poll() is None:
            recorder.send_signal(signal.SIGTERM)
            try:
                recorder.wait(30)
            except subprocess.TimeoutExpired:
                recorder.kill()
        server_log.close()
        recorder_log.close()
    for name in ("server.log", "recorder.log"):
        with open(os.path.join(work, name), errors="replace") as f:
            text = f.read()
        check("Sanitizer" not in text and "runtime error" not in text,
              "no sanitizer report in " + name)
    return work


if __name__ == "__main__":
    folder = main()
    if FAILURES:
        print("kept for a look: " + folder)
        sys.exit(1)
    shutil.rmtree(folder, ignore_errors=True)
