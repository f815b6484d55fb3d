#!/usr/bin/env python3
"""Writes the seed corpora of the binary archive and typed-stream readers:
tests/fuzz/corpus/gnoa and tests/fuzz/corpus/typed-stream, and of the
melody-note archive reader: tests/fuzz/corpus/melody-note, and the binary
seeds of the key-value archive reader in tests/fuzz/corpus/keyvalue-archive.
Seeds named "valid-..." must read and "refused-..." must be refused; the
others are damaged or hostile."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i(value):
    return b"i" + struct.pack(">i", value)


def f(value):
    return b"f" + struct.pack(">f", value)


def d(value):
    return b"d" + struct.pack(">d", value)


def c(value):
    return b"c" + value


def s(text):
    return b"*" + i(len(text)) + text


def b(data):
    return b"b" + i(len(data)) + data


def graph(classes, objects, values):
    out = i(1) + i(len(classes))
    for number, (name, version) in enumerate(classes, 1):
        out += i(number) + i(version) + s(name)
    out += i(len(objects)) + b"".join(i(n) for n in objects)
    return out + values


# A list holding a string and a number, the string also under a dictionary.
LIST = graph([(b"GNList", 3), (b"GNString", 3), (b"GNNumber", 2)], [1, 2, 3],
             c(b"N") + c(b"N") + i(2) + i(2) + i(3)
             + i(1) + b(b"melody\0") + c(b"N")
             + c(b"i") + i(42))
DICTIONARY = graph([(b"GNDictionary", 0), (b"GNList", 3), (b"GNString", 3), (b"GNValue", 0)], [1, 2, 2, 3, 4],
                   i(2) + i(3)
                   + c(b"N") + c(b"N") + i(1) + i(4)
                   + c(b"N") + c(b"N") + i(1) + i(5)
                   + i(1) + b(b"frame\0") + c(b"N")
                   + c(b"R") + b(struct.pack(">4f", 1, 2, 3, 4)))
UNICODE = graph([(b"GNString", 3)], [1], i(5) + b(b"\xff\xfe") + b("Note \u266a".encode("utf-16-le") + b"\0\0") + c(b"Y"))
DATA = graph([(b"GNData", 0)], [1], i(2) + i(1) + i(8) + b(struct.pack(">2f", 0.25, 8)))
# A list holding a string and itself, as the writer writes a list that
# reaches itself.
LIST_HOLDING_ITSELF = graph([(b"GNList", 3), (b"GNString", 3)], [1, 2],
                            c(b"N") + c(b"N") + i(2) + i(2) + i(1)
                            + i(1) + b(b"melody\0") + c(b"N"))
# A dictionary holding itself under "self", and a list that holds the
# dictionary beside the root: a loop that does not pass through the root.
DICTIONARY_HOLDING_ITSELF = graph([(b"GNList", 3), (b"GNDictionary", 0), (b"GNString", 3)], [1, 2, 1, 1, 3],
                                  c(b"N") + c(b"N") + i(1) + i(2)
                                  + i(3) + i(4)
                                  + c(b"N") + c(b"N") + i(1) + i(5)
                                  + c(b"N") + c(b"N") + i(1) + i(2)
                                  + i(1) + b(b"self\0") + c(b"N"))

# Beside a root list holding a string, objects nothing refers to that hold
# each other: a list holding itself, two lists holding each other, a
# dictionary holding itself under "self". The graph reads, and the loops go
# with the read.
UNREFERENCED_LIST_HOLDING_ITSELF = graph([(b"GNList", 3), (b"GNString", 3)], [1, 2, 1],
                                         c(b"N") + c(b"N") + i(1) + i(2)
                                         + i(1) + b(b"melody\0") + c(b"N")
                                         + c(b"N") + c(b"N") + i(1) + i(3))
UNREFERENCED_LISTS_HOLDING_EACH_OTHER = graph([(b"GNList", 3), (b"GNString", 3)], [1, 2, 1, 1],
                                              c(b"N") + c(b"N") + i(1) + i(2)
                                              + i(1) + b(b"melody\0") + c(b"N")
                                              + c(b"N") + c(b"N") + i(1) + i(4)
                                              + c(b"N") + c(b"N") + i(1) + i(3))
UNREFERENCED_DICTIONARY_HOLDING_ITSELF = graph([(b"GNList", 3), (b"GNString", 3), (b"GNDictionary", 0)],
                                               [1, 2, 3, 1, 1],
                                               c(b"N") + c(b"N") + i(1) + i(2)
                                               + i(1) + b(b"self\0") + c(b"N")
                                               + i(4) + i(5)
                                               + c(b"N") + c(b"N") + i(1) + i(2)
                                               + c(b"N") + c(b"N") + i(1) + i(3))


def chunk(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


GNOA = {
    "valid-list": LIST,
    "valid-dictionary": DICTIONARY,
    "valid-unicode-string": UNICODE,
    "valid-data": DATA,
    "valid-list-holds-itself": LIST_HOLDING_ITSELF,
    "valid-dictionary-holds-itself-beside-the-root": DICTIONARY_HOLDING_ITSELF,
    "valid-list-beside-an-unreferenced-list-that-holds-itself": UNREFERENCED_LIST_HOLDING_ITSELF,
    "valid-list-beside-unreferenced-lists-that-hold-each-other": UNREFERENCED_LISTS_HOLDING_EACH_OTHER,
    "valid-list-beside-an-unreferenced-dictionary-that-holds-itself": UNREFERENCED_DICTIONARY_HOLDING_ITSELF,
    "valid-chunks": b"GNOA" + chunk(b"VRSN", struct.pack(">I", 1512)) + chunk(b"INFO", b"ab") + chunk(b"DATA", LIST),
    "truncated-list": LIST[:-3],
    "unknown-class": graph([(b"NoSuchClass", 0)], [1], b""),
    "class-not-allowed": graph([(b"GNUnarchiver", 0)], [1], b""),
    "class-number-outside": graph([(b"GNList", 3)], [7], b""),
    "object-number-outside": graph([(b"GNList", 3)], [1], c(b"N") + c(b"N") + i(1) + i(99)),
    "huge-list-count": graph([(b"GNList", 3)], [1], c(b"N") + c(b"N") + i(0x7FFFFFFF) + i(1)),
    "huge-string-length": graph([(b"GNString", 3)], [1], i(1) + b"b" + i(0x7FFFFFF0) + b"x"),
    "huge-class-count": i(1) + i(0x7FFFFFFF) + i(1),
    "no-objects": graph([], [], b""),
    "pointer-value": graph([(b"GNValue", 0)], [1], c(b"^") + b(b"\x10\x20\x30\x40\x50\x60\x70\x00")),
    "dictionary-of-numbers": graph([(b"GNDictionary", 0), (b"GNNumber", 2)], [1, 2], i(2) + i(2) + c(b"i") + i(1)),
    "dictionary-lengths-differ": graph([(b"GNDictionary", 0), (b"GNList", 3), (b"GNList", 3)], [1, 2, 3],
                                       i(2) + i(3) + c(b"N") + c(b"N") + i(1) + i(1) + c(b"N") + c(b"N") + i(0)),
    "storage-count-too-big": graph([(b"GNStorage", 1)], [1], i(4) + i(1000) + i(1) + b(b"abcd")),
    "data-length-differs": graph([(b"GNData", 0)], [1], i(0) + i(100) + b(b"ab")),
    "unicode-odd-length": graph([(b"GNString", 3)], [1], i(5) + b(b"\xff\xfe") + b(b"abc") + c(b"Y")),
    "chunk-past-the-end": b"GNOA" + b"DATA" + struct.pack(">I", 0xFFFFFFF0) + LIST[:10],
    "chunk-graph-damaged": b"GNOA" + chunk(b"DATA", LIST[:20]),
    "magic-only": b"GNOA",
    "empty": b"",
}

TYPED = {
    "valid-every-type": i(-7) + f(0.5) + d(3.25) + c(b"x") + s(b"text") + b(b"\0\1\2\3\4\5\6\7") + b(b"abc"),
    "valid-empty-values": s(b"") + b(b""),
    "huge-string": b"*" + i(0x7FFFFFFF) + b"abc",
    "negative-block": b"b" + i(-4) + b"abcd",
    "cut-length": b"b" + b"i\0\0",
    "tag-only": b"d",
    "unknown-tag": b"Z\0\0\0\0",
    "empty": b"",
}


def y(flag):
    return c(b"Y" if flag else b"N")


def note_values(version, handle=2, real=None, whole=None):
    """The values of a melody note as class version `version` wrote them: a
    note of 1 s (from 1 s to 2 s of its source wave) at 6000 cents, at the
    position of the second quarter at 120 bpm, whose time handle is object
    `handle`. `real` and `whole` may replace every float and double and every
    position and signature, for damaged notes."""
    def fl(value):
        return f(real if real is not None else value)

    def db(value):
        return d(real if real is not None else value)

    def wide(value):  # floats before version 11, doubles from it on
        return fl(value) if version < 11 else db(value)

    def n(value):
        return i(whole if whole is not None else value)

    samples = 44100.0 if version < 3 else 1.0
    out = i(0) + i(0)                                    # melody (a reference), wave segment
    if version < 10:
        out += i(0)
    out += i(handle)
    if version < 28:
        out += y(False)                                  # the silence flag
    if version < 7:
        out += y(False)
    out += db(1.0) + db(2.0) if version >= 11 else fl(1.0 * samples) + fl(2.0 * samples)
    if version >= 16:
        out += fl(0.28284) + fl(0.14142)
    if version >= 17:
        out += fl(0.3) + fl(0.2)
    out += y(False) + fl(1.0) + fl(0.5) + fl(0.25) + fl(1.0)
    if version < 27:
        out += fl(0.0)
    out += fl(1.0) + fl(0.5) + fl(0.0) + fl(0.0)
    if version < 24:
        out += y(False)
    out += y(False)
    if version >= 18:
        out += y(False)
    out += fl(6000.0) + fl(0.0) + fl(0.0) + fl(1.0) + fl(1.0) + fl(1.0)
    out += fl(0.05 * samples) + fl(0.05 * samples) + fl(1.0)
    if version >= 20:
        out += fl(0.0)
    if 19 <= version <= 28:
        out += fl(0.0)
    if version >= 13:
        out += y(True)
    if version < 3:
        out += fl(0.0)
    if version < 12:
        out += wide(0.0) + fl(0.0)
    out += i(0)
    if version >= 2:
        out += y(False)
    if version >= 4:
        out += n(3072) + wide(0.5)
        if version == 4:
            out += fl(0.0)
    if version >= 5:
        out += n(3072)
    if version >= 6:
        out += n(3072) + n(4) + n(4)
    if version >= 5:
        out += wide(120.0) + wide(0.0)
    if version >= 14:
        out += db(0.0)
    if version >= 8:
        out += wide(120.0) + wide(0.5) + n(3072) + n(4) + n(4)
    if 9 <= version <= 14:
        out += i(0)
    if version >= 22:
        out += db(0.0)
    if version >= 23:
        out += db(1.0)
    if version >= 24:
        out += y(False) + y(False)
    if version >= 25:
        out += fl(0.0)
    if version >= 26:
        out += db(1.0)
    if version >= 28:
        out += n(0)
    if version >= 30:
        out += fl(-12000.0)
    return out


def handle_values(points):
    """A time handle (object 2) at speed 1 holding a bezier segment (object 3)
    through the points, and the segment."""
    handle = i(3) + d(0.7853981633974483) + d(1.0) + i(1)
    segment = b"".join(d(x) + d(y_) for x, y_ in points) + y(True) + y(True) + y(False) + y(True) + i(2)
    return handle + segment


NOTE_CLASSES = [(b"SVMelodyNote", 30), (b"SVBezierTimeHandle", 4), (b"RKBezierSegment", 4)]
LINE = [(1.0, 1.0), (4.0 / 3.0, 4.0 / 3.0), (5.0 / 3.0, 5.0 / 3.0), (2.0, 2.0)]


def note_graph(version, values=None, points=LINE):
    classes = [(b"SVMelodyNote", version)] + NOTE_CLASSES[1:]
    return graph(classes, [1, 2, 3], (values if values is not None else note_values(version)) + handle_values(points))


NAN = float("nan")
INF = float("inf")
MELODY_NOTE = {"valid-version-%02d" % version: note_graph(version) for version in range(31)}
MELODY_NOTE.update({
    "valid-without-handle": graph(NOTE_CLASSES[:1], [1], note_values(30, handle=0)),
    "refused-version-31": note_graph(31, note_values(30)),
    "refused-version-negative": note_graph(-1, note_values(30)),
    "refused-root-not-allowed": graph([(b"SVWaveSegment", 13)], [1], i(0)),
    "refused-melody-not-allowed": graph(NOTE_CLASSES[:1] + [(b"SVMelody", 0)], [1, 2],
                                        i(2) + note_values(30, handle=0)[5:]),
    "damaged-truncated": note_graph(30)[:150],
    "damaged-handle-of-another-class": graph([(b"SVMelodyNote", 30), (b"GNString", 3)], [1, 2],
                                             note_values(30) + i(1) + b(b"handle\0") + y(False)),
    "damaged-handle-is-the-note": graph(NOTE_CLASSES[:1], [1], note_values(30, handle=1)),
    "damaged-handle-outside": graph(NOTE_CLASSES[:1], [1], note_values(30, handle=99)),
    "damaged-not-a-number": note_graph(30, note_values(30, real=NAN, whole=-0x80000000)),
    "damaged-infinite": note_graph(30, note_values(30, real=INF, whole=0x7FFFFFFF)),
    "damaged-old-infinite": note_graph(7, note_values(7, real=-INF, whole=0x7FFFFFFF)),
    "damaged-huge-values": note_graph(30, note_values(30, real=3.0e38, whole=0x7FFFFFF0)),
    "damaged-handle-folded": note_graph(20, note_values(20), [(2.0, 2.0), (0.0, 3.0), (3.0, 0.0), (1.0, 1.0)]),
    "damaged-handle-not-a-number": note_graph(24, note_values(24), [(NAN, 1.0), (1.0, NAN), (INF, 2.0), (2.0, -INF)]),
})

# The key-value reader takes a binary graph whose root is the archive
# dictionary; a list in its place, even one that holds itself, is refused.
KEYVALUE_ARCHIVE = {
    "refused-typed-stream-root-a-list-that-holds-itself": LIST_HOLDING_ITSELF,
    # An archive dictionary whose objects are one empty list, and beside
    # them under "loop" a list that holds itself: the archive reads, and
    # what its objects did not take of the dictionary goes with its loop.
    "valid-typed-stream-archive-beside-a-list-that-holds-itself": graph(
        [(b"GNDictionary", 0), (b"GNList", 3), (b"GNString", 3), (b"GNNumber", 2)],
        [1, 2, 2, 3, 3, 2, 2, 1, 2, 2, 3, 3, 4, 3],
        i(2) + i(3)
        + c(b"N") + c(b"N") + i(2) + i(4) + i(5)
        + c(b"N") + c(b"N") + i(2) + i(6) + i(7)
        + i(1) + b(b"objects\0") + c(b"N")
        + i(1) + b(b"loop\0") + c(b"N")
        + c(b"N") + c(b"N") + i(1) + i(8)
        + c(b"N") + c(b"N") + i(1) + i(7)
        + i(9) + i(10)
        + c(b"N") + c(b"N") + i(2) + i(11) + i(12)
        + c(b"N") + c(b"N") + i(2) + i(13) + i(14)
        + i(1) + b(b"@id\0") + c(b"N")
        + i(1) + b(b"@isa\0") + c(b"N")
        + c(b"i") + i(0)
        + i(1) + b(b"GNList\0") + c(b"N")),
}

for folder, seeds in (("gnoa", GNOA), ("typed-stream", TYPED), ("melody-note", MELODY_NOTE),
                      ("keyvalue-archive", KEYVALUE_ARCHIVE)):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
