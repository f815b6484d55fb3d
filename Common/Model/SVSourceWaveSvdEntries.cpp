// The entries of the melody-definition file that SVSourceWave makes besides
// its archive: pitch-period starts, the period curve, the first note's pitch
// and the detected notes as standard MIDI events.

#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMidiEvent.h"
#include "Common/Model/SVMidiFile.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kNoteOn = 144;
constexpr int32_t kNoteOff = 128;
// MIDI data bytes are below 128, so the key is clamped to keep its top bit clear.
constexpr int32_t kVelocity = 64;
constexpr int32_t kSixteenthQuanta = 768;

// Floats in little-endian byte order whatever the machine's.
GNData* littleEndianFloats(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto bits = std::bit_cast<uint32_t>(values[i]);
        // Shifting out the lowest byte first fixes the order: 1.0, with the bits 3F800000, is
        // stored as 00 00 80 3F.
        for (int32_t b = 0; b < 4; ++b)
            bytes[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

SVMidiEvent* noteEvent(int32_t time, int32_t status, int32_t key)
{
    SVMidiEvent* event = SVMidiEvent::create();
    event->setPosition(time);
    event->setDataByte(0, static_cast<uint8_t>(status));
    event->setDataByte(1, static_cast<uint8_t>(std::clamp(key, 0, 127)));
    event->setDataByte(2, kVelocity);
    event->setEventKind(3);
    return event;
}

bool isSilent(SVMelodyNote* note)
{
    return note->getNoteType() == 1 || note->getNoteType() == 2;
}

} // namespace

// Walks through the samples from 0, recording a start and stepping on by the period interpolated
// there. Unusable input gives empty data, not null.
GNData* SVSourceWave::createPeriodStartData()
{
    std::vector<float> starts;
    GNData* curve = _curves[PitchPeriodCurve];
    const int32_t values = curve ? static_cast<int32_t>(curve->getLength() / 4) : 0;
    // The interpolation reads one value past the last frame, so the curve needs frameCount + 1
    // values. The negated comparisons also turn away rates that are not a number.
    if (_frameCount < 1 || values < _frameCount + 1 || !(_sampleRate > 0.0) || !(_frameRate > 0.0))
        return littleEndianFloats(starts);
    curve->lock();
    const auto* periods = static_cast<const float*>(curve->bytes());
    const double hop = _sampleRate / _frameRate;
    double p = 0.0;
    while (p < _sampleCount) {
        // Position in frames: at 44100 samples and 100 frames a second, sample 661.5 is frame 1.5,
        // and the period is the mean of values 1 and 2.
        const double f = p / _sampleRate * _frameRate;
        // Damaged rates can put f past every frame number; the walk then goes
        // on in steps of at least one sample and ends as usual.
        const auto g = f < static_cast<double>(INT32_MAX - 1) ? static_cast<int32_t>(f) : INT32_MAX - 1;
        // Samples beyond the last frame use the last pair of values, which keeps the read of a + 1
        // inside the curve.
        const int32_t a = std::min(g, _frameCount - 1);
        const double fraction = f - g;
        const double period = periods[a] + (periods[a + 1] - periods[a]) * fraction;
        // Written as a negation so that a value that is not a number fails too. A period under one
        // sample would hardly move the walk forward.
        if (!(period >= 1.0) || !std::isfinite(period)) {
            // No usable period here: go on at the next frame, recording nothing,
            // so the walk always ends.
            p = std::max(p + 1.0, (g + 1) * hop);
            continue;
        }
        starts.push_back(static_cast<float>(p));
        p += period;
    }
    curve->unlock();
    return littleEndianFloats(starts);
}

GNData* SVSourceWave::createPeriodCurveData()
{
    std::vector<float> values;
    if (GNData* curve = _curves[PitchPeriodCurve]) {
        curve->lock();
        const auto* floats = static_cast<const float*>(curve->bytes());
        // The values are copied while the curve is locked; conversion needs only the copy. Without
        // a curve the result is empty data.
        values.assign(floats, floats + curve->getLength() / 4);
        curve->unlock();
    }
    return littleEndianFloats(values);
}

GNData* SVSourceWave::createFirstNotePitchData()
{
    auto* first = _notes->getCount() > 0 ? dynamic_cast<SVMelodyNote*>(_notes->getObjectAtIndex(0)) : nullptr;
    if (!first)
        return nullptr;
    // The pitch is in cents above MIDI note 0, which is 8.1757989 Hz: 6900 cents give 440 Hz.
    const auto hertz = static_cast<float>(8.1757989 * std::pow(2.0, first->getOrigPitchCenter() / 1200.0));
    return littleEndianFloats({ hertz });
}

// Returns four lists, meta events first, then the notes by score position, by time anchor and by
// source extent. Event times count from the start of the first note's bar, and timeOffset receives
// that bar's time in seconds. It is set to 0 first, so it is defined when null is returned.
GNList* SVSourceWave::createMidiEventLists(double* timeOffset)
{
    *timeOffset = 0.0;
    if (!_isDetected || _notes->getCount() == 0)
        return nullptr;
    getTimeTrack();
    auto* first = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(0));
    int32_t barStart = first->getOrigScorePositionQuanta();
    // The variable goes in as the first note's position and comes back as the start of its bar.
    _timeTrack->getBarStartForQuanta(&barStart);
    GNList* score = GNList::create();
    GNList* anchors = GNList::create();
    GNList* sources = GNList::create();
    addNoteMidiEvents(barStart, score, anchors, sources);
    // The three lists are filled together, so testing one is enough.
    if (score->getCount() == 0)
        return nullptr;
    // Overlapping notes put their events out of order within a list.
    for (GNList* list : { score, anchors, sources })
        list->sortUsingFunction(SVMidiEvent::compareByTime, nullptr);
    const double barTime = _timeTrack->getTimeForQuanta(barStart);
    GNList* meta = _timeTrack->createMidiMetaEventsInTimeRange(static_cast<float>(barTime),
        static_cast<float>(_duration), barStart, _toneScale, true);
    *timeOffset = barTime;
    return GNList::createWithObjects(meta, score, anchors, sources);
}

// Writes one on and off pair into each list for every sounding note, and one for a whole note
// group: it starts with the first member met, takes the main note's pitch and lasts to the last
// member.
void SVSourceWave::addNoteMidiEvents(int32_t barStart, GNList* scoreEvents, GNList* anchorEvents,
    GNList* sourceEvents)
{
    const int32_t count = _notes->getCount();
    const bool tonal = hasTonalNotes();
    std::vector<SVMelodyNote*> skipped;
    for (int32_t i = 0; i < count; ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        if (isSilent(note) || std::find(skipped.begin(), skipped.end(), note) != skipped.end())
            continue;
        SVMelodyNote* main = note;
        SVMelodyNote* last = note;
        if (note->isInNoteGroup()) {
            main = note->getNoteGroupMainNote() ? note->getNoteGroupMainNote() : note;
            GNList* group = note->getNotesOfGroup();
            for (int32_t k = 0; k < group->getCount(); ++k) {
                auto* member = static_cast<SVMelodyNote*>(group->getObjectAtIndex(k));
                // The other members are remembered so that the outer loop passes over them when it
                // reaches them.
                if (member != note)
                    skipped.push_back(member);
            }
            // The group's last note in time order ends it.
            for (int32_t k = i + 1; k < count; ++k)
                if (std::find(skipped.begin(), skipped.end(), _notes->getObjectAtIndex(k)) != skipped.end())
                    last = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(k));
        }
        // The following note may be silent; its position then ends this one, so a rest stays a
        // rest in the score list.
        const int32_t lastIndex = _notes->getIndexOfObjectIdenticalTo(last);
        auto* next = lastIndex + 1 < count ? static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(lastIndex + 1))
                                           : nullptr;

        const int32_t scoreStart = note->getOrigScorePositionQuanta();
        int32_t scoreEnd = 0;
        if (next) {
            scoreEnd = next->getOrigScorePositionQuanta();
        } else {
            // In 64 bits: a damaged note's end may lie a 32-bit range away.
            const int64_t length
                = static_cast<int64_t>(_timeTrack->getQuantaForTime(last->getEndInSourceWave(), 1)) - scoreStart;
            // Without a following note the length is cut to whole sixteenths, with one as the
            // minimum: 2000 quanta become 1536 and 500 become 768.
            scoreEnd = SVSaturatedInt32(
                scoreStart + std::max<int64_t>(length / kSixteenthQuanta * kSixteenthQuanta, kSixteenthQuanta));
        }
        const int32_t anchorStart = _timeTrack->getQuantaForTime(note->getTimeAnchorInSourceWave(), 0);
        const int32_t anchorEnd = next ? _timeTrack->getQuantaForTime(next->getTimeAnchorInSourceWave(), 0)
                                       : _timeTrack->getQuantaForTime(last->getEndInSourceWave(), 0);
        const int32_t sourceStart = _timeTrack->getQuantaForTime(note->getStartInSourceWave(), 0);
        const int32_t sourceEnd = _timeTrack->getQuantaForTime(last->getEndInSourceWave(), 0);
        // A note that ends by the bar start in any of the three views is left out of all of them,
        // so the lists keep matching pairs.
        if (scoreEnd <= barStart || anchorEnd <= barStart || sourceEnd <= barStart)
            continue;
        // Without tonal notes there is no pitch to write, so each event gets key 60, middle C.
        const int32_t key = tonal ? main->getScaleStepIndex(2, _toneScale) : 60;
        const std::pair<int32_t, int32_t> spans[3] = { { scoreStart, scoreEnd }, { anchorStart, anchorEnd },
            { sourceStart, sourceEnd } };
        GNList* lists[3] = { scoreEvents, anchorEvents, sourceEvents };
        for (int32_t k = 0; k < 3; ++k) {
            // A note may begin before the bar and end in it; its start is then moved to 0. The end
            // needs no such bound, as the test above left only ends after the bar start.
            const int64_t on = static_cast<int64_t>(spans[k].first) - barStart;
            lists[k]->addObject(noteEvent(SVSaturatedInt32(std::max<int64_t>(on, 0)), kNoteOn, key));
            lists[k]->addObject(
                noteEvent(SVSaturatedInt32(static_cast<int64_t>(spans[k].second) - barStart), kNoteOff, key));
        }
    }
}

// Writes the lists as a MIDI file into memory. Null means there were no events or writing failed;
// in the second case timeOffset still holds the bar's time, so callers should test the result and
// not the offset.
GNData* SVSourceWave::createMidiData(double* timeOffset)
{
    GNList* tracks = createMidiEventLists(timeOffset);
    if (!tracks)
        return nullptr;
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    const bool written = SVMidiFile::writeTracksToFile(file, tracks);
    file->close();
    return written ? data : nullptr;
}
