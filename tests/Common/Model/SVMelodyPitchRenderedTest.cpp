// A phrase playing a C major scale, converted to natural minor and
// transposed by +200 cents, rendered offline by the arrangement player on
// the headless host's null device through the play engine: aubio's pitch
// tracker hears every note where the edit put it, within 5 cents.
#include "Common/Model/RKToneScale.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/HeardPitches.h"
#include "tests/support/RenderedPhraseTest.h"
#include "tests/support/SyntheticSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The recording: a tone of 220 Hz (A3, 5700 cents) with six harmonics, so
// that its grains add up at any shift as a voice's do, and seven notes of
// the source-wave fixture, 0.5 s apart from 2.25 s, each played at a step
// of the C major scale from C3 by its pitch offset.
constexpr int32_t kNotes = 7;
constexpr double kFirstNote = 2.25;
constexpr double kNoteDistance = 0.5;
constexpr float kRecordedPitch = 5700.0f;
constexpr float kCMajor[kNotes] = { 4800.0f, 5000.0f, 5200.0f, 5300.0f, 5500.0f, 5700.0f, 5900.0f };

double hertzOf(double cents)
{
    return 440.0 * std::exp2((cents - 6900.0) / 1200.0);
}

RKToneScale* scaleOnC(const char* name, const char* usedSteps)
{
    return RKToneScale::createWithNameAndScaleSteps(GNString::createWithCString(name),
        GNString::createWithCString(usedSteps));
}

using PitchRendered = RenderedPhraseTest;

} // namespace

TEST_F(PitchRendered, ConvertedAndTransposedNotesAreHeardAtTheirNewPitches)
{
    const std::filesystem::path recording = folder / "Tone.wav";
    writeFloatWave(recording, { voicedTone(220.0, 6.5) }, 44100.0);
    // Kept: the host's loop drains the autorelease pool while it plays.
    const GNRef<RKToneScale> major = scaleOnC("major", "101011010101");
    const GNRef<RKToneScale> minor = scaleOnC("natural minor", "101101011010");

    struct Case {
        const char* name;
        std::function<bool(SVMelody*, GNList*)> edit;
        std::vector<float> expected;  // cents of each note
    } const cases[] = {
        { "as played: C major", nullptr, { kCMajor, kCMajor + kNotes } },
        { "converted to natural minor: E, A and B flattened",
            [&](SVMelody* m, GNList* n) {
                return m->convertNotesToToneScale(minor.get(), n, 4, false, 0, false, major.get(), 0.0f);
            },
            { 4800.0f, 5000.0f, 5100.0f, 5300.0f, 5500.0f, 5600.0f, 5800.0f } },
        { "transposed by +200 cents",
            [](SVMelody* m, GNList* n) { return m->transposeNotes(n, 200.0f, 0, false, nullptr, 0.0f); },
            { 5000.0f, 5200.0f, 5400.0f, 5500.0f, 5700.0f, 5900.0f, 6100.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = pooledWaveOfRecording(recording, kNotes);
        ASSERT_NE(wave, nullptr);
        GNOwned<SVArrangement> arrangement = phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams());
        SVMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
        GNList* notes = melody->getNotes();
        ASSERT_EQ(notes->getCount(), kNotes);
        for (int32_t k = 0; k < kNotes; ++k)
            noteAt(notes, k)->_setPitchOffset(kCMajor[k] - kRecordedPitch);
        melody->notesDidChange(GNList::createWithList(notes), SVMelody::NoteChangePitch,
            SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay);
        if (c.edit)
            ASSERT_TRUE(c.edit(melody, GNList::createWithList(notes)));
        SVWaveSegment::updateWaitingSegments();
        for (int32_t k = 0; k < kNotes; ++k)
            EXPECT_NEAR(noteAt(notes, k)->getPitch(), c.expected[static_cast<size_t>(k)], 0.01f) << "note " << k;

        player->setArrangement(arrangement.get());
        const double songStart = player->getSongTime();
        const std::vector<float> heard = play(kFirstNote + kNotes * kNoteDistance - songStart + 0.3);
        player->setArrangement(nullptr);
        const std::vector<double> pitches = heardNotePitches(heard,
            std::string("rendered") + std::to_string(&c - cases) + ".wav", kFirstNote, kNoteDistance, kNotes, songStart);
        for (int32_t k = 0; k < kNotes; ++k) {
            const double expected = hertzOf(c.expected[static_cast<size_t>(k)]);
            EXPECT_LT(std::fabs(1200.0 * std::log2(pitches[static_cast<size_t>(k)] / expected)), 5.0)
                << "note " << k << ": heard " << pitches[static_cast<size_t>(k)] << " Hz for " << expected << " Hz";
        }
        SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
        arrangement->dismantle();
    }
}
