// A melody played and edited from a MIDI keyboard: the frequency a key
// forces on its notes while held, and notes taking a key's pitch.

#include "Common/Model/SVMelody.h"

#include "Common/Model/RKToneScale.h"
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
