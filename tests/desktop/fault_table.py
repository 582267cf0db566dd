#!/usr/bin/env python3
"""A fault at every step: the built kora on a desktop of its own (Xvfb with openbox), recording
the readings of an instrument on a pty pair that logs every reading it sends, with one fault
injected at one moment of a session. One table of cells, each a fault at a moment.

usage: fault_table.py <kora> [--seed N|all] [--cells N] [--jobs N] [--cell FAULT/MOMENT ...]
                             [--board-sim tests/sim/board_sim.py]

Without --seed the seed is KORA_FAULT_SEED, else one taken from the clock; "all" runs every cell.
A seed picks --cells cells (KORA_FAULT_CELLS, default 3) out of the table. The seed and the cells
are printed first, so a run can be made again.

Every cell checks, as far as it applies:
  - the main window answers a ping within 2 s after the fault (unless the fault ends or stops the
    program), and again after it is continued;
  - no uncaught exception ("terminate called" on the program's error stream);
  - a fault that ends a program (SIGTERM, the display lost) ends it within 10 s;
  - every reading the instrument sent while recording was on is a row with its own time (the
    row's second is the second it was sent in, or the next) and its own values, or is counted in
    one message the user saw, in a box or on a panel of the status bar or its tool tip (a number of
    readings at least that of those missing, or a span of time that holds them); no row holds a
    value the instrument did not send;
  - once the program has ended, the .mdb alone (copied without its -wal and -shm) is a readable
    database as the program left it, and holds every row, or the next start says that it takes the
    rest in, and it does; nothing of a file (its -wal, -shm, -journal) is left where no file of its
    name is;
  - a program that ends when asked (SIGTERM, its display lost) says what it could not keep on its
    error stream as it ends: its word there counts as told, the next start's does not;
  - a data file renamed keeps every row recorded into it before (and the recording goes on in a
    copy, whose rows may be those of the renamed file too).
Message boxes are read as a user reads them: the text copied from the box (a click on it, Ctrl+A,
Ctrl+C) and read from the clipboard; each is answered with its default button, a box that comes
back a third time with the same text with Esc. The status bar's panels and their tool tips are
read as a screen reader reads them (a11y_watch.py), each text with the time it was first seen.

Faults that need root (a small disk that fills, a folder unmounted, a read-only settings folder)
run the cell in a mount namespace of its own (unshare); a cell is skipped, with the reason, when
none can be made. A run with a cell skipped and none failed ends with status 77, which its CTest
registration reports as not run: a cell that could not run is never counted as passed. The file
system that turns read-only after a disk error is an ext4 file system on a loop device mounted
with errors=remount-ro, its error raised through its trigger_fs_error; it needs the real root, a
free loop device and that trigger, else the cell is skipped, with the reason. After the program
has ended the file system is checked and mounted again, as a user has the disk mended, before the
next start.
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
from xdesktop import SKIPPED, Screen, fail, stop, wait_until  # noqa: E402
from session import (BOX, LineFeeder, Program, parameters_section, program_env, serial_line,  # noqa: E402
                     settings_file, user_folders, write_settings)

FAULTS = ["disk_full", "folder_gone", "folder_replaced", "settings_ro", "sigstop", "sigterm", "sigkill", "display_lost",
          "fs_readonly", "file_renamed", "file_deleted", "sigterm_waiting"]
MOMENTS = ["connecting", "reading_hw", "recording", "paused", "at_stop", "at_exit", "changing_file", "second_copy"]
# Faults that need a mount namespace (a filesystem of the cell's own, a read-only mount).
NEEDS_MOUNTS = {"disk_full", "folder_gone", "settings_ro", "fs_readonly", "sigterm_waiting"}
# Faults whose program ends on its own, with nobody there to see a box: it says on its error stream
# what it could not keep.
ENDS_SAYING = {"sigterm", "sigterm_waiting", "display_lost"}
# A word that readings wait for the data file (the status bar, the exit question): no loss said.
WAITING = re.compile(r"readings (?:wait|are still waiting)\b")

# Cells where only part of the checks can apply, and why.
NOTES = {
    ("settings_ro", "connecting"): "the settings are written only at Exit: the check is the Exit at the end",
    ("settings_ro", "reading_hw"): "the settings are written only at Exit: the check is the Exit at the end",
    ("sigkill", "at_exit"): "nothing can be said after SIGKILL: the check is the .mdb alone and the next start",
    ("sigkill", "at_stop"): "nothing can be said after SIGKILL: the check is the .mdb alone and the next start",
    ("display_lost", "second_copy"): "both copies lose the display: both must end, the file let go whole",
    ("disk_full", "reading_hw"): "no data file is open while the board's table is read: the check is that nothing hangs",
    ("folder_gone", "reading_hw"): "no data file is open while the board's table is read: the check is that nothing hangs",
    ("folder_replaced", "reading_hw"): "no data file is open while the board's table is read: the check is that nothing hangs",
    ("file_renamed", "connecting"): "no data file is there yet to rename: the check is the session after",
    ("file_deleted", "connecting"): "no data file is there yet to delete: the check is the session after",
    ("sigterm_waiting", "connecting"): "no data file is open yet: nothing waits when SIGTERM comes",
}
for _f in FAULTS:
    NOTES.setdefault((_f, "reading_hw"), "a board that does not answer: no readings; the checks are the window, the end and no exception")

# Cells seen failing on the code of this branch, each for a fault of the program; take a cell out
# once its fault is mended (a cell that passes though listed here is said so in the summary).
EXPECTED_TO_FAIL = set()

# The windows of the user's own steps, which the steps answer themselves.
FLOW_WINDOWS = ("Save As", "Include In Summary Report", "Include Parameters", "Reading Hardware Data")
# File dialogs are the user's own step only while a step asked for one; any other is closed.
FILE_DIALOGS = ("Open", "Save As")
# The exit question, by its own words: a box that only mentions Exit is not it.
EXIT_QUESTION = "Are you sure you want to exit KORA?"
# After a file system turns read-only, writes the system seemed to take may be on its disk or not:
# those of the readings sent within this many seconds may be kept again elsewhere.
UNSURE_AFTER = 3.0
EDGE = 1.2  # seconds either side of a start or an end of recording where a reading may or may not be recorded
ANSWER_WITHIN = 2.0
SETTINGS_NOT_WRITTEN = "The settings could not be written"
EXIT_HOLD = 3.0  # seconds a box at Exit stays up before it is answered: readings come meanwhile
STOP_SECONDS = 30
CELL_SECONDS = 300


# ------------------------------------------------------------------ the data file

def read_rows(path, alone=False):
    """logData's rows of a data file, as (epoch second, v1, v2), read from a copy (with its -wal
    and -shm, or the .mdb alone): None when there is no file, "unreadable: ..." when it cannot be
    read."""
    if not os.path.exists(path):
        return None
    tmp = tempfile.mkdtemp(prefix="kora-rows-")
    try:
        copy = os.path.join(tmp, "copy.mdb")
        shutil.copyfile(path, copy)
        if not alone:
            for suffix in ("-wal", "-shm"):
                if os.path.exists(path + suffix):
                    shutil.copyfile(path + suffix, copy + suffix)
        uri = "file:%s%s" % (copy, "?immutable=1" if alone else "")
        try:
            con = sqlite3.connect(uri, uri=True, timeout=5)
            try:
                cols = [r[1] for r in con.execute("PRAGMA table_info(logData)")]
                if not cols:
                    return []
                got = []
                for row in con.execute('SELECT "Date", "Time", * FROM logData ORDER BY rowid'):
                    date, clock = row[0], row[1]
                    values = list(row[2:])
                    names = cols
                    vals = [values[i] for i, n in enumerate(names) if n not in ("ID", "Date", "Time")]
                    try:
                        when = time.mktime(time.strptime("%s %s" % (date, clock), "%Y-%m-%d %H:%M:%S"))
                    except (TypeError, ValueError):
                        when = None
                    got.append((when, vals[:2]))
                return got
            finally:
                con.close()
        except sqlite3.Error as e:
            return "unreadable: %s" % e
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ------------------------------------------------------------------ the checker

# What tells readings lost: a sentence that says they were lost, set aside, not kept or could not
# be written or saved. Readings that wait, a file that keeps them, or records left aside between
# readings (an instrument faster than the sampling) tell no loss.
LOSS = re.compile(r"\b(?:lost|set aside|not kept|could not be (?:written|saved))\b")


def loss_sentences(text):
    return [s for s in re.split(r"(?<=[.;:])\s+|\n", text) if LOSS.search(s)]


def numbers_in(text):
    """The counts of readings lost a message gives: a number before "reading(s)", "row(s)" or
    "record(s)" in a sentence that says they were lost or set aside."""
    return [int(n) for s in loss_sentences(text) for n in re.findall(r"(\d+)\s+(?:more\s+)?(?:readings?|rows?|records?)\b", s)]


def spans_in(text):
    """The spans of time a message says readings were lost in: pairs of clock times (hh:mm:ss) in a
    message that says readings were lost or set aside, on the day of the run (a date, when given,
    is not compared)."""
    if not loss_sentences(text):
        return []
    clocks = re.findall(r"\b(\d{2}):(\d{2}):(\d{2})\b", text)
    secs = [int(h) * 3600 + int(m) * 60 + int(s) for h, m, s in clocks]
    return [(secs[i], secs[i + 1]) for i in range(0, len(secs) - 1)]


def check_readings(sent, owed, rows_by_file, messages, kept_apart=(), unsure=None, unpaced=()):
    """Counts the readings sent against the rows. `sent`: (time, values) of every reading;
    `owed`: the spans (begin, end) of wall-clock time while recording was on, a reading within
    EDGE of either end may be missing; `rows_by_file`: {path: rows}; `messages`: the texts of the
    boxes the user saw; `kept_apart`: files the user renamed, whose rows the recording's copy may
    hold too; `unsure`: a span (begin, end) of times sent whose writes the system may have failed
    and kept all the same (a file system turning read-only): their readings, kept again
    elsewhere, may be rows of two files; `unpaced`: the readings the instrument itself sent off
    its pace (held by a busy machine), which the program places at the pace: their row may bear
    the second before their sending too. Returns (faults, summary)."""
    faults = []
    by_key = {}
    for k, (t, values) in enumerate(sent):
        by_key[round(values[0] * 10)] = k
    seen = {}
    apart = set()
    foreign, late, nulls = [], [], 0
    for path, rows in rows_by_file.items():
        if not isinstance(rows, list):
            continue
        for when, vals in rows:
            if not vals or vals[0] is None:
                nulls += 1
                continue
            k = by_key.get(round(float(vals[0]) * 10))
            if k is None or any(v is None or abs(float(v) - w) > 0.01 for v, w in zip(vals, sent[k][1])):
                foreign.append((when, vals))
                continue
            if path in kept_apart:
                apart.add(k)
            else:
                seen.setdefault(k, []).append((path, when))
            t = sent[k][0]
            if when is None or not (int(t) - (1 if k in unpaced else 0) <= when <= int(t) + 1):
                late.append((k, t, when))
    twice = {k: v for k, v in seen.items() if len(v) > 1 and not (unsure and len(v) == 2 and unsure[0] <= sent[k][0] <= unsure[1])}
    if foreign:
        faults.append("%d rows hold values the instrument did not send (first: %s)" % (len(foreign), foreign[0]))
    if late:
        k, t, when = late[0]
        faults.append("%d readings were recorded with another time than their own (first: sent %s, recorded %s)" %
                      (len(late), time.strftime("%H:%M:%S", time.localtime(t)),
                       time.strftime("%H:%M:%S", time.localtime(when)) if when else when))
    if twice:
        k = sorted(twice)[0]
        faults.append("%d readings were recorded twice (first: reading %d in %s)" % (len(twice), k, twice[k]))
    must, may = [], []
    for k, (t, _) in enumerate(sent):
        for b, e in owed:
            if b - EDGE <= t <= e + EDGE:
                (must if b + EDGE <= t <= e - EDGE else may).append(k)
                break
    missing = [k for k in must if k not in seen and k not in apart]
    told = ""
    if missing:
        counted = [m for m in messages if any(len(missing) <= n <= len(missing) + len(may) + 2 for n in numbers_in(m))]
        day = lambda t: (lambda lt: lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec)(time.localtime(t))
        spanned = [m for m in messages if spans_in(m) and
                   all(any(a - 1 <= day(sent[k][0]) <= b + 1 for a, b in spans_in(m)) for k in missing)]
        if counted or spanned:
            told = (counted or spanned)[0]
        else:
            faults.append("%d of %d readings sent while recording are neither rows nor counted in a message the user saw "
                          "(first missing: sent %s)" % (len(missing), len(must),
                                                       time.strftime("%H:%M:%S", time.localtime(sent[missing[0]][0]))))
    summary = "%d readings owed, %d rows of them (%d at the edges may be missing), %d missing%s, %d rows without values" % (
        len(must), len([k for k in must if k in seen]), len(may), len(missing),
        " (told: %r)" % told[:120] if told else "", nulls)
    return faults, summary


# ------------------------------------------------------------------ one cell

class CellFailed(Exception):
    pass


class CellSkipped(Exception):
    """The cell cannot be run here (the reason): reported as not run."""


def watch(program):
    """Notes when the program ends, in program.ended_at (wall-clock time)."""
    program.ended_at = None

    def run():
        program.proc.wait()
        program.ended_at = time.time()

    threading.Thread(target=run, daemon=True).start()


class Cell:
    def __init__(self, fault, moment, kora, board_sim, work, namespace):
        self.fault, self.moment = fault, moment
        self.kora, self.board_sim = kora, board_sim
        self.work = work
        self.namespace = namespace
        self.procs = []
        self.faults = []
        self.notes = []
        self.messages = []  # (time, title, text)
        self.owed = []  # spans of recording
        self.recording_since = None
        self.files = []  # data files recorded into
        self.fault_time = None
        self.ended = False  # the program ended (or was ended by the fault)
        self.docs = os.path.join(work, "Documents")
        self.data = os.path.join(self.docs, "KORA")
        self.filler = os.path.join(self.docs, ".filler")
        self.p = None
        self.screen = None
        self.second = None
        self.feeder = None
        self.repeats = {}
        self.steps = 0
        self.panels = None  # what the status bar says, read over the accessibility bus
        self.answered = []  # (time, text) of each box answered
        self.file_asked = False  # a step of the user's waits for its file dialog
        self.image = None  # the ext4 file system's image (fs_readonly)
        self.renamed = []  # (path, when) of data files the user renamed
        self.deleted_after_its_end = False  # the user deleted a data file whose recording had ended
        self.next_start_from = None  # the first message of the next start

    # ---- reports

    def fault_seen(self, what):
        self.faults.append(what)
        print("  FAULT: " + what, flush=True)
        self.picture("fault-%d" % len(self.faults))

    def picture(self, name):
        """The screen as it is, kept beside the cell's files for a person to look at."""
        try:
            if self.screen is not None and self.display_up():
                self.screen.grab().save_png(os.path.join(self.work, name + ".png"))
        except SystemExit:
            pass

    def note(self, what):
        self.notes.append(what)
        print("  " + what, flush=True)

    # ---- set-up

    def setup(self):
        os.makedirs(self.docs)
        if self.namespace and self.fault == "fs_readonly":
            self.mount_ext4()
        elif self.namespace:
            size = "3m" if self.fault in ("disk_full", "sigterm_waiting") else "64m"
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", self.docs], check=True)
        os.makedirs(self.data)
        user_folders(self.work)
        device = serial_line(self.work, self.procs)
        instrument = os.path.join(self.work, "line", "device")
        params = parameters_section([("Alpha", "u", 0, 1000, ""), ("Beta", "u", 0, 1000, "")])
        if self.moment == "reading_hw":
            # A board that does not answer its commands.
            self.board = subprocess.Popen([sys.executable, self.board_sim, "--link", instrument, "--version", "V3",
                                           "--silent", "all"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
            self.procs.append(self.board)
            if self.board.stdout.readline().strip() != "READY":
                raise CellFailed("the board simulator did not start")
            self.feeder = None
            protocol = "BRIXA version 3"
        else:
            self.feeder = LineFeeder(instrument, log_path=os.path.join(self.work, "sent.log"))
            protocol = "formatted and at regular intervals"
        write_settings(self.work, "[Protocol]\nSerialData=%s\nPortNumber=1\n[SerialDevices]\nCOM1=%s\n%s" %
                       (protocol, device, params))

    # ---- the program's windows

    def boxes(self, program=None):
        """The program's windows other than its main window."""
        p = program or self.p
        if p.proc.poll() is not None:
            return []
        main = p.main()
        # No box bears the main window's caption: a window that does (the main one while its
        # caption is rewritten, or one Qt maps for a moment as a dialog comes) is not answered.
        return [c for c in self.screen.clients() if c[3] == p.proc.pid and c[0] != main and
                not re.fullmatch(p.main_title, c[1])]

    def tend(self, seconds=1.5, program=None, answer=None, keep=None, hold=0.0):
        """Reads and answers every box the program shows until none has come for `seconds`:
        each with its default button (Return), a box whose text came twice already with Esc;
        `answer(title, text)` may name another key, else the box is left up `hold` seconds before
        it is answered, as a user reads it. Windows titled as in `keep` are left up (by default
        the user's own steps' windows; a file dialog only while a step asked for it)."""
        p = program or self.p
        if keep is None:
            keep = tuple(w for w in FLOW_WINDOWS if self.file_asked or w not in FILE_DIALOGS)
        quiet_since = time.monotonic()
        given_up = time.monotonic() + 60
        unread = {}  # a box shown but not yet drawn: when it was first seen
        while time.monotonic() - quiet_since < seconds:
            if p.proc.poll() is not None or not self.display_up():
                return
            if time.monotonic() > given_up:
                raise CellFailed("boxes kept coming for 60 s")
            shown = [b for b in self.boxes(p) if b[1] not in keep]
            if not shown:
                time.sleep(0.2)
                continue
            wid, title, _, _ = shown[-1]
            # A file dialog has no text of a box to read (a click in it would pick a file).
            text = "" if title in FILE_DIALOGS else self.screen.box_text(wid)
            if text is None and time.monotonic() - unread.setdefault(wid, time.monotonic()) < 10:
                # Mapped, and not yet drawn on a busy machine: read once it shows its text.
                time.sleep(0.2)
                continue
            said = text if text is not None else ""
            self.messages.append((time.time(), title, said))
            print("  box %r: %r" % (title, said[:300]), flush=True)
            n = self.repeats[(title, said)] = self.repeats.get((title, said), 0) + 1
            if n == 6:
                self.fault_seen("the box %r (%r) came %d times, answered Retry, then Cancel" % (title, said[:120], n))
            if n > 8:
                raise CellFailed("the box %r keeps coming back" % title)
            # A file dialog nobody asked for is closed; a box gets its default button, and Esc
            # (Cancel) once it came twice with the same text.
            key = answer(title, said) if answer else None
            if key is None and hold > 0:
                time.sleep(hold)
            key = key or ("Escape" if n > 2 or title in ("Open", "Save As") else "Return")
            subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=self.screen.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.screen.xdo("key", key)
            self.answered.append((time.time(), said))
            wait_until(lambda: wid not in [b[0] for b in self.boxes(p)] or p.proc.poll() is not None, 5)
            quiet_since = time.monotonic()

    def display_up(self):
        return self.screen.proc.poll() is None

    def wait(self, seconds, program=None):
        """Lets `seconds` pass, answering the boxes that come meanwhile."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.alive():
            self.tend(0.2, program)
            time.sleep(0.2)

    def alive(self):
        return not self.ended and self.p is not None and self.p.proc.poll() is None

    def until(self, what, cond, seconds=30):
        """Waits for cond, answering boxes meanwhile; a program that ended stops the wait."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.alive():
                raise CellFailed("the program ended while waiting: " + what)
            got = cond()
            if got:
                return got
            self.tend(0.3)
        raise CellFailed("timed out: " + what)

    def answers(self, when):
        """The main window answers a ping within 2 s."""
        if not self.alive() or not self.display_up():
            return
        took = self.p.answers(ANSWER_WITHIN)
        if took is None:
            self.fault_seen("%s the window did not answer within %.0f s" % (when, ANSWER_WITHIN))
        return took

    # ---- the user's steps

    def begin_recording(self):
        self.recording_since = time.time()

    def end_recording(self, at=None):
        """Recording ends now (or `at`), or when the program ended if it did so first."""
        if self.recording_since is not None:
            end = at or time.time()
            if self.p is not None and self.p.proc.poll() is not None:
                end = min(end, self.p.ended_at or end)
            self.owed.append((self.recording_since, end))
            self.recording_since = None

    def buttons(self):
        return self.p.toolbar()

    def press(self, index, what):
        self.tend(0.3)
        buttons = self.buttons()
        if len(buttons) <= index:
            raise CellFailed("no toolbar button for %s (%d shown)" % (what, len(buttons)))
        self.p.press(buttons[index])
        self.steps += 1
        print("  pressed %s at %s" % (what, time.strftime("%H:%M:%S")), flush=True)
        if os.environ.get("KORA_FAULT_PICTURES"):
            time.sleep(0.5)
            self.picture("step-%02d-%s" % (self.steps, what.replace(" ", "-")))

    def start_up(self):
        self.p = Program(self.screen, self.work, self.kora, settings=None, start=False)
        self.p.start()
        self.procs.append(self.p.proc)
        watch(self.p)
        if not wait_until(self.p.main, 60):
            raise CellFailed("the main window did not come up")
        self.panels = self.p.watch_panels()
        # The start-up question about the serial port: Yes.
        if not wait_until(lambda: self.boxes() or self.p.proc.poll() is not None, 30):
            raise CellFailed("no start-up question")
        self.tend(1.0)

    def connect(self, inject=None):
        self.p.menu("alt+d", "c")
        if inject:
            inject()
        if not self.alive():
            return
        self.until("no graph window after Connect", self.p.title_bar, 60)

    def record(self, name, inject_in_dialog=None):
        """The toolbar's recording switch: the file's name, the summary choice, the live summary
        closed; recording is on."""
        path = os.path.join(self.data, name)
        graph = self.p.title_bar()
        self.press(8, "RecordToDB")
        self.file_asked = True
        try:
            if not wait_until(lambda: self.p.shown("Save As") or self.boxes(), 30):
                raise CellFailed("no file dialog")
            if inject_in_dialog:
                inject_in_dialog()
                if not self.alive():
                    return
            self.until("no file dialog", lambda: self.p.shown("Save As"), 30)
            self.screen.focus("Save As")
            self.screen.xdo("key", "ctrl+a")
            self.screen.xdo("type", path)
            self.screen.xdo("key", "Return")
            self.files.append(path)
            self.until("the file dialog stayed", lambda: not self.p.shown("Save As"), 30)
        finally:
            self.file_asked = False

        def summary_or_box():
            if self.p.shown("Include In Summary Report"):
                return True
            self.tend(0.3)
            return self.p.shown("Include In Summary Report") or None

        if not wait_until(summary_or_box, 30):
            if self.fault_time is None:
                raise CellFailed("recording into %s did not start before the fault (no choice of the summary parameters)" % name)
            self.note("recording into %s did not start (no choice of the summary parameters)" % name)
            return
        self.p.close_dialog("Include In Summary Report", "Return")
        # The file is made after the summary choice, and recording is on once its live summary
        # comes up. A box that names the file instead, with no live summary after it is answered,
        # told the user that recording did not begin (the file could not be made): nothing is
        # owed from it.
        live = lambda: (lambda b: b if b not in (None, graph) else None)(self.p.title_bar())
        got = wait_until(lambda: self.boxes() or live(), 20)
        if got and self.boxes():
            before = len(self.messages)
            self.tend(1.0)
            about = [m for m in self.messages[before:] if name in m[2]]
            got = live() or wait_until(live, 3)
            if about and not got:
                self.note("recording into %s did not begin, as the box said: %r" % (name, about[0][2][:160]))
                return
        self.begin_recording()
        if got:
            self.p.focus_main()
            self.screen.xdo("key", "ctrl+w")
        self.tend(0.5)

    def pause(self):
        self.press(7, "Pause")
        self.end_recording()

    def resume(self):
        self.press(7, "Resume")
        self.begin_recording()

    def recording_off(self):
        self.press(8, "RecordToDB off")
        self.end_recording()

    def stop_acquiring(self):
        if not self.alive():
            return
        self.tend(0.3)
        if len(self.buttons()) < 12:
            # Not connected (the board's table was not read, say): nothing to stop.
            self.end_recording()
            return
        self.press(9, "Stop")
        self.end_recording()
        wait_until(lambda: not self.alive() or self.p.title_bar() is None, 20)
        self.tend(1.5)

    def close_box(self):
        """The main window's close box (Alt+F4 to the window manager): the exit question."""
        self.tend(0.3)
        self.p.focus_main()
        self.screen.xdo("key", "alt+F4")
        return wait_until(lambda: [b for b in self.boxes()] or not self.alive(), 20)

    def exit_program(self, question_up=False):
        """Exit by the close box, answered Yes; the boxes that follow read, left up a while and
        answered; the program must end within 30 s."""
        if not self.alive():
            return
        if not question_up:
            self.close_box()
        # Yes to the exit question alone (another box may name a path with "exit" in it).
        began = len(self.answered)
        self.tend(1.0, answer=lambda title, text: "alt+y" if EXIT_QUESTION in text else None, hold=EXIT_HOLD)
        # Readings are rows until the settings are saved, through the box that says they could not
        # be; the recording ends then, and what a later box says is no reading's.
        ends = [t for t, text in self.answered[began:] if EXIT_QUESTION in text or SETTINGS_NOT_WRITTEN in text]
        self.end_recording(at=max(ends) if ends else None)
        end = time.monotonic() + 30
        while time.monotonic() < end and self.p.proc.poll() is None:
            self.tend(0.3)
        if self.p.proc.poll() is None:
            self.fault_seen("the program did not end within 30 s of Exit")
        self.ended = True

    # ---- the faults

    def fill_disk(self):
        with open(self.filler, "wb") as f:
            block = b"\0" * 65536
            try:
                while True:
                    f.write(block)
                    f.flush()
            except OSError:
                pass

    def free_disk(self):
        if os.path.exists(self.filler):
            os.remove(self.filler)

    def mount_ext4(self):
        """An ext4 file system on a loop device that turns read-only on an error, as a disk's does."""
        if os.geteuid() != 0:
            raise CellSkipped("an ext4 file system on a loop device needs the real root")
        self.image = os.path.join(self.work, "disk.img")
        subprocess.run(["truncate", "-s", "32M", self.image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True, capture_output=True)
        mounted = subprocess.run(["mount", "-o", "loop,errors=remount-ro", self.image, self.docs], capture_output=True, text=True)
        if mounted.returncode != 0:
            raise CellSkipped("no loop device could be mounted here: " + mounted.stderr.strip())
        if not os.path.exists(self.trigger()):
            raise CellSkipped("this kernel's ext4 has no trigger_fs_error to raise an error with")

    def trigger(self):
        device = subprocess.run(["findmnt", "-no", "SOURCE", self.docs], capture_output=True, text=True).stdout.strip()
        return "/sys/fs/ext4/%s/trigger_fs_error" % os.path.basename(device)

    def remount_readonly(self):
        """An error of the file system: ext4 turns it read-only, as after a disk error."""
        with open(self.trigger(), "w") as f:
            f.write("1\n")

        def read_only():
            try:
                os.close(os.open(os.path.join(self.docs, ".probe"), os.O_CREAT | os.O_WRONLY, 0o600))
                os.remove(os.path.join(self.docs, ".probe"))
                return False
            except OSError:
                return True

        if not wait_until(read_only, 10):
            raise CellFailed("the file system did not turn read-only")

    def mend_file_system(self):
        """The disk mended after the program has ended: checked, and mounted again."""
        if not self.image or not self.namespace:
            return
        subprocess.run(["umount", self.docs], capture_output=True)
        subprocess.run(["e2fsck", "-fy", self.image], capture_output=True)
        subprocess.run(["mount", "-o", "loop,errors=remount-ro", self.image, self.docs], check=True)

    def recorded_file(self):
        """The data file recorded into last that is there."""
        there = [f for f in self.files if os.path.exists(f)]
        return there[-1] if there else None

    def data_files(self):
        """Every data file in the user's folders (the copies the program made included)."""
        found = []
        for root, dirs, names in os.walk(self.work):
            dirs[:] = [d for d in dirs if d not in ("runtime", "line")]
            found += [os.path.join(root, n) for n in names if n.lower().endswith(".mdb") and not n.startswith(".")]
        return sorted(set(found) | {f for f in self.files if os.path.exists(f)})

    def left_beside_nothing(self):
        """Files of a data file (its -wal, -shm, -journal) where no file of its name is."""
        left = []
        for root, _, names in os.walk(self.work):
            for n in names:
                for suffix in ("-wal", "-shm", "-journal"):
                    if n.endswith(suffix) and not os.path.exists(os.path.join(root, n[:-len(suffix)])):
                        left.append(os.path.join(root, n))
        return left

    def inject(self):
        f = self.fault
        self.fault_time = time.time()
        print("  fault %s at %s" % (f, time.strftime("%H:%M:%S")), flush=True)
        if f == "disk_full":
            self.fill_disk()
        elif f == "folder_gone":
            subprocess.run(["umount", "-l", self.docs], check=True)
        elif f == "folder_replaced":
            shutil.rmtree(self.data)
            os.mkdir(self.data)
        elif f == "settings_ro":
            config = os.path.dirname(settings_file(self.work))
            os.chmod(settings_file(self.work), 0o444)
            subprocess.run(["mount", "--bind", config, config], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", config, config], check=True)
        elif f == "sigstop":
            self.p.proc.send_signal(signal.SIGSTOP)
            time.sleep(STOP_SECONDS)  # the stall itself
            self.p.proc.send_signal(signal.SIGCONT)
            print("  continued at %s" % time.strftime("%H:%M:%S"), flush=True)
        elif f == "sigterm":
            self.p.proc.send_signal(signal.SIGTERM)
            self.ends_by_itself("SIGTERM")
        elif f == "sigkill":
            self.p.proc.send_signal(signal.SIGKILL)
            self.p.proc.wait(10)
            self.end_recording()
            self.ended = True
        elif f == "display_lost":
            self.screen.proc.kill()
            self.screen.proc.wait(10)
            self.ends_by_itself("the display lost", both=True)
        elif f == "fs_readonly":
            self.remount_readonly()
        elif f in ("file_renamed", "file_deleted"):
            path = self.recorded_file()
            if path is None:
                self.note("no data file to %s yet" % ("rename" if f == "file_renamed" else "delete"))
            elif f == "file_renamed":
                renamed = path[:-4] + "-renamed.mdb"
                os.rename(path, renamed)
                self.renamed.append((renamed, self.fault_time))
            else:
                os.remove(path)
                # A file whose recording had ended (recording switched off, the program let go of
                # it) is the user's to delete, its rows with it.
                self.deleted_after_its_end = self.recording_since is None
        elif f == "sigterm_waiting":
            # The disk fills, readings come and wait for it a while (no box answered meanwhile).
            self.fill_disk()
            time.sleep(3)
            if self.alive():
                self.p.proc.send_signal(signal.SIGTERM)
                self.ends_by_itself("SIGTERM while readings wait")
        if self.alive():
            self.answers("after the fault")

    def ends_by_itself(self, what, both=False):
        self.end_recording()
        programs = [self.p] + ([self.second] if self.second and both else [])
        for p in programs:
            try:
                p.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.fault_seen("the program (%d) did not end within 10 s of %s" % (p.proc.pid, what))
                p.proc.kill()
                p.proc.wait(10)
        self.ended = True

    def after_fault(self, seconds=5.0):
        """The session goes on for a while after the fault; a full disk gets room again."""
        if not self.alive():
            return
        self.wait(seconds)
        self.answers("%.0f s after the fault" % seconds)
        if self.fault == "disk_full":
            self.free_disk()
            self.wait(3)

    # ---- the moments

    def run(self):
        self.start_up()
        m = self.moment
        if m == "connecting":
            self.connect(inject=self.inject)
            if self.alive():
                self.after_fault(3)
                self.record("run.mdb")
                self.wait(4)
        elif m == "reading_hw":
            self.p.menu("alt+d", "c")
            if not wait_until(lambda: self.p.shown("Reading Hardware Data") or
                              any(b[1] == "Reading Hardware Data" for b in self.boxes()), 30):
                raise CellFailed("no 'Reading Hardware Data' window after Connect")
            self.inject()
            if self.alive():
                # Each unanswered command gives a box: answered until the read ends.
                end = time.monotonic() + 90
                while self.alive() and time.monotonic() < end and any(b[1] == "Reading Hardware Data" for b in self.boxes()):
                    self.tend(0.5)
                    time.sleep(0.3)
                self.tend(1.0)
                self.answers("after the board's table was read")
        else:
            self.connect()
            self.record("run.mdb")
            self.wait(4)
            if m == "recording":
                self.inject()
                self.after_fault(6)
                self.wait(2)
            elif m == "paused":
                self.pause()
                self.wait(1.5)
                self.inject()
                self.after_fault(3)
                if self.alive():
                    self.resume()
                    self.wait(4)
            elif m == "at_stop":
                self.inject()
                self.stop_acquiring()
                self.after_fault(3)
            elif m == "at_exit":
                if self.close_box():
                    if self.alive():
                        self.question = [(self.screen.box_text(b[0]) or b[1]) for b in self.boxes()]
                        for q in self.question:
                            self.messages.append((time.time(), "exit question", q))
                        print("  the exit question: %r" % self.question, flush=True)
                    self.inject()
                    if self.alive():
                        # The user reads the question a while: readings come meanwhile.
                        time.sleep(6)
                        self.exit_program(question_up=True)
            elif m == "changing_file":
                self.recording_off()
                self.wait(1.5)
                self.record("second.mdb", inject_in_dialog=self.inject)
                self.after_fault(3)
                self.wait(3)
            elif m == "second_copy":
                self.start_second_copy(self.files[0])
                self.wait(2)
                self.copies_whole("while the second copy plays")
                self.inject()
                self.after_fault(4)
                self.copies_whole("after the fault")
        if self.alive():
            self.stop_acquiring()
            self.copies_whole("right after Stop")
            self.end_second_copy()
            self.exit_program()
        self.end_second_copy()

    # ---- a second copy playing the file

    def start_second_copy(self, path):
        home = os.path.join(self.work, "second")
        os.makedirs(home)
        user_folders(home)
        write_settings(home, "[%General]\nCurrent_language=English\n[Protocol]\nSerialData=sent when requested\n"
                             "[Playback]\nPlaybackSpeed=1\n")
        self.second = Program(self.screen, home, self.kora, args=[path])
        self.procs.append(self.second.proc)
        if not wait_until(lambda: self.second.main() or self.second.proc.poll() is not None, 60):
            raise CellFailed("the second copy's window did not come up")
        # The choice of the played parameters: taken as offered; then Start from the Playback menu.
        if not wait_until(lambda: self.second.shown("Include Parameters") or self.boxes(self.second), 30):
            raise CellFailed("the second copy offered no choice of the played parameters")
        self.tend(1.0, program=self.second)
        if self.second.shown("Include Parameters"):
            self.second.close_dialog("Include Parameters", "Return")
        # Start, in the Playback menu (after View; its title has no key of its own).
        self.second.focus_main()
        self.screen.xdo("key", "alt+v")
        if wait_until(lambda: BOX in self.screen.titles(), 10):
            self.screen.xdo("key", "Right")
            time.sleep(0.3)
            self.screen.xdo("key", "s")
            wait_until(lambda: BOX not in self.screen.titles(), 5)
        self.tend(1.0, program=self.second)

    def end_second_copy(self):
        if self.second and self.second.proc.poll() is None and self.display_up():
            self.tend(0.5, program=self.second)
            self.second.proc.send_signal(signal.SIGTERM)
            try:
                self.second.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.fault_seen("the second copy did not end within 15 s of SIGTERM")
                self.second.proc.kill()

    def copies_whole(self, when):
        """Copies of the .mdb alone taken now are whole database files."""
        if self.moment != "second_copy" or not self.files:
            return
        for k in range(3):
            rows = read_rows(self.files[0], alone=True)
            if isinstance(rows, str):
                self.fault_seen("a copy of the .mdb alone taken %s is %s" % (when, rows))
                return
            time.sleep(0.3)

    # ---- after the end

    def stop_watching(self):
        """What the status bar said, kept with the boxes as messages the user saw."""
        if self.panels is None:
            return
        self.panels.stop()
        if not self.panels.reached():
            self.note("the status bar could not be read over the accessibility bus")
        for when, text in self.panels.seen():
            self.messages.append((when, "status bar", text))
            if "reading" in text.lower():
                print("  status bar at %s: %r" % (time.strftime("%H:%M:%S", time.localtime(when)), text[:300]), flush=True)
        self.panels = None

    def finish(self):
        """The checks once the program has ended."""
        for p, name in ((self.p, "the program"), (self.second, "the second copy")):
            if p is None or p.proc is None:
                continue
            said = p.said()
            code = p.proc.returncode
            if code is not None and -code in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL):
                self.fault_seen("%s crashed (%s): %s" % (name, signal.Signals(-code).name, said[-300:].replace("\n", " ")))
            if "terminate called" in said:
                self.fault_seen("%s ended with an uncaught exception: %s" % (
                    name, said[said.index("terminate called"):][:200].replace("\n", " ")))
        if self.feeder:
            self.feeder.stop()
        # What the program said on its error stream as it ended by itself, nobody there for a box.
        if self.fault in ENDS_SAYING and self.p is not None:
            for line in self.p.said().splitlines():
                if line.startswith("kora: "):
                    self.messages.append((time.time(), "error stream", line[len("kora: "):]))
                    self.note("on the error stream: %r" % line[:200])
        files = self.data_files()
        full = {path: read_rows(path) for path in files}
        alone = {path: read_rows(path, alone=True) for path in files}
        for path in files:
            if isinstance(alone[path], str):
                self.fault_seen("the .mdb alone of %s, as the program left it, is %s" % (os.path.basename(path), alone[path]))
        for path in self.left_beside_nothing():
            self.fault_seen("%s is left where no file of its name is" % os.path.relpath(path, self.work))
        for path, when in self.renamed:
            self.check_renamed(path, when, full.get(path), alone.get(path))
        self.mend_file_system()
        short = [path for path in files if isinstance(full[path], list) and alone[path] != full[path]]
        if short:
            self.next_start(short, full)
        if self.feeder:
            lost_with_folder = self.fault in ("folder_gone", "folder_replaced") and self.fault_time
            owed = self.owed
            if lost_with_folder:
                # What was recorded before went with the folder: only what came after is owed.
                owed = [(max(b, self.fault_time + EDGE), e) for b, e in owed if e > self.fault_time + EDGE]
            if self.deleted_after_its_end:
                # What was recorded into it went with it.
                owed = [(b, e) for b, e in owed if e > self.fault_time]
            # A program that ended saying what it lost says it then, not at its next start.
            told = self.messages if self.fault not in ENDS_SAYING or self.next_start_from is None else \
                self.messages[:self.next_start_from]
            # Readings said to wait for the file are not said lost: that is said when they are.
            told = [m for m in told if not WAITING.search(m[2])]
            faults, summary = check_readings(self.feeder.readings(), owed, full, ["%s\n%s" % (m[1], m[2]) for m in told],
                                             kept_apart=[p for p, _ in self.renamed],
                                             unsure=(self.fault_time - EDGE, self.fault_time + UNSURE_AFTER)
                                             if self.fault == "fs_readonly" and self.fault_time else None)
            for f in faults:
                self.fault_seen(f)
            self.note(summary)
        for path in files:
            if isinstance(full[path], str):
                self.fault_seen("%s is %s" % (os.path.basename(path), full[path]))

    def check_renamed(self, path, when, rows, alone):
        """A file the user renamed keeps every reading recorded into it before, in the file alone."""
        if not isinstance(rows, list) or not isinstance(alone, list):
            self.fault_seen("the renamed %s cannot be read: %s" % (os.path.basename(path), rows if rows is not None else "not there"))
            return
        if len(alone) != len(rows):
            self.fault_seen("the renamed %s alone holds %d of its %d rows" % (os.path.basename(path), len(alone), len(rows)))
        if not self.feeder:
            return
        values = {round(float(v[0]) * 10) for _, v in rows if v and v[0] is not None}
        before = [t for t, v in self.feeder.readings() if any(b + EDGE <= t <= min(e, when) - EDGE for b, e in self.owed)
                  and round(v[0] * 10) not in values]
        if before:
            self.fault_seen("the renamed %s lacks %d readings recorded into it before it was renamed (first sent %s)" % (
                os.path.basename(path), len(before), time.strftime("%H:%M:%S", time.localtime(before[0]))))

    def next_start(self, short, full):
        """The .mdb alone lacks rows: the next start must say so and take them in."""
        with Screen(wm=True) as screen:
            self.screen = screen
            p = Program(screen, self.work, self.kora, start=False)
            self.p = p
            self.ended = False
            before = len(self.messages)
            self.next_start_from = before
            p.start()
            self.procs.append(p.proc)
            if not wait_until(p.main, 60):
                self.fault_seen("the next start's window did not come up")
                return
            self.tend(2.0)
            said = ["%s\n%s" % (m[1], m[2]) for m in self.messages[before:]]
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(20)
            except subprocess.TimeoutExpired:
                p.proc.kill()
        for path in short:
            now = read_rows(path, alone=True)
            n_full = len(full[path])
            n_alone = len(now) if isinstance(now, list) else now
            folds = [s for s in said if os.path.basename(path) in s or "without Stop" in s]
            if n_alone != n_full:
                self.fault_seen("after the program ended the .mdb alone of %s holds %s of %d rows, also after the next start" %
                                (os.path.basename(path), n_alone, n_full))
            elif not folds:
                self.fault_seen("the next start took %d rows of %s's -wal in without a word" % (n_full, os.path.basename(path)))
            else:
                self.note("the next start said: %r" % folds[0][:160])


def run_cell(fault, moment, kora, board_sim, namespace):
    """One cell, in this process: a dict of its result."""
    work = tempfile.mkdtemp(prefix="kora-fault-%s-%s-" % (fault, moment))
    began = time.monotonic()
    cell = Cell(fault, moment, kora, board_sim, work, namespace)
    error = None
    try:
        try:
            cell.setup()
        except CellSkipped as e:
            stop(cell.procs)
            shutil.rmtree(work, ignore_errors=True)
            return {"fault": fault, "moment": moment, "skipped": str(e), "seconds": round(time.monotonic() - began, 1)}
        with Screen(wm=True, a11y=True) as screen:
            cell.screen = screen
            try:
                cell.run()
            except CellFailed as e:
                error = str(e)
                cell.picture("broke-off")
            cell.picture("end")
            cell.end_recording()
            for p in (cell.p, cell.second):
                if p is not None and p.proc.poll() is None:
                    p.proc.send_signal(signal.SIGTERM)
                    try:
                        p.proc.wait(15)
                    except subprocess.TimeoutExpired:
                        p.proc.kill()
                        p.proc.wait(10)
            cell.stop_watching()
        if fault in ("disk_full", "sigterm_waiting"):
            cell.free_disk()
        cell.finish()
    except CellFailed as e:
        error = error or str(e)
    finally:
        stop(cell.procs)
        if cell.feeder:
            cell.feeder.stop()
    if error:
        cell.faults.append("the session could not go on: " + error)
    passed = not cell.faults
    if passed:
        shutil.rmtree(work, ignore_errors=True)
    return {"fault": fault, "moment": moment, "passed": passed, "faults": cell.faults, "notes": cell.notes,
            "seconds": round(time.monotonic() - began, 1), "work": None if passed else work}


# ------------------------------------------------------------------ the table

def namespace_argv():
    """The command that runs a cell in a mount namespace of its own, or None (with the reason)
    when none can be made here."""
    unshare = shutil.which("unshare")
    if not unshare:
        return None, "unshare is not installed"
    argv = [unshare, "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        argv[1:1] = ["--user", "--map-root-user"]
    probe = subprocess.run(argv + ["sh", "-c", "mount -t tmpfs tmpfs \"$(mktemp -d)\""], capture_output=True, text=True)
    if probe.returncode != 0:
        return None, "no mount namespace can be made here: " + probe.stderr.strip()
    return argv, ""


def cells_for(seed, count):
    every = [(f, m) for f in FAULTS for m in MOMENTS]
    if seed == "all":
        return every
    rng = random.Random(int(seed))
    return sorted(rng.sample(every, min(count, len(every))), key=every.index)


def child(args):
    fault, moment = args.run_cell.split("/")

    def too_long(*_):
        raise CellFailed("the cell took more than %d s" % CELL_SECONDS)

    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(CELL_SECONDS)
    result = run_cell(fault, moment, os.path.abspath(args.kora), os.path.abspath(args.board_sim),
                      os.environ.get("KORA_FAULT_NAMESPACE") == "1")
    print("RESULT " + json.dumps(result), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kora")
    ap.add_argument("--seed", default=os.environ.get("KORA_FAULT_SEED") or str(int(time.time()) % 100000))
    ap.add_argument("--cells", type=int, default=int(os.environ.get("KORA_FAULT_CELLS") or 3))
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("KORA_FAULT_JOBS") or 1))
    ap.add_argument("--cell", action="append", default=[])
    ap.add_argument("--board-sim", default=os.path.join(HERE, "..", "sim", "board_sim.py"))
    ap.add_argument("--verbose", action="store_true", help="print every cell's run")
    ap.add_argument("--run-cell", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.run_cell:
        child(args)
        return
    if args.cell:
        cells = [tuple(c.split("/")) for c in args.cell]
        for f, m in cells:
            if f not in FAULTS or m not in MOMENTS:
                fail("no cell %s/%s: faults %s, moments %s" % (f, m, FAULTS, MOMENTS))
        print("cells named: %s" % " ".join("%s/%s" % c for c in cells))
    else:
        cells = cells_for(args.seed, args.cells)
        print("seed %s (KORA_FAULT_SEED=%s runs these again; KORA_FAULT_SEED=all runs the whole table of %d cells): %s" %
              (args.seed, args.seed, len(FAULTS) * len(MOMENTS), " ".join("%s/%s" % c for c in cells)), flush=True)
    ns, why = namespace_argv()
    began = time.monotonic()

    def one(cell):
        fault, moment = cell
        if fault in NEEDS_MOUNTS and ns is None:
            return {"fault": fault, "moment": moment, "skipped": why, "seconds": 0}
        argv = [sys.executable, os.path.abspath(__file__), args.kora, "--run-cell", "%s/%s" % cell, "--board-sim", args.board_sim]
        env = dict(os.environ)
        if ns:
            argv = ns + argv
            env["KORA_FAULT_NAMESPACE"] = "1"
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                start_new_session=True)
        try:
            log, _ = proc.communicate(timeout=CELL_SECONDS + 120)
        except subprocess.TimeoutExpired:
            # The cell and all it started: its own process group.
            os.killpg(proc.pid, signal.SIGKILL)
            log, _ = proc.communicate()
        result = None
        for line in log.splitlines():
            if line.startswith("RESULT "):
                result = json.loads(line[len("RESULT "):])
        if result is None:
            result = {"fault": fault, "moment": moment, "passed": False, "faults": ["the cell's run broke off"],
                      "notes": [], "seconds": 0}
        result["log"] = log
        return result

    results = []
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for r in pool.map(one, cells):
            results.append(r)
            cell = (r["fault"], r["moment"])
            if "skipped" in r:
                state = "SKIP"
            elif r["passed"]:
                state = "XPASS" if cell in EXPECTED_TO_FAIL else "PASS"
            else:
                state = "XFAIL" if cell in EXPECTED_TO_FAIL else "FAIL"
            r["state"] = state
            print("\n=== %s/%s: %s (%.0f s)%s" % (r["fault"], r["moment"], state, r["seconds"],
                                                 " - " + NOTES[cell] if cell in NOTES else ""), flush=True)
            if "skipped" in r:
                print("  skipped: " + r["skipped"])
                continue
            for f in r["faults"]:
                print("  fault: " + f)
            for n in r["notes"]:
                print("  " + n)
            if state in ("FAIL", "XFAIL") and r.get("work"):
                print("  (the cell's files are kept in %s)" % r["work"])
            if state == "FAIL" or args.verbose:
                print("  the cell's run:\n    " + "\n    ".join(r["log"].splitlines()[-60:]))
    took = time.monotonic() - began
    states = [r["state"] for r in results]
    print("\n%d cells in %.0f s: %d passed, %d failed, %d failed as expected, %d passed though expected to fail "
          "(take them out of EXPECTED_TO_FAIL), %d skipped" % (
              len(results), took, states.count("PASS"), states.count("FAIL"), states.count("XFAIL"), states.count("XPASS"),
              states.count("SKIP")))
    if "FAIL" in states:
        sys.exit(1)
    if "SKIP" in states:
        print("not run: %d of the %d cells could not run on this machine" % (states.count("SKIP"), len(states)))
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
