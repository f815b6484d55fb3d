#!/usr/bin/python3
# Writes the seeds of the AIFF reader's fuzz corpus into corpus/aiff.
# "valid-…" seeds must open, "refused-…" seeds must be refused, "damaged-…"
# seeds may open with what is valid in them.
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "aiff")
os.makedirs(out, exist_ok=True)


def chunk(identifier, body, pad=True):
    data = identifier + struct.pack(">I", len(body)) + body
    if pad and len(body) % 2:
        data += b"\0"
    return data


def form(chunks, kind=b"AIFF", size=None):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body) if size is None else size) + body


def extended(value):
    if value <= 1:
        return b"\x3f\xff\x80" + b"\0" * 7
    zeros = 0
    bit = 30
    while bit >= 0 and not value & (1 << bit):
        zeros += 1
        bit -= 1
    shifted = (value << (zeros + 1)) & 0xFFFFFFFF
    return bytes([0x40, 29 - zeros]) + struct.pack(">I", shifted) + b"\0" * 4


def comm(channels, frames, bits, rate, compression=None):
    body = struct.pack(">hIh", channels, frames, bits) + extended(rate)
    if compression is not None:
        body += compression + b"\x0enot compressed\0"
    return chunk(b"COMM", body)


def ssnd(samples, offset=0):
    return chunk(b"SSND", struct.pack(">II", offset, 0) + b"\0" * offset + samples)


def sine(frames, channels, width, little=False):
    data = bytearray()
    order = "<" if little else ">"
    for i in range(frames):
        for c in range(channels):
            v = math.sin(2 * math.pi * (i + 7 * c) / 37)
            if width == 1:
                data += struct.pack("b", int(100 * v))
            elif width == 2:
                data += struct.pack(order + "h", int(30000 * v))
            elif width == 3:
                word = struct.pack(order + "i", int(8000000 * v))
                data += word[:3] if little else word[1:]
            else:
                data += struct.pack(order + "i", int(2000000000 * v))
    return bytes(data)


def floats(frames, channels):
    return b"".join(struct.pack(">f", math.sin(i / 5.0 + c)) for i in range(frames) for c in range(channels))


def pstring(text):
    data = bytes([len(text)]) + text
    return data + (b"\0" if len(text) % 2 == 0 else b"")


markers = struct.pack(">H", 2) + struct.pack(">hI", 1, 10) + pstring(b"Verse") + struct.pack(">hI", 2, 40) + pstring(b"")
comments = struct.pack(">H", 1) + struct.pack(">IhH", 0, 1, 5) + b"hello\0"
region = b"\0" * 16 + struct.pack(">qqqqq", 0, 50, 0, 0, 0) + bytes([4]) + b"Loop" + b"\0" * 27
instrument = struct.pack(">bbbbbbh", 60, 0, 0, 127, 1, 127, 0) + struct.pack(">hhh", 1, 1, 2) + struct.pack(">hhh", 0, 0, 0)
seeds = {
    "valid-pcm8-mono": form([comm(1, 100, 8, 22050), ssnd(sine(100, 1, 1))]),
    "valid-pcm16-stereo": form([comm(2, 300, 16, 44100), ssnd(sine(300, 2, 2))]),
    "valid-pcm24-stereo": form([comm(2, 120, 24, 48000), ssnd(sine(120, 2, 3))]),
    "valid-pcm32-mono": form([comm(1, 90, 32, 96000), ssnd(sine(90, 1, 4))]),
    "valid-pcm16-six-channels": form([comm(6, 50, 16, 44100), ssnd(sine(50, 6, 2))]),
    "valid-aifc-sowt": form([chunk(b"FVER", struct.pack(">I", 0xA2805140)), comm(2, 64, 16, 44100, b"sowt"),
                             ssnd(sine(64, 2, 2, little=True))], b"AIFC"),
    "valid-aifc-fl32": form([comm(2, 70, 32, 44100, b"fl32"), ssnd(floats(70, 2))], b"AIFC"),
    "valid-chunks": form([comm(1, 60, 16, 44100), chunk(b"NAME", b"Take"), chunk(b"AUTH", b"Me"),
                          chunk(b"ANNO", b"odd"), chunk(b"MARK", markers), chunk(b"COMT", comments),
                          chunk(b"APPL", b"pdosdata"), chunk(b"MIDI", b"\x90\x3c\x40"),
                          chunk(b"regn", struct.pack(">I", 1) + region), chunk(b"INST", instrument),
                          chunk(b"zzzz", b"private"), ssnd(sine(60, 1, 2))]),
    "valid-sound-first": form([ssnd(sine(40, 1, 2)), comm(1, 40, 16, 44100)]),
    "valid-missing-pad": form([comm(1, 40, 16, 44100), chunk(b"NAME", b"odd", pad=False), ssnd(sine(40, 1, 2))]),
    "valid-sound-offset": form([comm(1, 40, 16, 44100), ssnd(sine(40, 1, 2), offset=6)]),
    "valid-empty-sound": form([comm(1, 0, 16, 44100), ssnd(b"")]),
    "refused-wrong-magic": b"RIFF" + form([comm(1, 4, 16, 44100), ssnd(sine(4, 1, 2))])[4:],
    "refused-short": b"FORM\0\0",
    "refused-no-comm": form([ssnd(sine(40, 1, 2))]),
    "refused-no-ssnd": form([comm(1, 40, 16, 44100)]),
    "refused-rate-8000": form([comm(1, 40, 16, 8000), ssnd(sine(40, 1, 2))]),
    "refused-rate-huge": form([comm(1, 40, 16, 4000000), ssnd(sine(40, 1, 2))]),
    "refused-bits-12": form([comm(1, 40, 12, 44100), ssnd(sine(40, 1, 2))]),
    "refused-channels-0": form([comm(0, 40, 16, 44100), ssnd(sine(40, 1, 2))]),
    "refused-channels-negative": form([comm(-3, 40, 16, 44100), ssnd(sine(40, 1, 2))]),
    "refused-ulaw": form([comm(1, 40, 16, 44100, b"ulaw"), ssnd(sine(40, 1, 2))], b"AIFC"),
    "refused-fl32-16-bit": form([comm(1, 40, 16, 44100, b"fl32"), ssnd(sine(40, 1, 2))], b"AIFC"),
    "refused-short-comm": form([chunk(b"COMM", b"\0\1\0\0"), ssnd(sine(40, 1, 2))]),
    "refused-mark-count-huge": form([comm(1, 4, 16, 44100), chunk(b"MARK", b"\xff\xff\0\1\0\0\0\0"),
                                     ssnd(sine(4, 1, 2))]),
    "refused-comt-count-huge": form([comm(1, 4, 16, 44100), chunk(b"COMT", b"\xff\xff" + b"\0" * 8),
                                     ssnd(sine(4, 1, 2))]),
    "refused-comt-text-past-chunk": form([comm(1, 4, 16, 44100),
                                          chunk(b"COMT", struct.pack(">HIhH", 1, 0, 0, 500) + b"abc"),
                                          ssnd(sine(4, 1, 2))]),
    "refused-mark-name-past-chunk": form([comm(1, 4, 16, 44100),
                                          chunk(b"MARK", struct.pack(">HhI", 1, 1, 0) + b"\xf0abc"),
                                          ssnd(sine(4, 1, 2))]),
    "refused-regn-count-huge": form([comm(1, 4, 16, 44100), chunk(b"regn", b"\x7f\xff\xff\xff" + region),
                                     ssnd(sine(4, 1, 2))]),
    "refused-appl-short": form([comm(1, 4, 16, 44100), chunk(b"APPL", b"pd"), ssnd(sine(4, 1, 2))]),
    "refused-ssnd-short": form([comm(1, 4, 16, 44100), chunk(b"SSND", b"\0\0")]),
    "damaged-form-size-huge": form([comm(1, 40, 16, 44100), ssnd(sine(40, 1, 2))], size=0xFFFFFFF0),
    "damaged-form-size-small": form([comm(1, 40, 16, 44100), ssnd(sine(40, 1, 2))], size=30),
    "damaged-ssnd-longer-than-file": form([comm(2, 100, 16, 44100), ssnd(sine(100, 2, 2))])[:-150],
    "damaged-ssnd-offset-huge": form([comm(1, 40, 16, 44100),
                                      chunk(b"SSND", struct.pack(">II", 0xFFFFFFF0, 0) + sine(40, 1, 2))]),
    "damaged-comm-frames-huge": form([comm(255, 0xFFFFFFFF, 32, 192000), ssnd(sine(40, 1, 2))]),
    "damaged-chunk-size-huge": form([comm(1, 40, 16, 44100), chunk(b"NAME", b"x")[:4] + b"\xff\xff\xff\xf0x\0",
                                     ssnd(sine(40, 1, 2))]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
