#!/usr/bin/env python3
"""The built kora's CSV import on a desktop (Xvfb with openbox, driven with xdotool): a file with
a line that cannot be read. While the data file is written, the box that asks about that line
comes in front of the writing's progress window and has the keyboard, so the user sees it.

usage: desktop_wizard_box.py <kora> <wits_sender.py>
"""
import os
import re
import signal
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, wait_until  # noqa: E402
from session import Program, Run, Sender  # noqa: E402

ROW_BOX = "Abort stops the writing here"


def stacking(screen):
    """The managed windows from bottom to top, as the window manager stacks them."""
    out = screen.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"])
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def titled(screen, pattern):
    """The ids of the shown top-level windows titled so, as the window manager stacks them."""
    shown = stacking(screen)
    return [w for w in shown if w in {int(i, 16) for i in screen.windows(pattern)}]


def active(screen):
    out = subprocess.run(["xdotool", "getactivewindow"], env=screen.env, capture_output=True, text=True).stdout.strip()
    return int(out) if out.isdigit() else None


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_wizard_box.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with Run("kora-wizard-") as run:
        work, procs = run.work, run.procs
        # Enough good lines that the writing lasts, then one whose time cannot be read.
        csv = os.path.join(work, "run.csv")
        with open(csv, "w") as f:
            f.write("Date,Time,A\n")
            for k in range(20):
                f.write("05-Mar-2024,10:%02d:%02d,%d\n" % (k // 60, k % 60, k))
            f.write("05-Mar-2024,--:--:--,99\n")
            f.write("05-Mar-2024,11:00:00,100\n")
        mdb = os.path.join(work, "run.mdb")
        sender = Sender(script)
        procs.append(sender.proc)
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, os.path.join(work, "no-device"))
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            p.dialog("alt+f", "i", "Convert data files")
            p.s.focus("Convert data files")
            p.s.xdo("key", "ctrl+a")
            p.s.xdo("type", csv)
            p.s.xdo("key", "Return")
            p.until("no data analysis step", lambda: p.s.windows(r"Current file \(.*run\.csv\)"))
            p.s.focus(r"Current file \(.*run\.csv\)")
            # From << Back, the first button, to Next >>.
            p.s.xdo("key", "Tab", "space")
            grid = p.until("no grid of the file", lambda: p.s.windows(r".*run\.mdb"))[0]
            # Write to DataBase (the third button along the bottom), then the file's name, then no
            # graph settings from another file.
            p.s.focus(r".*run\.mdb")
            x, y, w, h = p.s.geometry(grid)
            p.s.xdo("mousemove", "--sync", x + 275, y + h - 24)
            p.s.xdo("click", 1)
            p.until("no save dialog", lambda: re.search(r'"Save As": \(', p.s.titles()) or p.shown("Save As"))
            p.s.focus("Save As")
            p.s.xdo("key", "ctrl+a")
            p.s.xdo("type", mdb)
            p.s.xdo("key", "Return")
            # The progress window and the box, both titled as the program is: the box is the taller
            # (its text and its buttons under it).
            p.until("no box about the line that cannot be read", lambda: len(titled(screen, "KORA")) >= 2, 60)
            # Let a progress window that waits to appear come up, as it would while the user reads.
            wait_until(lambda: False, 2)
            order = stacking(screen)
            shown = titled(screen, "KORA")
            heights = {w: p.s.geometry(hex(w))[3] for w in shown}
            box = max(shown, key=lambda w: heights[w])
            progress = [w for w in shown if w != box]
            print("the windows titled KORA, bottom to top: %s" % [(hex(w), p.s.geometry(hex(w))) for w in shown])
            screen.grab().save_png(os.path.join(work, "box.png"))
            if box not in order:
                p.fail("the box %x is not among the managed windows %s" % (box, [hex(w) for w in order]))
            above = [w for w in order[order.index(box) + 1:]]
            covering = [w for w in above if w in progress]
            if covering:
                p.fail("the writing's progress window lies over the box that asks about the bad line")
            if active(screen) != box:
                p.fail("the box that asks about the bad line does not have the keyboard")
            print("ok: the box about the bad line stands in front of the progress window and has the keyboard")
            # Ignore: the rest is written; then no graph settings from another file, and the
            # closing word.
            # From Abort, the default, back to Ignore.
            p.s.xdo("key", "shift+Tab", "space")
            p.until("the box about the bad line stayed", lambda: box not in titled(screen, "KORA"))
            for key in ("alt+n", "Return"):
                p.until("the conversion asked nothing more", lambda: titled(screen, "KORA"), 60)
                p.s.focus("KORA")
                p.s.xdo("key", key)
                wait_until(lambda: not titled(screen, "KORA"), 10)
            sender.stop()
            p.proc.send_signal(signal.SIGTERM)
            p.proc.wait(30)
            with sqlite3.connect(mdb) as con:
                rows = con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
            if rows != 21:
                fail("the data file holds %d rows, not the 21 good ones" % rows)
        run.passed()


if __name__ == "__main__":
    main()
