"""The tolmarc_messages group, from its record tables."""
import struct
import zlib

G = "tolmarc_messages"

RECORDS = {
    "TmeGetLogsReq": (G, []),
    "TmeGetLogsRes": (G, [("logs", ("list", "bytes", "item"))]),
    "TmeLastEntriesReq": (G, [("startLine", "int32")]),
    "TmeLastEntriesRes": (G, [("entries", ("list", "string", "item")), ("currentLine", "int32")]),
}

LOG1 = ("2026-12-16 19:00:00.000 Core             > Init application\r\n" * 40).encode()
LOG2 = "Zweite Datei \u00e4\u00f6\u00fc <&>\r\n".encode("utf-8")


def qcompress(data):
    """Qt's qCompress at the default level: the size, then zlib's stream; an
    empty input is the size alone."""
    if not data:
        return b"\x00\x00\x00\x00"
    return struct.pack(">I", len(data)) + zlib.compress(data)


def quncompress(packed):
    if len(packed) < 4:
        raise ValueError("shorter than the size prefix")
    size = struct.unpack(">I", packed[:4])[0]
    if size == 0 and len(packed) == 4:
        return b""
    data = zlib.decompress(packed[4:])
    if len(data) != size:
        raise ValueError("size prefix %d, unpacked %d" % (size, len(data)))
    return data


CASES = {
    "get_logs_req": ("TmeGetLogsReq", {}),
    "get_logs_res": ("TmeGetLogsRes", {"logs": [qcompress(LOG1), qcompress(LOG2)]}),
    "get_logs_empty": ("TmeGetLogsRes", {"logs": []}),
    "logs_raw": ("TmeGetLogsRes", {"logs": [bytes([0x00, 0xAB, 0x10]), b""]}),
    "last_entries_req": ("TmeLastEntriesReq", {"startLine": 1234}),
    "last_entries_res": ("TmeLastEntriesRes", {
        "entries": ["line one\r\n", "", "Gr\u00fc\u00dfe <tag> & \"q\"\r\n"], "currentLine": 102}),
    "last_entries_empty": ("TmeLastEntriesRes", {"entries": [], "currentLine": 0}),
}
