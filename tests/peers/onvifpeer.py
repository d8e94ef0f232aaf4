#!/usr/bin/python3
"""A fake access-control installation speaking SOAP 1.2 over HTTP.

Written from the wire description of the door controller, independently of the
server's client: it parses every request with namespace processing, checks the
WS-Security user name token by recomputing the password digest
(Base64(SHA-1(nonce | created | password))) and refuses a reused nonce, pages
its lists by a configured page size, answers faults and delays on demand and
keeps pull-point subscriptions that it can expire.

    onvifpeer.py CONFIG.json

prints "port N" once it listens on 127.0.0.1 (an ephemeral port), then serves
until its standard input closes. CONFIG holds:

    username, password          the account of the security header
    pageSize                    items per list page (default 2)
    doors        [{token, name, caps: {Lock: "true", ...}, mode, alarm, physical}]
    accessPoints [{token, entity, entityType (optional), attributes: [[Name, Value]]}]
    controllers  [{token, accessPoints: [token, ...]}]
    credentials  [{token, userToken, description, idData: [[Name, Value]], profile}]
    users        [{token, name, attributes: [[Name, Value]]}]
    profiles     [{token, name, description}]
    clock        optional fixed controller time "YYYY-MM-DDTHH:MM:SSZ"
    pullHold     seconds a pull without messages is held (default: the request's)
    nextReference  when set, every page names this as the next start reference

The path /control takes a JSON object {"op": ...} and answers JSON:

    log                 the requests received so far
    clear               forget the log
    set {key: value}    replace configuration entries (doors, controllers, ...)
    fault {op, count, status, reason}
                        the next count requests of op (local name, for example
                        "GetDoorInfoList"; count -1: every one) answer a fault
                        with that HTTP status; reason null sends no Reason
    delay {op, seconds} requests of op are answered that much later
    failPulls bool      every PullMessages answers a fault
    expire              every subscription ends; its pulls answer a fault
    subs                the live subscriptions with the Host they were made on
    notify {host (optional), topic, utc, source: [[N, V]], data: [[N, V]]}
                        queue a notification for the subscriptions made on
                        host (every one when omitted)
"""

import base64
import datetime
import hashlib
import json
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape, quoteattr

ONVIF = "http://www.onvif.org/"
NS = {
    "env": "http://www.w3.org/2003/05/soap-envelope",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    "wsa5": "http://www.w3.org/2005/08/addressing",
    "wsnt": "http://docs.oasis-open.org/wsn/b-2",
    "tac": ONVIF + "ver10/accesscontrol/wsdl",
    "tdc": ONVIF + "ver10/doorcontrol/wsdl",
    "tds": ONVIF + "ver10/device/wsdl",
    "tev": ONVIF + "ver10/events/wsdl",
    "tt": ONVIF + "ver10/schema",
    "udb": ONVIF + "ver10/user/wsdl",
    "tns1": ONVIF + "ver10/topics",
}
DIGEST_TYPE = ("http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest")
PREFIX_OF = {uri: prefix for prefix, uri in NS.items()}
DECLS = " ".join('xmlns:%s="%s"' % (p if p != "env" else "SOAP-ENV", u) for p, u in NS.items())
DOOR_OPS = {"LockDoor": "Locked", "UnlockDoor": "Unlocked", "AccessDoor": "Accessed",
            "BlockDoor": "Blocked", "LockDownDoor": "LockedDown", "LockDownReleaseDoor": "Locked",
            "LockOpenDoor": "LockedOpen", "LockOpenReleaseDoor": "Unlocked",
            "DoubleLockDoor": "DoubleLocked"}


def q(prefix, local):
    return "{%s}%s" % (NS[prefix], local)


def iso(dt):
    return dt.strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_iso(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


def items(pairs, prefix="tt"):
    return "".join('<%s:SimpleItem Name=%s Value=%s/>' % (prefix, quoteattr(n), quoteattr(v))
                   for n, v in pairs)


class Fault(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


class State:
    def __init__(self, config):
        self.lock = threading.Condition()
        self.config = config
        self.log = []
        self.faults = {}
        self.delays = {}
        self.fail_pulls = False
        self.nonces = set()
        self.subs = {}
        self.next_sub = 1
        self.clock_offset = datetime.timedelta(0)
        if config.get("clock"):
            self.clock_offset = parse_iso(config["clock"]) - self.utcnow_real()

    @staticmethod
    def utcnow_real():
        return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)

    def now(self):
        if self.config.get("clock") and self.config.get("clockFixed", True):
            return parse_iso(self.config["clock"])
        return self.utcnow_real() + self.clock_offset


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/soap+xml; charset=utf-8"):
        data = body.encode("utf-8")
        # Status line, headers and body in one write, as a controller sends
        # them: two small writes would wait for the client's delayed
        # acknowledgement (about 40 ms each).
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
            status, self.responses.get(status, ("",))[0], ctype, len(data))
        self.wfile.write(head.encode("latin-1") + data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/control":
            self.send(200, json.dumps(self.control(json.loads(body or b"{}"))), "application/json")
            return
        if self.path != "/onvif/device_service":
            self.send(404, "")
            return
        entry = {"time": time.monotonic(), "host": self.headers.get("Host", "").rsplit(":", 1)[0],
                 "contentType": self.headers.get("Content-Type", "")}
        try:
            status, reply = self.soap(body, entry)
        except Fault as fault:
            status, reply = fault.status, self.fault_body(fault.reason)
            with self.state.lock:
                entry["fault"] = fault.reason or ""
        self.record(entry)
        delay = self.state.delays.get(entry.get("op"), 0)
        if delay:
            time.sleep(delay)
        try:
            self.send(status, reply)
        except (BrokenPipeError, ConnectionResetError):
            pass

    # The SOAP side.

    @staticmethod
    def envelope(content):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope %s>'
                '<SOAP-ENV:Body>%s</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (DECLS, content))

    def fault_body(self, reason):
        text = ("" if reason is None else
                '<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang="en">%s</SOAP-ENV:Text>'
                '</SOAP-ENV:Reason>' % escape(reason))
        return self.envelope('<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender'
                             '</SOAP-ENV:Value></SOAP-ENV:Code>%s</SOAP-ENV:Fault>' % text)

    def check_security(self, header, entry):
        token = header.find("wsse:Security/wsse:UsernameToken", NS) if header is not None else None
        if token is None:
            entry["auth"] = "none"
            return False
        user = token.findtext("wsse:Username", "", NS)
        password = token.find("wsse:Password", NS)
        nonce_text = token.findtext("wsse:Nonce", "", NS)
        created = token.findtext("wsu:Created", "", NS)
        entry["created"] = created
        nonce = base64.b64decode(nonce_text)
        cfg = self.state.config
        expected = base64.b64encode(hashlib.sha1(
            nonce + created.encode("utf-8") + cfg.get("password", "").encode("utf-8")).digest())
        ok = (password is not None and password.get("Type") == DIGEST_TYPE
              and (password.text or "").encode("ascii") == expected
              and user == cfg.get("username", "") and len(nonce) == 16)
        with self.state.lock:
            if nonce_text in self.state.nonces:
                ok = False
                entry["replayedNonce"] = True
            self.state.nonces.add(nonce_text)
        entry["auth"] = "ok" if ok else "bad"
        return ok

    def soap(self, body, entry):
        root = ET.fromstring(body)
        header = root.find("env:Header", NS)
        request = root.find("env:Body", NS)[0]
        uri, local = request.tag[1:].split("}")
        op = local
        entry["op"] = op
        entry["service"] = PREFIX_OF.get(uri, "?")
        entry["token"] = request.findtext("*", "", NS) if len(request) else ""
        for child in request:
            entry.setdefault("args", {})[child.tag.split("}")[1]] = child.text or ""
        authorised = self.check_security(header, entry)
        if header is not None:
            entry["to"] = header.findtext("wsa5:To", "", NS)
            entry["ref"] = header.findtext("tev:SubscriptionId", "", NS)
        with self.state.lock:
            fault = self.state.faults.get(op)
            if fault and fault["count"] != 0:
                if fault["count"] > 0:
                    fault["count"] -= 1
                raise Fault(fault.get("status", 400), fault.get("reason", "Refused"))
        if op != "GetSystemDateAndTime" and not authorised:
            raise Fault(400, "Sender not authorized")
        handler = getattr(self, "op_" + op, None)
        if handler is None:
            if op in DOOR_OPS:
                return 200, self.envelope(self.door_command(op, request, entry))
            raise Fault(400, "Action not supported: " + op)
        # Logged before the answer: a pull is held until it has messages.
        self.record(entry)
        return 200, self.envelope(handler(request, entry))

    def record(self, entry):
        with self.state.lock:
            if not entry.get("logged"):
                entry["logged"] = True
                self.state.log.append(entry)

    def page(self, request, key, entry):
        cfg = self.state.config
        start = 0
        for child in request:
            if child.tag.endswith("}StartReference"):
                start = int(child.text or "0")
        entry["startReference"] = str(start) if start else ""
        size = int(cfg.get("pageSize", 2))
        for child in request:
            if child.tag.endswith("}Limit"):
                size = min(size, int(child.text))
        records = cfg.get(key, [])
        chunk = records[start:start + size]
        nxt = str(start + size) if start + size < len(records) else ""
        if cfg.get("nextReference") is not None:
            nxt = cfg["nextReference"]
        return chunk, nxt

    def op_GetDoorInfoList(self, request, entry):
        chunk, nxt = self.page(request, "doors", entry)
        return ("<tdc:GetDoorInfoListResponse><tdc:NextStartReference>%s</tdc:NextStartReference>"
                "%s</tdc:GetDoorInfoListResponse>" % (nxt, "".join(map(self.door_info, chunk))))

    @staticmethod
    def door_info(door):
        caps = "".join(" %s=%s" % (k, quoteattr(v)) for k, v in door.get("caps", {}).items())
        return ('<tdc:DoorInfo token=%s><tdc:Name>%s</tdc:Name><tdc:Capabilities%s/>'
                '</tdc:DoorInfo>' % (quoteattr(door["token"]), escape(door.get("name", "")), caps))

    def find(self, key, token):
        for record in self.state.config.get(key, []):
            if record["token"] == token:
                return record
        raise Fault(400, "Not found: " + token)

    def op_GetDoorInfo(self, request, entry):
        door = self.find("doors", entry["token"])
        return "<tdc:GetDoorInfoResponse>%s</tdc:GetDoorInfoResponse>" % self.door_info(door)

    def op_GetDoorState(self, request, entry):
        door = self.find("doors", entry["token"])
        return ("<tdc:GetDoorStateResponse><tdc:DoorState><tdc:DoorPhysicalState>%s"
                "</tdc:DoorPhysicalState><tdc:Alarm>%s</tdc:Alarm><tdc:DoorMode>%s</tdc:DoorMode>"
                "</tdc:DoorState></tdc:GetDoorStateResponse>"
                % (door.get("physical", "Closed"), door.get("alarm", "Normal"),
                   door.get("mode", "Locked")))

    def door_command(self, op, request, entry):
        door = self.find("doors", entry["token"])
        door["mode"] = DOOR_OPS[op]
        return "<tdc:%sResponse/>" % op

    def op_GetAccessPointList(self, request, entry):
        chunk, nxt = self.page(request, "accessPoints", entry)
        out = []
        for ap in chunk:
            kind = ("<tac:EntityType>%s</tac:EntityType>" % ap["entityType"]
                    if "entityType" in ap else "")
            attrs = "".join('<tac:Attribute Name=%s Value=%s/>' % (quoteattr(n), quoteattr(v))
                            for n, v in ap.get("attributes", []))
            out.append('<tac:AccessPoint token=%s><tac:Name>%s</tac:Name>%s<tac:Entity>%s'
                       '</tac:Entity>%s</tac:AccessPoint>'
                       % (quoteattr(ap["token"]), ap["token"], kind, ap.get("entity", ""), attrs))
        return ("<tac:GetAccessPointListResponse><tac:NextStartReference>%s"
                "</tac:NextStartReference>%s</tac:GetAccessPointListResponse>" % (nxt, "".join(out)))

    def op_GetAccessControllerList(self, request, entry):
        chunk, nxt = self.page(request, "controllers", entry)
        out = ['<tac:AccessController token=%s><tac:Name>%s</tac:Name>%s</tac:AccessController>'
               % (quoteattr(c["token"]), c["token"],
                  "".join("<tac:AccessPoint>%s</tac:AccessPoint>" % a
                          for a in c.get("accessPoints", [])))
               for c in chunk]
        return ("<tac:GetAccessControllerListResponse><tac:NextStartReference>%s"
                "</tac:NextStartReference>%s</tac:GetAccessControllerListResponse>"
                % (nxt, "".join(out)))

    @staticmethod
    def credential(c):
        ids = "".join('<tac:IdData Name=%s Value=%s/>' % (quoteattr(n), quoteattr(v))
                      for n, v in c.get("idData", []))
        return ('<tac:Credential token=%s><tac:Description>%s</tac:Description>'
                '<tac:UserToken>%s</tac:UserToken>%s<tac:CredentialAccessProfile>'
                '<tac:AccessProfile>%s</tac:AccessProfile></tac:CredentialAccessProfile>'
                '</tac:Credential>' % (quoteattr(c["token"]), escape(c.get("description", "")),
                                       c.get("userToken", ""), ids, c.get("profile", "")))

    def op_GetCredentialList(self, request, entry):
        chunk, nxt = self.page(request, "credentials", entry)
        return ("<tac:GetCredentialListResponse><tac:NextStartReference>%s"
                "</tac:NextStartReference>%s</tac:GetCredentialListResponse>"
                % (nxt, "".join(map(self.credential, chunk))))

    def op_GetCredential(self, request, entry):
        c = self.find("credentials", entry["token"])
        return "<tac:GetCredentialResponse>%s</tac:GetCredentialResponse>" % self.credential(c)

    def op_GetUser(self, request, entry):
        u = self.find("users", entry["token"])
        attrs = "".join('<udb:Attribute Name=%s Value=%s/>' % (quoteattr(n), quoteattr(v))
                        for n, v in u.get("attributes", []))
        return ('<udb:GetUserResponse><udb:User token=%s><udb:Name>%s</udb:Name>%s</udb:User>'
                '</udb:GetUserResponse>' % (quoteattr(u["token"]), escape(u.get("name", "")), attrs))

    def op_GetAccessProfileInfo(self, request, entry):
        p = self.find("profiles", entry["token"])
        return ("<tac:GetAccessProfileInfoResponse><tac:Name>%s</tac:Name><tac:Description>%s"
                "</tac:Description></tac:GetAccessProfileInfoResponse>"
                % (escape(p.get("name", "")), escape(p.get("description", ""))))

    def op_GetSystemDateAndTime(self, request, entry):
        now = self.state.now()
        return ("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                "</tt:DateTimeType><tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d"
                "</tt:Minute><tt:Second>%d</tt:Second></tt:Time><tt:Date><tt:Year>%d</tt:Year>"
                "<tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date></tt:UTCDateTime>"
                "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"
                % (now.hour, now.minute, now.second, now.year, now.month, now.day))

    def op_SetSystemDateAndTime(self, request, entry):
        utc = request.find("tds:UTCDateTime", NS)
        get = lambda path: int(utc.findtext(path, "0", NS))
        entry["utc"] = iso(datetime.datetime(get("tt:Date/tt:Year"), get("tt:Date/tt:Month"),
                                             get("tt:Date/tt:Day"), get("tt:Time/tt:Hour"),
                                             get("tt:Time/tt:Minute"), get("tt:Time/tt:Second")))
        return "<tds:SetSystemDateAndTimeResponse/>"

    # Events.

    def op_CreatePullPointSubscription(self, request, entry):
        expr = request.find("tev:Filter/wsnt:TopicExpression", NS)
        entry["filter"] = expr.text if expr is not None else ""
        entry["termination"] = request.findtext("tev:InitialTerminationTime", "", NS)
        with self.state.lock:
            ref = str(self.state.next_sub)
            self.state.next_sub += 1
            self.state.subs[ref] = {"host": entry["host"], "queue": []}
        entry["subscription"] = ref
        now = self.state.utcnow_real()
        return ("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
                "<wsa5:Address>http://%s/onvif/subscription?id=%s</wsa5:Address>"
                "<wsa5:ReferenceParameters><tev:SubscriptionId>%s</tev:SubscriptionId>"
                "</wsa5:ReferenceParameters></tev:SubscriptionReference>"
                "<wsnt:CurrentTime>%s</wsnt:CurrentTime><wsnt:TerminationTime>%s"
                "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>"
                % (entry["host"], ref, ref, iso(now), entry["termination"]))

    def op_PullMessages(self, request, entry):
        timeout = request.findtext("tev:Timeout", "PT0S", NS)
        seconds = int(timeout[2:-1])
        limit = int(request.findtext("tev:MessageLimit", "100", NS))
        hold = self.state.config.get("pullHold")
        messages = self.pull(entry["ref"], seconds if hold is None else hold, limit)
        now = iso(self.state.utcnow_real())
        return ("<tev:PullMessagesResponse><tev:CurrentTime>%s</tev:CurrentTime>"
                "<tev:TerminationTime>%s</tev:TerminationTime>%s</tev:PullMessagesResponse>"
                % (now, now, "".join(map(notification_xml, messages))))

    def op_Unsubscribe(self, request, entry):
        with self.state.lock:
            if self.state.subs.pop(entry["ref"], None) is None:
                raise Fault(400, "Unknown subscription")
        return "<wsnt:UnsubscribeResponse/>"

    def pull(self, ref, seconds, limit):
        deadline = time.monotonic() + seconds
        with self.state.lock:
            while True:
                sub = self.state.subs.get(ref)
                if sub is None or self.state.fail_pulls:
                    raise Fault(400, "Unknown subscription")
                if sub["queue"]:
                    out, sub["queue"] = sub["queue"][:limit], sub["queue"][limit:]
                    return out
                left = deadline - time.monotonic()
                if left <= 0:
                    return []
                self.state.lock.wait(left)

    def control(self, request):
        s = self.state
        op = request.get("op")
        with s.lock:
            if op == "log":
                return json.loads(json.dumps(s.log))
            if op == "clear":
                s.log = []
            elif op == "set":
                s.config.update(request["values"])
            elif op == "fault":
                s.faults[request["name"]] = {"count": request.get("count", -1),
                                             "status": request.get("status", 400),
                                             "reason": request.get("reason", "Refused")}
            elif op == "delay":
                s.delays[request["name"]] = request["seconds"]
            elif op == "failPulls":
                s.fail_pulls = bool(request["value"])
            elif op == "expire":
                s.subs = {}
            elif op == "subs":
                return {ref: sub["host"] for ref, sub in s.subs.items()}
            elif op == "notify":
                message = request
                for sub in s.subs.values():
                    if "host" not in request or request["host"] == sub["host"]:
                        sub["queue"].append(message)
            s.lock.notify_all()
        return {"ok": True}


def notification_xml(n):
    return ('<wsnt:NotificationMessage><wsnt:Topic Dialect="http://www.onvif.org/ver10/tev/'
            'topicExpression/ConcreteSet">%s</wsnt:Topic><wsnt:Message><tt:Message UtcTime=%s '
            'PropertyOperation="Changed"><tt:Source>%s</tt:Source><tt:Data>%s</tt:Data>'
            '</tt:Message></wsnt:Message></wsnt:NotificationMessage>'
            % (escape(n["topic"]), quoteattr(n["utc"]), items(n.get("source", [])),
               items(n.get("data", []))))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        config = json.load(f)
    Handler.state = State(config)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
