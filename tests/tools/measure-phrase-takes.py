"""Measures the demo soundbank's phrases where a program played them.

Usage: measure-phrase-takes.py TRUTH-FILE RENDER-WAVE FRAMES TAKE... [same:A:B...]

RENDER-WAVE is what the instrument played live into the device that renders
buffers of FRAMES frames in real time; RENDER-WAVE.times holds a line per
buffer, "<first frame> <seconds>", its start on the monotonic clock. A TAKE
names a stretch of sound and the phrase it should hold (its index in the
truth tables, from 0):

  live:NAME:PHRASE:PRESS:RELEASE  the render between the monotonic seconds
                                  of a key's press and its release (+0.5 s)
  file:NAME:PHRASE:PATH           a whole sound file, as an export wrote it
  silent:NAME:PRESS:RELEASE       the render there must stay silent
  within:NAME:FROM:DONE:LIMIT     the first sound after the monotonic
                                  seconds FROM starts at most LIMIT seconds
                                  before DONE

For each sounding take the phrase starts with its first sample above 1e-3
(for a live take: the delay after the press is printed); aubio's "hfc"
onset detector must find exactly one onset within 15 ms after each note of
the table, and nothing else, and aubio's YIN must hear each note's body
within 5 cents of the table. same:A:B asks that takes A and B hold the same
phrase: note by note within 2 cents of each other, onsets within one
detector hop and a millisecond. Prints one line per take and ends with 1 on
the first disagreement it reports.
"""
import importlib.util
import json
import os
import sys

import aubio
import numpy
import soundfile

_helpers = importlib.util.spec_from_file_location(
    'check_demo_soundbank', os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-demo-soundbank.py'))
demo = importlib.util.module_from_spec(_helpers)
_helpers.loader.exec_module(demo)

AUDIBLE = 1e-3
SILENT = 1e-4
ONSET_LATENESS = 0.015
SAME_CENTS = 2.0
HOP = 128
AFTER_RELEASE = 0.5


def onsets_of(data, rate):
    """The seconds of every onset aubio's "hfc" detector finds."""
    detector = aubio.onset('hfc', 1024, HOP, int(rate))
    found = []
    for position in range(0, len(data) - HOP, HOP):
        if detector(numpy.ascontiguousarray(data[position:position + HOP])):
            found.append(detector.get_last() / rate)
    return found


def measure(name, phrase, samples, rate, problems):
    """Onsets and cents of the phrase that starts with the first audible
    sample of `samples` (one channel), checked against its table."""
    loud = numpy.nonzero(numpy.abs(samples) > AUDIBLE)[0]
    if not len(loud):
        problems.append('%s: silent' % name)
        return None
    first = int(loud[0])
    data = numpy.ascontiguousarray(samples[first:])
    onsets = onsets_of(data, rate)
    length = phrase['notes'][-1]['offset']
    onsets = [seconds for seconds in onsets if seconds < length]
    wanted = [note['onset'] for note in phrase['notes']]
    if len(onsets) != len(wanted):
        problems.append('%s: %d onsets heard, the table has %d' % (name, len(onsets), len(wanted)))
    else:
        for number, (heard, table) in enumerate(zip(onsets, wanted)):
            if not 0.0 <= heard - table <= ONSET_LATENESS:
                problems.append('%s: note %d starts at %.4f s, the table at %.4f s' % (name, number + 1, heard, table))
    cents = []
    for number, note in enumerate(phrase['notes']):
        start, end = demo.note_body(note)
        heard, _ = demo.heard_cents(data, rate, start, end)
        table = demo.expected_cents(phrase, note, 0)
        if heard is None:
            problems.append('%s: note %d: no pitch heard' % (name, number + 1))
            cents.append(None)
            continue
        cents.append(heard)
        if abs(heard - table) > demo.PLAYED_TOLERANCE_CENTS:
            problems.append('%s: note %d heard %.1f cents, the table %.1f' % (name, number + 1, heard, table))
    return {'first': first, 'onsets': onsets, 'cents': cents, 'rate': rate}


def main(arguments):
    truth = json.load(open(arguments[0]))['phrases']
    render, frames = arguments[1], int(arguments[2])
    samples, rate = soundfile.read(render, dtype='float32', always_2d=True)
    starts = [float(line.split()[1]) for line in open(render + '.times') if line.strip()]
    mono = numpy.ascontiguousarray(samples[:, 0])
    loudest = numpy.abs(samples).max(axis=1)

    def frame_of(seconds):
        buffer = max(0, int(numpy.searchsorted(starts, seconds, side='right')) - 1)
        return int(buffer * frames + min(frames - 1, max(0, (seconds - starts[buffer]) * rate)))

    def time_of(frame):
        return starts[min(frame // frames, len(starts) - 1)] + (frame % frames) / rate

    problems = []
    measured = {}
    for take in arguments[3:]:
        kind, name, rest = take.split(':', 2)
        if kind == 'live':
            phrase, press, release = rest.split(':')
            begin, end = frame_of(float(press)), frame_of(float(release) + AFTER_RELEASE)
            result = measure(name, truth[int(phrase)], mono[begin:end], rate, problems)
            if result:
                delay = time_of(begin + result['first']) - float(press)
                print('%s: sounds %.1f ms after the press' % (name, delay * 1000.0))
                if delay < -0.001:
                    problems.append('%s: sounds before its press' % name)
        elif kind == 'file':
            phrase, path = rest.split(':', 1)
            data, file_rate = soundfile.read(path, dtype='float32', always_2d=True)
            result = measure(name, truth[int(phrase)], numpy.ascontiguousarray(data[:, 0]), file_rate, problems)
        elif kind == 'silent':
            press, release = rest.split(':')
            begin, end = frame_of(float(press)), frame_of(float(release) + AFTER_RELEASE)
            peak = float(loudest[begin:end].max()) if end > begin else 0.0
            print('%s: peak %.6f' % (name, peak))
            if end <= begin or peak > SILENT:
                problems.append('%s: sounds (peak %.6f)' % (name, peak))
            continue
        elif kind == 'within':
            since, done, limit = (float(value) for value in rest.split(':'))
            begin = frame_of(since)
            sounding = numpy.nonzero(loudest[begin:] > AUDIBLE)[0]
            if not len(sounding):
                problems.append('%s: silent' % name)
                continue
            took = done - time_of(begin + int(sounding[0]))
            print('%s: done %.3f s after its sound started (allowed %.3f s)' % (name, took, limit))
            if took > limit:
                problems.append('%s: done %.3f s after its sound started, not within %.3f s' % (name, took, limit))
            continue
        elif kind == 'same':
            a, b = measured.get(name), measured.get(rest)
            if not a or not b:
                problems.append('same %s %s: a take was not measured' % (name, rest))
                continue
            before = len(problems)
            hop = HOP / min(a['rate'], b['rate'])
            for number, (x, y) in enumerate(zip(a['onsets'], b['onsets'])):
                if abs(x - y) > hop + 0.001:
                    problems.append('%s and %s: note %d starts at %.4f and %.4f s' % (name, rest, number + 1, x, y))
            if len(a['onsets']) != len(b['onsets']):
                problems.append('%s and %s: %d and %d onsets' % (name, rest, len(a['onsets']), len(b['onsets'])))
            for number, (x, y) in enumerate(zip(a['cents'], b['cents'])):
                if x is not None and y is not None and abs(x - y) > SAME_CENTS:
                    problems.append('%s and %s: note %d at %.1f and %.1f cents' % (name, rest, number + 1, x, y))
            print('%s and %s: %s' % (name, rest, 'the same phrase' if len(problems) == before else 'differ'))
            continue
        else:
            problems.append('unknown take %s' % take)
            continue
        if result:
            measured[name] = result
            print('%s: onsets %s s; cents %s' % (
                name, ' '.join('%.4f' % seconds for seconds in result['onsets']),
                ' '.join('-' if cents is None else '%.1f' % cents for cents in result['cents'])))
    for problem in problems:
        print('FAILED ' + problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
