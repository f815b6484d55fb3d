#!/usr/bin/env python3
"""scripts/phase: a phase ends as its command did and is recorded only where
GN_PHASE_TIMES names a file; the report adds up the phases of one name in
the order they first ran and marks the failed ones."""
import os
import re
import subprocess
import sys
import tempfile

script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "phase")
errors = 0


def check(what, condition, detail=""):
    global errors
    if condition:
        print(f"ok: {what}")
    else:
        errors += 1
        print(f"FAILED: {what} {detail}")


with tempfile.TemporaryDirectory() as folder:
    times = os.path.join(folder, "times")
    recorded = dict(os.environ, GN_PHASE_TIMES=times)
    # (name, command, exit status expected)
    runs = [
        ("sanitizer build", ["sh", "-c", "sleep 0.2"], 0),
        ("tests", ["sh", "-c", "exit 3"], 3),
        ("sanitizer build", ["true"], 0),
    ]
    for name, command, status in runs[:3]:
        got = subprocess.run([script, name] + command, env=recorded).returncode
        check(f"'{name}' ends with {status}", got == status, f"(got {got})")
    lines = open(times).read().splitlines()
    check("one line a run", len(lines) == 3, str(lines))
    unrecorded = dict(os.environ)
    unrecorded.pop("GN_PHASE_TIMES", None)
    got = subprocess.run([script, "quiet", "sh", "-c", "exit 4"], env=unrecorded).returncode
    check("without GN_PHASE_TIMES the status still passes through", got == 4, f"(got {got})")
    check("without GN_PHASE_TIMES nothing is written", len(open(times).read().splitlines()) == 3)

    report = subprocess.run([script, "--report", times], capture_output=True, text=True)
    rows = [re.match(r"^\s+(.*?)\s+([0-9.]+) s\s+[0-9.]+ min(  \(failed\))?$", line)
        for line in report.stdout.splitlines()[1:]]
    check("every row names a phase and its seconds", all(rows), report.stdout)
    names = [row.group(1) for row in rows]
    seconds = [float(row.group(2)) for row in rows]
    failed = [bool(row.group(3)) for row in rows]
    check("phases in the order they first ran, then the whole",
        names == ["sanitizer build", "tests", "whole run"], str(names))
    check("the seconds of one name add up", seconds[0] >= 0.2, str(seconds))
    check("a failed phase is marked, a passed one not", failed == [False, True, False], str(failed))
    check("the whole is the sum", abs(seconds[2] - seconds[0] - seconds[1]) < 0.15, str(seconds))
    missing = subprocess.run([script, "--report", os.path.join(folder, "none")], capture_output=True, text=True)
    check("no file, no report and no failure", missing.returncode == 0 and missing.stdout == "")
sys.exit(1 if errors else 0)
