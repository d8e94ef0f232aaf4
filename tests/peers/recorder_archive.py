"""The role "archive" of recorderpeer.py: a recorder whose archive holds one
video clip, made by Debian's ffmpeg program, that begins at a fixed time.

  recorderpeer.py recorder [options] --role archive --clip PATH --start MS
      [--export-root DIR [--export-rate R]]

It answers SnapshotGet {11023C9D-0DF8-477C-8CD0-8B2CE80DFB4A} on every path.
The request and the response are the records SnapshotGetRequest and
SnapshotGetResponse of the camera control group (groups/general_messages.py,
encoded as in iocodec_peer.py). The answer carries a JPEG of the clip's
picture at the asked second (the time cut to whole seconds from the clip's
start), scaled to the asked width and height (the clip's own size when
either is 0 or below, at most 4096 each); its time is that second's, its size the picture's,
codec 2. A time outside the clip, or a picture ffmpeg cannot make, is answered with
code 2, a request before an
accepted login with code 4. Each request is reported as
"snapshot PATH TIME WIDTHxHEIGHT" and its outcome as "snapshot-sent SECOND
BYTES" or "snapshot-none".

With --export-root it also exports stretches of the clip to AVI files below
that folder (recorder_export.py).
"""

import os
import subprocess
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as codec  # noqa: E402
from cmdpeer import response  # noqa: E402
from framing import send_frame  # noqa: E402
from groups import general_messages  # noqa: E402
from groups.schema import zero  # noqa: E402
from recorder_export import Export  # noqa: E402

codec.RECORDS.update(general_messages.RECORDS)

SNAPSHOT_GET = uuid.UUID("{11023C9D-0DF8-477C-8CD0-8B2CE80DFB4A}").bytes_le
JPEG_CODEC = 2
FFMPEG = "/usr/bin/ffmpeg"
FFPROBE = "/usr/bin/ffprobe"


def clip_facts(path):
    """The clip's duration in milliseconds and its picture size."""
    out = subprocess.run(
        [FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=width,height:format=duration", "-of", "default=noprint_wrappers=1", path],
        check=True, capture_output=True, text=True, timeout=60).stdout
    facts = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return (int(float(facts["duration"]) * 1000), int(facts["width"]), int(facts["height"]))


def picture(path, second, width, height):
    """A JPEG of the clip's picture at the second, scaled to the size."""
    return subprocess.run(
        [FFMPEG, "-v", "error", "-nostdin", "-ss", str(second), "-i", path, "-frames:v", "1",
         "-vf", "scale=%d:%d" % (width, height), "-f", "image2pipe", "-c:v", "mjpeg",
         "-q:v", "3", "pipe:1"],
        check=True, capture_output=True, timeout=60).stdout


class Role:
    def __init__(self, argv):
        self.clip = None
        self.start = None
        export_root = None
        export_rate = 4
        i = 0
        while i < len(argv):
            if argv[i] == "--clip":
                self.clip = argv[i + 1]
            elif argv[i] == "--start":
                self.start = int(argv[i + 1])
            elif argv[i] == "--export-root":
                export_root = argv[i + 1]
            elif argv[i] == "--export-rate":
                export_rate = float(argv[i + 1])
            else:
                raise SystemExit("archive: unknown option " + argv[i])
            i += 2
        if self.clip is None or self.start is None:
            raise SystemExit("archive: --clip PATH and --start MS are needed")
        self.duration, self.width, self.height = clip_facts(self.clip)
        self.export = Export(self.clip, self.start, self.duration, export_root, export_rate)

    def message(self, conn, type_id, path, body, offset):
        """Takes the message when it is the role's."""
        return self.export.message(conn, type_id, path, body, offset)

    def request(self, conn, request_id, type_id, path, body, offset):
        """Answers the request when it is the role's; False leaves it to the
        recorder."""
        if self.export.request(conn, request_id, type_id, path, body, offset):
            return True
        if type_id != SNAPSHOT_GET:
            return False
        reader = codec.Reader(body)
        reader.pos = offset
        asked = codec.dec_record("SnapshotGetRequest", reader)
        conn.say("snapshot %s %d %dx%d" % (path, asked["time"], asked["width"], asked["height"]))
        if not conn.logged_in:
            send_frame(conn.sock, 1503, response(request_id, 4))
            return True
        offset_ms = asked["time"] - self.start
        if offset_ms < 0 or offset_ms >= self.duration:
            conn.say("snapshot-none")
            send_frame(conn.sock, 1503, response(request_id, 2))
            return True
        second = offset_ms // 1000
        width, height = asked["width"], asked["height"]
        if width <= 0 or height <= 0:
            width, height = self.width, self.height
        width, height = min(width, 4096), min(height, 4096)
        try:
            data = picture(self.clip, second, width, height)
        except (OSError, subprocess.SubprocessError) as error:
            conn.say("snapshot-none %s" % type(error).__name__)
            send_frame(conn.sock, 1503, response(request_id, 2))
            return True
        answer = zero(codec.RECORDS, "SnapshotGetResponse", time=self.start + second * 1000,
                            data=data, width=width, height=height, codec=JPEG_CODEC)
        conn.say("snapshot-sent %d %d" % (second, len(data)))
        send_frame(conn.sock, 1503,
                   response(request_id, 1, codec.enc_record("SnapshotGetResponse", answer)))
        return True


def make(argv):
    return Role(argv)

