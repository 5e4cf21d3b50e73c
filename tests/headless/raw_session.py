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
  raw_session.py probe-standin NOTIFY OUT silent|answer [OPTION...]
                                       on UDP port 55555 and the unix socket NOTIFY: writes
                                       "probe" for each probe and each notify datagram to
                                       OUT, in the order they arrive; answers probes
                                       "ServerAlreadyStarted" with "answer"; the
                                       options are the forger's
  raw_session.py forger OUT [OPTION...] answers every probe "ServerAlreadyStarted" and
                                       writes "probe" to OUT for each. Options:
                                       admit: also accepts (and closes) TCP port 55555;
                                       stray=TEXT: first sends TEXT from another port
                                       (and nothing else with quiet);
                                       skip=N: leaves the Nth probe unanswered;
                                       late=MS: answers the probes after the skipped one
                                       MS late
  raw_session.py HOST keep-until-closed SECONDS
                                       tries to join as KEPT for SECONDS; once admitted,
                                       keeps the session until the server ends it and
                                       prints "ended by the server"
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


def probe_standin(notify_path, out_path, answer, options=()):
    settings = dict(o.split("=", 1) if "=" in o else (o, "") for o in options)
    skip = int(settings.get("skip", 0))
    late = int(settings.get("late", 0)) / 1000.0
    probes = 0
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    udp.bind(("0.0.0.0", 55555))
    sockets = [udp]
    listener = None
    if "admit" in settings:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("0.0.0.0", 55555))
        listener.listen(16)
        sockets.append(listener)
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
                    probes += 1
                    if not answer or probes == skip:
                        continue
                    if "stray" in settings:
                        stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        stray.sendto(settings["stray"].encode(), sender)
                        stray.close()
                        time.sleep(0.05)
                        if "quiet" in settings:
                            continue
                    if skip and probes > skip:
                        time.sleep(late)
                    udp.sendto(b"ServerAlreadyStarted", sender)
                elif s is listener:
                    s.accept()[0].close()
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


def keep_until_closed(host, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            s, answer = session(host, "ADDUSER~V2.00~KEPT~T3")
        except OSError:
            time.sleep(0.02)
            continue
        if answer.startswith("ADDED~"):
            break
        s.close()
    else:
        print("never admitted")
        sys.exit(1)
    print("admitted", flush=True)
    s.settimeout(1)
    while time.monotonic() < end:
        try:
            s.sendall(frame("KEEPALIVE"))
            if not s.recv(1024):
                print("ended by the server")
                return
        except socket.timeout:
            continue
        except OSError:
            print("ended by the server")
            return
        time.sleep(0.2)
    print("still admitted")
    sys.exit(1)


def main():
    if sys.argv[1] == "probe-standin":
        probe_standin(sys.argv[2], sys.argv[3], sys.argv[4] == "answer", sys.argv[5:])
    if sys.argv[1] == "forger":
        probe_standin("-", sys.argv[2], True, sys.argv[3:])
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
    elif mode == "keep-until-closed":
        keep_until_closed(host, float(sys.argv[3]))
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


if __name__ == "__main__":
    main()
