#!/usr/bin/env python3
"""A Modbus server of our own that answers wrongly on purpose, and slowly: the peer for the faults
a PLC link sees that a well-behaved server never shows. Serves function codes 1..4 from a table of
200 addresses per kind, to any unit: over TCP on a free port of 127.0.0.1 (prints "PORT <n>"), or
over RTU on a serial device (--link <device>, one end of a socat pty pair). Prints "READY".
Requests on one connection are answered one after the other, as a PLC does. Over RTU each reply
comes no sooner than the line's speed (--baud, 10 bits a character) lets it: the request, 3.5
characters of quiet, and the reply itself.

Values: --set HR:10=1,2,3 (words or bits from the address on), repeatable. An address at 200 or
beyond is answered with the exception "illegal data address".

Control lines on standard input, each answered on standard output:
  fault <name> <n>   the next n replies (-1: all) are sent wrongly, as <name> says (FAULTS below);
                     answered FAULT SET
  slow <ms>          each reply waits this long first; SLOW SET
  hangup <0|1>       TCP: the connection is closed after each reply, as some PLCs and gateways
                     do; HANGUP SET
  mute <unit> <0|1>  requests to the unit get no reply at all (a unit behind a gateway that never
                     answers); MUTE SET
  clock <address>    holding registers address and address + 1 hold the time of each reply, the
                     system's monotonic clock in ms modulo 2^32 (uint32, high word first); CLOCK SET
  stamp <address>    holding registers address and address + 1 hold 10000 + the monotonic clock in
                     ms modulo 90000 at each reply (uint32, high word first: five digits, which a
                     reading holds exactly); STAMP SET
  reset <0|1>        TCP: every connection is reset (RST) as soon as it is accepted; RESET SET
  stats              prints "STATS requests=<n> connections=<n> maxpending=<n> muted=<n>
                     mingap_us=<n>": requests taken, connections accepted, the most requests taken on
                     one connection and not yet answered at once, requests to muted units, and over
                     RTU the shortest time from the end of a reply sent to the next request (-1:
                     none)
  knob noise <kind>  RTU: each reply comes with other bytes on the line: "leading" (noise before
                     it), "between" (noise 1 ms after it), "echo" (the request echoed before it),
                     "master2" (another master's request to unit 7 and unit 7's reply before it),
                     "master2same" (another master's request to the same unit, for registers 100
                     further on, and the unit's reply to it, before it), "none"; KNOB SET
  knob repeat <ms>   RTU: each reply is sent again this long after it (0: never), as a converter
                     or repeater that doubles frames; "<lo>-<hi>" draws each delay at random
                     between the two (from --seed); KNOB SET
  knob split <d>:<n>:<ms>  RTU: every second repeat goes out d ms after its reply (in place of the
                     repeat's own delay) as its first n bytes, then the rest this long after them
                     (0:0:0, the default: none), as a converter held up now and then in the middle
                     of a frame; KNOB SET
  knob held <0|1>    RTU: 1: a repeat the simulator was held up past its time goes out all the
                     same, late (0, the default: it is let go, as no converter would send it then);
                     KNOB SET
  knob paced <0|1>   RTU: every byte the unit sends is written when its last bit has crossed the
                     line (10 bits a character at --baud), one after the other, so a repeat or
                     noise that falls on a frame waits behind it, as on a wire; KNOB SET
  sync               SYNCED
  quit               ends it, as the end of standard input does
"""

import argparse
import asyncio
import os
import random
import select
import socket
import struct
import sys
import threading
import time
import tty

SIZE = 200
CODES = {"CO": 1, "DI": 2, "HR": 3, "IR": 4}


def short_length(tid, unit, pdu):
    # The header's length leaves out part of the data the byte count announces.
    return struct.pack(">HHHB", tid, 0, 1 + len(pdu) - 2, unit) + pdu


FAULTS = {
    "short_length": short_length,
    "length0": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 0, unit) + pdu,
    "lengthffff": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 0xFFFF, unit) + pdu,
    "garbage": lambda tid, unit, pdu: bytes(range(0x30, 0x30 + 23)),
    "extra100": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 1 + len(pdu), unit) + pdu + bytes([0xA5] * 100),
    "header_only": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 1 + len(pdu), unit),
    "other_unit": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 1 + len(pdu), (unit + 1) & 0xFF) + pdu,
    "other_function": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 0, 1 + len(pdu), unit) + bytes([pdu[0] ^ 0x07]) + pdu[1:],
    "protocol1": lambda tid, unit, pdu: struct.pack(">HHHB", tid, 1, 1 + len(pdu), unit) + pdu,
    "twice": lambda tid, unit, pdu: 2 * (struct.pack(">HHHB", tid, 0, 1 + len(pdu), unit) + pdu),
    "exception99": lambda tid, unit, pdu: struct.pack(">HHHBBB", tid, 0, 3, unit, pdu[0] | 0x80, 0x99),
    "silent": lambda tid, unit, pdu: b"",
    # Four stray bytes ahead of a right reply: read as a header, its protocol id is 7.
    "leading": lambda tid, unit, pdu: b"\x00\x07\x00\x07" + struct.pack(">HHHB", tid, 0, 1 + len(pdu), unit) + pdu,
}


class State:
    tables = {code: [0] * SIZE for code in CODES.values()}
    fault = None
    left = 0
    delay = 0.0
    requests = 0
    connections = 0
    maxpending = 0
    hangup = False
    muted = set()
    muted_asked = 0
    clock = None
    stamp = None
    reset = False
    noise = "none"
    repeat = (0.0, 0.0)
    paced = False
    split = (0.0, 0, 0.0)
    held = False
    repeats = 0
    rng = random.Random(0)
    baud = 9600
    mingap = None


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def apply_set(text):
    kind, rest = text.split(":", 1)
    address, values = rest.split("=", 1)
    table = State.tables[CODES[kind.upper()]]
    for i, v in enumerate(int(x, 0) for x in values.split(",") if x != ""):
        table[int(address) + i] = v


def answer(function, start, count):
    """The PDU a correct server sends."""
    if State.clock is not None:
        now = int(time.monotonic() * 1000) & 0xFFFFFFFF
        State.tables[3][State.clock] = now >> 16
        State.tables[3][State.clock + 1] = now & 0xFFFF
    if State.stamp is not None:
        now = 10000 + int(time.monotonic() * 1000) % 90000
        State.tables[3][State.stamp] = now >> 16
        State.tables[3][State.stamp + 1] = now & 0xFFFF
    if function not in State.tables:
        return bytes([function | 0x80, 1])
    if start + count > SIZE or count < 1:
        return bytes([function | 0x80, 2])
    values = State.tables[function][start:start + count]
    if function <= 2:
        data = bytearray((count + 7) // 8)
        for i, v in enumerate(values):
            if v:
                data[i // 8] |= 1 << (i % 8)
        return bytes([function, len(data)]) + bytes(data)
    return bytes([function, 2 * count]) + b"".join(struct.pack(">H", v & 0xFFFF) for v in values)


def take_fault():
    if State.fault is None or State.left == 0:
        return None
    name = State.fault
    if State.left > 0:
        State.left -= 1
    return name


async def serve(reader, writer):
    State.connections += 1
    if State.reset:
        sock = writer.get_extra_info("socket")
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        writer.transport.abort()
        return
    queue = asyncio.Queue()
    mine = [0]  # taken on this connection and not yet answered

    async def reply():
        while True:
            tid, unit, pdu = await queue.get()
            if unit in State.muted:
                State.muted_asked += 1
                mine[0] -= 1
                continue
            if State.delay > 0:
                await asyncio.sleep(State.delay)
            function, start, count = struct.unpack(">BHH", pdu[:5])
            good = answer(function, start, count)
            name = take_fault()
            frame = FAULTS[name](tid, unit, good) if name else struct.pack(">HHHB", tid, 0, 1 + len(good), unit) + good
            mine[0] -= 1
            if frame:
                writer.write(frame)
                await writer.drain()
            if State.hangup:
                writer.close()
                return

    task = asyncio.ensure_future(reply())
    try:
        while True:
            head = await reader.readexactly(7)
            tid, _protocol, length, unit = struct.unpack(">HHHB", head)
            pdu = await reader.readexactly(length - 1)
            State.requests += 1
            mine[0] += 1
            State.maxpending = max(State.maxpending, mine[0])
            queue.put_nowait((tid, unit, pdu))
    except (asyncio.IncompleteReadError, ConnectionError, asyncio.CancelledError):
        pass
    finally:
        task.cancel()
        writer.close()


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(frame):
    return frame + struct.pack("<H", crc16(frame))


# Line noise, with a start of a reply from unit 1 in it.
NOISE_BYTES = b"\xff\x00\x55\x01\x03\x04\xaa"


def noise_around(request):
    """The bytes the line carries before the reply to the request, and after it."""
    kind = State.noise
    if kind == "leading":
        return NOISE_BYTES, b""
    if kind == "between":
        return b"", NOISE_BYTES
    if kind == "echo":
        return request, b""
    if kind == "master2":
        # Another master asks unit 7, and unit 7 answers it.
        return rtu(bytes([7, 3, 0, 0, 0, 2])) + rtu(bytes([7, 3, 4, 0, 7, 0, 8])), b""
    if kind == "master2same":
        # Another master asks the same unit, for as many registers elsewhere, and it answers.
        unit, function, start, count = struct.unpack(">BBHH", request[:6])
        other = (start + 100) % (SIZE - count + 1)
        asked = rtu(struct.pack(">BBHH", unit, function, other, count))
        return asked + rtu(bytes([unit]) + answer(function, other, count)), b""
    return b"", b""


def line_time(nbytes):
    """Seconds the bytes take on the line: 10 bits a character."""
    return nbytes * 10.0 / State.baud


class RtuLine:
    """The server on a serial line: reads request frames, answers each after its own fashion."""

    def __init__(self, path, loop):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.loop = loop
        self.buffer = b""
        self.last_write = None
        self.line_free = 0.0  # paced: when the last byte queued has crossed the line
        loop.add_reader(self.fd, self.readable)

    def transmit(self, data):
        """Paced: each byte goes out once it has crossed the line, after what is already on it."""
        now = time.monotonic()
        start = max(now, self.line_free)
        char = line_time(1)
        due = [start + (i + 1) * char for i in range(len(data))]
        self.line_free = due[-1]
        # Bytes due within the same half millisecond go out in one write.
        i = 0
        while i < len(data):
            j = i + 1
            while j < len(data) and due[j] - due[i] < 0.0005:
                j += 1
            self.loop.call_at(self.loop.time() + (due[j - 1] - now), self.write, data[i:j], i == 0)
            i = j

    def write(self, data, timed=True):
        # Timed from before the write: the client can hear none of it sooner. Bytes sent on their
        # own later may cross a request still in the pty pair's relay: the gap is timed from the
        # reply they follow.
        if timed:
            self.last_write = time.monotonic()
        while data:
            try:
                data = data[os.write(self.fd, data):]
            except BlockingIOError:
                select.select([], [self.fd], [], 0.05)

    def readable(self):
        try:
            data = os.read(self.fd, 4096)
        except (BlockingIOError, OSError):
            return
        if not self.buffer and self.last_write is not None:
            gap = int((time.monotonic() - self.last_write) * 1e6)
            State.mingap = gap if State.mingap is None else min(State.mingap, gap)
        self.buffer += data
        while len(self.buffer) >= 8:
            frame = self.buffer[:8]
            if crc16(frame[:6]) != struct.unpack("<H", frame[6:])[0]:
                self.buffer = self.buffer[1:]
                continue
            self.buffer = self.buffer[8:]
            self.take(frame)

    def take(self, request):
        unit, function, start, count = struct.unpack(">BBHH", request[:6])
        State.requests += 1
        if unit in State.muted:
            State.muted_asked += 1
            return
        before, after = noise_around(request)
        reply = rtu(bytes([unit]) + answer(function, start, count))
        if State.paced:
            # The pty pair hands the request over at once: on a wire its last byte would come its
            # length later. The device answers after 3.5 characters of quiet, byte by byte.
            self.loop.call_later(line_time(len(request) + 3.5), self.answer, before, reply, after)
            return
        # Heard here at once, the request is on the line for its length; the device answers after
        # 3.5 characters of quiet, and the reply is whole its own length later.
        delay = line_time(len(request) + 3.5 + len(before) + len(reply))
        self.loop.call_later(delay, self.answer, before, reply, after)

    def answer(self, before, reply, after):
        if State.paced:
            self.transmit(before + reply)
            if after:
                self.loop.call_later(0.001, self.transmit, after)
        else:
            self.write(before + reply)
            if after:
                self.loop.call_later(0.001, self.write, after, False)
        lo, hi = State.repeat
        if hi > 0:
            State.repeats += 1
            split = State.split if State.split[1] > 0 and State.repeats % 2 == 0 else None
            wait = split[0] if split else lo if hi <= lo else State.rng.uniform(lo, hi)
            self.loop.call_later(wait, self.repeat, reply, time.monotonic() + wait, split)

    def repeat(self, reply, due, split=None):
        # A converter repeats after its fixed time or not at all: a simulator held up past it
        # (a loaded machine) lets the repeat go rather than send it when no converter would.
        if time.monotonic() - due < 0.002 or State.held:
            _delay, n, pause = split or (0.0, 0, 0.0)
            first, rest = (reply[:n], reply[n:]) if 0 < n < len(reply) else (reply, b"")
            send = self.transmit if State.paced else lambda data: self.write(data, False)
            send(first)
            if rest:
                # The rest once the first part has crossed the line, and the pause after it.
                wait = (max(0.0, self.line_free - time.monotonic()) if State.paced else 0.0) + pause
                self.loop.call_later(wait, send, rest)


def control(line):
    parts = line.split()
    if not parts:
        return True
    if parts[0] == "fault" and len(parts) == 3:
        State.fault = parts[1] if parts[1] in FAULTS else None
        State.left = int(parts[2])
        say("FAULT SET")
    elif parts[0] == "slow" and len(parts) == 2:
        State.delay = int(parts[1]) / 1000.0
        say("SLOW SET")
    elif parts[0] == "hangup" and len(parts) == 2:
        State.hangup = parts[1] == "1"
        say("HANGUP SET")
    elif parts[0] == "mute" and len(parts) == 3:
        (State.muted.add if parts[2] == "1" else State.muted.discard)(int(parts[1]))
        say("MUTE SET")
    elif parts[0] == "clock" and len(parts) == 2:
        State.clock = int(parts[1])
        say("CLOCK SET")
    elif parts[0] == "stamp" and len(parts) == 2:
        State.stamp = int(parts[1])
        say("STAMP SET")
    elif parts[0] == "reset" and len(parts) == 2:
        State.reset = parts[1] == "1"
        say("RESET SET")
    elif parts[0] == "knob" and len(parts) == 3 and parts[1] == "noise":
        State.noise = parts[2]
        say("KNOB SET")
    elif parts[0] == "knob" and len(parts) == 3 and parts[1] == "repeat":
        lo, _, hi = parts[2].partition("-")
        State.repeat = (int(lo) / 1000.0, int(hi or lo) / 1000.0)
        say("KNOB SET")
    elif parts[0] == "knob" and len(parts) == 3 and parts[1] == "split":
        d, n, ms = (parts[2].split(":") + ["0", "0"])[:3]
        State.split = (int(d) / 1000.0, int(n), int(ms) / 1000.0)
        say("KNOB SET")
    elif parts[0] == "knob" and len(parts) == 3 and parts[1] == "held":
        State.held = parts[2] == "1"
        say("KNOB SET")
    elif parts[0] == "knob" and len(parts) == 3 and parts[1] == "paced":
        State.paced = parts[2] == "1"
        say("KNOB SET")
    elif parts[0] == "sync":
        say("SYNCED")
    elif parts[0] == "quit":
        return False
    elif parts[0] == "stats":
        say("STATS requests=%d connections=%d maxpending=%d muted=%d mingap_us=%d" %
            (State.requests, State.connections, State.maxpending, State.muted_asked,
             -1 if State.mingap is None else State.mingap))
    return True


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", action="append", default=[])
    ap.add_argument("--link")
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--seed", type=int, default=0)
    args = ap.parse_args()
    State.baud = args.baud
    State.rng = random.Random(args.seed)
    for given in args.set:
        apply_set(given)
    loop = asyncio.get_running_loop()
    server = None
    if args.link:
        RtuLine(args.link, loop)
    else:
        server = await asyncio.start_server(serve, "127.0.0.1", 0)
        say("PORT %d" % server.sockets[0].getsockname()[1])
    lines = asyncio.Queue()

    def read_stdin():
        for line in sys.stdin:
            loop.call_soon_threadsafe(lines.put_nowait, line)
        loop.call_soon_threadsafe(lines.put_nowait, "")

    threading.Thread(target=read_stdin, daemon=True).start()
    say("READY")
    while True:
        line = await lines.get()
        if line == "" or not control(line):
            break
    if server is not None:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
