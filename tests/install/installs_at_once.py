#!/usr/bin/env python3
"""Installs of one build at the same moment, each into a staging folder of its own and under a
prefix of its own (two tests installing from the build, a package made while a developer
installs): every install ends well, and each menu entry names the data folder of its own prefix.

usage: installs_at_once.py <cmake> <build folder>

Before, each install made the menu entry in the build folder itself and copied it from there, so
one could meet another's file half-made ("configure_file: No such file or directory") or copy
the entry made for another prefix.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from xdesktop import fail  # noqa: E402

AT_ONCE = 8
ROUNDS = 12


def main():
    if len(sys.argv) != 3:
        fail("usage: installs_at_once.py <cmake> <build folder>")
    cmake, build = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="kora-installs-")
    problems = []
    try:
        for r in range(ROUNDS):
            runs = []
            for k in range(AT_ONCE):
                prefix = "/opt/kora-%d-%d" % (r, k)
                stage = os.path.join(work, "stage-%d-%d" % (r, k))
                out = open(os.path.join(work, "out-%d-%d" % (r, k)), "w+b")
                proc = subprocess.Popen([cmake, "--install", build, "--prefix", prefix], env=dict(os.environ, DESTDIR=stage),
                                        stdout=out, stderr=subprocess.STDOUT)
                runs.append((prefix, stage, out, proc))
            for prefix, stage, out, proc in runs:
                status = proc.wait(300)
                out.seek(0)
                said = out.read().decode("utf-8", "replace")
                out.close()
                if status != 0:
                    problems.append("the install under %s ended with status %d:\n%s" % (prefix, status, said[-2000:]))
                    continue
                entry = os.path.join(stage, prefix.lstrip("/"), "share", "applications", "kora.desktop")
                try:
                    text = open(entry, encoding="utf-8").read()
                except OSError as e:
                    problems.append("the install under %s left no menu entry: %s" % (prefix, e))
                    continue
                if "Path=%s/share/kora\n" % prefix not in text:
                    paths = [l for l in text.splitlines() if l.startswith("Path=")]
                    problems.append("the menu entry installed under %s names %s" % (prefix, paths or "no folder"))
            for _, stage, _, _ in runs:
                shutil.rmtree(stage, ignore_errors=True)
        leftovers = [n for n in os.listdir(os.path.join(build, "resources")) if n.startswith("desktop-entry-")]
        if leftovers:
            problems.append("the installs left their menu entries' folders in the build: %s" % leftovers)
        if problems:
            fail("%d of %d installs at once went wrong:\n%s" % (len(problems), AT_ONCE * ROUNDS, "\n".join(problems)))
        print("ok: %d installs, %d at a time, each with its own menu entry" % (AT_ONCE * ROUNDS, AT_ONCE))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
