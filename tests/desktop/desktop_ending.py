#!/usr/bin/env python3
"""How the built kora ends when nobody answers it, on a desktop of its own (Xvfb with openbox):
it ends within seconds, lets go of its data file whole (every row in the .mdb alone) and keeps its
settings, however it is asked and wherever it is; no error ever leaves it uncaught.

usage: desktop_ending.py <kora> <wits_sender.py> <part>

parts:
  requests      SIGTERM, SIGHUP and SIGINT at the moments an instrument that never answers keeps the
                program waiting: a polled request ("sent when requested"), and with a board protocol
                ("BRIXA version 3") the start-up question, the board's wait ("Reading Hardware
                Data"), the exit question; and while recording.
  display       the X server killed while the program records.
  unwritable    a settings file that cannot be written (the file read-only, its folder read-only),
                the program run as an ordinary user (a copy of it any user can run): Exit and the
                window's close box, recording and not, with Retry (once the file can be written, and
                while it still cannot) and with Cancel in the box that says so.
"""
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import MAIN, Program, Sender, copy_for_user, serial_line, settings_file  # noqa: E402
from xdesktop import Screen, fail, stop, wait_until  # noqa: E402

# Seconds a request to end may take, a loaded machine's slowness included.
END_SECONDS = 8
NOBODY = 65534


def rows(path, alone=False):
    """logData's rows, with the file's -wal or as the file alone holds them (-1: unreadable)."""
    uri = "file:%s?%s" % (path, "immutable=1" if alone else "mode=ro")
    try:
        con = sqlite3.connect(uri, uri=True, timeout=5)
        try:
            return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return -1


class Kora(Program):
    """The program with settings of the test's own: `ini` is the whole settings file; `user` runs it
    as an ordinary user (which root's tests need for a file it may not write): `kora` is then a
    copy that user can run (copy_for_user)."""

    def __init__(self, screen, work, kora, ini, user=False):
        prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] if user else []
        super().__init__(screen, work, kora, settings=ini, prefix=prefix, start=False)
        self.ini = settings_file(work)
        if user:
            for root, dirs, files in os.walk(work):
                for name in dirs + files:
                    os.lchown(os.path.join(root, name), NOBODY, NOBODY)
            os.chown(work, NOBODY, NOBODY)
        self.start()

    def errors(self):
        return self.said()

    def ends(self, what, seconds=END_SECONDS, status=0):
        """The program ends within `seconds` with `status`, and nothing escaped it."""
        try:
            got = self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.problem("%s: the program was still running %d s later" % (what, seconds))
            self.proc.kill()
            self.proc.wait(10)
            return False
        if got != status:
            self.problem("%s: the program ended with status %d, not %d:\n%s" % (what, got, status, self.errors()))
        if "terminate called" in self.errors() or "Qt has caught an exception" in self.errors():
            self.problem("%s: an error left the program uncaught:\n%s" % (what, self.errors()))
        return True

    def exit_button(self):
        """The toolbar's Exit (the File menu's Exit), up to its question."""
        buttons = self.until("no toolbar", lambda: (lambda b: b if len(b) >= 3 else None)(self.toolbar()))
        self.press(buttons[2])
        self.until("no exit question", lambda: self.shown("KORA"), 30)

    def boxes(self, pattern):
        return self.s.windows(pattern)

    def close_box(self):
        """The window's close box, as the window manager gives it (Alt+F4 in openbox)."""
        self.focus_main()
        self.s.xdo("key", "alt+F4")


def ini_of(protocol_lines, device):
    parameters = "".join("[Parameter%d]\nname=%s\nunits=m\nmin=0\nmax=3000\ncolor=255\nWitsItem=%s\n" % (i, name, item)
                         for i, name, item in ((1, "Depth", "0108"), (2, "Torque", "0110")))
    return "[Protocol]\n%sPortNumber=1\n[SerialDevices]\nCOM1=%s\n[Parameters]\nNumberOfParameters=2\n%s" % (
        protocol_lines, device, parameters)


def wits_ini(port, device):
    return ini_of("SerialData=WITS Level 0\nWitsTransport=1\nWitsHost=127.0.0.1\nWitsPort=%d\n" % port, device)


def record(p, data_file, at_least=12):
    """Connect, the toolbar's recording switch, the file's name, and readings recorded."""
    p.menu("alt+d", "c")
    p.until("no graph window after Connect", p.title_bar)
    graph = p.title_bar()
    buttons = p.toolbar()
    if len(buttons) < 12:
        p.fail("the toolbar shows %d buttons, not the 12 of a connected acquisition" % len(buttons))
    p.press(buttons[8])
    p.until("no file dialog", lambda: p.shown("Save As"))
    p.s.focus("Save As")
    p.s.xdo("type", os.path.basename(data_file))
    p.s.xdo("key", "Return")
    p.until("the file dialog stayed", lambda: not p.shown("Save As"))
    p.until("no choice of the summary parameters", lambda: p.shown("Include In Summary Report"))
    p.close_dialog("Include In Summary Report", "Return")
    p.until("no live summary report", lambda: p.title_bar() not in (None, graph))
    p.until("no readings recorded into " + data_file, lambda: rows(data_file) >= at_least, 60)


def file_let_go(p, what, data_file):
    """Every row recorded is in the .mdb alone; no -wal holds any; the next start will not say
    that the recording ended without Stop."""
    held, alone = rows(data_file), rows(data_file, alone=True)
    wal = os.path.getsize(data_file + "-wal") if os.path.exists(data_file + "-wal") else 0
    current = os.path.join(os.path.dirname(p.ini), "CurrentKora.ini")
    left_open = os.path.exists(current) and re.search(r"^RecordingOpen=", open(current, encoding="utf-8").read(), re.M)
    if held < 1 or alone != held or wal:
        p.problem("%s: the data file holds %d rows, the .mdb alone %d, its -wal %d bytes" % (what, held, alone, wal))
    elif left_open:
        p.problem("%s: the settings still name the recording as left open" % what)
    else:
        print("ok: %s: the .mdb alone holds all %d rows" % (what, held))


def settings_kept(p, what, protocol):
    with open(p.ini, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if not re.search(r"^SerialData=%s$" % re.escape(protocol), text, re.M) or not re.search(r"^NumberOfParameters=2$", text, re.M):
        p.problem("%s: the settings lost their protocol or parameter count:\n%s" % (what, text[:400]))


# ------------------------------------------------------------------ requests to end


def part_requests(kora, sender_script):
    work = tempfile.mkdtemp(prefix="kora-ending-")
    procs, problems = [], []
    ok = False
    try:
        device = serial_line(work, procs)  # nothing at its other end: an instrument that never answers
        sender = Sender(sender_script)
        procs.append(sender.proc)
        board = ini_of("SerialData=BRIXA version 3\nBaudRate=9600\n", device)
        with Screen(wm=True) as screen:
            def start(ini, run):
                p = Kora(screen, os.path.join(work, "run%d" % start.n), kora, ini)
                start.n += 1
                procs.append(p.proc)
                p.until("the main window did not come up", p.main, 60)
                return p

            start.n = 0

            def at_question(p):
                p.until("no start-up question", lambda: p.shown("KORA"), 30)

            def at_board_wait(p):
                at_question(p)
                p.close_dialog("KORA", "Return")
                p.menu("alt+d", "c")
                p.until("no \"Reading Hardware Data\"", lambda: p.shown("Reading Hardware Data"), 30)

            def at_exit_question(p):
                at_question(p)
                p.close_dialog("KORA", "Return")
                p.exit_button()

            # The instrument's end of the line: what the program sends it is read here, and
            # never answered.
            instrument = os.open(os.path.join(os.path.dirname(device), "device"), os.O_RDWR | os.O_NONBLOCK | os.O_NOCTTY)

            def sent():
                try:
                    return os.read(instrument, 4096)
                except BlockingIOError:
                    return b""

            def at_polled_request(p):
                while sent():
                    pass
                p.menu("alt+d", "c")
                p.menu("alt+d", "s")
                p.until("no request sent to the instrument", sent, 30)

            polled = ini_of("SerialData=sent when requested\n", device).replace("WitsItem=0108\n", "WitsItem=0108\nCommandString=D1\n")
            cases = [
                ("SIGTERM while a polled request waits", polled, at_polled_request, signal.SIGTERM),
                ("SIGTERM at the start-up question", board, at_question, signal.SIGTERM),
                ("SIGTERM while the board is read", board, at_board_wait, signal.SIGTERM),
                ("SIGHUP while the board is read", board, at_board_wait, signal.SIGHUP),
                ("SIGINT at the exit question", board, at_exit_question, signal.SIGINT),
            ]
            for what, ini, moment, sig in cases:
                p = start(ini, moment)
                moment(p)
                asked = time.monotonic()
                p.proc.send_signal(sig)
                # A polled request's reply is awaited without events, by design, for the time-out
                # of five sampling intervals (5 s here); the request is acted on right after it.
                if p.ends(what, seconds=END_SECONDS + (5 if ini is polled else 0)):
                    print("ok: %s: ended in %.1f s" % (what, time.monotonic() - asked))
                settings_kept(p, what, "sent when requested" if ini is polled else "BRIXA version 3")
                problems += p.problems

            # While recording: every row in the .mdb alone.
            what = "SIGTERM while recording"
            p = start(wits_ini(sender.port, device), None)
            data_file = os.path.join(p.work, "Documents", "KORA", "ended.mdb")
            record(p, data_file)
            p.proc.send_signal(signal.SIGTERM)
            p.ends(what)
            file_let_go(p, what, data_file)
            settings_kept(p, what, "WITS Level 0")
            problems += p.problems
        if problems:
            fail("%d faults seen; the run's files are kept in %s" % (len(problems), work))
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)


# ------------------------------------------------------------------ the display lost


def part_display(kora, sender_script):
    work = tempfile.mkdtemp(prefix="kora-display-")
    procs = []
    ok = False
    try:
        device = serial_line(work, procs)
        sender = Sender(sender_script)
        procs.append(sender.proc)
        screen = Screen(wm=True).__enter__()
        try:
            p = Kora(screen, work, kora, wits_ini(sender.port, device))
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            data_file = os.path.join(work, "Documents", "KORA", "display.mdb")
            record(p, data_file)
            what = "the X server killed while recording"
            screen.proc.kill()
            screen.proc.wait(10)
            p.ends(what, status=1)
        finally:
            screen.__exit__(None, None, None)
        file_let_go(p, what, data_file)
        settings_kept(p, what, "WITS Level 0")
        if p.problems:
            fail("%d faults seen; the run's files are kept in %s" % (len(p.problems), work))
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)


# ------------------------------------------------------------------ settings that cannot be written

def part_unwritable(kora, sender_script):
    work = tempfile.mkdtemp(prefix="kora-unwritable-")
    os.chmod(work, 0o755)
    procs, problems = [], []
    ok = False
    try:
        # The build may lie where the ordinary user cannot read it.
        kora = copy_for_user(work, NOBODY, NOBODY)
        device = serial_line(work, procs)
        os.chmod(os.path.dirname(device), 0o755)
        for end in ("program", "device"):
            os.chown(os.path.realpath(os.path.join(os.path.dirname(device), end)), NOBODY, NOBODY)
        sender = Sender(sender_script)
        procs.append(sender.proc)
        with Screen(wm=True) as screen:
            n = [0]

            def start(locked):
                run = os.path.join(work, "run%d" % n[0])
                n[0] += 1
                os.makedirs(run)
                p = Kora(screen, run, kora, wits_ini(sender.port, device), user=True)
                procs.append(p.proc)
                p.until("the main window did not come up", p.main, 60)
                # Locked once the program has read it, as when the file is made read-only meanwhile.
                if locked == "file":
                    os.chmod(p.ini, 0o444)
                else:
                    os.chmod(os.path.dirname(p.ini), 0o555)
                p.before = open(p.ini, "rb").read()
                return p

            def error_box(p, procedure):
                title = r".* - %s" % procedure
                p.until("no box saying the settings were not written (%s)" % procedure, lambda: p.boxes(title), 30)
                return title

            def answer(p, title, key):
                shown = set(p.boxes(title))
                p.s.focus(title)
                p.s.xdo("key", key)
                p.until("the box stayed after its answer", lambda: p.proc.poll() is not None or not shown & set(p.boxes(title)), 10)

            def no_second_box(p, what):
                # The program ends, or a second box comes: whichever first.
                box = r".* - (MDIForm_\w+|mnuFileExit_Click)"
                got = wait_until(lambda: p.proc.poll() is not None or p.boxes(box), END_SECONDS)
                if p.proc.poll() is None and got:
                    p.problem("%s: a second box came:\n%s" % (what, "\n".join(l for l in p.s.titles().splitlines() if '"' in l)))
                    p.proc.kill()

            def unchanged(p, what):
                if open(p.ini, "rb").read() != p.before:
                    p.problem("%s: the settings file was changed" % what)

            def unlock(p, locked):
                if locked == "file":
                    os.chmod(p.ini, 0o644)
                else:
                    os.chmod(os.path.dirname(p.ini), 0o755)

            # (locked, way, recording, the answers to the boxes in turn, whether the file or folder
            # may be written again before the last answer). Retry writes the settings again: still
            # read-only, the box comes again; writable, they are written and the program ends.
            # Cancel gives them up: Exit's leaves the command (the close box then says it once more),
            # the closing's ends the program.
            cases = [
                ("file", "Exit", False, ["Return"], True),
                ("folder", "Exit", False, ["Return", "Escape"], False),
                ("folder", "Exit", False, ["Escape"], False),
                ("file", "close", True, ["Return", "Escape"], False),
                ("folder", "close", True, ["Return"], True),
                # The system's request while the box waits for its answer.
                ("file", "close", True, ["SIGTERM"], False),
            ]
            names = {"Return": "Retry", "Escape": "Cancel", "SIGTERM": "SIGTERM at the box"}
            for locked, way, recording, keys, mended in cases:
                what = "%s read-only, %s%s, %s%s" % (locked, way, " while recording" if recording else "",
                                                     " then ".join(names[k] for k in keys), " once writable" if mended else "")
                p = start(locked)
                data_file = os.path.join(p.work, "Documents", "KORA", "unwritable.mdb")
                if recording:
                    record(p, data_file)
                if way == "Exit":
                    p.exit_button()
                    procedure = "mnuFileExit_Click"
                else:
                    p.close_box()
                    p.until("no exit question", lambda: p.shown("KORA"), 30)
                    procedure = "MDIForm_QueryUnload"
                p.close_dialog("KORA", "Return")
                for i, key in enumerate(keys):
                    # Each Retry while the settings still cannot be written brings the box again.
                    title = error_box(p, procedure)
                    if key == "SIGTERM":
                        p.proc.send_signal(signal.SIGTERM)
                        break
                    if mended and i == len(keys) - 1:
                        unlock(p, locked)
                    answer(p, title, key)
                if way == "Exit" and keys[-1] == "Escape":
                    # Cancel leaves the Exit command: the program goes on, and the close box then
                    # ends it, saying once more what it could not keep.
                    if not wait_until(lambda: not p.boxes(title), 10) or p.proc.poll() is not None:
                        p.problem("%s: the program did not go on after Cancel" % what)
                    p.close_box()
                    p.until("no box on closing after Cancel", lambda: p.boxes(r".* - MDIForm_QueryUnload"), 30)
                    answer(p, r".* - MDIForm_QueryUnload", "Escape")
                seen = len(p.problems)
                if keys[-1] != "SIGTERM":
                    no_second_box(p, what)
                if p.ends(what) and len(p.problems) == seen:
                    print("ok: %s: %d box%s, then the program ended" % (what, len(keys), "es" if len(keys) > 1 else ""))
                if mended:
                    if open(p.ini, "rb").read() == p.before:
                        p.problem("%s: the settings were not written once they could be" % what)
                else:
                    unchanged(p, what)
                if recording:
                    file_let_go(p, what, data_file)
                problems += p.problems
        if problems:
            fail("%d faults seen; the run's files are kept in %s" % (len(problems), work))
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        fail("usage: desktop_ending.py <kora> <wits_sender.py> <part>")
    kora, script, part = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    parts = {"requests": part_requests, "display": part_display, "unwritable": part_unwritable}
    if part not in parts:
        fail("no part " + part)
    parts[part](kora, script)


if __name__ == "__main__":
    main()
