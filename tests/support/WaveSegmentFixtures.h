#pragma once

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/DataHelpers.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <numbers>
#include <vector>

// Wave segments over source waves whose analysis curves are made up: every
// note is voiced most in its middle and not at its ends, sings around its
// pitch with a vibrato of 5.5 Hz, and has the energy 0.5.

struct NoteShape {
    double start;
    double end;
    float cents;
};

inline std::vector<double> doublesOf(GNData* data)
{
    data->lock();
    const auto* values = static_cast<const double*>(data->bytes());
    std::vector<double> result(values, values + data->getLength() / 8);
    data->unlock();
    return result;
}

// Autoreleased.
inline GNList* listOf(std::initializer_list<SVMelodyNote*> notes)
{
    GNList* list = GNList::create();
    for (SVMelodyNote* note : notes)
        list->addObject(note);
    return list;
}

inline SVMelodyNote* segmentNote(SVWaveSegment* segment, int32_t index)
{
    return static_cast<SVMelodyNote*>(segment->getNotes()->getObjectAtIndex(index));
}

// A segment over 0 .. duration of a wave analysed at 441 frames per second
// and 44100 samples per second, one note per shape with its pitch as the
// detected centre. Autoreleased.
inline SVWaveSegment* analysedSegment(const std::vector<NoteShape>& notes, double duration, float vibrato = 30.0f)
{
    constexpr double rate = 441.0;
    SVSourceWave* wave = sourceWaveWithFrames(duration, rate);
    const auto frames = static_cast<int32_t>(duration * rate) + 2;
    std::vector<float> voicing(static_cast<size_t>(frames), 0.0f);
    std::vector<float> cents(static_cast<size_t>(frames), 0.0f);
    std::vector<float> period(static_cast<size_t>(frames), 0.0f);
    std::vector<float> energy(static_cast<size_t>(frames), 0.5f);
    for (int32_t k = 0; k < frames; ++k) {
        const double t = k / rate;
        const NoteShape* note = &notes.back();
        for (const NoteShape& candidate : notes)
            if (t >= candidate.start && t < candidate.end) {
                note = &candidate;
                break;
            }
        const double u = std::clamp((t - note->start) / (note->end - note->start), 0.0, 1.0);
        const double bump = std::sin(std::numbers::pi * u);
        voicing[static_cast<size_t>(k)] = static_cast<float>(bump * bump);
        cents[static_cast<size_t>(k)]
            = note->cents + vibrato * static_cast<float>(std::sin(2.0 * std::numbers::pi * 5.5 * t));
        period[static_cast<size_t>(k)]
            = static_cast<float>(44100.0 / (8.1757989 * std::exp2(cents[static_cast<size_t>(k)] / 1200.0)));
    }
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(voicing));
    wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(cents));
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(period));
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(energy));
    std::vector<std::pair<double, double>> spans;
    for (const NoteShape& note : notes)
        spans.emplace_back(note.start, note.end);
    SVWaveSegment* segment = segmentWithNotes(wave, 0.0, duration, spans);
    for (size_t i = 0; i < notes.size(); ++i)
        segmentNote(segment, static_cast<int32_t>(i))->_setOrigPitchCenter(notes[i].cents);
    return segment;
}

// The source curve's values at the segment's frames 0 .. N.
inline std::vector<float> sourceCurveOf(SVWaveSegment* segment, SVSourceWave::Curve curve)
{
    const std::vector<float> all = floatsOf(segment->getSourceWave()->getCurve(curve));
    std::vector<float> result;
    for (int32_t k = 0; k <= segment->getFrameCount(); ++k)
        result.push_back(all[std::min(static_cast<size_t>(k + segment->getFrameOffset()), all.size() - 1)]);
    return result;
}

inline std::vector<float> sourceCents(SVWaveSegment* segment)
{
    return sourceCurveOf(segment, SVSourceWave::PitchCentsCurve);
}

inline std::vector<float> sourcePeriods(SVWaveSegment* segment)
{
    return sourceCurveOf(segment, SVSourceWave::PitchPeriodCurve);
}

// The note whose frames hold frame k: from its start frame to the next
// note's start frame.
inline SVMelodyNote* noteAtFrame(SVWaveSegment* segment, int32_t k)
{
    GNList* notes = segment->getNotes();
    SVMelodyNote* found = segmentNote(segment, 0);
    for (int32_t i = 1; i < notes->getCount(); ++i)
        if (segment->getFrameForTime(segmentNote(segment, i)->getStartInSourceWave()) <= k)
            found = segmentNote(segment, i);
    return found;
}

// No voicing between the two source times.
inline void silenceVoicing(SVWaveSegment* segment, double from, double to)
{
    GNData* voicing = segment->getSourceWave()->getCurve(SVSourceWave::PitchQualityCurve);
    voicing->lock();
    auto* values = static_cast<float*>(voicing->bytes());
    const double rate = segment->getSourceWave()->getFrameRate();
    for (auto k = static_cast<int64_t>(from * rate); k < static_cast<int64_t>(to * rate) && k < voicing->getLength() / 4; ++k)
        values[k] = 0.0f;
    voicing->unlock();
}

// A detected wave of a mono sound file written with the samples: fully
// voiced, energy 0.5, with the given pitch period in samples throughout.
// Autoreleased; null when the file cannot be opened.
inline SVSourceWave* waveOfSamples(const std::filesystem::path& path, const std::vector<float>& samples,
    double sampleRate, float period)
{
    writeFloatWave(path, { samples }, sampleRate);
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(posixFilePath(path)))
        return nullptr;
    wave->allocateFrameCurves();
    const auto frames = static_cast<size_t>(wave->getFrameCount()) + 1;
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(std::vector<float>(frames, period)));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(frames, 1.0f)));
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(frames, 0.5f)));
    wave->computePitchCurve();
    wave->setDetected(true);
    return wave;
}
