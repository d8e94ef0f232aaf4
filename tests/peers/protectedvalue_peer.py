#!/usr/bin/python3
"""An independent reader and writer of protected values, written from their
description: "tpv1:" base64(nonce (12) | ciphertext | tag (16)), AES-256-GCM
with the 32-byte key of the key file and b"tpv1" as associated data, or
b"tpv1:" and the UTF-8 of a context when one is given.

    protectedvalue_peer.py read KEYFILE VALUE [CONTEXT]  -> prints the text's UTF-8 as hex
    protectedvalue_peer.py write KEYFILE HEX [CONTEXT]   -> prints a protected value of the UTF-8 hex text

Exits with 1 when the value is refused.
"""

import base64
import binascii
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PREFIX = "tpv1:"
MARKER = b"tpv1"


def main():
    mode, key_file, value = sys.argv[1:4]
    context = sys.argv[4] if len(sys.argv) > 4 else ""
    aad = MARKER + (b":" + context.encode("utf-8") if context else b"")
    with open(key_file, "rb") as f:
        key = f.read()
    if len(key) != 32:
        print("key of %d bytes" % len(key), file=sys.stderr)
        return 1
    aes = AESGCM(key)
    if mode == "write":
        nonce = os.urandom(12)
        blob = nonce + aes.encrypt(nonce, bytes.fromhex(value), aad)
        print(PREFIX + base64.b64encode(blob).decode("ascii"))
        return 0
    if not value.startswith(PREFIX):
        print("no marker", file=sys.stderr)
        return 1
    try:
        blob = base64.b64decode(value[len(PREFIX):], validate=True)
    except binascii.Error:
        print("not base64", file=sys.stderr)
        return 1
    if len(blob) < 12 + 16:
        print("too short", file=sys.stderr)
        return 1
    try:
        text = aes.decrypt(blob[:12], blob[12:], aad)
    except InvalidTag:
        print("refused", file=sys.stderr)
        return 1
    print(text.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
