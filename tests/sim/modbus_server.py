#!/usr/bin/env python3
"""A PLC for tests: a Modbus server (pymodbus) holding a table of registers, over TCP on a free
port of 127.0.0.1 (--tcp; prints "PORT <n>") or RTU on a serial device (--link <device>, one end of
a socat pty pair). Prints READY once it serves. Over RTU a reply comes no sooner than the line's
speed (--baud, 10 bits a character) lets it: the request, 3.5 characters of quiet and the reply.

Each of the four tables (HR, IR, CO, DI) holds addresses 0..199; an address beyond is answered
with the exception "illegal data address". Values: --set HR:10=1,2,3 (words or bits from the
address on), repeatable.

Control lines on standard input, each answered on standard output:
  knob silent <n>     the next n requests get no reply at all (-1: all); answered KNOB SET
  knob busy <n>       the next n requests are answered "device busy" (-1: all); KNOB SET
  knob drop 1         closes every TCP connection now (the server keeps listening); KNOB SET
  knob late <ms>      the next reply is sent this late, and nothing else is read meanwhile; KNOB SET
  knob set HR:10=5,6  changes values; KNOB SET
  count               prints "REQUESTS <n>": the requests answered or dropped so far
  sync                prints SYNCED
"""

import argparse
import asyncio
import sys
import threading
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.pdu import ExceptionResponse
from pymodbus.pdu import ModbusExceptions as merror
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import ModbusRtuFramer

SIZE = 200
KINDS = {"HR": "h", "IR": "i", "CO": "c", "DI": "d"}


class State:
    late = 0
    silent = 0
    busy = 0
    requests = 0
    server = None
    rtu_baud = 0  # over RTU: the line's speed


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def apply_set(slave, spec):
    kind, rest = spec.split(":", 1)
    address, values = rest.split("=", 1)
    words = [int(v, 0) for v in values.split(",") if v != ""]
    # The data block counts from 1 for the protocol address 0 (pymodbus adds one on reads).
    slave.setValues({"h": 3, "i": 4, "c": 1, "d": 2}[KINDS[kind.upper()]], int(address), words)


def take(counter):
    """One request used up from a knob's count; -1 never runs out."""
    n = getattr(State, counter)
    if n == 0:
        return False
    if n > 0:
        setattr(State, counter, n - 1)
    return True


def line_wait(response):
    """As long as the request, the quiet before the reply and the reply take on the line."""
    if not State.rtu_baud:
        return
    reply = 4 + len(response.encode())  # unit, function, data, CRC
    time.sleep((8 + 3.5 + reply) * 10.0 / State.rtu_baud)


def manipulate(response):
    State.requests += 1
    line_wait(response)
    if State.late > 0:
        # A slow device: it does nothing else until it has answered.
        time.sleep(State.late / 1000.0)
        State.late = 0
    if take("silent"):
        return b"", True
    if take("busy"):
        busy = ExceptionResponse(response.function_code, merror.SlaveBusy)
        busy.transaction_id = response.transaction_id
        busy.unit_id = response.unit_id
        return busy, False
    return response, False


def control(line, slave):
    parts = line.split()
    if not parts:
        return
    if parts[0] == "sync":
        say("SYNCED")
    elif parts[0] == "count":
        say("REQUESTS %d" % State.requests)
    elif parts[0] == "knob" and len(parts) >= 3:
        name, value = parts[1], parts[2]
        if name == "silent":
            State.silent = int(value)
        elif name == "busy":
            State.busy = int(value)
        elif name == "late":
            State.late = int(value)
        elif name == "set":
            apply_set(slave, value)
        elif name == "drop" and State.server is not None:
            for handler in list(getattr(State.server, "active_connections", {}).values()):
                handler.transport.close()
        say("KNOB SET")


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tcp", action="store_true")
    ap.add_argument("--port", type=int, default=0)  # with --tcp: 0 for any free port
    ap.add_argument("--link")
    ap.add_argument("--unit", type=int, default=1)
    ap.add_argument("--set", action="append", default=[])
    ap.add_argument("--baud", type=int, default=9600)
    args = ap.parse_args()

    def block():
        # Address 0 of the protocol is the block's address 1: one extra slot in front.
        return ModbusSequentialDataBlock(0, [0] * (SIZE + 1))

    slave = ModbusSlaveContext(hr=block(), ir=block(), co=block(), di=block(), zero_mode=False)
    for spec in args.set:
        apply_set(slave, spec)
    context = ModbusServerContext(slaves={args.unit: slave}, single=False)

    loop = asyncio.get_running_loop()
    if args.tcp:
        server = await StartAsyncTcpServer(context, address=("127.0.0.1", args.port), defer_start=True, allow_reuse_address=True,
                                           response_manipulator=manipulate)
        State.server = server
        task = asyncio.ensure_future(server.serve_forever())
        await server.serving
        say("PORT %d" % server.server.sockets[0].getsockname()[1])
    else:
        State.rtu_baud = args.baud
        server = await StartAsyncSerialServer(context, framer=ModbusRtuFramer, port=args.link,
                                              baudrate=args.baud, defer_start=True,
                                              response_manipulator=manipulate)
        await server.start()
        task = asyncio.ensure_future(server.serve_forever())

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
        control(line, slave)
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
