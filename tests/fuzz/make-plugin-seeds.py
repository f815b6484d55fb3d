#!/usr/bin/env python3
"""Writes the seeds of the plug-in fuzz corpora: bank, preset and
parameter-state images of the test plug-ins (corpus/vst-bank), outputs of the
plug-in test program (corpus/plugin-test-output) and small ELF shared objects
for the symbol check (corpus/plugin-symbols)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
GAIN, CHUNK = 0x47614E31, 0x43686B31


def write(folder, name, data):
    path = os.path.join(HERE, 'corpus', folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), 'wb') as f:
        f.write(data)


def record(uid, name, values, params=None):
    head = struct.pack('>4si4siiii', b'CcnK', 0, b'FxCk', 1, uid, 7, len(values) if params is None else params)
    return head + struct.pack('>28s', name) + struct.pack('>%df' % len(values), *values)


def bank(uid, programs, current=0, count=None):
    out = struct.pack('>4si4siiiii124x', b'CcnK', 0, b'FxBk', 1, uid, 7, len(programs) if count is None else count,
                      current)
    return out + b''.join(programs)


def chunk_bank(uid, chunk, stated=None):
    return struct.pack('>4si4siiiii124xI', b'CcnK', 0, b'FBCh', 1, uid, 7, 1, 0,
                       len(chunk) if stated is None else stated) + chunk


programs = [record(GAIN, b'Sound %d' % p, [0.125 * p, 0.5]) for p in range(8)]
good = bank(GAIN, programs, 3)
write('vst-bank', 'valid-bank', good)
write('vst-bank', 'valid-state', good + bytes([0x80, 0, 0, 5]))
write('vst-bank', 'valid-preset', record(GAIN, b'Alone', [0.25, 0.75]))
write('vst-bank', 'valid-preset-name-without-zero', record(GAIN, b'N' * 28, [0.25, 0.75]))
write('vst-bank', 'valid-chunk', chunk_bank(CHUNK, struct.pack('<4f', 0.1, 0.2, 0.3, 0.4)))
write('vst-bank', 'refused-foreign-bank', bank(0x12345678, programs))
write('vst-bank', 'refused-count', bank(GAIN, programs[:7]))
write('vst-bank', 'refused-record-params', bank(GAIN, programs[:7] + [record(GAIN, b'x', [0.5, 0.5], 3)]))
write('vst-bank', 'refused-cut', good[:-1])
write('vst-bank', 'refused-chunk-size', chunk_bank(CHUNK, b'\0' * 16, 0xFFFFFFFF))
write('vst-bank', 'refused-preset-params', record(GAIN, b'x', [0.5, 0.5], 0x7FFFFFFF))
write('vst-bank', 'refused-empty', b'')

MARKER = b'{E6E3E535-892F-40cc-A733-606E675B2D91}'
ARCHIVE = b'''<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>objects</key>
	<array>
		<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNList</string>
		<key>count</key><integer>1</integer><key>@0</key><integer>1</integer></dict>
		<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNAudioPlugInDescription</string>
		<key>title</key><string>Gain</string><key>identifier</key><string>Gain.so-47614e31</string>
		<key>validationState</key><integer>3</integer>
		<key>@supportedChannelFormats</key><integer>2</integer></dict>
		<dict><key>@id</key><integer>2</integer><key>@isa</key><string>GNList</string>
		<key>count</key><integer>1</integer><key>@0</key><integer>3</integer></dict>
		<dict><key>@id</key><integer>3</integer><key>@isa</key><string>GNAudioPlugInChannelFormat</string>
		<key>inputChannelFormat</key><integer>2</integer><key>outputChannelFormat</key><integer>2</integer></dict>
	</array>
</dict>
</plist>
'''
write('plugin-test-output', 'valid-log-marker-archive', b'Testing Gain.so\n' + MARKER + ARCHIVE)
write('plugin-test-output', 'valid-archive-alone', ARCHIVE)
write('plugin-test-output', 'refused-log-alone', b'Testing Gain.so\nit crashed\n')
write('plugin-test-output', 'refused-marker-alone', MARKER)
write('plugin-test-output', 'refused-foreign-class', MARKER + ARCHIVE.replace(b'GNAudioPlugInDescription',
                                                                                b'GNAudioVSTPlugIn'))
write('plugin-test-output', 'damaged-cut-archive', MARKER + ARCHIVE[:len(ARCHIVE) // 2])
# A list that holds itself beside its description: the description is
# taken, and the rest of the graph goes with its loop.
FIRST_LIST = b'<key>count</key><integer>1</integer><key>@0</key><integer>1</integer>'
assert ARCHIVE.count(FIRST_LIST) == 1
write('plugin-test-output', 'valid-list-that-holds-itself-beside-a-description', MARKER + ARCHIVE.replace(
    FIRST_LIST, b'<key>count</key><integer>2</integer><key>@0</key><integer>1</integer><key>@1</key><integer>0</integer>'))
# The descriptions come as a list: a dictionary in its place is refused
# whole, with the list under it that holds itself.
write('plugin-test-output', 'refused-root-a-dictionary-holding-a-list-that-holds-itself', MARKER + b'''<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>objects</key>
	<array>
		<dict><key>@id</key><integer>0</integer><key>@isa</key><string>GNDictionary</string>
		<key>@keys</key><integer>1</integer><key>@objects</key><integer>2</integer></dict>
		<dict><key>@id</key><integer>1</integer><key>@isa</key><string>GNList</string>
		<key>count</key><integer>1</integer><key>0</key><string>descriptions</string></dict>
		<dict><key>@id</key><integer>2</integer><key>@isa</key><string>GNList</string>
		<key>count</key><integer>1</integer><key>@0</key><integer>3</integer></dict>
		<dict><key>@id</key><integer>3</integer><key>@isa</key><string>GNList</string>
		<key>count</key><integer>1</integer><key>@0</key><integer>3</integer></dict>
	</array>
</dict>
</plist>
''')


def elf(symbol):
    names = b'\0' + symbol + b'\0'
    symbols = b'\0' * 24 + struct.pack('<IBBHQQ', 1, 0x12, 0, 1, 0x1000, 16)
    dynsym_offset = 64
    dynstr_offset = dynsym_offset + len(symbols)
    sections_offset = dynstr_offset + len(names)
    sections_offset += (-sections_offset) % 8
    header = struct.pack('<16sHHIQQQIHHHHHH', b'\x7fELF\x02\x01\x01' + b'\0' * 9, 3, 62, 1, 0, 0, sections_offset,
                         0, 64, 0, 0, 64, 3, 0)
    sections = b'\0' * 64
    sections += struct.pack('<IIQQQQIIQQ', 0, 11, 2, 0, dynsym_offset, len(symbols), 2, 1, 8, 24)
    sections += struct.pack('<IIQQQQIIQQ', 0, 3, 2, 0, dynstr_offset, len(names), 0, 0, 1, 0)
    body = header + symbols + names
    return body + b'\0' * (sections_offset - len(body)) + sections


write('plugin-symbols', 'valid-entry', elf(b'VSTPluginMain'))
write('plugin-symbols', 'valid-main', elf(b'main'))
write('plugin-symbols', 'refused-other-symbol', elf(b'notAPlugIn'))
write('plugin-symbols', 'refused-cut', elf(b'VSTPluginMain')[:100])
damaged = bytearray(elf(b'VSTPluginMain'))
struct.pack_into('<I', damaged, 64 + 24, 0xFFFFFF)  # the symbol's name beyond its table
write('plugin-symbols', 'refused-name-outside', bytes(damaged))
write('plugin-symbols', 'refused-not-elf', b'#!/bin/sh\necho hello\n')
