#!/usr/bin/python3
"""Independent encoder and decoder of the message record encodings.

Written from the wire description of the binary and XML forms (not from the
C++ engine), for the test records of tests/support/framework/testrecords.h. The tests
use it both ways:

  iocodec_peer.py --base URL emit    prints {case: {"bin": hex, "xml": text,
                                     "xmlns": text}} for every golden case
  iocodec_peer.py --base URL check   reads [{"case", "form", "data"}] on stdin
                                     and prints [{"case", "form", "ok",
                                     "error"}]: whether data decodes to the
                                     case's value (binary data must also be
                                     byte-identical to this encoder's output)

Standard library only.
"""
import json
import struct
import sys
import xml.parsers.expat
from xml.sax.saxutils import escape

# ---------------------------------------------------------------- schemas
# A field type is a scalar name, ("record", name), ("list", entry type,
# entry element) or ("array", entry type, n, entry element).

RECORDS = {
    "TestBlockedUser": ("test_messages", [
        ("login", "string"), ("address", "string"), ("blockEndTime", "int64")]),
    "TestBlockUserReq": ("test_messages", [
        ("user", ("record", "TestBlockedUser")), ("removeBlockade", "bool")]),
    "PtzMove": ("general_messages", [("panSpeed", "int32"), ("tiltSpeed", "int32")]),
    "TestEmpty": ("test_messages", []),
    "TestEntry": ("test_messages", [("name", "string"), ("value", "int32"), ("on", "bool")]),
    "TestInner": ("test_messages", [("stamp", "int64"), ("blob", "bytes")]),
    "TestAllForms": ("test_messages", [
        ("number", "int32"), ("big", "int64"), ("flag", "bool"), ("byte", "byte"),
        ("text", "string"), ("data", "bytes"),
        ("names", ("list", "string", "item")), ("ints", ("list", "int32", "item")),
        ("longs", ("list", "int64", "item")), ("bools", ("list", "bool", "item")),
        ("blobs", ("list", "bytes", "item")),
        ("week", ("array", "bool", 4, "item")), ("labels", ("array", "string", 2, "item")),
        ("stamps", ("array", "int64", 2, "item")), ("block", ("array", "byte", 3, "item")),
        ("inner", ("record", "TestInner")),
        ("entries", ("list", ("record", "TestEntry"), "row")),
        ("mode", "int32"), ("delete", "int32")]),
}

CASES = {
    "block_user": ("TestBlockUserReq", {
        "user": {"login": "ab", "address": "", "blockEndTime": 5}, "removeBlockade": True}),
    "ptz_move": ("PtzMove", {"panSpeed": 1, "tiltSpeed": -2}),
    "empty": ("TestEmpty", {}),
    "all_forms": ("TestAllForms", {
        "number": -123456, "big": 2**63 - 1, "flag": True, "byte": 200,
        "text": "Gr\u00fc\u00dfe <&> \"z\" \u20ac", "data": bytes.fromhex("00ab10ff"),
        "names": ["a", "", "ccc"], "ints": [1, -2, 2147483647], "longs": [-2**63, 5],
        "bools": [True, False, True], "blobs": [b"\x01\x02", b""],
        "week": [False, True, False, True], "labels": ["left", ""],
        "stamps": [-1, 1700000000000], "block": [0x7f, 0, 0x80],
        "inner": {"stamp": 42, "blob": b"xyz"},
        "entries": [{"name": "one", "value": 1, "on": True},
                    {"name": "", "value": -7, "on": False}],
        "mode": 7, "delete": 9}),
}

# ---------------------------------------------------------------- binary

class Short(Exception):
    pass


def enc_scalar(kind, v):
    if kind == "int32":
        return struct.pack("<i", v)
    if kind == "int64":
        return struct.pack("<q", v)
    if kind == "bool":
        return b"\x01" if v else b"\x00"
    if kind == "byte":
        return struct.pack("<B", v)
    if kind == "string":
        units = v.encode("utf-16-le", "surrogatepass")
        return struct.pack("<i", len(units) // 2) + units
    if kind == "bytes":
        return struct.pack("<i", len(v)) + v
    raise ValueError(kind)


def enc(t, v):
    if isinstance(t, str):
        return enc_scalar(t, v)
    if t[0] == "record":
        return enc_record(t[1], v)
    if t[0] == "list":
        return struct.pack("<i", len(v)) + b"".join(enc(t[1], e) for e in v)
    if t[0] == "array":
        assert len(v) == t[2]
        return b"".join(enc(t[1], e) for e in v)
    raise ValueError(t)


def enc_record(name, value):
    return b"".join(enc(ft, value[fn]) for fn, ft in RECORDS[name][1])


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or len(self.data) - self.pos < n:
            raise Short("need %d bytes at %d" % (n, self.pos))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b


def dec_scalar(kind, r):
    if kind == "int32":
        return struct.unpack("<i", r.take(4))[0]
    if kind == "int64":
        return struct.unpack("<q", r.take(8))[0]
    if kind == "bool":
        return r.take(1) != b"\x00"
    if kind == "byte":
        return r.take(1)[0]
    if kind == "string":
        n = struct.unpack("<i", r.take(4))[0]
        if n < 0:
            raise Short("negative string count")
        return r.take(2 * n).decode("utf-16-le", "surrogatepass")
    if kind == "bytes":
        n = struct.unpack("<i", r.take(4))[0]
        if n < 0:
            raise Short("negative length")
        return r.take(n)
    raise ValueError(kind)


def dec(t, r):
    if isinstance(t, str):
        return dec_scalar(t, r)
    if t[0] == "record":
        return dec_record(t[1], r)
    if t[0] == "list":
        n = struct.unpack("<i", r.take(4))[0]
        return [dec(t[1], r) for _ in range(max(n, 0))]
    if t[0] == "array":
        return [dec(t[1], r) for _ in range(t[2])]
    raise ValueError(t)


def dec_record(name, r):
    return {fn: dec(ft, r) for fn, ft in RECORDS[name][1]}

# ---------------------------------------------------------------- XML

def text_of(kind, v):
    if kind in ("int32", "int64", "byte"):
        return str(v)
    if kind == "bool":
        return "true" if v else "false"
    if kind == "string":
        return v
    if kind == "bytes":
        return v.hex()
    raise ValueError(kind)


def xml_elem(qname, t, v, p):
    if isinstance(t, str):
        # A literal CR would reach the reader as LF: it travels as a reference.
        return "<%s>%s</%s>" % (qname, escape(text_of(t, v), {"\r": "&#13;"}), qname)
    if t[0] == "record":
        return "<%s>%s</%s>" % (qname, xml_fields(t[1], v, p), qname)
    entry = t[-1]
    return "<%s>%s</%s>" % (qname, "".join(xml_elem(p + entry, t[1], e, p) for e in v), qname)


def xml_fields(name, value, p):
    return "".join(xml_elem(p + fn, ft, value[fn], p) for fn, ft in RECORDS[name][1])


def to_xml(name, value, base=None):
    group = RECORDS[name][0]
    p = group + ":" if base is not None else ""
    attrs = ""
    if base is not None:
        attrs = ' xmlns:base="%s/wsdl/base" xmlns:common="%s/wsdl/common" xmlns:%s="%s/wsdl/%s"' % (
            base, base, group, base, group)
    return "<%s%s%s>%s</%s%s>" % (p, name, attrs, xml_fields(name, value, p), p, name)


class Node:
    def __init__(self, name, attrs):
        self.name = name
        self.attrs = attrs  # ordered [name, value, name, value, ...]
        self.children = []
        self.text = ""


def parse(text):
    parser = xml.parsers.expat.ParserCreate()  # no namespace processing: raw names
    parser.ordered_attributes = True
    stack, roots = [], []

    def start(name, attrs):
        n = Node(name, attrs)
        (stack[-1].children if stack else roots).append(n)
        stack.append(n)

    def end(name):
        stack.pop()

    def chars(data):
        if stack:
            stack[-1].text += data

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chars
    parser.Parse(text, True)
    if len(roots) != 1:
        raise ValueError("one root element expected")
    return roots[0]


def local(n):
    return n.name.split(":", 1)[-1]


def from_text(kind, s):
    if kind in ("int32", "int64", "byte"):
        bits = {"int32": 32, "int64": 64}.get(kind)
        try:
            v = int(s, 10)
        except ValueError:
            return 0
        if kind == "byte":
            return v if 0 <= v <= 255 else 0
        return v if -2**(bits - 1) <= v < 2**(bits - 1) else 0
    if kind == "bool":
        return s == "true"
    if kind == "string":
        return s
    if kind == "bytes":
        words = s.split()
        return bytes.fromhex(words[0]) if words else b""
    raise ValueError(kind)


def xml_value(t, node):
    if isinstance(t, str):
        if node.children:
            raise ValueError("element inside the scalar %s" % node.name)
        return from_text(t, node.text)
    if t[0] == "record":
        return xml_record_fields(t[1], node)
    entry = t[-1]
    for c in node.children:
        if local(c) != entry:
            raise ValueError("entry %s named %s" % (entry, c.name))
    if t[0] == "array" and len(node.children) != t[2]:
        raise ValueError("array of %d holds %d" % (t[2], len(node.children)))
    return [xml_value(t[1], c) for c in node.children]


def xml_record_fields(name, node):
    fields = RECORDS[name][1]
    names = [local(c) for c in node.children]
    if names != [fn for fn, _ in fields]:
        raise ValueError("%s: fields %s" % (node.name, names))
    return {fn: xml_value(ft, c) for (fn, ft), c in zip(fields, node.children)}


def check_namespaced(node, group, base, root=True):
    if not node.name.startswith(group + ":"):
        raise ValueError("element %s lacks the prefix %s:" % (node.name, group))
    want = ["xmlns:base", base + "/wsdl/base", "xmlns:common", base + "/wsdl/common",
            "xmlns:" + group, base + "/wsdl/" + group] if root else []
    if node.attrs != want:
        raise ValueError("attributes of %s: %s" % (node.name, node.attrs))
    for c in node.children:
        check_namespaced(c, group, base, False)


def from_xml(name, text, base=None):
    node = parse(text)
    if local(node) != name:
        raise ValueError("root %s" % node.name)
    if base is not None:
        check_namespaced(node, RECORDS[name][0], base)
    return xml_record_fields(name, node)

# ---------------------------------------------------------------- driver

def self_test():
    # The worked example of the block-user request: 21 bytes.
    name, value = CASES["block_user"]
    want = "02000000" "61006200" "00000000" "0500000000000000" "01"
    assert enc_record(name, value).hex() == want, enc_record(name, value).hex()
    assert dec_record(name, Reader(bytes.fromhex(want))) == value


def main():
    args = sys.argv[1:]
    base = "http://peer.invalid"
    if len(args) >= 2 and args[0] == "--base":
        base = args[1]
        args = args[2:]
    self_test()
    if args == ["emit"]:
        out = {}
        for case, (name, value) in CASES.items():
            out[case] = {"bin": enc_record(name, value).hex(), "xml": to_xml(name, value),
                         "xmlns": to_xml(name, value, base)}
        json.dump(out, sys.stdout)
        return 0
    if args == ["check"]:
        results = []
        for item in json.load(sys.stdin):
            name, value = CASES[item["case"]]
            form, data = item["form"], item["data"]
            try:
                if form == "bin":
                    raw = bytes.fromhex(data)
                    got = dec_record(name, Reader(raw))
                    if raw != enc_record(name, value):
                        raise ValueError("bytes differ: %s" % data)
                else:
                    got = from_xml(name, data, base if form == "xmlns" else None)
                ok = got == value
                error = "" if ok else "decoded %r" % (got,)
            except Exception as e:  # report, do not crash: the test shows it
                ok, error = False, "%s: %s" % (type(e).__name__, e)
            results.append({"case": item["case"], "form": form, "ok": ok, "error": error})
        json.dump(results, sys.stdout)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
