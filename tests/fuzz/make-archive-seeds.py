#!/usr/bin/env python3
"""Writes the seed corpora of the binary archive and typed-stream readers:
tests/fuzz/corpus/gnoa and tests/fuzz/corpus/typed-stream. Seeds named
"valid-..." must read; the others are damaged or hostile."""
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


def chunk(tag, payload):
    return tag + struct.pack(">I", len(payload)) + payload


GNOA = {
    "valid-list": LIST,
    "valid-dictionary": DICTIONARY,
    "valid-unicode-string": UNICODE,
    "valid-data": DATA,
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

for folder, seeds in (("gnoa", GNOA), ("typed-stream", TYPED)):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
