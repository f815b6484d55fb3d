// Fixing the arrangement's global pitch into its notes, heard through the
// play engine: the arrangement player renders the phrase offline on the
// headless host's null device, and aubio's pitch tracker hears every note
// at the same pitch before and after the fix. The fix hands the notes'
// play data to the engine itself: no buffer may find the global pitch
// already taken back while the notes still play at their old pitch, as
// happened when the play data waited for the user-interface thread's next
// idle step (a buffer rendered before it heard the note at its original
// pitch).
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/RenderedPhraseTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The recording: a voiced tone of 220 Hz and seven notes of the
// source-wave fixture, 0.5 s apart from 2.25 s.
constexpr int32_t kNotes = 7;
constexpr double kFirstNote = 2.25;
constexpr double kNoteDistance = 0.5;
constexpr double kRecordedHertz = 220.0;

using FixedOffsetsRendered = RenderedPhraseTest;

} // namespace

TEST_F(FixedOffsetsRendered, FixedPitchSoundsAsTheOffsetDidInTheBuffersRightAfterTheFix)
{
    const std::filesystem::path recording = folder / "Tone.wav";
    writeFloatWave(recording, { voicedTone(kRecordedHertz, 6.5) }, 44100.0);

    struct Case {
        const char* name;
        double cents;       // the arrangement's global pitch
        double fixedAfter;  // song seconds played before the fix; < 0: fixed before Play
    } const cases[] = {
        { "an octave up, fixed while the third note sounds", 1200.0, kFirstNote + 2 * kNoteDistance + 0.2 },
        { "a fourth down, fixed between the fourth and fifth notes", -500.0, kFirstNote + 3 * kNoteDistance + 0.47 },
        { "a fifth up, fixed just before Play", 700.0, -1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = pooledWaveOfRecording(recording, kNotes);
        ASSERT_NE(wave, nullptr);
        GNOwned<SVArrangement> arrangement = phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams());
        ASSERT_EQ(arrangement->getTrackAtIndex(0)->getMelody()->getNotes()->getCount(), kNotes);
        // The offset typed into the play-offsets window, its play data made
        // by the idle step that follows.
        const auto ratio = static_cast<float>(std::exp2(c.cents / 1200.0));
        arrangement->_setArrPitch(ratio);
        arrangement->updateMelodiesForGlobalOffsets();
        SVWaveSegment::updateWaitingSegments();

        // No idle step comes between the fix and the buffers after it.
        if (c.fixedAfter < 0.0)
            arrangement->applyGlobalChangesToNotes(false);
        player->setArrangement(arrangement.get());
        const double songStart = player->getSongTime();
        const double end = kFirstNote + kNotes * kNoteDistance + 0.3;
        std::vector<float> heard;
        if (c.fixedAfter >= 0.0) {
            heard = play(c.fixedAfter - songStart);
            arrangement->applyGlobalChangesToNotes(false);
            EXPECT_NEAR(arrangement->getPitch(), 1.0, 1e-6) << "the offset is in the notes";
        }
        const std::vector<float> rest = play(end - songStart - static_cast<double>(heard.size()) / device()->getSampleRate());
        heard.insert(heard.end(), rest.begin(), rest.end());
        player->setArrangement(nullptr);
        const std::vector<double> pitches = heardNotePitches(heard,
            std::string("rendered") + std::to_string(&c - cases) + ".wav", kFirstNote, kNoteDistance, kNotes, songStart);
        const double expected = kRecordedHertz * ratio;
        for (int32_t k = 0; k < kNotes; ++k) {
            const double pitch = pitches[static_cast<size_t>(k)];
            EXPECT_LT(std::fabs(1200.0 * std::log2(pitch / expected)), 5.0)
                << "note " << k << ": heard " << pitch << " Hz for " << expected << " Hz";
        }
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        arrangement->dismantle();
    }
}
