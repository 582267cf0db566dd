#!/usr/bin/env python3
"""The installed kora, started as a user starts it: from a folder of its own, not the program's.

usage: installed_program.py <root>   (root holds usr/bin/kora: a DESTDIR staging folder or an
unpacked package)

Each case runs the program on a virtual X screen of its own (its window titles are read from the
X server, as a window manager reads them), then asks it to end as the system does and checks it
ends cleanly, saving its settings.
  1. Russian chosen, started in an empty folder: the main window's title is Russian.
  2. The same with no translation database installed: the one message, naming where it looked.
  3. Run as root (as in CI): an ordinary user, made for the case, starts it from the menu entry's
     folder (which that user cannot write) and records from an instrument on a pty pair with the
     keyboard alone; the data file lands in the user's documents folder, KORA, and holds rows.
  4. Run as root: a new ordinary user with nothing saved on a Russian desktop (LANG=ru_RU.UTF-8)
     gets the program in Russian: the title, menus opened by their Russian letters, and F1 opens
     the installed manual's Russian page in the desktop's browser.
"""
import os
import pwd
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from xdesktop import Screen, fail, stop, wait_until  # noqa: E402

RUSSIAN_TITLE = "Система сбора данных на буровой KORA (KORA) - версия"
MISSING = "No translation database was found, so KORA is shown in English instead of Russian."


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


HERE = os.path.dirname(os.path.abspath(__file__))
KORA_BOX = '"KORA": ("kora" "KORA")'  # a box or a menu of the program


def menu_folder(root):
    """The folder the menu entry starts the program in (its Path=), inside root."""
    with open(os.path.join(root, "usr", "share", "applications", "kora.desktop"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("Path="):
                return os.path.join(root, line[len("Path="):].strip().lstrip("/"))
    fail("ordinary user: the menu entry names no folder to start in")


def focus_shown(env, title):
    """Focuses the shown window whose title matches: a window just mapped may not be found at
    once on a busy machine, so it is looked for again for up to ten seconds, then the search's
    own failure."""
    argv = ["xdotool", "search", "--onlyvisible", "--name", title, "windowfocus", "--sync"]
    if not wait_until(lambda: subprocess.run(argv, env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL).returncode == 0, 10):
        subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)


def as_user(pw, argv):
    """argv run as the user, the process itself (no shell in between), so its pid is the program's."""
    return ["setpriv", "--reuid=%d" % pw.pw_uid, "--regid=%d" % pw.pw_gid, "--init-groups"] + argv


def ordinary_user(root):
    if os.geteuid() != 0:
        print("skipped: an ordinary user can only be made by root")
        return
    name = "kora%d" % os.getpid()
    subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", name], check=True)
    work = tempfile.mkdtemp(prefix="kora-user-")
    procs = []
    try:
        pw = pwd.getpwnam(name)
        home = pw.pw_dir
        # Installed as a package installs it: root's, readable by all, writable by none else.
        inst = os.path.join(work, "root")
        os.makedirs(inst)
        shutil.copytree(os.path.join(root, "usr"), os.path.join(inst, "usr"), symlinks=True)
        os.chmod(work, 0o755)
        os.chmod(inst, 0o755)
        start_in = menu_folder(inst)
        if subprocess.run(as_user(pw, ["test", "-w", start_in])).returncode == 0:
            fail("ordinary user: the user can write the menu entry's folder " + start_in)

        def mine(path, mode=0o755):
            os.makedirs(path, exist_ok=True)
            os.chown(path, pw.pw_uid, pw.pw_gid)
            os.chmod(path, mode)
            return path

        runtime = mine(os.path.join(work, "runtime"), 0o700)
        line = mine(os.path.join(work, "line"))
        program_end, device_end = os.path.join(line, "program"), os.path.join(line, "device")
        # The user's own pty pair, as a serial device of the user's would be.
        procs.append(subprocess.Popen(as_user(pw, ["socat", "pty,raw,echo=0,link=" + program_end,
                                                   "pty,raw,echo=0,link=" + device_end]),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_until(lambda: os.path.exists(program_end) and os.path.exists(device_end), 15):
            fail("ordinary user: socat made no pty pair")
        # The program's defaults (a record every second, a blank between fields, CR at the end),
        # one value per record, of one width as a formatted instrument keeps its lines of one
        # length (from 9.1 to 10.1 the line would grow, and the program refuses it); serial port 1
        # is the pty.
        sim = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "sim", "line_sim.py"), "--link", device_end,
                                "--delimiter", " ", "--terminator", "\\r", "--params", "1", "--width", "6", "--run", "--period", "500"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(sim)
        ready, _, _ = select.select([sim.stdout], [], [], 15)
        if not ready or sim.stdout.readline().strip() != b"READY":
            fail("ordinary user: the line simulator did not start")
        config = mine(os.path.join(home, ".config"))
        mine(os.path.join(config, "kora"))
        ini = os.path.join(config, "kora", "KORA2.ini")
        with open(ini, "w", encoding="utf-8") as f:
            f.write("[SerialDevices]\nCOM1=%s\n" % program_end)
        os.chown(ini, pw.pw_uid, pw.pw_gid)
        recorded = os.path.join(home, "Documents", "KORA", "test2.mdb")

        with Screen() as screen:
            env = {"HOME": home, "USER": name, "LOGNAME": name, "PATH": "/usr/bin:/bin", "DISPLAY": screen.display,
                   "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": runtime}
            out_path = os.path.join(work, "out")
            with open(out_path, "wb") as out_f:
                p = subprocess.Popen(as_user(pw, ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] +
                                             [os.path.join(inst, "usr", "bin", "kora")]),
                                     cwd=start_in, stdout=out_f, stderr=subprocess.STDOUT)
            procs.append(p)
            xenv = dict(os.environ, DISPLAY=screen.display)

            def shown():
                return screen.titles()

            def xdo(*args):
                subprocess.run(["xdotool"] + list(args), env=xenv, check=True, stdout=subprocess.DEVNULL)

            def until(what, cond, seconds=30):
                if not wait_until(cond, seconds):
                    # The screen as it was, kept for a look.
                    handle, picture = tempfile.mkstemp(prefix="kora-ordinary-user-", suffix=".png")
                    os.close(handle)
                    screen.grab().save_png(picture)
                    fail("ordinary user: %s; the screen shows:\n%s\nthe program said:\n%s\n(picture kept: %s)" %
                         (what, shown(), open(out_path, "rb").read().decode("utf-8", "replace"), picture))

            def focus(title):
                focus_shown(xenv, title)

            def menu(keys, entry):
                focus("^KORA Rig Data")
                xdo("key", keys)
                until("the menu did not open", lambda: KORA_BOX in shown())
                xdo("key", entry)
                until("the menu did not close", lambda: KORA_BOX not in shown())

            # The start-up question, "Continue with current serial port settings?": Yes.
            until("no start-up question", lambda: KORA_BOX in shown(), 60)
            focus("^KORA$")
            xdo("key", "Return")
            until("the start-up question stayed", lambda: KORA_BOX not in shown())
            menu("alt+d", "c")  # Data Acquisition, Connect to Hardware
            menu("alt+f", "r")  # File, Record Data To...
            until("no file dialog", lambda: '"Save As"' in shown())
            focus("^Save As$")
            xdo("type", "test2.mdb")
            xdo("key", "Return")
            until("the file dialog stayed", lambda: '"Save As"' not in shown())
            menu("alt+d", "s")  # Data Acquisition, Start
            until("no choice of the summary parameters", lambda: '"Include In Summary Report"' in shown())
            focus("^Include In Summary Report$")
            xdo("key", "Return")
            until("the summary choice stayed", lambda: '"Include In Summary Report"' not in shown())

            def rows():
                if not os.path.exists(recorded):
                    return 0
                try:
                    with sqlite3.connect("file:%s?mode=ro" % recorded, uri=True, timeout=2) as con:
                        return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
                except sqlite3.Error:
                    return 0

            until("no rows recorded into " + recorded, lambda: rows() >= 3, 60)
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                fail("ordinary user: the program did not end on the system's request")
        if os.stat(recorded).st_uid != pw.pw_uid:
            fail("ordinary user: the data file is not the user's")
        with open(ini, encoding="utf-8") as f:
            settings = f.read()
        if "DefaultDirectory=" + os.path.dirname(recorded) not in settings:
            fail("ordinary user: the folder for data files was not kept:\n" + settings)
        print("ok: an ordinary user started from %s recorded %d rows into %s" % (start_in, rows(), recorded))
    finally:
        stop(procs)
        subprocess.run(["userdel", "--remove", name], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def russian_desktop(root):
    if os.geteuid() != 0:
        print("skipped: an ordinary user can only be made by root")
        return
    name = "korr%d" % os.getpid()
    subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", name], check=True)
    work = tempfile.mkdtemp(prefix="kora-ru-")
    p = None
    try:
        pw = pwd.getpwnam(name)
        home = pw.pw_dir
        inst = os.path.join(work, "root")
        os.makedirs(inst)
        shutil.copytree(os.path.join(root, "usr"), os.path.join(inst, "usr"), symlinks=True)
        os.chmod(work, 0o755)
        os.chmod(inst, 0o755)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime)
        os.chown(runtime, pw.pw_uid, pw.pw_gid)
        os.chmod(runtime, 0o700)
        ini = os.path.join(home, ".config", "kora", "KORA2.ini")
        if os.path.exists(ini):
            fail("Russian desktop: the new user has settings already")
        # The desktop's browser, as the program finds it: one that notes what it was asked to open.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(runtime, "opened")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        os.chmod(bin_dir, 0o755)
        with Screen() as screen:
            env = {"HOME": home, "USER": name, "LOGNAME": name, "PATH": bin_dir + ":/usr/bin:/bin",
                   "DISPLAY": screen.display, "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": runtime, "LANG": "ru_RU.UTF-8"}
            out_path = os.path.join(work, "out")
            with open(out_path, "wb") as out_f:
                p = subprocess.Popen(as_user(pw, ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] +
                                             [os.path.join(inst, "usr", "bin", "kora")]),
                                     cwd=menu_folder(inst), stdout=out_f, stderr=subprocess.STDOUT)
            xenv = dict(os.environ, DISPLAY=screen.display)

            def xdo(*args):
                subprocess.run(["xdotool"] + list(args), env=xenv, check=True, stdout=subprocess.DEVNULL)

            def until(what, cond, seconds=30):
                if not wait_until(cond, seconds):
                    fail("Russian desktop: %s; the screen shows:\n%s\nthe program said:\n%s" %
                         (what, screen.titles(), open(out_path, "rb").read().decode("utf-8", "replace")))

            def focus_titled(pattern):
                # By the id the X server lists for the title (xdotool matches titles by bytes).
                for line in screen.titles().splitlines():
                    m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(', line)
                    if m and re.fullmatch(pattern, m.group(2)):
                        xdo("windowfocus", "--sync", m.group(1))
                        return
                fail("Russian desktop: no window titled " + pattern + ":\n" + screen.titles())

            # The start-up question about the serial port: its default answer.
            until("no start-up question", lambda: KORA_BOX in screen.titles(), 60)
            focus_shown(xenv, "^KORA$")
            xdo("key", "Return")
            until("the start-up question stayed", lambda: KORA_BOX not in screen.titles())
            until("the main window's title is not Russian", lambda: RUSSIAN_TITLE in screen.titles())
            # Serial port 1 is /dev/ttyS0, which a new user may not open: the link's error box,
            # answered with Cancel (Esc).
            if subprocess.run(as_user(pw, ["test", "-r", "/dev/ttyS0", "-a", "-w", "/dev/ttyS0"])).returncode != 0:
                until("no box about the serial port", lambda: " - SetTDataCom\"" in screen.titles())
                focus_titled(re.escape(RUSSIAN_TITLE) + r" [0-9.]+ - SetTDataCom")
                xdo("key", "Escape")
                until("the serial port's box stayed", lambda: " - SetTDataCom\"" not in screen.titles())
            # The Russian menu "Настройки" opens by its letter Н, and its entry "Язык" by Я: the
            # menus are in Russian (an English menu has no such letters). Keys go to the main
            # window itself, not to a box titled after it.
            # xdotool types a Cyrillic letter by lending it a spare key code for a moment; on a busy
            # machine the program can read that key after the loan ended and see no letter at all.
            # A key that brought nothing is pressed again, at most three times in all.
            def key_until(keys, what, cond):
                for _ in range(3):
                    xdo("key", keys)
                    if wait_until(cond, 10):
                        return
                until(what, cond, 0)

            focus_titled(re.escape(RUSSIAN_TITLE) + r" [0-9.]+")
            key_until("alt+Cyrillic_en", "the menu Настройки did not open by its letter", lambda: KORA_BOX in screen.titles())
            key_until("Cyrillic_ya", "the entry Язык did not open the language choice", lambda: '"Выбор языка"' in screen.titles())
            focus_titled("Выбор языка")
            xdo("key", "Escape")
            until("the language choice stayed", lambda: '"Выбор языка"' not in screen.titles())
            # F1 in the main window: the installed manual's Russian page of the main window opens in
            # the desktop's browser.
            focus_titled(re.escape(RUSSIAN_TITLE) + r" [0-9.]+")
            xdo("key", "F1")
            page = "file://" + os.path.join(inst, "usr", "share", "kora", "manual", "ru", "mainwindow.html")
            until("F1 opened no manual page in the browser",
                  lambda: os.path.exists(opened) and page in open(opened, encoding="utf-8").read())
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                fail("Russian desktop: the program did not end on the system's request")
        if os.path.exists(ini):
            with open(ini, encoding="utf-8") as f:
                if "Current_language" in f.read():
                    fail("Russian desktop: the desktop's language was saved as the user's choice")
        print("ok: a new user on a Russian desktop got the title, the menus and F1's manual page in Russian, and nothing was "
              "saved as a choice")
    finally:
        if p is not None and p.poll() is None:
            p.kill()
            p.wait(10)
        subprocess.run(["userdel", "--remove", name], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.access(os.path.join(sys.argv[1], "usr", "bin", "kora"), os.X_OK):
        fail("usage: installed_program.py <root holding usr/bin/kora>")
    russian(os.path.abspath(sys.argv[1]))
    missing(os.path.abspath(sys.argv[1]))
    ordinary_user(os.path.abspath(sys.argv[1]))
    russian_desktop(os.path.abspath(sys.argv[1]))
