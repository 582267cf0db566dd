#!/usr/bin/env python3
"""The recorder (a stand-in of the program, recording from its data link) against an instrument
that logs every reading it sends with its send time; a checker holds the rows against that log.

usage: stalled_recorder.py <recording_child> <line_sim.py> [rounds]

Each round draws, from a seed it prints (KORA_SEED sets it), the sampling (a second or half of
one), the instrument's pace (at, faster than and slower than the sampling), its jitter, and
whether the recorder is stopped (SIGSTOP, as when the machine stalls or sleeps) for a few seconds
while it records; the first two rounds are a fast instrument with a stall and, at half a second's
sampling, a stall longer than the data link's watchdog waits. A round of the toolbar's recording
switch (pause, file, resume) follows. The rules:
  - every reading sent is a row with its own time, or counted in the status bar's one word on the
    links (set aside through a stall, or left aside between readings): none is lost unsaid;
  - no row holds a value under a time it was not read at (the second it bears is the one the
    reading was sent in, or the next while it crossed the line), and none holds one twice;
  - a stall is said, from ... to ..., and marked in the file by one row without values; it is no
    silence of the instrument, whose link is neither said down nor opened again;
  - an instrument faster than the sampling gives one row per interval, evenly, and one at the
    sampling's pace or slower loses none;
  - an instrument at the sampling's pace loses none while the window is busy (shorter or longer
    than the stall time) or the whole program holds still for less than the stall time, and no
    such pause is said as a stall;
  - with the recording switch (at 1 and 10 readings a second), the first row is a reading sent
    after the switch; at the sampling's pace every reading sent once recording is on is a row;
  - an instrument asked for each value: a reading whose answers came across a stop of the
    recorder is set aside and said, never recorded under the time it was asked at.
KORA_ROUNDS sets the rounds (2 by default, as CI runs it); a failing seed runs again alone with
KORA_SEED.
"""
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

# How long the asked instrument takes to answer each request.
REPLY_MS = 700
# A reading crosses the pty pair and the program's event loop in well under this.
CROSSING = 1.0


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def wait_until(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.05)
    return cond()


class Round:
    def __init__(self, child, sim, work, case, button=False, requested=False, env_extra=None):
        self.case = case
        self.work = work
        line = os.path.join(work, "line")
        os.makedirs(line)
        program, device = os.path.join(line, "program"), os.path.join(line, "device")
        self.procs = []
        self.procs.append(subprocess.Popen(["socat", "pty,raw,echo=0,link=" + program, "pty,raw,echo=0,link=" + device],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_until(lambda: os.path.exists(device) and os.path.exists(program), 15):
            fail("socat made no pty pair")
        config = os.path.join(work, "config", "kora")
        os.makedirs(config)
        with open(os.path.join(config, "KORA2.ini"), "w") as f:
            f.write("[SerialDevices]\nCOM1=%s\n" % program)
        self.log = os.path.join(work, "sent.log")
        asked = ["--answers", '{"A1?": "{n}.1\\r\\n", "A2?": "{n}.2\\r\\n"}', "--reply-ms", str(REPLY_MS)] if requested else []
        self.sim = subprocess.Popen([sys.executable, "-B", sim, "--link", device, "--params", "2", "--log", self.log,
                                     "--seed", str(case["seed"])] + asked, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        self.procs.append(self.sim)
        self.file = os.path.join(work, "rig.mdb")
        # An English desktop: the bar's words are read in English.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"), LANG="C.UTF-8")
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            env.pop(name, None)
        env.update(env_extra or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        args = [child, self.file, str(case.get("sampling", 1.0)), "links"] + (["button"] if button else []) + \
            (["requested"] if requested else [])
        self.child = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=open(os.path.join(work, "err"), "w"), text=True)
        self.procs.append(self.child)
        self.out = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.child.stdout:
            self.out.append((time.time(), line.rstrip("\n")))

    def said(self, word, seconds=60):
        got = wait_until(lambda: [t for t, l in self.out if l == word], seconds)
        if not got:
            self.fail("the recorder did not say %r" % word)
        return got[0]

    def knob(self, name, value):
        self.sim.stdin.write("knob %s %s\n" % (name, value))
        self.sim.stdin.flush()

    def fail(self, what):
        fail("%s\ncase %s\nthe recorder printed:\n%s\nits errors:\n%s\n(files kept in %s)" %
             (what, self.case, "\n".join(l for _, l in self.out[-12:]), open(os.path.join(self.work, "err")).read()[-2000:],
              self.work))

    def rows(self):
        try:
            con = sqlite3.connect("file:%s?mode=ro" % self.file, uri=True, timeout=5)
            try:
                return con.execute("SELECT Date, Time, P1, P2 FROM logData ORDER BY ID").fetchall()
            finally:
                con.close()
        except sqlite3.Error:
            return None

    def sent(self):
        out = []
        for line in open(self.log):
            k, t = line.split()[:2]
            out.append((int(k), float(t)))
        return out

    def links(self):
        """The status bar's last word on the links: its text and its tool tip."""
        texts = [l[len("links: "):] for _, l in self.out if l.startswith("links: ")]
        tips = [l[len("tip: "):] for _, l in self.out if l.startswith("tip: ")]
        return (texts[-1] if texts else ""), (tips[-1] if tips else "")

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                if p is self.child:
                    p.send_signal(signal.SIGCONT)
                p.kill()
                p.wait(10)


def counts(tip):
    waited = re.search(r"No readings from \d\d:\d\d:\d\d to \d\d:\d\d:\d\d: (\d+) set aside", tip)
    aside = re.search(r"Serial device: (\d+) left aside", tip)
    return (int(waited.group(1)) if waited else 0), (int(aside.group(1)) if aside else 0)


def reading_of(p1, p2):
    """The reading number k a row holds (the instrument sends k + 0.1 and k + 0.2; the recorder's
    gains and offsets make them 2 v + 1 and v / 2 - 1), or None when the two disagree."""
    k = round((p1 - 1) / 2 - 0.1)
    return k if abs(p2 - ((k + 0.2) / 2 - 1)) < 1e-3 else None


def epoch(date, clock):
    return time.mktime(time.strptime(date + " " + clock, "%Y-%m-%d %H:%M:%S"))


def check(r, on, stalled, button_asked=None, held=None):
    """Holds the rows against what was sent; `on`: the moment recording was on; `stalled`: (stopped,
    continued) or None; `held`: (stopped, continued) of a stop short of a stall, or None."""
    sent = dict(r.sent())
    rows = r.rows()
    if rows is None:
        r.fail("the data file cannot be read")
    text, tip = r.links()
    waited, aside = counts(tip)
    took = []  # (k, row time) in order, None for a row without values
    seen = set()
    for date, clock, p1, p2 in rows:
        if p1 is None and p2 is None:
            took.append(None)
            continue
        k = reading_of(p1, p2)
        if k is None or k not in sent:
            r.fail("a row holds %s, %s: no reading sent" % (p1, p2))
        if k in seen:
            r.fail("reading %d is in two rows" % k)
        seen.add(k)
        at = epoch(date, clock)
        # A reading that waited in the line while the program was held still came at a moment the
        # program cannot know: it is placed at the source's pace, in an interval of its own, and may
        # bear the second before its sending when it was sent less than half an interval into it.
        early = r.case["sampling"] / 2 if held and held[0] - 0.1 < sent[k] < held[1] + 0.1 else 0
        if not (int(sent[k] - early) <= at <= sent[k] + CROSSING):
            r.fail("reading %d, sent at %s.%03d, is in the row of %s %s" %
                   (k, time.strftime("%H:%M:%S", time.localtime(sent[k])), int(sent[k] % 1 * 1000), date, clock))
        took.append((k, at))
    after = [k for k, t in sent.items() if t > on]
    missing = [k for k in after if k not in seen]
    if button_asked is not None:
        # At the sampling's pace every reading sent once recording was on is a row; faster, the
        # readings between are left aside, but none sent before the switch is a row.
        if missing and r.case["period"] / 1000.0 >= r.case["sampling"]:
            r.fail("readings sent once recording was on are not rows: %s" % missing)
        first = next(t for t in took if t)
        if sent[first[0]] < button_asked:
            r.fail("the first row holds reading %d, sent before recording was switched on" % first[0])
        return len(seen), 0, 0
    # Every reading (all were sent once recording was on) is a row or counted.
    if len(seen) + waited + aside != len(sent):
        r.fail("%d readings sent, %d rows, %d set aside through a stall and %d left aside: %d unsaid (the bar says %r)" %
               (len(sent), len(seen), waited, aside, len(sent) - len(seen) - waited - aside, tip))
    inside = [k for k, t in sent.items() if stalled and stalled[0] + 0.1 < t < stalled[1] - 0.1]
    if inside:
        if not re.search(r"No readings from \d\d:\d\d:\d\d to \d\d:\d\d:\d\d", text):
            r.fail("the stall was not said: the bar says %r" % text)
        if took.count(None) != 1:
            r.fail("%d rows without values for one stall" % took.count(None))
        if waited < len(inside):
            r.fail("%d readings were sent during the stall, %d are said set aside" % (len(inside), waited))
    if r.case.get("pause"):
        # A busy window, or the program held still for less than the stall time, is no stall.
        if waited or re.search(r"No readings from", text):
            r.fail("a pause of %.1f s was taken for a stall: the bar says %r" % (r.case["pause"][1], tip))
        if len(seen) != len(sent):
            r.fail("%d readings sent at the sampling's pace, %d rows" % (len(sent), len(seen)))
    if "no data since" in tip:
        r.fail("the instrument was said silent: %r" % tip)
    sampling = r.case["sampling"]
    period = r.case["period"] / 1000.0
    if period >= sampling and aside:
        r.fail("%d readings of an instrument at the sampling's pace or slower were left aside" % aside)
    if period < sampling:
        run = []
        for t in took + [None]:
            if t is not None:
                run.append(t[0])
                continue
            # Within a run of rows with values, after the pace is known: one reading an interval.
            # A run ends at the stall's mark or where the instrument stopped sending: either cuts its
            # last interval short, and its reading is the last record that came, early in it.
            run = run[:-1]
            for a, b in zip(run[2:], run[3:]):
                gap = sent[b] - sent[a]
                if not (0.6 * sampling <= gap <= 1.45 * sampling + 0.05):
                    r.fail("readings %d and %d, rows one after the other, were sent %.3f s apart" % (a, b, gap))
            run = []
    return len(seen), waited, aside


def settle(r):
    """Waits until the rows and the bar's word stay the same for a while."""
    last = None
    end = time.monotonic() + 20
    while time.monotonic() < end:
        time.sleep(0.7)
        now = (len(r.rows() or []), r.links())
        if now == last:
            return
        last = now
    r.fail("the recorder did not settle")


def one_round(child, sim, case):
    work = tempfile.mkdtemp(prefix="kora-stall-")
    r = Round(child, sim, work, case)
    try:
        r.said("recording")
        r.knob("jitter", case["jitter"])
        r.knob("period", case["period"])
        on = time.time()
        r.knob("run", 1)
        stalled = held = None
        time.sleep(case["before"])
        pause = case.get("pause")
        if pause and pause[0] == "busy":
            r.child.stdin.write("busy %d\n" % int(pause[1] * 1000))
            r.child.stdin.flush()
            r.said("idle", 30)
        elif pause:
            held = (time.time(), None)
            r.child.send_signal(signal.SIGSTOP)
            time.sleep(pause[1])
            r.child.send_signal(signal.SIGCONT)
            held = (held[0], time.time())
        if case["stall"]:
            stopped = time.time()
            r.child.send_signal(signal.SIGSTOP)
            time.sleep(case["stall"])
            r.child.send_signal(signal.SIGCONT)
            stalled = (stopped, time.time())
        time.sleep(case["after"])
        r.knob("run", 0)
        # Everything sent is in once the rows and the bar's word stay as they are.
        settle(r)
        rows, waited, aside = check(r, on, stalled, held=held)
        print("ok: %s: %d readings sent, %d rows, %d set aside through the stall, %d left aside" %
              (case_text(case), len(r.sent()), rows, waited, aside), flush=True)
    finally:
        r.stop()
    shutil.rmtree(work, ignore_errors=True)


def button_round(child, sim, seed, period):
    """The toolbar's recording switch while acquiring: it pauses, takes the file and resumes."""
    rng = random.Random(seed + period)
    case = {"seed": seed + period, "sampling": 1.0, "period": period, "jitter": rng.randint(0, period // 16)}
    work = tempfile.mkdtemp(prefix="kora-switch-")
    r = Round(child, sim, work, case, button=True)
    try:
        r.said("acquiring")
        r.knob("jitter", case["jitter"])
        r.knob("period", case["period"])
        r.knob("run", 1)
        time.sleep(1.5 + rng.random() * 1.5)
        # The program knows a record by its read. On busy cores its reader may read a record sent
        # just before the switch after the window has switched, and rightly take it as the first
        # reading: the instrument is quiet for half a second before the switch, so that a record
        # sent before it is read before it (a longer hold of the whole program is seen as a pause).
        # A reading held from before the switch still comes before it, and is still caught.
        r.knob("run", 0)
        time.sleep(0.5)
        # The instrument takes the knob when it gets to it: the half second runs from its last record.
        time.sleep(max(0.0, 0.5 - (time.time() - max(t for _, t in r.sent()))))
        asked = time.time()
        r.child.stdin.write("record\n")
        r.child.stdin.flush()
        r.knob("run", 1)
        on = r.said("recording", 30)
        time.sleep(4)
        r.knob("run", 0)
        settle(r)
        rows, _, _ = check(r, on, None, button_asked=asked)
        print("ok: the recording switch after %.1f s, a reading every %d ms: %d rows, the first sent after the switch" %
              (asked - r.out[0][0], period, rows), flush=True)
    finally:
        r.stop()
    shutil.rmtree(work, ignore_errors=True)


def polled_round(child, sim, seed):
    """An instrument asked for each value, slowly, and the recorder stopped between its answers to
    one reading's requests: that reading's answers came at moments the recorder did not see."""
    work = tempfile.mkdtemp(prefix="kora-asked-")
    r = Round(child, sim, work, {"seed": seed, "sampling": 1.0, "period": 0, "jitter": 0}, requested=True)
    try:
        r.said("recording")
        if not wait_until(lambda: len([x for x in (r.rows() or []) if x[2] is not None]) >= 2, 30):
            r.fail("no readings from the asked instrument")
        # The first answer of a reading: the recorder stops as it comes.
        seen = len(open(r.log).readlines())
        first = wait_until(lambda: [l for l in open(r.log).readlines()[seen:] if l.split()[2].endswith(".1")], 15)
        if not first:
            r.fail("the instrument answered no first request")
        r.child.send_signal(signal.SIGSTOP)
        stopped = time.time()
        time.sleep(2.6 + random.Random(seed).random())
        r.child.send_signal(signal.SIGCONT)
        time.sleep(4 * REPLY_MS / 1000.0 + 1.5)
        settle(r)
        replies = {}
        for line in open(r.log):
            n, t, text = line.split()[:3]
            replies[int(n)] = (float(t), text)
        rows = [x for x in r.rows() if x[2] is not None]
        for date, clock, p1, p2 in rows:
            at = epoch(date, clock)
            for value, part in ((round((p1 - 1.2) / 2), ".1"), (round((p2 + 0.9) / 0.5), ".2")):
                sent, text = replies.get(value, (None, ""))
                if sent is None or not text.endswith(part):
                    r.fail("a row holds %s, %s: no answer sent" % (p1, p2))
                if not (at - 1 <= sent <= at + 1 + 2 * REPLY_MS / 1000.0 + CROSSING):
                    r.fail("the row of %s %s holds the answer %s, sent at %s" %
                           (date, clock, text, time.strftime("%H:%M:%S", time.localtime(sent))))
        text, tip = r.links()
        waited, _ = counts(tip)
        if waited < 1 or not re.search(r"No readings from", text):
            r.fail("the reading asked for across the stop was not set aside and said: %r" % tip)
        print("ok: an asked instrument, the recorder stopped %.1f s after a first answer: %d rows, %d set aside" %
              (stopped - r.out[0][0], len(rows), waited), flush=True)
    finally:
        r.stop()
    shutil.rmtree(work, ignore_errors=True)


def case_text(case):
    pause = case.get("pause")
    return "sampling %.1f s, a reading every %d ms (jitter %d ms)%s%s" % (
        case["sampling"], case["period"], case["jitter"],
        ", stopped %.1f s after %.1f s" % (case["stall"], case["before"]) if case["stall"] else ", no stall",
        ", %s %.1f s" % ("the window busy" if pause[0] == "busy" else "the program held still", pause[1]) if pause else "")


def paused_cases(seed):
    """An instrument at the sampling's pace while the window is busy (shorter and longer than the
    stall time) and while the whole program holds still for less than the stall time."""
    rng = random.Random(seed + 1)
    out = []
    for n, (kind, low, high) in enumerate((("busy", 0.5, 1.9), ("busy", 2.1, 4.5), ("stop", 0.6, 1.9))):
        sampling = rng.choice([1.0, 0.5])
        period = int(sampling * 1000)
        out.append({"seed": seed * 100 + 50 + n, "sampling": sampling, "period": period, "jitter": rng.randint(0, period // 12),
                    "stall": 0, "pause": (kind, low + rng.random() * (high - low)), "before": 2.0 + rng.random(),
                    "after": 2.5 + rng.random()})
    return out


def cases(seed, rounds):
    rng = random.Random(seed)
    out = []
    for n in range(rounds):
        sampling = [1.0, 0.5][n] if n < 2 else rng.choice([1.0, 0.5])
        period = [500, 250][n] if n < 2 else int(sampling * rng.choice([250, 333, 450, 500, 700, 1000, 1300]))
        stall = (2.6 + rng.random() * 1.2) if n < 2 or rng.random() < 0.7 else 0
        out.append({"seed": seed * 100 + n, "sampling": sampling, "period": period, "jitter": rng.randint(0, period // 12),
                    "stall": stall, "before": 1.5 + rng.random() * 1.5, "after": 2.0 + rng.random()})
    return out


def main():
    if len(sys.argv) < 3:
        fail("usage: stalled_recorder.py <recording_child> <line_sim.py> [rounds]")
    child, sim = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("socat",):
        if not shutil.which(tool):
            fail(tool + " is not installed (scripts/setup.sh installs it)")
    seed = int(os.environ.get("KORA_SEED") or random.SystemRandom().randrange(1, 1 << 30))
    rounds = int(os.environ.get("KORA_ROUNDS") or (sys.argv[3] if len(sys.argv) > 3 else 2))
    print("seed %d (KORA_SEED=%d runs it again), %d rounds" % (seed, seed, rounds), flush=True)
    for case in cases(seed, rounds) + paused_cases(seed):
        one_round(child, sim, case)
    for period in (1000, 100):
        button_round(child, sim, seed, period)
    polled_round(child, sim, seed)


if __name__ == "__main__":
    main()
