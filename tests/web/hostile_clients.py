#!/usr/bin/env python3
"""The clients a status page must survive, all at once against HOST:PORT.
  hostile_clients.py HOST PORT SECONDS
  - one that sends requests and never reads the answers
  - 1000 idle connections that send nothing
  - one request with 1 MB of headers
  - one that sends a request one byte a second
Prints one line per client when it is done (or when SECONDS are over):
  never-reads: sent N requests
  idle: opened N of 1000
  big-headers: answered STATUS | closed after N bytes | still open
  one-byte-a-second: closed after N s | still open after N s"""
import resource
import socket
import sys
import threading
import time

host, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
end = time.monotonic() + seconds
results = {}
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))


def connect():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # A small window before the connection, so that unread answers back up
    # into the server soon.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(5)
    s.connect((host, port))
    return s


def never_reads():
    sent = 0
    try:
        s = connect()
        s.settimeout(1)
        request = b"GET /?sort=name HTTP/1.1\r\nHost: x\r\n\r\n"
        while time.monotonic() < end:
            try:
                s.sendall(request)
                sent += 1
            except socket.timeout:
                pass
    except OSError:
        pass
    results["never-reads"] = "sent %d requests" % sent


def idle():
    time.sleep(1)  # after the others have their connections
    kept = []
    for _ in range(1000):
        try:
            kept.append(socket.create_connection((host, port), timeout=2))
        except OSError:
            break
    results["idle"] = "opened %d of 1000" % len(kept)
    while time.monotonic() < end:
        time.sleep(0.2)
    for s in kept:
        s.close()


def big_headers():
    outcome = "still open"
    try:
        s = connect()
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        sent = 0
        line = b"X-Pad: " + b"a" * 1000 + b"\r\n"
        try:
            while sent < 1 << 20 and time.monotonic() < end:
                s.sendall(line)
                sent += len(line)
            s.sendall(b"\r\n")
        except OSError:
            pass
        s.settimeout(max(0.1, end - time.monotonic()))
        try:
            answer = s.recv(100)
            outcome = "answered " + answer.split(b" ")[1].decode() if answer else "closed after %d bytes" % sent
        except socket.timeout:
            pass
        except OSError:
            outcome = "closed after %d bytes" % sent
    except OSError as error:
        outcome = "could not connect: %s" % error
    results["big-headers"] = outcome


def one_byte_a_second():
    started = time.monotonic()
    outcome = None
    try:
        s = connect()
        request = b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 1000
        for byte in request:
            if time.monotonic() >= end:
                break
            try:
                s.sendall(bytes([byte]))
                s.settimeout(1)
                if s.recv(100) == b"":
                    outcome = "closed after %d s" % (time.monotonic() - started)
                    break
            except socket.timeout:
                continue
            except OSError:
                outcome = "closed after %d s" % (time.monotonic() - started)
                break
    except OSError as error:
        outcome = "could not connect: %s" % error
    results["one-byte-a-second"] = outcome or "still open after %d s" % (time.monotonic() - started)


threads = [threading.Thread(target=f) for f in (never_reads, idle, big_headers, one_byte_a_second)]
for t in threads:
    t.start()
for t in threads:
    t.join(seconds + 15)
for name in ("never-reads", "idle", "big-headers", "one-byte-a-second"):
    print("%s: %s" % (name, results.get(name, "did not finish")), flush=True)
