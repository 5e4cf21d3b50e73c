#!/usr/bin/env python3
"""Joins and exits from one host as fast as it can, each with the longest name
of control bytes (a thousand names a thread), for the server's usage history.
  flood.py HOST SECONDS THREADS   prints "admitted N" (answered ADDED~) and "sent N"
"""
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "headless"))
from raw_session import frame, read_frame  # noqa: E402


EXIT = frame("EXIT")


def flood(host, deadline, first, counts, lock):
    admitted = sent = 0
    i = first
    while time.monotonic() < deadline:
        i += 1
        # A thousand names a thread, each back again and again.
        head = f"ADDUSER~V2.00~{first + i % 1000:08d}"
        tail = f"~F{i}"
        # The whole join 1,023 bytes: the rest of the name control bytes.
        text = head + "\x01" * (1023 - len(head) - len(tail)) + tail
        try:
            s = socket.create_connection((host, 55555), timeout=5)
            s.sendall(frame(text))
            sent += 1
            if read_frame(s).startswith("ADDED~"):
                admitted += 1
                s.sendall(EXIT)
            s.close()
        except OSError:
            time.sleep(0.01)
    with lock:
        counts[0] += admitted
        counts[1] += sent


def main():
    host, seconds, threads = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    deadline = time.monotonic() + seconds
    counts, lock = [0, 0], threading.Lock()
    workers = [threading.Thread(target=flood, args=(host, deadline, t * 10000000, counts, lock)) for t in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print(f"admitted {counts[0]}")
    print(f"sent {counts[1]}")


main()
