"""The AVI export of the recorder peer's role "archive" (recorder_archive.py):
the recorder side of the console's export dialog, written from the video-server
group's record tables (groups/pelk_messages.py, encoded as in iocodec_peer.py).

  recorderpeer.py recorder [options] --role archive --clip PATH --start MS
      --export-root DIR [--export-rate R]

Commands, on any path (the export object "object.pelkAviExport.N..DEVICE"):
  PelkExportAviStart {4BAED822-7916-4CFF-B270-84D43D6FCCE4}, request
      PelkExportAviStartRequest: cuts startTime..endTime of the clip (times in
      milliseconds since the epoch, the clip beginning at --start) into
      "<path>/<baseName>.avi" with Debian's ffmpeg (MPEG-4 part 2 video, no
      sound; cx x cy when both are positive, else the clip's size), reading
      the clip at R times real time (default 4) so that an export lasts long
      enough to be followed. Reported as "export-start PATH BASENAME START END
      CXxCY". Refused with code 2 ("export-refused REASON") when the folder is
      not below DIR (after resolving links), the base name is empty or holds
      a "/", the stretch lies outside the clip or is empty, or an export runs
      on that path already; answered with code 1 and an empty response once
      ffmpeg started.
  PelkExportAviProgress {E8EF8260-F896-4FF7-99A1-2C630C63EC64}: the percent
      done (int32 progress) of the export on that path, 0 when none runs;
      reported as "export-progress PERCENT". When the export has ended by
      then, the peer sends after the answer the message PelkExportAviFinished
      {0CBCE51F-2F53-4747-875B-C131FC22871E} (PelkExportAviFinishedData,
      string message) to that path: "Export finished: FILE" on success, else
      "Export failed: REASON", reported as "export-finished OK|FAILED FILE".
Message:
  PelkExportAviCancel {02ABF6E2-B615-4898-A1E5-2E7F617A3879} (no fields):
      stops ffmpeg, removes its file and forgets the export; acknowledged;
      reported as "export-cancel PATH removed|none".
A command before an accepted login is answered with code 4.
"""

import os
import struct
import subprocess
import tempfile
import uuid

import iocodec_peer as codec
from cmdpeer import enc_path, response
from framing import send_frame
from groups import pelk_messages

codec.RECORDS.update(pelk_messages.RECORDS)

EXPORT_START = uuid.UUID("{4BAED822-7916-4CFF-B270-84D43D6FCCE4}").bytes_le
EXPORT_PROGRESS = uuid.UUID("{E8EF8260-F896-4FF7-99A1-2C630C63EC64}").bytes_le
EXPORT_CANCEL = uuid.UUID("{02ABF6E2-B615-4898-A1E5-2E7F617A3879}").bytes_le
EXPORT_FINISHED = uuid.UUID("{0CBCE51F-2F53-4747-875B-C131FC22871E}").bytes_le
FFMPEG = "/usr/bin/ffmpeg"


def below(folder, root):
    """Whether the folder, links resolved, is the root or lies below it."""
    real = os.path.realpath(folder)
    return real == root or real.startswith(root + os.sep)


class Job:
    def __init__(self, target, duration_ms, process, progress_file):
        self.target = target
        self.duration_ms = duration_ms
        self.process = process
        self.progress_file = progress_file

    def percent(self):
        """From ffmpeg's last progress report (out_time_us)."""
        done = 0
        try:
            with open(self.progress_file) as f:
                for line in f:
                    if line.startswith("out_time_us="):
                        value = line.split("=", 1)[1].strip()
                        if value.lstrip("-").isdigit():
                            done = max(done, int(value) // 1000)
        except OSError:
            pass
        if self.process.poll() == 0:
            return 100
        return max(0, min(99, done * 100 // max(1, self.duration_ms)))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.forget()

    def forget(self):
        try:
            os.remove(self.progress_file)
        except OSError:
            pass


class Export:
    def __init__(self, clip, start, duration, root, rate):
        self.clip = clip
        self.start = start
        self.duration = duration
        self.root = os.path.realpath(root) if root else None
        self.rate = rate
        self.jobs = {}

    def request(self, conn, request_id, type_id, path, body, offset):
        if type_id == EXPORT_START:
            self.start_export(conn, request_id, path, body, offset)
        elif type_id == EXPORT_PROGRESS:
            self.progress(conn, request_id, path)
        else:
            return False
        return True

    def message(self, conn, type_id, path, body, offset):
        if type_id != EXPORT_CANCEL:
            return False
        job = self.jobs.pop(path, None)
        if job:
            job.stop()
            try:
                os.remove(job.target)
            except OSError:
                pass
        conn.say("export-cancel %s %s" % (path, "removed" if job else "none"))
        send_frame(conn.sock, 1504, b"")
        return True

    def refuse(self, conn, request_id, reason):
        conn.say("export-refused " + reason)
        send_frame(conn.sock, 1503, response(request_id, 2))

    def start_export(self, conn, request_id, path, body, offset):
        reader = codec.Reader(body)
        reader.pos = offset
        asked = codec.dec_record("PelkExportAviStartRequest", reader)
        conn.say("export-start %s %s %d %d %dx%d" % (
            asked["path"], asked["baseName"], asked["startTime"], asked["endTime"],
            asked["cx"], asked["cy"]))
        if not conn.logged_in:
            send_frame(conn.sock, 1503, response(request_id, 4))
            return
        base = asked["baseName"]
        begin = asked["startTime"] - self.start
        end = asked["endTime"] - self.start
        if self.root is None:
            return self.refuse(conn, request_id, "no-root")
        if not base or "/" in base or base in (".", ".."):
            return self.refuse(conn, request_id, "base-name")
        if not below(asked["path"], self.root) or not os.path.isdir(asked["path"]):
            return self.refuse(conn, request_id, "folder")
        if begin < 0 or end > self.duration or end <= begin:
            return self.refuse(conn, request_id, "range")
        if path in self.jobs:
            return self.refuse(conn, request_id, "busy")
        target = os.path.join(os.path.realpath(asked["path"]), base + ".avi")
        fd, progress_file = tempfile.mkstemp(prefix="export-progress-")
        os.close(fd)
        command = [FFMPEG, "-v", "error", "-nostdin", "-y", "-readrate", str(self.rate),
                   "-ss", "%.3f" % (begin / 1000.0), "-i", self.clip,
                   "-t", "%.3f" % ((end - begin) / 1000.0), "-an", "-c:v", "mpeg4",
                   "-q:v", "4", "-progress", progress_file]
        if asked["cx"] > 0 and asked["cy"] > 0:
            command += ["-vf", "scale=%d:%d" % (asked["cx"], asked["cy"])]
        command += ["-f", "avi", target]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.jobs[path] = Job(target, end - begin, process, progress_file)
        send_frame(conn.sock, 1503, response(request_id, 1))

    def progress(self, conn, request_id, path):
        if not conn.logged_in:
            send_frame(conn.sock, 1503, response(request_id, 4))
            return
        job = self.jobs.get(path)
        percent = job.percent() if job else 0
        conn.say("export-progress %d" % percent)
        send_frame(conn.sock, 1503, response(request_id, 1, struct.pack("<i", percent)))
        if job and job.process.poll() is not None:
            del self.jobs[path]
            ok = job.process.returncode == 0
            if ok:
                text = "Export finished: " + job.target
            else:
                reason = job.process.stderr.read().decode("utf-8", "replace").strip()
                text = "Export failed: " + (reason.splitlines()[-1] if reason else "ffmpeg")
            job.forget()
            conn.say("export-finished %s %s" % ("OK" if ok else "FAILED", job.target))
            data = codec.enc_record("PelkExportAviFinishedData", {"message": text})
            send_frame(conn.sock, 1501, EXPORT_FINISHED + enc_path(path) + data)

    def close(self):
        for job in self.jobs.values():
            job.stop()
        self.jobs.clear()
