#!/usr/bin/python3
"""A TLS client on 127.0.0.1 that stops at some point and waits for the
server to end the connection.

    tls_idle_peer.py PORT MODE WAIT_SECONDS

MODE:
  none          connects and sends nothing
  partial-hello sends the first bytes of a ClientHello and stops
  hello         sends a whole ClientHello, never answers the server's reply
  half-request  completes the handshake, sends half of an HTTP request

Prints one line: "closed" and what the server sent in plain text (for
half-request, the decrypted bytes; else the number of bytes), or "open"
when the connection was still open after WAIT_SECONDS.
"""
import select
import socket
import ssl
import sys
import time


def client_hello():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="127.0.0.1")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def wait_for_end(sock, deadline):
    """Bytes received until the peer closed, or None while it stays open."""
    got = b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([sock], [], [], left)
        if not ready:
            continue
        try:
            data = sock.recv(65536)
        except (ConnectionResetError, ssl.SSLError):
            return got
        if not data:
            return got
        got += data


def main():
    port, mode, wait = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    raw = socket.create_connection(("127.0.0.1", port))
    deadline = time.monotonic() + wait
    if mode == "none":
        got = wait_for_end(raw, deadline)
    elif mode in ("partial-hello", "hello"):
        hello = client_hello()
        raw.sendall(hello if mode == "hello" else hello[:20])
        got = wait_for_end(raw, deadline)
    elif mode == "half-request":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        tls = context.wrap_socket(raw, server_hostname="127.0.0.1")
        tls.sendall(b"GET /api/deviceList HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        deadline = time.monotonic() + wait
        got = b""
        while True:
            tls.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = tls.recv(65536)
            except socket.timeout:
                got = None
                break
            except (ConnectionResetError, ssl.SSLError):
                break
            if not data:
                break
            got += data
        if got is not None:
            print("closed " + got.decode("latin-1").split("\r\n")[0])
            return
    else:
        sys.exit("unknown mode " + mode)
    if got is None:
        print("open")
    elif mode == "half-request":
        print("closed")
    else:
        print("closed %d" % len(got))


if __name__ == "__main__":
    main()
