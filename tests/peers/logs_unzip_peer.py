#!/usr/bin/python3
"""Unpacks a downloaded server log the way an outside tool would.

  logs_unzip_peer.py   reads a binary TmeGetLogsRes body as hex on stdin and
                       prints the JSON list of the log files it carries, each
                       unpacked from Qt's qCompress form (4-byte big-endian
                       size, then a zlib stream) with Python's zlib and given
                       as hex; a size that does not match is an error

Standard library only.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import iocodec_peer as peer  # noqa: E402
from groups import tolmarc_messages as group  # noqa: E402


def main():
    peer.RECORDS.update(group.RECORDS)
    body = bytes.fromhex(sys.stdin.read().strip())
    record = peer.dec_record("TmeGetLogsRes", peer.Reader(body))
    json.dump([group.quncompress(entry).hex() for entry in record["logs"]], sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
