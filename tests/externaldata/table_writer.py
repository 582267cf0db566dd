#!/usr/bin/env python3
"""The other program: writes a table of an SQLite file on command, one JSON command per line on
stdin, one answer line per command on stdout ("ok", "locked" then "ok", or "error <text>")."""
import json
import os
import shutil
import sqlite3
import sys
import time

con = None


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    cmd = json.loads(line)
    op = cmd["op"]
    try:
        if op == "open":
            con = sqlite3.connect(cmd["path"], timeout=cmd.get("timeout", 0) / 1000.0, isolation_level=None)
            if cmd.get("wal"):
                con.execute("PRAGMA journal_mode=WAL")
            answer("ok")
        elif op == "exec":
            # Each statement commits on its own (autocommit).
            con.execute(cmd["sql"], cmd.get("args", []))
            answer("ok")
        elif op == "many":
            con.execute("BEGIN")
            con.executemany(cmd["sql"], cmd["rows"])
            con.execute("COMMIT")
            answer("ok")
        elif op == "hold":
            # Takes the write lock, tells the test, keeps it for a while as a slow commit would.
            con.execute("BEGIN EXCLUSIVE")
            if "sql" in cmd:
                con.execute(cmd["sql"], cmd.get("args", []))
            answer("locked")
            time.sleep(cmd["ms"] / 1000.0)
            con.execute("COMMIT")
            answer("ok")
        elif op == "replace":
            # As a logger that writes atomically: the file copied, the copy written, and renamed
            # over the old file.
            tmp = cmd["path"] + ".tmp"
            shutil.copyfile(cmd["path"], tmp)
            other = sqlite3.connect(tmp, isolation_level=None)
            other.execute("BEGIN")
            other.executemany(cmd["sql"], cmd["rows"])
            other.execute("COMMIT")
            other.close()
            os.replace(tmp, cmd["path"])
            answer("ok")
        elif op == "close":
            # The last connection closed: in WAL mode its log is checkpointed and removed.
            con.close()
            con = None
            answer("ok")
        elif op == "quit":
            answer("ok")
            break
        else:
            answer("error unknown op " + op)
    except Exception as e:  # the test reads the failure as an answer
        try:
            con.execute("ROLLBACK")
        except Exception:
            pass
        answer("error " + str(e))
