"""The serial-port group (serial_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "serial_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "SerialPortConfig": (G, [("baudRate", I), ("stopBits", I), ("parity", I), ("dataBits", I)]),
    "SerialPortInfo": (G, [
        ("name", S), ("description", S), ("isConfigurable", B), ("state", I), ("clients", lst(S)),
        ("status", S), ("supportedBitrates", lst(I))]),
    "SerialData": (G, [("buffer", BY)]),
    "SerialStatusChanged": (G, [("port", I)]),
    "SerialGetPortsRes": (G, [("ports", lst(I)), ("types", lst(S)), ("status", lst(rec("SerialPortInfo")))]),
    "SerialGetTypesRes": (G, [("types", lst(S)), ("canAddPort", lst(B))]),
    "SerialSetConfigReq": (G, [("config", rec("SerialPortConfig"))]),
    "SerialGetStatusRes": (G, [("status", rec("SerialPortInfo"))]),
    "SerialSetCaptureReq": (G, [("enable", B), ("port", I), ("maxBufferSize", I)]),
    "SerialGetCaptureRes": (G, [("enabled", B), ("port", I), ("maxBufferSize", I), ("bufferSize", I)]),
    "SerialGetCaptureBufferRes": (G, [("port", I), ("maxBufferSize", I), ("data", BY)]),
    "SerialSetPortWriteReq": (G, [
        ("taskId", S), ("actionId", S), ("portObject", S), ("portName", S), ("data", BY)]),
    "SerialGetPortWriteRes": (G, [("ports", S), ("portObject", S), ("data", BY)]),
    "SerialSetPortReadReq": (G, [
        ("taskId", S), ("eventId", S), ("portObject", S), ("portName", S), ("pattern", S), ("maxLength", I)]),
    "SerialGetPortReadRes": (G, [("ports", S), ("portObject", S), ("pattern", S), ("maxLength", I)]),
    "SerialMurrinSnifferConfig": (G, [
        ("id", S), ("ip", S), ("serverIp", S), ("gatewayIp", S), ("baudRate", I), ("parity", I)]),
    "SerialFuelPosClientConfig": (G, [("address", S), ("port", I), ("user", S), ("password", S)]),
    "SerialMurrinSnifferAddPortReq": (G, [("id", S), ("config", rec("SerialMurrinSnifferConfig"))]),
    "SerialMurrinSnifferGetListRes": (G, [("sniffers", lst(rec("SerialMurrinSnifferConfig")))]),
    "SerialVirtualFileGetConfigRes": (G, [("fileName", S), ("interval", L)]),
    "SerialTcpAddPortReq": (G, [("isServer", B), ("address", S), ("port", I)]),
    "SerialTcpGetConfigRes": (G, [("address", S), ("port", I)]),
    "SerialAddFuelPosClientReq": (G, [("config", rec("SerialFuelPosClientConfig"))]),
    "SerialGetPortsReq": (G, []),
}


def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


PORT = z("SerialPortInfo", name="COM1", description="Till", isConfigurable=True, state=1,
         clients=["pos", ""], status="open", supportedBitrates=[9600, 115200])
SNIFFER = z("SerialMurrinSnifferConfig", id="s1", ip="10.0.0.5", serverIp="10.0.0.1", gatewayIp="10.0.0.254",
            baudRate=9600, parity=3)

CASES = {
    "serial_ports_empty": ("SerialGetPortsRes", z("SerialGetPortsRes")),
    "serial_ports": ("SerialGetPortsRes", z("SerialGetPortsRes", ports=[1, 2], types=["pc"], status=[PORT])),
    "serial_types_uneven": ("SerialGetTypesRes", z("SerialGetTypesRes", types=["pc", "tcp", "file"],
                                                   canAddPort=[True, False])),
    "serial_status_new": ("SerialGetStatusRes", z("SerialGetStatusRes", status=z("SerialPortInfo", state=1))),
    "serial_set_config_new": ("SerialSetConfigReq", z("SerialSetConfigReq")),
    "serial_set_config": ("SerialSetConfigReq", z("SerialSetConfigReq", config=z(
        "SerialPortConfig", baudRate=19200, stopBits=3, parity=2, dataBits=-1))),
    "serial_data": ("SerialData", z("SerialData", buffer=bytes(range(10)))),
    "serial_status_changed": ("SerialStatusChanged", z("SerialStatusChanged", port=4)),
    "serial_capture_set": ("SerialSetCaptureReq", z("SerialSetCaptureReq", enable=True, port=2,
                                                    maxBufferSize=65536)),
    "serial_capture_get": ("SerialGetCaptureRes", z("SerialGetCaptureRes", enabled=True, port=2,
                                                    maxBufferSize=1, bufferSize=-1)),
    "serial_capture_buffer_off": ("SerialGetCaptureBufferRes", z("SerialGetCaptureBufferRes", port=-1)),
    "serial_write_action": ("SerialSetPortWriteReq", z("SerialSetPortWriteReq", taskId="t", actionId="a",
                                                       portObject="object.serial.1", portName="COM1",
                                                       data=b"\x00%41\r\n")),
    "serial_write_action_get": ("SerialGetPortWriteRes", z("SerialGetPortWriteRes", ports="<items/>",
                                                           portObject="p", data=b"\xff")),
    "serial_read_event": ("SerialSetPortReadReq", z("SerialSetPortReadReq", taskId="t", eventId="e",
                                                    portObject="p", portName="COM1", pattern="^A.*\\d$",
                                                    maxLength=256)),
    "serial_read_event_get": ("SerialGetPortReadRes", z("SerialGetPortReadRes", ports="<items/>", portObject="p",
                                                        pattern="x", maxLength=-1)),
    "serial_sniffer_add": ("SerialMurrinSnifferAddPortReq", z("SerialMurrinSnifferAddPortReq", id="s1",
                                                              config=SNIFFER)),
    "serial_sniffers_empty": ("SerialMurrinSnifferGetListRes", z("SerialMurrinSnifferGetListRes")),
    "serial_sniffers": ("SerialMurrinSnifferGetListRes", z("SerialMurrinSnifferGetListRes",
                                                           sniffers=[SNIFFER, z("SerialMurrinSnifferConfig")])),
    "serial_file": ("SerialVirtualFileGetConfigRes", z("SerialVirtualFileGetConfigRes", fileName="/tmp/pos.log",
                                                       interval=2**31 + 5)),
    "serial_tcp_new": ("SerialTcpAddPortReq", z("SerialTcpAddPortReq", isServer=True)),
    "serial_tcp_get": ("SerialTcpGetConfigRes", z("SerialTcpGetConfigRes", address="h", port=4001)),
    "serial_fuelpos_new": ("SerialAddFuelPosClientReq", z("SerialAddFuelPosClientReq", config=z(
        "SerialFuelPosClientConfig", port=7500))),
    "serial_empty_request": ("SerialGetPortsReq", {}),
}
