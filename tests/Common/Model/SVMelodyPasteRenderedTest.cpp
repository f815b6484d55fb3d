// The demo soundbank's arpeggio, all but its first note cut from its track
// and pasted a second later into an empty track, rendered offline by the
// arrangement player on the headless host's null device through the play
// engine: aubio hears the first note where it was and the pasted notes at
// their new times, within one buffer, at their pitches within 5 cents, and
// nothing in the second between.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNotesPasteboard.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/HeardPitches.h"
#include "tests/support/RenderedPhraseTest.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where the pasted notes go: this much after where they were.
constexpr double kShift = 1.0;

using PasteRendered = RenderedPhraseTest;

OVPhrase demoPhrase(const char* name)
{
    for (const OVPhrase& phrase : OVDemoSoundbank::getPhrases())
        if (phrase.name == name)
            return phrase;
    return {};
}

double hertzOf(double cents)
{
    return 440.0 * std::exp2((cents - 6900.0) / 1200.0);
}

} // namespace

TEST_F(PasteRendered, PastedArpeggioSoundsAtItsNewTime)
{
    const OVPhrase arpeggio = demoPhrase("A Minor Arpeggio");
    ASSERT_FALSE(arpeggio.notes.empty());
    OVSoundbankWriter::writePhrase(arpeggio, folder.path().string());
    const std::filesystem::path sound = folder.path().string() + OVSoundbankWriter::getPhrasePath(arpeggio);
    SVSourceWave* wave = SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(nullptr, nullptr,
        posixFilePath(sound));
    ASSERT_NE(wave, nullptr);
    GNOwned<SVArrangement> arrangement = phraseArrangement(wave, SVPlayAlgorithmParams::createMelodicParams());
    arrangement->createUndoManager();
    SVMelody* source = arrangement->getTrackAtIndex(0)->getMelody();
    SVMelody* target = arrangement->addNewTrack()->getMelody();
    ASSERT_GT(source->getNotes()->getCount(), 0);
    const double cutStart = noteAt(source->getNotes(), 1)->getTimeAnchor();

    // Every note but the first selected in a view of the source, cut and
    // pasted.
    GNOwned<RKDisplayRep> root = RKDisplayRep::allocAndInit();
    root->setDisplayedItem(source);
    for (int32_t i = 0; i < source->getNotes()->getCount(); ++i) {
        RKDisplayRep* rep = RKDisplayRep::allocAndInit().autorelease();
        rep->setDisplayedItem(noteAt(source->getNotes(), i));
        root->addChildRep(rep);
        if (i > 0)
            root->selectChildRep(rep);
    }
    source->setCurrentDisplayRep(root.get());
    SVMelody::deleteSelectedNotes(source, true);
    source->setCurrentDisplayRep(nullptr);
    root->remove();
    EXPECT_EQ(source->getNotes()->getCount(), 1);
    int32_t code = -1;
    double end = 0.0;
    GNList* pasted = SVMelody::pasteNotesFromPasteboard(target, 0, false, &end, false, false, &code, 1536,
        cutStart + kShift);
    ASSERT_EQ(code, SVMelody::PasteDone);
    ASSERT_NE(pasted, nullptr);
    SVWaveSegment::updateWaitingSegments();

    player->setArrangement(arrangement.get());
    const double songStart = player->getSongTime();
    const double lastEnd = arpeggio.notes.back().offset;
    const std::vector<float> heard = play(lastEnd + kShift - songStart + 0.4);
    player->setArrangement(nullptr);
    const std::filesystem::path rendered = folder / "pasted.wav";
    writeMonoWave(rendered, heard, static_cast<int>(device()->getSampleRate()));

    // The truth's onsets, all but the first moved by the shift: each is
    // heard within a buffer, and nothing between the first note's end and
    // the first pasted note. The notes follow each other without a gap:
    // the complex-domain detection hears their changes of pitch.
    const ProgramRun onsets = runProgram({ "aubioonset", "-i", rendered.string(), "-r",
        std::to_string(static_cast<int>(device()->getSampleRate())), "-O", "complex", "-s", "-60", "-M", "0.1" });
    ASSERT_EQ(onsets.exitCode, 0) << "aubioonset is needed: " << onsets.output;
    const std::vector<double> times = numbersInColumn(onsets.output, 0);
    ASSERT_FALSE(times.empty());
    const double gapStart = arpeggio.notes[0].offset - songStart + bufferSeconds();
    const double gapEnd = arpeggio.notes[1].onset + kShift - songStart - bufferSeconds();
    for (double t : times)
        EXPECT_FALSE(t > gapStart && t < gapEnd) << "an onset at " << t << " s, where nothing was left";
    std::vector<std::pair<double, double>> windows;
    for (size_t k = 0; k < arpeggio.notes.size(); ++k) {
        const OVPhraseNote& note = arpeggio.notes[k];
        const double moved = k == 0 ? 0.0 : kShift;
        const double expected = note.onset + moved - songStart;
        const auto nearest = std::min_element(times.begin(), times.end(),
            [&](double a, double b) { return std::fabs(a - expected) < std::fabs(b - expected); });
        EXPECT_NEAR(*nearest, expected, bufferSeconds()) << "the note at " << note.onset << " s";
        windows.emplace_back(expected + 0.08, note.offset + moved - songStart - 0.05);
    }
    const std::vector<double> pitches = heardPitches(rendered, windows);
    ASSERT_EQ(pitches.size(), arpeggio.notes.size());
    for (size_t k = 0; k < pitches.size(); ++k) {
        const double expected = hertzOf(arpeggio.notes[k].getPitchCents());
        EXPECT_LT(std::fabs(1200.0 * std::log2(pitches[k] / expected)), 5.0)
            << "note " << k << ": heard " << pitches[k] << " Hz for " << expected << " Hz";
    }
    arrangement->dismantle();
    SVNotesPasteboard::clear();
    SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(GNList::create());
}
