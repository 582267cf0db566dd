#!/usr/bin/env python3
"""What the program says outside its message boxes, read as a screen reader reads it: the main
window's status-bar panels (their text, and their tool tips as accessible descriptions) over
AT-SPI, Qt's accessibility bridge.

A desktop's session bus (SessionBus) carries the bridge: the program finds the accessibility bus
through it, started on demand (org.a11y.Bus). PanelWatch runs this file as a watcher of its own
process, beside the test, so that a program that is stopped or ended stalls only the watcher's
calls; the watcher writes a line each time a panel's text or tool tip changes, and the test
keeps them as messages seen, each with the time it was first seen.

usage (the watcher): a11y_watch.py --pid PID   (on the session bus of DBUS_SESSION_BUS_ADDRESS)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

POLL = 0.25  # seconds between two looks at the panels
_python = []


def python_with_atspi():
    """An interpreter that has the GObject bindings of AT-SPI (Debian's python3-gi and
    gir1.2-atspi-2.0): this one, else the system's."""
    if not _python:
        for exe in (sys.executable, "/usr/bin/python3"):
            if exe and subprocess.run([exe, "-c", "import gi; gi.require_version('Atspi', '2.0'); "
                                                  "from gi.repository import Atspi"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                _python.append(exe)
                break
        else:
            _python.append(None)
    return _python[0]


def end_process(proc):
    """Ends a process a test started: asked first, killed after ten seconds."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)


class SessionBus:
    """A session bus of its own (dbus-daemon), as a desktop session has: its address in `address`,
    or None when none could be started (`why`). The bus's services inherit no display and a
    runtime folder of this bus's own, so the accessibility bus it starts on demand answers through
    this bus alone, beside those of other desktops."""

    def __init__(self):
        self.proc = None
        self.address = None
        self.why = ""
        self.runtime = None

    def start(self):
        if python_with_atspi() is None:
            self.why = "no Python with AT-SPI's bindings (python3-gi, gir1.2-atspi-2.0)"
            return self
        self.runtime = tempfile.mkdtemp(prefix="kora-bus-")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        r, w = os.pipe()
        try:
            self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % w],
                                         pass_fds=(w,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=False)
        except OSError as e:
            os.close(r)
            os.close(w)
            self.why = "no dbus-daemon: %s" % e
            return self
        os.close(w)
        with os.fdopen(r) as f:
            self.address = f.readline().strip() or None
        if not self.address:
            self.why = "dbus-daemon gave no address"
        return self

    def stop(self):
        end_process(self.proc)
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)


def program_env(env, bus):
    """The program's environment on a desktop with `bus` (a SessionBus or None): its accessibility
    bridge on, as when a screen reader runs."""
    if bus is not None and bus.address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("NO_AT_BRIDGE", None)
    return env


class PanelWatch:
    """Watches the status-bar panels of the program whose process is `pid`, on `bus`, until
    stop(): seen() gives (time, text) for every text or tool tip a panel showed, in order."""

    def __init__(self, pid, bus):
        self.pid = pid
        self.bus = bus
        self.lines = []
        self.lock = threading.Lock()
        self.proc = None
        if bus is None or not bus.address:
            return
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen([python_with_atspi(), os.path.abspath(__file__), "--pid", str(pid)], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                got = json.loads(line)
            except ValueError:
                continue
            with self.lock:
                self.lines.append(got)

    def seen(self):
        """(time, text) of each panel's text as it changed, its tool tip after it on a line of its own."""
        with self.lock:
            return [(g["t"], g["text"] + ("\n" + g["tip"] if g.get("tip") else "")) for g in self.lines if g.get("text")]

    def reached(self):
        """Whether the watcher has found the program's status bar."""
        with self.lock:
            return any(g.get("found") for g in self.lines)

    def stop(self):
        end_process(self.proc)


# ------------------------------------------------------------------ the watcher

def _watch(pid):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    # A stopped program does not answer: each call gives up within a second, and is made again.
    Atspi.set_timeout(1000, 5000)

    def out(record):
        print(json.dumps(record), flush=True)

    def find(node, role, depth=0):
        if node is None or depth > 12:
            return None
        if node.get_role() == role:
            return node
        for k in range(node.get_child_count()):
            got = find(node.get_child_at_index(k), role, depth + 1)
            if got is not None:
                return got
        return None

    def application():
        desktop = Atspi.get_desktop(0)
        for k in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(k)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    def stopped():
        # A stopped program answers nothing: asking it would only pile calls up for it to answer
        # the moment it runs again, before anything else.
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
        except (OSError, IndexError):
            return False

    last = {}
    found = False
    bar = None
    failed = 0
    while True:
        try:
            os.kill(pid, 0)
        except OSError:
            return
        if stopped():
            time.sleep(POLL)
            continue
        try:
            # The bar is looked for once (a walk of the whole window costs the program's event
            # loop a call per object); then only its panels are asked, afresh each time.
            if bar is None:
                app = application()
                if app is not None:
                    app.clear_cache()
                    bar = find(app, Atspi.Role.STATUS_BAR)
            if bar is not None:
                bar.clear_cache()
                if not found:
                    found = True
                    out({"t": time.time(), "found": True, "text": "", "tip": ""})
                for k in range(bar.get_child_count()):
                    panel = bar.get_child_at_index(k)
                    if panel is None or not panel.get_state_set().contains(Atspi.StateType.SHOWING):
                        continue
                    text = panel.get_name() or ""
                    tip = panel.get_description() or ""
                    if text and last.get(k) != (text, tip):
                        last[k] = (text, tip)
                        out({"t": time.time(), "panel": k, "text": text, "tip": tip})
            failed = 0
        except Exception:
            # The program busy or going: looked at again at the next turn; the bar looked for
            # anew only when it stays out of reach (a walk costs the program many calls).
            failed += 1
            if failed >= 3:
                bar = None
        time.sleep(POLL)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--pid":
        _watch(int(sys.argv[2]))
    else:
        sys.exit(__doc__)
