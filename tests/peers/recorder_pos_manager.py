"""The POS manager of the role "pos" (recorder_pos.py): the requests on the
path of "object.pos.manager" of the linked recorder, from these keys of the
role's JSON store (all optional):

  "protocols":   [{"name", "document", "readOnly", "hasInternalDataSource"}]
  "terminals":   [PosDevice fields]
  "serialPorts": the text of the XML item document of PosGetSerialPorts
  "capture":     {"port": N (below 0: capturing off), "data": latin-1 text}
  "refuse":      {"COMMAND NAME": result code} fails a request of that name
                 whose name or id is NAME ("PosAddProtocol Bad": 5)

Requests and the lines they report:
  PosGetProtocolList  "pos-protocols N"
  PosGetProtocol      "pos-protocol NAME"; code 5 for an unknown name
  PosAddProtocol      "pos-add-protocol NAME"; stores the document, whether
                      new or not; a document that is not XML is stored too
                      and answered with "errors"; code 5 for a read-only one
  PosDelProtocol      "pos-del-protocol NAME"; code 5 for a read-only or
                      unknown one
  PosGetEventTypes    "pos-event-types N"; PosSetEventTypes "pos-set-event-types N"
  PosGetColumnNames   "pos-columns"; PosSetColumnNames "pos-set-columns JSON"
  PosGetList          "pos-list N"
  PosSet              "pos-set JSON" (the PosDevice); adds or replaces by id
  PosDel              "pos-del ID"
  PosGetSerialPorts   "pos-serial-ports"
  PosParseBuffer      "pos-parse BYTES EVENTS"
  SerialGetCaptureBuffer "serial-capture PORT BYTES"

PosParseBuffer has a parser of its own, not the recorder's: the bytes are
text one character per byte, cut into lines after each match of lineBreak
(a regular expression; "\\n" when there is none). A line is of the first
event type (in document order) whose eventPattern it matches; a field takes
the first group of its pattern (the whole match without one). Numeric fields
are thousandths: numberFormat 1 (and any other) reads a decimal number,
10, 100 and 1000 an integer divided by it; tax stays as read. A line of no
type has the type len(eventNames). The config flags which fields each type
has a pattern for; errors names each pattern that is no regular expression.
"""

import json
import re
import uuid
import xml.etree.ElementTree as ET

import iocodec_peer as codec
from cmdpeer import response
from framing import send_frame
from groups import serial_messages
from groups.schema import arr, lst, rec, zero

S, I, B, BY = "string", "int32", "bool", "bytes"
G = "pos_messages"
codec.RECORDS.update(serial_messages.RECORDS)
codec.RECORDS.update({
    "PosProtocolInfo": (G, [("name", S), ("hasInternalDataSource", B)]),
    "PosGetProtocolListResponse": (G, [("protocols", lst(rec("PosProtocolInfo")))]),
    "PosIdText": (G, [("id", S)]),
    "PosGetProtocolResponse": (G, [("name", S), ("document", S), ("readOnly", B)]),
    "PosAddProtocolRequest": (G, [("name", S), ("document", S)]),
    "PosNames": (G, [("eventNames", lst(S))]),
    "PosColumns": (G, [("columns", rec("PosColumnNames"))]),
    "PosSetRequest": (G, [("posDevice", rec("PosDevice"))]),
    "PosDelRequest": (G, [("id", I)]),
    "PosGetSerialPortsResponse": (G, [("xml", S)]),
})

def _id(text):
    return uuid.UUID(text).bytes_le


COMMANDS = {
    _id("{22FF39D2-F409-4961-8FCA-0FAE973B412F}"): "PosGetProtocolList",
    _id("{C8DA6CFB-32D5-45A7-AB99-9F8F05BB122D}"): "PosGetProtocol",
    _id("{6C00EC72-4FB0-407D-ADA0-9746C2F0667E}"): "PosAddProtocol",
    _id("{9120D354-7501-46C3-96DE-4DD2EBBAE345}"): "PosDelProtocol",
    _id("{44E60580-F42E-4990-A00E-A0BD4BC371E2}"): "PosGetEventTypes",
    _id("{29AFAB81-ACFC-4413-A03B-1ECD271E958D}"): "PosSetEventTypes",
    _id("{88BA2CB8-3CBD-439C-A2D8-3B53A3412729}"): "PosGetColumnNames",
    _id("{F0B70C6D-123A-4EAE-B24D-9407CB4D4D53}"): "PosSetColumnNames",
    _id("{C388A427-2914-45BF-A8DE-E68687288494}"): "PosGetList",
    _id("{96282324-5594-4DAF-9FE3-D1F09B45E2DF}"): "PosSet",
    _id("{B6A80F01-2508-4408-979F-324A1608A002}"): "PosDel",
    _id("{29F74637-235C-4810-BC82-E67B0B9728E3}"): "PosGetSerialPorts",
    _id("{E17F9993-1238-4D74-8A00-E0A4247399CD}"): "PosParseBuffer",
    _id("{A9F461AD-9F42-4312-B648-108ADF6122CD}"): "SerialGetCaptureBuffer",
}

FIELDS = ["transaction", "name", "code", "quantity", "unitPrice", "totalPrice", "toPay",
          "discount", "paymentType", "payment", "change", "tax", "cardNo", "cashier"] + \
         ["value%d" % i for i in range(1, 5)] + ["data%d" % i for i in range(1, 5)]
NUMERIC = {"quantity", "unitPrice", "totalPrice", "toPay", "discount", "payment", "change",
           "value1", "value2", "value3", "value4"}
FLAGS = {"transaction": "isTransaction", "name": "isName", "code": "isCode",
         "quantity": "isQuantity", "unitPrice": "isUnitPrice", "totalPrice": "isTotalPrice",
         "toPay": "isToPay", "discount": "isDiscount", "paymentType": "isPaymentType",
         "payment": "isPayment", "change": "isChange", "tax": "isTax", "cardNo": "isCardNo",
         "cashier": "isCashier"}
EVENT_FIELD = {"transaction": "transactionId"}


def thousandths(text, number_format):
    try:
        if number_format in (10, 100, 1000):
            return int(text) * 1000 // number_format
        return int(round(float(text) * 1000))
    except ValueError:
        return 0


class Manager:
    def __init__(self, role):
        self.role = role
        self.store = role.store
        self.protocols = [dict({"document": "", "readOnly": False,
                                "hasInternalDataSource": False}, **p)
                          for p in self.store.get("protocols", [])]
        self.terminals = [dict(zero(codec.RECORDS, "PosDevice"), **t)
                          for t in self.store.get("terminals", [])]

    def answer(self, conn, request_id, record=None, value=None, code=1):
        body = codec.enc_record(record, value) if record and code == 1 else b""
        with self.role.lock:
            send_frame(conn.sock, 1503, response(request_id, code, body))

    def protocol(self, name):
        return next((p for p in self.protocols if p["name"] == name), None)

    def request(self, conn, request_id, type_id, path, reader):
        name = COMMANDS.get(type_id)
        if name is None:
            return False
        if not conn.logged_in:
            self.answer(conn, request_id, code=4)
            return True
        getattr(self, name)(conn, request_id, reader)
        return True

    def refused(self, conn, request_id, command, key):
        code = self.store.get("refuse", {}).get("%s %s" % (command, key))
        if code is not None:
            self.answer(conn, request_id, code=code)
        return code is not None

    # ------------------------------------------------------------ protocols
    def PosGetProtocolList(self, conn, request_id, reader):
        conn.say("pos-protocols %d" % len(self.protocols))
        infos = [{"name": p["name"], "hasInternalDataSource": p["hasInternalDataSource"]}
                 for p in self.protocols]
        self.answer(conn, request_id, "PosGetProtocolListResponse", {"protocols": infos})

    def PosGetProtocol(self, conn, request_id, reader):
        name = codec.dec_record("PosIdText", reader)["id"]
        conn.say("pos-protocol %s" % name)
        p = self.protocol(name)
        if p is None or self.refused(conn, request_id, "PosGetProtocol", name):
            if p is None:
                self.answer(conn, request_id, code=5)
            return
        self.answer(conn, request_id, "PosGetProtocolResponse",
                    {"name": p["name"], "document": p["document"], "readOnly": p["readOnly"]})

    def PosAddProtocol(self, conn, request_id, reader):
        q = codec.dec_record("PosAddProtocolRequest", reader)
        conn.say("pos-add-protocol %s" % q["name"])
        if self.refused(conn, request_id, "PosAddProtocol", q["name"]):
            return
        p = self.protocol(q["name"])
        if p is not None and p["readOnly"]:
            self.answer(conn, request_id, code=5)
            return
        if p is None:
            p = {"name": q["name"], "readOnly": False, "hasInternalDataSource": False}
            self.protocols.append(p)
        p["document"] = q["document"]
        types, errors = self.event_types(q["document"])
        self.answer(conn, request_id, "PosAddProtocolResponse",
                    {"config": {"eventTypes": types}, "errors": errors})

    def PosDelProtocol(self, conn, request_id, reader):
        name = codec.dec_record("PosIdText", reader)["id"]
        conn.say("pos-del-protocol %s" % name)
        p = self.protocol(name)
        if p is None or p["readOnly"]:
            self.answer(conn, request_id, code=5)
            return
        self.protocols.remove(p)
        self.answer(conn, request_id)

    # ------------------------------------------------------------ names
    def PosGetEventTypes(self, conn, request_id, reader):
        names = self.store.get("eventNames", [])
        conn.say("pos-event-types %d" % len(names))
        self.answer(conn, request_id, "PosNames", {"eventNames": names})

    def PosSetEventTypes(self, conn, request_id, reader):
        names = codec.dec_record("PosNames", reader)["eventNames"]
        conn.say("pos-set-event-types %d" % len(names))
        self.store["eventNames"] = names
        self.answer(conn, request_id)

    def PosGetColumnNames(self, conn, request_id, reader):
        conn.say("pos-columns")
        columns = zero(codec.RECORDS, "PosColumnNames")
        columns.update(self.store.get("columns", {}))
        self.answer(conn, request_id, "PosColumns", {"columns": columns})

    def PosSetColumnNames(self, conn, request_id, reader):
        columns = codec.dec_record("PosColumns", reader)["columns"]
        conn.say("pos-set-columns %s" % json.dumps(columns, sort_keys=True))
        self.store["columns"] = columns
        self.answer(conn, request_id)

    # ------------------------------------------------------------ terminals
    def PosGetList(self, conn, request_id, reader):
        conn.say("pos-list %d" % len(self.terminals))
        self.answer(conn, request_id, "PosGetListResponse", {"pos": self.terminals})

    def PosSet(self, conn, request_id, reader):
        device = codec.dec_record("PosSetRequest", reader)["posDevice"]
        conn.say("pos-set %s" % json.dumps(device, sort_keys=True))
        if self.refused(conn, request_id, "PosSet", device["id"]):
            return
        self.terminals = [t for t in self.terminals if t["id"] != device["id"]] + [device]
        self.terminals.sort(key=lambda t: t["id"])
        self.answer(conn, request_id)

    def PosDel(self, conn, request_id, reader):
        pos_id = codec.dec_record("PosDelRequest", reader)["id"]
        conn.say("pos-del %d" % pos_id)
        self.terminals = [t for t in self.terminals if t["id"] != pos_id]
        self.answer(conn, request_id)

    def PosGetSerialPorts(self, conn, request_id, reader):
        conn.say("pos-serial-ports")
        if self.refused(conn, request_id, "PosGetSerialPorts", "all"):
            return
        self.answer(conn, request_id, "PosGetSerialPortsResponse",
                    {"xml": self.store.get("serialPorts", "<item/>")})

    def SerialGetCaptureBuffer(self, conn, request_id, reader):
        capture = self.store.get("capture", {"port": -1})
        data = capture.get("data", "").encode("latin-1")
        conn.say("serial-capture %d %d" % (capture["port"], len(data)))
        self.answer(conn, request_id, "SerialGetCaptureBufferRes",
                    {"port": capture["port"], "maxBufferSize": 65536, "data": data})

    # ------------------------------------------------------------ parsing
    def event_types(self, document):
        """The flags per event type and the errors of the document."""
        names = self.store.get("eventNames", [])
        types = [zero(codec.RECORDS, "PosEventType") for _ in names]
        try:
            root = ET.fromstring(document)
        except ET.ParseError as e:
            return types, "document is not XML: %s" % e
        errors = []
        element = root.find("eventTypes")
        for et in (element.iter("eventType") if element is not None else []):
            try:
                n = int(et.get("type", "-1"))
            except ValueError:
                continue
            if not 0 <= n < len(types):
                continue
            types[n]["supported"] = True
            for field in FIELDS:
                pattern = et.findtext(field) or ""
                if not pattern:
                    continue
                try:
                    re.compile(pattern)
                except re.error as e:
                    errors.append("type %d %s: %s" % (n, field, e))
                if field in FLAGS:
                    types[n][FLAGS[field]] = True
                elif field.startswith("value"):
                    types[n]["isValue"][int(field[5:]) - 1] = True
                else:
                    types[n]["isData"][int(field[4:]) - 1] = True
        return types, "\n".join(errors)

    def PosParseBuffer(self, conn, request_id, reader):
        q = codec.dec_record("PosParseBufferRequest", reader)
        text = q["buffer"].decode("latin-1")
        types, errors = self.event_types(q["document"])
        events = []
        try:
            root = ET.fromstring(q["document"])
        except ET.ParseError:
            root = None
        element = root.find("eventTypes") if root is not None else None
        if element is not None:
            line_break = element.findtext("lineBreak") or "\\n"
            try:
                cuts = [m.end() for m in re.finditer(line_break, text) if m.end() > m.start()]
            except re.error:
                cuts = [m.end() for m in re.finditer("\n", text)]
            start = 0
            for end in cuts + ([len(text)] if not cuts or cuts[-1] < len(text) else []):
                line = text[start:end]
                if line.strip():
                    events.append(self.parse_line(element, line, start, len(types)))
                start = end
        conn.say("pos-parse %d %d" % (len(q["buffer"]), len(events)))
        self.answer(conn, request_id, "PosParseBufferResponse",
                    {"text": text, "events": events, "config": {"eventTypes": types},
                     "errors": errors})

    def parse_line(self, element, line, pos, unknown_type):
        event = zero(codec.RECORDS, "PosEvent", type=unknown_type, transactionId=-1,
                     groupId=-1, cashier=-1)
        for et in element.iter("eventType"):
            pattern = et.findtext("eventPattern") or ""
            try:
                if not pattern or not re.search(pattern, line):
                    continue
                event["type"] = int(et.get("type", "-1"))
            except (re.error, ValueError):
                continue
            for field in FIELDS:
                node = et.find(field)
                if node is None or not (node.text or ""):
                    continue
                try:
                    found = re.search(node.text, line)
                except re.error:
                    continue
                if not found:
                    continue
                value = found.group(1) if found.re.groups else found.group(0)
                if field in NUMERIC:
                    number = thousandths(value, int(node.get("numberFormat", "1") or 1))
                    if field.startswith("value"):
                        event["value"][int(field[5:]) - 1] = number
                    else:
                        event[field] = number
                elif field in ("transaction", "cashier", "tax"):
                    try:
                        event[EVENT_FIELD.get(field, field)] = int(value)
                    except ValueError:
                        pass
                elif field.startswith("data"):
                    event["data"][int(field[4:]) - 1] = value
                else:
                    event[field] = value
            event["textOSD"] = line.strip()
            break
        return {"event": event, "line": line.rstrip("\r\n"), "pos": pos, "size": len(line)}
