#!/usr/bin/env python3
"""A broker of our own for the broker-link tests: it speaks as much MQTT 3.1.1 and 5 as a publisher
needs (CONNECT, PUBLISH at QoS 0 and 1, PINGREQ, DISCONNECT) and refuses what the test asks, with
the reason codes mosquitto never sends.

Every reading (a PUBLISH on a topic ending "/readings") is counted as it arrives, across
connections, from 0. Readings from number --after on get the refusal, --times of them (0: all):
    --refuse CODE --kind puback      a PUBACK with reason CODE (MQTT 5), the reading not taken;
    --refuse CODE --kind disconnect  a DISCONNECT with reason CODE (MQTT 5), then the connection closed.
Other messages (parameters, status, alarms) are always taken.
    --old v5|v3   answers a connection in MQTT 5 with "unsupported protocol version", as a broker of
                  3.1.1 does: in a CONNACK of 5 (v5) or of 3.1.1 (v3), then closes; 3.1.1 is taken.

Prints "LISTENING <port>" once it listens, "CONNECT <protocol level>" for every connection, and for
every reading taken "TAKEN <payload>", refused "REFUSED <payload>"; each line flushed. It ends when
its input closes (the test that started it has ended).

    mqtt5_peer.py [--refuse CODE] [--kind puback|disconnect] [--after N] [--times K] [--old v5|v3]"""
import argparse
import os
import socket
import sys
import threading


def say(*words):
    sys.stdout.write(" ".join(words) + "\n")
    sys.stdout.flush()


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_varint(read):
    value, shift = 0, 0
    while True:
        b = read(1)[0]
        value |= (b & 0x7F) << shift
        if not b & 0x80:
            return value
        shift += 7


def varint_bytes(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


class Buffer:
    def __init__(self, data):
        self.data, self.at = data, 0

    def __call__(self, n):
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def rest(self):
        return self.data[self.at:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--refuse", type=lambda t: int(t, 0), default=None)
    ap.add_argument("--kind", choices=("puback", "disconnect"), default="puback")
    ap.add_argument("--after", type=int, default=0)
    ap.add_argument("--times", type=int, default=0)
    ap.add_argument("--old", choices=("v5", "v3"))
    a = ap.parse_args()
    # Gone with the test that started it: its end of our input closes when it ends, however it ends.
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    say("LISTENING", str(server.getsockname()[1]))
    readings = 0
    refused = 0
    while True:
        conn, _ = server.accept()
        level = 4
        try:
            while True:
                head = read_exact(conn, 1)[0]
                length = read_varint(lambda n: read_exact(conn, n))
                body = Buffer(read_exact(conn, length))
                kind = head >> 4
                if kind == 1:  # CONNECT
                    body(int.from_bytes(body(2), "big"))  # protocol name
                    level = body(1)[0]
                    say("CONNECT", str(level))
                    if level == 5 and a.old:
                        conn.sendall(b"\x20\x03\x00\x84\x00" if a.old == "v5" else b"\x20\x02\x00\x01")
                        break
                    conn.sendall(b"\x20\x03\x00\x00\x00" if level == 5 else b"\x20\x02\x00\x00")
                elif kind == 3:  # PUBLISH
                    qos = (head >> 1) & 3
                    topic = body(int.from_bytes(body(2), "big")).decode("utf-8")
                    mid = body(2) if qos else b""
                    if level == 5:
                        body(read_varint(body))
                    payload = body.rest().decode("utf-8")
                    refuse = False
                    if topic.endswith("/readings"):
                        refuse = (a.refuse is not None and level == 5 and readings >= a.after
                                  and (a.times == 0 or refused < a.times))
                        readings += 1
                        if refuse:
                            refused += 1
                    if topic.endswith("/readings"):
                        say("REFUSED" if refuse else "TAKEN", payload)
                    if refuse and a.kind == "disconnect":
                        conn.sendall(bytes([0xE0, 2, a.refuse, 0]))
                        # Closed once the client has read it: what it sent meanwhile is read and
                        # dropped, so the close is no reset that would discard the DISCONNECT.
                        conn.shutdown(socket.SHUT_WR)
                        conn.settimeout(5)
                        while conn.recv(65536):
                            pass
                        break
                    if qos == 1:
                        if refuse:
                            conn.sendall(b"\x40\x04" + mid + bytes([a.refuse, 0]))
                        else:
                            conn.sendall(b"\x40\x02" + mid)
                elif kind == 12:  # PINGREQ
                    conn.sendall(b"\xd0\x00")
                elif kind == 14:  # DISCONNECT
                    break
        except (ConnectionError, OSError):
            pass
        finally:
            conn.close()


if __name__ == "__main__":
    main()
