#!/usr/bin/python3
"""Independent peer for framed TCP connections, written from the wire
description: every frame is a little-endian int32 type, a little-endian int32
body length and the body.

Usage:
  framepeer.py server [--count K] [--echo] STEP...   listen on 127.0.0.1, port 0
  framepeer.py client PORT STEP...                   connect to 127.0.0.1:PORT

In server mode the first output line is "port N"; the steps run for each of
K accepted connections (default 1), one after another, then the peer exits.
With --echo every received frame is sent back unchanged until the other side
closes. Steps:
  frame T N     send a frame of type T with an N-byte body (byte i is i % 251)
  raw HEX       send raw bytes
  read N        read N frames, printing "frame T L CRC" for each
  close         close the connection
  eof           read until the other side closes; prints "eof" (and any
                frames that arrive first)
Each line of output is flushed at once.
"""

import os
import socket
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from framing import out, read_frame, recv_exact, send_frame  # noqa: E402


def body(n):
    return bytes(i % 251 for i in range(n))


def report(ftype, payload):
    out("frame %d %d %08x" % (ftype, len(payload), zlib.crc32(payload) & 0xFFFFFFFF))


def run_steps(sock, steps):
    i = 0
    while i < len(steps):
        step = steps[i]
        if step == "frame":
            send_frame(sock, int(steps[i + 1]), body(int(steps[i + 2])))
            i += 3
        elif step == "raw":
            sock.sendall(bytes.fromhex(steps[i + 1]))
            i += 2
        elif step == "read":
            for _ in range(int(steps[i + 1])):
                frame = read_frame(sock)
                if frame is None:
                    out("eof")
                    return
                report(*frame)
            i += 2
        elif step == "close":
            sock.close()
            out("closed")
            return
        elif step == "eof":
            while True:
                frame = read_frame(sock)
                if frame is None:
                    break
                report(*frame)
            out("eof")
            i += 1
        else:
            raise SystemExit("unknown step " + step)
    sock.close()


def echo(sock):
    while True:
        frame = read_frame(sock)
        if frame is None:
            break
        send_frame(sock, *frame)
    sock.close()
    out("eof")


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    mode = argv[1]
    if mode == "server":
        args = argv[2:]
        count = 1
        do_echo = False
        while args and args[0].startswith("--"):
            if args[0] == "--count":
                count = int(args[1])
                args = args[2:]
            elif args[0] == "--echo":
                do_echo = True
                args = args[1:]
            else:
                raise SystemExit("unknown option " + args[0])
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        listener.settimeout(60)
        out("port %d" % listener.getsockname()[1])
        for _ in range(count):
            conn, _addr = listener.accept()
            conn.settimeout(60)
            out("accepted")
            if do_echo:
                echo(conn)
            else:
                run_steps(conn, args)
        listener.close()
    elif mode == "client":
        sock = socket.create_connection(("127.0.0.1", int(argv[2])), timeout=60)
        out("connected")
        run_steps(sock, argv[3:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
