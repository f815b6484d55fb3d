#!/usr/bin/python3
# Writes the seeds of the ReWire client record corpus into
# corpus/rewire-client: records ReWire hosts may send the ReWire client
# devices. 64-byte seeds are the second scheme's host records; the others
# are tempo map packets of the process-bridge host. "valid-..." seeds are
# read whole, "refused-..." seeds dropped.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "rewire-client")
os.makedirs(out, exist_ok=True)
VERSION = 0x02060009


def header(kind, length, version=VERSION):
    return struct.pack("<iIII", kind, length, 0, version)


def tempo_map(count, entries, marker=0, cut=0):
    body = struct.pack("<ii", marker, count) + bytes(16)
    for e in range(entries):
        body += struct.pack("<ddii", float(e), 120.0, 4, 4) + bytes(16)
    if cut:
        body = body[:-cut]
    return header(5, 16 + len(body)) + body


def host_record(kind, protocol=2, frames=512, position=4.0, rate=44100.0):
    return struct.pack("<iiiiiiddddd", kind, protocol, frames, 4, 4, 1, 0.0, 8.0, 120.0, position, rate)


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


seed("valid-tempo-map-two-entries", tempo_map(2, 2))
seed("valid-tempo-map-last", tempo_map(1, 1, marker=-1))
seed("valid-host-audio-block", host_record(1))
seed("valid-host-locate-negative", host_record(5, position=-4.0))
seed("refused-tempo-map-count-beyond", tempo_map(3, 2))
seed("refused-tempo-map-negative-count", tempo_map(-1, 0))
seed("refused-tempo-map-entry-cut", tempo_map(2, 2, cut=1))
seed("refused-tempo-map-other-version", header(5, 16, version=0x02060008))
seed("refused-host-record-63-bytes", host_record(1)[:63])
seed("refused-host-record-65-bytes", host_record(1) + b"\0")
seed("refused-host-record-protocol-3", host_record(1, protocol=3))
