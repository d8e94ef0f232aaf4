"""The role "pos" of recorderpeer.py: a recorder with point-of-sale terminals
that a console reaches straight, with a command client of its own.

  recorderpeer.py recorder [options] --role pos --device NAME --store FILE

After the message login it sends the schema (recorder_direct.py): a device
description with the channel groups "video" and "pos"
(as many channels as the store's "channels" names, live and archive) and
the configuration objects "object.pos" and "object.pos.manager", the latter
with the page "PosManagerView".

The store is a JSON file:
  {"channels": ["Till 1", ...], "eventNames": [...], "columns":
   {"valueNames": [4], "dataNames": [4]}, "eventTypes": [{"supported": true,
   "isName": true, ...}], "cashiers": [{"id", "name", "posId", "lastLogin"}],
   "events": [PosEvent fields; missing ones take the new record's values]}

Requests (records of groups/pos_messages.py, encoded by iocodec_peer.py),
each reported as a line:
  PosGetConfig     "pos-config"; answers eventNames, columns, eventTypes
  PosCashiersQuery "pos-cashiers"; answers the store's cashiers
  PosEventQuery    "pos-query STARTAT MAX GROUP TOTAL SENT"; the matching
                   events by time, then id. A condition holds when set:
                   time1 <= time <= time2 (time2 0: no end), eventTypes,
                   posId, cashiers, groupId and transactionId (>= 0), name
                   (SQL LIKE: "%" any run, "_" one character; case-blind),
                   minPrice <= totalPrice <= maxPrice (each >= 0), column1
                   and column2 (name, "=", ">" or "<", value; none while the
                   name is empty or the value -1), column3 (a text contained
                   in the field column3Name). transactionList widens the
                   matches to every event of their groups. startAt is the
                   index of the last event of the page before: the answer
                   begins at startAt + 1 (199: the 201st event), and at the
                   first event for 0 or less, and holds at most maxEventCount events (0: all);
                   totalCount counts them all.
  PosGetNextEvents "pos-next TIME POS R1 R2 COUNT SENT"; the events of the
                   POS from groupRange1 groups before the group of the last
                   event at or before the time to groupRange2 groups after
                   it, in time order, at most eventCount.
The POS manager's requests: recorder_pos_manager.py. Any other request goes
to the recorder. Before an accepted login: code 4.

Control lines on standard input:
  notify CHANNEL JSON   PosEventNotify {3963F555-B0CE-4278-8E20-DEB1F5403DF7}
                        with the event (fields as in the store) on the path
                        "pos..live..0..NAME..CHANNEL"; reported "notified ID"
"""

import json
import os
import re
import struct
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as codec  # noqa: E402
from groups import pos_messages  # noqa: E402
from groups.schema import lst, rec, zero  # noqa: E402
from recorder_direct import DirectLink, escape_attr, options  # noqa: E402
from recorder_pos_manager import Manager  # noqa: E402

codec.RECORDS.update(pos_messages.RECORDS)
codec.RECORDS["PosGetNextEventsRes"] = ("pos_messages", [("events", lst(rec("PosEvent")))])

POS_GET_CONFIG = uuid.UUID("{61542103-60A3-4D18-A656-A24FA84CC891}").bytes_le
POS_EVENT_QUERY = uuid.UUID("{92E87A8F-4AB4-4196-8739-41ED922DC0BC}").bytes_le
POS_CASHIERS_QUERY = uuid.UUID("{066DE6F3-44EC-4536-9E39-55F3DA100A5C}").bytes_le
POS_GET_NEXT_EVENTS = uuid.UUID("{B9045AB5-96A8-4E22-8119-FBDC71253E9E}").bytes_le
POS_EVENT_NOTIFY = uuid.UUID("{3963F555-B0CE-4278-8E20-DEB1F5403DF7}").bytes_le

NUMERIC = {"transactionId", "quantity", "unitPrice", "totalPrice", "tax", "discount", "toPay",
           "payment", "change"}
TEXT = {"code", "cardNo", "paymentType", "rawData", "name"}


def new_event(**fields):
    event = zero(codec.RECORDS, "PosEvent", transactionId=-1, groupId=-1, cashier=-1)
    unknown = set(fields) - set(event)
    if unknown:
        raise KeyError("PosEvent has no fields %s" % sorted(unknown))
    event.update(fields)
    return event


def like(pattern, text):
    """SQL LIKE, blind to case."""
    expression = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch(expression, text, re.IGNORECASE | re.DOTALL) is not None


def field_value(event, key):
    if key.startswith("value") and key[5:].isdigit():
        i = int(key[5:]) - 1
        return event["value"][i] if 0 <= i < 4 else None
    if key.startswith("data") and key[4:].isdigit():
        i = int(key[4:]) - 1
        return event["data"][i] if 0 <= i < 4 else None
    return event.get(key)


def column_holds(event, condition):
    if not condition["name"] or condition["value"] == -1:
        return True
    value = field_value(event, condition["name"])
    if not isinstance(value, int):
        return False
    op, wanted = condition["op"], condition["value"]
    return value == wanted if op == "=" else value > wanted if op == ">" else \
        value < wanted if op == "<" else False


def matches(event, q):
    if q["time1"] > 0 and event["time"] < q["time1"]:
        return False
    if q["time2"] > 0 and event["time"] > q["time2"]:
        return False
    if q["eventTypes"] and event["type"] not in q["eventTypes"]:
        return False
    if q["posId"] and event["posId"] not in q["posId"]:
        return False
    if q["cashiers"] and event["cashier"] not in q["cashiers"]:
        return False
    if q["groupId"] >= 0 and event["groupId"] != q["groupId"]:
        return False
    if q["transactionId"] >= 0 and event["transactionId"] != q["transactionId"]:
        return False
    if q["name"] and not like(q["name"], event["name"]):
        return False
    if q["minPrice"] >= 0 and event["totalPrice"] < q["minPrice"]:
        return False
    if q["maxPrice"] >= 0 and event["totalPrice"] > q["maxPrice"]:
        return False
    if not column_holds(event, q["column1"]) or not column_holds(event, q["column2"]):
        return False
    if q["column3"]:
        text = field_value(event, q["column3Name"])
        if not isinstance(text, str) or q["column3"].lower() not in text.lower():
            return False
    return True


class Role:
    def __init__(self, argv):
        given = options(argv, "pos", ("device", "store"))
        self.device, store = given["device"], given["store"]
        with open(store, encoding="utf-8") as f:
            self.store = json.load(f)
        self.events = [new_event(**e) for e in self.store.get("events", [])]
        self.events.sort(key=lambda e: (e["time"], e["id"]))
        self.link = DirectLink()
        self.lock = self.link.lock  # the manager's answers go one at a time too
        self.manager = Manager(self)
        threading.Thread(target=self.control, daemon=True).start()

    # ------------------------------------------------------------ the link
    def schema(self):
        channels = self.store.get("channels", [])
        mask = "1" * len(channels)
        items = "".join('<item number="%d" name="%s"/>' % (n, escape_attr(name))
                        for n, name in enumerate(channels))
        return ('<device name="%s"><config><item object="object.pos" name="POS"/>'
                '<item object="object.pos.manager" view="PosManagerView" '
                'name="POS manager"/></config><types>'
                '<type id="video" liveMask="%s" archMask="%s">%s</type>'
                '<type id="pos" liveMask="%s" archMask="%s">%s</type></types></device>') % (
                    escape_attr(self.store.get("name", self.device)), mask, mask, items, mask,
                    mask, items)

    def message(self, conn, type_id, path, body, offset):
        return self.link.login(conn, type_id, path, body, offset, self.schema())

    def control(self):
        for line in sys.stdin:
            parts = line.strip().split(" ", 2)
            if len(parts) == 3 and parts[0] == "notify":
                event = new_event(**json.loads(parts[2]))
                data = zero(codec.RECORDS, "PosEventNotifyData", event=event, auxCamera1=-1,
                            auxCamera2=-1)
                path = "pos..live..0..%s..%d" % (self.device, int(parts[1]))
                conn = self.link.publish(POS_EVENT_NOTIFY, path,
                                         codec.enc_record("PosEventNotifyData", data))
                if conn is not None:
                    conn.say("notified %d" % event["id"])

    # ------------------------------------------------------------ requests
    def answer(self, conn, request_id, record, value):
        self.link.answer(conn, request_id, 1, codec.enc_record(record, value))

    def request(self, conn, request_id, type_id, path, body, offset):
        reader = codec.Reader(body)
        reader.pos = offset
        if self.manager.request(conn, request_id, type_id, path, reader):
            return True
        if type_id not in (POS_GET_CONFIG, POS_EVENT_QUERY, POS_CASHIERS_QUERY,
                           POS_GET_NEXT_EVENTS):
            return False
        if not conn.logged_in:
            self.link.answer(conn, request_id, 4)
            return True
        reader = codec.Reader(body)
        reader.pos = offset
        if type_id == POS_GET_CONFIG:
            conn.say("pos-config")
            columns = zero(codec.RECORDS, "PosColumnNames")
            columns.update(self.store.get("columns", {}))
            types = [dict(zero(codec.RECORDS, "PosEventType"), **t)
                     for t in self.store.get("eventTypes", [])]
            self.answer(conn, request_id, "PosConfigResponse", zero(
                codec.RECORDS, "PosConfigResponse", eventNames=self.store.get("eventNames", []),
                columns=columns, events={"eventTypes": types}))
        elif type_id == POS_CASHIERS_QUERY:
            conn.say("pos-cashiers")
            cashiers = [dict(zero(codec.RECORDS, "PosCashier"), **c)
                        for c in self.store.get("cashiers", [])]
            self.answer(conn, request_id, "PosCashiersQueryResponse",
                        zero(codec.RECORDS, "PosCashiersQueryResponse", cashiers=cashiers))
        elif type_id == POS_EVENT_QUERY:
            q = codec.dec_record("PosEventQueryRequest", reader)
            found = [e for e in self.events if matches(e, q)]
            if q["transactionList"]:
                groups = {e["groupId"] for e in found if e["groupId"] >= 0}
                found = [e for e in self.events if e in found or e["groupId"] in groups]
            first = q["startAt"] + 1 if q["startAt"] > 0 else 0
            page = found[first:first + q["maxEventCount"]] if q["maxEventCount"] > 0 \
                else found[first:]
            conn.say("pos-query %d %d %d %d %d" % (q["startAt"], q["maxEventCount"], q["groupId"],
                                                   len(found), len(page)))
            self.answer(conn, request_id, "PosEventQueryResponse", zero(
                codec.RECORDS, "PosEventQueryResponse", events=page, totalCount=len(found)))
        else:
            q = codec.dec_record("PosGetNextEventsReq", reader)
            own = [e for e in self.events if e["posId"] == q["posId"]]
            groups = []
            for e in own:
                if not groups or groups[-1] != e["groupId"]:
                    groups.append(e["groupId"])
            before = [i for i, e in enumerate(own) if e["time"] <= q["time"]]
            picked = []
            if own:
                current = groups.index(own[before[-1]]["groupId"]) if before else 0
                wanted = set(groups[max(current - q["groupRange1"], 0):current + q["groupRange2"] + 1])
                picked = [e for e in own if e["groupId"] in wanted][:max(q["eventCount"], 0)]
            conn.say("pos-next %d %d %d %d %d %d" % (q["time"], q["posId"], q["groupRange1"],
                                                     q["groupRange2"], q["eventCount"],
                                                     len(picked)))
            self.answer(conn, request_id, "PosGetNextEventsRes",
                        zero(codec.RECORDS, "PosGetNextEventsRes", events=picked))
        return True


def make(argv):
    return Role(argv)
