"""Listens to the demo soundbank's phrases as a listener would.

Usage: check-demo-soundbank.py BANK-FOLDER TRUTH-FILE
       check-demo-soundbank.py --write-midi TRUTH-FILE FIRST-KEY MIDI-FILE
       check-demo-soundbank.py --played WAVE TRUTH-FILE FIRST-KEY FRAMES MIDI-FILE
       check-demo-soundbank.py --live WAVE TRUTH-FILE PHRASE FRAMES STAMPS
       check-demo-soundbank.py --recorded WAVE TRUTH-FILE PHRASE
       check-demo-soundbank.py --pressed WAVE TRUTH-FILE FRAMES PRESSES
       check-demo-soundbank.py --voices WAVE TRUTH-FILE FRAMES STAMPS MODE

BANK-FOLDER holds the bank's entries extracted from the archive. For every
phrase of the truth tables it reads the WAVE file with python3-soundfile
(rate, channel count), finds the "acid" loop chunk where the table asks for
one, and has aubio's YIN detector follow the pitch through every note body
of a pitched phrase: the median of the frames whose whole analysis window
lies inside the body must be within 10 cents of the table's pitch (a
stereo phrase's channels each). Prints one line per phrase and ends with 1
on the first disagreement it reports.

--write-midi writes, with mido, a standard MIDI file of two tracks: a tempo
track (100 bpm, 140 bpm from bar 6) and one note on per phrase, phrase i on
key FIRST-KEY + i, held for the phrase's length, the phrases 4.6 s apart off
any beat. It prints each note on's key and time as mido reads the file back.

--played listens to WAVE, the instrument's recording of that MIDI file
played on the null device in buffers of FRAMES frames: each key's phrase
must start in the buffer of its note on (mido's time), a pitched phrase
within one period of its first note (the processed playback's first
grain), and sound nothing before it, and aubio must hear every note of a pitched phrase within 5
cents of its table, the note bodies counted from that buffer's start and
their times stretched by the phrase's tempo over the instrument's (120 bpm).
Prints one line per key with the cents heard and ends with 1 on any
disagreement.

--live listens to WAVE, what the instrument played live into a device
that renders buffers of FRAMES frames in real time; WAVE.times holds a
line per buffer, "<first frame> <seconds>", its start on the monotonic
clock. STAMPS holds the monotonic seconds of the key's note on ("on
<seconds>"), of its note off if it was released ("off <seconds>"), and of
the quit ("quit <seconds>"). Phrase number PHRASE of the truth tables
(from 0) is the key's phrase; held, it starts again after its length when
its table gives it loop beats, else it sounds once and is silent after.
Checked: the sound starts no earlier than 1 ms before the note on's stamp
and within 2 buffers (2 x FRAMES at the WAVE's rate) + 1 ms of it, and a
period of its first note for a pitched phrase (its first grain); with
"on-delivered" (the monotonic seconds by which the port had delivered the
note on) the 2 buffers are the device's: from the one rendering at the
stamp to the end of the first to begin after the delivery; aubio
hears every note the recording holds whole within 5 cents of its table; and within 3 ms of each note's start, its end (the
release's fade for a released key) and each loop point no step from sample
to sample is larger than s + p/32, s the largest step in the note's steady
part (10 ms in from either end), p its peak. Prints the onset delay, the
cents heard and the steps found, and ends with 1 on any disagreement.

--recorded listens to WAVE, another program's recording of one key whose
phrase is number PHRASE of the truth tables (from 0) or has the path PHRASE, with silence before the key:
the phrase starts where the sound starts (less its first note's onset), and
aubio must hear every note of the phrase, each within 5 cents of its table.
Prints the cents heard and ends with 1 when the recording is silent or ends
before the phrase, or a note is not heard or off.

--pressed listens to WAVE, the instrument's live recording (as for --live,
with WAVE.times beside it) of keys pressed one after the other. PRESSES is
a JSON list, one object per press in time order: "phrase" (its path in
the truth tables), "on" and "off" (monotonic seconds of the press and the
release), and optionally "stretch" (the phrase's times multiplied by it:
the tempo's effect), "cents" (every note shifted by it), "start_allowance"
(seconds the sound may start later than a key would: a preview makes its
phrase when it is asked for), and "gain_db"
with "relative_to" (the level of every note heard whole, its RMS over its
body, lies within 0.1 dB of "gain_db" above the same note of press number
"relative_to", counted from 0).
Optionally also "passes" (the phrase heard that many times one after the
other, each from the end of the one before's play range, its length in
whole quarter notes: a preview that cycles), "then" (a list of phrase paths
heard after it, each from the end of the one before's play range: a folder
played through; the first note of each rises within two buffers of its
place, the wrap crossing over one) and "mapped" (cents by pitch class, "0" C
to "11" B, added to the notes of that class: a phrase mapped onto another
scale), "moved" (cents by note number, from 0, added to that note: a note
transposed in the editor) and "removed" (note numbers, from 0, that do not
sound: notes deleted in the editor, silent from 10 ms after their start
to 10 ms before their end; the note after one starts after a gap),
"shifted" (seconds by note number, from 0, added to that note's onset: a
note whose start a stretch in the editor moved), "spacing" (the seconds
between two notes' starts as aubio's onset detector hears them from the
first sound to the release: the median of the intervals between the onsets
it finds, at least two of them, within 15 ms) and "start" (the phrase's
position in seconds where the key starts playing it: the notes that end
by then do not sound, one sounding across it sounds from there on, and the
first sound is that position's, without a first grain's period).
Each press is heard from its "on" up to the next one's: the sound starts
no earlier than 1 ms before "on" and within 2 buffers + 1 ms after it,
and one period of its first note for a pitched phrase (the processed
playback's first grain). Where the rendering device's key list WAVE.keys
lists the key queued for the press ("<key> on <after> <before>": the
monotonic seconds between which the instrument queued it; key 128 a
preview's start, its phrase made, so without "start_allowance"), the 2 buffers
count from the device's own buffers instead, so that however late the
window system handed the press over the verdict stays the same: the
sound starts no earlier than the buffer that was rendering when the key
was queued and no later than one buffer + 1 ms (and the first grain) after
the start of the first buffer that began after it;
each note starts at the table's onset x stretch after the first note, to
within one buffer (measured where the sound rises out of the silence
between notes); aubio hears every note that ends before the release
within 5 cents of its table + "cents"; no step above s + p/32 within 3 ms
of a note's start, its end or the release's fade (where the sound ends);
the sound has ended 250 ms after the release (with the key list, after
the instrument was given the release, its line "<key> off <after>
<before>"; a preview's fade is listed so under key 128) and stays silent
up to the next press, or up to "until" (monotonic seconds) when the press has one
(the time it ended is printed). A press with "like" (the
number of an earlier press of the same phrase, from 0) must also play as
that one did: the same notes heard, each within 2 cents of that press's
pitch, each start after a gap within one buffer of that press's. Prints
one line per press and ends with 1 on any disagreement.

--voices listens to WAVE, the instrument's live recording (WAVE.times
beside it) of two keys: phrase 0 of the truth tables on its key from the
"first" stamp of STAMPS, phrase 1 on another from the "second" stamp, both
held up to the "off" stamp, each at the instrument's tempo (120 bpm): its
times stretched by its own tempo over it. Each note's level is the peak of a
Hann window's spectrum within 1.5 % of its pitch over its body; a note whose
pitch lies within 3 % of a harmonic (1 to 4) of a note of the other phrase
sounding at the same time, or between the pitches of two notes of the other
phrase of which one follows the other without a gap meanwhile, is not
measured. The second phrase begins within 2 buffers + 1 ms of its stamp, or
with "second-delivered" (when the port had delivered it) up to the end of
the first buffer to begin after that. The first phrase's notes heard
whole before the second key set the reference level. MODE "multi": every
note of the first phrase heard whole after the second phrase began is at
most 6 dB below the reference; "solo": every such note is at least 30 dB
below it (the first key has ended). Either way every note of the second
phrase is at most 12 dB below the reference. Prints the levels and ends
with 1 on any disagreement.
"""
import json
import math
import struct
import sys

import aubio
import mido
import numpy
import soundfile

TOLERANCE_CENTS = 10.0
PLAYED_TOLERANCE_CENTS = 5.0
TICKS_PER_BEAT = 480
# (tick, microseconds per quarter note): 100 bpm, then 140 bpm from bar 6.
TEMPO_MAP = [(0, 600000), (20 * TICKS_PER_BEAT, 428571)]
PHRASE_SPACING = 4.6
FIRST_NOTE_ON = 0.3137
HOP = 128
# The instrument's tempo when nothing sets another: a phrase of another
# tempo plays at this tempo over its own.
INSTRUMENT_TEMPO = 120.0
# How far the median interval between onsets aubio hears may lie from the
# one expected, in seconds: a few of its hops.
SPACING_TOLERANCE = 0.015
ONSET_HOP = 256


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


def at_tempo(phrase, tempo=INSTRUMENT_TEMPO):
    """The phrase's notes as the instrument plays them at `tempo`: their
    times stretched by the phrase's own tempo over that one."""
    stretch = phrase['tempo'] / tempo
    if stretch == 1.0:
        return phrase
    notes = [dict(note, onset=note['onset'] * stretch, offset=note['offset'] * stretch) for note in phrase['notes']]
    return dict(phrase, notes=notes)


def onsets_heard(data, rate, begin, end):
    """The frames in [begin, end) where aubio's onset detector (its default
    method) hears a note start."""
    detector = aubio.onset('default', 4 * ONSET_HOP, ONSET_HOP, int(rate))
    found = []
    for position in range(begin, end - ONSET_HOP + 1, ONSET_HOP):
        if detector(data[position:position + ONSET_HOP])[0]:
            found.append(begin + int(detector.get_last()))
    return found


def note_body(note):
    length = note['offset'] - note['onset']
    return note['onset'] + 0.25 * length, note['offset'] - 0.15 * length


def hertz_of(note, cents=0.0):
    """The note's pitch in Hz, shifted by `cents`."""
    return 440.0 * 2.0 ** ((note['midi'] - 69 + (note.get('cents', 0.0) + cents) / 100.0) / 12.0)


def first_grain(phrase, cents=0.0):
    """How much later than its note a pitched phrase begins to sound, in
    seconds: the processed playback centres its first grain one pitch
    period after the start of the phrase, reading the phrase's start there,
    so the grain's window rises over what lies before the start (nothing)
    for one period of the first note."""
    if not phrase['pitched']:
        return 0.0
    return 1.0 / hertz_of(phrase['notes'][0], cents)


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
                    shift = expected_cents(phrase, note, channel) - wanted
                    if phrase['channels'] == 2 and cents is not None and abs(cents - wanted - shift) > TOLERANCE_CENTS:
                        problems.append('note %d: channel %d not %+.1f cents off' % (index + 1, channel, shift))
                    checked += 1
        if problems:
            failures.append(phrase['path'] + ': ' + '; '.join(problems))
        print('%s: %d Hz, %d channels, %d note bodies heard' % (phrase['path'], rate, samples.shape[1], checked))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


def expected_cents(phrase, note, channel):
    """The pitch a channel of the phrase holds in the note, in cents."""
    shift = 0.0
    if phrase['channels'] == 2:
        shift = (-0.5 if channel == 0 else 0.5) * phrase['detune']
    return note['midi'] * 100.0 + note['cents'] + shift


def seconds_to_tick(seconds):
    """The tick of a time, through the tempo map."""
    elapsed = 0.0
    for index, (tick, tempo) in enumerate(TEMPO_MAP):
        end = TEMPO_MAP[index + 1][0] if index + 1 < len(TEMPO_MAP) else None
        length = mido.tick2second(end - tick, TICKS_PER_BEAT, tempo) if end is not None else None
        if length is None or seconds < elapsed + length:
            return tick + int(round(mido.second2tick(seconds - elapsed, TICKS_PER_BEAT, tempo)))
        elapsed += length
    return 0


def note_ons(midi_file):
    """(key, seconds) of every note on, as mido plays the file."""
    played = []
    elapsed = 0.0
    for message in mido.MidiFile(midi_file):
        elapsed += message.time
        if message.type == 'note_on' and message.velocity > 0:
            played.append((message.note, elapsed))
    return played


def write_midi(truth_file, first_key, midi_file):
    truth = json.load(open(truth_file))
    tempo_track = mido.MidiTrack()
    previous = 0
    for tick, tempo in TEMPO_MAP:
        tempo_track.append(mido.MetaMessage('set_tempo', tempo=tempo, time=tick - previous))
        previous = tick
    events = []
    for index, phrase in enumerate(truth['phrases']):
        start = FIRST_NOTE_ON + PHRASE_SPACING * index
        length = phrase['frames'] / phrase['rate']
        events.append((seconds_to_tick(start), 1, mido.Message('note_on', note=first_key + index, velocity=127)))
        events.append((seconds_to_tick(start + length), 0,
                       mido.Message('note_off', note=first_key + index, velocity=0)))
    events.sort(key=lambda event: (event[0], event[1]))
    note_track = mido.MidiTrack()
    previous = 0
    for tick, _, message in events:
        note_track.append(message.copy(time=tick - previous))
        previous = tick
    song = mido.MidiFile(type=1, ticks_per_beat=TICKS_PER_BEAT)
    song.tracks.append(tempo_track)
    song.tracks.append(note_track)
    song.save(midi_file)
    for key, seconds in note_ons(midi_file):
        print('key %d at %.6f s' % (key, seconds))
    return 0


def heard_offsets(data, rate, phrase, channel, problems):
    """The cents by which aubio hears each note of the phrase off its table
    in DATA, one channel that starts where the phrase starts; a note not
    heard, or heard more than 5 cents off, adds a line to PROBLEMS."""
    offsets = []
    for number, note in enumerate(phrase['notes']):
        start, end = note_body(note)
        cents, _ = heard_cents(data, rate, start, end)
        wanted = expected_cents(phrase, note, channel)
        if cents is None:
            problems.append('note %d: no pitch heard' % (number + 1))
            continue
        offsets.append(cents - wanted)
        if abs(cents - wanted) > PLAYED_TOLERANCE_CENTS:
            problems.append('note %d (channel %d): heard %.1f cents, table %.1f (%+.1f)'
                            % (number + 1, channel, cents, wanted, cents - wanted))
    return offsets


def check_played(wave, truth_file, first_key, frames, midi_file):
    truth = json.load(open(truth_file))
    samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
    failures = []
    for key, seconds in note_ons(midi_file):
        index = key - first_key
        if index < 0 or index >= len(truth['phrases']):
            failures.append('key %d: no phrase of the bank' % key)
            continue
        phrase = at_tempo(truth['phrases'][index])
        problems = []
        # The note on sounds from the start of its buffer; before it the
        # last phrase has ended.
        begin = (int(seconds * rate) // frames) * frames
        first_onset = int(round(phrase['notes'][0]['onset'] * rate))
        loudest = numpy.abs(samples).max(axis=1)
        before = loudest[max(0, begin - frames):begin]
        if len(before) and before.max() > 1e-4:
            problems.append('sounds %.5f before the buffer of its note on' % before.max())
        audible = numpy.nonzero(loudest[begin:begin + first_onset + 2 * frames] > 1e-3)[0]
        if not len(audible):
            problems.append('silent in the buffer of its note on')
        elif audible[0] > first_onset + 64 + first_grain(phrase) * rate:
            problems.append('sounds from frame %d of its buffer, not %d (first grain: %d frames more)'
                            % (audible[0], first_onset, first_grain(phrase) * rate))
        heard_notes = []
        if phrase['pitched']:
            for channel in range(phrase['channels']):
                data = numpy.ascontiguousarray(samples[begin:, channel])
                heard_notes += heard_offsets(data, rate, phrase, channel, problems)
        print('key %d: %s from %.4f s (note on at %.4f s), %d notes heard, cents off: %s'
              % (key, phrase['path'], begin / rate, seconds, len(heard_notes),
                 ' '.join('%+.1f' % off for off in heard_notes) or '-'))
        if problems:
            failures.append('key %d (%s): %s' % (key, phrase['path'], '; '.join(problems)))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


STEADY_MARGIN = 0.010
EDGE = 0.003
SILENT = 1e-5


def check_live(wave, truth_file, index, frames, stamps_file):
    phrase = json.load(open(truth_file))['phrases'][index]
    samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
    starts = [float(line.split()[1]) for line in open(wave + '.times') if line.strip()]
    stamps = {}
    for line in open(stamps_file):
        if line.strip():
            name, seconds = line.split()
            stamps[name] = float(seconds)
    problems = []
    if len(starts) * frames != len(samples):
        problems.append('%d frames for %d buffers of the time table' % (len(samples), len(starts)))
    loudest = numpy.abs(samples).max(axis=1)
    sounding = numpy.nonzero(loudest > SILENT)[0]
    if not len(sounding):
        print('FAILED silent')
        return 1

    time_of, frame_of = buffer_clock(starts, frames, rate)
    first = int(sounding[0])
    begin = first - int(round(phrase['notes'][0]['onset'] * rate))
    # The stamp counts whole milliseconds, so the sound may start up to 1 ms
    # before it; at the latest it starts 2 buffers + 1 ms after it, and its
    # first grain's period. With the moment the port had delivered it
    # ("on-delivered"), the 2 buffers are the device's own: from the buffer
    # rendering at the stamp to the end of the first one to begin after the
    # delivery, however late the delivery came.
    delay = time_of(first) - stamps['on']
    latest = 2.0 * frames / rate + 0.001 + first_grain(phrase)
    print('onset %.3f ms after the note on\'s stamp (allowed: -1 .. %.3f ms; stamp to delivery %.3f ms)'
          % (delay * 1000.0, latest * 1000.0, (stamps.get('on-delivered', stamps['on']) - stamps['on']) * 1000.0))
    if 'on-delivered' in stamps:
        earliest, last, taken_first, taken_last = taking_buffers(starts, frames, stamps['on'] - 0.001,
                                                                 stamps['on-delivered'])
        last += int(round((0.001 + first_grain(phrase)) * rate))
        if first < earliest or first > last:
            problems.append('sounds at frame %d, outside %d .. %d: buffers %d .. %d met the note on and one more '
                            'buffer + 1 ms + its first grain may pass' % (first, earliest, last, taken_first,
                                                                          taken_last))
    elif delay < -0.001 or delay > latest:
        problems.append('sounds %.3f ms after its note on\'s stamp, outside -1 .. %.3f ms'
                        % (delay * 1000.0, latest * 1000.0))

    # Where the key's sound may go on: up to its release, or the quit.
    released = frame_of(stamps['off']) if 'off' in stamps else None
    last = frame_of(stamps['quit']) if 'quit' in stamps else len(samples)
    last = min(last, len(samples))
    if released is not None:
        after = numpy.nonzero(loudest[released:last] > SILENT)[0]
        sound_end = released + int(after[-1]) + 1 if len(after) else released
        if sound_end + int(EDGE * rate) >= last:
            problems.append('still sounds when the program quits')
        last = min(last, sound_end)
    steps = numpy.abs(numpy.diff(samples, axis=0)).max(axis=1)
    edge = int(EDGE * rate)
    margin = int(STEADY_MARGIN * rate)
    length = phrase['frames'] / phrase['rate']
    data = numpy.ascontiguousarray(samples[:, 0])
    heard = []
    edges = []
    passes = 0
    while begin + int(passes * length * rate) < last:
        loop = begin + int(round(passes * length * rate))
        for number, note in enumerate(phrase['notes']):
            start = loop + int(round(note['onset'] * rate))
            end = loop + int(round(note['offset'] * rate))
            cut = released is not None and start < released < end
            if start >= last:
                break
            # Ended by the release: the fade up to the silence is its end.
            if cut:
                end = last
            whole = end + edge < len(samples) and (cut or end <= last)
            body_end = released if cut else end
            if body_end - margin <= start + margin:
                continue
            s = float(steps[start + margin:body_end - margin].max())
            p = float(loudest[start:body_end].max())
            limit = s + p / 32.0
            if p <= SILENT:
                problems.append('pass %d note %d: silent' % (passes + 1, number + 1))
                continue
            checked = [('start', start, start)]
            if passes and number == 0:
                checked.append(('loop point', loop, loop))
            if whole:
                checked.append(('release' if cut else 'end', released if cut else end, end))
            for name, low, high in checked:
                lo, hi = max(1, low - edge), min(len(steps), high + edge)
                worst = float(steps[lo - 1:hi].max())
                edges.append(worst / limit)
                if worst > limit:
                    problems.append('pass %d note %d: step %.5f at its %s, above %.5f (s %.5f, p %.4f)'
                                    % (passes + 1, number + 1, worst, name, limit, s, p))
            if phrase['pitched'] and not cut and end <= last:
                seconds = (start - loop) / rate, (end - loop) / rate
                body = note_body({'onset': seconds[0], 'offset': seconds[1]})
                cents, _ = heard_cents(data[loop:], rate, body[0], body[1])
                wanted = expected_cents(phrase, note, 0)
                if cents is None:
                    problems.append('pass %d note %d: no pitch heard' % (passes + 1, number + 1))
                    continue
                heard.append(cents - wanted)
                if abs(cents - wanted) > PLAYED_TOLERANCE_CENTS:
                    problems.append('pass %d note %d: heard %.1f cents, table %.1f (%+.1f)'
                                    % (passes + 1, number + 1, cents, wanted, cents - wanted))
        passes += 1
        if phrase['loopBeats'] <= 0:
            break
    if phrase['loopBeats'] <= 0:
        after = begin + int(round((length + STEADY_MARGIN) * rate))
        if after < last and loudest[after:last].max() > SILENT:
            problems.append('sounds on after its end: %.5f' % loudest[after:last].max())
    print('%d notes heard, cents off: %s' % (len(heard), ' '.join('%+.1f' % off for off in heard) or '-'))
    print('%d edges, largest step %.2f of its limit' % (len(edges), max(edges) if edges else 0.0))
    for problem in problems:
        print('FAILED ' + problem)
    return 1 if problems else 0


def check_recorded(wave, truth_file, index):
    phrases = json.load(open(truth_file))['phrases']
    phrase = phrases[int(index)] if index.isdigit() else next(one for one in phrases if one['path'] == index)
    samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
    sounding = numpy.nonzero(numpy.abs(samples).max(axis=1) > SILENT)[0]
    if not len(sounding):
        print('FAILED silent')
        return 1
    begin = int(sounding[0]) - int(round(phrase['notes'][0]['onset'] * rate))
    problems = []
    if begin + phrase['notes'][-1]['offset'] * rate > len(samples):
        problems.append('the phrase is not recorded whole')
    data = numpy.ascontiguousarray(samples[max(0, begin):, 0])
    heard = heard_offsets(data, rate, phrase, 0, problems)
    print('sound from %.4f s; %d of %d notes heard, cents off: %s'
          % (sounding[0] / rate, len(heard), len(phrase['notes']), ' '.join('%+.1f' % off for off in heard) or '-'))
    for problem in problems:
        print('FAILED ' + problem)
    return 1 if problems else 0


# The release reaches the instrument through the window system and the
# table's tracking of the pointer: the sound must have ended this long
# after the server took it, or after the instrument was given it where the
# key list says when.
RELEASE_SILENCE = 0.250
# The voice's fade at a release (OVVoice), in frames.
RELEASE_FADE = 64
# Two presses of the same phrase heard alike: each note's pitch within this.
SAME_CENTS = 2.0


def buffer_clock(starts, frames, rate):
    """time_of(frame) and frame_of(seconds) through the device's time table
    (a time between buffers falls on the next buffer's start)."""
    def time_of(frame):
        return starts[min(frame // frames, len(starts) - 1)] + (frame % frames) / rate

    def frame_of(seconds):
        buffer = max(0, numpy.searchsorted(starts, seconds, side='right') - 1)
        return int(buffer * frames + min(frames - 1, max(0, (seconds - starts[buffer]) * rate)))
    return time_of, frame_of


def taking_buffers(starts, frames, queued_after, queued_before):
    """The frames between which a key queued between the two moments
    (monotonic seconds) starts to sound, by the device's time table: from
    the start of the buffer that was rendering when it was queued (that
    buffer may still take it) to the end of the first buffer that began
    after it (at the latest that one takes it), and the two buffers' numbers.
    However late the key was handed over, these are the buffers it met."""
    taken_first = max(0, int(numpy.searchsorted(starts, queued_after, side='right')) - 1)
    taken_last = int(numpy.searchsorted(starts, queued_before, side='left'))
    return taken_first * frames, (taken_last + 1) * frames, taken_first, taken_last


def abuts(before, after):
    """Whether `after` starts where `before` ends or earlier, with no gap:
    the truth's times of notes that abut may differ in their last bits
    (2.1 after 2.0999999999999996), so a gap is a microsecond or more."""
    return after['onset'] - before['offset'] < 1e-6


def rises(loudest, begin, end, threshold, quiet):
    """The frames in [begin, end) where the level rises above `threshold`
    after at least `quiet` frames at or below it (or at `begin`)."""
    above = loudest[begin:end] > threshold
    found = [begin] if above.size and above[0] else []
    for index in numpy.flatnonzero(above[1:] & ~above[:-1]) + 1:
        if index >= quiet and not above[index - quiet:index].any():
            found.append(begin + int(index))
    return found


def play_range(phrase):
    """How long the instrument plays the phrase before it loops or the next
    one follows, in seconds: its length in quarter notes at its tempo,
    rounded to whole ones (a fraction of at least 0.51 rounds up), at least
    one."""
    quarters = phrase['frames'] / phrase['rate'] * phrase['tempo'] / 60.0
    return max(1, int(quarters + 0.49)) * 60.0 / phrase['tempo']


def edited(phrase, press):
    """The phrase as the editor left it for the press: the notes of "moved"
    shifted by their cents (whole semitones counted in the note's MIDI
    pitch, which the steps at a joined note's end are measured by), those
    of "removed" left out, those of "shifted" starting later by their
    seconds, and those that end by "start" left out, the one sounding
    across it cut there. The times stay the phrase's own."""
    moved = press.get('moved', {})
    removed = set(press.get('removed', []))
    shifted = press.get('shifted', {})
    start = press.get('start', 0.0)
    if not moved and not removed and not shifted and not start:
        return phrase
    notes = []
    for index, note in enumerate(phrase['notes']):
        if index in removed:
            continue
        note = dict(note)
        note['onset'] += shifted.get(str(index), 0.0)
        if note['offset'] <= start:
            continue
        note['onset'] = max(note['onset'], start)
        cents = note['cents'] + moved.get(str(index), 0.0)
        semitones = int(round(cents / 100.0))
        note['midi'] += semitones
        note['cents'] = cents - 100.0 * semitones
        notes.append(note)
    return dict(phrase, notes=notes)


def queued_keys(path):
    """The keys pressed and let go, from the rendering device's key list
    beside the recording: (key, down, queued after, queued before), the
    times in monotonic seconds, for each line "<key> on|off <after>
    <before>"; empty when there is no list."""
    try:
        lines = open(path).read().splitlines()
    except OSError:
        return []
    keys = []
    for line in lines:
        fields = line.split()
        if len(fields) == 4 and fields[1] in ('on', 'off'):
            keys.append((int(fields[0]), fields[1] == 'on', float(fields[2]), float(fields[3])))
    return keys


def keys_of_press(keys, presses, number):
    """The key queued for press `number` and its release: the first key
    queued after the press before it was let go, not 0.1 s before the
    press (the press is stamped once the server has taken it, and the
    program may queue the key before the stamp is read; a key the program
    queued itself before, as an export does, is not the press's), and
    before the next press, as (after, before), and the first release of
    that key after it up to the next press, the same way or None. None when
    no key was queued (a play button, not a key). A key the program queues
    later (as a control changed between presses may) is not the press's."""
    after = max(presses[number - 1]['off'] if number > 0 else 0.0, presses[number]['on'] - 0.1)
    before = presses[number + 1]['on'] if number + 1 < len(presses) else float('inf')
    found = [key for key in keys if key[1] and after <= key[2] < before]
    if not found:
        return None
    key, _, on_after, on_before = found[0]
    releases = [(one[2], one[3]) for one in keys if one[0] == key and not one[1] and on_after <= one[2] < before]
    return (on_after, on_before), (releases[0] if releases else None)


def pressed_at(keys, presses, number):
    """When press `number` took effect: its stamp, or when the program
    queued its key if that came first. The stamp is read once the server has
    taken the press; on a loaded machine the program can read the press,
    queue its key and sound it before the stamping process runs again, and
    that sound is the press's, not the one before's."""
    key = keys_of_press(keys, presses, number)
    return min(presses[number]['on'], key[0][0]) if key else presses[number]['on']


def check_pressed(wave, truth_file, frames, presses_file):
    phrases = json.load(open(truth_file))['phrases']
    presses = json.load(open(presses_file))
    samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
    starts = [float(line.split()[1]) for line in open(wave + '.times') if line.strip()]
    keys = queued_keys(wave + '.keys')
    failures = []
    # The RMS of each note heard whole, by press and note.
    levels = [{} for press in presses]
    if len(starts) * frames != len(samples):
        failures.append('%d frames for %d buffers of the time table' % (len(samples), len(starts)))
    time_of, frame_of = buffer_clock(starts, frames, rate)
    loudest = numpy.abs(samples).max(axis=1)
    steps = numpy.abs(numpy.diff(samples, axis=0)).max(axis=1)
    data = numpy.ascontiguousarray(samples[:, 0])
    edge = int(EDGE * rate)
    margin = int(STEADY_MARGIN * rate)
    heard_by_press = []
    for number, press in enumerate(presses):
        recorded = next(one for one in phrases if one['path'] == press['phrase'])
        phrase = edited(recorded, press)
        stretch = press.get('stretch', 1.0)
        shift = press.get('cents', 0.0)
        name = 'press %d (%s)' % (number + 1, press.get('name', phrase['path']))
        problems = []
        pressed = pressed_at(keys, presses, number)
        low = max(0, frame_of(pressed - 0.002))
        high = frame_of(pressed_at(keys, presses, number + 1) - 0.002) if number + 1 < len(presses) else len(samples)
        if 'until' in press:
            high = min(high, frame_of(press['until']))
        key = keys_of_press(keys, presses, number)
        # The release takes effect once the instrument has it: with the key
        # list, however late the window system handed it over.
        release = key[1] if key else None
        released = frame_of(release[0] if release else press['off'])
        sounding = numpy.flatnonzero(loudest[low:high] > SILENT)
        if not len(sounding):
            failures.append(name + ': silent')
            heard_by_press.append(([], []))
            continue
        first = low + int(sounding[0])
        delay = time_of(first) - pressed
        # A later start has the phrase before it under its first grain's
        # window: the sound rises at once.
        lag = first_grain(phrase, shift) if not press.get('start') else 0.0
        latest = 2.0 * frames / rate + 0.001 + lag + press.get('start_allowance', 0.0)
        if key is None:
            if delay < -0.001 or delay > latest:
                problems.append('sounds %.3f ms after the press, outside -1 .. %.3f ms'
                                % (delay * 1000.0, latest * 1000.0))
        else:
            # The key reached the instrument when the window system handed
            # it over, however late that was: the buffer rendering then, or
            # the first one to start after it was queued, takes it, and the
            # sound rises in that buffer or the next, after its first grain.
            # A preview is listed once its phrase is made: no allowance.
            queued_after, queued_before = key[0]
            earliest, last, taken_first, taken_last = taking_buffers(starts, frames, queued_after, queued_before)
            last += int(round((0.001 + lag) * rate))
            print('%s: the instrument took the key %.3f ms after the press, the sound rose %.3f ms after that'
                  % (name, (queued_after - press['on']) * 1000.0, (time_of(first) - queued_after) * 1000.0))
            if delay < -0.001:
                problems.append('sounds %.3f ms before the press' % (-delay * 1000.0))
            if first < earliest or first > last:
                problems.append('sounds at frame %d, outside %d .. %d: buffers %d .. %d took the key and one more '
                                'buffer + 1 ms + %.3f ms may pass' % (first, earliest, last, taken_first, taken_last,
                                                                      lag * 1000.0))
        begin = first - int(round((phrase['notes'][0]['onset'] * stretch + lag) * rate))
        if begin < 0:
            # A later start leaves the phrase's beginning before the press.
            failures.append(name + ': pressed before the recording holds the phrase\'s beginning')
            heard_by_press.append(([], []))
            continue
        # The release takes effect where the sound fades out.
        heard_after = numpy.flatnonzero(loudest[released:high] > SILENT)
        sound_end = released + (int(heard_after[-1]) + 1 if len(heard_after) else 0)
        fade_start = max(released, sound_end - RELEASE_FADE)
        peak = float(loudest[first:released].max()) if released > first else 0.0
        measured = rises(loudest, first, released, peak / 20.0, int(0.004 * rate))
        heard, spacing, edges = [], [], []
        # The phrase again for each further pass (Cycle), then the phrases
        # that follow it (Folder), each from where the one before ends.
        segments = [(phrase, 0.0)]
        length = play_range(phrase) * stretch
        for repeat in range(1, press.get('passes', 1)):
            segments.append((phrase, repeat * length))
        following_start = length * press.get('passes', 1)
        for path in press.get('then', []):
            following = next(one for one in phrases if one['path'] == path)
            segments.append((following, following_start))
            following_start += play_range(following) * stretch
        mapped = press.get('mapped', {})
        for part, (played, later) in enumerate(segments):
            # A phrase that follows another starts with its own first grain.
            grain = first_grain(played, shift) - lag if played is not phrase else 0.0
            part_begin = begin + int(round((later + grain) * rate))
            for index, note in enumerate(played['notes']):
                start = part_begin + int(round(note['onset'] * stretch * rate))
                end = part_begin + int(round(note['offset'] * stretch * rate))
                if start >= fade_start:
                    break
                cut = end > fade_start
                # A note after a gap starts where the sound rises out of it.
                after_gap = (index > 0 or part > 0) and (index == 0 or not abuts(played['notes'][index - 1], note))
                if after_gap:
                    nearest = min(measured, key=lambda frame: abs(frame - start)) if measured else None
                    # A pass or phrase that follows another fades in over the
                    # buffer of the wrap: it rises within one more buffer.
                    allowed = 2 * frames if part > 0 and index == 0 else frames
                    if nearest is None or abs(nearest - start) > allowed:
                        problems.append('note %d: no start within a buffer of %.4f s after the first (nearest %s)'
                                        % (index + 1, (start - first) / rate,
                                           '%.4f s' % ((nearest - first) / rate) if nearest is not None else 'none'))
                    else:
                        spacing.append((nearest - start) / rate)
                        start = nearest
                body_end = fade_start if cut else end
                if body_end - margin <= start + margin:
                    continue
                s = float(steps[start + margin:body_end - margin].max())
                p = float(loudest[start:body_end].max())
                if p <= SILENT:
                    problems.append('note %d: silent' % (index + 1))
                    continue
                checked = [('start', start, start)]
                checked.append(('release', fade_start, sound_end) if cut else ('end', end, end))
                # Where the next note follows without a gap, its steady steps
                # meet this note's end, and where this one follows the one
                # before so, that one's steady steps meet this one's start: a
                # higher note's are steeper by the ratio of the two frequencies.
                def joined(neighbour):
                    if not played['pitched'] or neighbour is None:
                        return s + p / 32.0
                    ratio = 2.0 ** ((neighbour['midi'] - note['midi']) / 12.0)
                    return max(s, s * ratio) + p / 32.0
                following = played['notes'][index + 1] if index + 1 < len(played['notes']) else None
                preceding = played['notes'][index - 1] if index > 0 else None
                limits = {
                    'start': joined(preceding if preceding and abuts(preceding, note) else None),
                    'end': joined(following if following and abuts(note, following) else None),
                    'release': s + p / 32.0,
                }
                for what, a, b in checked:
                    lo, hi = max(1, a - edge), min(len(steps), b + edge)
                    worst = float(steps[lo - 1:hi].max())
                    limit = limits[what]
                    edges.append(worst / limit)
                    if worst > limit:
                        problems.append('note %d: step %.5f at its %s, above %.5f (s %.5f, p %.4f)'
                                        % (index + 1, worst, what, limit, s, p))
                if cut:
                    continue
                body = note_body({'onset': (start - part_begin) / rate, 'offset': (end - part_begin) / rate})
                body_samples = data[part_begin + int(body[0] * rate):part_begin + int(body[1] * rate)]
                levels[number][(part, index)] = float(numpy.sqrt(numpy.mean(numpy.square(body_samples, dtype=numpy.float64))))
                if played['pitched']:
                    cents, _ = heard_cents(data[part_begin:], rate, body[0], body[1])
                    wanted = expected_cents(played, note, 0) + shift + mapped.get(str(note['midi'] % 12), 0.0)
                    if cents is None:
                        problems.append('note %d: no pitch heard' % (index + 1))
                    else:
                        heard.append(cents - wanted)
                        if abs(cents - wanted) > PLAYED_TOLERANCE_CENTS:
                            problems.append('note %d: heard %.1f cents, wanted %.1f (%+.1f)'
                                            % (index + 1, cents, wanted, cents - wanted))
        # A removed note leaves silence where it was.
        for index in press.get('removed', []):
            note = recorded['notes'][index]
            a = begin + int(round(note['onset'] * stretch * rate)) + margin
            b = min(fade_start, begin + int(round(note['offset'] * stretch * rate)) - margin)
            if a < b and loudest[a:b].max() > SILENT:
                problems.append('removed note %d sounds (%.5f)' % (index + 1, float(loudest[a:b].max())))
        # Released, the key ends and stays silent up to the next press.
        ended = (sound_end - released) / rate
        quiet_from = released + int(RELEASE_SILENCE * rate)
        after = loudest[quiet_from:high]
        if len(after) and after.max() > SILENT:
            problems.append('still sounds %.1f ms after the release (%.5f)'
                            % ((quiet_from + int(numpy.flatnonzero(after > SILENT)[-1]) - released) * 1000.0 / rate,
                               after.max()))
        print('%s: onset %.3f ms after the press, %d notes heard, cents off: %s; note starts off by (ms): %s; '
              'largest step %.2f of its limit; silent %.1f ms after the release'
              % (name, delay * 1000.0, len(heard), ' '.join('%+.1f' % c for c in heard) or '-',
                 ' '.join('%+.2f' % (d * 1000.0) for d in spacing) or '-', max(edges) if edges else 0.0,
                 ended * 1000.0))
        if 'spacing' in press:
            onsets = onsets_heard(data, rate, first, fade_start)
            intervals = numpy.diff(onsets) / rate
            median = float(numpy.median(intervals)) if len(intervals) >= 2 else None
            print('%s: onsets heard %s s after the first, %s s apart (median), %.3f s wanted'
                  % (name, ' '.join('%.3f' % ((onset - first) / rate) for onset in onsets) or '-',
                     '%.3f' % median if median is not None else '-', press['spacing']))
            if median is None:
                problems.append('%d onsets heard, too few to measure their spacing' % len(onsets))
            elif abs(median - press['spacing']) > SPACING_TOLERANCE:
                problems.append('onsets %.3f s apart, not %.3f s (%.3f)' % (median, press['spacing'], SPACING_TOLERANCE))
        heard_by_press.append((heard, spacing))
        if 'like' in press:
            earlier_heard, earlier_spacing = heard_by_press[press['like']]
            if len(heard) != len(earlier_heard) or len(spacing) != len(earlier_spacing):
                problems.append('%d notes heard, %d starts measured; press %d: %d and %d'
                                % (len(heard), len(spacing), press['like'] + 1, len(earlier_heard),
                                   len(earlier_spacing)))
            for index, (now, then) in enumerate(zip(heard, earlier_heard)):
                if abs(now - then) > SAME_CENTS:
                    problems.append('note %d: %+.1f cents, press %d %+.1f' % (index + 1, now, press['like'] + 1, then))
            for index, (now, then) in enumerate(zip(spacing, earlier_spacing)):
                if abs(now - then) > frames / rate:
                    problems.append('start %d off by %+.2f ms, press %d by %+.2f ms'
                                    % (index + 1, now * 1000.0, press['like'] + 1, then * 1000.0))
        failures.extend(name + ': ' + problem for problem in problems)
    for number, press in enumerate(presses):
        if 'gain_db' not in press:
            continue
        name = 'press %d (%s)' % (number + 1, press.get('name', press['phrase']))
        reference = levels[press['relative_to']]
        common = sorted(set(levels[number]) & set(reference))
        gains = [20.0 * math.log10(levels[number][index] / reference[index]) for index in common
                 if levels[number][index] > 0.0 and reference[index] > 0.0]
        print('%s: level against press %d (dB): %s' % (name, press['relative_to'] + 1,
                                                     ' '.join('%+.2f' % gain for gain in gains) or '-'))
        if not gains:
            failures.append(name + ': no note heard whole in both presses')
        for gain in gains:
            if abs(gain - press['gain_db']) > 0.1:
                failures.append('%s: a note %+.2f dB against press %d, wanted %+.1f (0.1)'
                                % (name, gain, press['relative_to'] + 1, press['gain_db']))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


def level_db(data, rate, start, end, hertz):
    """The peak of a Hann window's spectrum over [start, end) frames within
    1.5 % of `hertz`, in dB."""
    segment = data[start:end] * numpy.hanning(end - start)
    spectrum = numpy.abs(numpy.fft.rfft(segment)) / (end - start)
    bins = numpy.fft.rfftfreq(end - start, 1.0 / rate)
    band = (bins >= hertz * 0.985) & (bins <= hertz * 1.015)
    return 20.0 * math.log10(max(float(spectrum[band].max()), 1e-12))


def clashes(note, others):
    """Whether the note's pitch lies within 3 % of a harmonic of another, or
    between the pitches of two others of which one follows the other without
    a gap: the change of pitch spreads sound over the frequencies between
    (the recorded legato arpeggio holds F4 20 dB below its E4 across its
    step from E4 to A4)."""
    pitch = hertz_of(note)
    if any(abs(pitch - harmonic * hertz_of(other)) < 0.03 * pitch for other in others for harmonic in range(1, 5)):
        return True
    ordered = sorted(others, key=lambda other: other['onset'])
    for before, after in zip(ordered, ordered[1:]):
        low, high = sorted((hertz_of(before), hertz_of(after)))
        if abuts(before, after) and 0.97 * low <= pitch <= 1.03 * high:
            return True
    return False


def check_voices(wave, truth_file, frames, stamps_file, mode):
    phrases = json.load(open(truth_file))['phrases']
    first_phrase, second_phrase = at_tempo(phrases[0]), at_tempo(phrases[1])
    samples, rate = soundfile.read(wave, dtype='float32', always_2d=True)
    starts = [float(line.split()[1]) for line in open(wave + '.times') if line.strip()]
    stamps = dict((line.split()[0], float(line.split()[1])) for line in open(stamps_file) if line.strip())
    time_of, frame_of = buffer_clock(starts, frames, rate)
    data = numpy.ascontiguousarray(samples[:, 0])
    loudest = numpy.abs(samples).max(axis=1)
    sounding = numpy.flatnonzero(loudest > SILENT)
    if not len(sounding):
        print('FAILED silent')
        return 1
    # Times in seconds of the first phrase, from its first sound.
    first_begin = time_of(int(sounding[0])) - first_phrase['notes'][0]['onset']
    # The second phrase begins within 2 buffers + 1 ms of its stamp; with
    # the moment the port had delivered it ("second-delivered"), within the
    # device's buffers from the one rendering at the stamp to the end of the
    # first one to begin after the delivery, + 1 ms.
    latest = 2.0 * frames / rate + 0.001
    second_earliest, second_latest = stamps['second'] - 0.001, stamps['second'] + latest
    if 'second-delivered' in stamps:
        _, last, _, _ = taking_buffers(starts, frames, second_earliest, stamps['second-delivered'])
        second_latest = max(second_latest, time_of(last) + 0.001)
    held_until = stamps['off']

    def body_seconds(begin, note, slack):
        a, b = note_body(note)
        return begin + a + slack, begin + b

    def sounding_between(phrase, begin, a, b):
        return [note for note in phrase['notes'] if begin + note['onset'] < b and begin + note['offset'] > a]

    failures, before, after, second = [], [], [], []
    for note in first_phrase['notes']:
        a, b = body_seconds(first_begin, note, 0.0)
        if b <= second_earliest:
            before.append(level_db(data, rate, frame_of(a), frame_of(b), hertz_of(note)))
        elif a >= second_latest and b <= held_until:
            others = sounding_between(second_phrase, second_earliest, a, b + (second_latest - second_earliest))
            if not clashes(note, others):
                after.append((note['midi'], level_db(data, rate, frame_of(a), frame_of(b), hertz_of(note))))
    for note in second_phrase['notes']:
        # Measured from the latest start: the body stays inside the note
        # wherever in the two buffers the phrase began.
        a, b = body_seconds(second_latest, note, 0.0)
        b -= second_latest - second_earliest
        if b <= a or second_latest + note['offset'] > held_until:
            continue
        others = sounding_between(first_phrase, first_begin, a, b) if mode == 'multi' else []
        if not clashes(note, others):
            second.append((note['midi'], level_db(data, rate, frame_of(a), frame_of(b), hertz_of(note))))
    if not before or not after or not second:
        print('FAILED too few notes to measure: %d before, %d after, %d of the second phrase'
              % (len(before), len(after), len(second)))
        return 1
    reference = float(numpy.median(before))
    for midi, level in after:
        if mode == 'multi' and level < reference - 6.0:
            failures.append('first phrase\'s note %d at %.1f dB, more than 6 dB below %.1f dB' % (midi, level, reference))
        if mode == 'solo' and level > reference - 30.0:
            failures.append('first phrase\'s note %d still sounds at %.1f dB, less than 30 dB below %.1f dB'
                            % (midi, level, reference))
    for midi, level in second:
        if level < reference - 12.0:
            failures.append('second phrase\'s note %d at %.1f dB, more than 12 dB below %.1f dB' % (midi, level, reference))
    print('%s: reference %.1f dB; first phrase after the second key: %s; second phrase: %s'
          % (mode, reference, ' '.join('%d:%+.1f' % (m, l - reference) for m, l in after),
             ' '.join('%d:%+.1f' % (m, l - reference) for m, l in second)))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == '--write-midi':
        sys.exit(write_midi(sys.argv[2], int(sys.argv[3]), sys.argv[4]))
    if len(sys.argv) == 7 and sys.argv[1] == '--played':
        sys.exit(check_played(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]))
    if len(sys.argv) == 7 and sys.argv[1] == '--live':
        sys.exit(check_live(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]))
    if len(sys.argv) == 5 and sys.argv[1] == '--recorded':
        sys.exit(check_recorded(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) == 7 and sys.argv[1] == '--voices' and sys.argv[6] in ('solo', 'multi'):
        sys.exit(check_voices(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]))
    if len(sys.argv) == 6 and sys.argv[1] == '--pressed':
        sys.exit(check_pressed(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]))
    sys.exit(main())
