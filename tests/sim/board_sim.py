#!/usr/bin/env python3
"""Acquisition board simulator on one end of a pty pair.

Speaks the board command protocol: the command-mode word answered with "OK", run mode
streaming fixed-width records, the "p" channel dump in the V3, V4, V5 and NUVO forms, echo and
non-echo boards, offset/gain/alarm/counter/calibration/clock/factory commands. Fault knobs
stand in for what a rig sees: split replies, late echoes, silence, garbage and NUL bytes, dump or run-mode
lines of pure noise, a board unplugged in the middle of a dump. Like a board, it refuses a
number written with an exponent.

Control lines on stdin (one per line): "burst <lines> <width>" sends numbered lines,
"send <text>" sends text with \\r \\n \\t \\0 escapes, "knob <name> <value>" changes a fault knob,
"sync" answers SYNCED once everything received so far is handled, "reset <options>" puts the
board back to its start with the options given as a JSON list of command-line arguments (the
line stays open, so one simulator serves a whole table of cases),
"unplug" closes the line and exits,
"quit" exits. The simulator prints READY on stdout once the line is open, and DUMP LINE <n>
after each line of a dump.
"""
import argparse
import decimal
import json
import os
import re
import select
import sys
import termios
import time

CHANNELS = {"V3": 18, "V4": 18, "V5": 22, "NUVOA": 4, "NUVOB": 10}


def default_table(n):
    table = {}
    for c in range(1, n + 1):
        table[str(c)] = {
            "offset": -0.25 * c,
            "gain": 1.25,
            "upper": (90.0 + c) if c % 2 == 0 else None,
            "lower": None if c % 3 else 10.0 * c,
        }
    return table


def num(v):
    # Plain decimal text, no trailing zeros, never an exponent.
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    text = format(decimal.Decimal(repr(float(v))), "f")
    return text.rstrip("0").rstrip(".") if "." in text else text


def board_number(text):
    # A board reads plain decimal numbers only: an exponent is refused.
    if not re.fullmatch(r"-?(\d+\.?\d*|\.\d+)", text):
        raise ValueError(text)
    return float(text)


class Board:
    def __init__(self, a, fd=None):
        self.a = a
        self.n = a.channels or CHANNELS[a.version]
        self.fd = fd if fd is not None else os.open(a.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.mode = a.start_mode
        self.calibrating = None
        self.buf = b""
        self.table = default_table(self.n)
        self.counters = {}
        self.formats = {}
        self.clock = ""
        self.last_record = 0.0
        self.stream_from = time.monotonic() + a.stream_delay / 1000.0
        self.readings = [float(x) for x in a.c_readings.split(",")] if a.c_readings else []
        self.k_readings = [float(x) for x in a.k_readings.split(",")] if a.k_readings else []
        self.log = open(a.log, "a") if a.log else None
        self.raw = open(a.raw, "ab") if a.raw else None
        if a.state and os.path.exists(a.state) and os.path.getsize(a.state) > 0:
            with open(a.state) as f:
                self.table.update(json.load(f).get("channels", {}))
        self.save_state()

    # --- output -----------------------------------------------------------------------
    def write(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        step = self.a.split if self.a.split > 0 else len(data) or 1
        for i in range(0, len(data), step):
            chunk = data[i:i + step]
            while chunk:
                try:
                    k = os.write(self.fd, chunk)
                    chunk = chunk[k:]
                except BlockingIOError:
                    time.sleep(0.001)
            if self.a.split > 0:
                time.sleep(self.a.split_gap / 1000.0)

    def save_state(self):
        if not self.a.state:
            return
        tmp = self.a.state + ".tmp"
        with open(tmp, "w") as f:
            json.dump({"channels": self.table, "counters": self.counters, "formats": self.formats,
                       "clock": self.clock, "mode": self.mode, "calibrating": self.calibrating}, f)
        os.replace(tmp, self.a.state)

    def note(self, cmd):
        if self.log:
            self.log.write(cmd.replace("\\", "\\\\").replace("\t", "\\t").replace("\0", "\\0") + "\n")
            self.log.flush()

    def silent(self, what):
        return self.a.silent in (what, "all")

    # --- the dump ---------------------------------------------------------------------
    def channel_line(self, c):
        ch = self.table[str(c)]
        fields = [str(c), num(ch["offset"]), num(ch["gain"]),
                  "NS" if ch["upper"] is None else num(ch["upper"]),
                  "NS" if ch["lower"] is None else num(ch["lower"])]
        if self.a.echo:
            fields += ["0", "0"]
        sep = "\t" if self.a.version.startswith("NUVO") else "  "
        line = sep.join(fields)
        if self.a.garbage:
            line = "\0#" + line.replace(sep, sep + "\0", 1) + "\0"
        return line

    def dump(self):
        if self.silent("dump"):
            return
        eol = "\r\n"
        lines = ["BOARD " + self.a.version, self.a.heading]
        lines += [self.channel_line(c) for c in range(1, self.n + 1)]
        # Line noise in place of channel lines: "all" of them, or the one of a channel number.
        junk = "\x01#@ ERR ~~ *%! \xff"
        if self.a.junk_dump == "all":
            lines[2:] = [junk] * self.n
        elif self.a.junk_dump:
            lines[1 + int(self.a.junk_dump)] = junk
        if self.a.missing_last:
            lines = lines[:-1]
        # Text left over from before the dump reaches the driver together with the dump's start.
        stale = self.a.stale.encode("latin-1").decode("unicode_escape") if self.a.stale else ""
        if self.a.version == "V3":
            self.write(stale + "p" + eol)
            time.sleep(0.1)
        elif self.a.version == "V4":
            self.write(stale + "\n\rp" + eol)
        elif not self.a.late_echo:
            self.write(stale + "p" + eol)
        elif stale:
            self.write(stale)
        sent = 0
        for i, line in enumerate(lines):
            if self.a.unplug_after >= 0 and sent >= self.a.unplug_after:
                self.unplug()
            self.write(line + eol)
            sent += 1
            sys.stdout.write("DUMP LINE %d\n" % sent)
            sys.stdout.flush()
            if self.a.late_echo and i == 1:
                time.sleep(0.05)
                self.write("p" + eol)

    # --- commands ---------------------------------------------------------------------
    def handle(self, cmd):
        self.note(cmd)
        if cmd == self.a.word:
            if self.silent("word"):
                return
            self.mode = "command"
            self.calibrating = None
            if self.a.ok == "split":
                self.write("\r\nO")
                time.sleep(0.15)
                self.write("K\r\n")
            elif self.a.ok == "lower":
                self.write("\r\nok\r\n")
            else:
                self.write("\r\nOK\r\n")
            self.save_state()
            return
        if self.mode != "command":
            return
        if self.calibrating is not None and cmd in ("k", "f"):
            if cmd == "k":
                if self.silent("k"):
                    pass
                elif self.k_readings:
                    self.write("READING =  %s\r\n" % num(self.k_readings.pop(0)))
                else:
                    self.write(self.a.k_reply.encode("latin-1").decode("unicode_escape"))
            else:
                self.calibrating = None
                self.save_state()
            return
        if self.a.echo and not self.silent("echo") and cmd != "p":  # the dump starts with its own echo
            if self.a.echo_delay:
                time.sleep(self.a.echo_delay / 1000.0)
            self.write(cmd + "\r\n")
        parts = cmd.split()
        if not parts:
            return
        letter, args = parts[0], parts[1:]
        try:
            if cmd == "r":
                self.mode = "run"
                self.last_record = 0.0
            elif letter == "p" and not args:
                self.dump()
            elif letter in ("o", "g") and len(args) == 2:
                self.table[args[0]]["offset" if letter == "o" else "gain"] = board_number(args[1])
            elif letter in ("u", "l") and len(args) == 2:
                self.table[args[0]]["upper" if letter == "u" else "lower"] = board_number(args[1])
            elif letter in ("U", "L") and len(args) == 1:
                self.table[args[0]]["upper" if letter == "U" else "lower"] = None
            elif letter == "i" and len(args) == 2:
                self.counters[args[0]] = int(args[1])
            elif letter == "n" and len(args) == 2:
                self.formats[args[0]] = args[1]
            elif letter == "s" and not args:
                self.table = default_table(self.n)
                for ch in self.table.values():
                    ch.update(offset=0.0, gain=1.0, upper=None, lower=None)
            elif letter == "c" and len(args) == 1:
                self.calibrating = int(args[0])
                if self.readings:
                    self.write("=  %s\r\n" % num(self.readings.pop(0)))
            elif letter == "C" and len(args) == 7:
                self.clock = " ".join(args)
        except (KeyError, ValueError):
            pass
        self.save_state()

    def feed(self, data):
        if self.raw:
            self.raw.write(data)
            self.raw.flush()
        self.buf += data
        while self.buf:
            if self.buf[:1] == b"\n":
                self.buf = self.buf[1:]
                continue
            if self.calibrating is not None and self.buf[:1] in (b"k", b"f"):
                cmd, self.buf = self.buf[:1], self.buf[1:]
                self.handle(cmd.decode("latin-1"))
                continue
            cr = self.buf.find(b"\r")
            if cr < 0:
                break
            cmd, self.buf = self.buf[:cr], self.buf[cr + 1:]
            self.handle(cmd.decode("latin-1"))

    def stream(self):
        if self.mode != "run" or self.silent("run"):
            return
        now = time.monotonic()
        if now < self.stream_from or now - self.last_record < self.a.period / 1000.0:
            return
        self.last_record = now
        # One fixed-width record: every channel's value in 8 characters, then CR LF.
        rec = "".join("%8.2f" % (c * 1.5) for c in range(1, self.n + 1)) + "\r\n"
        if self.a.run_junk:
            # Line noise of the record's length: NUL, control and high bytes.
            rec = "".join(chr((i * 37 + 128) % 256 if i % 3 else 0) for i in range(len(rec)))
        self.write(rec)

    def burst(self, lines, width):
        out = []
        for i in range(1, lines + 1):
            head = "L%07d " % i
            out.append((head + ("x" * max(0, width - len(head)))) + self.a.terminator_text())
        data = "".join(out).encode("latin-1")
        for i in range(0, len(data), 4096):
            chunk = data[i:i + 4096]
            while chunk:
                try:
                    k = os.write(self.fd, chunk)
                    chunk = chunk[k:]
                except BlockingIOError:
                    select.select([], [self.fd], [], 0.05)

    def reset(self, options):
        # As a fresh start on the same line: what the board had received and not yet read is
        # dropped, the log and state files are opened again by name.
        a = parse_args(["--link", self.a.link] + options)
        for f in (self.log, self.raw):
            if f:
                f.close()
        termios.tcflush(self.fd, termios.TCIFLUSH)
        self.__init__(a, self.fd)

    def unplug(self):
        os.close(self.fd)
        sys.stdout.write("UNPLUGGED\n")
        sys.stdout.flush()
        os._exit(0)

    def control(self, line):
        parts = line.strip().split(" ", 1)
        if not parts or not parts[0]:
            return True
        if parts[0] == "burst":
            n, w = parts[1].split()
            self.burst(int(n), int(w))
            sys.stdout.write("BURST DONE\n")
            sys.stdout.flush()
        elif parts[0] == "send":
            self.write(parts[1].encode("latin-1").decode("unicode_escape"))
        elif parts[0] == "knob":
            name, _, value = parts[1].partition(" ")
            old = getattr(self.a, name)
            if isinstance(old, bool):
                value = value in ("1", "true", "yes")
            elif isinstance(old, int):
                value = int(value)
            setattr(self.a, name, value)
            sys.stdout.write("KNOB SET\n")
            sys.stdout.flush()
        elif parts[0] == "sync":
            # Everything the program has sent so far is read and handled before the answer.
            while True:
                try:
                    data = os.read(self.fd, 4096)
                except (BlockingIOError, OSError):
                    data = b""
                if not data:
                    break
                self.feed(data)
            sys.stdout.write("SYNCED\n")
            sys.stdout.flush()
        elif parts[0] == "reset":
            self.reset(json.loads(parts[1]) if len(parts) > 1 else [])
            sys.stdout.write("RESET DONE\n")
            sys.stdout.flush()
        elif parts[0] == "unplug":
            self.unplug()
        elif parts[0] == "quit":
            return False
        return True

    def run(self):
        sys.stdout.write("READY\n")
        sys.stdout.flush()
        stdin_open = True
        while True:
            rl = [self.fd] + ([sys.stdin.fileno()] if stdin_open else [])
            r, _, _ = select.select(rl, [], [], 0.01)
            if self.fd in r:
                try:
                    data = os.read(self.fd, 4096)
                except (BlockingIOError, OSError):
                    data = b""
                if data:
                    self.feed(data)
            if stdin_open and sys.stdin.fileno() in r:
                line = sys.stdin.readline()
                if not line:
                    stdin_open = False
                    return
                if not self.control(line):
                    return
            if self.a.stream:
                self.stream()


def parse_args(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--link", required=True)
    p.add_argument("--word", default="MUPE")
    p.add_argument("--version", default="V5", choices=sorted(CHANNELS))
    p.add_argument("--channels", type=int, default=0)
    p.add_argument("--echo", action="store_true", help="echo command lines; dump lines get 7 fields")
    p.add_argument("--echo-delay", type=int, default=0, help="ms before each echo")
    p.add_argument("--start-mode", default="run", choices=["run", "command"])
    p.add_argument("--stream", action="store_true", help="send records in run mode")
    p.add_argument("--period", type=int, default=50, help="ms between run-mode records")
    p.add_argument("--stream-delay", type=int, default=0, help="ms after the start before the first record")
    p.add_argument("--split", type=int, default=0, help="write replies in chunks of this many bytes")
    p.add_argument("--split-gap", type=int, default=5, help="ms between chunks")
    p.add_argument("--ok", default="plain", choices=["plain", "split", "lower"])
    p.add_argument("--silent", default="none", choices=["none", "word", "run", "dump", "k", "echo", "all"])
    p.add_argument("--garbage", action="store_true", help="NUL and stray bytes inside dump lines")
    p.add_argument("--late-echo", action="store_true", help="the p echo comes after the first lines")
    p.add_argument("--missing-last", action="store_true", help="the dump has one line fewer")
    p.add_argument("--heading", default="CH  OFFSET  GAIN  UPPER  LOWER", help="the line before channel 1")
    p.add_argument("--stale", default="", help="text sent just before a dump")
    p.add_argument("--junk-dump", default="", help="'all' or a channel number: noise in place of channel lines")
    p.add_argument("--run-junk", action="store_true", help="run mode sends line noise, not readings")
    p.add_argument("--unplug-after", type=int, default=-1, help="close the line after this many dump lines")
    p.add_argument("--k-reply", default="READING =  1234\\r\\n")
    p.add_argument("--c-readings", default="", help="comma list: each c line is answered with the next")
    p.add_argument("--k-readings", default="", help="comma list: each k is answered with the next, in place of --k-reply")
    p.add_argument("--terminator", default="\\r\\n", help="line end of burst lines")
    p.add_argument("--log", default="")
    p.add_argument("--raw", default="")
    p.add_argument("--state", default="")
    a = p.parse_args(argv)
    a.terminator_text = lambda: a.terminator.encode("latin-1").decode("unicode_escape")
    return a


def main():
    Board(parse_args(sys.argv[1:])).run()


if __name__ == "__main__":
    main()
