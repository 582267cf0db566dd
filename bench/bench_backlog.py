#!/usr/bin/python3
"""A day's backlog through the README's fleet recipe: a rig mosquitto bridged over TLS to a centre
mosquitto, both with the README's own configuration files, and a history store on the centre (a
persistent session at QoS 1, mosquitto_sub).

Each round has two legs, in turns (KORA first in odd rounds, mosquitto_pub first in even ones),
each on two fresh brokers:
  1. the centre is stopped (the store's session kept) and the day's rows go into the rig broker,
     timed: `kora --publish` of the day file, or `mosquitto_pub -l -q 1` of the very payloads KORA
     sent (taken from the store in the first KORA leg, one per line), each to its exit, when the
     rig has acknowledged every row;
  2. the centre starts again and the bridge forwards the backlog, timed from the first row at the
     store to the last (and from the centre taking connections to the last).
Every leg checks that the store got every row, in order, none missing (QoS 1 repeats allowed and
counted); a fault exits 1. Figures are the medians of the rounds, each beside the same-run
mosquitto_pub figure. Each sender's processor time (user + system, of the process and its
threads) is taken beside its wall time.

Each round also freezes a broker: `kora --publish` of the day file to a plain mosquitto on the same
machine, which is stopped (SIGSTOP) once the first row has reached a subscriber and goes on
(SIGCONT) after 10 s; kora's processor time in those 10 s is what its wait costs (the goal: under
0.1 s). It must then end with 0, every row acknowledged, else the bench exits 1.

    bench_backlog.py [--rows 86400] [--rounds 3] [--kora build/kora]
                     [--readme README.md] [--rig-set 'KEY VALUE' ...] [--centre-set 'KEY VALUE' ...]

--readme takes the recipe from another copy of the README (an older one: the figures before a
change); --rig-set and --centre-set put a line in place of the file's line of that key (or add it),
to try one change at a time. The brokers keep their saves in a folder of --store (/var/tmp by
default: a disk, as /var/lib/mosquitto is; a save's flush to disk is part of what is measured)."""
import argparse
import os
import re
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PREFIX = "kora/bench/"
ROW = re.compile(rb'"row":(\d+)')
FILE = re.compile(rb'"file":"([^"]*)"')


def fail(text):
    print("FAULT: " + text, flush=True)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def readme_conf(readme, heading):
    """The lines of the README's ```conf block that follows `heading`, as the test reads them."""
    text = open(readme, encoding="utf-8").read()
    at = text.find(heading)
    begin = text.find("```conf\n", at)
    end = text.find("```", begin + 8)
    if at < 0 or begin < 0 or end < 0:
        fail("no configuration under %r in %s" % (heading, readme))
    return [l for l in text[begin + 8:end].split("\n") if l]


def with_lines(lines, changes):
    """The lines with each change ('KEY VALUE') in place of the first line of its key, or added
    after the broker's own lines (before `connection`, where bridge lines begin) when it has none."""
    out = list(lines)
    for change in changes:
        key = change.split()[0]
        at = next((i for i, l in enumerate(out) if l.split()[0] == key), None)
        if at is not None:
            out[at] = change
        else:
            bridge = next((i for i, l in enumerate(out) if l.split()[0] == "connection"), len(out))
            bridge_keys = {"keepalive_interval", "bridge_max_packet_size", "bridge_outgoing_retain", "restart_timeout",
                           "cleansession", "topic", "address", "bridge_cafile", "notifications"}
            out.insert(len(out) if key in bridge_keys else bridge, change)
    return out


def cpu_of(pid):
    """Processor time (user + system) a running process has used so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed_run(args, env, text, timeout):
    """Runs a sender to its end: (exit status, error text, processor seconds, wall seconds)."""
    t0 = time.monotonic()
    p = subprocess.Popen(args, env=env, stdin=subprocess.PIPE if text is not None else subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    fed = threading.Thread(target=lambda: (p.stdin.write(text), p.stdin.close()) if text is not None else None, daemon=True)
    fed.start()
    err = []
    reader = threading.Thread(target=lambda: err.append(p.stderr.read()), daemon=True)
    reader.start()
    limit = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > limit:
            p.kill()
            p.wait()
            fail("%s did not end in %d s" % (args[0], timeout))
        time.sleep(0.01)
    wall = time.monotonic() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    reader.join(10)
    fed.join(10)
    return p.returncode, b"".join(err).decode(errors="replace").strip(), usage.ru_utime + usage.ru_stime, wall


def kora_env(folder):
    state = tempfile.mkdtemp(dir=folder)
    env = dict(os.environ, HOME=state, XDG_CONFIG_HOME=state + "/config", XDG_STATE_HOME=state + "/state",
               XDG_CACHE_HOME=state + "/cache", QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def frozen_broker(a, name, folder, store_dir, day_file):
    """`kora --publish` to a broker stopped for 10 s while rows are in flight: kora's processor time
    in those 10 s, and its run's processor and wall time."""
    broker = Broker(name, ["listener 1883", "allow_anonymous true", "max_queued_messages 0"], folder, store_dir, {})
    broker.start()
    topic = "%s%s/" % (PREFIX, name)
    first = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-C", "1",
                              "-t", topic + "readings"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)  # the subscription made before the first row goes out
    t0 = time.monotonic()
    p = subprocess.Popen([a.kora, "--publish", day_file, "--broker", "127.0.0.1:%d" % broker.port, "--topic", topic],
                         env=kora_env(folder), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        first.wait(60)
    except subprocess.TimeoutExpired:
        first.kill()
        p.kill()
        fail("no row reached the broker's subscriber in 60 s")
    if p.poll() is not None:
        fail("kora --publish ended (%d) before the broker was frozen: %s" % (p.returncode, p.stderr.read().decode(errors="replace")))
    broker.proc.send_signal(signal.SIGSTOP)
    before = cpu_of(p.pid)
    time.sleep(10)
    frozen = cpu_of(p.pid) - before
    still = p.poll() is None
    broker.proc.send_signal(signal.SIGCONT)
    try:
        _, status, usage = os.wait4(p.pid, 0)
    finally:
        broker.stop()
    code = os.waitstatus_to_exitcode(status)
    p.returncode = code
    err = p.stderr.read().decode(errors="replace").strip()
    if not still:
        fail("kora --publish ended while the broker was frozen (%d): %s" % (code, err))
    if code != 0:
        fail("kora --publish after the broker was frozen exited %d: %s" % (code, err))
    return frozen, usage.ru_utime + usage.ru_stime, time.monotonic() - t0


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(d):
    """A test CA and a server certificate for 127.0.0.1 signed by it, as the tests make them."""
    ssl = shutil.which("openssl") or fail("openssl not found")
    run([ssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=KORA bench CA",
         "-keyout", "ca.key", "-out", "ca.crt"], d)
    run([ssl, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
         "-out", "server.csr"], d)
    with open(os.path.join(d, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run([ssl, "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
         "-days", "2", "-extfile", "san.ext", "-out", "server.crt"], d)


def make_day_file(path, rows):
    """A recorded day as the recorder writes it: logData (ID, Date, Time, values) and GraphSettings,
    in WAL mode, one row a second from midnight, eight parameters."""
    names = ["Depth", "HookLoad", "ROP", "WOB", "RPM", "Torque", "SPP", "Flow"]
    con = sqlite3.connect(path)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute('CREATE TABLE "logData" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT, "Time" TEXT, %s)'
                % ", ".join('"%s" REAL' % n for n in names))
    con.execute('CREATE INDEX "DateTime" ON "logData" ("Date", "Time")')
    con.execute('CREATE TABLE "GraphSettings" ("ParameterName" TEXT, "units" TEXT, "Minimum" REAL, "Maximum" REAL)')
    con.executemany('INSERT INTO "GraphSettings" VALUES (?, ?, 0, 100)', [(n, "u") for n in names])

    def row(r):
        day, s = divmod(r, 86400)
        return ("2026-12-%02d" % (16 + day), "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60),
                1000 + r * 0.01, 150 + r % 37 * 0.5, 20 + r % 13, 12.5 + r % 7, 120 + r % 11, 8.25 + r % 5 * 0.1,
                210 + r % 17, 2500 + r % 23)
    con.executemany('INSERT INTO "logData" ("Date", "Time", %s) VALUES (%s)'
                    % (", ".join('"%s"' % n for n in names), ", ".join("?" * (2 + len(names)))),
                    (row(r) for r in range(rows)))
    con.commit()
    con.close()


class Broker:
    def __init__(self, name, lines, folder, store, replace):
        self.name, self.folder = name, folder
        self.store = os.path.join(store, name)
        os.makedirs(self.store)
        self.port = free_port()
        import pwd
        user = pwd.getpwuid(os.getuid()).pw_name
        conf = ["log_dest file %s/%s.log" % (folder, name), "log_type error", "log_type warning",
                "user %s" % user]
        for line in lines:
            key = line.split()[0]
            if key == "listener":
                conf.append("listener %d 127.0.0.1" % self.port)
            elif key == "persistence_location":
                conf.append("persistence_location %s/" % self.store)
            elif key in replace:
                conf.append("%s %s" % (key, replace[key]))
            else:
                conf.append(line)
        self.conf = os.path.join(folder, name + ".conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(conf) + "\n")
        self.proc = None

    def start(self):
        """Starts it; returns when it takes connections."""
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        limit = time.monotonic() + 20
        while time.monotonic() < limit:
            if self.proc.poll() is not None:
                fail("%s broker ended at start (%s)" % (self.name, self.conf))
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return time.monotonic()
            except OSError:
                time.sleep(0.01)
        fail("%s broker takes no connection" % self.name)

    def stop(self):
        """SIGTERM: it saves what it holds and ends."""
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Store:
    """The history store: mosquitto_sub on the centre, persistent session, QoS 1. Lines are
    stamped as they come."""

    def __init__(self, centre, cafile):
        self.centre, self.cafile = centre, cafile
        self.lock = threading.Lock()
        self.lines = []  # (monotonic time, topic, payload)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.centre.port), "--cafile", self.cafile, "-c", "-i",
             "kora-bench-store", "-q", "1", "-v", "-t", PREFIX + "#"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=65536)
        threading.Thread(target=self.read, args=(self.proc,), daemon=True).start()

    def read(self, proc):
        for line in proc.stdout:
            now = time.monotonic()
            topic, _, payload = line.rstrip(b"\n").partition(b" ")
            with self.lock:
                self.lines.append((now, topic, payload))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)

    def take(self):
        with self.lock:
            got, self.lines = self.lines, []
        return got


class Arrivals:
    """Rows at the store: each must be the next row (kept) or one kept already (a repeat). A row
    that skips ahead is a fault, said once the leg is over with what came late or never."""

    def __init__(self, topic):
        self.topic = topic  # this leg's
        self.last = 0
        self.repeats = 0
        self.first_time = self.last_time = None
        self.payloads = []  # kept, in row order
        self.identity = None
        self.fault = None
        self.seen = set()
        self.skips = []  # (row expected, row that came)

    def add(self, lines):
        for t, topic, payload in lines:
            if not topic.endswith(b"/readings"):
                continue
            if topic != self.topic:
                continue
            m, f = ROW.search(payload), FILE.search(payload)
            if not m or not f:
                self.fault = self.fault or "a reading without row or file: %r" % payload[:200]
                continue
            row = int(m.group(1))
            if self.identity is None:
                self.identity = f.group(1)
            elif f.group(1) != self.identity:
                self.fault = self.fault or "a reading of another file"
            if self.first_time is None:
                self.first_time = t
            if row in self.seen:
                self.repeats += 1
                continue
            self.seen.add(row)
            if row != self.last + 1 and len(self.skips) < 10:
                self.skips.append((self.last + 1, row))
            if row > self.last:
                self.last = row
                self.last_time = t
            if not self.skips:
                self.payloads.append(payload)

    def complete(self, rows):
        return len(self.seen) >= rows

    def disorder(self, rows):
        """What broke the order, or None."""
        if not self.skips and len(self.seen) == rows:
            return None
        missing = sorted(set(range(1, rows + 1)) - self.seen)
        text = "out of order (%s)" % ", ".join("row %d came where %d was due" % (came, due) for due, came in self.skips[:3])
        if missing:
            text += "; %d rows never came (the first %d, the last %d)" % (len(missing), missing[0], missing[-1])
        return text


def wait_probe(rig, store, timeout=60):
    """Until a message sent to the rig comes out at the store: the bridge is up."""
    limit = time.monotonic() + timeout
    n = 0
    while time.monotonic() < limit:
        n += 1
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(rig.port), "-q", "1", "-t", PREFIX + "probe",
                        "-m", "probe %d" % n], check=True)
        until = time.monotonic() + 1
        while time.monotonic() < until:
            if any(topic.endswith(b"/probe") for _, topic, _ in store.take()):
                return
            time.sleep(0.05)
    fail("the bridge did not come up")


def leg(kind, topic, a, folder, rig, centre, store, day_file, lines_file, rows):
    """One leg: centre away, the rows into the rig (timed), centre back, the backlog forwarded
    (timed). Returns (send rows/s, forward rows/s, seconds from centre up to the last row,
    seconds to the first row, repeats, arrivals, the sender's processor seconds, its wall seconds)."""
    store.stop()
    centre.stop()
    store.take()
    env = kora_env(folder) if kind == "kora" else None
    if kind == "kora":
        runs = [([a.kora, "--publish", day_file, "--broker", "127.0.0.1:%d" % rig.port, "--topic", topic], None)]
    else:
        # mosquitto_pub -l -q 1 (2.0.11) loses lines past 65,535 in one run (86,400 lines gave
        # 20,868 messages; its message ids wrap): a run per 50,000 lines.
        with open(lines_file, "rb") as f:
            lines = f.readlines()
        runs = [(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(rig.port), "-q", "1", "-t", topic + "readings", "-l"],
                 b"".join(lines[k:k + 50000])) for k in range(0, len(lines), 50000)]
    t0 = time.monotonic()
    cpu = 0.0
    for args, text in runs:
        code, err, used, _ = timed_run(args, env, text, a.timeout)
        if code != 0:
            fail("%s exited %d: %s" % (kind, code, err))
        cpu += used
    sent = time.monotonic() - t0
    up = centre.start()
    store.start()
    arrivals = Arrivals((topic + "readings").encode())
    moved = time.monotonic()
    while not arrivals.complete(rows):
        got = store.take()
        if got:
            arrivals.add(got)
            moved = time.monotonic()
        if arrivals.fault:
            fail("%s leg: %s" % (kind, arrivals.fault))
        if time.monotonic() - moved > a.stall:
            fail("%s leg: %d of %d rows at the store, none for %d s: %s"
                 % (kind, len(arrivals.seen), rows, a.stall, arrivals.disorder(rows)))
        if time.monotonic() - up > a.timeout:
            rate = len(arrivals.seen) / (time.monotonic() - up)
            fail("%s leg: capped at %d s with %d of %d rows at the store (%.0f rows/s from the centre's start)"
                 % (kind, a.timeout, len(arrivals.seen), rows, rate))
        time.sleep(0.02)
    arrivals.add(store.take())
    if arrivals.fault or arrivals.disorder(rows):
        fail("%s leg: %s" % (kind, arrivals.fault or arrivals.disorder(rows)))
    whole = arrivals.last_time - up
    span = arrivals.last_time - arrivals.first_time
    return rows / sent, (rows - 1) / span if span > 0 else float("inf"), whole, arrivals.first_time - up, \
        arrivals.repeats, arrivals, cpu, sent


def processor():
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rows", type=int, default=86400)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--kora", default=os.path.join(SOURCE, "build", "kora"))
    ap.add_argument("--readme", default=os.path.join(SOURCE, "README.md"))
    ap.add_argument("--rig-set", action="append", default=[])
    ap.add_argument("--centre-set", action="append", default=[])
    ap.add_argument("--store", default="/var/tmp")
    ap.add_argument("--timeout", type=int, default=1800, help="seconds a sending or a forward may take at most")
    ap.add_argument("--stall", type=int, default=120, help="seconds without a row at the store before giving up")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folders (brokers' files and logs)")
    a = ap.parse_args()
    if not os.access(a.kora, os.X_OK):
        fail("no kora program at %s (build the kora target, or give --kora)" % a.kora)

    rig_lines = with_lines(readme_conf(a.readme, "The rig, `/etc/mosquitto/conf.d/kora-rig.conf`"), a.rig_set)
    centre_lines = with_lines(readme_conf(a.readme, "The centre, `/etc/mosquitto/conf.d/kora-centre.conf`"), a.centre_set)
    print("processor: %s (%d cores), load average %s" % (processor(), os.cpu_count(), open("/proc/loadavg").read().split()[0]))
    print("rig:    " + "; ".join(rig_lines))
    print("centre: " + "; ".join(centre_lines))
    print("%d rows, %d rounds, saves kept under %s" % (a.rows, a.rounds, a.store), flush=True)

    folder = tempfile.mkdtemp(prefix="kora-backlog-")
    store_dir = tempfile.mkdtemp(prefix="kora-backlog-", dir=a.store)
    brokers, store = [], None
    try:
        make_certificates(folder)
        day_file = os.path.join(folder, "day.mdb")
        make_day_file(day_file, a.rows)
        lines_file = os.path.join(folder, "payloads.txt")
        results = {"kora": [], "mosquitto_pub": [], "frozen": []}
        ca = os.path.join(folder, "ca.crt")
        for r in range(a.rounds):
            order = ["kora", "mosquitto_pub"] if r % 2 == 0 or not os.path.exists(lines_file) else ["mosquitto_pub", "kora"]
            for n, kind in enumerate(order):
                # Each leg on brokers of its own: when the store has the last row, the rig may still
                # wait for the acknowledgement of thousands, which it would send again in the next leg.
                name = "round%d-%d" % (r + 1, n + 1)
                centre = Broker("centre-" + name, centre_lines, folder, store_dir,
                                {"cafile": ca, "certfile": os.path.join(folder, "server.crt"),
                                 "keyfile": os.path.join(folder, "server.key")})
                centre.start()
                rig = Broker("rig-" + name, rig_lines, folder, store_dir,
                             {"address": "127.0.0.1:%d" % centre.port, "bridge_cafile": ca})
                rig.start()
                brokers = [rig, centre]
                store = Store(centre, ca)
                store.start()
                wait_probe(rig, store)
                topic = "%s%s/" % (PREFIX, name)
                sent, forward, whole, wait, repeats, arrivals, cpu, wall = leg(kind, topic, a, folder, rig, centre, store,
                                                                               day_file, lines_file, a.rows)
                if kind == "kora" and not os.path.exists(lines_file):
                    with open(lines_file, "wb") as f:
                        f.write(b"\n".join(arrivals.payloads) + b"\n")
                results[kind].append((sent, forward, whole, wait, repeats, cpu, wall))
                print("round %d %-13s sent into the rig %7.0f rows/s (processor %.2f s in %.1f s); forwarded %7.0f rows/s "
                      "(first row %.1f s after the centre was up, the last %.1f s); %d repeats; all %d rows in order"
                      % (r + 1, kind, sent, cpu, wall, forward, wait, whole, repeats, a.rows), flush=True)
                store.stop()
                for b in brokers:
                    b.stop()
                brokers = []
            frozen, cpu, wall = frozen_broker(a, "frozen-round%d" % (r + 1), folder, store_dir, day_file)
            results["frozen"].append((frozen, cpu, wall))
            print("round %d broker frozen 10 s: kora --publish used %.3f s of processor time in those 10 s "
                  "(its whole run %.2f s in %.1f s)" % (r + 1, frozen, cpu, wall), flush=True)

        def med(kind, i):
            return statistics.median(x[i] for x in results[kind])

        def span(kind, i, fmt):
            xs = sorted(x[i] for x in results[kind])
            return (fmt + " / " + fmt + " / " + fmt) % (xs[0], statistics.median(xs), xs[-1])

        print("\n%d rows, %d rounds, min / median / max, KORA beside mosquitto_pub of the same messages:" % (a.rows, a.rounds))
        print("  into the rig (centre away), rows/s:  kora --publish %s  |  mosquitto_pub -l -q 1 %s  | ratio %.2f"
              % (span("kora", 0, "%.0f"), span("mosquitto_pub", 0, "%.0f"), med("kora", 0) / med("mosquitto_pub", 0)))
        print("  bridge forwarding the backlog, rows/s:  after kora %s  |  after mosquitto_pub %s"
              % (span("kora", 1, "%.0f"), span("mosquitto_pub", 1, "%.0f")))
        print("  centre up to the last row at the store, s:  after kora %s  |  after mosquitto_pub %s"
              % (span("kora", 2, "%.1f"), span("mosquitto_pub", 2, "%.1f")))
        print("  repeats (QoS 1) at the store:  after kora %s  |  after mosquitto_pub %s"
              % (span("kora", 4, "%d"), span("mosquitto_pub", 4, "%d")))
        cpu_ratio = med("kora", 5) / max(med("mosquitto_pub", 5), 1e-9)
        print("  processor time for the rows, s (wall s):  kora --publish %s (%s)  |  mosquitto_pub %s (%s)  | ratio %.2f "
              "(goal: at most 3)" % (span("kora", 5, "%.2f"), span("kora", 6, "%.1f"), span("mosquitto_pub", 5, "%.2f"),
                                     span("mosquitto_pub", 6, "%.1f"), cpu_ratio))
        print("  broker frozen 10 s, kora --publish's processor time in those 10 s, s:  %s  (goal: under 0.1)"
              % span("frozen", 0, "%.3f"))
    finally:
        if store:
            store.stop()
        for b in brokers:
            b.stop()
        if a.keep:
            print("kept: %s %s" % (folder, store_dir))
        else:
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(store_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
