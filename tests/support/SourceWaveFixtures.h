#pragma once

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

// Sound files and source waves for the source-wave, pool and SVD tests.

// A sine of `hertz` at 0.5, `seconds` long, mono.
inline std::vector<float> sineSamples(double hertz, double seconds, double sampleRate = 44100.0)
{
    std::vector<float> samples(static_cast<size_t>(seconds * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * i / sampleRate));
    return samples;
}

inline GNFilePath* posixFilePath(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A detected wave of the sound file, as a detection would leave it: curves
// of a steady 220 Hz (period = rate / 220), fully voiced, and `noteCount`
// (up to 3) tonal notes of 0.45 s every 0.5 s from 2.25 s, each at its time's
// score position in the default time track (120 bpm, 6144 quanta a
// second): the first lies an eighth note into the second bar. Autoreleased;
// null when the file cannot be opened.
inline SVSourceWave* detectedWaveOfFile(GNFilePath* soundFile, int32_t noteCount)
{
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(soundFile))
        return nullptr;
    wave->allocateFrameCurves();
    const int32_t n = wave->getFrameCount() + 1;
    std::vector<float> periods(static_cast<size_t>(n), static_cast<float>(wave->getSampleRate() / 220.0));
    std::vector<float> voiced(static_cast<size_t>(n), 1.0f);
    std::vector<float> envelope(static_cast<size_t>(n), 0.5f);
    wave->setCurve(SVSourceWave::PitchPeriodCurve, GNData::createWithBytes(periods.data(), n * 4));
    wave->setCurve(SVSourceWave::PitchQualityCurve, GNData::createWithBytes(voiced.data(), n * 4));
    wave->setCurve(SVSourceWave::EnergyCurve, GNData::createWithBytes(envelope.data(), n * 4));
    wave->computePitchCurve();
    wave->setDetected(true);
    // A concrete set: the automatic one's "let the detection decide" values
    // are not all kept by the parameters' archive.
    wave->getDetectParameters()->setMelodicDefaults();
    wave->getDetectParameters()->setNotesHaveTonalMeaning(true);
    wave->getDetectParameters()->setNeedsChecking(false);
    for (int32_t i = 0; i < noteCount; ++i) {
        const double start = 2.25 + 0.5 * i;
        SVMelodyNote* note = SVMelodyNote::create();
        note->_setStartInSourceWave(start);
        note->_setEndInSourceWave(start + 0.45);
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, start + 0.45, start + 0.45);
        note->_setOrigScorePositionQuanta(13824 + 3072 * i);
        note->_setOrigPitchCenter(5700.0f);  // A3, 220 Hz
        note->setSourceWave(wave);
        wave->getNotes()->addObject(note);
    }
    return wave;
}
