#!/usr/bin/python3
"""Independent peers of the alarm-panel integration, written from the wire
description, with the Python standard library only.

Usage:
  bolidpeer.py orion RESULT_MODE
      The alarm system's XML-RPC server on 127.0.0.1, a free port. Prints
      "port N", then for every call "call METHOD JSON" (the first parameter as
      JSON) and answers it by RESULT_MODE: "params" ({"RESULT": "subscribed"}),
      "call" (the reply in the form of a call with EVENT "as call"), "fault"
      (fault 7 "refused"). Ends when its standard input closes.
  bolidpeer.py post PORT BODY_FILE [BODY_FILE ...]
      Posts each file's bytes as one request on ONE keep-alive connection and
      prints "reply STATUS CODE CONNECTION" per reply (CODE: the fault code,
      or "ok" for an empty methodResponse), then "eof" when the server closed.
  bolidpeer.py raw PORT HEX
      Sends the bytes (hex) as they are, in pieces of 7 bytes, and prints what
      the server answers within 2 s as "reply STATUS CODE CONNECTION" lines
      (CODE "-" for a status other than 200),
      "silent" when the server said nothing and kept the connection, or
      "closed" when it ended the connection without a reply.
  bolidpeer.py xmlrpc PORT
      xmlrpc.client calls ONRSEVENT twice on one connection and LockDown once;
      prints "result ..." per call ("fault CODE" or "empty" for the empty
      methodResponse).
  bolidpeer.py event PORT CODE ELEMENT DEVICE PULT ADDRPORT
      As the alarm system does: xmlrpc.client calls ONRSEVENT once with the
      event code and its four addresses; prints "result ..." as above.
"""
import http.client
import json
import socket
import sys
import threading
import time
import xmlrpc.client
import xmlrpc.server
import xml.etree.ElementTree as ET


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def reply_code(body):
    root = ET.fromstring(body)
    fault = root.find("fault")
    if fault is None:
        return "ok" if len(root) == 0 else "params"
    for member in fault.iter("member"):
        if member.findtext("name") == "faultCode":
            value = member.find("value")
            return "".join(value.itertext()).strip()
    return "?"


def orion(mode):
    class Quiet(xmlrpc.server.SimpleXMLRPCRequestHandler):
        def log_message(self, *args):
            pass

    server = xmlrpc.server.SimpleXMLRPCServer(("127.0.0.1", 0), requestHandler=Quiet,
                                              logRequests=False, allow_none=True)

    def dispatch(method, params):
        out("call %s %s" % (method, json.dumps(params[0] if params else None, sort_keys=True)))
        if mode == "fault":
            raise xmlrpc.client.Fault(7, "refused")
        return {"RESULT": "subscribed"}

    server._dispatch = dispatch
    if mode == "call":
        class CallForm(Quiet):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                params, method = xmlrpc.client.loads(self.rfile.read(length))
                dispatch(method, params)
                body = xmlrpc.client.dumps(({"EVENT": "as call"},), methodname="ONRESULT")
                data = body.encode("utf-8")
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
        server.RequestHandlerClass = CallForm
    out("port %d" % server.server_address[1])
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    sys.stdin.read()
    server.shutdown()


def read_reply(sock_file):
    """One HTTP reply from a buffered socket file: (status, code, connection)."""
    line = sock_file.readline()
    if not line:
        return None
    status = line.split()[1].decode()
    headers = {}
    while True:
        line = sock_file.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.decode().partition(":")
        headers[name.strip().lower()] = value.strip()
    if "content-length" in headers:
        body = sock_file.read(int(headers["content-length"]))
    elif headers.get("connection") == "close":
        body = sock_file.read()  # up to the end of the connection
    else:
        body = b""
    # Only a 200 carries an XML-RPC document.
    code = reply_code(body) if status == "200" else "-"
    return status, code, headers.get("connection", "-")


def post(port, files):
    try:
        post_all(port, files)
    except (ConnectionResetError, BrokenPipeError):
        out("eof")


def post_all(port, files):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock_file = sock.makefile("rb")
    for name in files:
        with open(name, "rb") as f:
            body = f.read()
        head = ("POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                "Content-Length: %d\r\n\r\n" % len(body)).encode()
        sock.sendall(head + body)
        got = read_reply(sock_file)
        if got is None:
            out("eof")
            return
        out("reply %s %s %s" % got)
        if got[2] == "close":
            break
    if sock_file.read(1) == b"":
        out("eof")


def raw(port, data):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    try:
        for i in range(0, len(data), 7):
            sock.sendall(data[i:i + 7])
            if len(data) < 2000:
                time.sleep(0.01)
    except (ConnectionResetError, BrokenPipeError):
        out("closed")
        return
    sock.settimeout(2)
    sock_file = sock.makefile("rb")
    said = False
    ended = False
    try:
        while True:
            got = read_reply(sock_file)
            if got is None:
                ended = True
                break
            said = True
            out("reply %s %s %s" % got)
    except socket.timeout:
        pass
    except OSError:
        ended = True
    if not said:
        out("closed" if ended else "silent")


def xmlrpc_client(port):
    proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % port)
    started = time.monotonic()
    for method, params in (("ONRSEVENT", ({"EVENT": "1"},)), ("ONRSEVENT", ({"EVENT": "2"},)),
                           ("LockDown", ())):
        try:
            getattr(proxy, method)(*params)
            out("result value")
        except xmlrpc.client.Fault as fault:
            out("result fault %d" % fault.faultCode)
        except xmlrpc.client.ResponseError:
            out("result empty")
    out("seconds %d" % int(time.monotonic() - started))


def event(port, code, element, device, pult, addr_port):
    proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d/RPC2" % port)
    try:
        proxy.ONRSEVENT({"EVENT": code, "ADDRELEMENT": element, "ADDRDEVICE": device,
                         "ADDRPULT": pult, "ADDRPORT": addr_port})
        out("result value")
    except xmlrpc.client.Fault as fault:
        out("result fault %d" % fault.faultCode)
    except xmlrpc.client.ResponseError:
        out("result empty")


def main():
    mode = sys.argv[1]
    if mode == "orion":
        orion(sys.argv[2])
    elif mode == "post":
        post(int(sys.argv[2]), sys.argv[3:])
    elif mode == "raw":
        raw(int(sys.argv[2]), bytes.fromhex(sys.argv[3]))
    elif mode == "xmlrpc":
        xmlrpc_client(int(sys.argv[2]))
    elif mode == "event":
        event(int(sys.argv[2]), *sys.argv[3:8])
    return 0


if __name__ == "__main__":
    sys.exit(main())
