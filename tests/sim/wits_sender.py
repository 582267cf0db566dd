#!/usr/bin/env python3
"""A wellsite data sender speaking WITS Level 0, on one end of a pty pair or over TCP.

A record is a line "&&", one line per item (four-digit item code, then the value at once), and
a line "!!"; lines end in CR LF (LF alone with --lf).

Where it speaks:
  --link PATH          the device end of a pty pair (serial line)
  --connect HOST:PORT  as TCP client of the program (the program is the server)
  --listen PORT        as TCP server on 127.0.0.1 (0: any free port); the program connects. One
                       connection at a time; a closed one is replaced by the next that comes.
Prints "READY <port>" once it can send (--listen: listening; --connect: connected).

Control lines on stdin (one per line):
  "record L1 L2 ..."   one record whose item lines are L1, L2 ... as given ("01083650.40")
  "records N"          N generated records: record k holds 0108 = B + k (B: --base, 1000 unless
                       given), 0110 = 2000 + k / 10
  "paced N MS"         N generated records, MS milliseconds apart (the first at once), kept to
                       the monotonic clock; "SENT k" as each goes out, "PACED" after the last
  "gaps MS1 MS2 ..."   a generated record at once, then one after each gap in turn, as "paced"
  "long N [H ...] [/ T ...]"  one record: the item lines H, N item lines (0141 = line number),
                       the item lines T, then "!!"
  "cut L1 L2 ..."      "&&" and these lines, and never the "!!": a record broken off
  "send TEXT"          raw text with \\r \\n \\t \\0 \\xNN escapes
  "knob NAME VALUE"    changes a fault knob (--garbage 0/1, --split N, --lf 0/1)
  "drop"               closes the TCP connection (a sender that stops); --listen takes the next
  "play FILE"          plays a plan (JSON) as it stands, at its times: {"steps": [{"seq": k,
                       "at_ms": t (from the start of the play), "drop": true to close the
                       connection first (with --connect a new one is made at once), "pieces":
                       [texts written one after another, Latin-1], "piece_gaps_ms": [pause
                       before each piece]}]}. Prints "PLAYED k SENT" after each step, or
                       "PLAYED k NOBODY" when some of it went out while nobody was connected,
                       then "PLAYDONE <seqs sent to nobody, comma-separated>"
  "sync"               answers SYNCED once everything before it has gone out
  "quit"               exits
Fault knobs: --garbage (a line of noise before each record), --split N (each write in pieces of
N bytes, 2 ms apart), --lf (LF alone ends lines), --reconnect (with --connect: a connection the
program closes is made again at once, as a sender does that keeps its link up; prints
"RECONNECTED" each time).
Companions (--companion KIND, with --connect): connections that are no sender, beside one.
  idle     connects and sends nothing; --reconnect: a connection the program closes is made
           again. Prints "CLOSED" when the program closes it.
  scanner  --rate N connections a second, each closed at once (--rst: reset, not closed);
           prints "SCANNED k" every 100 connections
  probe    a connection every --every MS, which sends --say TEXT (escapes as "send"; none
           when empty), waits a moment and closes; prints "PROBED k" each time
What the program sends back is read whole records at a time: each one received prints
"HEARD <its item lines joined by |>". A TCP connection the program closes prints "CLOSED".
"""
import argparse
import collections
import json
import os
import select
import socket
import struct
import sys
import termios
import time

NOISE = "#~ noise between records ~#"


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape")


class Sender:
    def __init__(self, a):
        self.a = a
        self.fd = None
        self.sock = None
        self.server = None
        self.heard = b""
        self.count = 0
        # Due times (monotonic seconds) of the paced records still to send.
        self.due = collections.deque()
        # The steps of a plan still to play, each with its due time; the seqs sent to nobody.
        self.plan = collections.deque()
        self.nobody = []
        if a.link:
            self.fd = os.open(a.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            self.port = 0
        elif a.connect:
            self.connect()
            self.port = self.sock.getpeername()[1]
        else:
            self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.server.bind(("127.0.0.1", a.listen))
            self.server.listen(4)
            self.server.setblocking(False)
            self.port = self.server.getsockname()[1]

    def connect(self):
        host, _, port = self.a.connect.rpartition(":")
        deadline = time.monotonic() + 10
        while True:
            try:
                self.sock = socket.create_connection((host, int(port)), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.setblocking(False)

    # --- output -----------------------------------------------------------------------
    def eol(self):
        return "\n" if self.a.lf else "\r\n"

    def write_raw(self, data):
        """Writes all of data; False when nobody was connected to take it."""
        while data:
            try:
                if self.fd is not None:
                    k = os.write(self.fd, data)
                elif self.sock is not None:
                    k = self.sock.send(data)
                else:
                    return False  # nobody connected: what is sent is lost, as on a real line
                data = data[k:]
            except BlockingIOError:
                select.select([], [self.fd if self.fd is not None else self.sock], [], 0.05)
            except OSError:
                return False
        return True

    def write(self, text):
        data = text.encode("latin-1")
        if self.a.split <= 0:
            self.write_raw(data)
            return
        for i in range(0, len(data), self.a.split):
            self.write_raw(data[i:i + self.a.split])
            if self.fd is not None:
                termios.tcdrain(self.fd)
            time.sleep(0.002)

    def record_text(self, lines, close=True):
        e = self.eol()
        text = (NOISE + e if self.a.garbage else "") + "&&" + e + "".join(l + e for l in lines)
        return text + ("!!" + e if close else "")

    def generated(self):
        self.count += 1
        k = self.count
        return self.record_text(["0108%.2f" % (self.a.base + k), "0110%.2f" % (2000 + k / 10.0)])

    def pace(self, gaps_ms):
        # Each due time counts from the one before, not from when it was met: no drift.
        at = time.monotonic()
        self.due.append(at)
        for gap in gaps_ms:
            at += gap / 1000.0
            self.due.append(at)

    def play_due(self):
        while self.plan and self.plan[0][0] <= time.monotonic():
            _, step = self.plan.popleft()
            if step.get("drop") and self.sock is not None:
                self.sock.close()
                self.sock = None
                if self.a.connect:
                    self.connect()
            whole = True
            gaps = step.get("piece_gaps_ms") or []
            for i, piece in enumerate(step.get("pieces", [])):
                if i < len(gaps) and gaps[i] > 0:
                    time.sleep(gaps[i] / 1000.0)
                if self.server is not None and self.sock is None:
                    self.accept_waiting()
                whole = self.write_raw(piece.encode("latin-1")) and whole
                if self.fd is not None:
                    termios.tcdrain(self.fd)
            if not whole:
                self.nobody.append(str(step["seq"]))
            sys.stdout.write("PLAYED %d %s\n" % (step["seq"], "SENT" if whole else "NOBODY"))
            if not self.plan:
                sys.stdout.write("PLAYDONE %s\n" % ",".join(self.nobody))
            sys.stdout.flush()

    def accept_waiting(self):
        """Takes a connection that waits (with --listen): the first stands, a second is closed.
        What select saw may be gone by now (taken by a step played meanwhile, or reset)."""
        while select.select([self.server], [], [], 0)[0]:
            if self.sock is not None and self.peer_closed():
                # The one standing has gone: the newcomer takes its place, not the door.
                self.drop(said=True)
            try:
                conn, _ = self.server.accept()
            except (BlockingIOError, InterruptedError, ConnectionAbortedError):
                return
            if self.sock is not None:
                conn.close()
                continue
            conn.setblocking(False)
            self.sock = conn
            sys.stdout.write("ACCEPTED\n")
            sys.stdout.flush()

    def send_due(self):
        while self.due and self.due[0] <= time.monotonic():
            self.due.popleft()
            self.write(self.generated())
            sys.stdout.write("SENT %d\n" % self.count)
            if not self.due:
                sys.stdout.write("PACED\n")
            sys.stdout.flush()

    # --- input ------------------------------------------------------------------------
    def listen(self, data):
        self.heard += data.replace(b"\r", b"")
        while b"!!\n" in self.heard:
            rec, self.heard = self.heard.split(b"!!\n", 1)
            body = rec.split(b"&&\n", 1)[-1]
            lines = [l.decode("latin-1") for l in body.split(b"\n") if l]
            sys.stdout.write("HEARD %s\n" % "|".join(lines))
            sys.stdout.flush()

    def peer_closed(self):
        """Whether the connection standing was closed by its peer (its end is waiting unread)."""
        if not select.select([self.sock], [], [], 0)[0]:
            return False
        try:
            return self.sock.recv(1, socket.MSG_PEEK) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True

    def drop(self, said=False):
        if said:
            sys.stdout.write("CLOSED\n")
            sys.stdout.flush()
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if said and self.a.connect and self.a.reconnect:
            self.connect()
            sys.stdout.write("RECONNECTED\n")
            sys.stdout.flush()

    # --- control ----------------------------------------------------------------------
    def control(self, line):
        word, _, rest = line.rstrip("\n").partition(" ")
        if word == "record":
            self.write(self.record_text(rest.split()))
            self.count += 1
            sys.stdout.write("SENT %d\n" % self.count)
        elif word == "records":
            out = [self.generated() for _ in range(int(rest))]
            self.write("".join(out))
            sys.stdout.write("SENT %d\n" % self.count)
        elif word == "paced":
            n, ms = rest.split()
            self.pace([int(ms)] * (int(n) - 1))
            self.send_due()
        elif word == "gaps":
            self.pace([int(ms) for ms in rest.split()])
            self.send_due()
        elif word == "long":
            e = self.eol()
            words = rest.split()
            n = int(words[0])
            head, _, tail = " ".join(words[1:]).partition("/")
            chunk = []
            self.write("&&" + e + "".join(l + e for l in head.split()))
            for i in range(1, n + 1):
                chunk.append("0141%d%s" % (i, e))
                if len(chunk) == 1000:
                    self.write("".join(chunk))
                    chunk = []
            self.write("".join(chunk) + "".join(l + e for l in tail.split()) + "!!" + e)
            sys.stdout.write("LONG SENT\n")
        elif word == "cut":
            self.write(self.record_text(rest.split(), close=False))
            sys.stdout.write("CUT SENT\n")
        elif word == "send":
            self.write(unescape(rest))
            sys.stdout.write("SENT RAW\n")
        elif word == "knob":
            name, _, value = rest.partition(" ")
            old = getattr(self.a, name)
            setattr(self.a, name, value in ("1", "true", "yes") if isinstance(old, bool) else int(value))
            sys.stdout.write("KNOB SET\n")
        elif word == "play":
            with open(rest.strip()) as f:
                steps = json.load(f)["steps"]
            start = time.monotonic()
            self.nobody = []
            for step in steps:
                self.plan.append((start + step.get("at_ms", 0) / 1000.0, step))
            if not self.plan:
                sys.stdout.write("PLAYDONE \n")
            self.play_due()
        elif word == "drop":
            self.drop()
            sys.stdout.write("DROPPED\n")
        elif word == "sync":
            if self.fd is not None:
                termios.tcdrain(self.fd)
            sys.stdout.write("SYNCED\n")
        elif word == "quit":
            return False
        sys.stdout.flush()
        return True

    def run(self):
        sys.stdout.write("READY %d\n" % self.port)
        sys.stdout.flush()
        control = sys.stdin.fileno()
        pending = b""
        while True:
            watch = [control]
            if self.fd is not None:
                watch.append(self.fd)
            if self.sock is not None:
                watch.append(self.sock)
            if self.server is not None:
                watch.append(self.server)
            wait = 0.05
            if self.due:
                wait = min(wait, max(0.0, self.due[0] - time.monotonic()))
            if self.plan:
                wait = min(wait, max(0.0, self.plan[0][0] - time.monotonic()))
            r, _, _ = select.select(watch, [], [], wait)
            self.send_due()
            self.play_due()
            if self.server is not None and self.server in r:
                self.accept_waiting()
            if self.fd is not None and self.fd in r:
                try:
                    self.listen(os.read(self.fd, 4096))
                except (BlockingIOError, OSError):
                    pass
            if self.sock is not None and self.sock in r:
                try:
                    data = self.sock.recv(4096)
                    if data:
                        self.listen(data)
                    else:
                        self.drop(said=True)
                except BlockingIOError:
                    pass
                except OSError:
                    # reset by the program: the next connection is taken
                    self.drop(said=True)
            if control in r:
                data = os.read(control, 4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if not self.control(line.decode("latin-1") + "\n"):
                        return


class Companion:
    """A connection, or many, that is no sender: an idle connector, a port scanner, a probe."""

    def __init__(self, a):
        self.a = a
        host, _, port = a.connect.rpartition(":")
        self.address = (host, int(port))
        self.sock = None
        self.count = 0

    def say(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def open(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(2)
        try:
            s.connect(self.address)
        except OSError:
            s.close()
            return None
        return s

    def tick(self):
        """One step of its kind; the seconds until the next."""
        kind = self.a.companion
        if kind == "idle":
            if self.sock is None and (self.count == 0 or self.a.reconnect):
                self.sock = self.open()
                self.count += 1
            return 0.05
        if kind == "scanner":
            s = self.open()
            if s is not None:
                if self.a.rst:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
            self.count += 1
            if self.count % 100 == 0:
                self.say("SCANNED %d" % self.count)
            return 1.0 / max(1, self.a.rate)
        # probe
        s = self.open()
        if s is not None:
            if self.a.say:
                try:
                    s.sendall(unescape(self.a.say).encode("latin-1"))
                    s.settimeout(0.05)
                    s.recv(4096)
                except OSError:
                    pass
            s.close()
        self.count += 1
        self.say("PROBED %d" % self.count)
        return self.a.every / 1000.0

    def run(self):
        self.say("READY 0")
        control = sys.stdin.fileno()
        due = time.monotonic()
        while True:
            watch = [control] + ([self.sock] if self.sock is not None else [])
            r, _, _ = select.select(watch, [], [], max(0.0, due - time.monotonic()))
            if self.sock is not None and self.sock in r:
                try:
                    data = self.sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    # The program let it go.
                    self.sock.close()
                    self.sock = None
                    self.say("CLOSED")
            if control in r:
                data = os.read(control, 4096)
                if not data or b"quit" in data:
                    return
            if time.monotonic() >= due:
                due = time.monotonic() + self.tick()


def main():
    p = argparse.ArgumentParser()
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--link")
    g.add_argument("--connect")
    g.add_argument("--listen", type=int)
    p.add_argument("--garbage", action="store_true")
    p.add_argument("--split", type=int, default=0)
    p.add_argument("--lf", action="store_true")
    p.add_argument("--reconnect", action="store_true")
    p.add_argument("--base", type=int, default=1000)
    p.add_argument("--companion", choices=["idle", "scanner", "probe"])
    p.add_argument("--rate", type=int, default=100)
    p.add_argument("--rst", action="store_true")
    p.add_argument("--every", type=int, default=1000)
    p.add_argument("--say", default="")
    a = p.parse_args()
    if a.companion:
        Companion(a).run()
    else:
        Sender(a).run()


if __name__ == "__main__":
    main()
