#!/usr/bin/env python3
"""The built kora recording while its window is kept busy: on a desktop of its own (Xvfb with
openbox), appending to a month's data file (2.6 million rows, one a second) the readings of an
instrument on a pty pair that logs every record it sends (tests/sim/line_sim.py), while the user
keeps the window at work, as a user does, with menus, keys and the mouse (xdotool). One table of
cells, one a way of keeping the window busy, each at an instrument's pace:

  print_pdf      the graph's print preview, its full view (the month), printed to a PDF file
  summary        View > Summary Report of the month's file, read a while and closed
  export_csv     File > Export MDB to CSV of the month's file, every field
  export_xml     File > Export MDB to XML of the month's file
  box_30s        the exit question left open 30 s, then answered No
  zoom_pan       the graph zoomed out and in with the wheel and dragged for 20 s

at 1 record a second, and print_pdf also at 10 records a second; the sampling is 1 s. The
instrument's jitter is drawn from the cell's seed, printed with it.

The checks of every cell, over the readings sent while recording was on (a reading within 1.2 s
of its start or its end may be missing):
  - every reading is a row under its own second (the second it was sent in, or the next) with
    its own values, and none is in two rows; no row holds a value the instrument did not send
    (fault_table.check_readings, with no message allowed to excuse a missing reading);
  - no two rows share a second, and no second is without one while records came (the first and
    the last 1.2 s of recording left out: a Stop takes the reading of the interval it cuts short);
  - the status bar never says a reading was "set aside", nor, at the sampling's pace, "left aside"
    (at 10 a second the records between readings are left aside, as they must be);
  - the busy work itself is done: a PDF file that is one, a CSV of every row, an XML file, the
    summary window shown, the box up for its 30 s, the graph's view moved.
How long the window was held (its longest wait to answer a ping) is printed for each cell.

usage: desktop_busy_window.py <kora> <line_sim.py> [--seed N|all] [--cells N] [--rounds N]
                              [--cell NAME[@RATE] ...] [--jobs N]

Without --seed the seed is KORA_BUSY_SEED, else one taken from the clock; "all" runs every cell.
A seed picks --cells cells (KORA_BUSY_CELLS, default 2); --rounds (KORA_BUSY_ROUNDS, default 1)
runs each picked cell that many times, each round with a jitter seed of its own.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fault_table as ft  # noqa: E402
from xdesktop import Screen, fail, ping, wait_until  # noqa: E402
from session import parameters_section, serial_line, user_folders, write_settings  # noqa: E402

BUSY = ["print_pdf", "summary", "export_csv", "export_xml", "box_30s", "zoom_pan"]
# (busy work, records a second)
CELLS = [(b, 1) for b in BUSY] + [("print_pdf", 10)]
MONTH = 30 * 86400
SUMMARY_ROWS = 100000
BEFORE = 6  # seconds of recording before the busy work, and after it
CELL_SECONDS = 420


def cell_name(cell):
    return "%s@%d" % cell


# ------------------------------------------------------------------ the month's file

def make_month(path, end):
    """A data file as the recorder makes it for the parameters Alpha and Beta, holding a month of
    rows, one a second, the last at `end` (seconds since 1970), on the local clock; 100,000
    summary rows over it. Values are negative: no reading of the instrument's is. Made under a
    name of its own and renamed when whole. Returns the number of rows."""
    part = path + ".part"
    for f in (part, part + "-wal", part + "-shm"):
        if os.path.exists(f):
            os.remove(f)
    con = sqlite3.connect(part)
    con.execute('CREATE TABLE "logData" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT, "Time" TEXT, '
                '"Alpha" REAL, "Beta" REAL)')
    con.execute('CREATE INDEX "logDataDateTime" ON "logData" ("Date", "Time")')
    con.execute('CREATE TABLE "GraphSettings" ("ParameterName" TEXT, "units" TEXT, "Minimum" REAL, "Maximum" REAL, '
                '"NumberFormat" TEXT, "GraphNumber" INTEGER, "CurveColor" INTEGER)')
    con.executemany('INSERT INTO "GraphSettings" VALUES (?, ?, ?, ?, ?, ?, ?)',
                    [("Alpha", "u", 0, 1000, "", 1, 255), ("Beta", "u", 0, 1000, "", 1, 65280)])
    con.execute('CREATE TABLE "SummaryReport" ("Date" TEXT, "Time" TEXT, "Alpha" REAL, "Beta" REAL, "Comments" TEXT)')
    con.execute('CREATE TABLE "FileIdentity" ("Id" TEXT NOT NULL)')
    con.execute("INSERT INTO \"FileIdentity\" VALUES ('busy-window-month')")
    first = int(end) - MONTH + 1
    con.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO logData (Date, Time, Alpha, Beta) SELECT date(? + i, 'unixepoch', 'localtime'), "
                "time(? + i, 'unixepoch', 'localtime'), -1 - i % 977, -1 - i % 131 FROM n", (MONTH - 1, first, first))
    step = MONTH // SUMMARY_ROWS
    con.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO SummaryReport SELECT date(? + i * ?, 'unixepoch', 'localtime'), "
                "time(? + i * ?, 'unixepoch', 'localtime'), -1 - i % 97, -1 - i % 89, "
                "'Connection made, circulating at ' || (i % 3000) || ' l/min' FROM n",
                (SUMMARY_ROWS - 1, first, step, first, step))
    con.commit()
    con.execute("PRAGMA journal_mode=WAL")
    con.close()
    os.rename(part, path)
    return MONTH


def new_rows(path, after):
    """The rows after row `after` of logData, as (second since 1970, [Alpha, Beta]), read from a
    copy of the file with its -wal."""
    tmp = tempfile.mkdtemp(prefix="kora-busy-rows-")
    try:
        copy = os.path.join(tmp, "copy.mdb")
        shutil.copyfile(path, copy)
        for suffix in ("-wal", "-shm"):
            if os.path.exists(path + suffix):
                shutil.copyfile(path + suffix, copy + suffix)
        con = sqlite3.connect(copy)
        try:
            got = []
            for date, clock, a, b in con.execute('SELECT "Date", "Time", "Alpha", "Beta" FROM logData WHERE ID > ? ORDER BY ID',
                                                 (after,)):
                try:
                    when = time.mktime(time.strptime("%s %s" % (date, clock), "%Y-%m-%d %H:%M:%S"))
                except (TypeError, ValueError):
                    when = None
                got.append((when, [a, b]))
            return got
        finally:
            con.close()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def sent_log(path):
    """Every record the instrument sent: (time, [values]), from its log "<k> <time> <values...>"."""
    out = []
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) >= 4:
                out.append((float(parts[1]), [float(v) for v in parts[2:]]))
    return out


def unpaced(sent, rate, jitter):
    """The readings the instrument sent off its own pace: further from their due moment (the
    phase of each period) than its jitter and a tenth of a second. The instrument runs on the
    same busy cores as the program; held by the machine, it sends late and then catches up, two
    records in one second. A rig's instrument keeps its pace, and the program places records
    that waited at the pace: the seconds of such readings are not judged."""
    period, phase = 1000.0 / rate, 500.0 / rate
    out = set()
    for k, (t, _) in enumerate(sent):
        off = (t * 1000.0 - phase) % period
        if min(off, period - off) > jitter + 100:
            out.add(k)
    return out


def per_second(rows, sent, begin, end, unpaced=()):
    """Faults of rows not one a second within the whole seconds from `begin` to `end` (the edges
    of recording left out: a Stop takes the reading of the interval it cuts short): two rows in
    one second, or a second without a row while records came. The seconds about a reading the
    instrument sent off its pace (`unpaced`) are not judged."""
    faults = []
    skip = {int(sent[k][0]) + d for k in unpaced for d in (-1, 0, 1)}
    counts = {}
    for w, v in rows:
        if w is not None and v and v[0] is not None:
            counts[int(w)] = counts.get(int(w), 0) + 1
    if not counts:
        return ["no rows were recorded"]
    inside = [s for s in range(int(begin) + 1, int(end)) if s not in skip]
    twice = [s for s in inside if counts.get(s, 0) > 1]
    if twice:
        faults.append("%d seconds hold two rows or more (first: %s)" % (len(twice), time.strftime("%H:%M:%S", time.localtime(twice[0]))))
    came = {int(t) for t, _ in sent}
    empty = [s for s in inside if s not in counts and (s in came or s - 1 in came)]
    if empty:
        faults.append("%d seconds without a row while records came (first: %s)" % (len(empty), time.strftime("%H:%M:%S", time.localtime(empty[0]))))
    return faults


# ------------------------------------------------------------------ the window's answers

class Pinger:
    """Pings the main window every half second from a thread: the longest the window took to
    answer (or was waited on without an answer)."""

    def __init__(self, display, wid):
        self.display, self.wid = display, int(wid, 16)
        self.longest = 0.0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            began = time.monotonic()
            ping(self.display, self.wid, 120)
            self.longest = max(self.longest, time.monotonic() - began)
            time.sleep(0.5)

    def stop(self):
        self.running = False
        self.thread.join(130)
        return self.longest


# ------------------------------------------------------------------ one cell

class BusyCell(ft.Cell):
    def __init__(self, busy, rate, seed, jitter, kora, line_sim, month, month_rows, work):
        super().__init__("busy", "recording", kora, None, work, False)
        self.busy, self.rate, self.seed = busy, rate, seed
        self.line_sim = line_sim
        self.month_template, self.month_rows = month, month_rows
        # Up to `jitter` per cent of the period either way (below 50), about the middle of the due
        # times' places: at 1 a second each record is sent in the second it is due in.
        self.jitter = random.Random(seed).randint(0, (1000 // rate) * jitter // 100)
        self.sim = None
        self.held = None
        self.job_seconds = None
        self.out = os.path.join(self.docs, "out")

    def setup(self):
        os.makedirs(self.data)
        os.makedirs(self.out)
        user_folders(self.work)
        device = serial_line(self.work, self.procs)
        self.month = os.path.join(self.data, "month.mdb")
        shutil.copyfile(self.month_template, self.month)
        self.log = os.path.join(self.work, "sent.log")
        self.sim = subprocess.Popen([sys.executable, "-B", self.line_sim, "--link", os.path.join(self.work, "line", "device"),
                                     "--params", "2", "--delimiter", " ", "--terminator", "\\r", "--width", "7",
                                     "--run", "--period", str(1000 // self.rate), "--jitter", str(self.jitter),
                                     "--phase", str(500 // self.rate), "--seed", str(self.seed), "--log", self.log],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        self.procs.append(self.sim)
        params = parameters_section([("Alpha", "u", 0, 1000, ""), ("Beta", "u", 0, 1000, "")])
        write_settings(self.work, "[Protocol]\nSerialData=formatted and at regular intervals\nPortNumber=1\n"
                                  "[SerialDevices]\nCOM1=%s\n%s" % (device, params))

    # ---- the user's steps

    def append_to_month(self):
        """The toolbar's recording switch, the month's file named and appended to."""
        graph = self.p.title_bar()
        self.press(8, "RecordToDB")
        self.file_asked = True
        try:
            self.until("no file dialog", lambda: self.p.shown("Save As"), 30)
            self.screen.focus("Save As")
            self.screen.xdo("key", "ctrl+a")
            self.screen.xdo("type", self.month)
            self.screen.xdo("key", "Return")
            self.files.append(self.month)
            self.until("the file dialog stayed", lambda: not self.p.shown("Save As"), 30)
        finally:
            self.file_asked = False
        self.expect("no question about the file that exists", lambda: self.p.shown("Pre-Existing File !!"), 30)
        self.screen.focus(re.escape("Pre-Existing File !!"))
        self.screen.xdo("key", "alt+a")
        self.expect("the question about the file that exists stayed", lambda: not self.p.shown("Pre-Existing File !!"), 30)
        self.begin_recording()
        # A live summary report that comes up over the graphs is closed.
        live = wait_until(lambda: (lambda b: b if b not in (None, graph) else None)(self.p.title_bar()), 5)
        if live:
            self.p.focus_main()
            self.screen.xdo("key", "ctrl+w")
        self.tend(0.5)

    def expect(self, what, cond, seconds=30):
        """Waits for cond without answering boxes: the windows of the user's own work are up."""
        got = wait_until(cond, seconds)
        if not got:
            raise ft.CellFailed("timed out: " + what)
        return got

    def graph_bar(self):
        bar = self.expect("no graph window", self.p.title_bar, 30)
        return bar

    def print_pdf(self):
        pdf = os.path.join(self.out, "month.pdf")
        bar = self.graph_bar()
        self.p.click((bar[0] + bar[2]) // 2, (bar[1] + bar[3]) // 2)
        # The graph window's toolbar, its second button: the print preview.
        self.p.click(bar[0] + 56, bar[3] + 18)
        self.expect("no print preview", lambda: self.p.shown("Graph Print Preview"), 60)
        wid = self.screen.focus("Graph Print Preview")
        buttons = dialog_toolbar(self.screen, wid)
        # InsertText, Logo | Zoom, FullView | DrawCurves, Comments, Print | AutoScale
        if len(buttons) < 8:
            raise ft.CellFailed("the print preview's toolbar shows %d buttons: %s" % (len(buttons), buttons))
        click_in(self.screen, wid, buttons[3])  # the full view: the whole file
        self.expect("the preview did not answer after its full view", lambda: ping(self.screen.display, int(wid, 16), 120), 130)
        click_in(self.screen, wid, buttons[6])  # Print
        self.expect("no choice of printer", lambda: self.p.shown("Select Printer"), 60)
        self.screen.focus("Select Printer")
        self.screen.xdo("key", "Return")
        self.expect("no file dialog for the PDF", lambda: self.p.shown("PDF file"), 30)
        self.screen.focus("PDF file")
        self.screen.xdo("key", "ctrl+a")
        self.screen.xdo("type", pdf)
        began = time.monotonic()
        self.screen.xdo("key", "Return")
        self.expect("the file dialog for the PDF stayed", lambda: not self.p.shown("PDF file"), 30)
        self.expect("the print did not end", lambda: ping(self.screen.display, int(wid, 16), 300) and os.path.exists(pdf), 320)
        self.job_seconds = time.monotonic() - began
        self.screen.focus("Graph Print Preview")
        self.screen.xdo("key", "Escape")
        self.expect("the print preview stayed", lambda: not self.p.shown("Graph Print Preview"), 30)
        data = open(pdf, "rb").read()
        if not data.startswith(b"%PDF-") or b"%%EOF" not in data[-64:] or b"/Type /Page" not in data.replace(b"/Type/Page", b"/Type /Page"):
            self.fault_seen("the print is no whole PDF file (%d bytes)" % len(data))
        else:
            self.note("the month's graph printed to a PDF file of %d bytes in %.1f s" % (len(data), self.job_seconds))

    def summary(self):
        before = self.p.title_bar()
        began = time.monotonic()
        self.p.menu("alt+v", "r")
        shown = self.expect("no summary report", lambda: (lambda b: b if b not in (None, before) else None)(self.p.title_bar()), 120)
        self.expect("the window did not answer with the summary open", lambda: self.p.answers(120), 130)
        self.job_seconds = time.monotonic() - began
        self.note("the month's summary report opened in %.1f s" % self.job_seconds)
        time.sleep(5)
        self.p.focus_main()
        self.screen.xdo("key", "ctrl+w")
        self.expect("the summary report stayed", lambda: self.p.title_bar() != shown, 30)

    def export(self, kind):
        out = os.path.join(self.out, "month." + kind)
        title = "Export MDB to " + kind.upper()
        self.p.menu("alt+f", "c" if kind == "csv" else "m")
        self.expect("no window " + title, lambda: self.p.shown(title), 60)
        wid = self.screen.focus(re.escape(title))
        x, y, w, h = self.screen.geometry(wid)
        # The window's own layout at its size (620 x 420): ">>" between the lists, the output
        # file's "..." and OK at the bottom right.
        if kind == "csv":
            self.screen.xdo("mousemove", "--sync", x + w // 2 - 1, y + 192, "click", 1)
        self.screen.xdo("mousemove", "--sync", x + w - 31, y + h - 50, "click", 1)
        self.expect("no file dialog for the export", lambda: self.p.shown("Save As"), 30)
        self.screen.focus("Save As")
        self.screen.xdo("key", "ctrl+a")
        self.screen.xdo("type", out)
        self.screen.xdo("key", "Return")
        self.expect("the export's file dialog stayed", lambda: not self.p.shown("Save As"), 30)
        self.screen.focus(re.escape(title))
        began = time.monotonic()
        self.screen.xdo("mousemove", "--sync", x + w - 138, y + h - 22, "click", 1)
        # The box that says how many rows were written bears the export window's title.
        box = wait_until(lambda: [c for c in self.boxes() if c[0] != wid and c[1] == title], 300)
        self.job_seconds = time.monotonic() - began
        if not box:
            self.fault_seen("the export said nothing within 300 s")
            return
        said = self.screen.box_text(box[0][0]) or ""
        self.messages.append((time.time(), box[0][1], said))
        self.screen.xdo("windowactivate", "--sync", box[0][0])
        self.screen.xdo("key", "Return")
        self.expect("the export window stayed", lambda: not self.p.shown(title), 30)
        if "rows were written" not in said:
            self.fault_seen("the export said %r" % said[:200])
            return
        lines = count_lines(out)
        self.note("the month exported to %s in %.1f s: %d lines; the box said %r" % (kind.upper(), self.job_seconds, lines, said[:100]))
        if kind == "csv" and lines < self.month_rows:
            self.fault_seen("the CSV export holds %d lines, not the month's %d rows" % (lines, self.month_rows))
        if kind == "xml" and lines < 10:
            self.fault_seen("the XML export holds %d lines" % lines)

    def box_30s(self):
        self.p.focus_main()
        self.screen.xdo("key", "alt+F4")
        box = self.expect("no exit question", lambda: [b for b in self.boxes() if b[0] != self.p.main()], 30)[0]
        text = self.screen.box_text(box[0]) or ""
        if ft.EXIT_QUESTION not in text:
            self.fault_seen("the box after the close box says %r, not the exit question" % text[:200])
        time.sleep(30)
        self.screen.xdo("windowactivate", "--sync", box[0])
        self.screen.xdo("key", "alt+n")
        self.expect("the exit question stayed", lambda: box[0] not in [b[0] for b in self.boxes()], 30)
        self.job_seconds = 30
        if not self.alive():
            raise ft.CellFailed("the program ended after No to the exit question")

    def zoom_pan(self):
        bar = self.graph_bar()
        x0, y0, x1, y1 = bar
        mx, my, _, _ = self.p.geometry()
        # The plot: the graph window's middle, below its header.
        px, py = mx + (x0 + x1) // 2, my + y1 + 260
        before = self.screen.grab(mx + x0, my + y1, x1 - x0, 400).data
        end = time.monotonic() + 20
        moved = False
        k = 0
        while time.monotonic() < end:
            k += 1
            self.screen.xdo("mousemove", "--sync", px, py)
            # Out with the wheel (more time shown), then a drag, then in again.
            self.screen.xdo("click", "--repeat", 3, "--delay", 60, 5 if k % 2 else 4)
            self.screen.xdo("mousedown", 1)
            self.screen.xdo("mousemove", "--sync", px, py - 60)
            self.screen.xdo("mousemove", "--sync", px, py + 60)
            self.screen.xdo("mouseup", 1)
            if not moved and self.screen.grab(mx + x0, my + y1, x1 - x0, 400).data != before:
                moved = True
            time.sleep(0.2)
        self.job_seconds = 20
        self.p.click((x0 + x1) // 2, y1 + 260, times=2)  # back to the live page
        if not moved:
            self.fault_seen("the graph showed the same through 20 s of zoom and pan")
        else:
            self.note("zoomed and panned 20 s (%d rounds)" % k)

    # ---- the cell

    def run(self):
        self.start_up()
        self.connect()
        self.append_to_month()
        self.wait(BEFORE)
        pinger = Pinger(self.screen.display, self.p.main())
        try:
            if self.busy.startswith("export_"):
                self.export(self.busy[len("export_"):])
            else:
                getattr(self, self.busy)()
        finally:
            self.held = pinger.stop()
        self.wait(BEFORE)
        self.stop_acquiring()
        self.exit_program()

    def finish(self):
        if self.sim is not None and self.sim.poll() is None:
            self.sim.kill()
            self.sim.wait(10)
        sent = sent_log(self.log)
        rows = new_rows(self.month, self.month_rows)
        at_pace = self.rate == 1
        owed = self.owed if at_pace else []
        off = unpaced(sent, self.rate, self.jitter)
        if off:
            self.note("the instrument, held by the machine, sent %d records off its pace (first: %s)" % (
                len(off), time.strftime("%H:%M:%S", time.localtime(sent[min(off)][0]))))
        faults, summary = ft.check_readings(sent, owed, {self.month: rows}, [], unpaced=off)
        for f in faults:
            self.fault_seen(f)
        if self.owed:
            for f in per_second(rows, sent, self.owed[0][0] + ft.EDGE, self.owed[-1][1] - ft.EDGE, off):
                self.fault_seen(f)
        told = [text for _, _, text in self.messages if "set aside" in text or (at_pace and "left aside" in text)]
        if told:
            self.fault_seen("the user was told of readings set or left aside %d times, last: %r" % (len(told), told[-1][:300]))
        self.note("%s; %d records sent, %d rows recorded; jitter %d ms; the window was held up to %.1f s" % (
            summary, len(sent), len(rows), self.jitter, self.held or 0))


def count_lines(path):
    n = 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            n += block.count(b"\n")
    return n


def dialog_toolbar(screen, wid):
    """The buttons of a dialog's toolbar at its top, left to right, as (left, right, middle y) in
    the window: runs of columns that differ from the bar's own background."""
    x, y, w, h = screen.geometry(wid)
    pic = screen.grab(x, y, w, min(h, 80))
    rows = [r for r in range(0, pic.height) if any(ft_dark(pic.pixel(c, r)) for c in range(2, min(pic.width, 60)))]
    if not rows:
        return []
    top = bottom = rows[0]
    for r in rows[1:]:
        if r > bottom + 3:
            break
        bottom = r
    back = {r: pic.pixel(pic.width - 3, r) for r in range(top, bottom + 1)}
    ink = [any(pic.pixel(c, r) != back[r] for r in range(top, bottom + 1)) for c in range(pic.width - 3)]
    runs, start = [], None
    for c, on in enumerate(ink + [False]):
        if on and start is None:
            start = c
        elif not on and start is not None:
            if runs and start - runs[-1][1] <= 5:
                runs[-1][1] = c - 1
            else:
                runs.append([start, c - 1])
            start = None
    return [(a, b, (top + bottom) // 2) for a, b in runs if b - a + 1 >= 8]


def ft_dark(c):
    return c[0] + c[1] + c[2] < 250


def click_in(screen, wid, button):
    x, y, _, _ = screen.geometry(wid)
    left, right, my = button
    screen.xdo("mousemove", "--sync", x + (left + right) // 2, y + my)
    screen.xdo("click", 1)


def run_cell(busy, rate, seed, jitter, kora, line_sim, month, month_rows):
    work = tempfile.mkdtemp(prefix="kora-busy-%s-%d-" % (busy, rate))
    began = time.monotonic()
    cell = BusyCell(busy, rate, seed, jitter, kora, line_sim, month, month_rows, work)
    error = None
    try:
        cell.setup()
        with Screen(wm=True, a11y=True) as screen:
            cell.screen = screen
            try:
                cell.run()
            except ft.CellFailed as e:
                error = str(e)
                cell.picture("broke-off")
            cell.end_recording()
            if cell.p is not None and cell.p.proc.poll() is None:
                cell.p.proc.send_signal(signal.SIGTERM)
                try:
                    cell.p.proc.wait(15)
                except subprocess.TimeoutExpired:
                    cell.p.proc.kill()
                    cell.p.proc.wait(10)
            cell.stop_watching()
        cell.finish()
    except ft.CellFailed as e:
        error = error or str(e)
    finally:
        ft.stop(cell.procs)
    if error:
        cell.faults.append("the session could not go on: " + error)
    passed = not cell.faults
    if passed:
        shutil.rmtree(work, ignore_errors=True)
    return {"busy": busy, "rate": rate, "seed": seed, "passed": passed, "faults": cell.faults, "notes": cell.notes,
            "seconds": round(time.monotonic() - began, 1), "work": None if passed else work}


# ------------------------------------------------------------------ the table

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kora")
    ap.add_argument("line_sim")
    ap.add_argument("--seed", default=os.environ.get("KORA_BUSY_SEED") or str(int(time.time()) % 100000))
    ap.add_argument("--cells", type=int, default=int(os.environ.get("KORA_BUSY_CELLS") or 2))
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("KORA_BUSY_ROUNDS") or 1))
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("KORA_BUSY_JOBS") or 1))
    ap.add_argument("--cell", action="append", default=[])
    ap.add_argument("--most-jitter", type=int, default=int(os.environ.get("KORA_BUSY_JITTER") or 8),
                    help="the most jitter drawn, in per cent of the period (below 50)")
    ap.add_argument("--run-cell", help=argparse.SUPPRESS)
    ap.add_argument("--month", help=argparse.SUPPRESS)
    a = ap.parse_args()
    kora, line_sim = os.path.abspath(a.kora), os.path.abspath(a.line_sim)
    if a.run_cell:
        busy, rate, seed = a.run_cell.split("/")

        def too_long(*_):
            raise ft.CellFailed("the cell took more than %d s" % CELL_SECONDS)

        signal.signal(signal.SIGALRM, too_long)
        signal.alarm(CELL_SECONDS)
        print("RESULT " + json.dumps(run_cell(busy, int(rate), int(seed), a.most_jitter, kora, line_sim, a.month, MONTH)),
              flush=True)
        return
    if a.cell:
        cells = []
        for c in a.cell:
            busy, _, rate = c.partition("@")
            cell = (busy, int(rate or 1))
            if cell not in CELLS:
                fail("no cell %s: the cells are %s" % (c, " ".join(map(cell_name, CELLS))))
            cells.append(cell)
        seed = int(a.seed) if a.seed != "all" else 0
        print("cells named: %s; seed %d" % (" ".join(map(cell_name, cells)), seed), flush=True)
    elif a.seed == "all":
        cells, seed = list(CELLS), 0
    else:
        seed = int(a.seed)
        cells = sorted(random.Random(seed).sample(CELLS, min(a.cells, len(CELLS))), key=CELLS.index)
        print("seed %d (KORA_BUSY_SEED=%d runs these again; KORA_BUSY_SEED=all runs the whole table of %d cells): %s" %
              (seed, seed, len(CELLS), " ".join(map(cell_name, cells))), flush=True)
    runs = [(busy, rate, seed * 100 + r * 10 + i) for r in range(a.rounds) for i, (busy, rate) in enumerate(cells)]
    folder = tempfile.mkdtemp(prefix="kora-busy-month-")
    try:
        month = os.path.join(folder, "month.mdb")
        began = time.monotonic()
        # The month ends a minute before now: the recording appends after it.
        make_month(month, time.time() - 60)
        print("the month's file: %d rows, made in %.1f s" % (MONTH, time.monotonic() - began), flush=True)

        def one(run):
            busy, rate, s = run
            argv = [sys.executable, "-B", os.path.abspath(__file__), kora, line_sim, "--run-cell", "%s/%d/%d" % run,
                    "--month", month, "--most-jitter", str(a.most_jitter)]
            proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
            try:
                log, _ = proc.communicate(timeout=CELL_SECONDS + 120)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                log, _ = proc.communicate()
            result = None
            for line in log.splitlines():
                if line.startswith("RESULT "):
                    result = json.loads(line[len("RESULT "):])
            if result is None:
                result = {"busy": busy, "rate": rate, "seed": s, "passed": False, "faults": ["the cell's run broke off"],
                          "notes": [], "seconds": 0}
            result["log"] = log
            return result

        results = []
        with ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
            for r in pool.map(one, runs):
                results.append(r)
                print("\n=== %s@%d (seed %d): %s (%.0f s)" % (r["busy"], r["rate"], r["seed"], "PASS" if r["passed"] else "FAIL",
                                                          r["seconds"]), flush=True)
                for f in r["faults"]:
                    print("  fault: " + f)
                for n in r["notes"]:
                    print("  " + n)
                if not r["passed"]:
                    if r.get("work"):
                        print("  (the cell's files are kept in %s)" % r["work"])
                    print("  the cell's run:\n    " + "\n    ".join(r["log"].splitlines()[-60:]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    by_cell = {}
    for r in results:
        by_cell.setdefault((r["busy"], r["rate"]), []).append(r["passed"])
    print("\n%d runs in %.0f s:" % (len(results), time.monotonic() - began))
    for cell, passed in by_cell.items():
        print("  %-16s %d of %d passed" % (cell_name(cell), sum(passed), len(passed)))
    if not all(r["passed"] for r in results):
        sys.exit(1)


if __name__ == "__main__":
    main()
