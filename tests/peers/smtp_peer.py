#!/usr/bin/python3
"""A mail server for the tests, on aiosmtpd, bound to 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens. Every mail it takes is read with Python's
email package and written as <out>/mail-<n>.json (written whole, then
renamed): envelope, decoded headers, the text and each attachment's name,
content type, disposition and bytes (Base64). Every AUTH attempt is appended
to <out>/auth.jsonl with the login and password it carried.

Modes: plain, starttls (STARTTLS offered and required before MAIL), ssl
(TLS from the first byte). --user/--password turn on AUTH (LOGIN and PLAIN);
--auth-required refuses MAIL before a login. --refuse N answers 550 to the
first N mails (-1: all).
"""

import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Handler:
    def __init__(self, out, refuse):
        self.out = out
        self.refuse = refuse
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        if self.refuse != 0:
            if self.refuse > 0:
                self.refuse -= 1
            return "550 Mail refused by the test"
        message = email.message_from_bytes(envelope.original_content or envelope.content,
                                           policy=email.policy.default)
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "login": session.auth_data if session.authenticated else None,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "header_names": [name for name, _ in message.raw_items()],
            "raw": (envelope.original_content or envelope.content).decode("ascii", "replace"),
            "text": None,
            "attachments": [],
        }
        for part in message.walk():
            if part.is_multipart():
                continue
            disposition = part.get("Content-Disposition")
            if disposition is None and part.get_content_type() == "text/plain" \
                    and record["text"] is None:
                record["text"] = part.get_content()
                continue
            record["attachments"].append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "disposition": part.get_content_disposition(),
                "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
            })
        self.count += 1
        path = os.path.join(self.out, "mail-%d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "ssl"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--refuse", type=int, default=0)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        with open(os.path.join(args.out, "auth.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({"mechanism": mechanism, "login": login,
                                "password": password}) + "\n")
        ok = args.user is not None and login == args.user and password == args.password
        return AuthResult(success=ok, handled=False, auth_data=login if ok else None)

    handler = Handler(args.out, args.refuse)

    def factory():
        kwargs = dict(hostname="peer.test", auth_require_tls=False,
                      auth_required=args.auth_required)
        if args.user is not None:
            kwargs["authenticator"] = authenticator
        if args.mode == "starttls":
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = True
        return SMTP(handler, **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.mode == "ssl" else None))
    port = server.sockets[0].getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
