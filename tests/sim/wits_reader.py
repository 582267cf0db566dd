#!/usr/bin/env python3
"""A WITS Level 0 receiver: reads records from TCP connections or a serial line and writes each
one as a JSON line, so a test can check what a sender put on the wire, byte for byte.

The format as a receiver expects it: a record is the line "&&", then one line per item (four
digits: record type and item number, then the value at once), then the line "!!". Every line
ends in CR LF. Record 01 item 05 is the date YYMMDD, item 06 the time HHMMSS.

Where it reads:
  --connect HOST:PORT  as TCP client; --clients N opens N connections at once
  --link PATH          the device end of a pty pair (serial line)
  --no-read            connects and never reads (a receiver that hangs); --rcvbuf sets the
                       system's receive buffer before connecting
  --sink               reads and throws the bytes away (a receiver that keeps up at any rate);
                       prints "BYTES N" for all clients together when it stops
Writes one JSON object per record to --out FILE:
  {"client": k, "raw": the record's bytes as Latin-1 text, "items": [[code, value], ...],
   "faults": [what does not follow the format]}
Prints "CONNECTED N" once all connections are up (or the line is open), "GOT N;" after the N-th
record of all clients together, "CLOSED k" when the sender closes connection k.
Standard input: "quit" or its end stops it.
"""
import argparse
import json
import os
import select
import socket
import sys
import termios
import time


def parse_record(raw):
    """Items and faults of one record's bytes (from "&&" through "!!" CR LF)."""
    faults = []
    items = []
    text = raw.decode("latin-1")
    if not text.endswith("\r\n"):
        faults.append("record does not end in CR LF")
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    for n, line in enumerate(lines):
        if "\n" in line or "\r" in line:
            faults.append("line %d ends in a bare CR or LF" % n)
    if not lines or lines[0] != "&&":
        faults.append("no && line first")
    if not lines or lines[-1] != "!!":
        faults.append("no !! line last")
    for line in lines[1:-1]:
        code, value = line[:4], line[4:]
        if len(code) != 4 or not code.isdigit():
            faults.append("not an item line: %r" % line)
            continue
        if code[:2] == "00" or code[2:] == "00":
            faults.append("no such item: %s" % code)
        if value == "":
            faults.append("item %s without a value" % code)
        items.append([code, value])
    codes = [c for c, _ in items]
    if codes[:2] != ["0105", "0106"]:
        faults.append("date and time do not lead")
    else:
        d, t = items[0][1], items[1][1]
        if len(d) != 6 or not d.isdigit() or not (1 <= int(d[2:4]) <= 12) or not (1 <= int(d[4:]) <= 31):
            faults.append("date is not YYMMDD: %r" % d)
        if len(t) != 6 or not t.isdigit() or int(t[:2]) > 23 or int(t[2:4]) > 59 or int(t[4:]) > 59:
            faults.append("time is not HHMMSS: %r" % t)
    if len(set(codes)) != len(codes):
        faults.append("an item twice")
    for code, value in items[2:]:
        try:
            float(value)
        except ValueError:
            faults.append("item %s is not a number: %r" % (code, value))
    return items, faults


class Stream:
    def __init__(self, k):
        self.k = k
        self.buf = b""

    def take(self, data, emit):
        self.buf += data
        while True:
            start = self.buf.find(b"&&\r\n")
            if start < 0:
                # Keep a possible start of "&&\r\n" only.
                self.buf = self.buf[-3:]
                return
            end = self.buf.find(b"!!\r\n", start)
            if end < 0:
                if start:
                    emit(self.k, None, self.buf[:start])
                self.buf = self.buf[start:]
                return
            if start:
                emit(self.k, None, self.buf[:start])
            emit(self.k, self.buf[start:end + 4], None)
            self.buf = self.buf[end + 4:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--connect")
    ap.add_argument("--clients", type=int, default=1)
    ap.add_argument("--link")
    ap.add_argument("--out", default=os.devnull)
    ap.add_argument("--no-read", action="store_true")
    ap.add_argument("--rcvbuf", type=int, default=0)
    ap.add_argument("--sink", action="store_true")
    a = ap.parse_args()

    out = open(a.out, "w")
    got = [0]

    def emit(k, raw, outside):
        if raw is None:
            out.write(json.dumps({"client": k, "raw": outside.decode("latin-1"), "items": [],
                                  "faults": ["bytes outside a record"]}) + "\n")
            out.flush()
            return
        items, faults = parse_record(raw)
        out.write(json.dumps({"client": k, "raw": raw.decode("latin-1"), "items": items, "faults": faults}) + "\n")
        out.flush()
        got[0] += 1
        print("GOT %d;" % got[0], flush=True)

    sources = {}
    if a.link:
        fd = os.open(a.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        attrs = termios.tcgetattr(fd)
        attrs[0] = 0
        attrs[1] = 0
        attrs[3] = 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        sources[fd] = (Stream(0), None)
        print("READY", flush=True)
    else:
        host, _, port = a.connect.rpartition(":")
        for k in range(a.clients):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if a.rcvbuf:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, a.rcvbuf)
            s.connect((host, int(port)))
            s.setblocking(False)
            sources[s.fileno()] = (Stream(k), s)
    print("CONNECTED %d" % len(sources), flush=True)

    stdin = sys.stdin.fileno()
    total = [0]
    try:
        serve(a, sources, stdin, emit, total)
    finally:
        if a.sink:
            print("BYTES %d" % total[0], flush=True)


def serve(a, sources, stdin, emit, total):
    while True:
        watch = [stdin] + ([] if a.no_read else list(sources))
        ready, _, _ = select.select(watch, [], [], 1.0)
        for fd in ready:
            if fd == stdin:
                line = os.read(stdin, 4096)
                if not line or b"quit" in line:
                    return
                continue
            stream, sock = sources[fd]
            try:
                data = sock.recv(65536) if sock else os.read(fd, 65536)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                if sock:
                    print("CLOSED %d" % stream.k, flush=True)
                    sock.close()
                    del sources[fd]
                continue
            total[0] += len(data)
            if not a.sink:
                stream.take(data, emit)


if __name__ == "__main__":
    main()
