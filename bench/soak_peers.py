#!/usr/bin/env python3
"""The peers of the soak run: a WITS sender or a PLC that drops off every so often.

  --wits PORT     a WITS Level 0 sender listening on 127.0.0.1:PORT (0: any free port); the
                  program connects as client. One record a second: items 0108 (1000 + k) and
                  0110 (2000 + k / 10) for record k.
  --modbus PORT   a PLC: the test PLC (tests/sim/modbus_server.py, given by --plc) serving on
                  127.0.0.1:PORT with HR 0..3 = 11, 22, 33, 44.
  --every S       seconds between the starts of two drops (20)
  --down S        seconds each drop lasts: the WITS sender closes its connection and its port,
                  the PLC's process is ended and started again on its port afterwards (6)
  --seconds S     how long to run

Prints "PORT <n>" once it serves, then "DOWN <unix time>" and "UP <unix time>" around each drop,
and "END" when the time is over. Ends by itself; end of standard input ends it too.
"""
import argparse
import os
import select
import socket
import subprocess
import sys
import threading
import time


def say(text):
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        # The program reading us has ended: so do we.
        os._exit(1)


def watch_stdin(stop):
    def run():
        for _ in sys.stdin:
            pass
        stop.set()
    threading.Thread(target=run, daemon=True).start()


def listener(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(4)
    s.setblocking(False)
    return s


def wits(args, stop):
    server = listener(args.wits)
    port = server.getsockname()[1]
    say("PORT %d" % port)
    start = time.time()
    next_drop = start + args.every
    next_record = start
    conn = None
    k = 0
    while not stop.is_set() and time.time() - start < args.seconds:
        now = time.time()
        if now >= next_drop:
            say("DOWN %.3f" % now)
            if conn:
                conn.close()
                conn = None
            server.close()
            stop.wait(args.down)
            server = listener(port)
            say("UP %.3f" % time.time())
            next_drop += args.every
            continue
        r, _, _ = select.select([server] + ([conn] if conn else []), [], [], max(0.0, min(next_record, next_drop) - now))
        if server in r:
            try:
                c, _ = server.accept()
                if conn:
                    conn.close()
                conn = c
                conn.setblocking(True)
            except OSError:
                pass
        if conn and conn in r:
            try:
                if not conn.recv(4096):
                    conn.close()
                    conn = None
            except OSError:
                conn.close()
                conn = None
        if time.time() >= next_record:
            k += 1
            next_record += 1.0
            if conn:
                record = "&&\r\n0108%.1f\r\n0110%.1f\r\n!!\r\n" % (1000 + k, 2000 + k / 10.0)
                try:
                    conn.sendall(record.encode())
                except OSError:
                    conn.close()
                    conn = None
    if conn:
        conn.close()
    server.close()


def start_plc(args, port):
    p = subprocess.Popen([sys.executable, args.plc, "--tcp", "--port", str(port), "--set", "HR:0=11,22,33,44"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    while line and not line.startswith("PORT"):
        line = p.stdout.readline()
    if not line:
        raise SystemExit("the PLC did not start")
    return p, int(line.split()[1])


def stop_plc(p):
    p.terminate()
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def modbus(args, stop):
    plc, port = start_plc(args, args.modbus)
    say("PORT %d" % port)
    start = time.time()
    next_drop = start + args.every
    try:
        while not stop.is_set() and time.time() - start < args.seconds:
            if stop.wait(max(0.0, min(next_drop, start + args.seconds) - time.time())):
                break
            if time.time() - start >= args.seconds:
                break
            say("DOWN %.3f" % time.time())
            stop_plc(plc)
            stop.wait(args.down)
            plc, _ = start_plc(args, port)
            say("UP %.3f" % time.time())
            next_drop += args.every
    finally:
        stop_plc(plc)


def main():
    ap = argparse.ArgumentParser()
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--wits", type=int)
    g.add_argument("--modbus", type=int)
    ap.add_argument("--plc", default=os.path.join(os.path.dirname(__file__), "..", "tests", "sim", "modbus_server.py"))
    ap.add_argument("--every", type=float, default=20.0)
    ap.add_argument("--down", type=float, default=6.0)
    ap.add_argument("--seconds", type=float, required=True)
    args = ap.parse_args()
    stop = threading.Event()
    watch_stdin(stop)
    if args.wits is not None:
        wits(args, stop)
    else:
        modbus(args, stop)
    say("END")


if __name__ == "__main__":
    main()
