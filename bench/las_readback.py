#!/usr/bin/env python3
"""A day's or a month's data file (one reading a second, three parameters, some readings Null)
made with Python's sqlite3, exported by `kora --export-las` without a display, read back by
las-js (tests/csvconvert/lasjs/readlas.js) and compared value for value with the data file.

    bench/las_readback.py KORA_BINARY FOLDER [day|month]
"""
import json, math, os, random, sqlite3, struct, subprocess, sys, time

kora, folder, span = sys.argv[1], sys.argv[2], (sys.argv[3] if len(sys.argv) > 3 else "day")
rows = 86400 if span == "day" else 30 * 86400
here = os.path.dirname(os.path.abspath(__file__))
reader = os.path.join(here, "..", "tests", "csvconvert", "lasjs", "readlas.js")
os.makedirs(folder, exist_ok=True)
mdb = os.path.join(folder, f"readback-{rows}.mdb")
las = os.path.join(folder, f"readback-{rows}.las")

def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]

def stamp(r):
    d, s = divmod(r, 86400)
    return f"2026-12-{1 + d:02d}", f"{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"

rng = random.Random(7)
values = []
for r in range(rows):
    values.append((single(1500.0 + r * 0.00123),
                   None if r % 101 == 0 else single(rng.uniform(-500, 500)),
                   single(rng.lognormvariate(0, 6))))
if not os.path.exists(mdb):
    con = sqlite3.connect(mdb + ".part")
    con.executescript('CREATE TABLE logData ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, "Date" TEXT, "Time" TEXT, '
                      '"Hole Depth" REAL, "Давление" REAL, "Gas" REAL);'
                      'CREATE INDEX DateTime ON logData ("Date", "Time");'
                      'CREATE TABLE GraphSettings ("ParameterName" TEXT, "units" TEXT);'
                      "INSERT INTO GraphSettings VALUES ('Hole Depth','m'),('Давление','bar'),('Gas','ppm');")
    con.executemany('INSERT INTO logData ("Date","Time","Hole Depth","Давление","Gas") VALUES (?,?,?,?,?)',
                    (stamp(r) + values[r] for r in range(rows)))
    con.commit()
    con.close()
    os.rename(mdb + ".part", mdb)

env = dict(os.environ)
env.pop("DISPLAY", None)
env["QT_QPA_PLATFORM"] = ""
t = time.monotonic()
subprocess.run([kora, "--export-las", mdb, las, "--force"], check=True, env=env)
print(f"kora --export-las: {rows} rows in {time.monotonic() - t:.1f} s")
t = time.monotonic()
out = subprocess.run(["node", "--max-old-space-size=8192", reader, las], check=True, capture_output=True).stdout
print(f"las-js read: {time.monotonic() - t:.1f} s")
data = json.loads(out)["data"]
wrong = 0
if len(data) != rows:
    print(f"las-js read {len(data)} lines, the file has {rows} rows")
    wrong += 1
for r, line in enumerate(data[:rows]):
    want = (r,) + tuple(-999.25 if v is None else v for v in values[r])
    if len(line) != 4 or any(single(a) != single(b) if k else a != b for k, (a, b) in enumerate(zip(line, want))):
        wrong += 1
        if wrong < 5:
            print("row", r, line, want)
print(f"{rows} rows, {wrong} differ")
sys.exit(1 if wrong else 0)
