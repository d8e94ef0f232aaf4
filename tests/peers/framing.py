"""Frames of the command protocol over a TCP socket: a 32-bit type and a 32-bit
length, both little-endian, then the body. Shared by the peers in this folder."""

import struct
import sys


def out(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def recv_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_frame(sock):
    header = recv_exact(sock, 8)
    if header is None:
        return None
    ftype, length = struct.unpack("<ii", header)
    payload = recv_exact(sock, length) if length > 0 else b""
    if payload is None:
        return None
    return ftype, payload


def send_frame(sock, ftype, payload):
    sock.sendall(struct.pack("<ii", ftype, len(payload)) + payload)
