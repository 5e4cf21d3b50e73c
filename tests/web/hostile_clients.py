#!/usr/bin/env python3
"""The clients a status page must survive.
  hostile_clients.py mixed HOST PORT SECONDS: all of these at once
  - one that sends requests and never reads the answers
  - 1000 idle connections that send nothing
  - one request with 1 MB of headers
  - one that sends a request one byte a second
Prints one line per client when it is done (or when SECONDS are over):
  never-reads: sent N requests
  idle: opened N of 1000
  big-headers: answered STATUS | closed after N bytes | still open
  one-byte-a-second: closed after N s | still open after N s
  hostile_clients.py slowloris HOST PORT SECONDS ADDRESS...: from each ADDRESS
    as many connections as the server takes (up to 16), each sending a header
    byte every 5 s and connecting again when cut; prints
    slowloris: connected N cut M longest S s
  hostile_clients.py admin HOST PORT TOKEN ADDRESS COUNT: COUNT requests for
    /metrics with the token from ADDRESS, one after another; prints
    admin: answered N of COUNT slowest S ms
  hostile_clients.py unread HOST PORT SECONDS COUNT PATH: COUNT connections
    that ask for PATH and never read, held SECONDS; prints
    unread: sent N of COUNT"""
import resource
import select
import socket
import sys
import threading
import time

mode = sys.argv[1]
host, port = sys.argv[2], int(sys.argv[3])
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


def mixed():
    threads = [threading.Thread(target=f) for f in (never_reads, idle, big_headers, one_byte_a_second)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(seconds + 15)
    for name in ("never-reads", "idle", "big-headers", "one-byte-a-second"):
        print("%s: %s" % (name, results.get(name, "did not finish")), flush=True)


def slowloris(addresses):
    lock = threading.Lock()
    tally = {"connected": 0, "cut": 0, "longest": 0.0}

    def one(address):
        while time.monotonic() < end:
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.bind((address, 0))
                s.settimeout(2)
                s.connect((host, port))
            except OSError:
                time.sleep(0.5)  # refused: the server's limit for this address
                continue
            started = time.monotonic()
            with lock:
                tally["connected"] += 1
            request = b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 1000
            cut = False
            for byte in request:
                if time.monotonic() >= end:
                    break
                try:
                    s.sendall(bytes([byte]))
                    s.settimeout(max(0.1, min(5, end - time.monotonic())))
                    if s.recv(100) == b"":
                        cut = True
                        break
                except socket.timeout:
                    continue
                except OSError:
                    cut = True
                    break
            held = time.monotonic() - started
            s.close()
            with lock:
                tally["cut"] += 1 if cut else 0
                tally["longest"] = max(tally["longest"], held)

    threads = [threading.Thread(target=one, args=(a,)) for a in addresses for _ in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(seconds + 15)
    print("slowloris: connected %d cut %d longest %d s" % (tally["connected"], tally["cut"], tally["longest"]),
          flush=True)


def admin(token, address, count):
    answered, slowest = 0, 0.0
    for _ in range(count):
        started = time.monotonic()
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((address, 0))
            s.settimeout(5)
            s.connect((host, port))
            s.sendall(("GET /metrics HTTP/1.1\r\nHost: %s:%d\r\nAuthorization: Bearer %s\r\n"
                       "Connection: close\r\n\r\n" % (host, port, token)).encode())
            answer = b""
            while True:
                data = s.recv(65536)
                if not data:
                    break
                answer += data
            s.close()
            if answer.startswith(b"HTTP/1.1 200"):
                answered += 1
        except OSError:
            pass
        slowest = max(slowest, time.monotonic() - started)
        time.sleep(0.5)
    print("admin: answered %d of %d slowest %d ms" % (answered, count, slowest * 1000), flush=True)


def unread(count, path):
    kept, sent, statuses = [], 0, {}
    for _ in range(count):
        try:
            s = connect()
            s.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\n\r\n" % path).encode())
            kept.append(s)
            sent += 1
        except OSError:
            pass
    # The status lines only, as they come: the rest stays unread.
    waiting = list(kept)
    while waiting and time.monotonic() < end:
        readable, _, _ = select.select(waiting, [], [], max(0, min(1, end - time.monotonic())))
        for s in readable:
            try:
                status = s.recv(12).split(b" ")[1].decode()
            except (OSError, IndexError):
                status = "closed"
            statuses[status] = statuses.get(status, 0) + 1
            waiting.remove(s)
    if waiting:
        statuses["none"] = len(waiting)
    while time.monotonic() < end:
        time.sleep(0.2)
    for s in kept:
        s.close()
    print("unread: sent %d of %d, answers %s" % (sent, count, " ".join(
        "%s:%d" % item for item in sorted(statuses.items()))), flush=True)


if mode == "mixed":
    seconds = float(sys.argv[4])
    end = time.monotonic() + seconds
    mixed()
elif mode == "slowloris":
    seconds = float(sys.argv[4])
    end = time.monotonic() + seconds
    slowloris(sys.argv[5:])
elif mode == "admin":
    admin(sys.argv[4], sys.argv[5], int(sys.argv[6]))
elif mode == "unread":
    seconds = float(sys.argv[4])
    end = time.monotonic() + seconds
    unread(int(sys.argv[5]), sys.argv[6])
