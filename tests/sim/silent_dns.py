#!/usr/bin/env python3
"""A name server that never answers: takes every query on UDP and TCP port PORT of 127.0.0.1 and
says nothing, so a lookup through it waits for the resolver's time limit. Prints "READY" once both
are bound.

usage: silent_dns.py [PORT]   (53 by default)"""
import socket
import sys


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 53
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", port))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", port))
    tcp.listen(16)
    print("READY", flush=True)
    while True:
        udp.recvfrom(4096)


if __name__ == "__main__":
    main()
