// A melody played and edited from a MIDI keyboard: the frequency a key
// forces on its notes while held, and notes taking a key's pitch.

#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVMelodyNote.h"
#include "GNFoundation/GNList.h"

#include <cmath>

namespace {

// Cents count from MIDI key 0 (8.1757989 Hz), 100 per equal-tempered step.
constexpr double kKeyZeroHertz = 8.1757989156437;

float centsForKey(RKToneScale* scale, int32_t key)
{
    if (scale && scale->getNotesPerOctave() == 12)
        return scale->getCentsForKeyStepIndex(key);
    return static_cast<float>(key) * 100.0f;
}

} // namespace

double SVMelody::getFrequencyForKey(int32_t key) const
{
    return kKeyZeroHertz * std::exp2(centsForKey(getToneScale(), key) / 1200.0);
}

void SVMelody::setMidiPlayFrequency(int32_t key)
{
    const float hertz = key >= 0 && key <= 127 ? static_cast<float>(getFrequencyForKey(key)) : -1.0f;
    _playValues.keyPitch.store(hertz, std::memory_order_release);
}

void SVMelody::setNotesPitchToKey(GNList* notes, int32_t key)
{
    if (!notes || key < 0 || key > 127)
        return;
    RKToneScale* scale = getToneScale();
    const float cents = centsForKey(scale, key);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (note && !note->isSilent())
            note->setPitchTo(cents, true, scale);
    }
}

void SVMelody::applyPitchEventsToNotes(const std::vector<std::pair<int32_t, int32_t>>& events, int32_t fromQuanta,
    int32_t toQuanta)
{
    SVTimeTrack* track = getTimeTrack();
    if (!track || events.size() < 2 || fromQuanta >= toQuanta || !_notes)
        return;
    RKToneScale* scale = getToneScale();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        auto* note = dynamic_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        if (!note || note->isSilent())
            continue;
        const int32_t start = track->getQuantaForTime(note->getStartTime(), 1);
        const int32_t end = track->getQuantaForTime(note->getEndTime(), 1);
        if (end <= fromQuanta || start >= toQuanta)
            continue;
        // The key held at the note's start; else the first key pressed
        // within the note.
        int32_t key = -1;
        for (const auto& [position, eventKey] : events) {
            if (position > start)
                break;
            key = eventKey;
        }
        for (size_t k = 0; key < 0 && k < events.size(); ++k)
            if (events[k].first > start && events[k].first < end && events[k].second >= 0)
                key = events[k].second;
        if (key >= 0 && key <= 127)
            note->setPitchTo(centsForKey(scale, key), true, scale);
    }
}
