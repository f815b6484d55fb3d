#!/usr/bin/python3
# Writes the seeds of the WAVE reader's fuzz corpus into corpus/wave.
# "valid-…" seeds must open, "refused-…" seeds must be refused, "damaged-…"
# seeds may open with what is valid in them. The ADPCM seeds come from sox.
import math
import os
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "wave")
os.makedirs(out, exist_ok=True)


def chunk(identifier, body, pad=True):
    data = identifier + struct.pack("<I", len(body)) + body
    if pad and len(body) % 2:
        data += b"\0"
    return data


def riff(chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt(tag, channels, rate, align, bits, extra=b""):
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra)


def sine(frames, channels, width):
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = math.sin(2 * math.pi * (i + 7 * c) / 37)
            if width == 1:
                data += struct.pack("<B", int(128 + 100 * v))
            elif width == 2:
                data += struct.pack("<h", int(30000 * v))
            elif width == 3:
                data += struct.pack("<i", int(8000000 * v))[:3]
            else:
                data += struct.pack("<i", int(2000000000 * v))
    return bytes(data)


def floats(frames, channels):
    return b"".join(struct.pack("<f", math.sin(i / 5.0 + c)) for i in range(frames) for c in range(channels))


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def sox(name, encoding, channels):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed.wav")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", str(channels), "-e", encoding, path,
                        "synth", "0.06", "sine", "440"], check=True)
        with open(path, "rb") as f:
            data = f.read()
    seed(name, data)
    return data


pcm16 = fmt(1, 1, 8000, 2, 16)
frames = chunk(b"data", sine(40, 1, 2))

# Every kind the reader reads.
seed("valid-pcm8-mono", riff([fmt(1, 1, 8000, 1, 8), chunk(b"data", sine(41, 1, 1))]))
seed("valid-pcm16-stereo", riff([fmt(1, 2, 8000, 4, 16), chunk(b"data", sine(40, 2, 2))]))
seed("valid-pcm24-stereo", riff([fmt(1, 2, 8000, 6, 24), chunk(b"data", sine(40, 2, 3))]))
seed("valid-pcm32-mono", riff([fmt(1, 1, 8000, 4, 32), chunk(b"data", sine(40, 1, 4))]))
seed("valid-float-stereo", riff([fmt(3, 2, 8000, 8, 32), chunk(b"data", floats(40, 2))]))
seed("valid-pcm16-six-channels", riff([fmt(1, 6, 8000, 12, 16), chunk(b"data", sine(20, 6, 2))]))
ms = sox("valid-ms-adpcm-stereo", "ms-adpcm", 2)
ima = sox("valid-ima-adpcm-mono", "ima-adpcm", 1)
sox("valid-ima-adpcm-stereo", "ima-adpcm", 2)

# Every chunk the reader decodes, and two it keeps undecoded.
smpl = struct.pack("<9I", 1, 2, 22675, 60, 0, 0, 0, 1, 4) + struct.pack("<6I", 7, 0, 10, 30, 0, 0) + b"abcd"
cue = struct.pack("<I", 2) + struct.pack("<II", 1, 5) + b"\0" * 16 + struct.pack("<II", 2, 9) + b"\0" * 16
adtl = (b"adtl" + chunk(b"labl", struct.pack("<I", 1) + b"Intro\0")
        + chunk(b"note", struct.pack("<I", 2) + b"Loud\0")
        + chunk(b"ltxt", struct.pack("<II", 1, 12) + b"\0" * 12 + b"Verse\0"))
regn = struct.pack("<I", 1) + b"U" * 16 + struct.pack("<5q", 0, 20, 5, 0, 0) + bytes([4]) + b"Take" + b"\0" * 27
bext = (b"Desc".ljust(256, b"\0") + b"Orvo".ljust(32, b"\0") + b"Ref".ljust(32, b"\0") + b"2026-01-01"
        + b"12:00:00" + struct.pack("<qH", 48000, 1) + b"\0" * 64 + b"\0" * 190
        + b"A=PCM,F=48000,W=16\r\nA=PCM,F=8000")
inst = bytes([60, 0, 0, 0, 127, 1, 127])
acid = struct.pack("<IHHfIHHf", 0x02, 57, 0x8000, 0.0, 8, 4, 4, 120.0)
info = b"INFO" + chunk(b"INAM", b"Name\0")
seed("valid-chunks", riff([pcm16, frames, chunk(b"smpl", smpl), chunk(b"cue ", cue), chunk(b"LIST", adtl),
                           chunk(b"regn", regn), chunk(b"bext", bext), chunk(b"inst", inst), chunk(b"acid", acid),
                           chunk(b"LIST", info), chunk(b"abcd", b"xyz")]))

# Layouts the walk must follow.
seed("valid-data-first", riff([frames, pcm16]))
seed("valid-empty-data", riff([pcm16, chunk(b"data", b"")]))
seed("valid-missing-pad", riff([pcm16, chunk(b"abcd", b"1234567", pad=False), frames]))
seed("valid-acid-22-bytes", riff([pcm16, frames, chunk(b"acid", acid[:22])]))
# A one-byte chunk after an odd one: read from the pad byte, its header
# would claim 288 bytes.
seed("valid-one-byte-chunk-after-pad",
     riff([pcm16, chunk(b"abcd", b"1234567"), chunk(b"ID3 ", b"\x09"), chunk(b"fact", struct.pack("<I", 160)),
           chunk(b"data", sine(160, 1, 2))]))


def extensible(channels, align, bits, valid, tag, suffix=b"\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71"):
    return fmt(0xFFFE, channels, 8000, align, bits, struct.pack("<HHIH", 22, valid, 3, tag) + suffix)


seed("valid-extensible-pcm24-stereo", riff([extensible(2, 6, 24, 20, 1), chunk(b"data", sine(40, 2, 3))]))
seed("valid-extensible-float-stereo", riff([extensible(2, 8, 32, 32, 3), chunk(b"data", floats(40, 2))]))

# Damaged files that still hold something valid, or fail only on reading.
seed("damaged-data-longer-than-file", riff([pcm16, b"data" + struct.pack("<I", 4000) + sine(10, 1, 2)]))
seed("damaged-riff-size-huge", riff([pcm16, frames], size=0xFFFFFFF0))
seed("damaged-riff-size-small", riff([pcm16, frames], size=20))
seed("damaged-truncated-ms-adpcm", ms[: len(ms) - 300])
seed("damaged-truncated-ima-adpcm", ima[: len(ima) - 100])
seed("damaged-odd-pcm16-data", riff([pcm16, chunk(b"data", sine(10, 1, 2) + b"\x01")]))
bad = bytearray(ms)
at = bad.find(b"data") + 8
bad[at] = 200  # a predictor beyond the coefficient table
seed("damaged-ms-adpcm-bad-predictor", bytes(bad))
bad = bytearray(ima)
at = bad.find(b"data") + 8
bad[at + 2] = 200  # a step index beyond the table
seed("damaged-ima-adpcm-bad-step-index", bytes(bad))
seed("damaged-ms-adpcm-huge-delta",
     riff([fmt(2, 1, 8000, 64, 4, struct.pack("<HHH", 32, 116, 7) + struct.pack("<14h", 256, 0, 512, -256, 0, 0,
                                                                                   192, 64, 240, 0, 460, -208,
                                                                                   392, -232)),
           chunk(b"data", bytes([0]) + struct.pack("<hhh", 32767, 32767, -32768) + b"\x77" * 57)]))

# Files the reader must refuse.
seed("refused-wrong-magic", b"RIFX" + riff([pcm16, frames])[4:])
seed("refused-short", b"RIFF\x04\0\0\0WAV")
seed("refused-extensible", riff([fmt(0xFFFE, 2, 8000, 4, 16, b"\x16\0" + b"\0" * 22), frames]))
seed("refused-extensible-ms-adpcm", riff([extensible(2, 4, 16, 16, 2), frames]))
seed("refused-extensible-valid-bits-beyond-container", riff([extensible(2, 4, 16, 24, 1), frames]))
seed("refused-extensible-cut-off", riff([fmt(0xFFFE, 2, 8000, 4, 16, b"\x16\0" + b"\0" * 8), frames]))
seed("refused-no-data", riff([pcm16]))
seed("refused-no-fmt", riff([frames]))
seed("refused-channels-0", riff([fmt(1, 0, 8000, 2, 16), frames]))
seed("refused-rate-0", riff([fmt(1, 1, 0, 2, 16), frames]))
seed("refused-bits-0", riff([fmt(1, 1, 8000, 2, 0), frames]))
seed("refused-bits-12", riff([fmt(1, 1, 8000, 2, 12), frames]))
seed("refused-data-size-minus-1", riff([pcm16, b"data\xff\xff\xff\xff" + sine(10, 1, 2)]))
seed("refused-cue-count-huge", riff([pcm16, frames, chunk(b"cue ", struct.pack("<I", 0x7FFFFFFF) + b"\0" * 24)]))
seed("refused-smpl-loop-count-huge",
     riff([pcm16, frames, chunk(b"smpl", struct.pack("<9I", 0, 0, 0, 60, 0, 0, 0, 0xFFFFFFFF, 0))]))
seed("refused-smpl-sampler-data-huge",
     riff([pcm16, frames, chunk(b"smpl", struct.pack("<9I", 0, 0, 0, 60, 0, 0, 0, 0, 0xFFFFFFF0))]))
seed("refused-regn-count-huge", riff([pcm16, frames, chunk(b"regn", struct.pack("<I", 0x10000000) + regn[4:])]))
seed("refused-adtl-unknown-entry", riff([pcm16, frames, chunk(b"LIST", b"adtl" + chunk(b"xxxx", b"1234"))]))
seed("refused-adtl-entry-past-list",
     riff([pcm16, frames, chunk(b"LIST", b"adtl" + b"labl" + struct.pack("<I", 1000) + b"\0" * 8)]))
seed("refused-adtl-ltxt-short", riff([pcm16, frames, chunk(b"LIST", b"adtl" + chunk(b"ltxt", b"\0" * 8))]))
seed("refused-list-without-type", riff([pcm16, frames, chunk(b"LIST", b"ad")]))
seed("refused-bext-cr-without-lf", riff([pcm16, frames, chunk(b"bext", bext[:602] + b"A=PCM\rB")]))
# A short "bext" chunk gives the fields it holds whole: none of 100 bytes;
# of 573 (found by the fuzzer) all but the 190 reserved bytes.
seed("valid-bext-short", riff([pcm16, frames, chunk(b"bext", bext[:100])]))
seed("valid-bext-573-bytes", riff([pcm16, frames, chunk(b"bext", bext[:573])]))
seed("refused-ms-adpcm-three-channels",
     riff([fmt(2, 3, 8000, 256, 4, struct.pack("<HHH", 32, 500, 7) + b"\0" * 28), frames]))
seed("refused-ms-adpcm-block-align-0",
     riff([fmt(2, 1, 8000, 0, 4, struct.pack("<HHH", 32, 500, 7) + b"\0" * 28), frames]))
seed("refused-ms-adpcm-frames-beyond-block",
     riff([fmt(2, 1, 8000, 64, 4, struct.pack("<HHH", 32, 60000, 7) + b"\0" * 28), frames]))
seed("refused-ima-adpcm-block-align-0", riff([fmt(17, 1, 8000, 0, 4, struct.pack("<HH", 2, 505)), frames]))
seed("refused-ima-adpcm-frames-beyond-block",
     riff([fmt(17, 2, 8000, 16, 4, struct.pack("<HH", 2, 65535)), frames]))
seed("refused-fmt-short", riff([chunk(b"fmt ", b"\x01\0\x01\0"), frames]))
