#!/usr/bin/env python3
"""The built kora on a small screen and from the keyboard alone, on a desktop of its own (Xvfb
with openbox, driven with xdotool).

usage: desktop_screen_keys.py small|keys <kora> <wits_sender.py>

small, small_ru: a 1024x600 screen (a panel PC's, a netbook's), in English and in Russian, WITS out
  sending and listening. Every window that the main window's menus open, in the state Ready and once
  connected, lies whole on the screen, its frame included: its buttons are there to be pressed (the
  WITS out window also with the desktop's text made larger); every child window it opens in
  its work area (the survey, the well profile table, the 3D profile, the alarm log, About) lies
  whole in the work area, and the windows their own keys open on the screen. Each is opened with
  the menus' keys (the Russian ones with the Russian letters) and closed with Esc.
keys: the Russian interface, with Russian letters only (as a Russian keyboard gives them): connect,
  name the recording file, start, pause, resume, stop and exit, each through the menus' keys; the
  data file holds the readings of the run, and the program ends by itself.
"""
import os
import re
import signal
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, wait_until  # noqa: E402
from session import BOX, MAIN_ANY_LANGUAGE, Program, Run, Sender, listen_port, serial_line  # noqa: E402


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
        lies above the window's inside: that too must be on the screen. None when the window is gone."""
        info = subprocess.run(["xwininfo", "-id", wid], env=self.s.env, capture_output=True, text=True)
        g = [re.search(r"^\s*%s:\s*(-?\d+)" % name, info.stdout, re.M)
             for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        if info.returncode != 0 or not all(g):
            return None
        x, y, w, h = [int(m.group(1)) for m in g]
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
    with the keys of `answers` (in order: a key, or a function given the program that answers), or Esc past them."""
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
            got = wins.whole(wid)
            if got is None:
                # Listed, then gone before it was measured (a busy machine): it lies nowhere; the
                # windows are listed again.
                seen.append("%-38s %-34s (gone before it was measured)" % (what, title))
                continue
            inside, where = got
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
        if callable(key):
            key(p)
        else:
            p.s.xdo("key", key)
        wait_until(lambda: wins.shown() - before - {main} != new, 10)
        k += 1
    if k == 0:
        problems.append("%s: no window opened" % what)


def framed_late(p):
    """Return to the port check's box while the window manager is stopped, kept stopped for 7 s
    after the program made the serial port's window (a busy machine's window manager frames and
    places a window late, after the program has placed it as if it had no frame), then let go."""
    wm = p.s.wm_proc
    wm.send_signal(signal.SIGSTOP)
    try:
        p.s.xdo("key", "Return")

        def made():
            # Mapped or not: only the window manager maps it.
            out = subprocess.run(["xdotool", "search", "--class", "kora"], env=p.s.env, capture_output=True,
                                 text=True).stdout
            return [w for w in out.split() if Windows(p).title(w) in ("Edit Hardware Settings", "Настройка оборудования")]

        if not wait_until(made, 30):
            p.fail("no serial port window was made after the port check's box")
        # The window manager's delay, played: it frames the window only now.
        wait_until(lambda: False, 7)
    finally:
        wm.send_signal(signal.SIGCONT)


# ((menu, entry) in English, (menu, entry) in Russian with the letters of resources/forms, what,
# the keys for each window it opens in turn when it opens more than one: Esc past them). An entry
# whose Russian letter is a Latin one has no Russian keys here: the Russian layout has no such key
# (xdotool lends it one for a moment, which a busy program may read after it is taken back).
READY = [
    (("alt+f", "r"), ("alt+Cyrillic_ef", "Cyrillic_ze"), "File > Record Data To", []),
    (("alt+f", "p"), ("alt+Cyrillic_ef", "Cyrillic_ve"), "File > PlayBack File", []),
    (("alt+f", "i"), ("alt+Cyrillic_ef", "Cyrillic_i"), "File > Import CSV File(s)", []),
    (("alt+f", "c"), None, "File > Export MDB to CSV", []),
    (("alt+f", "m"), None, "File > Export MDB to XML", []),
    (("alt+f", "l"), None, "File > Export MDB to LAS", []),
    # The port check's box first, then the serial port's window.
    (("alt+e", "s"), ("alt+Cyrillic_en", "Cyrillic_pe"), "Edit > Serial Port", ["Return", "Escape"]),
    # The same, its window framed by the window manager long after the program placed it.
    (("alt+e", "s"), ("alt+Cyrillic_en", "Cyrillic_pe"), "Edit > Serial Port (framed late)", [framed_late, "Escape"]),
    (("alt+e", "w"), ("alt+Cyrillic_en", "Cyrillic_ve"), "Edit > WITS Level 0 out", []),
    (("alt+e", "b"), ("alt+Cyrillic_en", "Cyrillic_be"), "Edit > Broker", []),
    (("alt+e", "v"), ("alt+Cyrillic_en", "Cyrillic_ha"), "Edit > Save Settings Template", []),
    (("alt+e", "l"), ("alt+Cyrillic_en", "Cyrillic_ze"), "Edit > Load Settings Template", []),
    (("alt+e", "d"), ("alt+Cyrillic_en", "Cyrillic_u"), "Edit > Delete Settings Template", []),
    (("alt+e", "c"), ("alt+Cyrillic_en", "Cyrillic_o"), "Edit > Clear Program Settings", []),
    (("alt+e", "u"), ("alt+Cyrillic_en", "Cyrillic_em"), "Edit > User Options", []),
    (("alt+e", "n"), ("alt+Cyrillic_en", "Cyrillic_ya"), "Edit > Language", []),
    (("alt+t", "m"), ("alt+Cyrillic_es", "Cyrillic_em"), "Tools > Import Live Data", []),
]
CONNECTED = [
    (("alt+e", "t"), ("alt+Cyrillic_en", "Cyrillic_te"), "Edit > Parameters Table", []),
    (("alt+t", "d"), ("alt+Cyrillic_es", "Cyrillic_ze"), "Tools > Define Additional Parameter", []),
    (("alt+t", "i"), ("alt+Cyrillic_es", "Cyrillic_ve"), "Tools > Include Additional Parameters", []),
    (("alt+t", "c"), ("alt+Cyrillic_es", "Cyrillic_ka"), "Tools > Calibrate Parameter", []),
    (("alt+t", "v"), ("alt+Cyrillic_es", "Cyrillic_es"), "Tools > Reset Value of Parameter", []),
    (("alt+f", "r"), ("alt+Cyrillic_ef", "Cyrillic_ze"), "File > Record Data To", []),
]
# Last, as it makes the OPC server the input: its window, and the box that says so.
LAST = [
    (("alt+e", "o"), None, "Edit > OPC Server", ["alt+F4", "Return"]),
]
# Child windows of the main window's work area, in the state Ready: (the menu's keys in English and
# in Russian, what, the windows their own keys open: (English keys or None, Russian keys or None,
# what, answers), the key that closes the window, one of either layout, or "click" on its title bar's
# close button). A key of a child that a menu of the main window
# has too is left out: the menu would take it.
CHILDREN = [
    (("alt+t", "s"), ("alt+Cyrillic_es", "Cyrillic_de"), "Tools > Survey Data",
     [("alt+o", None, "Survey Data > Open File", []), (None, "alt+Cyrillic_ha", "Survey Data > Save File As", [])], "Escape"),
    (("alt+t", "w"), ("alt+Cyrillic_es", "Cyrillic_pe"), "Tools > Well Profile Table",
     [("alt+p", "alt+Cyrillic_pe", "Well Profile Table > Print", [])], "Escape"),
    (("alt+t", "3"), ("alt+Cyrillic_es", "3"), "Tools > 3D Well Profile", [], "click"),
    (("alt+v", "l"), ("alt+Cyrillic_ve", "Cyrillic_zhe"), "View > Alarm Log", [], "click"),
    (("alt+h", "a"), ("alt+Cyrillic_a", "Cyrillic_o"), "Help > About KORA", [], "click"),
]


def work_area_bottom(p):
    """The lowest row of the main window's work area (no child window open): where its grey ends
    above the status bar."""
    pic = p.grab()[0]
    x = pic.width - 3
    grey = pic.pixel(x, pic.height // 2)
    rows = [y for y in range(pic.height // 2, pic.height) if pic.pixel(x, y) == grey]
    return rows[-1]


def child_whole(p, bottom):
    """Whether the active child window lies whole in the work area: below its title bar, its frame's
    bottom line (a row of one colour across the window) and its right edge (a column of that colour
    down to it) are in sight above the work area's lowest row. With what was found."""
    bar = p.title_bar()
    if not bar:
        return False, "no active child window"
    x0, y0, x1, y1 = bar
    pic = p.grab()[0]
    # Below the title bar's own lines.
    for y in range(y1 + 3, min(bottom, pic.height - 1) + 1):
        colour = pic.pixel(x0, y)
        if all(pic.pixel(x, y) == colour for x in range(x0, x1 + 1)):
            for c in range(min(pic.width - 1, x1 + 3), x1 - 3, -1):
                if all(pic.pixel(c, yy) == colour for yy in range(y1 + 3, y + 1)):
                    return True, "%dx%d at %d,%d in the work area down to %d" % (c - x0 + 1, y - y0 + 1, x0, y0, bottom)
            return False, "its right edge not in sight (title bar %d..%d, bottom line at %d)" % (x0, x1, y)
    return False, "its bottom edge not in sight above %d (title bar %d..%d at %d)" % (bottom, x0, x1, y0)


def small(p, russian):
    wins = Windows(p)
    main = p.main()
    problems, seen = [], []
    lang = 1 if russian else 0
    bottom = work_area_bottom(p)
    for keys, what, inner, close in ((c[lang], c[2], c[3], c[4]) for c in CHILDREN):
        menu_keys(p, *keys)
        p.until("no child window after " + what, p.title_bar)
        wait_until(lambda: child_whole(p, bottom)[0], 3)
        inside, where = child_whole(p, bottom)
        seen.append("%-38s %-34s %s%s" % (what, "(child window)", where, "" if inside else "   <-- cut by the work area"))
        if not inside:
            problems.append("%s: the child window does not lie whole in the work area: %s" % (what, where))
            p.s.grab().save_png(os.path.join(p.work, "off-%d.png" % len(problems)))
        for entry in inner:
            key = entry[lang]
            if not key:
                continue
            before = wins.shown()
            p.focus_main()
            p.s.xdo("key", key)
            open_and_look(p, wins, main, before, entry[2], entry[3], problems, seen)
        p.focus_main()
        if close == "click":
            x0, y0, x1, y1 = p.title_bar()
            p.click(x1 - 14, (y0 + y1) // 2)
        else:
            p.s.xdo("key", close)
        p.until("the window %s stayed" % what, lambda: p.title_bar() is None)
    for table, state in ((READY, "Ready"), (CONNECTED, "connected"), (LAST, "stopped")):
        if state == "connected":
            menu_keys(p, *(("alt+Cyrillic_de", "Cyrillic_pe") if russian else ("alt+d", "c")))
            p.until("no graph window after Connect", p.title_bar)
            inside, where = child_whole(p, bottom)
            seen.append("%-38s %-34s %s%s" % ("Data Acquisition > Connect", "(graph window)", where,
                                              "" if inside else "   <-- cut by the work area"))
            if not inside:
                problems.append("the active graph window does not lie whole in the work area: %s" % where)
        elif state == "stopped":
            menu_keys(p, *(("alt+Cyrillic_de", "Cyrillic_te") if russian else ("alt+d", "p")))
            p.until("the graph windows stayed after Stop", lambda: p.title_bar() is None)
        for entry in table:
            keys, what, answers = entry[lang], entry[2], entry[3]
            if not keys:
                continue
            before = wins.shown()
            menu_keys(p, *keys)
            open_and_look(p, wins, main, before, what, answers, problems, seen)
    print("the windows opened, as the screen shows them:\n" + "\n".join(seen))
    if problems:
        fail("%d windows do not fit the screen:\n%s\n(pictures kept in %s)" % (len(problems), "\n".join(problems), p.work))
    print("ok: every window of the menus lies whole on the %dx%d screen" % (p.s.width, p.s.height))


def larger_text(p, screen, kora, sender, device, lang, witsout, russian):
    """The program again on a desktop whose text is made larger (half again: 144 dpi), as a panel
    PC's often is: the windows whose settings fill the screen at the usual size (WITS out's, sending
    and listening) still lie whole on it, their buttons in reach; what does not fit scrolls."""
    p.proc.send_signal(signal.SIGTERM)
    p.proc.wait(30)
    os.environ["QT_FONT_DPI"] = "144"
    try:
        work = os.path.join(p.work, "larger")
        os.makedirs(work)
        big = Program(screen, work, kora, sender.port, device, lang=lang, protocol=witsout, main_title=MAIN_ANY_LANGUAGE)
    finally:
        del os.environ["QT_FONT_DPI"]
    try:
        big.until("the main window did not come up with larger text", big.main, 60)
        wins = Windows(big)
        main = big.main()
        problems, seen = [], []
        entry = next(e for e in READY if e[2] == "Edit > WITS Level 0 out")
        before = wins.shown()
        menu_keys(big, *entry[1 if russian else 0])
        open_and_look(big, wins, main, before, entry[2] + " (larger text)", [], problems, seen)
        print("\n".join(seen))
        if problems:
            fail("%s\n(pictures kept in %s)" % ("\n".join(problems), big.work))
        print("ok: with larger text the WITS out window lies whole on the %dx%d screen" % (screen.width, screen.height))
    finally:
        big.proc.send_signal(signal.SIGTERM)
        try:
            big.proc.wait(30)
        except subprocess.TimeoutExpired:
            big.proc.kill()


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
    if len(sys.argv) != 4 or sys.argv[1] not in ("small", "small_ru", "keys"):
        fail("usage: desktop_screen_keys.py small|small_ru|keys <kora> <wits_sender.py>")
    mode, kora, script = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with Run("kora-%s-" % mode) as run:
        work, procs = run.work, run.procs
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        size = (1024, 600) if mode.startswith("small") else (1280, 800)
        # A Russian desktop: the program follows its language.
        russian = mode in ("keys", "small_ru")
        lang = "ru_RU.UTF-8" if russian else "C.UTF-8"
        with Screen(wm=True, size=size) as screen:
            if russian:
                screen.keyboard("ru")
            # On a small screen, WITS out sends and listens: its window then says where and how
            # much, the longest it gets.
            witsout = ("WitsOutOn=true\nWitsOutTcpOn=true\nWitsOutListenHost=127.0.0.1\nWitsOutListenPort=%d\n"
                       "WitsOutItems=1=0108;2=0110\n" % listen_port()) if mode.startswith("small") else ""
            p = Program(screen, work, kora, sender.port, device, lang=lang, protocol=witsout, main_title=MAIN_ANY_LANGUAGE)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            if mode.startswith("small"):
                small(p, russian)
                larger_text(p, screen, kora, sender, device, lang, witsout, russian)
            else:
                keys(p, sender, os.path.join(work, "Documents", "KORA", "2401.mdb"))
            sender.stop()
        run.passed()


if __name__ == "__main__":
    main()
