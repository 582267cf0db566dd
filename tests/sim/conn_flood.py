#!/usr/bin/env python3
"""A flood of TCP connections held open: a receiver gone wild, or someone probing the port.

  --connect HOST:PORT  where to connect
  --count N            how many connections to open (all at once, without blocking)
  --source ADDR        the local address they come from (any 127.x.y.z on loopback)
  --go                 prints "READY" and waits for a line "go" on standard input first
  --batch N --pause S  opens them N at a time, S seconds apart: a server that keeps up takes each
                       batch before its queue of waiting connections overflows (an overflowed
                       queue leaves connections that only this side believes are open)
Raises its own soft limit of open files to the hard one so it can hold them all. Prints
"FLOODED <open> <failed>" once every connection is made or has failed (within --wait seconds),
then holds them, reading and throwing away what comes, until "quit" or the end of standard
input; "count" prints "OPEN <n>": those the other side has not closed.
"""
import argparse
import errno
import os
import resource
import select
import socket
import sys
import time


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--connect", required=True)
    p.add_argument("--count", type=int, default=1100)
    p.add_argument("--source", default="127.0.0.1")
    p.add_argument("--wait", type=float, default=10.0)
    p.add_argument("--go", action="store_true")
    p.add_argument("--batch", type=int, default=0)
    p.add_argument("--pause", type=float, default=0.0)
    a = p.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if a.go:
        sys.stdout.write("READY\n")
        sys.stdout.flush()
        if sys.stdin.readline().strip() != "go":
            return
    host, _, port = a.connect.rpartition(":")
    socks = {}
    failed = 0
    poller = select.poll()
    for k in range(a.count):
        if a.batch > 0 and k > 0 and k % a.batch == 0:
            time.sleep(a.pause)
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        except OSError:
            failed += 1
            continue
        s.setblocking(False)
        try:
            s.bind((a.source, 0))
            rc = s.connect_ex((host, int(port)))
        except OSError:
            s.close()
            failed += 1
            continue
        if rc not in (0, errno.EINPROGRESS):
            s.close()
            failed += 1
            continue
        socks[s.fileno()] = s
        poller.register(s.fileno(), select.POLLOUT)
    pending = set(socks)
    deadline = time.monotonic() + a.wait
    while pending and time.monotonic() < deadline:
        for fd, ev in poller.poll(100):
            if fd in pending:
                pending.discard(fd)
                err = socks[fd].getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if err:
                    poller.unregister(fd)
                    socks.pop(fd).close()
                    failed += 1
                else:
                    poller.modify(fd, select.POLLIN)
    for fd in pending:
        poller.unregister(fd)
        socks.pop(fd).close()
        failed += 1
    sys.stdout.write("FLOODED %d %d\n" % (len(socks), failed))
    sys.stdout.flush()
    poller.register(sys.stdin.fileno(), select.POLLIN)
    closed = set()
    buf = b""
    while True:
        for fd, ev in poller.poll(100):
            if fd == sys.stdin.fileno():
                data = os.read(fd, 4096)
                if not data:
                    return
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    if line.strip() == b"quit":
                        return
                    if line.strip() == b"count":
                        sys.stdout.write("OPEN %d\n" % (len(socks) - len(closed)))
                        sys.stdout.flush()
                continue
            try:
                data = socks[fd].recv(65536)
            except OSError:
                data = b""
            if not data:
                closed.add(fd)
                poller.unregister(fd)


if __name__ == "__main__":
    main()
