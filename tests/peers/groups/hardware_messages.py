"""The hardware discovery group (hardware_messages), from its record tables.

HardwareStateData has no XML form as a body; it appears here only as an
entry of the state list."""
from groups.schema import lst, rec, zero

G = "hardware_messages"
S, I, B = "string", "int32", "bool"

RECORDS = {
    "HardwareCategory": (G, [("id", S), ("name", S), ("itemName", S), ("flags", I)]),
    "HardwareType": (G, [("id", S), ("itemName", S), ("categoryId", S), ("addView", S), ("configView", S)]),
    "HardwareParam": (G, [("name", S), ("value", S)]),
    "HardwareDevice": (G, [
        ("hardwareId", S), ("manufacturer", S), ("model", S), ("icon", S), ("address", S), ("httpPort", I),
        ("httpsPort", I), ("login", S), ("password", S), ("schema", S),
        ("parameters", lst(rec("HardwareParam")))]),
    "HardwareChannel": (G, [("channelType", S), ("hardwareId", S), ("hardwareChannel", I),
                            ("deviceChannel", I)]),
    "HardwareChannelId": (G, [("channelType", S), ("hardwareId", S), ("channel", I)]),
    "HardwareStateInfo": (G, [("message", S), ("error", B)]),
    "HardwareStateData": (G, [("channel", rec("HardwareChannelId")), ("state", rec("HardwareStateInfo"))]),
    "HardwareListData": (G, [("hardwareId", S), ("operation", S)]),
    "HardwareCategoryListRes": (G, [("categoryList", lst(rec("HardwareCategory")))]),
    "HardwareTypeListRes": (G, [("hardwareTypeList", lst(rec("HardwareType")))]),
    "HardwareDeviceListRes": (G, [("hardwareDeviceList", lst(rec("HardwareDevice")))]),
    "HardwareStateListReq": (G, [("hardwareId", S), ("channelType", S), ("channel", I)]),
    "HardwareStateListRes": (G, [("stateList", lst(rec("HardwareStateData")))]),
    "HardwareDiscoveryDataRes": (G, [("categoryId", S), ("running", B),
                                     ("discoveredHardware", lst(rec("HardwareDevice")))]),
    "HardwareChannelListRes": (G, [("maxVideoChannelCount", I), ("deviceId", S), ("deviceSchema", S),
                                   ("channelList", lst(rec("HardwareChannel")))]),
    "HardwareConnectChannelReq": (G, [("hardwareChannel", rec("HardwareChannelId")),
                                      ("connectToDeviceChannel", I)]),
    "HardwareGetConnectedChannelReq": (G, [("hardwareChannel", rec("HardwareChannelId"))]),
    "HardwareGetConnectedChannelRes": (G, [("deviceChannel", I)]),
    "HardwareConnectReq": (G, [("hardwareId", S), ("exit", B)]),
    "HardwareCategoryListReq": (G, []),
}


def z(record, /, **kw):
    return zero(RECORDS, record, **kw)


DEVICE = z("HardwareDevice", hardwareId="hw1", manufacturer="Acme", model="X-1", icon="cam.png",
           address="192.168.0.9", httpPort=80, httpsPort=443, login="admin", password="s3<cr>t",
           schema="<s/>", parameters=[z("HardwareParam", name="fw", value="1.2"), z("HardwareParam")])
CHANNEL_ID = z("HardwareChannelId", channelType="video", hardwareId="hw1", channel=2)

CASES = {
    "hw_state_list_new": ("HardwareStateListReq", z("HardwareStateListReq", channel=-1)),
    "hw_connect_new": ("HardwareConnectReq", z("HardwareConnectReq")),
    "hw_connect_exit": ("HardwareConnectReq", z("HardwareConnectReq", hardwareId="hw1", exit=True)),
    "hw_channel_list_new": ("HardwareChannelListRes", z("HardwareChannelListRes")),
    "hw_channel_list": ("HardwareChannelListRes", z(
        "HardwareChannelListRes", maxVideoChannelCount=16, deviceId="dev", deviceSchema="<d/>",
        channelList=[z("HardwareChannel", channelType="video", hardwareId="hw1", hardwareChannel=1,
                       deviceChannel=-1)])),
    "hw_categories": ("HardwareCategoryListRes", z("HardwareCategoryListRes", categoryList=[
        z("HardwareCategory", id="c1", name="Cameras", itemName="Camera", flags=5)])),
    "hw_types": ("HardwareTypeListRes", z("HardwareTypeListRes", hardwareTypeList=[
        z("HardwareType", id="t1", itemName="IP camera", categoryId="c1", addView="add", configView="cfg")])),
    "hw_devices": ("HardwareDeviceListRes", z("HardwareDeviceListRes", hardwareDeviceList=[DEVICE, z("HardwareDevice")])),
    "hw_discovery": ("HardwareDiscoveryDataRes", z("HardwareDiscoveryDataRes", categoryId="c1", running=True,
                                                   discoveredHardware=[DEVICE])),
    "hw_states": ("HardwareStateListRes", z("HardwareStateListRes", stateList=[
        z("HardwareStateData", channel=CHANNEL_ID, state=z("HardwareStateInfo", message="no signal", error=True)),
        z("HardwareStateData")])),
    "hw_connect_channel": ("HardwareConnectChannelReq", z("HardwareConnectChannelReq", hardwareChannel=CHANNEL_ID,
                                                          connectToDeviceChannel=3)),
    "hw_get_connected": ("HardwareGetConnectedChannelReq", z("HardwareGetConnectedChannelReq",
                                                             hardwareChannel=CHANNEL_ID)),
    "hw_connected_new": ("HardwareGetConnectedChannelRes", z("HardwareGetConnectedChannelRes")),
    "hw_list_notify": ("HardwareListData", z("HardwareListData", hardwareId="hw1", operation="removed")),
    "hw_empty": ("HardwareCategoryListReq", {}),
}
