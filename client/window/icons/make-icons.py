#!/usr/bin/python3
"""Writes the console's built-in icon pictures: plain 32x32 PNG files, one
per icon name the shell uses, each a rounded tile in a colour of its own
with a light mark, and the kiv.qrc lines that list them. Standard library
only; run it from this folder after changing the name list."""

import hashlib
import struct
import zlib

NAMES = """
live browse config web toolbar emap log layout toolbox pelk archive view
locked disconnect keyboard close monitor forward back ptz dock folder windows
icon info message audio pos video default text zoom
left right up down up_left up_right down_left down_right
zoom_in zoom_out focus_near focus_far iris_open iris_close
speed_slow speed_normal speed_fast preset_recall preset_save
stop play_back play_forw step_back step_forward
favorites browser_refresh browser_stop add delete
""".split()

SIZE = 32


def colour(name):
    digest = hashlib.sha1(name.encode()).digest()
    return 60 + digest[0] % 150, 60 + digest[1] % 150, 60 + digest[2] % 150


def pixel(name, x, y):
    r, g, b = colour(name)
    # Rounded tile: transparent outside a radius-5 corner.
    cx = min(max(x, 5), SIZE - 6)
    cy = min(max(y, 5), SIZE - 6)
    if (x - cx) ** 2 + (y - cy) ** 2 > 25:
        return 0, 0, 0, 0
    # A light mark in the middle whose shape follows the name's hash.
    shape = hashlib.sha1(name.encode()).digest()[3] % 3
    dx, dy = x - 15.5, y - 15.5
    inside = (
        dx * dx + dy * dy < 49 if shape == 0 else
        abs(dx) < 7 and abs(dy) < 7 if shape == 1 else
        abs(dx) + abs(dy) < 9)
    if inside:
        return 240, 240, 240, 255
    return r, g, b, 255


def png(name):
    rows = b"".join(
        b"\0" + b"".join(bytes(pixel(name, x, y)) for x in range(SIZE)) for y in range(SIZE))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    for name in NAMES:
        with open(name + ".png", "wb") as out:
            out.write(png(name))
    for name in NAMES:
        print('        <file alias="%s.png">icons/%s.png</file>' % (name, name))


if __name__ == "__main__":
    main()
