"""The built kora on a desktop of its own, set up once for every desktop test: a temporary folder
standing in for the user's home (its settings, runtime and documents folders, a browser that
notes what it is asked to open), the settings file, a feeder at the far end of a pty pair or a
TCP port, and the program started on a Screen (xdesktop.py) with its output kept.

Program drives the main window as a user does (menus by their keys, the toolbar by its pictures,
the active child window by its highlighted title bar) and reads back what the user sees: window
titles, the screen's pixels, and the text of a message box (copied with Ctrl+C, as a user copies
it, and read from the clipboard).
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import fail, ping, skip, stop, wait_until  # noqa: E402
import a11y_watch  # noqa: E402

MAIN = r"KORA Rig Data Acquisition \(KORA\) - version [0-9.]+( - \[.*\])?"
# The main window's caption in either language.
MAIN_ANY_LANGUAGE = r"(KORA Rig Data Acquisition|Система сбора данных на буровой KORA) \(KORA\) - (version|версия) [0-9.]+( - \[.*\])?"
BOX = '"KORA": ("kora" "KORA")'  # a box or a menu of the program
GREY = (0xC0, 0xC0, 0xC0)  # the grid's light lines


def red(c):
    return c[0] > 180 and c[1] < 90 and c[2] < 90


def dark(c):
    return c[0] + c[1] + c[2] < 250


def highlight(c):
    # The active child window's title bar: the scheme's selection blue, darkened where white text
    # on it needs the contrast; not the logo's navy (30, 60, 120).
    return c[2] > 110 and c[0] < 120 and c[2] - c[0] > 80 and c[1] > 75


# ------------------------------------------------------------------ folders and settings

def listen_port():
    """A local port free now, for a listener of the program's: below the range the system gives
    outgoing connections, so that none made meanwhile by a parallel test takes it first."""
    try:
        low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    first, span = 20000, min(low, 65536) - 20000
    if span < 1000:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]
    # Each process starts elsewhere, so that parallel tests seldom try the same ports.
    start = os.getpid() * 7919 % span
    for i in range(span):
        port = first + (start + i) % span
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    fail("no local port is free")


def user_folders(work):
    """The folders of a user whose home is `work`: settings (config/kora), the runtime folder and
    a browser (bin/xdg-open) that notes in `opened` the pages it is asked to open. Returns the
    path of that note."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    opened = os.path.join(work, "opened")
    open(opened, "a").close()
    with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % opened)
    os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
    os.makedirs(os.path.join(work, "config", "kora"), exist_ok=True)
    os.makedirs(os.path.join(work, "runtime"), mode=0o700, exist_ok=True)
    return opened


def settings_file(work):
    return os.path.join(work, "config", "kora", "KORA2.ini")


def write_settings(work, text):
    with open(settings_file(work), "w", encoding="utf-8") as f:
        f.write(text)


def parameters_section(params):
    """[Parameters] and one section per parameter: (name, units, min, max, more lines)."""
    text = "[Parameters]\nNumberOfParameters=%d\n" % len(params)
    for i, (name, units, lo, hi, more) in enumerate(params, 1):
        text += "[Parameter%d]\nname=%s\nunits=%s\nmin=%s\nmax=%s\ncolor=255\n%s" % (i, name, units, lo, hi, more)
    return text


def wits_settings(port, device, protocol=""):
    """WITS level 0 over TCP from 127.0.0.1:port, Depth and Torque; serial port 1 is `device`."""
    parameters = parameters_section([(name, "m", 0, 3000, "WitsItem=%s\n" % item)
                                     for name, item in (("Depth", "0108"), ("Torque", "0110"))])
    return ("[Protocol]\nSerialData=WITS Level 0\nWitsTransport=1\nWitsHost=127.0.0.1\nWitsPort=%d\nPortNumber=1\n%s"
            "[SerialDevices]\nCOM1=%s\n%s" % (port, protocol, device, parameters))


def program_env(screen, work, lang="C.UTF-8"):
    """The environment of the program run by the user whose home is `work`, on `screen`, on a
    desktop in `lang`."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=screen.display, HOME=work,
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               LANG=lang, PATH=os.path.join(work, "bin") + ":" + os.environ["PATH"])
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "LD_LIBRARY_PATH", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME",
                 "XDG_STATE_HOME", "XDG_DATA_HOME"):
        env.pop(name, None)
    return a11y_watch.program_env(env, getattr(screen, "bus", None))


# ------------------------------------------------------------------ feeders

def copy_for_user(work, uid, gid):
    """The built program as another user can run it: installed from the build (KORA_CMAKE,
    KORA_BINARY_DIR) into `work`/program, as the package lays it out, so that bin/kora finds its
    libraries through its run path ($ORIGIN) and its data beside them, readable by all. The build
    itself may lie where that user cannot read (a clone under /root, a home or mktemp -d). Run as
    root only (only root starts a program as another user); a test that cannot is not run.
    Returns the copy's kora."""
    if os.geteuid() != 0:
        skip("running the program as another user needs root")
    cmake, build = os.environ.get("KORA_CMAKE"), os.environ.get("KORA_BINARY_DIR")
    if not cmake or not build:
        fail("KORA_CMAKE and KORA_BINARY_DIR name the build the copy is installed from (the test's registration sets them)")
    root = os.path.join(work, "program")
    got = subprocess.run([cmake, "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root),
                         capture_output=True, text=True)
    if got.returncode != 0:
        fail("the program could not be installed for another user:\n" + got.stdout + got.stderr)
    for top, dirs, files in os.walk(root):
        os.chmod(top, 0o755)
        for name in files:
            path = os.path.join(top, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode | 0o444)
    # Every folder above it too: a user who cannot pass one cannot run it.
    up = os.path.dirname(os.path.abspath(root))
    while up != "/":
        if os.stat(up).st_mode & 0o005 != 0o005:
            skip("the folder %s, above the copy, is closed to other users" % up)
        up = os.path.dirname(up)
    kora = os.path.join(root, "usr", "bin", "kora")
    ran = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", kora, "--version"],
                         capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if ran.returncode != 0:
        fail("the copy does not run as user %d: %s" % (uid, (ran.stdout + ran.stderr).strip()))
    return kora


def serial_line(work, procs):
    """A pty pair standing in for the serial line of the settings (the program's end returned), its
    socat added to procs. The instrument's end is `<work>/line/device`."""
    line = os.path.join(work, "line")
    os.makedirs(line)
    device = os.path.join(line, "program")
    procs.append(subprocess.Popen(["socat", "pty,raw,echo=0,link=" + device, "pty,raw,echo=0,link=" + os.path.join(line, "device")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    if not wait_until(lambda: os.path.exists(device) and os.path.exists(os.path.join(line, "device")), 15):
        fail("socat made no pty pair")
    return device


class Sender:
    """The WITS sender simulator as a TCP server: a record every quarter second, and a count of the
    program's connections."""

    def __init__(self, script):
        self.proc = subprocess.Popen([sys.executable, script, "--listen", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            fail("the WITS sender did not start")
        self.port = int(line[1])
        self.accepted = 0
        self.running = True
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._send, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("ACCEPTED"):
                self.accepted += 1

    def _send(self):
        k = 0
        while self.running:
            k += 1
            try:
                self.proc.stdin.write("record 0108%.2f 0110%.2f\n" % (500 + (k * 37) % 2000, 300 + (k * 53) % 2400))
                self.proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                return
            time.sleep(0.25)

    def stop(self):
        self.running = False
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except (BrokenPipeError, ValueError, subprocess.TimeoutExpired):
            self.proc.kill()


class LineFeeder:
    """An instrument that sends a formatted line ("hh:mm:ss v1 v2 ...", blank-delimited, CR at the
    end, every value of one width) once a second, on the instrument's end of a pty pair, and keeps
    a log of every reading it sent: the wall-clock time just before the line was written, and its
    values. Reading k carries k + i/10 for its i-th value, so no two readings share a value.

    Lines go out `phase` seconds into each second of the clock, so a reading taken at once falls
    in the second it was sent."""

    def __init__(self, device_end, params=2, width=7, phase=0.3, log_path=None):
        self.fd = os.open(device_end, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.params = params
        self.width = width
        self.phase = phase
        self.sent = []  # (time, [values])
        self.log_path = log_path
        self.k = 0
        self.running = True
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def line(self, k, when):
        values = ["%.1f" % (k + i / 10.0) for i in range(1, self.params + 1)]
        text = time.strftime("%H:%M:%S", time.localtime(when)) + "".join(" " + v.rjust(self.width, "0") for v in values) + "\r"
        return text.encode("ascii"), [float(v) for v in values]

    def _run(self):
        log = open(self.log_path, "a") if self.log_path else None
        while self.running:
            now = time.time()
            due = int(now) + self.phase
            if due <= now:
                due += 1
            time.sleep(due - now)
            if not self.running:
                break
            self.k += 1
            when = time.time()
            data, values = self.line(self.k, when)
            try:
                while data:
                    n = os.write(self.fd, data)
                    data = data[n:]
            except BlockingIOError:
                # The line's buffer is full (nobody has read it for long): the reading was not sent.
                continue
            except OSError:
                break
            with self.lock:
                self.sent.append((when, values))
            if log:
                log.write("%.3f %s %s\n" % (when, time.strftime("%H:%M:%S", time.localtime(when)),
                                            " ".join("%.1f" % v for v in values)))
                log.flush()
        if log:
            log.close()

    def readings(self):
        with self.lock:
            return list(self.sent)

    def stop(self):
        self.running = False
        self.thread.join(3)
        try:
            os.close(self.fd)
        except OSError:
            pass


# ------------------------------------------------------------------ the program

class Program:
    """The built program run by a user whose home is `work`, on `screen`.

    With `settings` the settings file holds that text; else (the older form) WITS level 0 over TCP
    on `port`, with serial port 1 at `device` and `protocol` more lines of [Protocol]. `lang`: the
    desktop's language; `prefix`: a command that starts the program (prlimit, say); `args`: its
    arguments; `main_title`: the main window's caption as a regular expression."""

    def __init__(self, screen, work, kora, port=None, device=None, lang="C.UTF-8", protocol="", prefix=(), settings=None,
                 args=(), main_title=MAIN, start=True):
        self.s = screen
        self.work = work
        self.kora = kora
        self.lang = lang
        self.prefix = list(prefix)
        self.main_title = main_title
        self.opened = user_folders(work)
        if settings is None and port is not None:
            settings = wits_settings(port, device, protocol)
        if settings is not None:
            write_settings(work, settings)
        self.out = os.path.join(work, "out")
        self.proc = None
        self.pages = []
        self.problems = []
        if start:
            self.start(args)

    def env(self):
        return program_env(self.s, self.work, self.lang)

    def start(self, args=()):
        """Starts the program (again, when it ended), its output added to the same file."""
        with open(self.out, "ab") as out:
            self.proc = subprocess.Popen(self.prefix + [self.kora] + list(args), cwd=self.work, env=self.env(),
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        return self.proc

    def again(self, args=()):
        """The program started again by the same user, with the same settings and folders, and its
        main window up."""
        self.start(args)
        self.until("the main window did not come up again", self.main, 60)
        return self.proc

    def watch_panels(self):
        """Keeps what the main window's status-bar panels say, with their tool tips, from now on
        (a screen with a11y=True): a11y_watch.PanelWatch, whose seen() gives (time, text)."""
        if getattr(self.s, "bus", None) is None:
            fail("the status bar is read over the session bus of a Screen(a11y=True)")
        return a11y_watch.PanelWatch(self.proc.pid, self.s.bus)

    def problem(self, what):
        """A fault seen: said now, and the run goes on to look at the rest."""
        self.problems.append(what)
        print("FAIL: " + what, flush=True)

    def said(self):
        try:
            return open(self.out, "rb").read().decode("utf-8", "replace")
        except OSError:
            return ""

    def fail(self, what):
        """Fails with what the screen shows, kept as a picture beside the run's files."""
        shot = os.path.join(self.work, "screen.png")
        self.s.grab().save_png(shot)
        fail("%s\nthe screen shows:\n%s\nthe program said:\n%s\n(picture kept: %s)" %
             (what, "\n".join(l for l in self.s.titles().splitlines() if '"' in l), self.said(), shot))

    def until(self, what, cond, seconds=30):
        got = wait_until(cond, seconds)
        if not got:
            self.fail(what)
        return got

    def shown(self, title):
        return '"%s": ("kora" "KORA")' % title in self.s.titles()

    def answers(self, seconds=2.0):
        """Whether the main window's event loop answers a ping within `seconds` (the time it took,
        or None)."""
        wid = self.main()
        return ping(self.s.display, int(wid, 16), seconds) if wid else None

    # ---- the main window and its menus

    def main(self):
        ids = self.s.windows(self.main_title)
        if len(ids) > 1 and self.proc is not None:
            # Two copies of the program on one screen: this one's window.
            own = [w for w in ids if re.search(r"= %d$" % self.proc.pid, self.s.run(["xprop", "-id", w, "_NET_WM_PID"]).strip())]
            ids = own or ids
        return ids[0] if ids else None

    def geometry(self):
        # The window is looked up by its caption, which is rewritten as a child window is
        # maximised or restored: between the two it may match nothing for a moment.
        wid = wait_until(self.main, 10)
        if not wid:
            fail("the main window (%s) is not on the screen" % self.main_title)
        return self.s.geometry(wid)

    def focus_main(self):
        self.s.focus(self.main_title)

    def menu(self, keys, entry):
        self.focus_main()
        # A menu opened on a busy machine may take its key late: pressed again, at most three times.
        for _ in range(3):
            self.s.xdo("key", keys)
            if wait_until(lambda: BOX in self.s.titles(), 10):
                break
        self.until("the menu %s did not open" % keys, lambda: BOX in self.s.titles())
        self.s.xdo("key", entry)
        self.until("the menu %s did not close on %s" % (keys, entry), lambda: BOX not in self.s.titles())

    def dialog(self, keys, entry, title):
        self.menu(keys, entry)
        self.until("no window " + title, lambda: self.shown(title))

    def close_dialog(self, title, key="Escape"):
        self.s.focus(re.escape(title))
        self.s.xdo("key", key)
        self.until("the window %s stayed" % title, lambda: not self.shown(title))

    # ---- what the screen shows

    def grab(self):
        x, y, w, h = self.geometry()
        return self.s.grab(x, y, w, h), (x, y)

    def title_bar(self):
        """(x0, y0, x1, y1) of the active child window's title bar in the main window, or None."""
        pic, _ = self.grab()
        rows = [y for y in range(40, pic.height) if sum(1 for x in range(0, pic.width, 4) if highlight(pic.pixel(x, y))) > 25]
        if not rows:
            return None
        band = [rows[0]]
        for y in rows[1:]:
            if y != band[-1] + 1:
                break
            band.append(y)
        mid = band[len(band) // 2]
        xs = [x for x in range(pic.width) if highlight(pic.pixel(x, mid))]
        return xs[0], band[0], xs[-1], band[-1]

    def toolbar(self, pic=None):
        """The main toolbar's buttons shown, left to right, as (left, right, middle y) in the main
        window: the runs of columns whose picture differs from the toolbar's own background. With
        `pic`, those of that picture of the main window (what is looked for beside the buttons
        must be seen in the same picture: the toolbar changes as the program's state does)."""
        if pic is None:
            pic, _ = self.grab()
        # The toolbar's row: where the first button's picture has ink, below the menu bar (and
        # above the last record's text on the logo strip).
        rows = [y for y in range(18, 100) if any(dark(pic.pixel(x, y)) for x in range(4, 40))]
        if not rows:
            self.fail("no toolbar found")
        top = bottom = rows[0]
        for y in rows[1:]:
            if y > bottom + 3:
                break
            bottom = y
        # The background of each row, far right, where no button is.
        back = {y: pic.pixel(pic.width * 3 // 4, y) for y in range(top, bottom + 1)}
        ink = [any(pic.pixel(x, y) != back[y] for y in range(top, bottom + 1)) for x in range(pic.width * 3 // 4)]
        runs, start = [], None
        for x, on in enumerate(ink + [False]):
            if on and start is None:
                start = x
            elif not on and start is not None:
                # A picture of parts a few pixels apart (the two bars of Pause) is one button.
                if runs and start - runs[-1][1] <= 5:
                    runs[-1][1] = x - 1
                else:
                    runs.append([start, x - 1])
                start = None
        # Separators are a line or two wide.
        return [(a, b, (top + bottom) // 2) for a, b in runs if b - a + 1 >= 8]

    def press(self, button):
        left, right, y = button
        self.click((left + right) // 2, y)

    def click(self, x, y, button=1, times=1):
        mx, my, _, _ = self.geometry()
        self.s.xdo("mousemove", "--sync", mx + x, my + y)
        self.s.xdo("click", "--repeat", times, "--delay", 80, button)

    # ---- F1 and the browser

    def opened_pages(self):
        return [line.strip() for line in open(self.opened) if line.strip()]

    def f1(self, where, page):
        """F1 in the window that has the focus. The pages opened from here to the next F1 are this
        window's: `page` alone is expected."""
        before = len(self.opened_pages())
        self.pages.append((where, page, before))
        self.s.xdo("key", "F1")
        wait_until(lambda: len(self.opened_pages()) > before, 20)

    def check_pages(self):
        got = [os.path.basename(p) for p in self.opened_pages()]
        rows, wrong = [], 0
        for i, (where, page, before) in enumerate(self.pages):
            end = self.pages[i + 1][2] if i + 1 < len(self.pages) else len(got)
            opened = got[before:end]
            wrong += opened != [page]
            rows.append("%-40s %-16s %s%s" % (where, page, " ".join(opened) or "none", "" if opened == [page] else "   <--"))
        table = "%-40s %-16s %s\n%s" % ("window", "its page", "opened", "\n".join(rows))
        if wrong:
            self.problem("F1 opened other pages than its own in %d of %d windows:\n%s" % (wrong, len(self.pages), table))
        else:
            print("ok: F1 opened one page in each of %d windows, its own:\n%s" % (len(self.pages), table))


class Run:
    """A test's temporary folder and the processes it started: the folder is removed when the test
    passed, kept (and named) when it did not; the processes are ended, the last started first."""

    def __init__(self, prefix):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.procs = []
        self.ok = False

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        stop(self.procs)
        if kind is None and self.ok:
            shutil.rmtree(self.work, ignore_errors=True)
        elif kind is None or kind is SystemExit:
            print("the run's files are kept in " + self.work)
        return False

    def passed(self):
        self.ok = True
