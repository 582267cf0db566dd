#!/usr/bin/env python3
"""The data folder removed while the built kora records, on a desktop of its own (Xvfb with
openbox, driven with xdotool), in English and in Russian.

usage: desktop_lost_folder.py <kora> <wits_sender.py>

  1. kora records WITS level 0 readings into usb/rig.mdb, started from the toolbar.
  2. The folder usb is removed: a box says so at once, whole on the screen; answered No (Esc), the
     readings wait in memory.
  3. The window's close box: the exit question, whole on the screen, says what becomes of the
     recording; answered Yes (Enter), a box says where it was saved, and the program ends.
  4. The file saved in the data folder holds every row the lost file held, and more.
The boxes' pictures are kept (KORA_PICTURES, or beside the run's files) for a look.
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, stop, wait_until  # noqa: E402
from session import MAIN_ANY_LANGUAGE, Program, Sender, serial_line  # noqa: E402
from desktop_screen_keys import Windows  # noqa: E402


def rows(path):
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=2) as con:
            return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
    except sqlite3.Error:
        return -1


def run(kora, script, lang, pictures):
    work = tempfile.mkdtemp(prefix="kora-lost-")
    procs = []
    ok = False
    try:
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        usb = os.path.join(work, "usb")
        os.makedirs(usb)
        data_file = os.path.join(usb, "rig.mdb")
        saved = os.path.join(work, "Documents", "KORA", "rig.mdb")
        language = "ru" if lang.startswith("ru") else "en"
        with Screen(wm=True, size=(1280, 800)) as screen:
            p = Program(screen, work, kora, sender.port, device, lang=lang, main_title=MAIN_ANY_LANGUAGE)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            wins = Windows(p)
            main = p.main()  # its caption changes with the state; its id does not

            def box(what, seconds=30):
                """The one window besides the main window, activated, whole on the screen, its picture kept."""
                new = p.until("no box: " + what, lambda: wins.shown() - {main} - seen, seconds)
                wid = sorted(new)[-1]
                subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=screen.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                wait_until(lambda: False, 0.5)
                inside, where = wins.whole(wid)
                if not inside:
                    p.problem("the box %s lies off the screen: %s" % (what, where))
                x, y, w, h = screen.geometry(wid)
                screen.grab(x, y, w, h).save_png(os.path.join(pictures, "%s-%s.png" % (what.replace(" ", "-"), language)))
                print("ok: the box %s (%s), %s" % (what, wins.title(wid), where))
                return wid

            def answer(wid, key):
                screen.xdo("key", key)
                p.until("the box stayed after " + key, lambda: wid not in wins.shown(), 15)

            # Connect from the toolbar (its fourth button), then its recording switch (the ninth).
            seen = set()
            # The toolbar is looked for until it is drawn whole: a busy machine shows the window first.
            ready = p.until("no toolbar of the Ready state", lambda: (lambda b: b if len(b) > 3 else None)(p.toolbar()), 30)
            p.press(ready[3])
            p.until("no graph window after Connect", p.title_bar)
            seen = wins.shown() - {main}
            buttons = p.toolbar()
            if len(buttons) < 12:
                p.fail("the toolbar shows %d buttons, not the 12 of a connected acquisition" % len(buttons))
            p.press(buttons[8])
            dialog = box("the file dialog")
            screen.xdo("type", data_file)
            answer(dialog, "Return")
            answer(box("the summary parameters"), "Return")
            p.until("no readings recorded into " + data_file, lambda: rows(data_file) >= 8, 60)
            seen = wins.shown() - {main}
            held = rows(data_file)
            shutil.rmtree(usb)
            removed = time.monotonic()
            print("ok: %d rows recorded, the folder removed" % held)

            answer(box("folder gone"), "Escape")
            wait_until(lambda: False, 2)
            subprocess.run(["xdotool", "windowactivate", "--sync", main], env=screen.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            screen.xdo("key", "alt+F4")
            question = box("exit question")
            # Readings go on while the question stands: one a second from the removal to the answer.
            ran = time.monotonic() - removed
            answer(question, "Return")
            answer(box("recording saved"), "Return")
            try:
                code = p.proc.wait(30)
            except subprocess.TimeoutExpired:
                p.fail("the program did not end after the exit question")
            if code != 0:
                p.problem("the program ended with status %d" % code)
            kept = rows(saved)
            # The first and the last second of that span may each hold no reading of their own.
            more = max(2, int(ran) - 1)
            if kept < held + more:
                p.problem("the file saved holds %d rows: the lost file held %d, and readings came for %.1f seconds more" % (kept, held, ran))
            else:
                print("ok: %s holds %d rows (%d recorded before the folder went)" % (saved, kept, held))
            sender.stop()
            if p.problems:
                fail("%d faults seen; the run's files are kept in %s" % (len(p.problems), work))
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_lost_folder.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pictures = os.environ.get("KORA_PICTURES") or tempfile.mkdtemp(prefix="kora-lost-pictures-")
    os.makedirs(pictures, exist_ok=True)
    for lang in ("C.UTF-8", "ru_RU.UTF-8"):
        run(kora, script, lang, pictures)
    print("pictures kept in " + pictures)


if __name__ == "__main__":
    main()
