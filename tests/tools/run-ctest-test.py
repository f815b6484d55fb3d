#!/usr/bin/env python3
"""Which failed test programs scripts/run-ctest runs once more: only those
whose cases all passed before the leak checker itself crashed."""
import importlib.machinery
import os
import sys
import types

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "run-ctest")
loader = importlib.machinery.SourceFileLoader("run_ctest", path)
run_ctest = types.ModuleType("run_ctest")
loader.exec_module(run_ctest)


def block(index, name, output):
    return (f"{index}/9 Testing: {name}\n{index}/9 Test: {name}\nCommand: \"/b/{name}\"\nOutput:\n"
            f"----------------------------------------------------------\n{output}<end of output>\n"
            "Test time =   1.00 sec\n----------------------------------------------------------\nTest Failed.\n")


PASSED = "[==========] 5 tests from 1 test suite ran. (13961 ms total)\n[  PASSED  ] 5 tests.\n"
TRACER = "Tracer caught signal 11: addr=0x5130 pc=0x3df02a sp=0x7f28541dcd40\n==28876==LeakSanitizer has encountered a fatal error.\n"
LEAK = "=================================================================\n==1==ERROR: LeakSanitizer: detected memory leaks\n"
FAILED = "[  FAILED  ] 1 test, listed below:\n"

cases = [
    # (what, outputs by name, failed names, expected)
    ("checker crash after passing cases", {"A": PASSED + TRACER}, ["A"], ["A"]),
    ("two checker crashes", {"A": PASSED + TRACER, "B": PASSED + TRACER}, ["A", "B"], ["A", "B"]),
    ("a real leak is a failure", {"A": PASSED + LEAK + TRACER}, ["A"], None),
    ("a failed case is a failure", {"A": FAILED + TRACER}, ["A"], None),
    ("a crash before the cases finished", {"A": "[ RUN      ] X.Y\n" + TRACER}, ["A"], None),
    ("one real failure beside a checker crash", {"A": PASSED + TRACER, "B": FAILED}, ["A", "B"], None),
    ("a timeout without output", {"A": ""}, ["A"], None),
    ("a failed test missing from the log", {"A": PASSED + TRACER}, ["A", "C"], None),
    ("nothing failed by name", {}, [], None),
]

errors = 0
for what, outputs, failed, expected in cases:
    log = "Start testing: Dec 15 14:58 UTC\n" + "".join(block(i + 1, n, o) for i, (n, o) in enumerate(outputs.items()))
    got = run_ctest.checker_crashes(log, failed)
    if got != expected:
        errors += 1
        print(f"FAILED: {what}: expected {expected}, got {got}")
    else:
        print(f"ok: {what}")
sys.exit(1 if errors else 0)
