// The melody's notes as time-stamped MIDI events: the live list its track's
// sender plays, with pitch bend and an envelope controller, and the plain
// score list of the file export.
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

SVMelodyNote* noteOf(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool sounds(SVMelodyNote* note)
{
    return !note->isSilentOrNoise() && !note->isMuted();
}

// MIDI data bytes have seven bits, and a set top bit would read as a status byte. Values are
// therefore clamped rather than cut: 130 becomes 127, not 2.
uint8_t dataByte(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 127));
}

// The channel of the n-th note that sounds: in alternating mode the notes
// take turns between the channel and its partner, the next channel up, or
// for the last channel the one below, since there is no channel 16.
int32_t channelOfNote(int32_t base, bool alternates, int32_t n)
{
    // The clamp also protects the status byte, because callers add the channel to it: 0x90 + 15 is
    // still a note on, while 0x90 + 16 would be 0xA0, another message type.
    base = std::clamp(base, 0, 15);
    if (!alternates || n % 2 == 0)
        return base;
    return base == 15 ? 14 : base + 1;
}

} // namespace

GNMidiEventPacket* SVMelody::createMidiEvent(int32_t status, int32_t data1, int32_t data2, double quarters)
{
    GNMidiEvent* event = GNMidiEvent::create();
    event->setBytes(static_cast<uint8_t>(status), dataByte(data1), dataByte(data2));
    return GNMidiEventPacket::packetWithEvent(event, quarters);
}

// Maps the note's amplitude, relative to the reference, through a power curve onto the range
// between the two limits. With limits 0.2 and 1.0, power 1, reference 0.5 and amplitude 0.25, the
// ratio is 0.5, the value 0.6, and 0.6 * 127 + 0.5 = 76.7 gives velocity 76. If the high limit
// lies below the low one, the curve is skipped and every note gets the low limit.
int32_t SVMelody::getMidiVelocityOfNote(SVMelodyNote* note) const
{
    const float low = _velocityMapLowLimit;
    const float high = _velocityMapHighLimit;
    float value = low;
    if (high >= low) {
        const float reference = _amplitudeReference > 0.0f ? _amplitudeReference : 1.0f;
        const float ratio = std::max(note->getAmplitude() / reference, 0.0f);
        value = low + (high - low) * std::pow(ratio, _velocityMapPower);
    }
    // Truncated after adding a half, as the bytes of the events are made.
    const double scaled = static_cast<double>(value) * 127.0 + 0.5;
    // Written as a negated comparison so that a NaN from the power also ends up here. The floor is
    // 1 because a note on with velocity 0 means note off in MIDI.
    if (!(scaled >= 1.0))
        return 1;
    return scaled >= 127.0 ? 127 : static_cast<int32_t>(scaled);
}

// Builds the live list note by note: bend and controller first, then the note on, then the curve
// changes while it lasts, then the note off. The result is not in time order as a whole; the
// sender sorts it. A range with to below from, such as the (0, -1) of rebuildMidiEvents, selects
// all notes. Null stands for nothing to play.
GNList* SVMelody::createMidiSendEvents(int32_t from, int32_t to)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack || !hasOnlyDetectedSourceWaves())
        return nullptr;
    GNList* notes = to >= from ? getNotesStartingInQuantaRange(from, to) : _notes.get();
    if (!notes || notes->getCount() == 0)
        return nullptr;

    const int32_t range = std::max(_pitchBendRange, 1);
    // A bend of 8192 units spans the whole range in one direction, so range 2 gives 40.96 units
    // per cent and a minimumStep of 205 units. The lower limit of 1 on the range keeps both
    // divisions away from zero.
    const double unitsPerCent = 8192.0 / (range * 100.0);
    // Bends are sent again only once they moved by 5 cents.
    const auto minimumStep = static_cast<int32_t>(8192.0 / range / 100.0 * 5.0 + 0.5);
    const bool bends = _shouldUsePitchBend;
    const bool envelopes = _shouldUseEnvelope;
    // Has to run before _highestNote and _lowestNote are read for the fixed key below.
    if (!_pitchRangeIsFixed)
        updatePitchRange();
    const SVWaveSegment::EnvelopeMapping mapping { _envelopeMapLowLimit, _envelopeMapHighLimit, _envelopeMapPower,
        _startEnvelopeFactor, _amplitudeReference };
    // The curves take the current settings, then every segment brings what
    // is invalid up to date.
    for (int32_t i = _allWaveSegments->getCount() - 1; i >= 0; --i) {
        auto* segment = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        if (bends) {
            // Read only to pass the current range to the segment; the data is not used yet, so the
            // curve is unlocked again at once. Each such read needs its own unlock, here and in
            // the note loop.
            segment->getPitchBendData(range);
            segment->getPlayData(SVWaveSegment::PitchBendCurve)->unlock();
        }
        if (envelopes) {
            segment->getEnvelopeData(mapping);
            segment->getPlayData(SVWaveSegment::EnvelopeCurve)->unlock();
        }
        segment->updatePlayData();
    }

    RKToneScale* scale = getToneScale();
    RKToneScale* defaultScale = RKToneScale::getDefaultToneScale();
    // In this mode all notes share one key, halfway between the highest and the lowest note, and
    // the bend carries the melody. Steps 50 and 71 give (50 + 71) / 2 = 60.
    const bool fixedKey = bends && _pitchBendMode == 1 && _highestNote && _lowestNote;
    const int32_t fixedStep = fixedKey
        ? (_highestNote->getScaleStepIndex(0, scale) + _lowestNote->getScaleStepIndex(0, scale)) / 2
        : 0;
    const bool alternates = _pitchBendMode == 2;
    const int32_t controller = std::clamp(_envelopeCtrlNum, 0, 127);

    GNList* packets = GNList::create();
    int32_t sounding = 0;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteOf(notes, i);
        SVWaveSegment* segment = note->getWaveSegment();
        if (!sounds(note) || !segment)
            continue;
        // The counter moves on only for notes that pass the test above, so a silent or muted note
        // does not disturb the alternation of channels.
        const int32_t channel = channelOfNote(_midiSendChannel, alternates, sounding++);
        const int32_t key = std::clamp(fixedKey ? fixedStep : note->getScaleStepIndex(0, scale), 0, 127);
        const int32_t velocity = getMidiVelocityOfNote(note);
        const int32_t first = segment->getFrameForTime(note->getTimeAnchorInSourceWave());
        auto* next = static_cast<SVMelodyNote*>(note->getNextNoteInWaveSegment());
        // The note's frames end where the next note of the same segment has its anchor, or at its
        // own end if it is the last one there.
        const int32_t last = segment->getFrameForTime(
            next ? next->getTimeAnchorInSourceWave() : note->getEndInSourceWave());
        // Goes from frame to source time, to song time, to quarters, so stretched segments give
        // stretched event times. The lower limit of 0 covers first - 1 when the note begins at
        // frame 0.
        auto quartersOfFrame = [&](int32_t frame) {
            const double source = segment->getTimeForFrame(std::max(frame, 0));
            return timeTrack->getQuartersForTime(segment->getTimeForSourceTime(source));
        };
        const int32_t* bend = bends ? segment->getPitchBendData(range) : nullptr;
        const uint8_t* envelope = envelopes ? segment->getEnvelopeData(mapping) : nullptr;
        // The key's own pitch in bend units, taken from the default scale and not the melody's, so
        // that the bend makes up the difference between the two. With a keyBend of 245760 and a
        // curve value of 247808, bendAt gives 2048 + 8192 = 10240, sent as low byte 0 and high
        // byte 80; 8192 is no bend.
        const auto keyBend = static_cast<int32_t>(defaultScale->getCentsForKeyStepIndex(key) * unitsPerCent + 0.5);
        auto bendAt = [&](int32_t frame) { return std::clamp(bend[frame] - keyBend + 8192, 0, 16383); };

        // One frame ahead of the note, so that bend and controller are in place when the note on
        // arrives. Should the times coincide, the order of creation still puts them first.
        const double before = quartersOfFrame(first - 1);
        int32_t sentBend = 0;
        int32_t sentLevel = 0;
        if (bend) {
            sentBend = bendAt(first);
            packets->addObject(createMidiEvent(0xE0 + channel, sentBend & 0x7F, sentBend >> 7, before));
        }
        if (envelope) {
            sentLevel = envelope[first];
            packets->addObject(createMidiEvent(0xB0 + channel, controller, sentLevel, before));
        }
        packets->addObject(
            createMidiEvent(0x90 + channel, key, velocity, timeTrack->getQuartersForTime(note->getTimeAnchor())));
        // Runs over the frames between the two ends and not at all without a curve. Changes are
        // measured against the value last sent, not the previous frame, so a slow drift is sent as
        // soon as it has added up to a full step.
        for (int32_t frame = first + 1; (bend || envelope) && frame <= last - 2; ++frame) {
            double quarters = 0.0;
            bool timed = false;
            // The conversion to quarters is put off until an event needs it and then shared by
            // bend and controller of the same frame, since most frames may send nothing.
            auto timeOfFrame = [&] {
                if (!timed) {
                    quarters = quartersOfFrame(frame);
                    timed = true;
                }
                return quarters;
            };
            // Bends are looked at on every third frame only, counted from the start of the
            // segment, which thins out the stream further than minimumStep does.
            if (bend && frame % 3 == 0) {
                const int32_t value = bendAt(frame);
                if (std::abs(value - sentBend) >= minimumStep) {
                    sentBend = value;
                    packets->addObject(createMidiEvent(0xE0 + channel, value & 0x7F, value >> 7, timeOfFrame()));
                }
            }
            if (envelope && std::abs(envelope[frame] - sentLevel) >= 2) {
                sentLevel = envelope[frame];
                packets->addObject(createMidiEvent(0xB0 + channel, controller, sentLevel, timeOfFrame()));
            }
        }
        packets->addObject(createMidiEvent(0x80 + channel, key, 64, quartersOfFrame(last - 2)));
        if (bend)
            segment->getPlayData(SVWaveSegment::PitchBendCurve)->unlock();
        if (envelope)
            segment->getPlayData(SVWaveSegment::EnvelopeCurve)->unlock();
    }
    // An empty list is returned as null, so that rebuildMidiEvents has one case for nothing to
    // play.
    return packets->getCount() > 0 ? packets : nullptr;
}

// Takes positions from the score instead of the wave frames and needs no segment. All notes stay
// on the one send channel, each with its own key, as no bend has to be kept apart.
GNList* SVMelody::createMidiScoreEvents(int32_t from, int32_t to)
{
    SVTimeTrack* timeTrack = getTimeTrack();
    if (!timeTrack || !hasOnlyDetectedSourceWaves())
        return nullptr;
    GNList* notes = to >= from ? getNotesStartingInQuantaRange(from, to) : _notes.get();
    if (!notes)
        return nullptr;
    RKToneScale* scale = getToneScale();
    const int32_t channel = std::clamp(_midiSendChannel, 0, 15);
    GNList* packets = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteOf(notes, i);
        if (!sounds(note))
            continue;
        const int32_t on = note->getCurrentScorePositionQuanta();
        SVMelodyNote* next = note->getNextNonSilentNote();
        // The note lasts until one quantum before the next one that is not silent. From 3072 with
        // the next at 6144 it ends at 6143; with the next also at 3072 it would end at 3071, and
        // the limit below makes that 3073.
        int32_t off = next ? next->getCurrentScorePositionQuanta() - 1
                           : timeTrack->getQuantaForTime(note->getTimeHandleEnd(), 1);
        // A note off never comes before its note on.
        off = std::max(off, on + 1);
        const int32_t key = std::clamp(note->getScaleStepIndex(0, scale), 0, 127);
        const int32_t velocity = getMidiVelocityOfNote(note);
        // There are 3072 quanta in a quarter note, so position 4608 is written as 1.5 quarters.
        packets->addObject(createMidiEvent(0x90 + channel, key, velocity, on / 3072.0));
        packets->addObject(createMidiEvent(0x80 + channel, key, 64, off / 3072.0));
    }
    return packets->getCount() > 0 ? packets : nullptr;
}
