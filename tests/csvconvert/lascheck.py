#!/usr/bin/env python3
"""Checks a LAS file against the rules of LAS 2.0 as the CWLS text states them, and prints what
breaks them, one fault a line (nothing and exit status 0 when the file keeps them all):

- the file is ASCII text, every line ends in CR LF;
- sections: ~V first, then ~W, ~C, optional ~P and ~O, ~A last; ~V holds VERS 2.0 and WRAP;
- a header line is "MNEM.UNIT VALUE : DESCRIPTION" (mnemonic without blanks, periods or colons,
  the unit right after the period and without blanks, a colon before the description);
- ~W holds STRT, STOP, STEP, NULL, COMP, WELL, FLD, LOC, SRVC, DATE (or API or UWI); STRT is the
  first index of ~A, STOP the last, and a STEP other than 0 is the difference of every two;
- the first curve is the index (DEPT, DEPTH, TIME or INDEX), the mnemonics of ~C are unique;
- ~A has one line per step (WRAP NO), as many numbers on it as ~C has curves, no exponents; the
  index never repeats and runs one way.

    lascheck.py FILE [DEPT_UNIT]     (DEPT_UNIT: the unit the DEPT index must have, M or F)
"""
import re
import sys

path = sys.argv[1]
dept_unit = sys.argv[2] if len(sys.argv) > 2 else None
faults = []


def fault(text):
    faults.append(text)


raw = open(path, "rb").read()
for i, b in enumerate(raw):
    if b > 126 or (b < 32 and b not in (10, 13)):
        fault(f"byte {i}: {b:#x} is not printable ASCII")
        break
if raw and not raw.endswith(b"\r\n"):
    fault("the file does not end with CR LF")
pieces = raw.split(b"\r\n")
for n, piece in enumerate(pieces[:-1] if raw.endswith(b"\r\n") else pieces, 1):
    if b"\n" in piece or b"\r" in piece:
        fault(f"line {n}: a line end other than CR LF")
        break

lines = raw.decode("ascii", "replace").split("\r\n")
if lines and lines[-1] == "":
    lines.pop()

sections = []  # (letter, [(line number, text)])
for n, line in enumerate(lines, 1):
    if line.startswith("~"):
        sections.append((line[1:2].upper(), n, []))
    elif not sections:
        if line.strip() and not line.startswith("#"):
            fault(f"line {n}: text before the first section")
    else:
        sections[-1][2].append((n, line))

order = [s[0] for s in sections]
if not order or order[0] != "V":
    fault(f"the first section is not ~V: {order}")
for letter in ("W", "C", "A"):
    if order.count(letter) != 1:
        fault(f"~{letter} is there {order.count(letter)} times")
if order and order[-1] != "A":
    fault("~A is not the last section")
expected = [x for x in ["V", "W", "C", "P", "O", "A"] if x in order]
if [x for x in order if x in expected] != expected:
    fault(f"sections out of order: {order}")



def header(letter):
    out = []
    for sec in sections:
        if sec[0] != letter:
            continue
        for n, line in sec[2]:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if ":" not in line:
                fault(f"line {n}: no colon: {line!r}")
                continue
            # The description follows the last colon; a value may hold colons (times).
            left, desc = line.rsplit(":", 1)
            m = re.match(r"^\s*([^.\s:]+)\s*\.(\S*)(.*)$", left)
            if not m:
                fault(f"line {n}: no MNEM.UNIT: {line!r}")
                continue
            out.append((n, m.group(1), m.group(2), m.group(3).strip(), desc.strip()))
    return out


version = {m: v for _, m, _, v, _ in header("V")}
if version.get("VERS") != "2.0":
    fault(f"VERS is {version.get('VERS')!r}, not 2.0")
if version.get("WRAP") not in ("NO", "YES"):
    fault(f"WRAP is {version.get('WRAP')!r}")
well = {m: (u, v) for _, m, u, v, _ in header("W")}
for m in ("STRT", "STOP", "STEP", "NULL", "COMP", "WELL", "FLD", "LOC", "SRVC", "DATE"):
    if m not in well:
        fault(f"~W has no {m}")
curves = header("C")
mnemonics = [c[1] for c in curves]
if len(set(mnemonics)) != len(mnemonics):
    fault(f"mnemonics repeat in ~C: {mnemonics}")
if not curves or mnemonics[0] not in ("DEPT", "DEPTH", "TIME", "INDEX"):
    fault(f"the first curve is no index: {mnemonics[:1]}")
elif mnemonics[0] in ("DEPT", "DEPTH") and dept_unit and curves[0][2] != dept_unit:
    fault(f"the depth index's unit is {curves[0][2]!r}, not {dept_unit}")
for key in ("STRT", "STOP", "STEP"):
    if key in well and curves and well[key][0] != curves[0][2]:
        fault(f"~W {key} is in {well[key][0]!r}, the index in {curves[0][2]!r}")

NUMBER = re.compile(r"^-?(\d+\.?\d*|\.\d+)$")
index = []
for sec in sections:
    if sec[0] != "A":
        continue
    for n, line in sec[2]:
        if not line.strip():
            fault(f"line {n}: a blank line in ~A")
            continue
        fields = line.split()
        if len(fields) != len(curves):
            fault(f"line {n}: {len(fields)} values for {len(curves)} curves")
        for f in fields:
            if not NUMBER.match(f):
                fault(f"line {n}: {f!r} is no plain number (exponents are not allowed)")
                break
        try:
            index.append(float(fields[0]))
        except (ValueError, IndexError):
            pass

if index:
    ups = [b - a for a, b in zip(index, index[1:])]
    if any(d == 0 for d in ups):
        fault("the index repeats")
    if ups and not (all(d > 0 for d in ups) or all(d < 0 for d in ups)):
        fault("the index does not run one way")
    try:
        if "STRT" in well and float(well["STRT"][1]) != index[0]:
            fault(f"STRT {well['STRT'][1]} is not the first index {index[0]}")
        if "STOP" in well and float(well["STOP"][1]) != index[-1]:
            fault(f"STOP {well['STOP'][1]} is not the last index {index[-1]}")
        step = float(well["STEP"][1]) if "STEP" in well else 0.0
        if step != 0 and any(abs(d - step) > abs(step) * 1e-6 for d in ups):
            fault(f"STEP {step} is not the step of every line")
    except ValueError as e:
        fault(f"~W: {e}")
null = well.get("NULL", ("", ""))[1]
try:
    float(null)
except ValueError:
    fault(f"NULL {null!r} is no number")

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
