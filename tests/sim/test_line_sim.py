#!/usr/bin/env python3
"""Checks of the line simulator's own logic: the widths each family promises, and that its
fault knobs put on the line exactly the bytes they say (split pieces join up, a partial record
loses its end, noise comes as a line of its own)."""
import os
import select
import subprocess
import sys
import tempfile
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_sim  # noqa: E402


def read_all(fd):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return out
        if not chunk:
            return out
        out += chunk


class Formats(unittest.TestCase):
    def test_plc_line_is_fourteen_per_value_and_eight(self):
        for n in (1, 3, 4, 64):
            values = ["-12.5" if i % 2 else "7" for i in range(n)]
            rec = line_sim.format_record("plc", "12:00:00", values, ",", "\r\n", 0)
            self.assertEqual(len(rec) - 2, 14 * n + 8, n)
            self.assertEqual(rec.count(","), n)

    def test_board_lines_keep_their_length_whatever_the_values(self):
        lengths = {len(line_sim.format_record("board", "12:00:00", [v, "3"], " ", "", 7))
                   for v in ("1", "-2.25", "123.5", "0")}
        self.assertEqual(lengths, {8 + 2 * 8 + 2})
        rec = line_sim.format_record("board", "12:00:00", ["-2.25", "3"], " ", "", 7)
        self.assertEqual(rec, "12:00:00 -002.25 0000003\r\n")

    def test_unpadded_values_go_out_as_given(self):
        self.assertEqual(line_sim.format_record("formatted", "12:34:56", ["1.5", "2.5"], ",", "\r\n", 0),
                         "12:34:56,1.5,2.5\r\n")
        self.assertEqual(line_sim.format_record("ss", "12:00:00", ["5.0"], " ", "\r\n", 0), "12:00:00 5.0\r")

    def test_nuls_surround_the_text_and_leave_the_line_end_last(self):
        rec = line_sim.with_nuls("12:00:00,1,2\r\n")
        self.assertTrue(rec.endswith("\0\r\n"))
        self.assertTrue(rec.startswith("\0"))
        self.assertEqual(rec.replace("\0", ""), "12:00:00,1,2\r\n")


class OnTheLine(unittest.TestCase):
    def setUp(self):
        self.master, slave = os.openpty()
        os.set_blocking(self.master, False)
        args = line_sim.parse_args(["--link", os.ttyname(slave), "--family", "formatted"])
        tty.setraw(slave)
        self.dev = line_sim.Instrument(args, slave)

    def tearDown(self):
        os.close(self.dev.fd)
        os.close(self.master)

    def test_split_pieces_join_into_the_record(self):
        self.dev.a.split, self.dev.a.split_gap = 3, 0
        self.dev.control("record 1.5 2.5\n")
        self.assertEqual(read_all(self.master), b"12:00:00,1.5,2.5\r\n")

    def test_partial_record_loses_its_end_once(self):
        self.dev.a.partial = 7
        self.dev.control("record 1 2\n")
        self.dev.control("record 3 4\n")
        self.assertEqual(read_all(self.master), b"12:00:0" + b"12:00:01,3,4\r\n")

    def test_noise_comes_as_a_short_line_of_its_own_and_the_clock_moves_on(self):
        self.dev.a.garbage = True
        self.dev.control("stream 2\n")
        noise = line_sim.NOISE.encode("latin-1") + b"\r\n"
        self.assertEqual(read_all(self.master), noise + b"12:00:00,1.1,1.2\r\n" + noise + b"12:00:01,2.1,2.2\r\n")

    def test_records_given_together_go_out_in_order_on_one_clock(self):
        self.dev.a.burst = 3
        self.dev.control("record 1 2 / @23:59:59 3 4 / 5 6\n")
        self.assertEqual(read_all(self.master), b"12:00:00,1,2\r\n23:59:59,3,4\r\n12:00:02,5,6\r\n")

    def test_each_request_gets_one_reply_even_when_it_comes_in_pieces(self):
        self.dev.a.reply = "17.5\\r\\n"
        self.dev.listen(b"R1")
        self.assertEqual(read_all(self.master), b"")
        self.dev.listen(b"\rR2\rR")
        self.assertEqual(read_all(self.master), b"17.5\r\n17.5\r\n")

    def test_each_known_request_gets_its_own_reply_and_unknown_ones_none(self):
        self.dev.answers = {"N3TE*": "1.25\\r\\n", "N3TH*": "7\\r\\n"}
        self.dev.listen(b"N3T")
        self.assertEqual(read_all(self.master), b"")
        self.dev.listen(b"E*")
        self.dev.listen(b"XX*")
        self.dev.listen(b"N3TH*")
        self.assertEqual(read_all(self.master), b"1.25\r\n7\r\n")

    def test_the_log_holds_each_record_sent_with_its_number_time_and_values(self):
        path = os.path.join(tempfile.mkdtemp(), "sent.log")
        self.dev.log = open(path, "a")
        before = time.time()
        self.dev.control("stream 2\n")
        self.dev.control("record 7 8\n")
        after = time.time()
        lines = [l.split() for l in open(path)]
        self.assertEqual([(l[0], l[2:]) for l in lines], [("1", ["1.1", "1.2"]), ("2", ["2.1", "2.2"]), ("3", ["7", "8"])])
        self.assertTrue(all(before <= float(l[1]) <= after for l in lines))

    def test_jittered_sends_stay_within_the_jitter_of_a_period_apart(self):
        path = os.path.join(tempfile.mkdtemp(), "sent.log")
        self.dev.log = open(path, "a")
        self.dev.a.run, self.dev.a.period, self.dev.a.jitter = True, 100, 30
        end = time.monotonic() + 0.8
        while time.monotonic() < end:
            self.dev.tick()
            time.sleep(0.002)
        times = [float(l.split()[1]) for l in open(path)]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertGreaterEqual(len(times), 6)
        # Two jitters at most between neighbours; the due times stay a period apart.
        self.assertTrue(all(0.035 <= g <= 0.17 for g in gaps), gaps)
        self.assertAlmostEqual((times[-1] - times[0]) / (len(times) - 1), 0.1, delta=0.03)

    def test_a_phase_keeps_sends_at_their_place_in_the_second(self):
        # With jitter and without: each send lies its jitter (and a tick) off its place in the
        # wall clock's second, and the places do not creep.
        for jitter in (0, 20):
            path = os.path.join(tempfile.mkdtemp(), "sent.log")
            args = line_sim.parse_args(["--link", os.ttyname(self.dev.fd), "--run", "--period", "100", "--phase", "50",
                                        "--jitter", str(jitter), "--log", path])
            dev = line_sim.Instrument(args, self.dev.fd)
            end = time.monotonic() + 1.0
            while time.monotonic() < end:
                dev.tick()
                time.sleep(0.002)
            dev.log.close()
            read_all(self.master)
            times = [float(l.split()[1]) for l in open(path)]
            self.assertGreaterEqual(len(times), 8)
            offsets = [(t * 1000 - 50) % 100 for t in times]
            self.assertTrue(all(o <= jitter + 20 or o >= 100 - jitter for o in offsets), (jitter, offsets))

    def test_replies_are_numbered_and_logged(self):
        path = os.path.join(tempfile.mkdtemp(), "sent.log")
        self.dev.log = open(path, "a")
        self.dev.answers = {"A1?": "{n}.5\\r\\n"}
        self.dev.listen(b"A1?")
        self.dev.listen(b"A1?")
        self.assertEqual(read_all(self.master), b"1.5\r\n2.5\r\n")
        self.assertEqual([l.split()[0::2] for l in open(path)], [["1", "1.5"], ["2", "2.5"]])

    def test_a_silent_instrument_counts_but_sends_nothing(self):
        self.dev.a.silent = True
        self.dev.control("stream 3\n")
        self.assertEqual(self.dev.count, 3)
        self.assertEqual(read_all(self.master), b"")


class AsAProcess(unittest.TestCase):
    """The simulator as a test drives it: control lines on its standard input."""

    def setUp(self):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        os.set_blocking(self.master, False)
        self.link = os.ttyname(slave)
        self.slave = slave
        self.sim = subprocess.Popen([sys.executable, "-B", os.path.join(os.path.dirname(os.path.abspath(__file__)), "line_sim.py"),
                                     "--link", self.link], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.assertEqual(self.read_line(), b"READY\n")

    def tearDown(self):
        self.sim.kill()
        self.sim.wait()
        self.sim.stdin.close()
        self.sim.stdout.close()
        os.close(self.slave)
        os.close(self.master)

    def read_line(self, limit=20.0):
        out = b""
        deadline = time.monotonic() + limit
        while not out.endswith(b"\n"):
            left = deadline - time.monotonic()
            r, _, _ = select.select([self.sim.stdout], [], [], max(0.0, left))
            if not r:
                break
            ch = os.read(self.sim.stdout.fileno(), 1)
            if not ch:
                break
            out += ch
        return out

    def read_device(self, want, limit=20.0):
        out = b""
        deadline = time.monotonic() + limit
        while len(out) < len(want):
            left = deadline - time.monotonic()
            r, _, _ = select.select([self.master], [], [], max(0.0, left))
            if not r:
                break
            out += read_all(self.master)
        return out

    def test_control_lines_written_together_are_all_handled(self):
        self.sim.stdin.write(b"record 1 2\nknob width 3\nrecord 4 5\nsync\n")
        self.sim.stdin.flush()
        self.assertEqual(self.read_line(), b"SENT 1\n")
        self.assertEqual(self.read_line(), b"KNOB SET\n")
        self.assertEqual(self.read_line(), b"SENT 2\n")
        self.assertEqual(self.read_line(), b"SYNCED\n")
        want = b"12:00:00,1,2\r\n12:00:01,004,005\r\n"
        self.assertEqual(self.read_device(want), want)


if __name__ == "__main__":
    unittest.main()
