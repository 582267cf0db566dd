#!/usr/bin/env python3
"""The recorder (the program's stand-in, recording from its data link) under a wall clock that
jumps while the steady clock runs on (libfaketime): the end and the start of summer time under
TZ=Europe/Berlin, and the clock set back an hour, forward a day and right again by hand. An
instrument at the sampling's pace logs every reading it sends; the rules:
  - every reading sent is a row: none left aside, none set aside, no stall said;
  - a row bears the local time the computer's clock showed when its reading came (in the second
    it was sent in, or the next while it crossed the line);
  - the file's UtcOffset table follows the clock: read with it, each row stands for the instant
    it was sent at on the clock as it was when recording began (what the broker link and the
    exports send), one offset row at the start and one at each change.

usage: wall_clock_steps.py <recording_child> <line_sim.py>
"""
import calendar
import os
import shutil
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stalled_recorder as sr  # noqa: E402

LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
ZONE = "Europe/Berlin"


def utc(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


class Clock:
    """The program's wall clock: the real one set off by an offset kept in a file it reads anew."""

    def __init__(self, work, offset):
        self.path = os.path.join(work, "faketime")
        self.steps = []  # (real time from which, offset)
        self.set(offset)

    def set(self, offset):
        with open(self.path + ".new", "w") as f:
            f.write("%+ds\n" % offset)
        os.replace(self.path + ".new", self.path)
        self.steps.append((time.time(), offset))

    def offsets_near(self, t):
        """The offsets that may have been in force at real time t (both, near a step)."""
        out = []
        for n, (since, offset) in enumerate(self.steps):
            until = self.steps[n + 1][0] if n + 1 < len(self.steps) else float("inf")
            if since - 1.5 <= t <= until + 1.5:
                out.append(offset)
        return out

    def env(self):
        return {"LD_PRELOAD": LIB, "FAKETIME_TIMESTAMP_FILE": self.path, "FAKETIME_NO_CACHE": "1",
                "FAKETIME_DONT_FAKE_MONOTONIC": "1", "TZ": ZONE}


def local_text(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(int(t)))


def check(r, clock, on, expected_offsets):
    sent = dict(r.sent())
    con = sqlite3.connect("file:%s?mode=ro" % r.file, uri=True, timeout=5)
    try:
        rows = con.execute("SELECT ID, Date, Time, P1, P2 FROM logData ORDER BY ID").fetchall()
        kept = con.execute('SELECT FromRow, Seconds FROM "UtcOffset" ORDER BY FromRow').fetchall()
    finally:
        con.close()
    text, tip = r.links()
    waited, aside = sr.counts(tip)
    if waited or aside or "No readings from" in text:
        r.fail("a step of the wall clock cost readings: the bar says %r" % tip)
    base = clock.steps[0][1]
    seen = set()
    for rid, date, hms, p1, p2 in rows:
        if p1 is None and p2 is None:
            r.fail("row %d holds no values: the program took a step of the wall clock for a stall" % rid)
        k = sr.reading_of(p1, p2)
        if k is None or k not in sent or k in seen:
            r.fail("row %d holds %s, %s: no reading sent, or one recorded twice" % (rid, p1, p2))
        seen.add(k)
        label = date + " " + hms
        shown = {local_text(sent[k] + off + d) for off in clock.offsets_near(sent[k]) for d in (0, sr.CROSSING)}
        if label not in shown:
            r.fail("row %d bears %s; reading %d was sent when the clock showed %s" % (rid, label, k, sorted(shown)))
        offsets = [s for f, s in kept if f <= rid]
        if not offsets:
            r.fail("row %d comes before the file's first UtcOffset row %s" % (rid, kept))
        instant = utc(label) - offsets[-1]
        if not (int(sent[k] + base) - 1 <= instant <= sent[k] + base + sr.CROSSING + 1):
            r.fail("row %d (%s) stands, with the file's UtcOffset %d, for %s UTC; its reading was sent at %s UTC" %
                   (rid, label, offsets[-1], time.strftime("%H:%M:%S", time.gmtime(instant)),
                    time.strftime("%H:%M:%S", time.gmtime(sent[k] + base))))
    missing = [k for k, t in sent.items() if t > on + sr.CROSSING and k not in seen]
    if missing:
        r.fail("readings sent while recording are not rows: %s" % missing)
    said = [s for n, (_, s) in enumerate(kept) if n == 0 or kept[n - 1][1] != s]
    if said != expected_offsets or len(kept) != len(said):
        r.fail("the file's UtcOffset rows are %s; the clock's offsets were %s" % (kept, expected_offsets))
    return len(seen)


def one_round(child, sim, name, start_utc, steps, expected_offsets):
    """`start_utc`: where the program's clock starts (None: the real time); `steps`: (seconds after
    recording began, seconds the clock is set on by)."""
    work = tempfile.mkdtemp(prefix="kora-wallclock-")
    offset = 0 if start_utc is None else int(round(utc(start_utc) - time.time()))
    clock = Clock(work, offset)
    case = {"seed": int(time.time()), "sampling": 1.0, "period": 1000, "jitter": 30}
    r = sr.Round(child, sim, work, case, env_extra=clock.env())
    try:
        on = r.said("recording")
        r.knob("jitter", case["jitter"])
        r.knob("period", case["period"])
        r.knob("run", 1)
        begun = time.time()
        for after, by in steps:
            time.sleep(max(0.0, begun + after - time.time()))
            offset += by
            clock.set(offset)
        time.sleep(max(0.0, begun + steps[-1][0] + 6 - time.time()) if steps else 0)
        r.knob("run", 0)
        sr.settle(r)
        rows = check(r, clock, on, expected_offsets)
        print("ok: %s: %d readings sent, %d rows, UtcOffset %s" % (name, len(r.sent()), rows, expected_offsets), flush=True)
    finally:
        r.stop()
    shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sr.fail("usage: wall_clock_steps.py <recording_child> <line_sim.py>")
    child, sim = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.exists(LIB) or not shutil.which("socat"):
        print("libfaketime or socat is not installed (scripts/setup.sh installs them): not run", flush=True)
        sys.exit(77)
    os.environ["TZ"] = ZONE
    time.tzset()
    # Summer time ends at 03:00 CEST (01:00 UTC) and starts at 02:00 CET (01:00 UTC).
    one_round(child, sim, "the end of summer time", "2026-10-25 00:59:48", [(24, 0)], [7200, 3600])
    one_round(child, sim, "the start of summer time", "2027-03-28 00:59:48", [(24, 0)], [3600, 7200])
    now = 3600 if time.localtime().tm_isdst == 0 else 7200
    one_round(child, sim, "the clock set back an hour, on a day and right again", None,
              [(5, -3600), (12, 3600 + 86400), (19, -86400)], [now, now - 3600, now + 86400, now])


if __name__ == "__main__":
    main()
