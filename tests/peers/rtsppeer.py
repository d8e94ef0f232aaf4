#!/usr/bin/python3
"""An RTSP camera for the recorder stand-in's tests: GStreamer's RTSP server
(Debian's gir1.2-gst-rtsp-server-1.0) on 127.0.0.1 and a free port, serving
a test picture as Motion JPEG at "/live", with an account when given.

Usage: rtsppeer.py [--login L --password P] [--size WxH]
Prints "port N" once it listens. A line "stop" on standard input ends the
server's sessions and the listener (the camera is lost); "start" listens
again on the same port; end of input ends the program.
"""

import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main(argv):
    login = password = None
    width, height = 320, 240
    i = 1
    while i < len(argv):
        if argv[i] == "--login":
            login = argv[i + 1]
        elif argv[i] == "--password":
            password = argv[i + 1]
        elif argv[i] == "--size":
            width, height = (int(v) for v in argv[i + 1].split("x"))
        else:
            raise SystemExit(__doc__)
        i += 2
    Gst.init(None)
    loop = GLib.MainLoop()
    state = {"server": None, "source": None, "port": "0"}

    def start():
        server = GstRtspServer.RTSPServer()
        server.set_address("127.0.0.1")
        server.set_service(state["port"])
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(
            "( videotestsrc is-live=true ! video/x-raw,format=I420,width=%d,height=%d,framerate=25/1 "
            "! jpegenc ! rtpjpegpay name=pay0 pt=26 )" % (width, height))
        factory.set_shared(True)
        if login is not None:
            auth = GstRtspServer.RTSPAuth()
            token = GstRtspServer.RTSPToken()
            token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(login, password), token)
            server.set_auth(auth)
            permissions = GstRtspServer.RTSPPermissions()
            permissions.add_permission_for_role("user", "media.factory.access", True)
            permissions.add_permission_for_role("user", "media.factory.construct", True)
            factory.set_permissions(permissions)
        server.get_mount_points().add_factory("/live", factory)
        state["source"] = server.attach(None)
        state["server"] = server
        state["port"] = str(server.get_bound_port())
        sys.stdout.write("port %s\n" % state["port"])
        sys.stdout.flush()
        return False

    def stop():
        server = state["server"]
        if server is None:
            return False
        server.client_filter(lambda _server, client, _data: GstRtspServer.RTSPFilterResult.REMOVE,
                             None)
        GLib.source_remove(state["source"])
        state["server"] = None
        sys.stdout.write("stopped\n")
        sys.stdout.flush()
        return False

    def control():
        for line in sys.stdin:
            command = line.strip()
            if command == "stop":
                GLib.idle_add(stop)
            elif command == "start":
                GLib.idle_add(start)
        GLib.idle_add(loop.quit)

    GLib.idle_add(start)
    threading.Thread(target=control, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main(sys.argv)
