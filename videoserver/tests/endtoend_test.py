#!/usr/bin/python3
"""End to end with the real programs: scripts/demo starts Tolmarc, the
recorder stand-in TolmarcRecorder with four generated cameras and
TolmarcConfig (under an Xvfb of its own), all on free ports. Checks:

- the live view's tiles show the cameras: each tile has many colours and
  its pixels change between two screenshots;
- the server's HTTP API streams a camera: curl reads multipart parts of
  type video/h264 from /api/video with the demo user;
- the server is stopped once while the console runs: the console stays up;
- no program wrote a sanitizer report.

    endtoend_test.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
FAILURES = []


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        FAILURES.append(text)


def read_png(path):
    """The pixels of a screenshot as rows of (r, g, b), read through ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], capture_output=True, check=True).stdout
    return raw


def tile(raw, x0, y0, x1, y1, width=1920):
    pixels = []
    for y in range(y0, y1, 8):
        row = raw[(y * width + x0) * 3:(y * width + x1) * 3]
        pixels.extend(tuple(row[i:i + 3]) for i in range(0, len(row), 24))
    return pixels


def main():
    work = tempfile.mkdtemp(prefix="videoserver-e2e-")
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(DEMO_DIR=work, DEMO_BASE_PORT="0", DEMO_SECONDS="150", DEMO_SHOT_SECONDS="8",
               # Short clips: encoding two minutes of eight streams took
               # four minutes of a loaded 2-core machine, past the wait below.
               DEMO_CLIP_SECONDS="20")
    demo = subprocess.Popen([os.path.join(SOURCE, "scripts", "demo"), BUILD], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    ports = {}
    lines = []
    deadline = time.time() + 240
    for line in demo.stdout:
        lines.append(line)
        print("demo| " + line, end="", flush=True)
        m = re.match(r"demo: ports (.*)", line)
        if m:
            ports = dict(kv.split("=") for kv in m.group(1).split())
        if "press ENTER" in line or time.time() > deadline:
            break
    check(bool(ports), "the demo started and named its ports")
    if not ports:
        # The whole group: the programs the demo had started by then too.
        stop_demo(demo)
        return finish(work)

    # The HTTP API: video/h264 parts of camera 0.
    got = b""
    for _ in range(30):
        try:
            got = subprocess.run(
                ["curl", "-s", "--max-time", "6", "-u", "demo:demo-user-pw",
                 "http://127.0.0.1:%s/api/video?device=pelk.demo&channel=0" % ports["http"]],
                capture_output=True).stdout
        except OSError:
            got = b""
        if got.count(b"video/h264") >= 3:
            break
        time.sleep(1)
    check(got.count(b"Content-type: video/h264") >= 3,
          "curl reads video/h264 parts from /api/video (%d)" % got.count(b"video/h264"))

    # Two screenshots of the live view, a few seconds apart, with moving tiles.
    shots = []
    deadline = time.time() + 120
    while time.time() < deadline and len(shots) < 4:
        time.sleep(2)
        shots = sorted(f for f in os.listdir(work) if re.match(r"live-\d+\.png$", f))
    check(len(shots) >= 3, "screenshots of the live view (%d)" % len(shots))
    if len(shots) >= 3:
        first = read_png(os.path.join(work, shots[-2]))
        second = read_png(os.path.join(work, shots[-1]))
        # The four tiles of the 2x2 layout right of the left panel.
        tiles = [(300, 80, 1060, 540), (1120, 80, 1900, 540), (300, 600, 1060, 1060),
                 (1120, 600, 1900, 1060)]
        for n, box in enumerate(tiles):
            a, b = tile(first, *box), tile(second, *box)
            changed = sum(1 for p, q in zip(a, b) if p != q)
            check(len(set(a)) >= 6, "tile %d shows a picture (%d colours)" % (n, len(set(a))))
            check(changed * 20 >= len(a), "tile %d changes between two screenshots (%d of %d)"
                  % (n, changed, len(a)))
        shutil.copy(os.path.join(work, shots[-1]), os.path.join(work, "live-checked.png"))

    # The server goes away once: the console stays.
    server = subprocess.run(["pgrep", "-f", "-s", str(demo.pid), "Tolmarc -c"],
                            capture_output=True, text=True).stdout.split()
    console = subprocess.run(["pgrep", "-f", "-s", str(demo.pid), "TolmarcConfig"],
                             capture_output=True, text=True).stdout.split()
    check(len(server) == 1 and len(console) == 1, "server and console found")
    if server and console:
        os.kill(int(server[0]), signal.SIGTERM)
        time.sleep(8)
        alive = subprocess.run(["kill", "-0", console[0]]).returncode == 0
        check(alive, "the console survives a stop of the server")

    stop_demo(demo)
    return finish(work)


def stop_demo(demo):
    """Stops the demo and every program it started (its process group)."""
    os.killpg(demo.pid, signal.SIGINT)
    try:
        demo.wait(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(demo.pid, signal.SIGKILL)


def finish(work):
    for name in ("server.log", "recorder.log", "console.log"):
        path = os.path.join(work, name)
        text = open(path, errors="replace").read() if os.path.exists(path) else ""
        check("ERROR: AddressSanitizer" not in text and "runtime error:" not in text,
              "no sanitizer report in " + name)
    if FAILURES:
        print("kept for a look: " + work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
