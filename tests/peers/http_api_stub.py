#!/usr/bin/python3
"""A small HTTP API server on Python's http.server for the test tool's error
paths: it answers as a server whose API misbehaves in a known way.

Usage: http_api_stub.py [SCHEMA_FILE]

Listens on 127.0.0.1, a free port, and prints "PORT <n>" first. Then one line
"REQUEST <method> <path> <authorization>" per request, the authorization
header's value or "-". Paths (the query is ignored):
  /api/deviceList  200, a device list with the one device "stub"
  /api/schema      200, the contents of SCHEMA_FILE (404 without one)
  /api/denied      401 with a Basic challenge, whatever the credentials
  /api/missing     404
  /api/text        200, a body that is not XML
  /api/reset       the connection is reset, nothing is answered
  /api/slow        200 with an XML body once a line arrives on standard input
Anything else gets 404.
"""
import http.server
import socket
import struct
import sys
import threading

SCHEMA = None
RELEASE = threading.Event()


def watch_stdin():
    for _ in sys.stdin:
        RELEASE.set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="application/xml; charset=utf-8",
               headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_request(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?", 1)[0]
        print("REQUEST %s %s %s" % (self.command, path, self.headers.get("Authorization", "-")),
              flush=True)
        if path == "/api/deviceList":
            self.answer(200, b'<devices><item object="stub" text="Stub device"/></devices>')
        elif path == "/api/schema" and SCHEMA is not None:
            self.answer(200, SCHEMA)
        elif path == "/api/denied":
            self.answer(401, b"", "text/plain",
                        {"WWW-Authenticate": 'Basic realm="Http"'})
        elif path == "/api/text":
            self.answer(200, b"plain words, no markup", "text/plain")
        elif path == "/api/reset":
            # SO_LINGER with a zero time: close sends RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif path == "/api/slow":
            RELEASE.wait(60)
            RELEASE.clear()
            self.answer(200, b"<slow><done>1</done></slow>")
        else:
            self.answer(404, b"", "text/plain")

    do_GET = handle_request
    do_POST = handle_request

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


def main():
    global SCHEMA
    if len(sys.argv) > 1:
        with open(sys.argv[1], "rb") as schema:
            SCHEMA = schema.read()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
