#!/usr/bin/python3
"""The independent encoder of iocodec_peer.py over the records of one message group.

  group_peer.py GROUP [--base URL] emit|check
  group_peer.py GROUP golden DIR      writes DIR/<case>.bin, the binary form of
                                      each of the group's cases (the golden
                                      files committed beside the group's tests)

GROUP names a description in groups/GROUP.py: its RECORDS (XML root name ->
(group, fields), in the notation of iocodec_peer.py) and its golden CASES,
written from the wire description of the group's records. The modes are those
of iocodec_peer.py. Standard library only.
"""
import importlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import iocodec_peer as peer  # noqa: E402


def main():
    if len(sys.argv) < 2 or not re.fullmatch(r"[a-z][a-z0-9_]*", sys.argv[1]):
        sys.stderr.write(__doc__)
        return 2
    group = importlib.import_module("groups." + sys.argv[1])
    peer.RECORDS.update(group.RECORDS)
    if sys.argv[2:3] == ["golden"] and len(sys.argv) == 4:
        for case, (name, value) in group.CASES.items():
            with open(os.path.join(sys.argv[3], case + ".bin"), "wb") as f:
                f.write(peer.enc_record(name, value))
        return 0
    peer.CASES.update(group.CASES)
    sys.argv = [sys.argv[0]] + sys.argv[2:]
    return peer.main()


if __name__ == "__main__":
    sys.exit(main())
