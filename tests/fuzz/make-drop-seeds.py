#!/usr/bin/env python3
"""Writes the seeds of the drop fuzz corpus (tests/fuzz/corpus/drop): a
time-range text, a forged definition's signatures and notes, the view's snap
and bar length, the file's tempo, a position and a time offset, as
SVDropFuzzEntry reads them. "valid-" seeds name a region of the file."""
import os
import struct

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "drop")
os.makedirs(folder, exist_ok=True)


def seed(name, text, signatures, notes, snap, bar, tempo, position, offset):
    data = bytes([len(text)]) + text.encode("latin-1")
    data += bytes([len(signatures)])
    for position_q, numerator, denominator in signatures:
        data += struct.pack("<ddd", position_q, numerator, denominator)
    data += bytes([len(notes)])
    for quarters, seconds, key, length in notes:
        data += struct.pack("<dd", quarters, seconds) + bytes([key]) + struct.pack("<d", length)
    data += struct.pack("<iiddd", snap, bar, tempo, position, offset)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


four_four = [(0.0, 4.1, 4.1)]
notes = [(1.0 + 2 * i, 0.5 + i, 60 + i, 0.5) for i in range(5)]
seed("valid-range", "1.5,2", four_four + [(8.0, 3.1, 4.1)], notes, 3072, 12288, 120.0, 1.75, 0.0)
seed("valid-bars", "0.5,1", four_four, notes, -1, 12288, 100.0, 9.5, 0.25)
seed("refused-malformed-range", "1.5;2", four_four, notes, 3072, 12288, 120.0, 1.75, 0.0)
seed("refused-snap-zero", "", four_four, notes, 0, 12288, 120.0, 1.75, 0.0)
seed("refused-zero-denominator", "", [(0.0, 4.1, 0.1)], notes, -1, 0, 120.0, 9.5, 0.0)
seed("refused-no-signatures", "", [], notes, -1, 12288, 120.0, 9.5, 0.0)
seed("refused-far-position", "", four_four, notes, -1, 12288, 120.0, 1e300, 0.0)
seed("refused-no-numbers", "nan,nan", [(float("nan"), float("inf"), float("nan"))],
     [(float("nan"), float("inf"), 127, float("-inf"))], -1, -5, float("nan"), float("nan"), float("inf"))
