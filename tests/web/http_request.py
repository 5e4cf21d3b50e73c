#!/usr/bin/env python3
"""One HTTP request for the status page tests.
  http_request.py METHOD URL [bearer TOKEN | basic TOKEN]
prints the status code on the first line, then the headers ("Name: value"),
an empty line and the body. Exit 1 when no answer came within 10 s."""
import base64
import http.client
import sys
import urllib.parse


def main():
    method, url = sys.argv[1], sys.argv[2]
    headers = {}
    if len(sys.argv) > 4 and sys.argv[3] == "bearer":
        headers["Authorization"] = "Bearer " + sys.argv[4]
    elif len(sys.argv) > 4 and sys.argv[3] == "basic":
        headers["Authorization"] = "Basic " + base64.b64encode(("admin:" + sys.argv[4]).encode()).decode()
    parts = urllib.parse.urlsplit(url)
    try:
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        path = parts.path + ("?" + parts.query if parts.query else "")
        connection.request(method, path, body=b"x=1" if method == "POST" else None, headers=headers)
        response = connection.getresponse()
        body = response.read()
    except OSError as error:
        print("no answer:", error)
        sys.exit(1)
    out = sys.stdout.buffer
    out.write(b"%d\n" % response.status)
    for name, value in response.getheaders():
        out.write(("%s: %s\n" % (name, value)).encode())
    out.write(b"\n" + body)


main()
