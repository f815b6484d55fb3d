// A recorded phrase adapted to play tempi of 60, 90 and 240 bpm (it was
// recorded at 120) and rendered offline by the arrangement player on the
// headless host's null device: aubio hears its notes where the tempo puts
// them, within one buffer.
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/RenderedPhraseTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kRecordedTempo = 120.0;
// The notes of the recording: bursts of 220 Hz of 0.2 s every 0.5 s (a
// quarter note at 120 bpm) from 2.25 s, silence between them.
constexpr int32_t kNotes = 3;
constexpr double kFirstNote = 2.25;
constexpr double kNoteDistance = 0.5;

std::vector<float> burstsAtTheNotes()
{
    std::vector<float> samples = sineSamples(220.0, 4.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double intoNote = std::fmod(t - kFirstNote + 10.0 * kNoteDistance, kNoteDistance);
        if (t < kFirstNote || intoNote > 0.2)
            samples[i] = 0.0f;
    }
    return samples;
}

using TempoRendered = RenderedPhraseTest;

} // namespace

TEST_F(TempoRendered, AdaptedNotesSoundWhereThePlayTempoPutsThem)
{
    const std::filesystem::path recording = folder / "Bursts.wav";
    writeFloatWave(recording, { burstsAtTheNotes() }, 44100.0);
    for (double bpm : { 60.0, 90.0, 240.0 }) {
        SCOPED_TRACE(bpm);
        SVSourceWave* wave = detectedWaveOfFile(posixFilePath(recording), kNotes);
        ASSERT_NE(wave, nullptr);
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(recording));
        GNOwned<SVArrangement> arrangement = phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams());
        SVMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
        ASSERT_EQ(melody->getNotes()->getCount(), kNotes);

        const double factor = bpm / kRecordedTempo;
        arrangement->setPlayTempoAndAdaptMelodies(factor);
        arrangement->updateTempoAdaptionOfMelodies();
        SVWaveSegment::updateWaitingSegments();
        // The melody follows the tempo: its notes' attacks are compensated.
        EXPECT_NEAR(noteAt(melody->getNotes(), 0)->getWantedTempoCompensation(), 1.0 / factor, 1e-12);
        EXPECT_FALSE(melody->isTempoAdaptionPending());

        player->setArrangement(arrangement.get());
        const double songStart = player->getSongTime();
        const double lastNote = kFirstNote + (kNotes - 1) * kNoteDistance;
        const std::vector<float> heard = play((lastNote - songStart) / factor + 0.5);
        player->setArrangement(nullptr);

        const std::filesystem::path rendered = folder / ("rendered" + std::to_string(static_cast<int>(bpm)) + ".wav");
        writeMonoWave(rendered, heard, static_cast<int>(device()->getSampleRate()));
        const ProgramRun onsets = runProgram({ "aubioonset", "-i", rendered.string(), "-r",
            std::to_string(static_cast<int>(device()->getSampleRate())), "-O", "hfc", "-s", "-60", "-M", "0.1" });
        ASSERT_EQ(onsets.exitCode, 0) << "aubioonset is needed: " << onsets.output;
        const std::vector<double> times = numbersInColumn(onsets.output, 0);
        ASSERT_EQ(times.size(), static_cast<size_t>(kNotes)) << onsets.output;
        for (int32_t k = 0; k < kNotes; ++k) {
            // Song time runs at the play tempo factor from the player's start.
            const double expected = (kFirstNote + k * kNoteDistance - songStart) / factor;
            EXPECT_NEAR(times[static_cast<size_t>(k)], expected, bufferSeconds()) << "note " << k;
        }
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        arrangement->dismantle();
    }
}
