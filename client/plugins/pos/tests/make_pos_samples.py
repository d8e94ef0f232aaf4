"""Writes the sample POS data files of the protocol test view's tests.

  make_pos_samples.py FOLDER

receipt.dat: two sales, a total, a line that no event type takes and a line
of the event type -1, each ended by CR LF, with a NUL byte in the fourth.
"""
import os
import sys

RECEIPT = (b"S Cola Q200 T150\r\n"
           b"S Milk Q100 T99\r\n"
           b"TOTAL 249\r\n"
           b"NOISE\x00\r\n"
           b"HELLO\r\n")

folder = sys.argv[1]
with open(os.path.join(folder, "receipt.dat"), "wb") as f:
    f.write(RECEIPT)
