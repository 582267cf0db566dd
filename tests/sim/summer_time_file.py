#!/usr/bin/env python3
"""A data file recorded across the end (or, with --start, the start) of summer time, as the recorder
writes it: logData (ID, Date, Time on the local clock, whole seconds) and GraphSettings, in WAL mode.

The clock is the zone's (--zone, Europe/Berlin by default): on --day (the last Sunday of October,
2026-10-25 by default) the hour from 02:00 is recorded twice, first in summer time, then in winter
time. Readings every 5 s from 01:58 summer time to 03:02 winter time, and four a second for a few
seconds at 02:30 of either pass and across the moment the clock goes back (02:59:58 summer time to
02:00:02 winter time), and three a second for a few seconds at 02:45 of the second pass. Each row
holds the instant it was taken, in seconds since 1970 (UTC), in the parameter "Taken"; "Depth"
counts the rows.

With --start, the day (the last Sunday of March, 2026-03-29 by default) is the one the clock skips
the hour from 02:00: readings every 5 s from 01:58 winter time to 03:10 summer time, four a second
across the moment the clock goes forward (01:59:58 to 03:00:02), three a second for a few seconds
at 03:05.

With --set-back N, the file ends with readings after the clock was set back N seconds by hand: their
"Taken" is Null (the clock no longer tells the instant).

With --from HH:MM:SS the file starts there, in the first pass of the repeated hour or, with
--second-pass, in its second (the rows before are left out). With --offsets the file keeps the
clock's UTC offset as the recorder keeps it: table "UtcOffset" ("FromRow" the row from which it
holds, "Seconds" east of UTC), a row at the first reading and at each change.

    summer_time_file.py FILE [--zone ZONE] [--day YYYY-MM-DD] [--start] [--set-back N]
                        [--from HH:MM:SS [--second-pass]] [--offsets]

Prints the number of rows."""
import argparse
import datetime
import sqlite3
import zoneinfo


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--zone", default="Europe/Berlin")
    ap.add_argument("--day")
    ap.add_argument("--start", action="store_true", help="across the start of summer time")
    ap.add_argument("--set-back", type=int, default=0)
    ap.add_argument("--from", dest="start_at")
    ap.add_argument("--second-pass", action="store_true")
    ap.add_argument("--offsets", action="store_true")
    a = ap.parse_args()
    zone = zoneinfo.ZoneInfo(a.zone)
    day = datetime.date.fromisoformat(a.day or ("2026-03-29" if a.start else "2026-10-25"))
    utc = datetime.timezone.utc

    def instant(hour, minute, second, fold):
        local = datetime.datetime(day.year, day.month, day.day, hour, minute, second, tzinfo=zone, fold=fold)
        return local.astimezone(utc).timestamp()

    if a.start:
        start, end = instant(1, 58, 0, 0), instant(3, 10, 0, 0)
        runs = ((instant(1, 59, 58, 0), 4, 4),  # through the moment the clock goes forward
                (instant(3, 5, 0, 0), 3, 3))
    else:
        start, end = instant(1, 58, 0, 0), instant(3, 2, 0, 1)
        runs = ((instant(2, 30, 0, 0), 3, 4),
                (instant(2, 59, 58, 0), 4, 4),  # through the moment the clock goes back
                (instant(2, 30, 0, 1), 3, 4),
                (instant(2, 45, 0, 1), 3, 3))
    # Seconds (UTC) read several times, and how many times.
    bursts = {}
    for first, seconds, per in runs:
        for s in range(seconds):
            bursts[int(first) + s] = per
    if a.start_at:
        h, m, sec = (int(x) for x in a.start_at.split(":"))
        start = instant(h, m, sec, 1 if a.second_pass else 0)
    seconds = set(range(int(start), int(end) + 1, 5)) | {b for b in bursts if b >= start}
    taken = [s + k / bursts.get(s, 1) for s in sorted(seconds) for k in range(bursts.get(s, 1))]

    rows = []  # date, time, the instant, the offset east of UTC in seconds
    for when in taken:
        local = datetime.datetime.fromtimestamp(when, utc).astimezone(zone)
        rows.append((local.strftime("%Y-%m-%d"), local.strftime("%H:%M:%S"), when, int(local.utcoffset().total_seconds())))
    if a.set_back:
        last = datetime.datetime.fromtimestamp(rows[-1][2], utc).astimezone(zone)
        for s in range(1, 2 * a.set_back):
            local = last + datetime.timedelta(seconds=s - a.set_back)
            rows.append((local.strftime("%Y-%m-%d"), local.strftime("%H:%M:%S"), None, rows[-1][3]))

    con = sqlite3.connect(a.file)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute('CREATE TABLE "logData" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT, "Time" TEXT, '
                '"Depth" REAL, "Taken" REAL)')
    con.execute('CREATE INDEX "DateTime" ON "logData" ("Date", "Time")')
    con.execute('CREATE TABLE "GraphSettings" ("ParameterName" TEXT, "units" TEXT, "Minimum" REAL, "Maximum" REAL)')
    con.execute("INSERT INTO \"GraphSettings\" VALUES ('Depth', 'm', 0, 5000), ('Taken', 's', 0, 0)")
    con.executemany('INSERT INTO "logData" ("Date", "Time", "Depth", "Taken") VALUES (?, ?, ?, ?)',
                    [(d, t, float(n + 1), w) for n, (d, t, w, _) in enumerate(rows)])
    if a.offsets:
        con.execute('CREATE TABLE "UtcOffset" ("FromRow" INTEGER PRIMARY KEY, "Seconds" INTEGER NOT NULL)')
        changes = [(n + 1, r[3]) for n, r in enumerate(rows) if n == 0 or r[3] != rows[n - 1][3]]
        con.executemany('INSERT INTO "UtcOffset" VALUES (?, ?)', changes)
    con.commit()
    con.close()
    print(len(rows), flush=True)


if __name__ == "__main__":
    main()
