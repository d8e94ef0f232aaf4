#!/usr/bin/python3
"""End to end with the real programs, as a user meets them: scripts/demo
starts Tolmarc, the recorder stand-in TolmarcRecorder with two generated
cameras and TolmarcConfig in operator mode (under an Xvfb of its own, every
port a free one) and logs in from the connect screen with a click. The
steps below then drive the console with xdotool and read its screenshots:

  live            the live tiles show moving pictures; /api/video streams
  configuration   the configuration console (the program's default mode,
                  over the local configuration port, on an Xvfb of its own)
                  reaches the recorder: its video-server plug-in logs the
                  recorder connected
  archive         the "Archive browser" tab: the time bar shows the recorded
                  span, zoomed by a drag its band grows with the recording
                  without a seek, a click there seeks, the tiles show the recorded
                  pictures (default player, reader 0), they move while
                  playing forward and backward and stand still when paused
  export          the AVI export with the dialog's own proposal writes a
                  file below the recorder's export root that ffprobe reads
  recorder        the stand-in killed and started again: live pictures back
                  within 10 s, no new login; away for longer than the
                  expiry of the console's temporary account (the server's
                  user.expirationTime1, made short by CMake's --server-arg)
  vca             the recorder's analytics: a panel tab "Browse VCA events"
                  added to the live view, its search lists the recorder's
                  motion events
  dvrlist         the server's "DVR list" page: the recorder's report
                  columns (uptimes, record time and space) are filled from
                  its "DVR report"
  pages           the console's "Pelk manager" page lists the recorder's
                  video server as connected
  server          the server killed: the console shows its connect screen;
                  the server started again, a click logs in, pictures again
  pos             the demo's cash register: its receipt lies over camera 1's
                  live tile (the POS text layer's green lines in their box),
                  and the "POS" tab lists the receipts
  localarchive    the console's local archive records camera 2 of the demo
                  into its data path in the demo's home
  localplayer     the archive browser: camera 2's tile set to the player
                  "Local archives" in its menu and an archive cursor of that
                  player added to the bottom panel, whose play button plays
                  the local recording in the tile
  backup          administrator mode, the "Backup" page
                  added as a tab, a task for camera 2 made with the add
                  dialog finishes and ffprobe reads what it copied

Each step is a function step_<name>(run) that reports its checks with
check(); a step that cannot go on returns, and the later steps still run
where the console allows. Add a step by writing its function and naming it
in STEPS (or with --steps). Options:

    endtoend_test.py BUILD_DIR SOURCE_DIR [--steps live,archive,...]
        [--server-arg ARG]... [--console-arg ARG]... [--keep]

--server-arg and --console-arg pass options to Tolmarc and TolmarcConfig
(for instance a short expiry of the console's temporary account, so a step
can wait past it); --keep leaves the work folder with its screenshots.
Screenshots of every step are kept in <work>/shots on a failure.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []
WIDTH, HEIGHT = 1920, 1080

# Places on the 1920x1080 screen of the operator window (no window manager).
LIVE_TAB = (760, 14)
ARCHIVE_TAB = (868, 14)
CONNECT_TILE = (794, 389)
LAYOUT_ROW = (123, 173)  # "Camera 1" on the Layouts tab
# The recorder's layout "Camera 1" (two cameras have no 2x2 layout of their
# own), right of the left panel: in the live view and above the time bar of
# the archive browser; the bar's bands.
LIVE_TILES = [(300, 90, 1880, 1040)]
ARCHIVE_TILES = [(300, 90, 1880, 850)]
BAR = (268, 900, 1882, 960)
PLAY_BACK, STOP, PLAY = (894, 1050), (938, 1050), (980, 1050)
EXPORT_BUTTON = (1741, 1050)
# The configuration tab, its lock's link to the administrator mode, the
# device box above its tree (the console, then the recorder, then the
# server), and the items of the server's and the console's trees.
CONFIG_TAB = (1063, 14)
ADMIN_LINK = (1052, 574)
DEVICE_BOX = (140, 78)
DVR_LIST_ITEM = (70, 190)
PELK_MANAGER_ITEM = (90, 187)
# The left panel in the administrator mode: its button that adds a tab, the
# dialog's kind box and its entry "Browse VCA events", its OK; the panel's
# tab bar and the browser's search button and result list.
PANEL_ADD = (16, 95)
PANEL_KIND_BOX = (950, 457)
PANEL_KIND_VCA_BROWSER = (838, 617)
PANEL_OK = (1050, 603)
PANEL_TABS_RIGHT = (249, 1059)
PANEL_TABS_LEFT = (235, 1059)
PANEL_LAST_TAB = (150, 1059)
VCA_SEARCH = (227, 145)
VCA_RESULTS = (16, 400, 250, 1010)
MENU_BUTTON = (1862, 28)
LAYOUTS_TAB = (42, 1059)
LAYOUT_ROW = (123, 173)
# In administrator mode the tab bar's "+" and, in its menu, "Backup", then the
# tab it adds.
ADD_TAB = (1123, 26)
BACKUP_ENTRY = (1174, 188)
BACKUP_TAB = (1105, 14)
# The Backup page's "Add task" and the add dialog's fields.
ADD_TASK = (1746, 75)
TASK_NAME = (992, 307)
CLEAR_CHANNELS = (993, 600)
SECOND_CHANNEL = (866, 446)
DESTINATION = (919, 630)
TASK_OK = (1002, 691)
# The local archive in the archive browser, in the administrator mode: the
# layout "Camera 2" (the rows sit lower there), the tile menu's "Local
# archives" (the menu opens at the tile's point), the bottom panel's "+" and
# the add dialog's "Archive cursor", its "Advanced" page and player box; the
# new cursor stands right of the first one, with its time bar and buttons.
ADMIN_LAYOUT_CAMERA2 = (96, 212)
TILE_POINT = (1100, 300)
TILE_LOCAL_ARCHIVES = (1174, 493)
BOTTOM_PANEL_ADD = (1899, 915)
PANEL_KIND_CURSOR = (821, 880)
PANEL_ADVANCED = (844, 398)
PANEL_PLAYER_BOX = (1059, 434)
LOCAL_BAR_START = (1305, 909)
LOCAL_PLAY = (1412, 1050)
LOCAL_STOP = (1379, 1050)


def check(condition, text):
    print(("ok   " if condition else "FAIL ") + text, flush=True)
    if not condition:
        FAILURES.append(text)
    return condition


class Screen:
    """One screenshot: its pixels as rgb24 rows."""

    def __init__(self, raw):
        self.raw = raw

    def pixel(self, x, y):
        i = (y * WIDTH + x) * 3
        return tuple(self.raw[i:i + 3])

    def box(self, x0, y0, x1, y1, step=8):
        return [self.pixel(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step)]

    def colours(self, box):
        return len(set(self.box(*box)))

    def changed(self, other, box):
        """The share of the box's samples that differ in the other shot."""
        a, b = self.box(*box), other.box(*box)
        return sum(1 for p, q in zip(a, b) if p != q) / max(1, len(a))

    def dark(self, box):
        """The share of nearly black samples."""
        samples = self.box(*box)
        return sum(1 for p in samples if max(p) < 24) / max(1, len(samples))


class Run:
    """The demo's programs and the means to look at and drive the console."""

    def __init__(self, args):
        self.build, self.source = os.path.abspath(args.build), os.path.abspath(args.source)
        self.work = tempfile.mkdtemp(prefix="console-e2e-")
        self.shots = os.path.join(self.work, "shots")
        os.makedirs(self.shots)
        self.count = 0
        self.ports = {}
        self.display = None
        self.args = args
        self.demo = None
        self.restarted = []
        self.copier = None

    # The programs.
    def start(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(DEMO_DIR=self.work, DEMO_BASE_PORT="0", DEMO_SHOT_SECONDS="100000",
                   DEMO_CAMERAS="2", DEMO_FISHEYE="0",
                   # Short clips: encoding long ones took minutes of a loaded
                   # 2-core machine.
                   DEMO_CLIP_SECONDS="20",
                   DEMO_SERVER_ARGS=" ".join(self.args.server_arg),
                   DEMO_CONSOLE_ARGS=" ".join(self.args.console_arg))
        # The demo stops at the end of its input: it gets a pipe kept open.
        self.demo = subprocess.Popen([os.path.join(self.source, "scripts", "demo"), self.build],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True,
                                     start_new_session=True)
        deadline = time.time() + 300
        for line in self.demo.stdout:
            print("demo| " + line, end="", flush=True)
            m = re.match(r"demo: ports (.*)", line)
            if m:
                self.ports = dict(kv.split("=") for kv in m.group(1).split())
            m = re.search(r"under Xvfb (:\d+)", line)
            if m:
                self.display = m.group(1)
            if "press ENTER" in line or time.time() > deadline:
                break
        # The rest of its lines go to a file (the script's own login clicks).
        self.tail = open(os.path.join(self.work, "demo.log"), "w")
        self.copier = subprocess.Popen(["cat"], stdin=self.demo.stdout, stdout=self.tail)
        return bool(self.ports and self.display)

    def pid(self, pattern):
        """The one program of the demo (or started again) that matches."""
        groups = [self.demo.pid] + [p.pid for p in self.restarted if p.poll() is None]
        found = subprocess.run(["pgrep", "-f", "-g", ",".join(map(str, groups)), pattern],
                               capture_output=True, text=True).stdout.split()
        return int(found[0]) if len(found) == 1 else None

    def kill(self, pattern):
        pid = self.pid(pattern)
        if pid:
            os.kill(pid, signal.SIGKILL)
            for _ in range(100):
                if subprocess.run(["kill", "-0", str(pid)], capture_output=True).returncode:
                    break
                time.sleep(0.1)
        return pid is not None

    def restart(self, folder, command, log):
        """Starts a program again as the demo did; stop() ends it."""
        out = open(os.path.join(self.work, log), "a")
        env = dict(os.environ, HOME=os.path.join(self.work, "home"))
        process = subprocess.Popen(command, cwd=os.path.join(self.work, folder), env=env,
                                   stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        self.restarted.append(process)
        return process

    def restart_recorder(self):
        return self.restart("recorder", [os.path.join(self.build, "recorder", "TolmarcRecorder"),
                                         "recorder.ini"], "recorder.log")

    def restart_server(self):
        # The server reads ENTER from the demo's pipe, which stays open.
        fifo = os.path.join(self.work, "server", "input")
        out = open(os.path.join(self.work, "server.log"), "a")
        env = dict(os.environ, HOME=os.path.join(self.work, "home"))
        reading = os.open(fifo, os.O_RDWR)
        process = subprocess.Popen(["./Tolmarc", "-c"] + self.args.server_arg,
                                   cwd=os.path.join(self.work, "server"), env=env,
                                   stdin=reading, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        os.close(reading)
        self.restarted.append(process)

    def wait_port(self, name, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if subprocess.run(["bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/%s" % self.ports[name]],
                              capture_output=True).returncode == 0:
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        for process in self.restarted:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
        if not self.demo:
            return
        try:
            self.demo.stdin.close()  # the end of its input stops the demo
            self.demo.wait(timeout=60)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            pass
        try:
            os.killpg(self.demo.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.copier:
            try:
                self.copier.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.copier.kill()

    # The screen.
    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True,
                       env=dict(os.environ, DISPLAY=self.display))

    def click(self, point, repeat=1):
        self.xdotool("mousemove", point[0], point[1], "click", "--repeat", repeat,
                     "--delay", 120, 1)
        # Away, so that no tooltip or hover covers what is looked at.
        self.xdotool("mousemove", 10, 1075)

    def drag(self, start, end):
        self.xdotool("mousemove", start[0], start[1], "mousedown", 1)
        for i in range(1, 11):
            self.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // 10,
                         start[1] + (end[1] - start[1]) * i // 10)
            time.sleep(0.05)
        self.xdotool("mouseup", 1)
        self.xdotool("mousemove", 10, 1075)

    def window(self, name, seconds=10):
        """The id of a shown window whose title is name, else None."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^%s$" % re.escape(name)], capture_output=True, text=True,
                                   env=dict(os.environ, DISPLAY=self.display)).stdout.split()
            if found:
                return found[-1]
            time.sleep(0.3)
        return None

    def key(self, window, key):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--window", window, key)

    def shot(self, name, display=None):
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "x11grab",
                        "-video_size", "%dx%d" % (WIDTH, HEIGHT), "-i", display or self.display,
                        "-frames:v", "1", path], check=False)
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
        if len(raw) != WIDTH * HEIGHT * 3:
            raw = bytes(WIDTH * HEIGHT * 3)
        return Screen(raw)

    def wait_screen(self, name, condition, seconds):
        """Screenshots until condition(screen) holds; the last one."""
        deadline = time.time() + seconds
        while True:
            screen = self.shot(name)
            if condition(screen) or time.time() > deadline:
                return screen
            time.sleep(1)

    def log(self, name):
        path = os.path.join(self.work, name)
        return open(path, errors="replace").read() if os.path.exists(path) else ""


def connect_screen(screen):
    """The connect screen: its plain dark background around the profiles'
    tiles, and the tile "Demo" (grey) where the script clicks."""
    background = screen.box(40, 120, 600, 780, 16)
    plain = sum(1 for p in background if max(p) - min(p) < 8 and 35 < p[0] < 70)
    tile = screen.pixel(CONNECT_TILE[0], CONNECT_TILE[1] - 20)
    return plain > 0.9 * len(background) and max(tile) - min(tile) < 8 and 100 < tile[0] < 160


def pictures(screen, tiles):
    return all(screen.colours(box) >= 6 and screen.dark(box) < 0.5 for box in tiles)


def standing(run, name, tiles):
    """Whether every tile shows a picture that stays the same for 2 s, once
    the player had 2 s to stop."""
    time.sleep(2)
    first = run.shot(name)
    time.sleep(2)
    second = run.shot(name)
    return pictures(second, tiles) and all(first.changed(second, box) < 0.02 for box in tiles)


def moving(run, name, tiles, seconds=20):
    """Whether every tile shows a picture that changes within the time."""
    first = run.wait_screen(name, lambda s: pictures(s, tiles), seconds)
    if not pictures(first, tiles):
        return False
    deadline = time.time() + seconds
    while time.time() < deadline:
        time.sleep(1.5)
        second = run.shot(name)
        if pictures(second, tiles) and all(first.changed(second, box) > 0.05 for box in tiles):
            return True
    return False


def step_live(run):
    check(moving(run, "live", LIVE_TILES, 60), "the live tiles show moving pictures")
    got = b""
    for _ in range(20):
        got = subprocess.run(
            ["curl", "-s", "--max-time", "6", "-u", "demo:demo-user-pw",
             "http://127.0.0.1:%s/api/video?device=pelk.demo&channel=0" % run.ports["http"]],
            capture_output=True).stdout
        if got.count(b"video/h264") >= 3:
            break
        time.sleep(1)
    check(got.count(b"Content-type: video/h264") >= 3,
          "curl reads video/h264 parts from /api/video (%d)" % got.count(b"video/h264"))


def band_rows(screen):
    """The rows of the time bar's bands with the colour each shows where
    nothing is recorded (blue, lighter on the current camera's band)."""
    rows = []
    for y in range(BAR[1] - 10, BAR[3]):
        samples = [screen.pixel(x, y) for x in range(BAR[0] + 120, BAR[2], 16)]
        common = max(set(samples), key=samples.count)
        if common[2] > common[0] + 60 and common[2] > common[1] + 60:
            rows.append((y, common))
    return rows


def recorded_columns(screen):
    """The x of the bar's columns that show recorded time (greener than the
    band where nothing is recorded), and a row of a band."""
    rows = band_rows(screen)
    columns = [x for x in range(BAR[0] + 112, BAR[2])
               if any(screen.pixel(x, y)[1] > plain[1] + 20 for y, plain in rows[::2])]
    return columns, (rows[len(rows) // 2][0] if rows else None)


def settled_columns(run, name, seconds=10):
    """The recorded columns and a band's row once the bar stands: two
    screens half a second apart end the recorded span at the same column
    (give or take a few: the span grows with the recording)."""
    deadline = time.time() + seconds
    columns, band_y = recorded_columns(run.shot(name))
    while time.time() < deadline:
        time.sleep(0.5)
        now, now_y = recorded_columns(run.shot(name))
        if columns and now and abs(now[-1] - columns[-1]) <= 4:
            return now, now_y
        columns, band_y = now, now_y
    return columns, band_y


def open_archive(run):
    """The "Archive browser" tab with the recorder's layout "Camera 1", which
    a double click on the Layouts tab opens, as in the live view."""
    run.click(ARCHIVE_TAB)
    time.sleep(1)
    run.click(LAYOUT_ROW, repeat=2)
    time.sleep(2)


def step_archive(run):
    open_archive(run)
    # The bar spans a day: a drag over its last stretch shows the last minutes.
    screen = run.wait_screen("archive-bar", lambda s: recorded_columns(s)[0], 30)
    columns, band_y = recorded_columns(screen)
    if not check(columns, "the time bar shows the recorded span"):
        return
    run.drag((max(BAR[0] + 112, columns[0] - 8), band_y), (min(BAR[2] - 2, columns[-1] + 4), band_y))
    before = len(columns)
    screen = run.wait_screen("archive-zoomed",
                             lambda s: len(recorded_columns(s)[0]) > 4 * before + 8, 10)
    zoomed = len(recorded_columns(screen)[0])
    check(zoomed > 4 * before + 8, "a drag over the bar widens the recorded span "
          "(%d columns, %d before)" % (zoomed, before))
    # The bar moves to its new range in a short animation, which a loaded
    # machine's screenshot can catch half way: the span counts once it stands.
    columns, band_y = settled_columns(run, "archive-zoomed")
    if not columns:
        return
    # Left alone (no seek, no drag), the band follows the recording as it
    # grows: the zoomed range reaches a few minutes past now.
    last = columns[-1]
    grown = recorded_columns(run.wait_screen(
        "archive-growing", lambda s: (recorded_columns(s)[0] or [0])[-1] > last + 4, 15))[0]
    check(grown and grown[-1] > last + 4, "left alone, the band grows with the recording "
          "(to x %d from %d)" % (grown[-1] if grown else 0, last))
    # Seek into the first part of the recording, by a click.
    run.click((columns[len(columns) // 3], band_y))
    run.click(PLAY)
    check(moving(run, "archive-play", ARCHIVE_TILES),
          "after a seek the tiles show recorded pictures that move while playing")
    run.click(PLAY_BACK)
    check(moving(run, "archive-back", ARCHIVE_TILES), "and while playing backward")
    run.click(STOP)
    check(standing(run, "archive-paused", ARCHIVE_TILES), "paused, the pictures stand still")


def step_export(run):
    root = os.path.join(run.work, "recorder", "export")
    before = set(os.listdir(root)) if os.path.isdir(root) else set()
    open_archive(run)
    # The tile clicked is the camera exported.
    run.click((ARCHIVE_TILES[0][0] + 200, ARCHIVE_TILES[0][1] + 150))
    run.click(EXPORT_BUTTON)
    dialog = run.window("Export AVI")
    if not check(dialog is not None, "the export dialog opens"):
        run.shot("export-no-dialog")
        return
    run.shot("export-dialog")
    run.key(dialog, "Return")  # OK, with what the dialog proposes
    finished = run.window("Export finished", 120)
    run.shot("export-finished")
    check(finished is not None, "the export ends with the recorder's message")
    if finished:
        run.key(finished, "Return")
    failed = run.window("Export failed", 1)
    if failed:
        run.key(failed, "Return")
    check(failed is None, "the export is not refused")
    made = sorted(set(os.listdir(root)) - before) if os.path.isdir(root) else []
    if not check(made, "the export wrote a file below the export root (%s)" % made):
        return
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames:format=duration",
                            "-of", "default=nw=1", os.path.join(root, made[0])],
                           capture_output=True, text=True).stdout
    facts = dict(line.split("=", 1) for line in probe.split() if "=" in line)
    frames = int(facts.get("nb_read_frames", "0") or 0)
    duration = float(facts.get("duration", "0") or 0)
    check(frames >= 25 and duration >= 1, "ffprobe reads the export: %d frames, %.1f s"
          % (frames, duration))


def step_recorder(run):
    run.click(LIVE_TAB)
    if not check(moving(run, "before-recorder-stop", LIVE_TILES), "live pictures before"):
        return
    check(run.kill("TolmarcRecorder"), "the recorder is killed")
    # Longer than the expiry of the console's account that CMake's test sets
    # (with every link of the console closed meanwhile).
    time.sleep(6)
    run.shot("recorder-gone")
    run.restart_recorder()
    back = time.time()
    check(run.wait_port("recorder"), "the recorder listens again")
    ok = moving(run, "recorder-back", LIVE_TILES, 10)
    check(ok, "live pictures are back %.0f s after the recorder's return" % (time.time() - back))


def text_rows(screen, box, ink=120):
    """The number of the box's pixel rows that hold text (dark, or coloured
    or grey up to ink, on the light background)."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1)
               if any(min(screen.pixel(x, y)) < ink for x in range(x0, x1, 2)))


def admin_configuration(run):
    """The configuration tab in the administrator mode (the demo's console
    has no administrator password)."""
    run.click(CONFIG_TAB)
    time.sleep(2)
    run.click(ADMIN_LINK)
    time.sleep(2)


def choose_device(run, name=None):
    """A device of the device box, found in its open list by its name's
    start, or the last one (the server's)."""
    run.click(DEVICE_BOX)
    time.sleep(2)
    if name:
        run.xdotool("type", "--delay", 100, name)
    else:
        run.xdotool("key", "End")
    run.xdotool("key", "Return")
    time.sleep(2)


def step_vca(run):
    run.click(LIVE_TAB)
    time.sleep(3)
    admin_configuration(run)
    run.click(LIVE_TAB)
    time.sleep(3)
    # The dialog that adds a panel tab: a plain box over the video (a click
    # that comes too early after the login is tried again).
    for _ in range(3):
        run.click(PANEL_ADD)
        time.sleep(2)
        if run.shot("vca-add-dialog").colours((740, 540, 1160, 575)) < 8:
            break
        run.xdotool("key", "Escape")
        time.sleep(3)
    run.click(PANEL_KIND_BOX)
    time.sleep(1.5)
    run.click(PANEL_KIND_VCA_BROWSER)
    time.sleep(1)
    run.shot("vca-add-tab")
    run.click(PANEL_OK)
    time.sleep(2)
    run.click(PANEL_TABS_RIGHT)
    run.click(PANEL_TABS_RIGHT)
    run.click(PANEL_LAST_TAB)
    time.sleep(3)
    before = run.shot("vca-browser")
    # The demo's cameras show motion in the lower part of the picture every
    # few seconds: the search of the day finds its events.
    found = None
    deadline = time.time() + 60
    while time.time() < deadline:
        run.click(VCA_SEARCH)
        time.sleep(3)
        found = run.shot("vca-results")
        if text_rows(found, VCA_RESULTS) > 3 * text_rows(before, VCA_RESULTS) + 20:
            break
    check(found is not None
          and text_rows(found, VCA_RESULTS) > 3 * text_rows(before, VCA_RESULTS) + 20,
          "the VCA browser's search lists the recorder's events")
    events = run.log(os.path.join("recorder", "rec", "vca", "events.log"))
    check(events.count("\tFloor motion\t") > 0, "the recorder stored its motion events")


def step_dvrlist(run):
    admin_configuration(run)
    choose_device(run)
    run.click(DVR_LIST_ITEM)
    time.sleep(3)
    screen = run.shot("dvr-list")
    # The recorder's row: application uptime, system uptime, record time,
    # size and space used, right of the report interval.
    row = (1338, 140, 1910, 158)
    check(text_rows(screen, row) >= 8, "the DVR list shows the recorder's report columns")
    stored = ""
    for name in os.listdir(run.work):
        if name.endswith("server.log"):
            stored += run.log(name)
    check("Report of DVR" not in stored or "refused" not in stored.split("Report of DVR")[-1],
          "the server took the recorder's report")
    recorder = run.log("recorder.log")
    check("Reporting: " not in recorder, "the recorder kept its reporting settings")


def step_pages(run):
    admin_configuration(run)
    choose_device(run, "KIV")
    run.click(PELK_MANAGER_ITEM)
    time.sleep(3)
    screen = run.shot("pelk-manager")
    # The row of the recorder's video server: its address and "Connected".
    # (the read-only fields' grey text)
    check(text_rows(screen, (400, 170, 1230, 186), 200) >= 6,
          "the Pelk manager lists the video server")
    check(text_rows(screen, (1740, 168, 1830, 188)) >= 6, "which is connected")


def own_display():
    """An Xvfb of its own, on a display number it picks itself: (the process,
    the display), (None, None) when it does not start."""
    reading, writing = os.pipe()
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writing), "-screen", "0",
                                 "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
                                pass_fds=(writing,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    except OSError:
        os.close(reading)
        os.close(writing)
        return None, None
    os.close(writing)
    # The number, once the server is ready; nothing when it ended first.
    with os.fdopen(reading) as told:
        number = told.readline().strip()
    if not number.isdigit():
        xvfb.kill()
        xvfb.wait()
        return None, None
    return xvfb, ":" + number


def step_configuration(run):
    """The configuration console beside the operator console: a home of its
    own, the demo's local configuration port, and a display of its own, so
    that its window never covers the operator window the other steps click."""
    home = os.path.join(run.work, "configuration-home")
    gui = os.path.join(home, "TolmarcConfig", "gui")
    os.makedirs(gui, exist_ok=True)
    with open(os.path.join(gui, "kiv.ini"), "w") as ini:
        ini.write("[wizard]\nshow=false\n")
    xvfb, display = own_display()
    if not check(display is not None, "an Xvfb for the configuration console"):
        return
    out = open(os.path.join(run.work, "configuration.log"), "a")
    env = dict(os.environ, HOME=home, DISPLAY=display,
               GALLIUM_DRIVER=os.environ.get("GALLIUM_DRIVER", "llvmpipe"),
               LSAN_OPTIONS="suppressions=%s:print_suppressions=0"
               % os.path.join(run.source, "tests", "support", "lsan.supp"))
    console = subprocess.Popen(["./TolmarcConfig", "-serverManager.localPort", run.ports["local"]],
                               cwd=os.path.join(run.work, "console"), env=env,
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                               start_new_session=True)
    log = os.path.join(home, "TolmarcConfig", "logs", "log1.txt")
    deadline = time.time() + 60
    text = ""
    while time.time() < deadline and "pelk.demo: connected" not in text:
        time.sleep(1)
        text = open(log, errors="replace").read() if os.path.exists(log) else ""
    run.shot("configuration", display)
    # Its own windows (by process): the operator console's tooltips and
    # menus come and go meanwhile.
    own = subprocess.run(["xdotool", "search", "--pid", str(console.pid)],
                         capture_output=True, text=True,
                         env=dict(os.environ, DISPLAY=run.display)).stdout.split()
    check(not own, "no window of it on the operator console's display")
    console.terminate()
    try:
        console.wait(timeout=20)
    except subprocess.TimeoutExpired:
        console.kill()
    xvfb.terminate()
    try:
        xvfb.wait(timeout=10)
    except subprocess.TimeoutExpired:
        xvfb.kill()
    check("pelk.demo: connected" in text,
          "the configuration console's video-server plug-in reaches the recorder")
    check("login refused" not in text, "with the recorder's account, not refused")


def step_server(run):
    run.click(LIVE_TAB)
    check(run.kill("Tolmarc -c"), "the server is killed")
    # The connect screen with the profile "Demo" and the message of the loss
    # (a yellow note at the top left).
    screen = run.wait_screen("connect-screen", connect_screen, 30)
    check(connect_screen(screen), "the console shows its connect screen")
    note = screen.box(0, 0, 380, 40, 4)
    check(sum(1 for p in note if p[0] > 200 and p[1] > 200 and p[2] > 200) > 0.3 * len(note),
          "with the message of the lost connection")
    text = run.log(os.path.join("home", "TolmarcConfig", "logs", "log1.txt"))
    check("Network error" in text, "the console logs its lost connection")
    run.restart_server()
    check(run.wait_port("command"), "the server listens again")
    time.sleep(3)
    run.click(CONNECT_TILE)
    ok = moving(run, "logged-in-again", LIVE_TILES, 60)
    if not ok:
        run.click(CONNECT_TILE)  # a click while the login was still refused
        ok = moving(run, "logged-in-again", LIVE_TILES, 60)
    check(ok, "logged in again with a click: live pictures")


# The POS text box of a single tile (the "POS configuration" page's
# defaults: from 60 % of the tile's width and 10 % of its height, to its
# right edge and 90 %; green text on a darkened box), the left panel's POS
# tab and its list.
POS_BOX = (300 + int(0.6 * 1580), 90 + int(0.1 * 950), 1880, 90 + int(0.9 * 950))
POS_TAB = (181, 1059)
POS_LIVE_LIST = (20, 140, 240, 960)


def receipt_text(screen):
    """Pixels of the POS layer's green text: the picture under the box is
    darkened, so a bright pure green there is the text's."""
    return sum(1 for p in screen.box(*POS_BOX, step=2)
               if p[1] > 200 and p[0] < 90 and p[2] < 90)


def paper_rows(screen, box):
    """White pixels: the POS live view's receipt lines, a list's rows."""
    return sum(1 for p in screen.box(*box, step=4) if min(p) > 235)


def step_pos(run):
    run.click(LIVE_TAB)
    # A few receipts a minute, each shown for a minute after its last line.
    screen = run.wait_screen("pos-receipt", lambda s: receipt_text(s) > 150, 90)
    check(receipt_text(screen) > 150,
          "a receipt lies over camera 1's live tile (%d text pixels)" % receipt_text(screen))
    # The POS tab follows the current camera: a click on the tile makes it so.
    run.click((LIVE_TILES[0][0] + 400, LIVE_TILES[0][1] + 400))
    # The panel's tab bar back at its start (the analytics step scrolls it).
    for _ in range(3):
        run.click(PANEL_TABS_LEFT)
    run.click(POS_TAB)
    screen = run.wait_screen("pos-live", lambda s: paper_rows(s, POS_LIVE_LIST) > 200, 60)
    check(paper_rows(screen, POS_LIVE_LIST) > 200,
          "the POS tab lists the receipts (%d)" % paper_rows(screen, POS_LIVE_LIST))


def step_localarchive(run):
    data = os.path.join(run.work, "home", "localarchive", "data")

    def recorded():
        total = 0
        for folder, _, files in os.walk(data):
            total += sum(os.path.getsize(os.path.join(folder, f)) for f in files
                         if f.endswith(".seg"))
        return total

    first = recorded()
    time.sleep(5)
    second = recorded()
    channels = os.listdir(data) if os.path.isdir(data) else []
    check(any("pelk.demo..1" in c for c in channels),
          "the local archive has a folder of camera 2 (%s)" % channels)
    check(second > first > 0, "its recording grows (%d, then %d bytes)" % (first, second))


def step_backup(run):
    # The administrator mode by the configuration tab's link, which only
    # enters it: the main menu's entry turns it off again after the steps
    # that left it on, and the tab bar then has no "+".
    admin_configuration(run)
    run.click(ADD_TAB)
    time.sleep(1)
    run.click(BACKUP_ENTRY)
    time.sleep(1)
    run.click(BACKUP_TAB)
    time.sleep(2)
    run.shot("backup-page")
    run.click(ADD_TASK)
    dialog = run.window("Add backup task")
    if not check(dialog is not None, "the add dialog opens"):
        run.shot("backup-no-dialog")
        return
    destination = os.path.join(run.work, "home", "backups")
    run.click(TASK_NAME)
    run.xdotool("type", "E2E backup")
    run.click(CLEAR_CHANNELS)
    run.click(SECOND_CHANNEL)
    run.click(DESTINATION)
    run.xdotool("type", destination)
    run.shot("backup-dialog")
    run.click(TASK_OK)
    copied = None
    deadline = time.time() + 120
    while time.time() < deadline and not copied:
        for folder, _, files in os.walk(destination):
            if "channel2.ts" in files:
                copied = os.path.join(folder, "channel2.ts")
        time.sleep(1)
    run.shot("backup-finished")
    if not check(copied, "the task copied camera 2 into its folder below %s" % destination):
        return
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "stream=codec_name:format=duration",
                            "-of", "default=nw=1", copied],
                           capture_output=True, text=True).stdout
    facts = dict(line.split("=", 1) for line in probe.split() if "=" in line)
    duration = float(facts.get("duration", "0") or 0)
    check(facts.get("codec_name") == "h264" and duration >= 1,
          "ffprobe reads the backup: %s, %.1f s" % (facts.get("codec_name"), duration))


def step_localplayer(run):
    """Camera 2's local recording played in the archive browser: its tile
    set to the player "Local archives", and an archive cursor of that player
    beside the first one."""
    admin_configuration(run)
    run.click(ARCHIVE_TAB)
    time.sleep(2)
    run.click(ADMIN_LAYOUT_CAMERA2, repeat=2)
    time.sleep(3)
    run.xdotool("mousemove", *TILE_POINT)
    run.xdotool("click", 3)
    time.sleep(2)
    run.shot("local-tile-menu")
    run.click(TILE_LOCAL_ARCHIVES)
    time.sleep(2)
    run.click(BOTTOM_PANEL_ADD)
    time.sleep(2)
    run.click(PANEL_KIND_BOX)
    time.sleep(2)
    run.click(PANEL_KIND_CURSOR)
    time.sleep(1)
    run.click(PANEL_ADVANCED)
    time.sleep(1)
    run.click(PANEL_PLAYER_BOX)
    time.sleep(1)
    run.xdotool("key", "End")
    run.xdotool("key", "Return")
    time.sleep(1)
    run.shot("local-cursor-dialog")
    run.click(PANEL_OK)
    time.sleep(3)
    # A click at the bar's start seeks before the recording: it plays from
    # its first picture.
    run.click(LOCAL_BAR_START)
    time.sleep(1)
    run.click(LOCAL_PLAY)
    check(moving(run, "local-play", ARCHIVE_TILES),
          "the local archive player plays camera 2's local recording in its tile")
    run.click(LOCAL_STOP)
    check(standing(run, "local-paused", ARCHIVE_TILES), "stopped, its picture stands still")


# The analytics and the pages late: they change the live view's panel and
# leave the administrator mode on; the cash register's step brings the
# panel's tab bar back to its start. The DVR list before the server's
# restart, after which the console's device box held no server device in
# some runs. "localplayer" changes the archive browser for good, so after the
# steps that use it; "backup" last: it adds a tab, which moves the tabs of
# later steps.
STEPS = ["live", "configuration", "archive", "export", "recorder", "dvrlist", "server",
         "localarchive", "vca", "pages", "pos", "localplayer", "backup"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("source")
    parser.add_argument("--steps", default=",".join(STEPS))
    parser.add_argument("--server-arg", action="append", default=[])
    parser.add_argument("--console-arg", action="append", default=[])
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    run = Run(args)
    try:
        if check(run.start(), "the demo started and named its ports and display"):
            # The demo logs in with a click on the tile "Demo" and opens the
            # recorder's layout: the live view's tiles show it.
            for name in args.steps.split(","):
                print("---- step " + name, flush=True)
                globals()["step_" + name](run)
    finally:
        run.stop()
    for name in ("server.log", "recorder.log", "console.log", "configuration.log"):
        text = run.log(name)
        check("ERROR: AddressSanitizer" not in text and "runtime error:" not in text,
              "no sanitizer report in " + name)
    if FAILURES or args.keep:
        print("kept for a look: " + run.work)
        return 1 if FAILURES else 0
    # A program that ends late may still write its log: tried a few times.
    for _ in range(10):
        shutil.rmtree(run.work, ignore_errors=True)
        if not os.path.exists(run.work):
            break
        time.sleep(1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
