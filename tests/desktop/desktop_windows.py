#!/usr/bin/env python3
"""The built kora on a desktop: an X server with a window manager (openbox), driven with xdotool's
keys and clicks as a user drives it, its screen read back as it is shown.

usage: desktop_windows.py <kora> <wits_sender.py>

One run of the program, reading WITS level 0 over TCP from the sender simulator:
  1. F1 in every window the keyboard and a few clicks reach opens one page of the manual, that
     window's own (a browser that notes what it is asked to open stands in for the desktop's).
  2. The toolbar's connect button starts the WITS link (the sender sees the program connect) and
     opens no serial device: the port of the serial settings is a pty here, and the program must
     not hold it.
  3. A graph window recording live readings, maximised and restored with the mouse, shows its grid,
     its time labels and its trace at once, each time, and the other graph keeps its trace.
"""
import os
import re
import signal
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, wait_until  # noqa: E402
# The start-up shared by the desktop tests; named here too for the tests that take them from here.
from session import BOX, GREY, MAIN, Program, Run, Sender, dark, highlight, red, serial_line  # noqa: E402,F401

def plot(pic, box):
    """(grid, trace, time labels) seen in the part `box` of the picture: the light grid's pixels,
    the red trace's inside the grid, and the dark ones of the time column left of the grid."""
    x0, y0, x1, y1 = box
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1, 2):
            if pic.pixel(x, y) == GREY:
                xs.append(x)
                ys.append(y)
    if len(xs) < 50:
        return len(xs), 0, 0
    gx0, gx1, gy0, gy1 = min(xs), max(xs), min(ys), max(ys)
    trace = pic.count(red, (gx0, gy0, gx1 + 1, gy1 + 1))
    labels = pic.count(dark, (max(x0, gx0 - 62), gy0, gx0 - 2, gy1 + 1))
    return len(xs), trace, labels


def whole(state):
    # A graph window at its first size shows half a page of grid: over a thousand of its pixels.
    grid, trace, labels = state
    return grid >= 600 and trace >= 8 and labels >= 20


def f1_in_every_window(p):
    """The windows of the settings and tools menus, each on its own, in the state Ready."""
    p.focus_main()
    p.f1("main window", "mainwindow.html")
    # The serial port's window starts with the port check's box.
    p.menu("alt+e", "s")
    p.until("no port check", lambda: p.shown("KORA"))
    p.close_dialog("KORA", "Return")
    p.until("no serial port window", lambda: p.shown("Edit Hardware Settings"))
    p.s.focus("Edit Hardware Settings")
    p.f1("Edit Hardware Settings", "settings.html")
    p.close_dialog("Edit Hardware Settings")
    for keys, entry, title, page in (
            ("alt+e", "w", "WITS Level 0 out", "record.html"),
            ("alt+e", "b", "Publish to a Broker", "record.html"),
            ("alt+e", "v", "Save Settings Template", "settings.html"),
            ("alt+e", "u", "User Options", "settings.html"),
            ("alt+t", "m", "Import External Live Data", "calibrate.html")):
        p.dialog(keys, entry, title)
        p.s.focus(re.escape(title))
        p.f1(title, page)
        p.close_dialog(title)
    # Child windows of the main window: each comes up active, its title bar highlighted.
    # Closed by their Cancel, or as child windows are.
    for keys, entry, what, page, close in (
            ("alt+t", "s", "Survey Data", "calibrate.html", "alt+c"),
            ("alt+t", "3", "3D Well Profile", "calibrate.html", "ctrl+w"),
            ("alt+t", "w", "Well Profile Table", "calibrate.html", "ctrl+w"),
            ("alt+v", "l", "Alarm Log", "alarms.html", "ctrl+w"),
            ("alt+h", "a", "About KORA", "index.html", "ctrl+w")):
        p.menu(keys, entry)
        p.until("no window " + what, p.title_bar)
        p.f1(what, page)
        p.focus_main()
        p.s.xdo("key", close)
        p.until("the window %s stayed" % what, lambda: p.title_bar() is None)


def toolbar_connect(p, sender, device):
    """The toolbar's connect: the WITS link, not the serial port."""
    buttons = p.toolbar()
    accepted = sender.accepted
    # The last button: connect.
    p.press(buttons[-1])
    started = wait_until(lambda: sender.accepted > accepted, 15)
    held = [os.readlink("/proc/%d/fd/%s" % (p.proc.pid, fd)) for fd in os.listdir("/proc/%d/fd" % p.proc.pid)]
    serial = [h for h in held if h == os.path.realpath(device) or re.match(r"/dev/tty(S|USB|ACM)\d+$", h)]
    boxes = [l for l in p.s.titles().splitlines() if BOX in l or " - Toolbar1_ButtonClick" in l]
    if serial:
        p.problem("the toolbar's connect opened the serial device %s, which WITS over TCP does not use" % ", ".join(serial))
    if not started:
        p.problem("the toolbar's connect did not start the WITS link: the sender saw no connection")
    if boxes:
        p.problem("the toolbar's connect gave a box:\n" + "\n".join(boxes))
        p.s.focus(r"KORA.*")
        p.s.xdo("key", "Escape")
    if not serial and started and not boxes:
        print("ok: the toolbar's connect started the WITS link over TCP and opened no serial device")


def record(p, data_file):
    p.menu("alt+d", "c")  # Connect to Hardware: the graph windows
    p.until("no graph window after Connect", p.title_bar)
    # The windows that open once connected.
    for keys, entry, title, page in (("alt+e", "t", "Edit Parameters", "settings.html"),
                                     ("alt+t", "d", "Formula Calculator - produced by TERVO", "calibrate.html")):
        p.dialog(keys, entry, title)
        p.s.focus(re.escape(title))
        p.f1(title, page)
        p.close_dialog(title)
    start_recording(p, data_file)
    p.until("no readings recorded into " + data_file, lambda: rows(data_file) >= 8, 60)
    print("ok: the WITS readings are recorded (%d rows)" % rows(data_file))


def rows(data_file):
    """The rows recorded so far in a data file (0 while it cannot be read)."""
    try:
        with sqlite3.connect("file:%s?mode=ro" % data_file, uri=True, timeout=2) as con:
            return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
    except sqlite3.Error:
        return 0


def start_recording(p, data_file, f1=True):
    """Connected, with a graph window active: recording into data_file starts (with F1 in the live
    summary report when `f1`)."""
    graph = p.title_bar()
    # The toolbar's recording switch (Record Data To, Acquire, Edit, Tools, Help, then Pause and
    # it): the file, then the live summary report, and the acquisition starts.
    buttons = p.toolbar()
    if len(buttons) < 12:
        p.fail("the toolbar shows %d buttons, not the 12 of a connected acquisition: %s" % (len(buttons), buttons))
    p.press(buttons[8])
    p.until("no file dialog", lambda: p.shown("Save As"))
    p.s.focus("Save As")
    p.s.xdo("type", os.path.basename(data_file))
    p.s.xdo("key", "Return")
    p.until("the file dialog stayed", lambda: not p.shown("Save As"))
    p.until("no choice of the summary parameters", lambda: p.shown("Include In Summary Report"))
    p.close_dialog("Include In Summary Report", "Return")
    # The live summary report comes up active over the graphs.
    summary = p.until("no live summary report", lambda: (lambda b: b if b not in (None, graph) else None)(p.title_bar()))
    if f1:
        p.f1("Summary Report (live)", "summary.html")
    p.focus_main()
    p.s.xdo("key", "ctrl+w")
    p.until("the live summary report stayed", lambda: p.title_bar() != summary)


def f1_while_recording(p):
    bar = p.title_bar()
    # A click on the graph window's title bar gives it the focus.
    p.click((bar[0] + bar[2]) // 2, (bar[1] + bar[3]) // 2)
    p.f1("graph window", "graphs.html")
    # Its name label, right button: the parameter's properties.
    p.click(bar[0] + 70, bar[3] + 50, button=3)
    p.until("no properties window", lambda: p.shown("Parameter Properties"))
    p.s.focus("Parameter Properties")
    p.f1("Parameter Properties", "graphs.html")
    p.close_dialog("Parameter Properties")
    # Its toolbar's second button: the print preview.
    p.click(bar[0] + 56, bar[3] + 18)
    p.until("no print preview", lambda: p.shown("Graph Print Preview"))
    p.s.focus("Graph Print Preview")
    p.f1("Graph Print Preview", "printing.html")
    p.close_dialog("Graph Print Preview")


def maximise_and_restore(p):
    bar = p.until("no active graph window", p.title_bar)
    x0, y0, x1, y1 = bar
    pic, _ = p.grab()
    mdi = (0, y0, pic.width, pic.height - 30)
    own = (x0, y1, x1 + 1, pic.height - 30)
    other = (0, y1, x0, pic.height - 30) if x0 > pic.width // 3 else (x1 + 1, y1, pic.width, pic.height - 30)
    got = []
    if not wait_until(lambda: got.append(plot(p.grab()[0], own)) or whole(got[-1]), 30):
        p.fail("before it is maximised the graph shows (grid, trace, time labels) = %s, not all three" % (got[-1],))
    before_other = plot(p.grab()[0], other)
    if not whole(before_other):
        p.fail("the other graph shows (grid, trace, time labels) = %s to begin with" % (before_other,))
    print("ok: recording, the graph shows (grid, trace, time labels) = %s and the other graph %s" % (got[-1], before_other))
    # Maximised by a double click on its title bar.
    p.click((x0 + x1) // 2, (y0 + y1) // 2, times=2)
    p.until("the graph window was not maximised", lambda: p.title_bar() is None and re.search(r" - \[.*\]\"", p.s.titles()))
    got = []
    if wait_until(lambda: got.append(plot(p.grab()[0], mdi)) or whole(got[-1]), 20):
        print("ok: maximised, the graph shows (grid, trace, time labels) = %s" % (got[-1],))
    else:
        p.problem("maximised, the graph shows (grid, trace, time labels) = %s, not all three" % (got[-1],))
        p.s.grab().save_png(os.path.join(p.work, "maximised.png"))
    # Restored from its menu, at the menu bar's left corner.
    p.click(8, 9)
    p.until("no window menu of the maximised graph", lambda: BOX in p.s.titles())
    p.s.xdo("key", "r")
    p.until("the graph window was not restored", p.title_bar)
    got = []

    def both():
        pic = p.grab()[0]
        got.append((plot(pic, own), plot(pic, other)))
        return whole(got[-1][0]) and whole(got[-1][1])

    if wait_until(both, 20):
        print("ok: restored, the graph shows (grid, trace, time labels) = %s and the other graph %s" % got[-1])
    else:
        p.problem("restored, the graph shows %s and the other graph %s (grid, trace, time labels)" % got[-1])
        p.s.grab().save_png(os.path.join(p.work, "restored.png"))


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_windows.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with Run("kora-desktop-") as run:
        work, procs = run.work, run.procs
        # The serial port of the settings: a pty pair, so that holding it shows in the program's files.
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, device)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            f1_in_every_window(p)
            toolbar_connect(p, sender, device)
            record(p, os.path.join(work, "Documents", "KORA", "run1.mdb"))
            f1_while_recording(p)
            maximise_and_restore(p)
            p.f1("graph window, restored", "graphs.html")
            p.menu("alt+d", "p")  # Stop: the graph windows close
            p.until("the graph windows stayed after Stop", lambda: p.title_bar() is None)
            # The OPC client, a window of its own (it makes the OPC server the input).
            p.dialog("alt+e", "o", "OPC Client")
            p.s.focus("OPC Client")
            p.f1("OPC Client", "connect.html")
            # Last, a page that comes only after any late second page of the windows before.
            p.focus_main()
            p.f1("main window", "mainwindow.html")
            p.check_pages()
            sender.stop()
            if p.problems:
                fail("%d faults seen; the run's files are kept in %s" % (len(p.problems), work))
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on the system's request")
        run.passed()


if __name__ == "__main__":
    main()
