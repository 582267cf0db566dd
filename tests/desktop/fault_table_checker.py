#!/usr/bin/env python3
"""The fault table's checker read against messages of the program, on both sides: a reading missing
is told only by a message that says readings were lost or set aside, by its count or by a span of
clock times; readings that wait, a file that keeps them and records left aside between readings
(an instrument faster than the sampling) tell no loss."""
import importlib.util
import os
import sys
import time

spec = importlib.util.spec_from_file_location("fault_table", os.path.join(os.path.dirname(os.path.abspath(__file__)), "fault_table.py"))
ft = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ft)

DAY = time.mktime((2026, 12, 18, 10, 0, 0, 0, 0, -1))
# Readings 1 to 10, a second apart from 10:00:00; 4 and 5 are not rows.
SENT = [(DAY + k, [float(k) + 0.5]) for k in range(10)]
ROWS = {"rig.mdb": [(int(t), v) for k, (t, v) in enumerate(SENT) if k not in (4, 5)]}
OWED = [(DAY - 5, DAY + 15)]

CASES = [
    # (message, told)
    ("2 readings could not be written to the data file rig.mdb before KORA ended: disk full. "
     "The readings from 10:00:04 to 10:00:05 are lost.", True),
    ("No readings from 10:00:04 to 10:00:05: 2 set aside\nThe program did not run from 18-Dec-2026 10:00:04 to "
     "10:00:05, so it could take no readings then. 2 records that waited in the line meanwhile were set aside.", True),
    ("The data file rig.mdb could not be written (disk full), and the 2 readings that waited for it could not be "
     "saved to x (disk full): the readings from 10:00:04 to 10:00:05 are lost.", True),
    ("Serial device: 2 left aside\nSerial device sends records more often than the sampling interval of 1 s: one "
     "reading is taken per interval, and 2 records that came between readings were left aside.", False),
    ("2 readings wait in memory, in order and each with its own time, for the data file rig.mdb: disk full.", False),
    ("The file keeps 2 readings, the last of 10:00:03", False),
    ("Recording from 10:00:04 to 10:00:05 went on.", False),
]


def main():
    bad = 0
    for text, told in CASES:
        faults, _ = ft.check_readings(SENT, OWED, ROWS, [text])
        if (not faults) != told:
            bad += 1
            print("FAIL: %s taken as %s: %r" % ("a message that tells the loss" if told else "a message that tells no loss",
                                                 "no word" if faults else "told", text))
    if bad:
        sys.exit(1)
    print("ok: %d messages read by their meaning" % len(CASES))


if __name__ == "__main__":
    main()
