#!/usr/bin/python3
# Writes the seeds of the ReWire program corpus into corpus/rewire: device
# information, the mask of listened channels, the event count the program
# claims, its events. "valid-…" seeds must open, "refused-…" seeds must not.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "rewire")
os.makedirs(out, exist_ok=True)


def info(name, channels, stereo_pairs=(), capacity=16, channel_names=None):
    names = channel_names or [("%s %d" % (name.decode(), c + 1)).encode() for c in range(min(max(channels, 0), 256))]
    fields = b"".join(n[:32].ljust(32, b"\0") for n in names).ljust(256 * 32, b"\0")
    pairs = [0, 0, 0, 0]
    for p in stereo_pairs:
        pairs[p // 32] |= 1 << (p % 32)
    return name[:32].ljust(32, b"\0") + struct.pack("<i", channels) + fields + struct.pack("<4I", *pairs) + struct.pack("<i", capacity)


def event(kind, bus=0, channel=0, status=0, d1=0, d2=0, flag=0, position=0, value=0):
    return struct.pack("<iBBBBBBHiii", kind, bus, channel, status, d1, d2, flag, 0, position, value, 0)


def seed(name, device, enabled, claimed, events=b""):
    with open(os.path.join(out, name), "wb") as f:
        f.write(device + struct.pack("<Ii", enabled, claimed) + events)


transport = (event(13, value=90000) + event(12, d1=3, d2=8) + event(14, position=15360, value=30720, flag=1)
             + event(11, position=46080) + event(15) + event(16) + event(101))
seed("valid-stereo-box", info(b"Drum Box", 8, (1,)), 0x0C, 7, transport)
seed("valid-unterminated-names", info(b"N" * 32, 4, channel_names=[b"x" * 32] * 4), 0xFF, 0)
seed("valid-claims-more-events-than-room", info(b"Box", 2, capacity=2), 0x3, 100000, transport)
seed("valid-negative-event-count", info(b"Box", 2), 0x1, -7, transport)
seed("valid-huge-event-capacity", info(b"Box", 256, capacity=0x7FFFFFFF), 0xFFFFFFFF, 3, transport)
seed("valid-unknown-events", info(b"Box", 2), 0x1, 2, event(-5) + event(9999, position=-1))
seed("valid-negative-positions", info(b"Box", 2), 0x1, 2, event(11, position=-100) + event(14, position=-1, value=-2))
seed("refused-too-many-channels", info(b"Huge", 300), 0x1, 0)
seed("refused-negative-channels", info(b"Neg", -4), 0x1, 0)
seed("refused-own-family", info(b"Sonavire Bridge", 2), 0x1, 0)
seed("damaged-truncated-info", info(b"Cut", 8)[:100], 0, 0)
