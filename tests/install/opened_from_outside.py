#!/usr/bin/env python3
"""A data file opened from outside the program, as a file manager opens it.

usage: opened_from_outside.py <root>   (root holds usr/: a DESTDIR staging folder or an unpacked
package)

  1. The package's file type: with its declaration added to the system's, a recorded data file
     named *.mdb is of that type (and so is one named *.MDB); an SQLite file of another name, and
     a JET database named *.mdb, keep their own types. The menu entry opens that type, passing
     the file.
  2. The menu entry's command with a data file, on a virtual X screen: the window comes up, the
     file opens for playback (the choice of its parameters shows) and plays to its end; its
     parameters are the playback's kept when the program ends.
  3. The same with a file that is no data file, and with a name that is no file: one box each,
     titled as the PlayBack command's, and the file is left as it was.
"""
import hashlib
import os
import shlex
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import xdesktop  # noqa: E402
from xdesktop import fail, wait_until  # noqa: E402
from session import program_env, user_folders  # noqa: E402

TYPE = "application/x-kora-data"
OPEN_ERROR = '"Open playback file ... error"'
PARAMETERS = '"Include Parameters"'
BOX = '"KORA": ("kora" "KORA")'
MAIN = '"KORA Rig Data Acquisition'


def data_file(path, rows):
    """A data file as recording makes it: logData with its index, GraphSettings, SummaryReport."""
    with sqlite3.connect(path) as con:
        con.execute('CREATE TABLE logData ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT, "Time" TEXT, "Pressure" REAL)')
        con.execute('CREATE INDEX logDataDateTime ON logData ("Date", "Time")')
        con.execute("CREATE TABLE GraphSettings (ParameterName TEXT, units TEXT, Minimum REAL, Maximum REAL, "
                    "NumberFormat TEXT, GraphNumber INTEGER, CurveColor INTEGER)")
        con.execute('CREATE TABLE SummaryReport ("Date" TEXT, "Time" TEXT, "Comments" TEXT)')
        con.execute("INSERT INTO GraphSettings VALUES ('Pressure', 'bar', 0, 100, '#0.0', 1, 255)")
        for k in range(rows):
            con.execute("INSERT INTO logData VALUES (NULL, '2026-12-16', ?, ?)", ("10:00:%02d" % k, 10.0 + k))
    os.chmod(path, 0o644)


def content_type(env, path):
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if "standard::content-type:" in line:
            return line.split(":", 3)[-1].strip()
    fail("gio gave no type for %s:\n%s%s" % (path, out.stdout, out.stderr))


def desktop_entry(root):
    entry = {}
    with open(os.path.join(root, "usr", "share", "applications", "kora.desktop"), encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                entry.setdefault(k, v)
    return entry


def file_type(root, work):
    """The declared type over the system's database, as a desktop reads the two together."""
    packages = os.path.join(root, "usr", "share", "mime", "packages")
    if not os.path.isfile(os.path.join(packages, "kora.xml")):
        fail("type: the package declares no file type in " + packages)
    mime = os.path.join(work, "share", "mime")
    shutil.copytree(packages, os.path.join(mime, "packages"))
    subprocess.run(["update-mime-database", mime], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "nothing"),
               XDG_DATA_DIRS=os.path.join(work, "share") + ":/usr/share")
    files = os.path.join(work, "files")
    os.makedirs(files)
    data_file(os.path.join(files, "well.mdb"), 1)
    shutil.copy(os.path.join(files, "well.mdb"), os.path.join(files, "WELL2.MDB"))
    shutil.copy(os.path.join(files, "well.mdb"), os.path.join(files, "well.sqlite"))
    with open(os.path.join(files, "jet.mdb"), "wb") as f:
        f.write(b"\x00\x01\x00\x00Standard Jet DB\x00" + bytes(2048))
    expected = {"well.mdb": TYPE, "WELL2.MDB": TYPE, "well.sqlite": "application/vnd.sqlite3",
                "jet.mdb": "application/vnd.ms-access"}
    for name, want in expected.items():
        got = content_type(env, os.path.join(files, name))
        if got != want:
            fail("type: %s is %s, not %s" % (name, got, want))
    entry = desktop_entry(root)
    if TYPE not in entry.get("MimeType", "").split(";"):
        fail("type: the menu entry does not open %s: MimeType=%s" % (TYPE, entry.get("MimeType")))
    if "%f" not in shlex.split(entry.get("Exec", "")):
        fail("type: the menu entry passes no file: Exec=" + entry.get("Exec", ""))
    print("ok: a data file named *.mdb is of the package's type, which the menu entry opens; other files keep theirs")


class Screen(xdesktop.Screen):
    """The shared desktop screen, with the few looks this test takes at it."""

    def count(self, title):
        return self.titles().count(title + ":")

    def ids(self, title):
        """The windows of that title line, by id."""
        return {line.split()[0] for line in self.titles().splitlines() if title in line and line.strip().startswith("0x")}

    def key(self, key):
        subprocess.run(["xdotool", "key", key], env=self.env, check=True)

    def press(self, title, key, done, seconds=60):
        """The key pressed in the window of that title until done() holds; pressed again only
        after a long wait, so a slow answer on a busy machine is not taken back."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if done():
                return True
            ids = self.ids(title)
            if ids:
                subprocess.run(["xdotool", "windowfocus", "--sync", sorted(ids)[0], "key", key], env=self.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if wait_until(done, 10):
                    return True
            else:
                time.sleep(0.1)
        return done()


def run_entry(root, work, name, path, check):
    """The menu entry's command on `path`, in the entry's folder, as a file manager starts it;
    check(screen, until) runs while it is up. Returns the settings it saved on the way out."""
    config = os.path.join(work, name, "config")
    os.makedirs(os.path.join(config, "kora"))
    with open(os.path.join(config, "kora", "KORA2.ini"), "w", encoding="utf-8") as f:
        # No start-up question about the serial port; the rows played as fast as they go.
        f.write("[%General]\nCurrent_language=English\n[Protocol]\nSerialData=sent when requested\n"
                "[Playback]\nPlaybackSpeed=100\n")
    entry = desktop_entry(root)
    argv = [path if a == "%f" else a for a in shlex.split(entry["Exec"])]
    folder = os.path.join(root, entry["Path"].lstrip("/"))
    user_folders(os.path.join(work, name))
    with Screen() as screen:
        env = program_env(screen, os.path.join(work, name))
        env["PATH"] = os.path.join(root, "usr", "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        out_path = os.path.join(work, name, "out")
        with open(out_path, "wb") as out_f:
            p = subprocess.Popen(argv, cwd=folder, env=env, stdout=out_f, stderr=subprocess.STDOUT)
        said = lambda: open(out_path, "rb").read().decode("utf-8", "replace")

        def until(what, cond, seconds=60):
            if not wait_until(cond, seconds):
                fail("%s: %s; the screen shows:\n%s\nthe program said:\n%s" % (name, what, screen.titles(), said()))

        try:
            until("the window did not come up", lambda: "ready" in said())
            check(screen, until)
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            try:
                code = p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
                fail(name + ": the program did not end on the system's request")
        if code != 0:
            fail("%s: ended with %d\n%s" % (name, code, said()))
    with open(os.path.join(config, "kora", "KORA2.ini"), encoding="utf-8") as f:
        return f.read()


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def opened(root, work):
    folder = os.path.join(work, "opened")
    os.makedirs(folder)
    well = os.path.join(folder, "well 7.mdb")
    data_file(well, 5)

    def plays(screen, until):
        until("the file's parameters were not offered", lambda: PARAMETERS in screen.titles())
        until("the parameter choice stayed", lambda: screen.press(PARAMETERS, "Return", lambda: PARAMETERS not in screen.titles()))
        # Ready to play: the Playback menu (after View), Start plays the file to its end, which a
        # box of its own says.
        until("the View menu did not open", lambda: screen.press(MAIN, "alt+v", lambda: BOX in screen.titles()))
        menus = screen.ids(BOX)
        screen.key("Right")
        screen.key("s")
        until("the file was not played to its end", lambda: screen.ids(BOX) - menus)
        box = sorted(screen.ids(BOX) - menus)[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", box, "key", "Return"], env=screen.env)
        until("the end of playback box stayed", lambda: box not in screen.ids(BOX))

    settings = run_entry(root, work, "opened", well, plays)
    if "[PlaybackParameter1]" not in settings or "name=Pressure" not in settings.split("[PlaybackParameter1]")[1].split("[")[0]:
        fail("opened: the played file's parameter was not the playback's:\n" + settings)
    print("ok: the menu entry's command with a data file opens it for playback and plays it")


def refused(root, work):
    folder = os.path.join(work, "refused")
    os.makedirs(folder)
    text = os.path.join(folder, "notes.mdb")
    with open(text, "w") as f:
        f.write("not a data file\n")
    before = sha(text)
    for name, path in (("no data file", text), ("no file", os.path.join(folder, "gone.mdb"))):
        def one_box(screen, until):
            until("no box", lambda: OPEN_ERROR in screen.titles())
            if screen.count(OPEN_ERROR) != 1:
                fail("%s: %d boxes" % (name, screen.count(OPEN_ERROR)))
            until("the box stayed", lambda: screen.press(OPEN_ERROR, "Return", lambda: OPEN_ERROR not in screen.titles()))
            if PARAMETERS in screen.titles() or BOX in screen.titles():
                fail("%s: more than the one box:\n%s" % (name, screen.titles()))

        run_entry(root, work, name.replace(" ", "-"), path, one_box)
    if sha(text) != before or sorted(os.listdir(folder)) != ["notes.mdb"]:
        fail("refused: the file or its folder changed: %s" % os.listdir(folder))
    print("ok: a file that is no data file, and a name that is no file, give one box each and change nothing")


def main():
    root = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="kora-outside-")
    try:
        file_type(root, work)
        opened(root, work)
        refused(root, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
