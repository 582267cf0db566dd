#!/usr/bin/env python3
"""The built kora killed (SIGKILL) while recording, then started again, on a desktop of its own
(Xvfb with openbox, driven with xdotool as a user drives it).

usage: desktop_killed.py <kora> <wits_sender.py>

  1. kora records WITS level 0 readings over TCP into a new data file, started from the toolbar as
     a user does, and is killed while recording: the file's newest rows are only in its -wal.
  2. The next start says so once, in one box: the data file alone (read without its -wal) then
     holds every row the -wal held, and no -wal is left with rows in it.
  3. The start after that says nothing.
  4. A copy of the file taken as the kill left it (its rows in its -wal) plays back, as `kora FILE`
     plays a file to its end, with the same pixels as the file whose -wal was taken in, and no line
     drawn from 0 to the first reading.
"""
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session import BOX, GREY, Program, Run, Sender, red, serial_line  # noqa: E402
from xdesktop import Screen, fail  # noqa: E402

LEFT_OPEN = "Recording ended without Stop"


def rows(path, alone=False):
    """logData's rows: with the file's -wal (read-only: nothing is copied or deleted), or as the
    file alone holds them."""
    uri = "file:%s?%s" % (path, "immutable=1" if alone else "mode=ro")
    try:
        con = sqlite3.connect(uri, uri=True, timeout=5)
        try:
            return con.execute("SELECT COUNT(*) FROM logData").fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return -1


def played(p, path):
    """What the graph windows show once `kora FILE` has played the file to its end, at 100:1."""
    proc = p.again([path])
    p.until("no choice of the played parameters", lambda: p.shown("Include Parameters"))
    p.close_dialog("Include Parameters", "alt+c")
    p.until("no graph window for playback of " + path, p.title_bar)
    # The toolbar's Start: the green triangle just left of Stop's red square, found by their
    # colours once the playback's toolbar is shown. That toolbar is known by its speed bar (far
    # wider than a button): the graph windows come before it, and the toolbar before them has a
    # green triangle beside a red square too (Connect), which a click would reach once the
    # program is ready to play back.
    def start_button():
        pic, _ = p.grab()
        buttons = p.toolbar(pic)
        if not buttons or not any(b - a > 150 for a, b, _ in buttons):
            return None
        y = buttons[0][2]

        def runs(test):
            xs = [x for x in range(pic.width * 3 // 4) if any(test(pic.pixel(x, v)) for v in range(y - 10, y + 11))]
            out = []
            for x in xs:
                if out and x - out[-1][-1] <= 2:
                    out[-1].append(x)
                else:
                    out.append([x])
            return out

        squares = runs(red)
        if not squares:
            return None
        square = max(squares, key=len)
        greens = [r for r in runs(lambda c: c[1] > 120 and c[0] < 100 and c[2] < 100) if square[0] - 50 < r[-1] < square[0]]
        return ((greens[-1][0] + greens[-1][-1]) // 2, y) if greens else None

    at = p.until("no Start beside Stop on the toolbar of the playback", start_button, 30)
    p.click(*at)
    p.until("no end of the playback of " + path, lambda: BOX in p.s.titles(), 120)
    # The box answered first: where the window manager puts it, and when, is no part of the play.
    p.s.focus("KORA")
    p.s.xdo("key", "Return")
    p.until("the end of the playback's box stayed", lambda: BOX not in p.s.titles(), 30)
    pic, _ = p.grab()
    top = p.title_bar()
    shown = (pic.width, pic.height, top, [pic.data[y * pic.stride:y * pic.stride + pic.width * 4]
                                         for y in range(top[1] if top else 0, pic.height - 30)])
    # Depth's window, left: its readings (500 m and more on a scale of 0 to 3000 m) leave the
    # sixth of the plot next to 0 bare; a line from 0 to the first reading would cross it.
    # The grid: the rows where its nine light lines cross the plot.
    rows_of_grid = {y: [x for x in range(0, pic.width // 2) if pic.pixel(x, y) == GREY]
                    for y in range(top[3] if top else 0, pic.height - 30)}
    grid = [(x, y) for y, xs in rows_of_grid.items() if len(xs) >= 9 and xs[-1] - xs[0] > pic.width // 4 for x in xs]
    if not grid:
        p.fail("no grid in the depth window of the playback of " + path)
    gx0, gx1 = min(x for x, _ in grid), max(x for x, _ in grid)
    gy0, gy1 = min(y for _, y in grid), max(y for _, y in grid)
    near_zero = pic.count(red, (gx0 + 3, gy0, gx0 + (gx1 - gx0) // 6 - 4, gy1))
    if near_zero:
        p.problem("the playback of %s draws %d pixels of Depth between 0 and 500 m, where no reading lies" % (path, near_zero))
    pictures = os.environ.get("KORA_PICTURES") or p.work
    os.makedirs(pictures, exist_ok=True)
    pic.save_png(os.path.join(pictures, "killed-" + os.path.basename(path) + ".png"))
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        fail("the program did not end on the system's request")
    return shown


def record(p, data_file):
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
    p.until("no readings recorded into " + data_file, lambda: rows(data_file) >= 12, 60)


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_killed.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with Run("kora-killed-") as run:
        work, procs = run.work, run.procs
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        data_file = os.path.join(work, "Documents", "KORA", "killed.mdb")
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, device)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            record(p, data_file)

            # Killed while recording: the rows it committed are in the file and its -wal.
            p.proc.send_signal(signal.SIGKILL)
            p.proc.wait(30)
            sender.stop()
            held = rows(data_file)
            alone = rows(data_file, alone=True)
            wal = os.path.getsize(data_file + "-wal") if os.path.exists(data_file + "-wal") else 0
            in_log = os.path.join(os.path.dirname(data_file), "inlog.mdb")
            for suffix in ("", "-wal", "-shm"):
                shutil.copyfile(data_file + suffix, in_log + suffix)
            print("killed: %d rows recorded, %d of them in the file alone, a -wal of %d bytes" % (held, alone, wal))
            if held < 12 or wal == 0 or alone >= held:
                fail("the killed recording left no rows in its -wal to take in (%d rows, %d alone, -wal %d bytes)"
                     % (held, alone, wal))

            # The next start says so once, and the file alone holds every row.
            procs.append(p.again())
            p.until("the next start did not say that the recording ended without Stop", lambda: p.shown(LEFT_OPEN), 30)
            boxes = [l for l in screen.titles().splitlines() if ('"%s"' % LEFT_OPEN) in l]
            if len(boxes) != 1:
                p.problem("%d boxes said that the recording ended without Stop:\n%s" % (len(boxes), "\n".join(boxes)))
            after = rows(data_file, alone=True)
            if after != held:
                p.problem("after the next start the file alone holds %d rows, not the %d recorded" % (after, held))
            if os.path.exists(data_file + "-wal") and os.path.getsize(data_file + "-wal") > 0:
                p.problem("after the next start the file's -wal still holds %d bytes" % os.path.getsize(data_file + "-wal"))
            p.close_dialog(LEFT_OPEN, "Return")
            p.menu("alt+h", "Escape")
            if p.shown(LEFT_OPEN):
                p.problem("the box came again")
            print("ok: the next start said so once; the file alone holds all %d rows" % after)
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on the system's request")

            # The start after that says nothing.
            procs.append(p.again())
            p.menu("alt+h", "Escape")
            if p.shown(LEFT_OPEN):
                p.problem("the start after that said again that the recording ended without Stop")
            else:
                print("ok: the start after that said nothing")
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on the system's request")

            # The rows in the -wal play as the same rows in the file itself.
            folded = os.path.join(os.path.dirname(data_file), "folded.mdb")
            shutil.copyfile(data_file, folded)
            ini = os.path.join(work, "config", "kora", "KORA2.ini")
            with open(ini, encoding="utf-8") as f:
                text = f.read()
            if re.search(r"^PlaybackSpeed=", text, re.M):
                text = re.sub(r"^PlaybackSpeed=.*$", "PlaybackSpeed=100", text, flags=re.M)
            else:
                text += "\n[Playback]\nPlaybackSpeed=100\n"
            with open(ini, "w", encoding="utf-8") as f:
                f.write(text)
            from_log, from_file = played(p, in_log), played(p, folded)
            if from_log != from_file:
                differ = sum(1 for a, b in zip(from_log[3], from_file[3]) for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])
                p.problem("the file with its rows in its -wal plays otherwise than its folded copy: %d pixels differ "
                          "(pictures kept beside the run's files, or in KORA_PICTURES)" % differ)
            else:
                print("ok: the file with its rows in its -wal plays with the same pixels as its folded copy")
            if p.problems:
                fail("%d faults seen; the run's files are kept in %s" % (len(p.problems), work))
        run.passed()


if __name__ == "__main__":
    main()
