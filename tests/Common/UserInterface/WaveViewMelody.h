#pragma once

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"

#include "tests/support/MelodyNoteFixtures.h"

#include <vector>

// A melody on a new track of the arrangement with one note that plays
// seconds 0 .. `seconds` of the wave at the speed of the recording; the
// wave's pitch period is `periodSeconds` throughout. For the wave view's
// tests and benchmark.
inline SVMelody* addMelodyPlayingWave(SVArrangement* arrangement, SVSourceWave* wave, double seconds,
    double periodSeconds)
{
    wave->allocateFrameCurves();
    wave->setCurve(SVSourceWave::PitchPeriodCurve,
        floatCurve(std::vector<float>(static_cast<size_t>(wave->getFrameCount()) + 1,
            static_cast<float>(periodSeconds * wave->getSampleRate()))));
    SVMelody* melody = arrangement->addNewTrack()->getMelody();
    SVWaveSegment* segment = segmentWithNotes(wave, 0, seconds, { { 0.0, seconds } });
    segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());
    segment->_setMelody(melody);
    addNotesToMelody(melody, segment->getNotes());
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
    return melody;
}
