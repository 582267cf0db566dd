#!/usr/bin/env python3
"""The built kora's CSV import on a desktop (Xvfb with openbox, driven with xdotool), started from a
folder of its own as the menu entry starts it from its data folder: the save dialog offers the data
file in the user's data folder, never the working folder, and every box the wizard and its writing
show comes in front of it, has the keyboard, and is answered:
  1. the line that cannot be read (in front of the writing's progress window), skipped;
  2. "import graph settings from another file?", Yes; an incompatible file, "select another?", No;
  3. the end of the writing, with its errors;
  4. the same file again: "File Exists !!", Cancel; "Database file not created";
  5. a file that cannot be made: the schema's box, Cancel.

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

ROW_BOX = "Stop writing: the writing ends at this row"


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


class Boxes:
    """Each box as it comes: a window titled so that was not there before, in front of every other
    window of the program, with the keyboard."""

    def __init__(self, p, screen):
        self.p = p
        self.screen = screen
        self.seen = []
        self.before = set()

    def mark(self):
        """The windows there now: a box is a window that comes after this."""
        self.before = set(self.known)

    def answer(self, box, what, *keys):
        """Keys to the box, and it goes; what comes after is a box of its own."""
        self.mark()
        self.p.s.xdo("key", *keys)
        self.gone(box, what)

    def expect(self, what, title="KORA", tallest=True):
        box = self.p.until("no box: " + what, lambda: self._new(title, self.before), 60)
        # A window that waits to appear (a progress bar) has its chance to come up over it.
        wait_until(lambda: False, 1)
        order = stacking(self.screen)
        mine = titled(self.screen, title)
        if tallest and len(mine) > 1:
            heights = {w: self.p.s.geometry(hex(w))[3] for w in mine}
            box = max(mine, key=lambda w: heights[w])
        if box not in order:
            self.p.fail("the box (%s) is not among the managed windows" % what)
        if order[-1] != box:
            self.screen.grab().save_png(os.path.join(self.p.work, "behind.png"))
            self.p.fail("the box (%s) is not in front: %s lies over it" % (what, self._title(order[-1])))
        if active(self.screen) != box:
            self.p.fail("the box (%s) does not have the keyboard" % what)
        self.seen.append(what)
        print("ok: in front and with the keyboard: " + what)
        return box

    def gone(self, box, what):
        self.p.until("the box stayed after its answer: " + what, lambda: box not in stacking(self.screen))

    @property
    def known(self):
        return stacking(self.screen)

    def _new(self, title, before):
        fresh = [w for w in titled(self.screen, title) if w not in before]
        return fresh[-1] if fresh else None

    def _title(self, wid):
        m = re.search(r'"(.*)"', self.screen.run(["xprop", "-id", hex(wid), "WM_NAME"]))
        return m.group(1) if m else hex(wid)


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
        # A data file whose columns are not the CSV's: no graph settings come from it.
        other = os.path.join(work, "other.mdb")
        with sqlite3.connect(other) as con:
            con.execute("CREATE TABLE logData (ID INTEGER, Date TEXT, Time TEXT, X REAL, Y REAL)")
            con.execute("CREATE TABLE GraphSettings (ParameterName TEXT)")
        # The folder it is started in, as the menu entry starts it in its data folder.
        program = os.path.join(work, "program")
        os.makedirs(program)
        data = os.path.join(work, "Documents", "KORA")
        mdb = os.path.join(data, "run.mdb")
        sender = Sender(script)
        procs.append(sender.proc)
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, os.path.join(work, "no-device"), prefix=("env", "-C", program))
            procs.append(p.proc)
            boxes = Boxes(p, screen)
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

            def write(name):
                """Write to DataBase (the third button along the bottom), then the name typed."""
                p.s.focus(r".*run\.mdb")
                x, y, w, h = p.s.geometry(grid)
                p.s.xdo("mousemove", "--sync", x + 275, y + h - 24)
                p.s.xdo("click", 1)
                p.until("no save dialog", lambda: p.shown("Save As"))
                p.s.focus("Save As")
                p.s.xdo("key", "ctrl+a")
                p.s.xdo("type", name)
                boxes.mark()
                p.s.xdo("key", "Return")
                p.until("the save dialog stayed", lambda: not p.shown("Save As"))

            # The name alone: it lands in the folder the dialog opened in.
            write("run.mdb")
            box = boxes.expect("the line that cannot be read")
            # "Skip this row", two buttons back from "Stop writing", the default.
            boxes.answer(box, "the line that cannot be read", "shift+Tab", "shift+Tab", "space")
            # The file is put in place once it is made whole, a moment after the box is answered.
            if not wait_until(lambda: os.path.exists(mdb), 30):
                fail("the data file is not in the user's data folder %s; the program's folder holds %s" % (data, os.listdir(program)))
            if os.listdir(program):
                fail("the program's working folder was written to: %s" % os.listdir(program))
            print("ok: the data file was offered and written in the user's data folder, not the working folder")
            box = boxes.expect("import graph settings from another file?")
            boxes.answer(box, "import graph settings?", "alt+y")
            p.until("no file dialog for the graph settings", lambda: p.shown("Open"))
            p.s.focus("Open")
            p.s.xdo("key", "ctrl+a")
            p.s.xdo("type", other)
            boxes.mark()
            p.s.xdo("key", "Return")
            box = boxes.expect("the file is not compatible: select another?")
            boxes.answer(box, "select another?", "alt+n")
            box = boxes.expect("the end of the writing, with its errors")
            boxes.answer(box, "the end of the writing", "Return")

            # The same file again: the file exists, Cancel, and nothing is made.
            write("run.mdb")
            box = boxes.expect("File Exists !!", title="File Exists !!")
            x, y, w, h = p.s.geometry(hex(box))
            p.s.xdo("mousemove", "--sync", x + w // 2, y + h - 18)
            boxes.mark()
            p.s.xdo("click", 1)
            boxes.gone(box, "File Exists !!")
            box = boxes.expect("Database file not created")
            boxes.answer(box, "Database file not created", "Return")

            # A file that cannot be made: a name as long as the system allows, beside which the
            # file being made (its name and more) cannot be; the schema's box, and Cancel.
            write("k" * 246 + ".mdb")
            box = boxes.expect("the data file cannot be made")
            boxes.answer(box, "the data file cannot be made", "Escape")
            if wait_until(lambda: boxes._new("KORA", boxes.before), 3):
                fail("another box came after the schema's")
            print("ok: every box of the wizard came in front and was answered: %s" % "; ".join(boxes.seen))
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
