#!/usr/bin/env python3
"""A rig instrument that pushes lines of text, on one end of a pty pair.

One simulator for every family of pushed lines, chosen by --family:
  formatted  "hh:mm:ss", then each value after the delimiter, then the terminator
  plc        "hh:mm:ss", then each value in a field of 14 characters (the delimiter and 13
             characters of zero-padded number), then the terminator: 14 x n + 8 characters
  ss         as formatted, each line ended by CR; the unit keeps talking, so noise may come
             between the lines
  board      a board in run mode: "hh:mm:ss", then one blank and one zero-padded value per
             enabled channel, then CR LF; every line of a board has the same length
  any        as formatted: whatever the instrument sends, ended by the terminator
Values go out as given; --width pads each one with zeros to that many characters, so lines of
one instrument keep one length. The instrument's clock starts at --start and moves on one
second per record.

Control lines on stdin (one per line):
  "record [@hh:mm:ss] v1 v2 ..."   one record with these values (and this time text); several
                                    records separated by "/" go out together (see --burst)
  "stream <count>"                 count records of generated values (reading k, value i:
                                    k + i / 10), as one write per record unless bursting
  "send <text>"                    raw text with \\r \\n \\t \\0 \\xNN escapes
  "knob <name> <value>"            changes a fault knob (the option name with "_")
  "reset <json list of options>"   back to a fresh start with these options, line kept open
  "sync"                           answers SYNCED once everything before it has gone out
  "unplug"                         closes the line and exits, as a device pulled out
  "quit"                           exits
Fault knobs: --garbage (a short line of noise before each record), --nul (NUL bytes inside
each record), --split N with --split-gap MS (each record in pieces of N bytes), --partial N
(the next record is cut after N characters and its rest never comes), --burst N (N records in
one write), --silent (records are counted but nothing is sent).
With --reply TEXT (escapes as for send) the instrument answers every request it receives (what
the program sends, up to each --request-end, CR by default) with TEXT, as an instrument whose
values are "sent when requested"; it prints "REQUEST <text>" for each.
With --answers JSON (an object of request text and reply) each request gets its own reply: a
request is what the program sent since the last answer once it ends in one of the table's texts
(requests without a terminator, as "N3TE*"); a request not in the table gets none. A reply's
"{n}" becomes the number of replies sent so far, this one included; --reply-ms MS sends each reply
that long after its request, as a slow instrument does; with --log each reply is logged too.
With --period MS the instrument also sends a generated record on its own every MS
milliseconds (--run), and prints "SENT <k>" after each; with --run-count N it sends N records
each time (in one write with --burst N). --jitter MS moves each of those sends off its due time
by up to MS either way, at random from --seed, the due times themselves staying a period apart.
--phase MS lays those due times at MS milliseconds into a second of the wall clock (a period that
divides the second then keeps them there), so that a record with less jitter than the rest of
the second is sent in the second it is due in.
With --log FILE every record sent is logged as it leaves: "<k> <time> <values...>", the time in
seconds since the epoch, so a checker can hold the program's rows against what was sent.
Prints READY once the line is open, "SENT <k>" after each record command or streamed record.
"""
import argparse
import json
import os
import random
import select
import sys
import termios
import time

NOISE = "\x01#@~\xff!"  # shorter than a time field: no parser takes it


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape")


def pad(value, width):
    """Zero-pads a number's text to width characters, the sign kept in front."""
    if width <= 0 or len(value) >= width:
        return value
    sign = value[0] if value[:1] in ("-", "+") else ""
    digits = value[len(sign):]
    return sign + digits.rjust(width - len(sign), "0")


def clock_text(seconds):
    seconds %= 86400
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def parse_clock(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


def format_record(family, time_text, values, delimiter, terminator, width):
    """The bytes of one record as the instrument sends it (a text of latin-1 characters)."""
    if family == "plc":
        return time_text + "".join(delimiter + pad(v, 13) for v in values) + terminator
    if family == "board":
        return time_text + "".join(" " + pad(v, width) for v in values) + "\r\n"
    if family == "ss":
        return time_text + "".join(delimiter + pad(v, width) for v in values) + "\r"
    return time_text + "".join(delimiter + pad(v, width) for v in values) + terminator


def generated_values(k, n):
    return ["%.1f" % (k + i / 10.0) for i in range(1, n + 1)]


def with_nuls(record):
    """NUL bytes before, inside and after the record's text, its line end kept last."""
    body = record.rstrip("\r\n")
    end = record[len(body):]
    mid = len(body) // 2
    return "\0" + body[:mid] + "\0\0" + body[mid:] + "\0" + end


class Instrument:
    def __init__(self, a, fd=None):
        self.a = a
        self.fd = fd if fd is not None else os.open(a.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.clock = parse_clock(a.start)
        self.count = 0
        self.next_due = time.monotonic()
        self.base = None  # the due time of the last send on its own, jitter left out
        self.random = random.Random(a.seed)
        if a.phase >= 0 and a.period > 0:
            wait = (a.phase / 1000.0 - time.time()) % (a.period / 1000.0)
            self.next_due = time.monotonic() + wait
            self.base = self.next_due - a.period / 1000.0
        self.log = open(a.log, "a") if a.log else None
        self.replies = 0
        self.heard = ""
        self.answers = json.loads(a.answers) if a.answers else {}

    # --- output -----------------------------------------------------------------------
    def write_all(self, data):
        data = data.encode("latin-1")
        while data:
            try:
                k = os.write(self.fd, data)
                data = data[k:]
            except BlockingIOError:
                select.select([], [self.fd], [], 0.05)

    def write(self, data):
        if self.a.split <= 0:
            self.write_all(data)
            return
        for i in range(0, len(data), self.a.split):
            self.write_all(data[i:i + self.a.split])
            termios.tcdrain(self.fd)
            time.sleep(self.a.split_gap / 1000.0)

    def terminator(self):
        return unescape(self.a.terminator)

    def build(self, values, time_text=None):
        if time_text is None:
            time_text = clock_text(self.clock)
        self.clock += 1
        rec = format_record(self.a.family, time_text, values, unescape(self.a.delimiter), self.terminator(),
                            self.a.width)
        if self.a.nul:
            rec = with_nuls(rec)
        if self.a.partial > 0:
            rec = rec[:self.a.partial]
            self.a.partial = 0
        if self.a.garbage:
            end = "\r" if self.a.family == "ss" else "\r\n" if self.a.family == "board" else self.terminator()
            rec = NOISE + end + rec
        return rec

    def emit(self, records, values=None):
        first = self.count + 1
        self.count += len(records)
        if not self.a.silent:
            step = max(1, self.a.burst)
            for i in range(0, len(records), step):
                self.write("".join(records[i:i + step]))
                if self.log:
                    now = time.time()
                    for k in range(i, min(i + step, len(records))):
                        shown = " ".join(values[k]) if values else records[k].strip()
                        self.log.write("%d %.6f %s\n" % (first + k, now, shown))
                    self.log.flush()
        sys.stdout.write("SENT %d\n" % self.count)
        sys.stdout.flush()

    def stream(self, n):
        recs, values = [], []
        for _ in range(n):
            values.append(generated_values(self.count + len(recs) + 1, self.a.params))
            recs.append(self.build(values[-1]))
        self.emit(recs, values)

    def reply(self, text):
        """One reply, after the instrument's delay, numbered and logged."""
        if self.a.reply_ms > 0:
            time.sleep(self.a.reply_ms / 1000.0)
        self.replies += 1
        text = unescape(text).replace("{n}", str(self.replies))
        self.write(text)
        if self.log:
            self.log.write("%d %.6f %s\n" % (self.replies, time.time(), text.strip()))
            self.log.flush()

    def answer(self, data):
        """Per-request replies: a request is whatever the program sent since the last answer,
        once it ends with one of the table's requests; unknown requests get no answer."""
        self.heard += data.decode("latin-1")
        for request, reply in self.answers.items():
            if self.heard.endswith(request):
                self.heard = ""
                self.reply(reply)
                sys.stdout.write("REQUEST %s\n" % request)
                sys.stdout.flush()
                return

    def listen(self, data):
        """What the program sent: each request is answered when replies are on."""
        if self.answers:
            self.answer(data)
            return
        if not self.a.reply:
            return
        self.heard += data.decode("latin-1")
        end = unescape(self.a.request_end)
        while end and end in self.heard:
            request, self.heard = self.heard.split(end, 1)
            self.reply(self.a.reply)
            sys.stdout.write("REQUEST %s\n" % request)
            sys.stdout.flush()

    def tick(self):
        if not self.a.run or self.a.period <= 0:
            return
        now = time.monotonic()
        if now >= self.next_due:
            period = self.a.period / 1000.0
            if self.a.jitter > 0 or self.a.phase >= 0:
                # Due a period after the last due time, sent up to the jitter off it.
                self.base = now if self.base is None or now - self.base > 2 * period else self.base + period
                self.next_due = self.base + period + self.random.uniform(-self.a.jitter, self.a.jitter) / 1000.0
            else:
                self.next_due = now + period
            self.stream(max(1, self.a.run_count))

    # --- control ----------------------------------------------------------------------
    def reset(self, options):
        a = parse_args(["--link", self.a.link] + options)
        termios.tcflush(self.fd, termios.TCIOFLUSH)
        self.__init__(a, self.fd)

    def unplug(self):
        os.close(self.fd)
        sys.stdout.write("UNPLUGGED\n")
        sys.stdout.flush()
        os._exit(0)

    def control(self, line):
        word, _, rest = line.rstrip("\n").partition(" ")
        if word == "record":
            recs, values = [], []
            for one in rest.split("/"):
                parts = one.split()
                stamp = parts.pop(0)[1:] if parts and parts[0].startswith("@") else None
                recs.append(self.build(parts, stamp))
                values.append(parts)
            self.emit(recs, values)
        elif word == "stream":
            self.stream(int(rest))
        elif word == "send":
            self.write(unescape(rest))
        elif word == "knob":
            name, _, value = rest.partition(" ")
            old = getattr(self.a, name)
            if isinstance(old, bool):
                value = value in ("1", "true", "yes")
            elif isinstance(old, int):
                value = int(value)
            setattr(self.a, name, value)
            sys.stdout.write("KNOB SET\n")
        elif word == "reset":
            self.reset(json.loads(rest) if rest else [])
            sys.stdout.write("RESET DONE\n")
        elif word == "sync":
            termios.tcdrain(self.fd)
            sys.stdout.write("SYNCED\n")
        elif word == "unplug":
            self.unplug()
        elif word == "quit":
            return False
        sys.stdout.flush()
        return True

    def run(self):
        sys.stdout.write("READY\n")
        sys.stdout.flush()
        # Control lines are read from the descriptor, not through a buffered stdin: lines that
        # came in one write would otherwise wait in the buffer, unseen by select, until the next.
        control = sys.stdin.fileno()
        pending = b""
        while True:
            r, _, _ = select.select([control, self.fd], [], [], 0.005)
            if self.fd in r:
                try:
                    self.listen(os.read(self.fd, 4096))
                except (BlockingIOError, OSError):
                    pass
            if control in r:
                data = os.read(control, 4096)
                if not data:
                    return
                pending += data
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    if not self.control(line.decode("latin-1") + "\n"):
                        return
            self.tick()


def parse_args(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--link", required=True)
    p.add_argument("--family", default="formatted", choices=["formatted", "plc", "ss", "board", "any"])
    p.add_argument("--delimiter", default=",", help="field delimiter, with escapes")
    p.add_argument("--terminator", default="\\r\\n", help="line end, with escapes (ss: CR, board: CR LF)")
    p.add_argument("--width", type=int, default=0, help="zero-pad every value to this many characters")
    p.add_argument("--params", type=int, default=2, help="values in a generated record")
    p.add_argument("--start", default="12:00:00", help="the instrument's clock at the first record")
    p.add_argument("--run", action="store_true", help="send generated records on its own")
    p.add_argument("--period", type=int, default=0, help="ms between records sent on its own")
    p.add_argument("--run-count", type=int, default=1, help="records sent together each period")
    p.add_argument("--reply", default="", help="answer to every request, with escapes")
    p.add_argument("--request-end", default="\\r", help="what ends a request, with escapes")
    p.add_argument("--answers", default="", help="JSON object: each request text and its reply, with escapes")
    p.add_argument("--reply-ms", type=int, default=0, help="ms before each reply")
    p.add_argument("--garbage", action="store_true")
    p.add_argument("--nul", action="store_true")
    p.add_argument("--split", type=int, default=0)
    p.add_argument("--split-gap", type=int, default=5)
    p.add_argument("--partial", type=int, default=0)
    p.add_argument("--burst", type=int, default=1)
    p.add_argument("--silent", action="store_true")
    p.add_argument("--jitter", type=int, default=0, help="ms either way off each due send on its own")
    p.add_argument("--seed", type=int, default=0, help="the jitter's random seed")
    p.add_argument("--phase", type=int, default=-1, help="due times this many ms into a second of the wall clock")
    p.add_argument("--log", default="", help="a file: each record sent, its number, time and values")
    return p.parse_args(argv)


def main():
    Instrument(parse_args(sys.argv[1:])).run()


if __name__ == "__main__":
    main()
