#!/usr/bin/env python3
"""One raw session for the server tests, bytes that trv-workstation never sends.
  raw_session.py HOST wrong-version    join with protocol V1.00; prints the decoded answer
  raw_session.py HOST join-and-close   join as RAW, then close without an exit message
  notify-listen PATH OUT               (as: raw_session.py notify PATH OUT) writes each
                                       datagram received on the unix socket PATH to OUT
"""
import socket
import sys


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


def main():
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
    elif mode == "join-and-close":
        s, answer = session(host, "ADDUSER~V2.00~RAW~T2")
        print(answer)
        s.close()


main()
