"""The remote GUI control group (gui_messages), from its record tables."""
from groups.schema import lst, rec, zero

G = "gui_messages"
S, I, L, B = "string", "int32", "int64", "bool"

RECORDS = {
    "GuiLayoutItem": (G, [("id", S), ("name", S)]),
    "GuiLayout": (G, [("id", S), ("name", S), ("time", I), ("parentGroup", S), ("views", lst(S))]),
    "GuiGetLayoutListReq": (G, [("groupId", S)]),
    "GuiGetLayoutListRes": (G, [("layouts", lst(rec("GuiLayoutItem")))]),
    "GuiSetLayoutListExReq": (G, [("layouts", lst(rec("GuiLayout")))]),
    "GuiSetLayoutReq": (G, [("layoutId", S), ("monitor", I)]),
    "GuiSetLayoutByNameReq": (G, [("layoutName", S), ("monitor", I)]),
    "GuiGetTabListReq": (G, [("monitor", I)]),
    "GuiGetTabListRes": (G, [("tabs", lst(S))]),
    "GuiSetCurrentTabReq": (G, [("monitor", I), ("tabNumber", I)]),
    "GuiGetCurrentTabRes": (G, [("tabNumber", I)]),
    "GuiSetWindowStateReq": (G, [("monitor", I), ("minimized", B), ("maximized", B), ("fullScreen", B)]),
    "GuiGetWindowStateRes": (G, [("minimized", B), ("maximized", B), ("fullScreen", B)]),
    "GuiResizeWindowReq": (G, [("monitor", I), ("width", I), ("height", I)]),
    "GuiSetAutoShowPanelsReq": (G, [("monitor", I), ("enable", B)]),
    "GuiArchiveSeekReq": (G, [("archivePlayer", I), ("time", L)]),
    "GuiArchiveSeekDateReq": (G, [("archivePlayer", I), ("year", I), ("month", I), ("day", I), ("hour", I),
                                  ("min", I), ("sec", I)]),
    "GuiArchivePlayReq": (G, [("archivePlayer", I), ("speedX2", B), ("speedMax", B)]),
    "GuiArchiveStopReq": (G, [("archivePlayer", I)]),
    "GuiSetLayoutRes": (G, []),
    "GuiLayoutListChanged": (G, []),
}


def z(record, /, **kw):
    return zero(RECORDS, record, **kw)


CASES = {
    "gui_panels_new": ("GuiSetAutoShowPanelsReq", z("GuiSetAutoShowPanelsReq", enable=True)),
    "gui_seek": ("GuiArchiveSeekReq", z("GuiArchiveSeekReq", archivePlayer=1, time=5)),
    "gui_layouts_none": ("GuiSetLayoutListExReq", z("GuiSetLayoutListExReq")),
    "gui_layouts_one_empty": ("GuiSetLayoutListExReq", z("GuiSetLayoutListExReq", layouts=[z("GuiLayout")])),
    "gui_layouts": ("GuiSetLayoutListExReq", z("GuiSetLayoutListExReq", layouts=[
        z("GuiLayout", id="l1", name="Hall \u00e9", time=-3, parentGroup="g", views=["v1", "", "v3"])])),
    "gui_layout_list": ("GuiGetLayoutListRes", z("GuiGetLayoutListRes", layouts=[
        z("GuiLayoutItem", id="a", name="A"), z("GuiLayoutItem", id="b", name="")])),
    "gui_window_state": ("GuiGetWindowStateRes", z("GuiGetWindowStateRes", maximized=True)),
    "gui_set_window_state": ("GuiSetWindowStateReq", z("GuiSetWindowStateReq", monitor=2, fullScreen=True)),
    "gui_seek_date": ("GuiArchiveSeekDateReq", z("GuiArchiveSeekDateReq", archivePlayer=1, year=2024, month=2,
                                                 day=29, hour=23, min=59, sec=58)),
    "gui_play": ("GuiArchivePlayReq", z("GuiArchivePlayReq", archivePlayer=-1, speedMax=True)),
    "gui_tabs": ("GuiGetTabListRes", z("GuiGetTabListRes", tabs=["Live", "Archive"])),
    "gui_resize": ("GuiResizeWindowReq", z("GuiResizeWindowReq", monitor=1, width=1920, height=1080)),
    "gui_set_layout_by_name": ("GuiSetLayoutByNameReq", z("GuiSetLayoutByNameReq", layoutName="Main", monitor=1)),
    "gui_set_layout_res": ("GuiSetLayoutRes", {}),
    "gui_changed": ("GuiLayoutListChanged", {}),
}
