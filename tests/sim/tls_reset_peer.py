#!/usr/bin/env python3
"""A TLS listener on 127.0.0.1 that asks for a client certificate, takes the handshake, then ends
each connection with a reset and no alert: how a broker that refuses the client's certificate looks
to the client when its alert is lost, as on a busy machine where the broker's close races the
client's first message and the reset overtakes the alert.

    tls_reset_peer.py CERT KEY CLIENT_CA

Prints the port it listens on, then serves until its input closes."""
import socket
import ssl
import struct
import sys
import threading


def serve(srv, ctx):
    while True:
        try:
            conn, _ = srv.accept()
        except OSError:
            return
        try:
            conn.settimeout(30)
            tls = ctx.wrap_socket(conn, server_side=True)
            tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            tls.close()  # linger 0: a reset, no close_notify, no alert
        except (OSError, ssl.SSLError):
            conn.close()


def main():
    cert, key, client_ca = sys.argv[1:4]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.load_verify_locations(client_ca)
    ctx.verify_mode = ssl.CERT_REQUIRED
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    print(srv.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(srv, ctx), daemon=True).start()
    sys.stdin.read()
    srv.close()


if __name__ == "__main__":
    main()
