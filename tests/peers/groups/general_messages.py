"""The camera control group (general_messages), from its record tables."""
from groups.schema import zero

G = "general_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "PtzMove": (G, [("panSpeed", I), ("tiltSpeed", I)]),
    "PtzZoom": (G, [("zoomSpeed", I)]),
    "PtzSetPresetName": (G, [("preset", I), ("name", S)]),
    "PtzGotoHomePos": (G, []),
    "PtzStopPresetTour": (G, [("pause", B), ("tour", I)]),
    "PtzSendAuxCommand": (G, [("command", S)]),
    "SetOutputRequest": (G, [("on", B)]),
    "PtzRequest": (G, [("type", I), ("param0", I), ("param1", I), ("param2", I), ("param3", I),
                       ("param4", I), ("param5", I)]),
    "SnapshotGetRequest": (G, [("time", L), ("archive", B), ("options", I), ("format", S),
                               ("quality", I), ("precise", B), ("width", I), ("height", I)]),
    "SnapshotGetResponse": (G, [("time", L), ("data", BY), ("options", I), ("width", I),
                                ("height", I), ("codec", I)]),
}

CASES = {
    "ptz_move": ("PtzMove", zero(RECORDS, "PtzMove", panSpeed=-3, tiltSpeed=4)),
    "preset_name": ("PtzSetPresetName", zero(RECORDS, "PtzSetPresetName", preset=2, name="Gate")),
    "goto_home": ("PtzGotoHomePos", {}),
    "stop_tour": ("PtzStopPresetTour", zero(RECORDS, "PtzStopPresetTour", pause=True, tour=7)),
    "set_output": ("SetOutputRequest", {"on": True}),
    "ptz_request": ("PtzRequest", zero(RECORDS, "PtzRequest", type=1, param5=-1)),
    "snapshot_new": ("SnapshotGetRequest", zero(RECORDS, "SnapshotGetRequest", quality=-1)),
    "snapshot_res": ("SnapshotGetResponse", zero(RECORDS, "SnapshotGetResponse", time=1700000000123,
                                                 data=bytes.fromhex("ffd8ffe0"), width=640,
                                                 height=480, codec=2)),
}
