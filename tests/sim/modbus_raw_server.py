#!/usr/bin/env python3
"""A Modbus TCP server of our own that answers wrongly on purpose, and slowly: the peer for the
faults a PLC link sees that a well-behaved server never shows. Serves function codes 1..4 from a
table of 200 addresses per kind on a free port of 127.0.0.1; prints "PORT <n>" and "READY".
Requests on one connection are answered one after the other, as a PLC does.

Values: --set HR:10=1,2,3 (words or bits from the address on), repeatable. An address at 200 or
beyond is answered with the exception "illegal data address".

Control lines on standard input, each answered on standard output:
  fault <name> <n>   the next n replies (-1: all) are sent wrongly, as <name> says (FAULTS below);
                     answered FAULT SET
  slow <ms>          each reply waits this long first; SLOW SET
  stats              prints "STATS requests=<n> connections=<n> maxpending=<n>": requests taken,
                     connections accepted, the most requests taken on one connection and not yet
                     answered at once
"""

import argparse
import asyncio
import struct
import sys
import threading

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
}


class State:
    tables = {code: [0] * SIZE for code in CODES.values()}
    fault = None
    left = 0
    delay = 0.0
    requests = 0
    connections = 0
    maxpending = 0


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
    queue = asyncio.Queue()
    mine = [0]  # taken on this connection and not yet answered

    async def reply():
        while True:
            tid, unit, pdu = await queue.get()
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


def control(line):
    parts = line.split()
    if not parts:
        return
    if parts[0] == "fault" and len(parts) == 3:
        State.fault = parts[1] if parts[1] in FAULTS else None
        State.left = int(parts[2])
        say("FAULT SET")
    elif parts[0] == "slow" and len(parts) == 2:
        State.delay = int(parts[1]) / 1000.0
        say("SLOW SET")
    elif parts[0] == "stats":
        say("STATS requests=%d connections=%d maxpending=%d" % (State.requests, State.connections, State.maxpending))


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--set", action="append", default=[])
    args = ap.parse_args()
    for given in args.set:
        apply_set(given)
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    say("PORT %d" % server.sockets[0].getsockname()[1])
    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()

    def read_stdin():
        for line in sys.stdin:
            loop.call_soon_threadsafe(lines.put_nowait, line)
        loop.call_soon_threadsafe(lines.put_nowait, "")

    threading.Thread(target=read_stdin, daemon=True).start()
    say("READY")
    while True:
        line = await lines.get()
        if line == "":
            break
        control(line)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
