#!/usr/bin/env python3
"""What scripts/run-fuzz does with a floor of executions
(FUZZ_MIN_EXECUTIONS): a target that ends its seconds under it without a
finding runs on until it reaches it, counted with its timed run; one with
a finding does not, and one still under the floor fails the run. The
longer run's workers (FUZZ_JOBS) are shared by the time each target still
needs, at least one each, and split its missing executions. The targets are
stand-ins that report the executions they are told to."""
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-fuzz")

# A stand-in for a libFuzzer target: notes each start's limit, reports
# TIMED executions for a timed run and, for a run with a number of runs,
# that number less SHORT; CRASH leaves a finding and fails.
TARGET = """#!/bin/bash
for argument in "$@"; do
    case "$argument" in
        -max_total_time=*) limit="timed" ;;
        -runs=*) limit="runs ${argument#-runs=}" ;;
        -artifact_prefix=*) prefix="${argument#-artifact_prefix=}" ;;
    esac
done
echo "$limit" >>"$0.starts"
case "$limit" in
    timed) echo "stat::number_of_executed_units: @TIMED@" >&2 ;;
    runs*) echo "stat::number_of_executed_units: $((${limit#runs } - @SHORT@))" >&2 ;;
esac
if [ @CRASH@ = 1 ]; then
    echo crash >"${prefix}crash-1"
    exit 1
fi
"""


def run(targets, floor, jobs=1):
    """targets: name -> (timed executions, shortfall of each longer run,
    crash); jobs: the longer run's workers. Answers the exit status, the
    table rows by name and the starts by name."""
    with tempfile.TemporaryDirectory() as build:
        with open(os.path.join(build, "fuzz-targets.txt"), "w") as listing:
            for name, (timed, short, crash) in targets.items():
                program = os.path.join(build, name)
                with open(program, "w") as out:
                    out.write(TARGET.replace("@TIMED@", str(timed)).replace("@SHORT@", str(short))
                              .replace("@CRASH@", "1" if crash else "0"))
                os.chmod(program, 0o755)
                corpus = os.path.join(build, "corpus-" + name)
                os.mkdir(corpus)
                listing.write(f"{name} {program} {corpus}\n")
        environment = dict(os.environ)
        environment.pop("FUZZ_MIN_EXECUTIONS", None)
        environment["FUZZ_JOBS"] = str(jobs)
        if floor is not None:
            environment["FUZZ_MIN_EXECUTIONS"] = str(floor)
        done = subprocess.run(["bash", SCRIPT, build, "5"], env=environment, capture_output=True, text=True)
        rows = {}
        for line in done.stdout.splitlines():
            fields = line.split(None, 3)
            if fields and fields[0] in targets:
                rows[fields[0]] = fields[1:]
        starts = {}
        for name in targets:
            path = os.path.join(build, name + ".starts")
            starts[name] = open(path).read().splitlines() if os.path.exists(path) else []
        return done.returncode, rows, starts, done.stdout + done.stderr


cases = [
    # (what, targets, floor, workers, expected status, expected rows: name -> (executions, longer run,
    # finding re), starts)
    ("without a floor a slow target stops with its seconds",
     {"slow": (300, 0, False)}, None, 1, 0,
     {"slow": ("300", "0", "none")}, {"slow": ["timed"]}),
    ("a slow target runs on to the floor, a fast one does not",
     {"slow": (300, 0, False), "fast": (5000, 0, False)}, 1000, 1, 0,
     {"slow": ("1000", "700", "none"), "fast": ("5000", "0", "none")},
     {"slow": ["timed", "runs 700"], "fast": ["timed"]}),
    ("a target with a finding does not run on and fails",
     {"broken": (300, 0, True)}, 1000, 1, 1,
     {"broken": ("300", "0", "crash-1")}, {"broken": ["timed"]}),
    ("a target still under the floor fails",
     {"stalled": (300, 50, False)}, 1000, 1, 1,
     {"stalled": ("950", "650", "under the floor of 1000")}, {"stalled": ["timed", "runs 700"]}),
    ("a target at the floor exactly does not run on",
     {"even": (1000, 0, False)}, 1000, 1, 0,
     {"even": ("1000", "0", "none")}, {"even": ["timed"]}),
    ("the workers split a target's missing executions, rounded up",
     {"slow": (300, 0, False)}, 1000, 3, 0,
     {"slow": ("1002", "702", "none")}, {"slow": ["timed"] + ["runs 234"] * 3}),
    ("the workers go to the targets by the time each still needs, at least one each",
     {"slower": (100, 0, False), "slow": (500, 0, False)}, 1000, 10, 0,
     {"slower": ("1000", "900", "none"), "slow": ("1000", "500", "none")},
     {"slower": ["timed"] + ["runs 100"] * 9, "slow": ["timed", "runs 500"]}),
    ("no target gets more workers than it misses executions",
     {"near": (998, 0, False)}, 1000, 8, 0,
     {"near": ("1000", "2", "none")}, {"near": ["timed", "runs 1", "runs 1"]}),
    ("a target whose workers all fall short fails",
     {"stalled": (300, 50, False)}, 1000, 2, 1,
     {"stalled": ("900", "600", "under the floor of 1000")}, {"stalled": ["timed", "runs 350", "runs 350"]}),
]

errors = 0
for what, targets, floor, jobs, status, expected_rows, expected_starts in cases:
    got_status, rows, starts, output = run(targets, floor, jobs)
    problems = []
    if got_status != status:
        problems.append(f"exit status {got_status}, expected {status}")
    for name, (executions, longer, finding) in expected_rows.items():
        row = rows.get(name)
        if not row or row[0] != executions or row[1] != longer or not re.search(re.escape(finding), row[2]):
            problems.append(f"row of {name} is {row}, expected {executions} {longer} {finding}")
    if starts != expected_starts:
        problems.append(f"starts {starts}, expected {expected_starts}")
    if problems:
        errors += 1
        print(f"FAILED: {what}: {'; '.join(problems)}\n{output}")
    else:
        print(f"ok: {what}")

got_status, rows, starts, output = run({"any": (10, 0, False)}, "many")
if got_status == 1 and "FUZZ_MIN_EXECUTIONS" in output and starts["any"] == []:
    print("ok: a floor that is no number is refused before any target starts")
else:
    errors += 1
    print(f"FAILED: a floor that is no number: status {got_status}, starts {starts}\n{output}")
sys.exit(1 if errors else 0)
