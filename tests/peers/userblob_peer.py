#!/usr/bin/python3
"""Independent encoder and decoder of the stored user and group records.

The data column of the user tables holds, as ASCII text, the lower-case
hexadecimal form of a compressed record: a 4-byte big-endian length of the
record's binary form, then a zlib stream of that binary form (the binary
record encoding of iocodec_peer.py, records from groups/user_messages.py).

  userblob_peer.py decode UserInfo|UserGroupInfo   reads one hex text per
                                                   line on stdin, prints a JSON
                                                   list of the records (null
                                                   for a line that does not
                                                   decode)
  userblob_peer.py encode UserInfo|UserGroupInfo   reads a JSON list of
                                                   records on stdin, prints one
                                                   hex text per line

Standard library only.
"""
import json
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import iocodec_peer as peer  # noqa: E402
from groups import user_messages  # noqa: E402

peer.RECORDS.update(user_messages.RECORDS)
KINDS = ("UserInfo", "UserGroupInfo")


def encode(name, value):
    binary = peer.enc_record(name, value)
    return (struct.pack(">I", len(binary)) + zlib.compress(binary)).hex()


def decode(name, text):
    blob = bytes.fromhex(text.strip())
    if len(blob) < 4:
        raise ValueError("no length")
    size = struct.unpack(">I", blob[:4])[0]
    binary = zlib.decompress(blob[4:])
    if len(binary) != size:
        raise ValueError("length %d, stream %d" % (size, len(binary)))
    reader = peer.Reader(binary)
    record = peer.dec_record(name, reader)
    if reader.pos != len(binary):
        raise ValueError("%d bytes left" % (len(binary) - reader.pos))
    return record


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("decode", "encode") or sys.argv[2] not in KINDS:
        sys.stderr.write(__doc__)
        return 2
    name = sys.argv[2]
    if sys.argv[1] == "encode":
        for value in json.load(sys.stdin):
            print(encode(name, value))
        return 0
    out = []
    for line in sys.stdin.read().splitlines():
        try:
            out.append(decode(name, line))
        except (ValueError, zlib.error, peer.Short):
            out.append(None)
    json.dump(out, sys.stdout, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
