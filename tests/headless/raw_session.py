#!/usr/bin/env python3
"""One raw session for the server tests, bytes that trv-workstation never sends.
  raw_session.py HOST wrong-version    join with protocol V1.00; prints the decoded answer
  raw_session.py HOST join-and-close   join as RAW, then close without an exit message
  raw_session.py HOST join-and-hold SECONDS
                                       join as SILENT, then send nothing for SECONDS
  notify-listen PATH OUT               (as: raw_session.py notify PATH OUT) writes each
                                       datagram received on the unix socket PATH to OUT
  raw_session.py HOST keep SECONDS     join as KEPT, send a keep-alive every 50 ms for
                                       SECONDS; prints the slowest round trip in ms
  raw_session.py probe-standin NOTIFY OUT silent|answer
                                       on UDP port 55555 and the unix socket NOTIFY: writes
                                       "probe" for each probe and each notify datagram to
                                       OUT, in the order they arrive; answers probes
                                       "ServerAlreadyStarted" with "answer"
  raw_session.py forger OUT            answers every probe "ServerAlreadyStarted" and
                                       writes "probe" to OUT for each
"""
import os
import select
import socket
import sys
import time


def mirror(data):
    return bytes(int(f"{b:08b}"[::-1], 2) for b in data)


def frame(text):
    return mirror(text.encode("latin-1")).ljust(1024, b"\0")


def read_frame(s):
    data = b""
    while len(data) < 1024:
        chunk = s.recv(1024 - len(data))
        if not chunk:
            break
        data += chunk
    return mirror(data).split(b"\0")[0].decode("latin-1")


def session(host, join_text):
    s = socket.create_connection((host, 55555), timeout=10)
    s.sendall(frame(join_text))
    answer = read_frame(s)
    return s, answer


def is_probe(data):
    fields = [f for f in data.split(b"\0")[0].split(b"_")]
    if fields and fields[-1] == b"":
        fields.pop()
    return len(fields) == 3 and fields[0] == b"FindTorvaneLicenseServer" and fields[1] == b"V2.00"


def probe_standin(notify_path, out_path, answer):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    udp.bind(("0.0.0.0", 55555))
    sockets = [udp]
    if notify_path != "-":
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(notify_path)
        sockets.append(notify)
    with open(out_path, "ab", buffering=0) as out:
        out.write(b"listening\n")
        while True:
            for s in select.select(sockets, [], [])[0]:
                if s is udp:
                    data, sender = udp.recvfrom(2048)
                    if not is_probe(data):
                        continue
                    out.write(b"probe\n")
                    if answer:
                        udp.sendto(b"ServerAlreadyStarted", sender)
                else:
                    out.write(s.recv(4096) + b"\n")


def keep(host, seconds):
    s, answer = session(host, "ADDUSER~V2.00~KEPT~T3")
    if not answer.startswith("ADDED~"):
        print("not admitted:", answer)
        sys.exit(1)
    s.settimeout(5)
    slowest = 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.monotonic()
        s.sendall(frame("KEEPALIVE"))
        data = b""
        try:
            while len(data) < 1024:
                chunk = s.recv(1024 - len(data))
                if not chunk:
                    print("closed by the server")
                    sys.exit(1)
                data += chunk
        except socket.timeout:
            print("no answer within 5000 ms")
            sys.exit(1)
        slowest = max(slowest, time.monotonic() - started)
        time.sleep(0.05)
    s.sendall(frame("EXIT"))
    print("slowest %d ms" % (slowest * 1000))


def main():
    if sys.argv[1] == "probe-standin":
        probe_standin(sys.argv[2], sys.argv[3], sys.argv[4] == "answer")
    if sys.argv[1] == "forger":
        probe_standin("-", sys.argv[2], True)
    if sys.argv[1] == "notify":
        server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        server.bind(sys.argv[2])
        with open(sys.argv[3], "ab", buffering=0) as out:
            while True:
                out.write(server.recv(4096) + b"\n")
    host, mode = sys.argv[1], sys.argv[2]
    if mode == "wrong-version":
        s, answer = session(host, "ADDUSER~V1.00~OLD~T1")
        print(answer)
    elif mode == "keep":
        keep(host, float(sys.argv[3]))
    elif mode == "join-and-hold":
        s, answer = session(host, "ADDUSER~V2.00~SILENT~T4")
        print(answer, flush=True)
        time.sleep(float(sys.argv[3]))
    elif mode == "join-and-close":
        s, answer = session(host, "ADDUSER~V2.00~RAW~T2")
        print(answer)
        s.close()


main()
