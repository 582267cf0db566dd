#!/usr/bin/env python3
"""An instrument whose fields are drawn at random from a seed: numbers in and beyond single
precision, texts, padding, signs (written first or last), exponents and units, on a line or in a
web page's cells.

Each field is built from what it is meant to be, so the simulator knows, without reading its own
text back, whether it is a number and which: the value a reading must hold for it is the number
times the parameter's gain plus its offset, worked out in double precision and rounded to single
precision, when that rounds to a finite single; no value otherwise, and for every field that is no
number.

  --link PATH        a line: records "hh:mm:ss", the fields after --delimiter, --terminator
  --http             a web page (the eZtrend table: the time after "&nbsp;", then one row per
                     parameter from the third row on, the value in its fourth cell); prints
                     "READY <port>" and serves "/page.htm", a new page of the seed at each request
  --wits             with --link: WITS Level 0 records, the fields as the values of items 0110,
                     0114, ... (one item a parameter), lines ended CR LF
  --paced            with --link: each record waits for a line "next" on stdin before the next
  --gains, --offsets the parameters' gains and offsets, comma-separated
  --log PATH         appends each SENT object to this file, not to the output

Control lines on stdin:
  "seed <s> <n>"   line: sends n records drawn from seed s (in pieces and bursts, drawn too);
                   web: the next n requests get the n pages of seed s ("QUEUED <s>" once
                   they are ready)
  "quit"
For each record or page sent, prints "SENT " and a JSON object: {"seed", "k", "fields" (the
texts), "kinds", "expect" (the value each parameter must hold, null for none)}, or with --log
appends the object to that file instead; "DONE <s>" after the n records of a line.
"""
import argparse
import http.server
import json
import math
import os
import random
import select
import socketserver
import struct
import sys
import termios
import threading
import time

UNITS = ["bar", "psi", "kPa", "MPa", "m3/h", "L/min", "t", "kN", "rpm", "%", "mA", "degC", "m", "ft", "kg/m3", "m/s"]
TEXTS = ["abc", "n/a", "N/A", "inf", "-inf", "+inf", "nan", "NaN", "Infinity", "-Infinity", "0x1F", "0X7fff",
         "0000abcdef", "00ff", "ERR", "Err:502", "#N/A", "----", "*", "?", "OFF", "none", "null", "e5", ".", "-",
         "+", "-.", "..5", "x12.5"]
# Single precision's edge: what rounds to its largest value, and what rounds past it.
EDGE_IN = ["3.4028235e38", "3.40282347e+38", "3.4028234663852886E38", "340282346638528859811704183484516925440"]
EDGE_OUT = ["3.4028236e38", "3.40282357e+38", "3.4e39", "1e39", "1E+300", "1e400", "9" * 45]
WIDTH = 64  # a web cell's characters: every record of a page has one length


def single(x):
    """x rounded to single precision; None when it rounds past the largest single."""
    try:
        y = struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return None
    return y if math.isfinite(y) else None


def number_text(rng):
    """A number's text and its value: signs, padding, exponents, plain digits."""
    sign = rng.choice(["", "", "", "-", "+"])
    shape = rng.random()
    if shape < 0.1:
        core = rng.choice(EDGE_IN)
    elif shape < 0.55:
        whole = str(rng.randrange(0, 10 ** rng.randrange(1, 7)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 5)))
        core = whole + ("." + frac if frac or rng.random() < 0.2 else "")
        if rng.random() < 0.2 and frac:
            core = core.lstrip("0") or "0"  # ".5"
    else:
        mant = "%d.%s" % (rng.randrange(1, 10), "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 6))))
        exp = rng.randrange(-30, 39)
        e = rng.choice(["e", "E"])
        es = ("-" if exp < 0 else rng.choice(["", "+"])) + ("%02d" % abs(exp) if rng.random() < 0.5 else str(abs(exp)))
        core = mant + e + es
    value = float(sign + core)
    # Zeros before the digits, blanks around, a sign set apart: none changes the number.
    if rng.random() < 0.25 and core[0].isdigit():
        core = "0" * rng.randrange(1, 5) + core
    if sign and rng.random() < 0.3:
        # The sign written last, as some instruments write it: "5-" is -5.
        return core + (" " if rng.random() < 0.3 else "") + sign, value
    text = sign + (" " * rng.randrange(1, 3) if sign and rng.random() < 0.15 else "") + core
    return text, value


def beyond_text(rng):
    sign = rng.choice(["", "-"])
    core = rng.choice(EDGE_OUT) if rng.random() < 0.5 else "%d.%de%d" % (rng.randrange(1, 10), rng.randrange(0, 100), rng.randrange(39, 320))
    return sign + core, float(sign + core)


def broken_text(rng):
    n, _ = number_text(rng)
    n = n.strip().replace(" ", "")
    d = str(rng.randrange(0, 1000))
    return rng.choice([
        n + "," + d,                          # a decimal comma, or grouping
        "0000xyz%d.%d" % (rng.randrange(10), rng.randrange(10)),
        n + ":" + "%02d" % rng.randrange(60),  # a time
        n + " " + d,                          # two numbers
        n + "." + d + "." + d if "." not in n and "e" not in n.lower() else n + ".5.5",
        n + "e" if "e" not in n.lower() else n + "x.5",
        n + "/" + d,
        n + "#",
        # A sign at both ends, or one run into a unit or after it: no number, never its digits.
        "-" + n.lstrip("+-") + "-",
        n.lstrip("+-") + "-" + rng.choice(UNITS),
        n.lstrip("+-") + " " + rng.choice(UNITS) + "-",
    ])


def draw_field(rng):
    """(text, kind, raw value or None)."""
    r = rng.random()
    if r < 0.35:
        t, v = number_text(rng)
        kind = "number"
    elif r < 0.5:
        t, v = number_text(rng)
        # A sign written last stands apart from the unit ("5- bar"); run into it, it is none.
        t = t + (" " if t[-1] in "+-" else rng.choice(["", " "])) + rng.choice(UNITS)
        kind = "unit"
    elif r < 0.6:
        t, v = beyond_text(rng)
        kind = "beyond"
    elif r < 0.78:
        t, v = rng.choice(TEXTS), None
        kind = "text"
    elif r < 0.95:
        t, v = broken_text(rng), None
        kind = "broken"
    else:
        t, v = "", None
        kind = "empty"
    if rng.random() < 0.2:
        t = " " * rng.randrange(1, 4) + t + " " * rng.randrange(0, 3)
    return t, kind, v


def expected(v, gain, offset):
    if v is None:
        return None
    return single(v * gain + offset)


def draw_record(rng, gains, offsets):
    fields, kinds, expect = [], [], []
    for gain, offset in zip(gains, offsets):
        t, kind, v = draw_field(rng)
        fields.append(t)
        kinds.append(kind)
        expect.append(expected(v, gain, offset))
    return fields, kinds, expect


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


LOG = None


def sent(seed, k, fields, kinds, expect):
    line = json.dumps({"seed": seed, "k": k, "fields": fields, "kinds": kinds, "expect": expect})
    # With a log the objects go there alone: a long run's output would fill the reader's buffer.
    if LOG:
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(line + "\n")
    else:
        say("SENT " + line)


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape")


class Line:
    def __init__(self, a):
        self.a = a
        self.fd = os.open(a.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.clock = 8 * 3600

    def write(self, text):
        data = text.encode("latin-1")
        while data:
            try:
                k = os.write(self.fd, data)
                data = data[k:]
            except BlockingIOError:
                select.select([], [self.fd], [], 0.05)

    def record(self, fields):
        if self.a.wits:
            return "&&\r\n" + "".join("01%02d%s\r\n" % (10 + 4 * j, f) for j, f in enumerate(fields)) + "!!\r\n"
        s = self.clock % 86400
        self.clock += 1
        delimiter, terminator = unescape(self.a.delimiter), unescape(self.a.terminator)
        return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60) + "".join(delimiter + f for f in fields) + terminator

    def seed(self, seed, n):
        rng = random.Random(seed)
        out = []
        for k in range(n):
            fields, kinds, expect = draw_record(rng, self.a.gains, self.a.offsets)
            out.append(self.record(fields))
            sent(seed, k, fields, kinds, expect)
            if self.a.paced:
                # One record at a time, each whole: the reader says when it took it.
                self.write(out.pop())
                termios.tcdrain(self.fd)
                if sys.stdin.readline().strip() != "next":
                    return
        # In bursts of several records, and records in pieces: the rule holds for each.
        data = "".join(out)
        at = 0
        while at < len(data):
            piece = rng.randrange(1, 120)
            self.write(data[at:at + piece])
            at += piece
            if rng.random() < 0.3:
                termios.tcdrain(self.fd)
                time.sleep(0.001)
        termios.tcdrain(self.fd)
        say("DONE %d" % seed)


class Pages:
    def __init__(self, a):
        self.a = a
        self.lock = threading.Lock()
        self.queue = []  # pages still to serve: (seed, k, rng)
        self.clock = 8 * 3600

    def seed(self, seed, n):
        with self.lock:
            rng = random.Random(seed)
            self.queue.extend((seed, k, rng) for k in range(n))
        say("QUEUED %d" % seed)

    def page(self):
        with self.lock:
            if not self.queue:
                return None
            seed, k, rng = self.queue.pop(0)
            fields, kinds, expect = draw_record(rng, self.a.gains, self.a.offsets)
            s = self.clock % 86400
            self.clock += 1
        rows = ["<tr><th>Pen</th><th>Name</th><th>Unit</th><th>Value</th></tr>", "<tr><td colspan=\"4\">values</td></tr>"]
        for j, f in enumerate(fields):
            text = f.strip(" ")
            lead = f[:len(f) - len(f.lstrip(" "))]
            # Each cell's value is WIDTH characters once the blanks before it are trimmed and its
            # entities read: the record keeps one length. The non-breaking spaces after it are
            # blanks of the field.
            cell = lead + text + "&nbsp;" * (WIDTH - len(text))
            rows.append("<tr><td>%d</td><td>P%d</td><td>x</td><td><font size=\"2\">%s</font></td></tr>" % (j + 1, j + 1, cell))
        body = "<html><body>Time&nbsp;%02d:%02d:%02d<table>\r\n%s\r\n</table></body></html>" % (
            s // 3600, s // 60 % 60, s % 60, "\r\n".join(rows))
        sent(seed, k, fields, kinds, expect)
        return body.encode("latin-1")


def serve(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and page go out at once, not held back for an acknowledgement.
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def do_GET(self):
            body = pages.page() if self.path == "/page.htm" else None
            if body is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--link")
    p.add_argument("--http", action="store_true")
    p.add_argument("--wits", action="store_true")
    p.add_argument("--paced", action="store_true")
    p.add_argument("--delimiter", default=";")
    p.add_argument("--terminator", default="\\r\\n")
    p.add_argument("--gains", default="1,1")
    p.add_argument("--offsets", default="0,0")
    p.add_argument("--log", default="", help="a file that gets each SENT object too, one a line")
    a = p.parse_args()
    global LOG
    LOG = a.log or None
    a.gains = [float(x) for x in a.gains.split(",")]
    a.offsets = [float(x) for x in a.offsets.split(",")]
    if a.http:
        source = Pages(a)
        say("READY %d" % serve(source))
    else:
        source = Line(a)
        say("READY")
    for line in sys.stdin:
        word, _, rest = line.strip().partition(" ")
        if word == "seed":
            s, n = rest.split()
            source.seed(int(s), int(n))
        elif word == "quit":
            break


if __name__ == "__main__":
    main()
