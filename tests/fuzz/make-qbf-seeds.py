#!/usr/bin/python3
# Writes the seeds of the QBF reader's fuzz corpus into corpus/qbf.
# "valid-…" seeds must load, "refused-…" seeds must fail.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "qbf")
os.makedirs(out, exist_ok=True)


def qbf(width, height, pixels, gap=0, magic=b"QB"):
    # Two unread bytes, the pixel offset less 4, width and height, all
    # big-endian; then the pixels as little-endian ARGB, bottom row first.
    head = magic + struct.pack(">HHH", 4 + gap, width, height) + b"\xee" * gap
    return head + b"".join(struct.pack("<I", p) for p in pixels)


seeds = {
    "valid-one-pixel": qbf(1, 1, [0xFF102030]),
    "valid-two-by-two": qbf(2, 2, [0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC]),
    "valid-offset-twelve": qbf(3, 1, [0x80FF0000, 0x00000000, 0xFF00FF00], gap=8),
    "valid-longer-than-needed": qbf(1, 2, [1, 2]) + b"trailing bytes are not read",
    "valid-wide-row": qbf(300, 1, [0xFF000000 | i for i in range(300)]),
    "refused-empty": b"",
    "refused-header-cut": qbf(2, 2, [])[:7],
    "refused-width-zero": qbf(0, 4, []),
    "refused-height-zero": qbf(4, 0, []),
    "refused-too-wide": qbf(10001, 1, []),
    "refused-too-high": qbf(1, 5001, []),
    "refused-pixels-short": qbf(2, 2, [1, 2, 3, 4])[:-1],
    "refused-offset-past-end": struct.pack(">2sHHH", b"QB", 0xFFFF, 1, 1) + b"\x01\x02\x03\x04",
    "refused-largest-header": struct.pack(">2sHHH", b"QB", 0xFFFF, 0xFFFF, 0xFFFF),
}

for name, data in sorted(seeds.items()):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
