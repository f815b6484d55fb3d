#!/usr/bin/python3
# Writes the seeds of the MIDI file reader's fuzz corpus into corpus/midi.
# "valid-…" seeds must parse, "refused-…" seeds must fail.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "midi")
os.makedirs(out, exist_ok=True)

END = b"\x00\xff\x2f\x00"


def header(tracks, division=480, fmt=1, extra=b""):
    body = struct.pack(">HHH", fmt, tracks, division) + extra
    return b"MThd" + struct.pack(">I", len(body)) + body


def track(events, length=None):
    return b"MTrk" + struct.pack(">I", len(events) if length is None else length) + events


def smf(*tracks, division=480):
    return header(len(tracks), division) + b"".join(track(t) for t in tracks)


conductor = (b"\x00\xff\x03\x09Conductor" + b"\x00\xff\x51\x03\x07\xa1\x20" + b"\x00\xff\x58\x04\x04\x02\x18\x08"
             + b"\x00\xff\x59\x02\xfd\x01" + b"\x00\xff\x54\x05\x60\x00\x00\x00\x00" + b"\x00\xff\x00\x02\x00\x07"
             + b"\x00\xff\x7f\x03\x00\x00\x41" + END)
notes = (b"\x00\xc0\x05" + b"\x00\x90\x3c\x64" + b"\x60\x3c\x00" + b"\x81\x80\x00\x40\x50" + b"\x10\xb0\x07\x64"
         + b"\x00\xe0\x00\x40" + b"\x00\xd0\x30" + b"\x00\xa0\x3c\x10" + END)
sysex = b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7" + b"\x00\xf0\x02\x43\x10" + b"\x00\x03\x01\x02\xf7" + END
system = b"\x00\xf2\x10\x20\x00\xf1\x33\x00\xf3\x01\x00\xf8\x00\xfa\x00\xfc" + END

seeds = {
    "valid-no-tracks": header(0),
    "valid-one-track": smf(notes),
    "valid-format-1": smf(conductor, notes, sysex),
    "valid-system-messages": smf(system),
    "valid-long-header": header(1, extra=b"\0\0") + track(notes),
    "valid-smpte-division": smf(notes, division=0xE728),
    "valid-meta-running-status": smf(b"\x00\xff\x01\x01a\x00\x2f\x00\x00"),
    "valid-trailing-bytes": smf(notes) + b"RIFFjunk",
    "valid-declared-length-wrong": header(1) + track(notes, length=3),
    # Tempo maps: two tempi and a signature change, a tempo of no length,
    # a change far out, and thousands of changes.
    "valid-tempo-steps": smf(b"\x00\xff\x51\x03\x09\x27\xc0" + b"\x00\xff\x58\x04\x04\x02\x18\x08"
                             + b"\x9e\x00\xff\x51\x03\x06\x8e\x77" + b"\x00\xff\x58\x04\x03\x02\x18\x08" + END),
    "valid-tempo-zero": smf(b"\x00\xff\x51\x03\x00\x00\x00" + END),
    "valid-tempo-far": smf(b"\x00\xff\x51\x03\x07\xa1\x20" + b"\xff\xff\xff\x7f\xff\x51\x03\x06\x1a\x80" + END),
    "valid-tempo-crowd": smf(b"".join(b"\x10\xff\x51\x03" + struct.pack(">I", 400000 + i * 37)[1:] for i in range(5000))
                             + END),
    "refused-empty": b"",
    "refused-no-mthd": b"RIFF" + smf(notes)[4:],
    "refused-header-short": b"MThd\0\0\0\4\0\1\0\1",
    "refused-header-cut": b"MThd\0\0\0\6\0\1",
    "refused-header-huge": b"MThd\xff\xff\xff\xff\0\1\0\1\1\xe0",
    "refused-no-mtrk": header(1) + b"XTrk\0\0\0\4" + END,
    "refused-missing-track": header(3) + track(notes),
    "refused-no-end-of-track": smf(b"\x00\x90\x3c\x64"),
    "refused-cut-in-event": smf(notes)[:-6],
    "refused-escaped-sysex": smf(b"\x00\xf7\x01\x7e" + END),
    "refused-undefined-status": smf(b"\x00\xf4\x00\x00" + END),
    "refused-no-running-status": smf(b"\x00\x3c\x40\x00" + END),
    "refused-tempo-short": smf(b"\x00\xff\x51\x02\x07\xa1" + END),
    "refused-time-signature-short": smf(b"\x00\xff\x58\x03\x04\x02\x18" + END),
    "refused-key-signature-short": smf(b"\x00\xff\x59\x01\x00" + END),
    "refused-smpte-short": smf(b"\x00\xff\x54\x04\x00\x00\x00\x00" + END),
    "refused-sequence-number-odd": smf(b"\x00\xff\x00\x01\x00" + END),
    "refused-meta-huge": smf(b"\x00\xff\x01\x8f\xff\xff\x7fabc"),
    "refused-sysex-huge": smf(b"\x00\xf0\x8f\xff\xff\x7f\x01\x02"),
    "refused-delta-endless": smf(b"\x00" + b"\xff" * 64),
    "refused-delta-five-bytes": smf(b"\x81\x81\x81\x81\x00\xff\x2f\x00"),
    "refused-two-bytes-after-delta": smf(b"\x00\xc0\x01"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
