#!/usr/bin/env python3
"""A device's web server on 127.0.0.1, for the web-page readers.

Serves every file of --dir by its name ("/pens.htm" is <dir>/pens.htm, read at each request, so
a test can change a page between fetches) and a few pages that go wrong:
  /slow/<name>    the page <name>, after --slow-ms milliseconds
  /stamp/<name>   the page <name>, each "{stamp}" in it replaced by 10000 + the monotonic clock in
                  ms modulo 90000 as the page is sent (five digits)
  /trickle/<name> the page <name>: its headers at once, then one byte every --trickle-ms
  /big.htm        a page of --big-bytes characters, table rows all the way
  /broken.htm     headers promising a long page, a few characters, then the connection closes
  /chunked/<name> the page <name> in chunks of 64 KB, without a length
  /endless.htm    a chunked page of table rows that never ends, sent as fast as the reader takes
                  it; when the reader goes away prints "SENT /endless.htm <bytes>"
  anything else   404
Binds a free port and prints "READY <port>"; each request served prints "GOT <path>".
Ends when its standard input closes.
"""
import argparse
import http.server
import os
import socketserver
import sys
import threading
import time


def make_handler(a):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send_page(self, body, status=200):
            self.send_response(status)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def trickle(self, full):
            body = open(full, "rb").read() if os.path.isfile(full) else b"<html></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(a.trickle_ms / 1000.0)
            except OSError:
                pass  # the reader gave up
            self.close_connection = True

        def start_chunked(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()

        def chunked(self, full):
            body = open(full, "rb").read() if os.path.isfile(full) else b"<html></html>"
            self.start_chunked()
            try:
                for i in range(0, len(body), 65536):
                    piece = body[i:i + 65536]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass  # the reader gave up
            self.close_connection = True

        def endless(self):
            self.start_chunked()
            row = b"<tr><td>1</td><td>2</td><td>3</td><td>4.5</td></tr>\r\n"
            data = b"<html><body>12:00:00&nbsp;<table>" + row * (65536 // len(row))
            chunk = b"%x\r\n" % len(data) + data + b"\r\n"
            sent = 0
            try:
                while True:
                    self.wfile.write(chunk)
                    sent += len(data)
            except OSError:
                pass  # the reader gave up
            sys.stdout.write("SENT /endless.htm %d\n" % sent)
            sys.stdout.flush()
            self.close_connection = True

        def do_GET(self):
            sys.stdout.write("GOT %s\n" % self.path)
            sys.stdout.flush()
            path = self.path
            if path == "/endless.htm":
                self.endless()
                return
            if path.startswith("/chunked/"):
                self.chunked(os.path.join(a.dir, os.path.basename(path)))
                return
            if path.startswith("/trickle/"):
                self.trickle(os.path.join(a.dir, os.path.basename(path)))
                return
            if path.startswith("/stamp/"):
                full = os.path.join(a.dir, os.path.basename(path))
                body = open(full, "rb").read() if os.path.isfile(full) else b""
                stamp = 10000 + int(time.monotonic() * 1000) % 90000
                self.send_page(body.replace(b"{stamp}", b"%d" % stamp))
                return
            if path.startswith("/slow/"):
                time.sleep(a.slow_ms / 1000.0)
                path = path[len("/slow"):]
            if path == "/big.htm":
                row = b"<tr><td>1</td><td>2</td><td>3</td><td>4.5</td></tr>\r\n"
                head = b"<html><body>12:00:00&nbsp;<table>"
                body = head + row * ((a.big_bytes - len(head)) // len(row) + 1)
                self.send_page(body[:a.big_bytes])
                return
            if path == "/broken.htm":
                self.send_response(200)
                self.send_header("Content-Length", "5000")
                self.end_headers()
                self.wfile.write(b"<html><ta")
                self.wfile.flush()
                self.close_connection = True
                return
            name = os.path.basename(path)
            full = os.path.join(a.dir, name)
            if name and os.path.isfile(full):
                with open(full, "rb") as f:
                    self.send_page(f.read())
                return
            self.send_page(b"<html>Not found</html>", 404)

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--slow-ms", type=int, default=10000)
    p.add_argument("--trickle-ms", type=int, default=1000)
    p.add_argument("--big-bytes", type=int, default=1 << 20)
    a = p.parse_args()
    server = Server(("127.0.0.1", 0), make_handler(a))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("READY %d\n" % server.server_address[1])
    sys.stdout.flush()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
