#!/usr/bin/env python3
"""Many workstations joining at once, for the server tests.
  join_storm.py HOST COUNT SECONDS hold    COUNT join at once and stay SECONDS
                                           (those the server never answers too);
                                           prints how many were admitted
  join_storm.py HOST COUNT SECONDS churn   rounds of COUNT joins, each then
                                           leaving, until SECONDS have passed;
                                           prints the rounds
Names are long, so that the server's status file is long too.
"""
import select
import socket
import sys
import time


def mirror(data):
    return bytes(int(f"{b:08b}"[::-1], 2) for b in data)


def frame(text):
    return mirror(text.encode("latin-1")).ljust(1024, b"\0")


def join_all(host, count, wait):
    sockets = []
    for i in range(count):
        s = socket.socket()
        s.settimeout(5)
        try:
            s.connect((host, 55555))
            s.sendall(frame(f"ADDUSER~V2.00~STORM-{i:04d}-{'x' * 400}~S{i}"))
        except OSError:
            s.close()
            continue
        s.setblocking(False)
        sockets.append(s)
    pending = {s: b"" for s in sockets}
    admitted = 0
    deadline = time.monotonic() + wait
    while pending and time.monotonic() < deadline:
        ready, _, _ = select.select(list(pending), [], [], 0.2)
        for s in ready:
            try:
                chunk = s.recv(1024 - len(pending[s]))
            except OSError:
                chunk = b""
            if not chunk:
                del pending[s]
                continue
            pending[s] += chunk
            if len(pending[s]) == 1024:
                del pending[s]
                admitted += 1
    return sockets, admitted


def leave(sockets):
    for s in sockets:
        try:
            s.setblocking(True)
            s.settimeout(1)
            s.sendall(frame("EXIT"))
        except OSError:
            pass
        s.close()


def main():
    host, count, seconds, mode = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    start = time.monotonic()
    if mode == "hold":
        sockets, admitted = join_all(host, count, seconds)
        print(f"admitted {admitted} of {len(sockets)}", flush=True)
        time.sleep(max(0.0, seconds - (time.monotonic() - start)))
        leave(sockets)
    else:
        rounds = 0
        while time.monotonic() - start < seconds:
            sockets, _ = join_all(host, count, 10)
            time.sleep(0.3)
            leave(sockets)
            rounds += 1
        print(f"rounds {rounds}", flush=True)


main()
