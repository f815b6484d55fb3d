"""Listens to the demo soundbank's phrases as a listener would.

Usage: check-demo-soundbank.py BANK-FOLDER TRUTH-FILE

BANK-FOLDER holds the bank's entries extracted from the archive. For every
phrase of the truth tables it reads the WAVE file with python3-soundfile
(rate, channel count), finds the "acid" loop chunk where the table asks for
one, and has aubio's YIN detector follow the pitch through every note body
of a pitched phrase: the median of the frames whose whole analysis window
lies inside the body must be within 10 cents of the table's pitch (a
stereo phrase's channels each). Prints one line per phrase and ends with 1
on the first disagreement it reports.
"""
import json
import math
import struct
import sys

import aubio
import numpy
import soundfile

TOLERANCE_CENTS = 10.0
HOP = 128


def loop_beats(path):
    data = open(path, 'rb').read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        if tag == b'acid':
            body = data[at + 8:at + 8 + size]
            flags, beats = struct.unpack('<I', body[:4])[0], struct.unpack('<i', body[12:16])[0]
            return beats if not flags & 1 else -beats
        at += 8 + size + (size & 1)
    return 0


def note_body(note):
    length = note['offset'] - note['onset']
    return note['onset'] + 0.25 * length, note['offset'] - 0.15 * length


def heard_cents(samples, rate, start, end):
    """The median MIDI pitch (in cents) YIN hears in [start, end) seconds."""
    window = 1024 if rate <= 48000 else 2048
    detector = aubio.pitch('yin', window, HOP, int(rate))
    detector.set_unit('midi')
    detector.set_tolerance(0.2)
    first = max(0, int(start * rate) - 2 * window)
    last = min(len(samples), int(end * rate) + HOP)
    heard = []
    position = first
    while position + HOP <= last:
        midi = float(detector(samples[position:position + HOP])[0])
        window_end = position + HOP
        window_start = window_end - window
        if window_start >= start * rate and window_end <= end * rate and midi > 0:
            heard.append(midi * 100.0)
        position += HOP
    return (float(numpy.median(heard)), len(heard)) if heard else (None, 0)


def main():
    folder, truth_file = sys.argv[1], sys.argv[2]
    truth = json.load(open(truth_file))
    failures = []
    for phrase in truth['phrases']:
        path = folder + phrase['path']
        samples, rate = soundfile.read(path, dtype='float32', always_2d=True)
        info = soundfile.info(path)
        problems = []
        if rate != phrase['rate'] or samples.shape[1] != phrase['channels'] or info.subtype != 'PCM_16':
            problems.append('reads as %d Hz, %d channels, %s' % (rate, samples.shape[1], info.subtype))
        if samples.shape[0] != phrase['frames']:
            problems.append('holds %d frames, not %d' % (samples.shape[0], phrase['frames']))
        if loop_beats(path) != phrase['loopBeats']:
            problems.append('loops over %d beats, not %d' % (loop_beats(path), phrase['loopBeats']))
        checked = 0
        if phrase['pitched']:
            for channel in range(samples.shape[1]):
                shift = 0.0
                if phrase['channels'] == 2:
                    shift = (-0.5 if channel == 0 else 0.5) * phrase['detune']
                data = numpy.ascontiguousarray(samples[:, channel])
                for index, note in enumerate(phrase['notes']):
                    start, end = note_body(note)
                    cents, frames = heard_cents(data, rate, start, end)
                    wanted = note['midi'] * 100.0 + note['cents']
                    if cents is None:
                        problems.append('note %d: no pitch heard' % (index + 1))
                    elif abs(cents - wanted) > TOLERANCE_CENTS:
                        problems.append('note %d (channel %d): heard %.1f cents, table %.1f (%+.1f)'
                                        % (index + 1, channel, cents, wanted, cents - wanted))
                    if phrase['channels'] == 2 and cents is not None and abs(cents - wanted - shift) > TOLERANCE_CENTS:
                        problems.append('note %d: channel %d not %+.1f cents off' % (index + 1, channel, shift))
                    checked += 1
        if problems:
            failures.append(phrase['path'] + ': ' + '; '.join(problems))
        print('%s: %d Hz, %d channels, %d note bodies heard' % (phrase['path'], rate, samples.shape[1], checked))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
