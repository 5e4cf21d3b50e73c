#!/usr/bin/env python3
"""COUNT workstations join HOST at once and stay joined.
  join_and_keep.py HOST COUNT ANSWER_SECONDS HOLD_SECONDS
Connects all, sends all joins, and waits (at most ANSWER_SECONDS) until each
has its answer or its end, then prints one line:
  admitted=A refused=R closed=C silent=S
Admitted sessions send a keep-alive every 5 s, so that none falls silent
while the others join, until HOLD_SECONDS have passed or the program is
ended; they then leave with EXIT messages."""
import selectors
import socket
import sys
import time

KEEP_ALIVE_SECONDS = 5


def mirror(data):
    return bytes(int(f"{b:08b}"[::-1], 2) for b in data)


def frame(text):
    return mirror(text.encode("cp1252")).ljust(1024, b"\0")


def send_quietly(s, data):
    try:
        s.send(data)
    except OSError:
        pass


def main():
    host, count = sys.argv[1], int(sys.argv[2])
    answer_seconds, hold_seconds = float(sys.argv[3]), float(sys.argv[4])
    start = time.monotonic()
    selector = selectors.DefaultSelector()
    pending, admitted = {}, set()
    for number in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.connect_ex((host, 55555))
        pending[s] = {"sent": False, "data": b"", "name": f"STORM{number:05d}"}
        selector.register(s, selectors.EVENT_WRITE)
    refused = closed = 0
    reported = False
    keep_alive = frame("KEEPALIVE~V2.00~STORM~T")
    last_keep_alive = time.monotonic()
    while time.monotonic() - start < hold_seconds:
        for key, _ in selector.select(timeout=0.5):
            s = key.fileobj
            if s in admitted:  # keep-alive answers, or the end of the session
                try:
                    chunk = s.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if not chunk:
                    selector.unregister(s)
                    admitted.discard(s)
                    s.close()
                continue
            state = pending[s]
            try:
                if not state["sent"]:
                    s.send(frame(f"ADDUSER~V2.00~{state['name']}~T{state['name'][5:]}"))
                    state["sent"] = True
                    selector.modify(s, selectors.EVENT_READ)
                    continue
                chunk = s.recv(1024 - len(state["data"]))
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            if chunk:
                state["data"] += chunk
                if len(state["data"]) < 1024:
                    continue
            del pending[s]
            text = mirror(state["data"]).split(b"\0")[0].decode("cp1252", "replace") if chunk else ""
            if text.startswith("ADDED~"):
                admitted.add(s)
                continue
            selector.unregister(s)
            s.close()
            if chunk:
                refused += 1
            else:
                closed += 1
        now = time.monotonic()
        if now - last_keep_alive > KEEP_ALIVE_SECONDS:
            for s in admitted:
                send_quietly(s, keep_alive)
            last_keep_alive = now
        if not reported and (not pending or now - start > answer_seconds):
            print(f"admitted={len(admitted)} refused={refused} closed={closed} silent={len(pending)}", flush=True)
            reported = True
            for s in pending:
                selector.unregister(s)
                s.close()
            pending.clear()
    for s in admitted:
        send_quietly(s, frame("EXIT"))
        s.close()


main()
