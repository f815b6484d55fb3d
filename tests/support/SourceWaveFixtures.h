#pragma once

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/support/DataHelpers.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <utility>
#include <vector>

// Sound files and source waves for the source-wave, pool and SVD tests.

// Every wave leaves the shared pool.
inline void emptySourceWavePool()
{
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    while (pool->getSourceWaves()->getCount() > 0)
        pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getLastObject()));
}

// A test whose source waves go through the shared pool, which asks no
// questions; the waves left in the pool go at the end.
class NonInteractivePoolTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        emptySourceWavePool();
        PoolTest::TearDown();
    }
};

// A sine of `hertz` at 0.5, `seconds` long, mono.
inline std::vector<float> sineSamples(double hertz, double seconds, double sampleRate = 44100.0)
{
    std::vector<float> samples(static_cast<size_t>(seconds * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * i / sampleRate));
    return samples;
}

inline GNData* floatData(const std::vector<float>& values)
{
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * 4));
}

inline GNFilePath* posixFilePath(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A detected wave of the sound file, as a detection would leave it: curves
// of a steady tone of `hertz` (period = rate / hertz), fully voiced, and a
// tonal note of that pitch over each span (start and end in seconds), at
// its start's score position in the default time track (120 bpm, 6144
// quanta a second). Autoreleased; null when the file cannot be opened.
inline SVSourceWave* detectedToneWaveOfFile(GNFilePath* soundFile, double hertz,
    const std::vector<std::pair<double, double>>& spans)
{
    SVSourceWave* wave = SVSourceWave::create();
    if (!wave->initWithSoundFilePath(soundFile))
        return nullptr;
    wave->allocateFrameCurves();
    const int32_t n = wave->getFrameCount() + 1;
    std::vector<float> periods(static_cast<size_t>(n), static_cast<float>(wave->getSampleRate() / hertz));
    std::vector<float> voiced(static_cast<size_t>(n), 1.0f);
    std::vector<float> envelope(static_cast<size_t>(n), 0.5f);
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatData(periods));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatData(voiced));
    wave->setCurve(SVSourceWave::EnergyCurve, floatData(envelope));
    wave->computePitchCurve();
    wave->setDetected(true);
    // A concrete set: the automatic one's "let the detection decide" values
    // are not all kept by the parameters' archive.
    wave->getDetectParameters()->setMelodicDefaults();
    wave->getDetectParameters()->setNotesHaveTonalMeaning(true);
    wave->getDetectParameters()->setNeedsChecking(false);
    const auto pitchCenter = static_cast<float>(6900.0 + 1200.0 * std::log2(hertz / 440.0));
    for (const auto& [start, end] : spans) {
        SVMelodyNote* note = SVMelodyNote::create();
        note->_setStartInSourceWave(start);
        note->_setEndInSourceWave(end);
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, end, end);
        note->_setOrigScorePositionQuanta(static_cast<int32_t>(std::llround(start * 6144.0)));
        note->_setOrigPitchCenter(pitchCenter);
        note->setSourceWave(wave);
        wave->getNotes()->addObject(note);
    }
    return wave;
}

// detectedToneWaveOfFile at 220 Hz with `noteCount` (up to 3) notes of
// 0.45 s every 0.5 s from 2.25 s: the first lies an eighth note into the
// second bar.
inline SVSourceWave* detectedWaveOfFile(GNFilePath* soundFile, int32_t noteCount)
{
    std::vector<std::pair<double, double>> spans;
    for (int32_t i = 0; i < noteCount; ++i)
        spans.emplace_back(2.25 + 0.5 * i, 2.25 + 0.5 * i + 0.45);
    return detectedToneWaveOfFile(soundFile, 220.0, spans);
}

// What an old program wrote, value for value, for class version v: a
// detected 1 s file of 44100 samples whose period curve says 220 Hz, whose
// frames 100 to 199 are unvoiced, and whose stored values are 7 and 8.
struct OldWave {
    int32_t sampleCount = 44100;
    bool detected = true;
    bool needsChecking = true;  // versions 10 and 11 store it
    bool tonal = true;          // versions 3 to 11 store it
    float mainPitch = 300.0f;   // versions 24 and above store it
    double sampleRate = 44100.0;  // versions 2 and above store the rates
    double frameRate = 441.0;
};

inline ForgedObject* forgeSourceWave(int32_t v, const OldWave& w)
{
    const int32_t frames = 441;
    std::vector<float> periods(frames + 1, 44100.0f / 220.0f);
    std::vector<float> voicing(frames + 1, 0.8f);
    std::vector<float> signedVoicing(frames + 1, 0.8f);
    std::vector<uint8_t> flags(frames + 1, 1);
    for (int32_t i = 100; i < 200; ++i) {
        signedVoicing[static_cast<size_t>(i)] = -0.5f;
        flags[static_cast<size_t>(i)] = 0;
    }
    ForgedObject* f = ForgedObject::createAs("SVSourceWave", v);
    if (v <= 7)
        f->addObject(posixFilePath("/nowhere/take.wav"));
    f->addInt(w.sampleCount);
    if (v < 5)
        f->addInt(0);
    if (v >= 2)
        f->addDouble(w.sampleRate)->addDouble(w.sampleCount / 44100.0)->addDouble(w.frameRate);
    else
        f->addFloat(0.0f);
    f->addInt(frames)->addBool(w.detected);
    if (v == 10 || v == 11)
        f->addBool(w.needsChecking);
    f->addObject(floatData(periods))->addObject(floatData(std::vector<float>(frames + 1, 0.3f)));
    f->addObject(floatData(voicing));
    if (v < 22)
        f->addObject(floatData(signedVoicing));
    if (v < 19)
        f->addObject(GNData::createWithBytes(flags.data(), frames + 1))->addObject(nullptr)->addObject(nullptr);
    f->addObject(GNList::create())->addObject(RKToneScale::create());
    if (v >= 4)
        f->addObject(SVTimeTrack::create());
    if (v >= 3 && v <= 11)
        f->addBool(w.tonal);
    if (v >= 3 && v <= 23)
        f->addObject(nullptr)->addObject(nullptr);
    if (v >= 9 && v <= 22)
        f->addObject(nullptr);
    if (v >= 7 && v <= 13)
        f->addBool(false);
    if (v >= 12) {
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
        parameters->setMelodicDefaults();
        parameters->setNeedsChecking(w.needsChecking);
        f->addObject(parameters);
    }
    if (v >= 13 && v <= 21)
        f->addObject(nullptr);
    if (v > 15)
        f->addObject(SVPlayAlgorithmParams::createPercussiveParams());
    if (v > 17)
        f->addBool(false)->addBool(true);
    if (v > 19)
        f->addFloat(7.0f);
    if (v > 20)
        f->addFloat(8.0f);
    if (v > 24)
        f->addBool(true);
    if (v > 21)
        f->addObject(GNList::create());
    if (v > 23) {
        f->addObject(GNList::create())->addBool(true)->addFloat(w.mainPitch);
        for (int32_t i = 0; i < 10; ++i)
            f->addFloat(0.5f);
    }
    if (v > 25)
        f->addObject(nullptr)->addBool(false)->addFloat(0.75f)->addBool(true);
    if (v > 26)
        f->addInt(5);
    return f;
}
