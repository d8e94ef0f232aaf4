#!/usr/bin/python3
"""An address-echo service on 127.0.0.1 for the public address detection:
  GET /ip    answers 200 with the body "  203.0.113.7\\n" (text/plain)
  GET /slow  answers nothing for 30 seconds
  anything else: 404
Usage: ipechopeer.py server   (prints "port N" first). Standard library only.
"""
import http.server
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/ip":
            body = b"  203.0.113.7\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/slow":
            time.sleep(30)
        else:
            self.send_error(404)

    def log_message(self, *args):
        pass


def main():
    if sys.argv[1:] != ["server"]:
        sys.stderr.write(__doc__)
        return 2
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    sys.stdout.write("port %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
