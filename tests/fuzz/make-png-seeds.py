#!/usr/bin/python3
# Writes the seeds of the PNG decoder's fuzz corpus into corpus/png.
# "valid-…" seeds must load, "refused-…" seeds must fail, "damaged-…" seeds
# may load. The layouts libpng alone reads (palette, grey, 16-bit,
# interlaced) come from ImageMagick's convert.
import os
import struct
import subprocess
import tempfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "png")
os.makedirs(out, exist_ok=True)


def chunk(kind, data, crc_change=0):
    crc = zlib.crc32(kind + data) ^ crc_change
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def pixels(width, height, channels):
    state = 7
    rows = []
    for _ in range(height):
        row = bytearray()
        for _ in range(width * channels):
            state = (state * 1103515245 + 12345) & 0xFFFFFFFF
            row.append((state >> 16) & 0xFF if state & 3 == 0 else 100 + (state >> 16) % 5)
        rows.append(bytes(row))
    return rows


def filtered(rows, channels, filters):
    # Filters 0 (none) and 1 (sub) are enough to seed; the fuzzer finds the others.
    data = bytearray()
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        data.append(kind)
        for i, value in enumerate(row):
            left = row[i - channels] if kind == 1 and i >= channels else 0
            data.append((value - left) & 0xFF)
    return bytes(data)


def small_window_header(stream):
    # The stream's header made to name a 256-byte window, whatever distances
    # its data uses.
    cmf = 0x08
    flg = stream[1] & 0xE0
    flg |= 31 - (cmf * 256 + flg) % 31
    return bytes([cmf, flg]) + stream[2:]


def png(width, height, colour_type=6, filters=(0, 1), idat_chunks=1, before=(), after_stream=b"",
        idat_crc_change=0, end=True, rows=None, small_window=False):
    channels = 4 if colour_type == 6 else 3
    raw = filtered(rows or pixels(width, height, channels), channels, filters)
    stream = zlib.compress(raw) + after_stream
    if small_window:
        stream = small_window_header(stream)
    head = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    body = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    for kind, data, crc_change in before:
        body += chunk(kind, data, crc_change)
    share = (len(stream) + idat_chunks - 1) // idat_chunks
    for i in range(idat_chunks):
        body += chunk(b"IDAT", stream[i * share:(i + 1) * share], idat_crc_change)
    return body + (chunk(b"IEND", b"") if end else b"")


seeds = {
    "valid-rgba": png(6, 5),
    "valid-rgb": png(6, 5, colour_type=2),
    "valid-rgba-sub-rows": png(17, 3, filters=(1,)),
    "valid-split-image-data": png(9, 9, idat_chunks=3),
    "valid-background-and-text": png(4, 4, colour_type=2, before=((b"bKGD", b"\0\1\0\2\0\3", 0),
                                                                  (b"tEXt", b"Title\0skin", 0))),
    "valid-transparent-colour": png(4, 4, colour_type=2, before=((b"tRNS", b"\0\144\0\144\0\144", 0),)),
    "damaged-ancillary-checksum": png(4, 4, before=((b"gAMA", b"\0\0\xb1\x8f", 1),)),
    "damaged-after-stream": png(4, 4, after_stream=b"\0\0\0\0"),
    "refused-image-data-checksum": png(4, 4, idat_crc_change=0x100),
    "refused-filter-five": png(4, 4, filters=(0, 5)),
    "refused-without-end": png(4, 4, end=False),
    "refused-cut": png(8, 8)[:60],
    # Rows repeated 257 bytes apart under a header naming a 256-byte window.
    "damaged-distance-past-window": png(64, 8, rows=pixels(64, 1, 4) * 8, filters=(0,), small_window=True),
}
with tempfile.TemporaryDirectory() as folder:
    for name, options in {
        "valid-palette": ["png8:"],
        "valid-grey-4-bits": ["-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0",
                              "-define", "png:bit-depth=4", ""],
        "valid-rgba-16-bits": ["-depth", "16", "png64:"],
        "valid-interlaced": ["-interlace", "PNG", "png32:"],
    }.items():
        target = os.path.join(folder, name + ".png")
        subprocess.run(["convert", "-size", "5x4", "gradient:red-blue"] + options[:-1] + [options[-1] + target],
                       check=True)
        with open(target, "rb") as f:
            seeds[name] = f.read()
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
