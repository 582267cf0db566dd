#!/usr/bin/env python3
"""The built kora on a small screen and from the keyboard alone, on a desktop of its own (Xvfb
with openbox, driven with xdotool).

usage: desktop_screen_keys.py small|keys <kora> <wits_sender.py>

small: a 1024x600 screen (a panel PC's, a netbook's). Every window that the main window's menus
  open, in the state Ready and once connected, lies whole on the screen, its frame included: its
  buttons are there to be pressed. Each is opened with the menus' keys and closed with Esc.
keys: the Russian interface, with Russian letters only (as a Russian keyboard gives them): connect,
  name the recording file, start, pause, resume, stop and exit, each through the menus' keys; the
  data file holds the readings of the run, and the program ends by itself.
"""
import os
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, wait_until  # noqa: E402
from session import BOX, MAIN_ANY_LANGUAGE, Program, Run, Sender, serial_line  # noqa: E402


class Windows:
    """The program's windows shown on the screen, by the X server's ids."""

    def __init__(self, p):
        self.p = p
        self.s = p.s

    def shown(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "kora"], env=self.s.env,
                             capture_output=True, text=True).stdout
        # In the X server's own hex form, as xwininfo names them.
        return {"0x%x" % int(w) for w in out.split()}

    def title(self, wid):
        return subprocess.run(["xdotool", "getwindowname", wid], env=self.s.env, capture_output=True,
                              text=True).stdout.strip()

    def whole(self, wid):
        """Where the window lies on the screen, and whether it lies there whole. The frame's title bar
        lies above the window's inside: that too must be on the screen."""
        x, y, w, h = self.s.geometry(wid)
        frame = self.s.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"])
        left = right = top = bottom = 0
        if "=" in frame:
            left, right, top, bottom = [int(v) for v in frame.split("=")[1].split(",")]
        inside = x - left >= 0 and y - top >= 0 and x + w + right <= self.s.width and y + h + bottom <= self.s.height
        return inside, "%dx%d at %d,%d (frame %d,%d,%d,%d)" % (w, h, x, y, left, right, top, bottom)


def menu_keys(p, keys, entry):
    """Opens a menu of the main window with Alt and its letter and chooses an entry with its own."""
    p.focus_main()
    for _ in range(3):
        p.s.xdo("key", keys)
        if wait_until(lambda: BOX in p.s.titles(), 10):
            break
    if BOX not in p.s.titles():
        p.fail("the menu %s did not open" % keys)
    p.s.xdo("key", entry)


def open_and_look(p, wins, main, before, what, answers, problems, seen):
    """The windows the entry opened, each looked at once and answered in turn: the newest first,
    with the keys of `answers` (in order), or Esc past them."""
    looked, k = set(), 0
    while True:
        # The first window, and each one `answers` names, may be slow to come; no other is looked for long.
        new = wait_until(lambda: wins.shown() - before - {main}, 20 if k == 0 else 15 if k < len(answers) else 1.5)
        if not new:
            break
        if k >= 8:
            p.fail("%s: windows stay after %d keys" % (what, k))
        fresh = sorted(new - looked)
        wid = fresh[-1] if fresh else sorted(new)[-1]
        if wid not in looked:
            looked.add(wid)
            # A window mapped may still be placed and grown by its loading.
            wait_until(lambda: False, 0.5)
            title = wins.title(wid)
            inside, where = wins.whole(wid)
            if "(frame 0,0,0,0)" in where and k == 0:
                # The menu itself, still open: the entry is off in this state.
                seen.append("%-38s (off here)" % what)
                p.s.xdo("key", "Escape")
                wait_until(lambda: BOX not in p.s.titles(), 10)
                return
            seen.append("%-38s %-34s %s%s" % (what, title, where, "" if inside else "   <-- off the screen"))
            if not inside:
                problems.append("%s: the window %r lies off the %dx%d screen: %s" % (what, title, p.s.width, p.s.height, where))
                p.s.grab().save_png(os.path.join(p.work, "off-%d.png" % len(problems)))
        key = answers[k] if k < len(answers) else "Escape"
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=p.s.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        p.s.xdo("key", key)
        wait_until(lambda: wins.shown() - before - {main} != new, 10)
        k += 1
    if k == 0:
        problems.append("%s: no window opened" % what)


# (menu, entry, what, the keys for each window it opens in turn when it opens more than one: Esc past them)
READY = [
    ("alt+f", "r", "File > Record Data To", []),
    ("alt+f", "p", "File > PlayBack File", []),
    ("alt+f", "i", "File > Import CSV File(s)", []),
    ("alt+f", "c", "File > Export MDB to CSV", []),
    ("alt+f", "m", "File > Export MDB to XML", []),
    ("alt+f", "l", "File > Export MDB to LAS", []),
    # The port check's box first, then the serial port's window.
    ("alt+e", "s", "Edit > Serial Port", ["Return", "Escape"]),
    ("alt+e", "w", "Edit > WITS Level 0 out", []),
    ("alt+e", "b", "Edit > Broker", []),
    ("alt+e", "v", "Edit > Save Settings Template", []),
    ("alt+e", "l", "Edit > Load Settings Template", []),
    ("alt+e", "d", "Edit > Delete Settings Template", []),
    ("alt+e", "c", "Edit > Clear Program Settings", []),
    ("alt+e", "u", "Edit > User Options", []),
    ("alt+e", "n", "Edit > Language", []),
    ("alt+t", "m", "Tools > Import Live Data", []),
]
CONNECTED = [
    ("alt+e", "t", "Edit > Parameters Table", []),
    ("alt+t", "d", "Tools > Define Additional Parameter", []),
    ("alt+t", "i", "Tools > Include Additional Parameters", []),
    ("alt+t", "c", "Tools > Calibrate Parameter", []),
    ("alt+t", "v", "Tools > Reset Value of Parameter", []),
    ("alt+f", "r", "File > Record Data To", []),
]
# Last, as it makes the OPC server the input: its window, and the box that says so.
LAST = [
    ("alt+e", "o", "Edit > OPC Server", ["alt+F4", "Return"]),
]


def small(p):
    wins = Windows(p)
    main = p.main()
    problems, seen = [], []
    for table, state in ((READY, "Ready"), (CONNECTED, "connected"), (LAST, "stopped")):
        if state == "connected":
            menu_keys(p, "alt+d", "c")
            p.until("no graph window after Connect", p.title_bar)
        elif state == "stopped":
            menu_keys(p, "alt+d", "p")
            p.until("the graph windows stayed after Stop", lambda: p.title_bar() is None)
        for keys, entry, what, answers in table:
            before = wins.shown()
            menu_keys(p, keys, entry)
            open_and_look(p, wins, main, before, what, answers, problems, seen)
    print("the windows opened, as the screen shows them:\n" + "\n".join(seen))
    if problems:
        fail("%d windows do not fit the screen:\n%s\n(pictures kept in %s)" % (len(problems), "\n".join(problems), p.work))
    print("ok: every window of the menus lies whole on the 1024x600 screen")


def keys(p, sender, data_file):
    """Everything through the Russian menus' letters."""
    wins = Windows(p)
    main = p.main()  # its caption changes with the state; its id does not

    def rows():
        try:
            with sqlite3.connect("file:%s?mode=ro" % data_file, uri=True, timeout=2) as con:
                return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
        except sqlite3.Error:
            return 0

    def answer_all(key, seconds=10):
        """Answers each window that opens with `key` until none comes."""
        while True:
            new = wait_until(lambda: wins.shown() - {main}, seconds)
            if not new:
                return
            wid = sorted(new)[-1]
            subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=p.s.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            p.s.xdo("key", key)
            if not wait_until(lambda: wid not in wins.shown(), 15):
                p.fail("the window %r stayed after %s" % (wins.title(wid), key))
            seconds = 4

    # Сбор &данных > &Подключиться к оборудованию
    menu_keys(p, "alt+Cyrillic_de", "Cyrillic_pe")
    p.until("no graph window after Подключиться", p.title_bar)
    answer_all("Return", 3)
    print("ok: connected, the graph windows are open")
    # &Файл > &Записывать данные в...: the file's name typed, then the boxes that follow accepted.
    menu_keys(p, "alt+Cyrillic_ef", "Cyrillic_ze")
    dialog = p.until("no file dialog after Записывать данные в", lambda: wins.shown() - {main})
    wid = sorted(dialog)[-1]
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=p.s.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    # Digits only: they are the same keys in both layouts (xdotool lends a Latin letter a key code
    # for a moment, which a busy machine may read too late); the dialog adds ".mdb".
    p.s.xdo("type", os.path.splitext(os.path.basename(data_file))[0])
    p.s.xdo("key", "Return")
    p.until("the file dialog stayed", lambda: wid not in wins.shown())
    answer_all("Return", 4)
    # Сбор &данных > &Старт
    menu_keys(p, "alt+Cyrillic_de", "Cyrillic_es")
    answer_all("Return", 4)
    p.until("no readings recorded into " + data_file, lambda: rows() >= 3, 60)
    print("ok: started, %d rows recorded" % rows())
    # Сбор &данных > П&ауза, then П&родолжить: the rows stop, then go on.
    menu_keys(p, "alt+Cyrillic_de", "Cyrillic_a")
    wait_until(lambda: False, 1.5)
    paused = rows()
    wait_until(lambda: False, 2.5)
    if rows() != paused:
        p.fail("rows were recorded while paused: %d, then %d" % (paused, rows()))
    menu_keys(p, "alt+Cyrillic_de", "Cyrillic_er")
    p.until("no rows after П&родолжить", lambda: rows() > paused + 1, 30)
    print("ok: paused at %d rows and resumed" % paused)
    # Сбор &данных > С&топ: the graph windows close.
    menu_keys(p, "alt+Cyrillic_de", "Cyrillic_te")
    answer_all("Return", 3)
    p.until("the graph windows stayed after С&топ", lambda: p.title_bar() is None)
    stopped = rows()
    print("ok: stopped with %d rows" % stopped)
    # &Файл > В&ыход: asked, answered with Enter (Yes).
    menu_keys(p, "alt+Cyrillic_ef", "Cyrillic_yeru")
    answer_all("Return", 10)
    try:
        code = p.proc.wait(30)
    except subprocess.TimeoutExpired:
        p.fail("the program did not end after В&ыход")
    if code != 0:
        p.fail("the program ended with status %d" % code)
    if rows() != stopped:
        fail("the file has %d rows after the exit, %d at Stop" % (rows(), stopped))
    print("ok: the program ended by В&ыход, the file holds %d rows" % stopped)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("small", "keys"):
        fail("usage: desktop_screen_keys.py small|keys <kora> <wits_sender.py>")
    mode, kora, script = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with Run("kora-%s-" % mode) as run:
        work, procs = run.work, run.procs
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        size = (1024, 600) if mode == "small" else (1280, 800)
        # A Russian desktop: the program follows its language.
        lang = "ru_RU.UTF-8" if mode == "keys" else "C.UTF-8"
        with Screen(wm=True, size=size) as screen:
            if mode == "keys":
                screen.keyboard("ru")
            p = Program(screen, work, kora, sender.port, device, lang=lang, main_title=MAIN_ANY_LANGUAGE)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            if mode == "small":
                small(p)
            else:
                keys(p, sender, os.path.join(work, "Documents", "KORA", "2401.mdb"))
            sender.stop()
        run.passed()


if __name__ == "__main__":
    main()
