#!/usr/bin/env python3
"""The built kora on a desktop whose screen changes size while it runs (a panel PC's resolution set,
a smaller monitor plugged in): 1280x800, then 1024x768, then 1280x800 again, with the openbox
window manager, driven with xdotool.

usage: desktop_screen.py <kora> <wits_sender.py>

The program reads WITS level 0 over TCP from the sender simulator and shows its two graph windows
side by side. On the smaller screen every graph window lies inside the main window, which lies on
the screen; back on the larger one every graph window shows its grid and its trace.
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail  # noqa: E402
from session import GREY, Program, Run, Sender, red, serial_line  # noqa: E402


def client_geometry(p):
    """(x, y, width, height) of the main window's inside on the screen."""
    return p.s.geometry(p.main())


def places(p):
    """The graph windows' places the program kept at exit: {slot: (x, y, width, height, state)}."""
    ini = os.path.join(p.work, "config", "kora", "KORA2.ini")
    text = open(ini, encoding="utf-8").read()
    m = re.search(r"^GraphWindowPlaces=(.*)$", text, re.M)
    if not m:
        fail("the program kept no graph window places:\n" + text)
    got = {}
    for entry in m.group(1).strip().strip('"').split(";"):
        slot, rest = entry.split(":")
        x, y, w, h, state = rest.split(",")
        got[int(slot)] = (int(x), int(y), int(w), int(h), state)
    return got


def plots(p, box):
    """How many grid and trace pixels the screen shows in box (x0, y0, x1, y1)."""
    pic = p.s.grab()
    return pic.count(lambda c: c == GREY, box), pic.count(red, box)


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_screen.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with Run("kora-screen-") as run:
        work, procs = run.work, run.procs
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        with Screen(wm=True, resizable=True) as screen:
            p = Program(screen, work, kora, sender.port, device)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            p.menu("alt+d", "c")  # Connect to Hardware: the graph windows
            p.until("no graph window after Connect", p.title_bar)
            p.menu("alt+d", "s")  # Start, without recording to a file
            whole = (0, 0, 1280, 800)
            p.until("the graphs show no grid", lambda: plots(p, whole)[0] > 500, 60)
            labels = plots(p, whole)[1]
            # The traces grow beside the labels' red.
            p.until("the graphs show no trace", lambda: plots(p, whole)[1] > labels + 200, 60)
            before = plots(p, whole)
            screen.grab().save_png(os.path.join(work, "1-large.png"))

            screen.set_size(1024, 768)
            p.until("the main window did not shrink to the screen",
                    lambda: (lambda g: g[0] >= 0 and g[1] >= 0 and g[0] + g[2] <= 1024 and g[1] + g[3] <= 768)(client_geometry(p)))
            small = client_geometry(p)
            screen.grab().save_png(os.path.join(work, "2-small.png"))

            screen.set_size(1280, 800)
            p.until("the main window did not grow with the screen", lambda: client_geometry(p)[2] > 1024, 30)
            # The windows have their places back, drawn whole: the grid as before, the traces at
            # least as long.
            p.until("the graphs lost their grid or trace once the screen grew again",
                    lambda: (lambda g: g[0] >= before[0] * 0.95 and g[1] >= before[1])(plots(p, whole)), 30)
            screen.grab().save_png(os.path.join(work, "3-large-again.png"))

            # Back to the smaller screen, and the program ends there: the places it keeps are those
            # its windows had on it.
            screen.set_size(1024, 768)
            p.until("the main window did not shrink to the screen again",
                    lambda: (lambda g: g[0] + g[2] <= 1024 and g[1] + g[3] <= 768)(client_geometry(p)))
            small = client_geometry(p)
            sender.stop()
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on the system's request")
            kept = places(p)
            if len(kept) < 2:
                fail("the program kept %d graph window places, not 2: %s" % (len(kept), kept))
            for slot, (x, y, w, h, state) in sorted(kept.items()):
                if state != "n":
                    continue
                if x < 0 or y < 0 or x + w > small[2] or y + h > small[3]:
                    fail("graph window %d lies at %d,%d %dx%d, outside the main window's %dx%d on the 1024x768 screen" %
                         (slot, x, y, w, h, small[2], small[3]))
            # Side by side they were, side by side they stay: neither hides a part of the other.
            rects = [(x, y, x + w, y + h) for (x, y, w, h, state) in kept.values() if state == "n"]
            for i, a in enumerate(rects):
                for b in rects[i + 1:]:
                    if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                        fail("on the smaller screen the graph windows overlap: %s" % kept)
            print("ok: on the smaller screen both graph windows lie inside the main window, and back on the larger "
                  "one they show their grid and trace (%s)" % kept)
        run.passed()


if __name__ == "__main__":
    main()
