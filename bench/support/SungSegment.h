#pragma once

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>
#include "bench/support/Timing.h"

// Sung phrases for the benchmarks of the play data and of the edits that
// invalidate it, with the timing helpers they share.

using Clock = std::chrono::steady_clock;
constexpr double kFrameRate = 441.0;

inline double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

inline GNData* floatCurve(const std::vector<float>& values)
{
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(float)));
}

// A segment over `duration` seconds of an analysed wave of its own, starting
// at `start` seconds of the wave, with `notes` sung notes of equal length
// (pitches drawn with the seed): voicing that rises and falls in every note,
// a vibrato, energy 0.5. Its play data are not computed yet. Autoreleased.
inline SVWaveSegment* sungSegmentOfNotes(double duration, int notes, double start, unsigned seed)
{
    const double waveDuration = start + duration;
    const auto frames = static_cast<int32_t>(waveDuration * kFrameRate);
    std::vector<float> voicing(static_cast<size_t>(frames) + 2);
    std::vector<float> cents(voicing.size());
    std::vector<float> period(voicing.size());
    std::vector<float> energy(voicing.size(), 0.5f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pitch(4500.0f, 6500.0f);
    std::vector<float> pitches;
    for (int i = 0; i < notes; ++i)
        pitches.push_back(pitch(random));
    const double length = duration / notes;
    for (size_t k = 0; k < voicing.size(); ++k) {
        const double t = static_cast<double>(k) / kFrameRate;
        const int note = std::clamp(static_cast<int>((t - start) / length), 0, notes - 1);
        const double bump = std::sin(std::numbers::pi * std::clamp((t - start) / length - note, 0.0, 1.0));
        voicing[k] = static_cast<float>(bump * bump);
        cents[k] = pitches[static_cast<size_t>(note)]
            + 30.0f * static_cast<float>(std::sin(2 * std::numbers::pi * 5.5 * t));
        period[k] = static_cast<float>(44100.0 / (8.1757989 * std::exp2(cents[k] / 1200.0)));
    }
    SVSourceWave* wave = SVSourceWave::create();
    wave->setDurationAndFrameRate(waveDuration, kFrameRate);
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(voicing));
    wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(cents));
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(period));
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    wave->setDetected(true);
    SVWaveSegment* segment = SVWaveSegment::create();
    segment->_setSourceWave(wave);
    segment->_setTimeOffsetToSourceWaveAndDuration(start, duration, static_cast<int32_t>(start * kFrameRate),
        static_cast<int32_t>(duration * kFrameRate), 0.0, 0.0);
    for (int i = 0; i < notes; ++i) {
        SVMelodyNote* note = SVMelodyNote::create();
        const double from = start + i * length;
        note->_setStartInSourceWave(from);
        note->_setEndInSourceWave(from + length);
        note->getTimeHandle()->getBezierSegment()->setLine(from, from, from + length, from + length);
        note->_setOrigPitchCenter(pitches[static_cast<size_t>(i)]);
        segment->_addNote(note);
    }
    return segment;
}

// The melody's notes: `segments` wave segments of `notesPerSegment` sung
// notes each, cut from one segment of `duration` seconds (sungSegmentOfNotes
// with the seed). Their play data are not computed yet.
inline void fillMelodyWithSungSegments(SVMelody* melody, int segments, int notesPerSegment, double duration,
    unsigned seed)
{
    SVWaveSegment* whole = sungSegmentOfNotes(duration, segments * notesPerSegment, 0.0, seed);
    GNList* notes = GNList::createWithList(whole->getNotes());
    melody->_setMelodyNotes(notes);
    for (int s = 0; s < segments; ++s) {
        GNList* part = GNList::create();
        for (int i = 0; i < notesPerSegment; ++i)
            part->addObject(notes->getObjectAtIndex(s * notesPerSegment + i));
        SVWaveSegment* segment = SVWaveSegment::create();
        segment->initWithNotesOfSegment(part);
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, s);
    }
}
