#!/usr/bin/env python3
"""The installed kora, started as a user starts it: from a folder of its own, not the program's.

usage: installed_program.py <root>   (root holds usr/bin/kora: a DESTDIR staging folder or an
unpacked package)

Each case runs the program on a virtual X screen of its own (its window titles are read from the
X server, as a window manager reads them), then asks it to end as the system does and checks it
ends cleanly, saving its settings.
  1. Russian chosen, started in an empty folder: the main window's title is Russian.
  2. The same with no translation database installed: the one message, naming where it looked.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUSSIAN_TITLE = "Система сбора данных на буровой KORA (KORA) - версия"
MISSING = "No translation database was found, so KORA is shown in English instead of Russian."


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def wait_until(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.1)
    return cond()


class Screen:
    """An Xvfb of its own at 1280x800, on the display number it picks."""

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = ":" + number.decode()
        return self

    def titles(self):
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=self.display),
                             capture_output=True).stdout.decode("utf-8", "replace")
        return out

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)


def run_case(root, name, check_running, settings_saved=True):
    """Starts kora with Russian chosen in an empty folder; check_running(screen, out, err) runs
    while it is up; returns (stdout, stderr) after it ended cleanly."""
    work = tempfile.mkdtemp(prefix="kora-installed-")
    try:
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "kora"))
        with open(os.path.join(config, "kora", "KORA2.ini"), "w", encoding="utf-8") as f:
            f.write("[%General]\nCurrent_language=Russian\n")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)
        with Screen() as screen:
            env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=screen.display, XDG_CONFIG_HOME=config,
                       HOME=work, XDG_RUNTIME_DIR=work)
            env.pop("LD_LIBRARY_PATH", None)
            out_path = os.path.join(work, "out")
            err_path = os.path.join(work, "err")
            with open(out_path, "wb") as out_f, open(err_path, "wb") as err_f:
                p = subprocess.Popen([os.path.join(root, "usr", "bin", "kora")], cwd=elsewhere, env=env,
                                     stdout=out_f, stderr=err_f)
                read = lambda path: open(path, "rb").read().decode("utf-8", "replace")
                try:
                    check_running(screen, lambda: read(out_path), lambda: read(err_path))
                finally:
                    if p.poll() is None:
                        p.send_signal(signal.SIGTERM)
                    try:
                        code = p.wait(20)
                    except subprocess.TimeoutExpired:
                        p.kill()
                        fail(f"{name}: the program did not end on the system's request")
            out, err = read(out_path), read(err_path)
            if code != 0:
                fail(f"{name}: ended with {code}\n{err}")
            with open(os.path.join(config, "kora", "KORA2.ini"), encoding="utf-8") as f:
                settings = f.read()
            if "Current_language=Russian" not in settings:
                fail(f"{name}: the chosen language was not kept:\n{settings}")
            if settings_saved and "intMaxNoParamsInForm" not in settings:
                fail(f"{name}: the settings were not saved on the way out")
            return out, err
    finally:
        shutil.rmtree(work, ignore_errors=True)


def russian(root):
    def running(screen, out, err):
        if not wait_until(lambda: "ready" in out(), 60):
            fail("Russian: the window did not come up\n" + err())
        if not wait_until(lambda: RUSSIAN_TITLE in screen.titles(), 30):
            fail("Russian: no window titled in Russian; the screen shows:\n" + screen.titles())
    _, err = run_case(root, "Russian", running)
    if "No translation database" in err:
        fail("Russian: the translation databases were not found\n" + err)
    print("ok: started elsewhere in Russian, the title reads \"" + RUSSIAN_TITLE + " …\", ended cleanly")


def missing(root):
    bare = tempfile.mkdtemp(prefix="kora-bare-")
    try:
        shutil.copytree(os.path.join(root, "usr"), os.path.join(bare, "usr"), symlinks=True)
        data = os.path.join(bare, "usr", "share", "kora")
        for name in os.listdir(data):
            if name.lower().endswith(".mdb"):
                os.remove(os.path.join(data, name))

        def running(screen, out, err):
            if not wait_until(lambda: MISSING in err(), 60):
                fail("missing: no message; the error stream holds:\n" + err())
            # The box stands over the start-up until answered.
            if not wait_until(lambda: '"KORA"' in screen.titles(), 30):
                fail("missing: no box on the screen:\n" + screen.titles())

        # Ended at the box, before the settings were loaded: nothing is saved over them.
        _, err = run_case(bare, "missing", running, settings_saved=False)
        if err.count("No translation database") != 1:
            fail("missing: the message came %d times\n%s" % (err.count("No translation database"), err))
        for folder in ("/elsewhere", "/usr/share/kora"):
            if folder not in err:
                fail(f"missing: the message does not name {folder}\n{err}")
        print("ok: with no translation database the one message names where it looked")
    finally:
        shutil.rmtree(bare, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.access(os.path.join(sys.argv[1], "usr", "bin", "kora"), os.X_OK):
        fail("usage: installed_program.py <root holding usr/bin/kora>")
    russian(os.path.abspath(sys.argv[1]))
    missing(os.path.abspath(sys.argv[1]))
