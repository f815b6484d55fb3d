// The automatic note separation on what the note detection finds in the
// demo bank's phrases: the A4/B4 trill and the C4 to G4 glide, each joined
// into one note, are cut again where the generated truth starts its notes
// or glides (within 50 ms).
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/NoteTranscriptionScores.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tools/OVDemoSoundbank.h"
#include "tools/OVSoundbankWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr double kOnsetTolerance = 0.05;

class SeparatedPhrases : public NonInteractivePoolTest {
protected:
    // The demo bank's phrase of that name, detected through the pool.
    SVSourceWave* detectedPhrase(const char* name, OVPhrase* phrase)
    {
        for (const OVPhrase& candidate : OVDemoSoundbank::getPhrases()) {
            if (candidate.name != name)
                continue;
            *phrase = candidate;
            OVSoundbankWriter::writePhrase(candidate, folder.path().string());
            const std::string sound = folder.path().string() + OVSoundbankWriter::getPhrasePath(candidate);
            fs::remove(sound + ".svd");
            return SVSourceWavePool::getSharedInstance()->getSourceWaveForSoundFile(nullptr, nullptr,
                posixFilePath(sound));
        }
        return nullptr;
    }
    // The detected notes in a melody of one segment; the tonal notes from
    // the first to the last joined into one note, which is answered.
    SVMelodyNote* joinedPhrase(SVSourceWave* wave)
    {
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        arrangement->createUndoManager();
        SVTrack* track = arrangement->addNewTrack();
        melody = track->getMelody();
        SVWaveSegment* segment = SVWaveSegment::create();
        if (!segment->initWithSourceWaveInTimeRange(nullptr, nullptr, wave))
            return nullptr;
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);
        segment->_setMelody(melody);
        addNotesToMelody(melody, segment->getNotes());
        SVWaveSegment::updateWaitingSegments();
        GNList* tonal = GNList::create();
        GNList* notes = melody->getNotes();
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            if (!noteAt(notes, i)->isSilentOrNoise()) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        for (int32_t i = first; first >= 0 && i <= last; ++i)
            tonal->addObject(noteAt(notes, i));
        if (tonal->getCount() == 0)
            return nullptr;
        return melody->joinNotes(tonal, 0);
    }
    // The phrase detected, joined and cut by the separation; null when any
    // step fails.
    GNList* separatedPhrase(const char* name, OVPhrase* phrase, GNList* (*separate)(GNList*, SVMelody*, int32_t))
    {
        SVSourceWave* wave = detectedPhrase(name, phrase);
        SVMelodyNote* joined = wave ? joinedPhrase(wave) : nullptr;
        return joined ? separate(GNList::createWithObjects(joined), melody, 0) : nullptr;
    }
    void TearDown() override
    {
        if (arrangement) {
            arrangement->getUndoManager()->removeAllActions();
            arrangement->dismantle();
            arrangement.reset();
        }
        NonInteractivePoolTest::TearDown();
    }

    TemporaryFolder folder;
    GNRef<SVArrangement> arrangement;
    SVMelody* melody = nullptr;
};

std::vector<double> startsOf(GNList* parts)
{
    std::vector<double> starts;
    for (int32_t i = 0; parts && i < parts->getCount(); ++i)
        starts.push_back(noteAt(parts, i)->getStartInSourceWave());
    return starts;
}

std::string listed(const std::vector<double>& times)
{
    std::string text;
    for (double time : times)
        text += std::to_string(time) + " ";
    return text;
}

// The start nearest the time.
double nearest(const std::vector<double>& starts, double time)
{
    double best = starts.front();
    for (double start : starts)
        if (std::fabs(start - time) < std::fabs(best - time))
            best = start;
    return best;
}

} // namespace

TEST_F(SeparatedPhrases, TheTrillIsCutAtEveryNoteOfTheTruth)
{
    OVPhrase phrase;
    GNList* parts = separatedPhrase("A4 B4 Trill", &phrase, &SVMelody::separateTrill);
    ASSERT_NE(parts, nullptr);
    const std::vector<double> starts = startsOf(parts);
    const NoteList truth = phraseTruthNotes(phrase);
    SCOPED_TRACE("parts start at " + listed(starts) + "\ntruth:\n" + noteListText(truth));
    EXPECT_EQ(starts.size(), truth.size());
    for (const auto& note : truth)
        EXPECT_NEAR(nearest(starts, note[0]), note[0], kOnsetTolerance) << "onset " << note[0];
}

TEST_F(SeparatedPhrases, TheGlideIsCutAlongTheGlideOnly)
{
    OVPhrase phrase;
    GNList* parts = separatedPhrase("C4 G4 Glide", &phrase, &SVMelody::separateSlide);
    ASSERT_NE(parts, nullptr);
    const std::vector<double> starts = startsOf(parts);
    const NoteList truth = phraseTruthNotes(phrase);
    ASSERT_EQ(truth.size(), 2u);
    SCOPED_TRACE("parts start at " + listed(starts) + "\ntruth:\n" + noteListText(truth));
    ASSERT_GE(starts.size(), 2u);
    EXPECT_NEAR(starts.front(), truth[0][0], kOnsetTolerance) << "the C4 onset";
    // A slide is cut at the peaks of its pitch steps once the pitch has
    // moved 70 cents: the truth's glide moves that far 0.03 s after the G4
    // onset.
    const double glide = phrase.notes[1].glideSeconds;
    const double interval = 1200.0 * std::log2(truth[1][2] / truth[0][2]);
    const double seventyCents = truth[1][0] + glide * 70.0 / interval;
    EXPECT_NEAR(starts[1], seventyCents, kOnsetTolerance) << "the first cut";
    // The cuts after the first follow the glide: none lies in a steady note.
    const double glideEnd = truth[1][0] + glide;
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GT(starts[i], truth[1][0] - kOnsetTolerance) << "part " << i;
        EXPECT_LT(starts[i], glideEnd + kOnsetTolerance) << "part " << i;
    }
}
