#pragma once

// A melody for the views' benchmarks: notes on one segment of a wave whose
// loudness swells and fades within every note, so that each note's outline
// is its own, running up and down two octaves.

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNFoundation/GNList.h"
#include "tests/support/MelodyNoteFixtures.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

inline constexpr double kNoteSeconds = 0.08;
inline constexpr double kNoteSpacing = 0.1;
inline constexpr double kFrameRate = 100.0;

// A run up and down two octaves, 10 notes a second.
inline float pitchOfNote(int32_t index)
{
    const int32_t step = index % 48;
    return 4800.0f + 100.0f * float(step < 24 ? step : 48 - step);
}

// A melody of the notes on one segment of a wave whose loudness swells and
// fades within every note, so that each blob has an outline of its own; the
// pitch curve lies at 6000 cents.
inline void fillMelody(SVMelody* melody, int32_t notes)
{
    const double seconds = 0.5 + notes * kNoteSpacing + 1.0;
    SVSourceWave* wave = sourceWaveWithFrames(seconds, kFrameRate);
    const auto frames = static_cast<size_t>(seconds * kFrameRate) + 2;
    std::vector<float> energy(frames);
    for (size_t k = 0; k < frames; ++k)
        energy[k] = 0.15f + 0.15f * float(std::sin(double(k) * 0.7) * 0.5 + 0.5);
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(frames, 1.0f)));
    wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(frames, 6000.0f)));
    std::vector<std::pair<double, double>> spans;
    for (int32_t i = 0; i < notes; ++i)
        spans.emplace_back(0.5 + i * kNoteSpacing, 0.5 + i * kNoteSpacing + kNoteSeconds);
    SVWaveSegment* segment = segmentWithNotes(wave, spans.front().first, spans.back().second - spans.front().first, spans);
    for (int32_t i = 0; i < notes; ++i)
        noteAt(segment->getNotes(), i)->_setOrigPitchCenter(pitchOfNote(i));
    addNotesToMelody(melody, segment->getNotes());
    segment->_setMelody(melody);
    melody->_setAllWaveSegments(GNList::createWithObjects(segment));
    segment->updatePlayData();
}

