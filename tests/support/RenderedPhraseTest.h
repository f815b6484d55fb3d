#pragma once

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNList.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/HeardPitches.h"
#include "tests/support/PlayerOnHeadlessHost.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TemporaryFiles.h"

#include <string>
#include <utility>
#include <vector>

// Phrases made from sound files that a test writes into its folder, rendered
// offline by the arrangement player on the headless host's null device. The
// shared source-wave pool asks nothing while the test runs and lets go of
// every wave afterwards.
class RenderedPhraseTest : public PlayerOnHeadlessHost {
protected:
    void SetUp() override
    {
        PlayerOnHeadlessHost::SetUp();
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
    }
    void TearDown() override
    {
        PlayerOnHeadlessHost::TearDown();
        SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
        while (pool->getSourceWaves()->getCount() > 0)
            pool->removeSourceWave(static_cast<SVSourceWave*>(pool->getSourceWaves()->getLastObject()));
    }

    // The recording detected into `notes` notes and put into the shared
    // pool, as a phrase opened from it is (detectedWaveOfFile).
    static SVSourceWave* pooledWaveOfRecording(const std::filesystem::path& recording, int32_t notes)
    {
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(recording), notes);
        if (wave)
            SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(recording));
        return wave;
    }

    // A tone of `hertz` with six harmonics at 44.1 kHz, so that its grains
    // add up at any shift as a voice's do.
    static std::vector<float> voicedTone(double hertz, double seconds)
    {
        return synthesizeTone(
            44100.0, seconds, [=](double) { return hertz; }, [](double) { return 0.8; },
            { 1.0, 0.5, 0.33, 0.25, 0.2, 0.16 })
            .samples;
    }

    // What aubio hears (Hz) in the steady middle of each of `count` notes
    // `distance` seconds apart from the song time `firstNote`, away from the
    // glides between them, in `heard` as played from the song time
    // `songStart`; written as `name` into the test's folder.
    std::vector<double> heardNotePitches(const std::vector<float>& heard, const std::string& name, double firstNote,
        double distance, int32_t count, double songStart)
    {
        const std::filesystem::path rendered = folder / name;
        writeMonoWave(rendered, heard, static_cast<int>(device()->getSampleRate()));
        std::vector<std::pair<double, double>> windows;
        for (int32_t k = 0; k < count; ++k) {
            const double start = firstNote + k * distance - songStart;
            windows.emplace_back(start + 0.15, start + 0.4);
        }
        std::vector<double> pitches = heardPitches(rendered, windows);
        EXPECT_EQ(pitches.size(), static_cast<size_t>(count));
        pitches.resize(static_cast<size_t>(count));
        return pitches;
    }

    TemporaryFolder folder;
};
