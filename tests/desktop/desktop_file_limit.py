#!/usr/bin/env python3
"""The built kora at its open-files limit, on a desktop: started under a hard limit of 1,024
descriptors (prlimit), with WITS out's client caps raised to 2,000, recording WITS readings while a
flood of 1,100 connections is held open on the WITS-out port.

usage: desktop_file_limit.py <kora> <wits_sender.py> <conn_flood.py> <wits_reader.py>

While the flood holds every connection it could make: menus and dialogs open and close (the window
never waits on the display for a descriptor), readings are still recorded, and the program keeps
descriptors free. Once the flood lets go, a receiver gets WITS out's records. Stop, then
File -> Exit ends the program and writes its settings.
"""
import os
import re
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail  # noqa: E402
from session import BOX, Program, Run, Sender, listen_port  # noqa: E402
from desktop_windows import rows, start_recording  # noqa: E402

LIMIT = 1024
CAPS = 2000
FLOOD = 1100


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def question(p):
    """A condition: the id of a box of the program shown (a window titled "KORA" lower than a menu)."""
    def shown():
        for m in re.finditer(r'(0x[0-9a-f]+) "KORA": \("kora" "KORA"\)\s+(\d+)x(\d+)', p.s.titles()):
            if int(m.group(3)) < 150 and int(m.group(2)) > 150:
                return m.group(1)
        return None
    return shown


def waiting_connections(port):
    """The connections to a local port that the program has not taken yet: those in its listening
    socket's queue, and those whose handshake it has not finished (the queue was full)."""
    waiting = 0
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) != port:
                continue
            if fields[3] == "0A":  # listening: the queue's length
                waiting += int(fields[4].split(":")[1], 16)
            elif fields[3] == "03":  # a handshake not finished
                waiting += 1
    return waiting


class Helper:
    """A simulator of tests/sim on pipes: its lines read as they come."""

    def __init__(self, argv):
        self.proc = subprocess.Popen([sys.executable] + argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.buf = b""

    def line(self, word, seconds=60):
        """The first line of its output from here on that begins with `word`; None when none came
        within `seconds` or it ended."""
        end = time.monotonic() + seconds
        fd = self.proc.stdout.fileno()
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                if line.decode("latin-1").startswith(word):
                    return line.decode("latin-1").split()
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            data = os.read(fd, 65536)
            if not data:
                return None
            self.buf += data

    def say(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()


def main():
    if len(sys.argv) != 5:
        fail("usage: desktop_file_limit.py <kora> <wits_sender.py> <conn_flood.py> <wits_reader.py>")
    kora, sender_py, flood_py, reader_py = (os.path.abspath(a) for a in sys.argv[1:])
    with Run("kora-file-limit-") as run:
        work, procs = run.work, run.procs
        sender = Sender(sender_py)
        procs.append(sender.proc)
        out_port = listen_port()
        protocol = ("WitsOutOn=True\nWitsOutTcpOn=True\nWitsOutListenHost=127.0.0.1\nWitsOutListenPort=%d\n"
                    "WitsOutItems=1=0108;2=0110\nWitsOutMaxClients=%d\nWitsOutMaxClientsPerAddress=%d\n" % (out_port, CAPS, CAPS))
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, os.path.join(work, "no-device"), protocol=protocol,
                        prefix=("prlimit", "--nofile=%d:%d" % (LIMIT, LIMIT)))
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            data_file = os.path.join(work, "Documents", "KORA", "limit.mdb")
            p.menu("alt+d", "c")  # Connect to Hardware: the graph windows
            p.until("no graph window after Connect", p.title_bar)
            start_recording(p, data_file, f1=False)
            p.until("no readings recorded into " + data_file, lambda: rows(data_file) >= 4, 60)

            flood = Helper([flood_py, "--connect", "127.0.0.1:%d" % out_port, "--count", str(FLOOD),
                            "--batch", "40", "--pause", "0.2"])
            procs.append(flood.proc)
            flooded = flood.line("FLOODED")
            if not flooded:
                p.fail("the flood did not start")
            # The program takes the connections as fast as it can, at most its caps, or until it
            # has no descriptor left: nothing waits for it then, or it holds all it may.
            counts = [descriptors(p.proc.pid)]

            def settled():
                time.sleep(0.5)
                counts.append(descriptors(p.proc.pid))
                return counts[-1] >= LIMIT - 64 or (counts[-1] == counts[-2] and waiting_connections(out_port) == 0)

            p.until("the program's descriptors never settled: %s" % counts[-10:], settled, 90)
            held = counts[-1]
            print("the flood made %s connections (%s failed); the program holds %d descriptors of %d" %
                  (flooded[1], flooded[2], held, LIMIT))
            if held >= LIMIT - 64:
                p.fail("at the flood the program holds %d descriptors of its %d: the clients took what the window needs" %
                       (held, LIMIT))

            # At the limit, with the flood held: a menu, and a dialog opened and closed.
            before = rows(data_file)
            p.menu("alt+v", "Escape")
            p.dialog("alt+e", "w", "WITS Level 0 out")
            p.close_dialog("WITS Level 0 out")
            p.until("no readings recorded while the flood is held (%d rows before)" % before,
                    lambda: rows(data_file) >= before + 4, 30)
            print("ok: at the flood menus and dialogs open and close, and readings are recorded (%d rows)" % rows(data_file))

            # The flood lets go: a receiver gets WITS out's records.
            flood.say("quit")
            flood.proc.wait(10)
            p.until("the program kept the flood's connections", lambda: descriptors(p.proc.pid) < held - 200, 30)
            reader = Helper([reader_py, "--connect", "127.0.0.1:%d" % out_port, "--out", os.path.join(work, "heard.json")])
            procs.append(reader.proc)
            if not reader.line("GOT 3;"):
                p.fail("after the flood a receiver got no records from WITS out")
            reader.say("quit")
            print("ok: after the flood WITS out sends its records")

            # Stop, then File -> Exit, asked once: the program ends and writes its settings.
            sender.stop()
            p.menu("alt+d", "p")
            p.until("the graph windows stayed after Stop", lambda: p.title_bar() is None)
            ini = os.path.join(work, "config", "kora", "KORA2.ini")
            p.focus_main()
            p.s.xdo("key", "alt+f")
            p.until("the File menu did not open", lambda: BOX in p.s.titles())
            p.s.xdo("key", "x")
            # The question is a box titled as the menu is: told apart by its height.
            box = p.until("no question before Exit", question(p))
            p.s.xdo("windowactivate", "--sync", box)
            p.s.xdo("key", "Return")
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                p.fail("the program did not end after File -> Exit")
            saved = open(ini, encoding="utf-8").read()
            if "TheTimeOut" not in saved or "WitsOutMaxClients=%d" % CAPS not in saved:
                fail("Exit did not write the settings:\n" + saved)
            print("ok: Exit ended the program and wrote its settings")
        run.passed()


if __name__ == "__main__":
    main()
