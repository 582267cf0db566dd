#!/usr/bin/env python3
"""A live graph window maximised and restored on a desktop (Xvfb with openbox, xdotool), acquiring
WITS readings without a data file: the page the window shows after each resize is the page it
shows when it draws the same readings anew at that size, pixel for pixel.

usage: desktop_graph_resize.py <kora> <wits_sender.py>

  1. Acquiring: the window restored shows on every row above the newest reading what it showed
     before it was maximised; maximised again, what it drew live at the maximised size.
  2. Paused: maximised and restored, the whole window (trace, grid, time labels, header and the
     values of its labels) is as it was.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdesktop import Screen, fail, stop, wait_until  # noqa: E402
from desktop_windows import BOX, GREY, Program, Sender, dark, plot, red, serial_line, toolbar_connect, whole  # noqa: E402


def grid_box(pic, box):
    """The plot's grid in `box` of the picture: (x0, y0, x1, y1) of its light grey pixels."""
    x0, y0, x1, y1 = box
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1, 2):
            if pic.pixel(x, y) == GREY:
                xs.append(x)
                ys.append(y)
    if len(xs) < 50:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def last_trace_row(pic, box):
    x0, y0, x1, y1 = box
    rows = [y for y in range(y0, y1) if any(red(pic.pixel(x, y)) for x in range(x0, x1))]
    return rows[-1] if rows else None


def differences(a, b, box):
    """The pixels of `box` where two pictures of one place differ, as (x, y). Where a black grid line
    crosses the trace either may lie on top (a page drawn live gets a section's line after the trace
    before it, one drawn anew its grid first): on a black line across the box, up to two pixels that
    are black in one and the trace's in the other count as the same."""
    x0, y0, x1, y1 = box
    out = []
    for y in range(y0, y1):
        ra = a.data[y * a.stride + x0 * 4:y * a.stride + x1 * 4]
        rb = b.data[y * b.stride + x0 * 4:y * b.stride + x1 * 4]
        if ra == rb:
            continue
        black_line = any(sum(1 for x in range(x0, x1) if p.pixel(x, y) == (0, 0, 0)) > (x1 - x0) // 2 for p in (a, b))
        layered = 0
        for x in range(x0, x1):
            pa, pb = a.pixel(x, y), b.pixel(x, y)
            if pa == pb:
                continue
            if black_line and layered < 2 and (0, 0, 0) in (pa, pb):
                layered += 1
                continue
            out.append((x, y))
    return out


def compare(p, what, a, b, box):
    diff = differences(a, b, box)
    if diff:
        p.problem("%s: %d pixels differ in %s, the first %s" % (what, len(diff), box, diff[:6]))
        n = len(p.problems)
        a.save_png(os.path.join(p.work, "%d-expected.png" % n))
        b.save_png(os.path.join(p.work, "%d-shown.png" % n))
    else:
        print("ok: %s: the %dx%d pixels of %s are the same" % (what, box[2] - box[0], box[3] - box[1], box))


def settled(p, within=None, seconds=90):
    """The main window's picture once two grabs a moment apart show the same: nothing is drawn any
    more. With `within` (a function of a picture giving a box, or None while it cannot tell) only
    that box must stay the same: on a live page readings go on being drawn at its bottom, and on a
    busy machine a grab takes long enough for one to come between any two grabs. Waited on for as
    long as a busy machine needs."""
    last = [None]

    def same():
        pic = p.grab()[0]
        before, last[0] = last[0], pic
        if before is None:
            return None
        if within is None:
            return pic if pic.data == before.data else None
        box = within(before)
        return pic if box is not None and box[3] > box[1] and not differences(before, pic, box) else None

    return p.until("the window did not settle", same, seconds)


def above_newest(box):
    """For settled(): the plot's grid in `box` down to just above the newest reading's row, which
    no later reading changes."""
    def within(pic):
        g = grid_box(pic, box)
        last = last_trace_row(pic, g) if g else None
        return (g[0], g[1], g[2], last - 2) if last is not None else None
    return within


def same_grid(p, what, before, after, pictures):
    """The grid reaches as far after a resize as it did before it."""
    if before != after:
        p.problem("%s: the grid lies at %s, where it lay at %s before" % (what, after, before))
        n = len(p.problems)
        for name, pic in zip(("before", "after"), pictures):
            pic.save_png(os.path.join(p.work, "%d-%s.png" % (n, name)))
    else:
        print("ok: %s: the grid lies where it lay before, %s" % (what, before))


def maximise(p, bar):
    x0, y0, x1, y1 = bar
    p.click((x0 + x1) // 2, (y0 + y1) // 2, times=2)
    p.until("the graph window was not maximised", lambda: p.title_bar() is None and re.search(r" - \[.*\]\"", p.s.titles()))


def restore(p):
    # From its menu, at the menu bar's left corner.
    p.click(8, 9)
    p.until("no window menu of the maximised graph", lambda: BOX in p.s.titles())
    p.s.xdo("key", "r")
    return p.until("the graph window was not restored", p.title_bar)


def drawn(p, box, seconds=30):
    """The main window's picture once the plot in `box` shows its grid, trace and time labels."""
    got = []
    if not wait_until(lambda: got.append(p.grab()[0]) or whole(plot(got[-1], box)), seconds):
        p.fail("the graph shows (grid, trace, time labels) = %s, not all three" % (plot(got[-1], box),))
    return got[-1]


def acquiring(p):
    # The active window's title bar is taken again until its plot shows: on a busy machine the
    # first bar may be seen while the graph windows are still laid out (each new one tiles them anew).
    seen = []

    def shown():
        bar = p.title_bar()
        if not bar:
            return None
        x0, y0, x1, y1 = bar
        pic = p.grab()[0]
        seen.append(plot(pic, (x0, y1, x1 + 1, pic.height - 30)))
        return bar if whole(seen[-1]) else None

    bar = wait_until(shown, 30)
    if not bar:
        p.fail("the active graph window shows (grid, trace, time labels) = %s, not all three" %
               (seen[-1] if seen else "nothing: no active graph window",))
    x0, y0, x1, y1 = bar
    height = p.grab()[0].height
    own = (x0, y1, x1 + 1, height - 30)
    mdi = (0, y0, p.grab()[0].width, height - 30)
    # Before: the plot at the window's size, every row down to the newest reading's.
    before = settled(p, above_newest(own))
    g = grid_box(before, own)
    last = last_trace_row(before, g)
    maximise(p, bar)
    # Readings drawn live at the maximised size: some rows more of trace than it came with.
    first_max = drawn(p, mdi)
    came = last_trace_row(first_max, grid_box(first_max, mdi))
    wait_until(lambda: (lambda pic: (last_trace_row(pic, grid_box(pic, mdi)) or 0) >= came + 3)(p.grab()[0]), 60)
    live_max = settled(p, above_newest(mdi))
    gm = grid_box(live_max, mdi)
    last_max = last_trace_row(live_max, gm)
    restore(p)
    drawn(p, own)
    after = settled(p, above_newest(own))
    # The grid from its left edge; the time column beside it gains labels as sections begin.
    compare(p, "acquiring, restored", before, after, (g[0], g[1], g[2], last - 2))
    same_grid(p, "acquiring, restored", g, grid_box(after, own), (before, after))
    maximise(p, p.title_bar() or bar)
    drawn(p, mdi)
    again = settled(p, above_newest(mdi))
    compare(p, "acquiring, maximised again", live_max, again, (gm[0], gm[1], gm[2], last_max - 2))
    same_grid(p, "acquiring, maximised again", gm, grid_box(again, mdi), (live_max, again))
    return restore(p)


def paused(p, bar):
    x0, y0, x1, y1 = bar
    # Data Acquisition > Pause: no reading comes to change the window meanwhile.
    p.menu("alt+d", "a")
    wait_until(lambda: False, 2)
    # The link goes on reading while paused: the record strip and the links' panel change four
    # times a second, so only the graph window must stay still.
    height = p.grab()[0].height
    own = (x0, y1, x1 + 1, height - 30)
    before = settled(p, lambda pic: own)
    maximise(p, bar)
    drawn(p, (0, y0, before.width, before.height - 30))
    restore(p)
    after = settled(p, lambda pic: own)
    # The whole window below its title bar: labels, header, time column and plot.
    compare(p, "paused, maximised and restored", before, after, own)


def main():
    if len(sys.argv) != 3:
        fail("usage: desktop_graph_resize.py <kora> <wits_sender.py>")
    kora, script = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="kora-graph-resize-")
    procs = []
    ok = False
    try:
        device = serial_line(work, procs)
        sender = Sender(script)
        procs.append(sender.proc)
        with Screen(wm=True) as screen:
            p = Program(screen, work, kora, sender.port, device)
            procs.append(p.proc)
            p.until("the main window did not come up", p.main, 60)
            # Its toolbar drawn: the buttons' pictures below the menu bar.
            p.until("the main window's toolbar is not drawn",
                    lambda: any(dark(p.grab()[0].pixel(x, y)) for y in range(18, 100) for x in range(4, 40, 2)))
            settled(p)
            toolbar_connect(p, sender, device)
            p.menu("alt+d", "c")  # Connect to Hardware: the graph windows
            p.until("no graph window after Connect", p.title_bar)
            p.menu("alt+d", "s")  # Start, with no file to record to
            bar = acquiring(p)
            paused(p, bar)
            sender.stop()
            if p.problems:
                fail("%d faults seen; the run's files are kept in %s" % (len(p.problems), work))
            p.proc.send_signal(signal.SIGTERM)
            try:
                p.proc.wait(30)
            except subprocess.TimeoutExpired:
                fail("the program did not end on the system's request")
        ok = True
    finally:
        stop(procs)
        if ok:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
