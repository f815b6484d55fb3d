#!/usr/bin/python3
# Writes the seeds of the bridge record corpus into corpus/bridge-record:
# records the bridge plug-in may send the bridge client device. "valid-..."
# seeds are accepted, "refused-..." seeds ignored or reported.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "bridge-record")
os.makedirs(out, exist_ok=True)
VERSION = 0x30001


def record(kind, frames=0, channels=0, playing=0, mask=0, length=92, first=VERSION):
    data = bytearray(max(length, 92))
    struct.pack_into("<Ii", data, 0, first, kind)
    struct.pack_into("<ii", data, 32, mask, frames)
    struct.pack_into("<ii", data, 40, channels, playing)
    struct.pack_into("<d", data, 16, 44100.0)
    struct.pack_into("<d", data, 68, 120.0)
    struct.pack_into("<ii", data, 84, 4, 4)
    return bytes(data[:length])


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


seed("valid-audio-block", record(1, frames=2048, playing=1, mask=0xFF))
seed("valid-more-audio", record(2))
seed("valid-host-stopped", record(0))
seed("valid-track-set-up", record(3, mask=0xF))
seed("valid-host-input-stereo", record(4, frames=256, channels=2, length=92 + 256 * 2 * 4))
seed("valid-host-input-one-sample-short", record(4, frames=256, channels=2, length=92 + 256 * 2 * 4 - 4))
seed("valid-host-input-beyond-the-buffers", record(4, frames=4096, channels=1, length=92 + 4096 * 4))
seed("valid-two-words", record(5, length=8))
seed("valid-largest", record(1, frames=2048, length=65696))
seed("refused-one-byte-more", record(1, length=65697))
seed("refused-seven-bytes", record(1, length=7))
seed("refused-other-version", record(1, first=0x30002))
