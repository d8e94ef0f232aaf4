"""The role "serial" of recorderpeer.py: a recorder with serial ports and a
scheduler of its own that a console reaches straight, with a command client
of its own.

  recorderpeer.py recorder [options] --role serial --device NAME

After the message login (NetLoginMsg, answered as the recorder does) it
sends NetSchemaMsg {F224BA46-2E21-46C5-8F42-34DE022F0707} (string schema) to
the path "": a device description whose configuration objects are the
serial ports, each with the page of its kind:

  object.serial            "Serial ports" (the owner: adds ports, lists sniffers)
  object.serial.port.0     "COM1", PCSerialPortConfigView: a pseudo-terminal
  object.serial.port.1     "TCP server", TcpServerSerialPortConfigView
  object.serial.port.2     "TCP client", TcpClientSerialPortConfigView
  object.serial.port.3     "Virtual file", VirtualFileSerialPortConfigView
  object.serial.port.4     "Fuel-Pos", SerialFuelPosTcpClientConfigView
  object.serial.port.5     "Sniffer s1", VarnholtSnifferSerialPortConfigView
  object.scheduler         "Scheduler" (the recorder's own)

Paths arrive as "OBJECT..NAME" or "OBJECT"; the object part names the port.

COM1 is one end of a pseudo-terminal pair (Python's pty, raw mode) whose
other end is the device's. SerialSetConfig applies the line settings to the
port end with termios (codes: stopBits 1 one, 2 two, 3 one and a half, set
as two; parity 0 none, 2 odd, 3 even, 4 space, 5 mark; 0 or -1, or a rate
that termios lacks, leave the setting as it is); SerialGetConfig reads the
rate and the stop bits back with termios. A Linux pseudo-terminal holds only
8-bit characters without parity, so data bits and parity are kept beside it. Bytes that reach the port end
go out as SerialDataMsg {D11309FE-70C1-4C3A-B92C-F4785C39C9B1} (bytes
buffer) to the port's path; SerialWriteData writes its buffer to the port
end, so it reaches the device end.

Requests (records of groups/serial_messages.py and groups/pos_messages.py,
encoded by iocodec_peer.py), each reported as a line:
  SerialGetConfig / SerialSetConfig   "pc-get PATH"; after a set "termios BAUD STOP"
                                      (read back by termios) and "settings BAUD
                                      BITS PARITY STOP" (what SerialGetConfig answers)
  SerialWriteData                     "write PATH HEX"
  SerialTcpGetConfig / SetConfig      "tcp-get PATH", "tcp-set PATH ADDRESS PORT"
  SerialVirtualFileGetConfig / Set    "file-get PATH", "file-set PATH INTERVAL NAME"
  SerialGetFuelPosClientConfig / Set  "fuelpos-get PATH", "fuelpos-set PATH ADDRESS PORT USER PASSWORD"
  SerialMurrinSnifferGetConfig / Set  "sniffer-get PATH", "sniffer-set PATH JSON"
  SerialMurrinSnifferGetList          "sniffers PATH" (on object.serial: s2 and s3)
  SerialTcpAddPort, SerialVirtualFileAddPort, SerialAddFuelPosClient,
  SerialMurrinSnifferAddPort          "added PATH KIND N JSON" (on object.serial:
                                      a new port N)
  PosGetSchedulerEvent                "pos-scheduler-get TASK ITEM INFODEVICE"
  PosSetSchedulerEvent                "pos-scheduler-set JSON"
  SerialGetPortWriteAction / Set      "write-action-get TASK ITEM", "write-action-set JSON"
  SerialGetPortReadEvent / Set        "read-event-get TASK ITEM", "read-event-set JSON"
on object.scheduler; an item read before it was stored is answered empty,
with the ports list. A command for a port of another kind, or for no port,
is answered with code 10; any other request goes to the recorder. Before an
accepted login: code 4. Bytes (data) are shown in JSON as hex.

Control lines on standard input:
  device HEX     writes the bytes into the device end of COM1; "device-wrote N"
Bytes that reach the device end are reported as "device-got HEX".
"""

import json
import os
import pty
import sys
import termios
import threading
import tty
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iocodec_peer as codec  # noqa: E402
from cmdpeer import enc_path, enc_string, response  # noqa: E402
from framing import send_frame  # noqa: E402
from groups import pos_messages, serial_messages  # noqa: E402
from groups.schema import rec, zero  # noqa: E402

G = "serial_messages"
codec.RECORDS.update(serial_messages.RECORDS)
codec.RECORDS.update(pos_messages.RECORDS)
codec.RECORDS.update({
    "SerialGetConfigRes": (G, [("config", rec("SerialPortConfig"))]),
    "SerialWriteDataReq": (G, [("buffer", "bytes")]),
    "SerialWriteDataRes": (G, [("errorString", "string")]),
    "SerialTcpSetConfigReq": (G, [("address", "string"), ("port", "int32")]),
    "SerialVirtualFileConfig": (G, [("fileName", "string"), ("interval", "int64")]),
    "SerialFuelPosConfigReq": (G, [("config", rec("SerialFuelPosClientConfig"))]),
    "SerialSnifferConfigReq": (G, [("config", rec("SerialMurrinSnifferConfig"))]),
    "SerialGetPortWriteReq": (G, [("taskId", "string"), ("actionId", "string")]),
    "SerialGetPortReadReq": (G, [("taskId", "string"), ("eventId", "string")]),
    "GetPosSchedulerEventRequest": ("pos_messages", [
        ("taskId", "string"), ("eventId", "string"), ("infoDevice", "string")]),
})


def guid(text):
    return uuid.UUID(text).bytes_le


NET_LOGIN = guid("{02FAD184-C50B-424A-A281-614D6FD7AC71}")
NET_SCHEMA = guid("{F224BA46-2E21-46C5-8F42-34DE022F0707}")
SERIAL_DATA = guid("{D11309FE-70C1-4C3A-B92C-F4785C39C9B1}")
COMMANDS = {guid(g): name for name, g in (
    ("SerialSetConfig", "{A50AE340-EA58-411D-BA99-E570C31124F0}"),
    ("SerialGetConfig", "{14A066B0-EDA8-452F-A29C-01D824A6AD57}"),
    ("SerialWriteData", "{0E66A961-0AFB-4376-8B59-80182C54077F}"),
    ("SerialSetPortWriteAction", "{9B21A29E-92D4-4F64-BE9D-0D282A982671}"),
    ("SerialGetPortWriteAction", "{84EA1EB2-C02C-4F0B-B136-5DD16E1512BF}"),
    ("SerialSetPortReadEvent", "{ED84FE68-69E2-43BD-BE2B-584567868A7E}"),
    ("SerialGetPortReadEvent", "{EC8B3EAF-2E44-43EF-8AEB-29E9B60ACD88}"),
    ("SerialMurrinSnifferAddPort", "{E38E4532-545F-40B5-A2B6-965B41AE647E}"),
    ("SerialMurrinSnifferSetConfig", "{1C756C42-CF6F-4928-BED9-9B02806DD25B}"),
    ("SerialMurrinSnifferGetConfig", "{0FF85D1C-EF63-48FA-80CE-8F2431F48506}"),
    ("SerialMurrinSnifferGetList", "{CB160DB9-41D0-4F70-86AA-2925EFC3FBE9}"),
    ("SerialVirtualFileAddPort", "{AA639083-6A77-4533-B279-D66725742B0A}"),
    ("SerialVirtualFileSetConfig", "{1EF94FD3-0ECA-4B6E-B76E-6771411415B9}"),
    ("SerialVirtualFileGetConfig", "{CFD3AC4A-587E-4BE9-9AA6-ADC8C2490B34}"),
    ("SerialTcpAddPort", "{798020C8-AD9A-4285-9788-B6FC238772FD}"),
    ("SerialTcpSetConfig", "{3B2B2F26-8E33-4160-95D1-28C9D1E4FD80}"),
    ("SerialTcpGetConfig", "{E0E4B2AA-CE3B-49BB-B8DE-7804C31CAB8F}"),
    ("SerialAddFuelPosClient", "{748A5C81-410D-40A4-8B5D-ED46CF7DBB16}"),
    ("SerialSetFuelPosClientConfig", "{23A83CF0-6E18-4933-AB19-7DD1AD6E3F4F}"),
    ("SerialGetFuelPosClientConfig", "{55D9EC08-9A56-4BA6-8F20-1A63DC493D91}"),
    ("PosSetSchedulerEvent", "{05B5C0AA-A1BC-4AFF-9350-862F79A777AF}"),
    ("PosGetSchedulerEvent", "{63F535A6-9DBE-4AAF-AFA3-ED7AB7C19978}"),
)}

RATES = {1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800, 9600: termios.B9600,
         19200: termios.B19200, 38400: termios.B38400, 57600: termios.B57600,
         115200: termios.B115200}
SIZES = {5: termios.CS5, 6: termios.CS6, 7: termios.CS7, 8: termios.CS8}
CMSPAR = getattr(termios, "CMSPAR", 0o10000000000)
PARITIES = {0: 0, 2: termios.PARENB | termios.PARODD, 3: termios.PARENB,
            4: termios.PARENB | CMSPAR, 5: termios.PARENB | CMSPAR | termios.PARODD}


def line_settings(fd, kept):
    """(baudRate, dataBits, parity, stopBits): the rate and the stop bits as
    termios has them, the character size and parity as kept (a Linux
    pseudo-terminal holds only CS8 without parity)."""
    attrs = termios.tcgetattr(fd)
    cflag, speed = attrs[2], attrs[5]
    baud = next((rate for rate, code in RATES.items() if code == speed), 0)
    stop = (3 if kept["stopBits"] == 3 else 2) if cflag & termios.CSTOPB else 1
    return baud, kept["dataBits"], kept["parity"], stop


def apply_settings(fd, config, kept):
    """Sets what termios can hold and keeps the rest; 0, -1 and unknown codes
    leave a setting as it is."""
    attrs = termios.tcgetattr(fd)
    cflag = attrs[2]
    if config["dataBits"] in SIZES:
        kept["dataBits"] = config["dataBits"]
        cflag = (cflag & ~termios.CSIZE) | SIZES[config["dataBits"]]
    if config["parity"] in PARITIES:
        kept["parity"] = config["parity"]
        cflag = (cflag & ~(termios.PARENB | termios.PARODD | CMSPAR)) | PARITIES[config["parity"]]
    if config["stopBits"] in (1, 2, 3):
        kept["stopBits"] = config["stopBits"]
        cflag = (cflag | termios.CSTOPB) if config["stopBits"] != 1 else (cflag & ~termios.CSTOPB)
    attrs[2] = cflag
    if config["baudRate"] in RATES:
        attrs[4] = attrs[5] = RATES[config["baudRate"]]
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def shown(value):
    return json.dumps(value, sort_keys=True, default=lambda b: b.hex())


class Role:
    def __init__(self, argv):
        self.device = None
        i = 0
        while i < len(argv):
            if argv[i] == "--device":
                self.device = argv[i + 1]
            else:
                raise SystemExit("serial: unknown option " + argv[i])
            i += 2
        if self.device is None:
            raise SystemExit("serial: --device NAME is needed")
        self.conn = None
        self.lock = threading.Lock()
        self.ports = {
            "object.serial.port.0": {"kind": "pc", "name": "COM1",
                                     "view": "PCSerialPortConfigView"},
            "object.serial.port.1": {"kind": "tcp", "name": "TCP server",
                                     "view": "TcpServerSerialPortConfigView",
                                     "address": "", "port": 4001},
            "object.serial.port.2": {"kind": "tcp", "name": "TCP client",
                                     "view": "TcpClientSerialPortConfigView",
                                     "address": "127.0.0.1", "port": 4002},
            "object.serial.port.3": {"kind": "file", "name": "Virtual file",
                                     "view": "VirtualFileSerialPortConfigView",
                                     "fileName": "/var/lib/receipts.dat", "interval": 32300},
            "object.serial.port.4": {"kind": "fuelpos", "name": "Fuel-Pos",
                                     "view": "SerialFuelPosTcpClientConfigView",
                                     "config": zero(codec.RECORDS, "SerialFuelPosClientConfig",
                                                    address="127.0.0.1", port=7501,
                                                    user="station", password="Fuel-pw-1")},
            "object.serial.port.5": {"kind": "sniffer", "name": "Sniffer s1",
                                     "view": "VarnholtSnifferSerialPortConfigView",
                                     "config": self.sniffer("s1", "127.0.0.5", "127.0.0.1",
                                                            9600, 0)},
        }
        self.available = [self.sniffer("s2", "127.0.0.6", "127.0.0.1", 38400, 2),
                          self.sniffer("s3", "127.0.0.7", "127.0.0.3", 1200, 1)]
        self.items = {}
        # COM1: the port end here, the device end for the device script.
        self.device_end, self.port_end = pty.openpty()
        tty.setraw(self.port_end)
        tty.setraw(self.device_end)
        self.kept = {"dataBits": 8, "parity": 0, "stopBits": 1}
        apply_settings(self.port_end, {"baudRate": 9600, "dataBits": 8, "parity": 0,
                                       "stopBits": 1}, self.kept)
        for target in (self.read_port, self.read_device, self.control):
            threading.Thread(target=target, daemon=True).start()

    @staticmethod
    def sniffer(sid, ip, server, baud, parity):
        return zero(codec.RECORDS, "SerialMurrinSnifferConfig", id=sid, ip=ip, serverIp=server,
                    gatewayIp=server, baudRate=baud, parity=parity)

    def full(self, obj):
        return "%s..%s" % (obj, self.device)

    # ------------------------------------------------------------ the link
    def schema(self):
        items = ['<item object="object.serial" view="" name="Serial ports"/>']
        items += ['<item object="%s" view="%s" name="%s"/>' % (obj, p["view"], p["name"])
                  for obj, p in sorted(self.ports.items())]
        items.append('<item object="object.scheduler" view="" name="Scheduler"/>')
        return '<device name="%s"><config>%s</config><types/></device>' % (
            self.device, "".join(items))

    def message(self, conn, type_id, path, body, offset):
        if type_id != NET_LOGIN or path != "":
            return False
        conn.message_login(body, offset)
        if conn.logged_in:
            with self.lock:
                self.conn = conn
                send_frame(conn.sock, 1501, NET_SCHEMA + enc_path("") + enc_string(self.schema()))
            conn.say("schema")
        return True

    # ------------------------------------------------------------ COM1
    def read_port(self):
        while True:
            try:
                data = os.read(self.port_end, 4096)
            except OSError:
                return
            with self.lock:
                if self.conn is None:
                    continue
                send_frame(self.conn.sock, 1501, SERIAL_DATA + enc_path(
                    self.full("object.serial.port.0")) + codec.enc_record(
                        "SerialData", {"buffer": data}))

    def read_device(self):
        while True:
            try:
                data = os.read(self.device_end, 4096)
            except OSError:
                return
            self.say("device-got %s" % data.hex())

    def control(self):
        for line in sys.stdin:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "device":
                data = bytes.fromhex(parts[1])
                os.write(self.device_end, data)
                self.say("device-wrote %d" % len(data))

    def say(self, text):
        with self.lock:
            conn = self.conn
        if conn is not None:
            conn.say(text)
        else:
            sys.stdout.write(text + "\n")
            sys.stdout.flush()

    # ------------------------------------------------------------ requests
    def answer(self, conn, request_id, code, record=None, value=None):
        body = codec.enc_record(record, value) if record else b""
        with self.lock:
            send_frame(conn.sock, 1503, response(request_id, code, body))

    def ports_document(self):
        items = "".join('<item text="%s" object="%s"/>' % (p["name"], self.full(obj))
                        for obj, p in sorted(self.ports.items()))
        return '<item text="Serial ports" object="%s">%s</item>' % (
            self.full("object.serial"), items)

    def request(self, conn, request_id, type_id, path, body, offset):
        name = COMMANDS.get(type_id)
        if name is None:
            return False
        if not conn.logged_in:
            self.answer(conn, request_id, 4)
            return True
        reader = codec.Reader(body)
        reader.pos = offset
        obj = path.split("..")[0]
        if obj == "object.scheduler":
            self.scheduler(conn, request_id, name, reader)
        elif obj == "object.serial":
            self.owner(conn, request_id, name, path, reader)
        else:
            self.port(conn, request_id, name, path, self.ports.get(obj), reader)
        return True

    def owner(self, conn, request_id, name, path, reader):
        if name == "SerialMurrinSnifferGetList":
            conn.say("sniffers %s" % path)
            self.answer(conn, request_id, 1, "SerialMurrinSnifferGetListRes",
                        {"sniffers": self.available})
            return
        adds = {"SerialTcpAddPort": ("tcp", "SerialTcpAddPortReq"),
                "SerialVirtualFileAddPort": ("file", "SerialVirtualFileConfig"),
                "SerialAddFuelPosClient": ("fuelpos", "SerialAddFuelPosClientReq"),
                "SerialMurrinSnifferAddPort": ("sniffer", "SerialMurrinSnifferAddPortReq")}
        if name not in adds:
            self.answer(conn, request_id, 10)
            return
        kind, record = adds[name]
        value = codec.dec_record(record, reader)
        number = len(self.ports)
        port = {"kind": kind, "name": "%s %d" % (kind, number), "view": ""}
        port.update(value)
        self.ports["object.serial.port.%d" % number] = port
        conn.say("added %s %s %d %s" % (path, kind, number, shown(value)))
        self.answer(conn, request_id, 1)

    def port(self, conn, request_id, name, path, port, reader):
        kinds = {"SerialGetConfig": "pc", "SerialSetConfig": "pc", "SerialWriteData": "pc",
                 "SerialTcpGetConfig": "tcp", "SerialTcpSetConfig": "tcp",
                 "SerialVirtualFileGetConfig": "file", "SerialVirtualFileSetConfig": "file",
                 "SerialGetFuelPosClientConfig": "fuelpos",
                 "SerialSetFuelPosClientConfig": "fuelpos",
                 "SerialMurrinSnifferGetConfig": "sniffer",
                 "SerialMurrinSnifferSetConfig": "sniffer"}
        if port is None or kinds.get(name) != port["kind"]:
            conn.say("refused %s %s" % (name, path))
            self.answer(conn, request_id, 10)
            return
        if name == "SerialGetConfig":
            conn.say("pc-get %s" % path)
            baud, bits, parity, stop = line_settings(self.port_end, self.kept)
            self.answer(conn, request_id, 1, "SerialGetConfigRes", {"config": {
                "baudRate": baud, "stopBits": stop, "parity": parity, "dataBits": bits}})
        elif name == "SerialSetConfig":
            apply_settings(self.port_end, codec.dec_record("SerialSetConfigReq", reader)["config"],
                           self.kept)
            attrs = termios.tcgetattr(self.port_end)
            conn.say("termios %d %d" % (next((r for r, c in RATES.items() if c == attrs[5]), 0),
                                        2 if attrs[2] & termios.CSTOPB else 1))
            conn.say("settings %d %d %d %d" % line_settings(self.port_end, self.kept))
            self.answer(conn, request_id, 1)
        elif name == "SerialWriteData":
            data = codec.dec_record("SerialWriteDataReq", reader)["buffer"]
            conn.say("write %s %s" % (path, data.hex()))
            os.write(self.port_end, data)
            self.answer(conn, request_id, 1, "SerialWriteDataRes", {"errorString": ""})
        elif name == "SerialTcpGetConfig":
            conn.say("tcp-get %s" % path)
            self.answer(conn, request_id, 1, "SerialTcpGetConfigRes",
                        {"address": port["address"], "port": port["port"]})
        elif name == "SerialTcpSetConfig":
            port.update(codec.dec_record("SerialTcpSetConfigReq", reader))
            conn.say("tcp-set %s %s %d" % (path, port["address"] or "-", port["port"]))
            self.answer(conn, request_id, 1)
        elif name == "SerialVirtualFileGetConfig":
            conn.say("file-get %s" % path)
            self.answer(conn, request_id, 1, "SerialVirtualFileConfig",
                        {"fileName": port["fileName"], "interval": port["interval"]})
        elif name == "SerialVirtualFileSetConfig":
            port.update(codec.dec_record("SerialVirtualFileConfig", reader))
            conn.say("file-set %s %d %s" % (path, port["interval"], port["fileName"]))
            self.answer(conn, request_id, 1)
        elif name == "SerialGetFuelPosClientConfig":
            conn.say("fuelpos-get %s" % path)
            self.answer(conn, request_id, 1, "SerialFuelPosConfigReq", {"config": port["config"]})
        elif name == "SerialSetFuelPosClientConfig":
            port["config"] = codec.dec_record("SerialFuelPosConfigReq", reader)["config"]
            c = port["config"]
            conn.say("fuelpos-set %s %s %d %s %s" % (path, c["address"], c["port"], c["user"],
                                                     c["password"]))
            self.answer(conn, request_id, 1)
        elif name == "SerialMurrinSnifferGetConfig":
            conn.say("sniffer-get %s" % path)
            self.answer(conn, request_id, 1, "SerialSnifferConfigReq", {"config": port["config"]})
        else:
            port["config"] = codec.dec_record("SerialSnifferConfigReq", reader)["config"]
            conn.say("sniffer-set %s %s" % (path, shown(port["config"])))
            self.answer(conn, request_id, 1)

    def scheduler(self, conn, request_id, name, reader):
        if name == "PosGetSchedulerEvent":
            q = codec.dec_record("GetPosSchedulerEventRequest", reader)
            conn.say("pos-scheduler-get %s %s %s" % (q["taskId"], q["eventId"],
                                                     q["infoDevice"] or "-"))
            stored = self.items.get(("pos", q["taskId"], q["eventId"]), {})
            value = zero(codec.RECORDS, "GetPosSchedulerEventResponse",
                         deviceNames=["Shop tills", "Back office"],
                         deviceIds=[self.device, "office.rec"], posId=-1, eventType=-1)
            for field in ("deviceId", "posId", "eventType", "minPrice", "maxPrice", "name"):
                if field in stored:
                    value[field] = stored[field]
            if q["infoDevice"] == self.device:
                value["infoPosList"] = ["Till 1", "", "Till 3"]
                value["infoPosEvents"] = ["Begin", "Sale", "Void"]
            self.answer(conn, request_id, 1, "GetPosSchedulerEventResponse", value)
        elif name == "PosSetSchedulerEvent":
            value = codec.dec_record("SetPosSchedulerEventRequest", reader)
            self.items[("pos", value["taskId"], value["eventId"])] = value
            conn.say("pos-scheduler-set %s" % shown(value))
            self.answer(conn, request_id, 1)
        elif name == "SerialGetPortWriteAction":
            q = codec.dec_record("SerialGetPortWriteReq", reader)
            conn.say("write-action-get %s %s" % (q["taskId"], q["actionId"]))
            stored = self.items.get(("write", q["taskId"], q["actionId"]), {})
            self.answer(conn, request_id, 1, "SerialGetPortWriteRes", {
                "ports": self.ports_document(), "portObject": stored.get("portObject", ""),
                "data": stored.get("data", b"")})
        elif name == "SerialSetPortWriteAction":
            value = codec.dec_record("SerialSetPortWriteReq", reader)
            self.items[("write", value["taskId"], value["actionId"])] = value
            conn.say("write-action-set %s" % shown(value))
            self.answer(conn, request_id, 1)
        elif name == "SerialGetPortReadEvent":
            q = codec.dec_record("SerialGetPortReadReq", reader)
            conn.say("read-event-get %s %s" % (q["taskId"], q["eventId"]))
            stored = self.items.get(("read", q["taskId"], q["eventId"]), {})
            self.answer(conn, request_id, 1, "SerialGetPortReadRes", {
                "ports": self.ports_document(), "portObject": stored.get("portObject", ""),
                "pattern": stored.get("pattern", ""), "maxLength": stored.get("maxLength", 0)})
        elif name == "SerialSetPortReadEvent":
            value = codec.dec_record("SerialSetPortReadReq", reader)
            self.items[("read", value["taskId"], value["eventId"])] = value
            conn.say("read-event-set %s" % shown(value))
            self.answer(conn, request_id, 1)
        else:
            self.answer(conn, request_id, 10)


def make(argv):
    return Role(argv)
