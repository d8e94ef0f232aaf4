"""The video-server group (pelk_messages), from its record tables.

Besides the field types of iocodec_peer.py this group has ("wrapped", list
type, inner element): the server list of PelkGetServerListResponse, a plain
list in binary whose list element in XML ("servers") sits inside the field's
element ("serverList"), which holds exactly that one element.
"""
import iocodec_peer as peer
from groups.schema import lst, rec

G = "pelk_messages"
S, I, L, B = "string", "int32", "int64", "bool"


def _wrapped(t):
    return isinstance(t, tuple) and t[0] == "wrapped"


_enc, _dec, _xml_elem, _xml_value = peer.enc, peer.dec, peer.xml_elem, peer.xml_value


def _enc_w(t, v):
    return _enc(t[1], v) if _wrapped(t) else _enc(t, v)


def _dec_w(t, r):
    return _dec(t[1], r) if _wrapped(t) else _dec(t, r)


def _xml_elem_w(qname, t, v, p):
    if _wrapped(t):
        return "<%s>%s</%s>" % (qname, _xml_elem(p + t[2], t[1], v, p), qname)
    return _xml_elem(qname, t, v, p)


def _xml_value_w(t, node):
    if _wrapped(t):
        if node.text.strip() or len(node.children) != 1 or peer.local(node.children[0]) != t[2]:
            raise ValueError("%s must hold exactly one %s" % (node.name, t[2]))
        return _xml_value(t[1], node.children[0])
    return _xml_value(t, node)


if not getattr(peer, "_pelk_wrapped", False):
    peer.enc, peer.dec, peer.xml_elem, peer.xml_value = _enc_w, _dec_w, _xml_elem_w, _xml_value_w
    peer._pelk_wrapped = True


SERVER = [("address", S), ("port", I), ("login", S), ("password", S)]
SETTINGS = [("enabled", B), ("object", S), ("address", S), ("port", I), ("reportInterval", I),
            ("area", I), ("brand", I), ("city", I), ("territory", I), ("station", I),
            ("name", S), ("description", S), ("login", S), ("password", S)]
ROLES = ["admin", "power", "user1", "user2", "user3", "user4", "user5", "guest"]
SYSTEM = [("id", S)] + [("password_" + r, S) for r in ROLES] + [("schema_" + r, S) for r in ROLES]
CAMERA = [(n, I) for n in ("codec", "frameRate1", "frameRate2", "frameRate3", "keyQuality",
                           "deltaQuality", "panCorrection", "tiltCorrection")]
CHANNEL_INFO = (
    [("schema", S), ("primaryResolutions", lst(S)), ("secondaryResolutions", lst(S)),
     ("codecs", lst(S))]
    + [(n, B) for n in ("isKeyQuality", "isDeltaQuality", "isBrightness", "isContrast",
                        "isSaturation", "isHue", "isSharpness", "isPrimaryFrameRate",
                        "isSecondaryFrameRate", "isPrimaryResolution", "isSecondaryResolution",
                        "isCodec", "isVbr", "isCbr", "isPrimarySwDeinterlace",
                        "isSecondarySwDeinterlace", "isPrimaryDynamicFps", "isSecondaryDynamicFps")]
    + [("deviceName", S), ("maxBitrate", I), ("minBitrate", I), ("bitrates", lst(S)),
       ("primaryMaxFps", I), ("secondaryMaxFps", I), ("isMuxEnable", B), ("isWatermark", B),
       ("isAnalogMonitor", B), ("extendedProperties", lst(S)), ("extendedFeatures", lst(S))])
CHANNEL_SETTINGS = [
    ("enabled", B), ("name", S), ("brightness", I), ("contrast", I), ("saturation", I), ("hue", I),
    ("sharpness", I), ("codec", I), ("cbr", B), ("keyQuality", I), ("deltaQuality", I),
    ("bitRate", I), ("muxEnabled", B), ("primaryFrameRateSwitch", B), ("primaryFrameRate0", I),
    ("primaryFrameRate1", I), ("primarySwDeinterlace", B), ("secondaryFrameRateSwitch", B),
    ("secondaryFrameRate0", I), ("secondaryFrameRate1", I), ("secondarySwDeinterlace", B),
    ("primaryResolution", I), ("secondaryResolution", I), ("sendMotionEvents", B),
    ("showOnAnalogMonitor", B), ("showOsdOnAnalogMonitor", B), ("watermark", B),
    ("extendedProperties", lst(B))]

RECORDS = {
    "PelkServerInfo": (G, SERVER),
    "PelkServerManagerSettings": (G, SETTINGS),
    "PelkServerManagerSystemInfo": (G, SYSTEM),
    "PelkGetServerListRequest": (G, []),
    "PelkGetServerListResponse": (G, [
        ("serverIds", lst(S)),
        ("serverList", ("wrapped", lst(rec("PelkServerInfo")), "servers"))]),
    "PelkSetServerRequest": (G, [("id", S), ("server", rec("PelkServerInfo"))]),
    "PelkSetServerResponse": (G, [("serverId", S)]),
    "PelkGetServerStates2Response": (G, [("ids", lst(S)), ("serverStates", lst(S))]),
    "PelkGetServerStateResponse": (G, [("id", S), ("state", S)]),
    "PelkConnectServersRequest": (G, [("ids", lst(S)), ("servers", lst(rec("PelkServerInfo")))]),
    "PelkSetServerManagerRequest": (G, [("number", I), ("check_only", B),
                                        ("settings", rec("PelkServerManagerSettings"))]),
    "PelkGetServerManagerResponse": (G, [("info", rec("PelkServerManagerSettings"))]),
    "PelkGetServerManagerSystemResponse": (G, [("settings", rec("PelkServerManagerSettings")),
                                               ("info", rec("PelkServerManagerSystemInfo"))]),
    "PelkCameraInfo": (G, CAMERA),
    "PelkVideoChannelInfo": (G, CHANNEL_INFO),
    "PelkVideoChannelSettings": (G, CHANNEL_SETTINGS),
    "PelkSetCameraInfoRequest": (G, [("info", rec("PelkCameraInfo"))]),
    "PelkGetVideoChannelInfoResponse": (G, [("info", rec("PelkVideoChannelInfo"))]),
    "PelkSetVideoChannelSettingsRequest": (G, [("settings", rec("PelkVideoChannelSettings"))]),
    "PelkSetFisheyeConfigurationCmdReq": (G, [(n, I) for n in (
        "stream", "centerX", "centerY", "marginX", "marginY")]),
    "PelkExportAviStartRequest": (G, [
        ("camera", I), ("cameraName", S), ("path", S), ("baseName", S), ("startTime", L),
        ("endTime", L), ("drawText", B), ("cx", I), ("cy", I)]),
    "PelkExportAviFinishedData": (G, [("message", S)]),
    "GetPtzPanoramaRequest": (G, [("cx", I), ("cy", I)]),
    "GetPtzPanoramaResponse": (G, [
        ("data", "bytes"), ("isFinished", B), ("verticalCorrection", I),
        ("horizontalCorrection", I), ("xMin", I), ("xMax", I), ("yMin", I), ("yMax", I)]),
    "CreatePtzPanorama": (G, []),
}


def defaults(fields):
    return {n: ([] if isinstance(t, tuple) and t[0] == "list" else
                "" if t == S else False if t == B else 0) for n, t in fields}


SRV1 = {"address": "10.1.2.3", "port": 9000, "login": "admin", "password": "p<&>"}
SRV2 = {"address": "", "port": -1, "login": "", "password": ""}
FILLED_SETTINGS = {
    "enabled": True, "object": "obj", "address": "host.example", "port": 8080,
    "reportInterval": 60, "area": 1, "brand": 2, "city": 3, "territory": 4, "station": 5,
    "name": "Station \u00fc", "description": "", "login": "l", "password": "pw"}
SYSTEM_VALUE = {n: "" for n, _ in SYSTEM}
SYSTEM_VALUE.update({"id": "sys-1", "password_guest": "g", "schema_admin": "<a/>"})
CHANNEL_INFO_VALUE = defaults(CHANNEL_INFO)
CHANNEL_INFO_VALUE.update({
    "schema": "s", "primaryResolutions": ["", "704x576"], "codecs": ["H.264", "MJPEG"],
    "isHue": True, "isCbr": True, "isSecondaryDynamicFps": True, "deviceName": "Cam",
    "maxBitrate": 8000, "minBitrate": 64, "bitrates": ["512", "1024"], "primaryMaxFps": 25,
    "secondaryMaxFps": 12, "isAnalogMonitor": True, "extendedProperties": ["x"],
    "extendedFeatures": ["f1", "f2"]})
SETTINGS_ABC = {
    "enabled": True, "name": "abc", "brightness": 5000, "contrast": 5000, "saturation": 5000,
    "hue": 5000, "sharpness": 100, "codec": 1, "cbr": True, "keyQuality": 100,
    "deltaQuality": 100, "bitRate": 4000, "muxEnabled": False, "primaryFrameRateSwitch": True,
    "primaryFrameRate0": 25, "primaryFrameRate1": 12, "primarySwDeinterlace": False,
    "secondaryFrameRateSwitch": False, "secondaryFrameRate0": 25, "secondaryFrameRate1": 25,
    "secondarySwDeinterlace": True, "primaryResolution": 1, "secondaryResolution": 25,
    "sendMotionEvents": False, "showOnAnalogMonitor": True, "showOsdOnAnalogMonitor": False,
    "watermark": True, "extendedProperties": [True, False]}

CASES = {
    "pelk_set_server_new": ("PelkSetServerRequest", {
        "id": "", "server": {"address": "", "port": 9000, "login": "", "password": ""}}),
    "pelk_server_list": ("PelkGetServerListResponse", {
        "serverIds": ["a", "b"], "serverList": [SRV1, SRV2]}),
    "pelk_server_list_empty": ("PelkGetServerListResponse", {"serverIds": [], "serverList": []}),
    "pelk_connect_servers": ("PelkConnectServersRequest", {
        "ids": ["pelk.1", "pelk.2"], "servers": [SRV1, SRV2]}),
    "pelk_states2": ("PelkGetServerStates2Response", {
        "ids": ["x"], "serverStates": ["Connected \u2713"]}),
    "pelk_state": ("PelkGetServerStateResponse", {"id": "x", "state": "Offline"}),
    "pelk_set_manager": ("PelkSetServerManagerRequest", {
        "number": 7, "check_only": True, "settings": FILLED_SETTINGS}),
    "pelk_get_manager": ("PelkGetServerManagerResponse", {"info": FILLED_SETTINGS}),
    "pelk_manager_system": ("PelkGetServerManagerSystemResponse", {
        "settings": FILLED_SETTINGS, "info": SYSTEM_VALUE}),
    "pelk_camera_new": ("PelkSetCameraInfoRequest", {"info": {
        "codec": 1, "frameRate1": 0, "frameRate2": 0, "frameRate3": 0, "keyQuality": 100,
        "deltaQuality": 100, "panCorrection": 100, "tiltCorrection": 100}}),
    "pelk_channel_info": ("PelkGetVideoChannelInfoResponse", {"info": CHANNEL_INFO_VALUE}),
    "pelk_channel_settings": ("PelkSetVideoChannelSettingsRequest", {"settings": SETTINGS_ABC}),
    "pelk_fisheye": ("PelkSetFisheyeConfigurationCmdReq", {
        "stream": 1, "centerX": 500, "centerY": 480, "marginX": 0, "marginY": -20}),
    "pelk_export_start": ("PelkExportAviStartRequest", {
        "camera": 3, "cameraName": "Hof", "path": "/tmp/x", "baseName": "clip",
        "startTime": -86400000, "endTime": 1700000000000, "drawText": True, "cx": -1, "cy": -1}),
    "pelk_export_finished": ("PelkExportAviFinishedData", {"message": "Done: 3 files"}),
    "pelk_panorama_request": ("GetPtzPanoramaRequest", {"cx": 640, "cy": 360}),
    "pelk_panorama_response": ("GetPtzPanoramaResponse", {
        "data": bytes.fromhex("ff102030ff405060"), "isFinished": True,
        "verticalCorrection": 250, "horizontalCorrection": -100, "xMin": 0, "xMax": 3600,
        "yMin": -900, "yMax": 900}),
    "pelk_create_panorama": ("CreatePtzPanorama", {}),
}

