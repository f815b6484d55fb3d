#!/usr/bin/python3
# Writes the standard MIDI files the MIDI readers' tests put into melody
# definitions, with mido (an implementation independent of ours), and prints
# what mido reads back from each, one line per item:
#   file <name>
#   tempo <beat> <beats per minute>             track 0, in file order
#   signature <beat> <numerator> <denominator>  track 0, in file order
#   key <sharps, or minus flats>                track 0
#   beat <beat> <seconds>                       every whole beat to 8 past the last tempo
#   note <track> <key> <channel> <start beat> <start seconds> <beats> <seconds>
# A note's seconds come from mido's tick2second, walked over track 0's tempo
# changes; a note without a note-off prints -1 as its lengths.
# Usage: write-midi-fixtures.py <folder>
import os
import sys

import mido
from mido.midifiles.meta import _key_signature_encode

folder = sys.argv[1]


def beats(tpb, value):
    return int(round(value * tpb))


def track_of(tpb, events):
    """events: (beat, message) in any order; written with delta times."""
    track = mido.MidiTrack()
    last = 0
    for beat, message in sorted(events, key=lambda e: e[0]):
        tick = beats(tpb, beat)
        track.append(message.copy(time=tick - last))
        last = tick
    return track


def notes(entries, channel=0):
    """(key, start beat, length in beats) -> note-on and note-off events."""
    events = []
    for key, start, length in entries:
        events.append((start, mido.Message('note_on', note=key, velocity=90, channel=channel)))
        events.append((start + length, mido.Message('note_off', note=key, velocity=0, channel=channel)))
    return events


def tempo(bpm):
    return mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(bpm))


def write(name, tpb, tracks):
    midi = mido.MidiFile(type=1, ticks_per_beat=tpb)
    for events in tracks:
        midi.tracks.append(track_of(tpb, events))
    path = os.path.join(folder, name + '.mid')
    midi.save(path)
    report(name, path)


def report(name, path):
    midi = mido.MidiFile(path)
    tpb = midi.ticks_per_beat
    print('file %s' % name)
    changes = []
    tick = 0
    for message in midi.tracks[0]:
        tick += message.time
        if message.type == 'set_tempo':
            changes.append((tick, message.tempo))
            print('tempo %.12g %.12g' % (tick / tpb, mido.tempo2bpm(message.tempo)))
        elif message.type == 'time_signature':
            print('signature %.12g %d %d' % (tick / tpb, message.numerator, message.denominator))
        elif message.type == 'key_signature':
            print('key %d' % _key_signature_encode[message.key][0])

    def seconds(at):
        total = 0.0
        last = 0
        current = 500000
        for change_tick, change_tempo in changes:
            if change_tick > at:
                break
            total += mido.tick2second(change_tick - last, tpb, current)
            last, current = change_tick, change_tempo
        return total + mido.tick2second(at - last, tpb, current)

    # The seconds of every whole beat up to 8 beats past the last change.
    last_beat = max([tick / tpb for tick, _ in changes] + [0]) + 8
    for beat in range(int(last_beat) + 1):
        print('beat %d %.12g' % (beat, seconds(beat * tpb)))

    for index, track in enumerate(midi.tracks):
        if index == 0:
            continue
        tick = 0
        found = []
        for message in track:
            tick += message.time
            if message.type not in ('note_on', 'note_off'):
                continue
            for note in reversed(found):
                if note[0] == message.note and note[1] == message.channel:
                    if note[3] is None:
                        note[3] = tick
                    break
            if message.type == 'note_on' and message.velocity > 0:
                found.append([message.note, message.channel, tick, None])
        for key, channel, start, end in found:
            if end is None:
                print('note %d %d %d %.12g %.12g -1 -1' % (index, key, channel, start / tpb, seconds(start)))
            else:
                print('note %d %d %d %.12g %.12g %.12g %.12g' % (index, key, channel, start / tpb, seconds(start),
                                                              (end - start) / tpb, seconds(end) - seconds(start)))


melody = [(60, 0.0, 1.5), (62, 2.0, 1.0), (64, 7.5, 0.75), (65, 8.0, 2.0), (67, 10.25, 1.5), (69, 13.0, 2.5)]
conductor = [
    (0.0, tempo(100)),
    (0.0, mido.MetaMessage('time_signature', numerator=4, denominator=4)),
    (0.0, mido.MetaMessage('key_signature', key='Eb')),
    (8.0, tempo(140)),
    (8.0, mido.MetaMessage('time_signature', numerator=3, denominator=4)),
    (11.0, mido.MetaMessage('time_signature', numerator=6, denominator=8)),
    (12.5, tempo(75)),
]
# The same notes timed three ways; a tempo outside track 0 counts for nothing.
write('tempo-map', 480, [
    conductor,
    notes(melody),
    notes([(k, s + 0.25, l) for k, s, l in melody]),
    notes([(k, s + 0.5, l) for k, s, l in melody]) + [(4.0, tempo(200))],
])

write('no-tempo', 96, [
    [(0.0, mido.MetaMessage('track_name', name='Conductor'))],
    notes([(60, 0.0, 1.0), (62, 1.5, 0.5), (64, 3.0, 2.0)]),
    [],
    [],
])

write('retrigger', 480, [
    [(0.0, tempo(120))],
    [
        (0.0, mido.Message('note_on', note=60, velocity=90, channel=0)),
        (0.5, mido.Message('note_on', note=60, velocity=90, channel=1)),
        (0.75, mido.Message('note_off', note=60, velocity=0, channel=1)),
        (1.0, mido.Message('note_on', note=60, velocity=90, channel=0)),
        (1.5, mido.Message('note_off', note=60, velocity=0, channel=0)),
        (2.0, mido.Message('note_on', note=62, velocity=90, channel=1)),
        (2.25, mido.Message('note_on', note=67, velocity=80, channel=0)),
        (2.4, mido.Message('note_on', note=67, velocity=0, channel=0)),
        (2.5, mido.Message('note_on', note=64, velocity=90, channel=1)),
    ],
    [],
    [],
])

write('no-notes', 480, [
    [(0.0, tempo(90)), (0.0, mido.MetaMessage('time_signature', numerator=3, denominator=4))],
    [(0.0, mido.Message('control_change', control=7, value=100))],
    [],
    [],
])

write('tempo-steps', 480, [
    [(0.0, tempo(100)), (8.0, tempo(140))],
    notes([(60, 0.0, 1.0), (62, 9.0, 1.0)]),
    [],
    [],
])

# Thousands of notes that no note-off closes, and note-offs of notes that
# never started.
crowd = [(i / 480.0, mido.Message('note_on', note=i % 128, velocity=1 + i % 127, channel=(i // 128) % 16))
         for i in range(5000)]
orphans = [(i / 96.0, mido.Message('note_off', note=i % 128, velocity=0, channel=3)) for i in range(300)]
write('crowd', 480, [
    [(0.0, tempo(120))],
    orphans + crowd,
    notes([(70, 4.0, 1.0)], channel=3),
    [],
])
