#!/usr/bin/python3
# Writes the seeds of the VST pipe record corpus into corpus/vst-pipe:
# records the VST plug-in may send the VST pipe client device. "valid-..."
# seeds are read whole, "refused-..." seeds dropped or left unread.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "vst-pipe")
os.makedirs(out, exist_ok=True)
VERSION = 0x02060009


def header(kind, length, version=VERSION):
    return struct.pack("<iIII", kind, length, 0, version)


def track_input(blocks, frames, lengths=None, count=None):
    body = bytearray(56 - 16)
    struct.pack_into("<d", body, 0, 4.0)
    struct.pack_into("<d", body, 16, -8765.0)
    struct.pack_into("<i", body, 32, blocks if count is None else count)
    for b in range(blocks):
        length = 16 + 4 * frames if lengths is None else lengths[b]
        block = bytearray(max(length, 16))
        struct.pack_into("<iiii", block, 0, length, b, 0, frames)
        for i in range(frames):
            if 16 + 4 * i + 4 <= len(block):
                struct.pack_into("<f", block, 16 + 4 * i, 0.1 * (b + 1))
        body += block
    return header(3, 16 + len(body)) + bytes(body)


def tempo_map(count, entries, marker=0):
    body = struct.pack("<ii", marker, count)
    for e in range(entries):
        body += struct.pack("<ddddii", e * 0.5, -8765.0, float(e), 120.0, 4, 4)
    return header(5, 16 + len(body)) + body


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


seed("valid-track-input-stereo", track_input(2, 64))
seed("valid-tempo-map-last", tempo_map(3, 3, marker=-1))
seed("valid-audio-block", header(2, 72) + struct.pack("<dddddiiii", 4.0, 120.0, 0.0, 8.0, 44100.0, 1, 1, 7, 8)[:56])
seed("refused-block-past-the-end", track_input(2, 64)[:-4])
seed("refused-block-length-not-whole-samples", track_input(1, 8, lengths=[46]))
seed("refused-more-blocks-than-channels", track_input(33, 1))
seed("refused-count-beyond-the-blocks", track_input(1, 8, count=5))
seed("refused-tempo-map-count-beyond", tempo_map(4, 3))
seed("refused-tempo-map-negative-count", tempo_map(-1, 0))
seed("refused-other-version", header(3, 16, version=0x02060008))
