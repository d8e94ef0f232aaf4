"""The role "vca" of recorderpeer.py: a recorder with video analytics that a
console reaches straight, with a command client of its own.

  recorderpeer.py recorder [options] --role vca --device NAME --config FILE

After the message login it sends the schema (recorder_direct.py): a device
description with the channel group "video" (the configuration's "channels",
live and archive, only the numbers named) and the configuration object
"object.vca".

The configuration is a JSON file:
  {"name": "...", "channels": {"0": "Hall", "3": "Yard"},
   "types": [{"id", "name"}], "rules"|"zones"|"classes": [{"id", "name",
   "sources": [0 or 1 per video source]}],
   "events": [VcaEvent fields; missing ones are 0 or empty],
   "fail": {"VcaGetInfo": CODE}}

Requests (records of groups/vca_messages.py, encoded by iocodec_peer.py),
each reported as a line:
  VcaGetInfo  "vca-info"; answers the configuration's types, rules, zones and
              classes
  VcaQuery    "vca-query FOUND SENT OVERFLOW JSON" with the request as JSON;
              the events whose time1 lies in time1 .. time2 and whose source,
              rule, zone, type and class are among the request's (an empty
              list: any), by time1; more than limit (> 0): the newest limit
              of them, with overflow
A command named in "fail" (or by a control line) is answered with its code
and no response. Any other request goes to the recorder. Before an accepted
login: code 4.

Control lines on standard input:
  notify JSON        VcaEventNotify {237BF623-5A99-42BE-8BEB-3F4428B18332}
                     with the event (VcaEvent fields; "dvrId" besides) on the
                     path "object.vca..NAME"; reported "notified ID"
  fail NAME CODE     answers the command NAME with CODE from now on (1: as
                     normal again); reported "failing NAME CODE" once a
                     console logged in
"""

import json
import os
import sys
import threading
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as codec  # noqa: E402
from groups import vca_messages  # noqa: E402
from groups.schema import zero  # noqa: E402
from recorder_direct import DirectLink, escape_attr, options  # noqa: E402

codec.RECORDS.update(vca_messages.RECORDS)

VCA_GET_INFO = uuid.UUID("{EDFD3409-D6BD-43CF-BB19-A0E34E1EFD44}").bytes_le
VCA_QUERY = uuid.UUID("{581C5079-BE41-44A5-A150-46C2956D79AB}").bytes_le
VCA_EVENT_NOTIFY = uuid.UUID("{237BF623-5A99-42BE-8BEB-3F4428B18332}").bytes_le
COMMANDS = {VCA_GET_INFO: "VcaGetInfo", VCA_QUERY: "VcaQuery"}


def new_event(fields):
    event = zero(codec.RECORDS, "VcaEvent")
    for key, value in fields.items():
        if key not in event:
            raise KeyError("VcaEvent has no field %s" % key)
        if isinstance(event[key], dict):
            event[key] = dict(event[key], **value)
        else:
            event[key] = value
    return event


def config_item(item):
    return zero(codec.RECORDS, "VcaConfigItem", id=item.get("id", 0), name=item.get("name", ""),
                sources=bytes(item.get("sources", [])))


def matches(event, q):
    if not q["time1"] <= event["time1"] <= q["time2"]:
        return False
    for field, wanted in (("source", "sources"), ("ruleName", "rules"), ("zoneName", "zones"),
                          ("type", "types"), ("className", "classes")):
        if q[wanted] and event[field] not in q[wanted]:
            return False
    return True


class Role:
    def __init__(self, argv):
        given = options(argv, "vca", ("device", "config"))
        self.device, config = given["device"], given["config"]
        with open(config, encoding="utf-8") as f:
            self.config = json.load(f)
        self.events = sorted((new_event(e) for e in self.config.get("events", [])),
                             key=lambda e: (e["time1"], e["id"]))
        self.fail = dict(self.config.get("fail", {}))
        self.link = DirectLink()
        threading.Thread(target=self.control, daemon=True).start()

    # ------------------------------------------------------------ the link
    def schema(self):
        channels = {int(n): name for n, name in self.config.get("channels", {}).items()}
        width = max(channels) + 1 if channels else 0
        mask = "".join("1" if n in channels else "0" for n in range(width))
        items = "".join('<item number="%d" name="%s"/>' % (n, escape_attr(channels[n]))
                        for n in sorted(channels))
        return ('<device name="%s"><config><item object="object.vca" name="VCA"/></config>'
                '<types><type id="video" liveMask="%s" archMask="%s">%s</type></types>'
                '</device>') % (escape_attr(self.config.get("name", self.device)), mask, mask,
                                items)

    def message(self, conn, type_id, path, body, offset):
        return self.link.login(conn, type_id, path, body, offset, self.schema())

    def control(self):
        for line in sys.stdin:
            parts = line.strip().split(" ", 1)
            if len(parts) == 2 and parts[0] == "notify":
                fields = json.loads(parts[1])
                dvr_id = fields.pop("dvrId", self.device)
                event = new_event(fields)
                data = zero(codec.RECORDS, "VcaEventNotifyData", event=event, dvrId=dvr_id)
                body = codec.enc_record("VcaEventNotifyData", data)
                conn = self.link.publish(VCA_EVENT_NOTIFY, "object.vca..%s" % self.device, body)
                if conn is not None:
                    conn.say("notified %d" % event["id"])
            elif len(parts) == 2 and parts[0] == "fail":
                name, code = parts[1].split(" ")
                self.fail[name] = int(code)
                if self.link.conn is not None:
                    self.link.conn.say("failing %s %s" % (name, code))

    # ------------------------------------------------------------ requests
    def request(self, conn, request_id, type_id, path, body, offset):
        name = COMMANDS.get(type_id)
        if name is None:
            return False
        if not conn.logged_in:
            self.link.answer(conn, request_id, 4)
            return True
        reader = codec.Reader(body)
        reader.pos = offset
        code = self.fail.get(name, 1)
        if type_id == VCA_GET_INFO:
            conn.say("vca-info %d" % code)
            value = zero(codec.RECORDS, "VcaGetInfoRes",
                         types=[zero(codec.RECORDS, "VcaNamedItem", **t)
                                for t in self.config.get("types", [])],
                         rules=[config_item(r) for r in self.config.get("rules", [])],
                         zones=[config_item(z) for z in self.config.get("zones", [])],
                         classes=[config_item(c) for c in self.config.get("classes", [])])
            record = "VcaGetInfoRes"
        else:
            q = codec.dec_record("VcaQueryReq", reader)
            found = [e for e in self.events if matches(e, q)]
            sent = found[-q["limit"]:] if 0 < q["limit"] < len(found) else found
            overflow = len(sent) < len(found)
            conn.say("vca-query %d %d %d %s" % (len(found), len(sent), overflow,
                                                json.dumps(q, sort_keys=True)))
            value = zero(codec.RECORDS, "VcaQueryRes", events=sent, overflow=overflow)
            record = "VcaQueryRes"
        if code != 1:
            self.link.answer(conn, request_id, code)
        else:
            self.link.answer(conn, request_id, 1, codec.enc_record(record, value))
        return True


def make(argv):
    return Role(argv)
