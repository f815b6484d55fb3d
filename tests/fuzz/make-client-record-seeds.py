#!/usr/bin/python3
# Writes the seeds of the client record corpus into corpus/client-record:
# records a host may send a client device. "valid-..." seeds must be
# accepted, "refused-..." seeds dropped.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "client-record")
os.makedirs(out, exist_ok=True)
VERSION = 0x02060009


def header(kind, length, third=0, version=VERSION):
    return struct.pack("<iIII", kind, length, third, version)


def seed(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


seed("valid-short-record", header(3, 72) + struct.pack("<i", 1) + bytes(52))
seed("valid-bare-header", header(7, 16))
seed("valid-trailing-bytes", header(2, 20) + bytes(12))
seed("valid-bridge-answer", header(1, 65696) + bytes(65696 - 16))
seed("refused-other-version", header(3, 72, version=0x02060008) + bytes(56))
seed("refused-third-field", header(3, 72, third=1) + bytes(56))
seed("refused-length-beyond", header(3, 65697) + bytes(65696 - 16))
seed("refused-length-below-header", header(3, 8) + bytes(56))
seed("refused-truncated", header(3, 72)[:10])
