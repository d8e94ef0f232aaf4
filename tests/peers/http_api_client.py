#!/usr/bin/python3
"""An HTTP API client on Python's http.client, for the HTTP server's tests.

Usage: http_api_client.py PORT USER PASSWORD

Runs on one kept-alive connection: GET /api/deviceList twice, GET
/api/commandList, POST /api/HttpGetConfiguration on object.network.http with
an empty request, and a GET without credentials on a second connection.
Prints one JSON object with each answer's status, content type, length and
whether the body parsed as XML; exits 0 when every answer could be read.
"""
import base64
import http.client
import json
import sys
import xml.dom.minidom


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    token = base64.b64encode(f"{user}:{password}".encode()).decode()
    auth = {"Authorization": f"Basic {token}"}
    results = {}
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)

    def record(name, method, path, body=None, headers=None):
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        data = response.read()
        try:
            xml.dom.minidom.parseString(data)
            parsed = True
        except Exception:
            parsed = False
        results[name] = {
            "status": response.status,
            "type": response.getheader("Content-Type"),
            "length": len(data),
            "xml": parsed,
            "keptAlive": not response.will_close,
        }

    record("list1", "GET", "/api/deviceList", headers=auth)
    record("list2", "GET", "/api/deviceList", headers=auth)
    record("commands", "GET", "/api/commandList", headers=auth)
    body = "<HttpGetConfigurationRequest/>"
    record("command", "POST", "/api/HttpGetConfiguration?object=object.network.http", body=body,
           headers=dict(auth, **{"Content-Type": "application/xml; charset=utf-8"}))
    conn.close()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    conn.request("GET", "/api/deviceList")
    response = conn.getresponse()
    response.read()
    results["anonymous"] = {"status": response.status,
                            "realm": response.getheader("WWW-Authenticate")}
    conn.close()
    print(json.dumps(results, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
