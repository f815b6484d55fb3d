/*
 * Checks how a rhythm note groups melody notes and derives its own answers from them. Some tests
 * add notes directly and read the derived start, end, pitch, loudness and main note. Others place
 * rhythm notes in a melody, because neighbours and undo work through it, and follow the links both
 * ways, from rhythm note to melody notes and back. Insertion and removal are tested as a pair,
 * each registering the other as its undo step.
 */
#include "Common/Model/SVRhythmNote.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <string>
#include <vector>

namespace {

class RhythmNote : public PoolTest { };

} // namespace

TEST_F(RhythmNote, AnEmptyRhythmNoteAnswersNeutralValues)
{
    // The capture has to exist before create(), since the line it looks for is logged during
    // creation.
    LogCapture log;
    SVRhythmNote* rhythmNote = SVRhythmNote::create();
    EXPECT_TRUE(log.contains("XXXXXXXXXXX SVRhythmNote XXXXXXXXXX  "));
    EXPECT_EQ(rhythmNote->getItemType(), 4);
    EXPECT_EQ(rhythmNote->getStartInSourceWave(), 0.0);
    EXPECT_EQ(rhythmNote->getEndInSourceWave(), 0.0);
    EXPECT_EQ(rhythmNote->getDurationInSourceWave(), 0.0);
    EXPECT_EQ(rhythmNote->getStartTime(), 0.0);
    EXPECT_EQ(rhythmNote->getPitch(), 0.0f);
    EXPECT_EQ(rhythmNote->getLoudness(), 0.0f);
    EXPECT_EQ(rhythmNote->getScaleStepIndex(0, nullptr), 0);
    EXPECT_EQ(rhythmNote->getWaveSegment(), nullptr);
    EXPECT_EQ(rhythmNote->getMainNote(), nullptr);
    EXPECT_FALSE(rhythmNote->isSilent());
    EXPECT_EQ(rhythmNote->getNextNote(), nullptr);
    EXPECT_EQ(rhythmNote->getParameterAtIndex(0), 1.8f);
    EXPECT_EQ(rhythmNote->getParameterAtIndex(17), 2.0f);
}

TEST_F(RhythmNote, ItAnswersForItsNotes)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0,
        { { 0.5, 1.0 }, { 1.0, 2.0 }, { 2.0, 2.25 } });
    GNList* notes = segment->getNotes();
    SVRhythmNote* rhythmNote = SVRhythmNote::create();
    const float qualities[] = { 0.5f, 0.2f, 1.0f };
    const float centres[] = { 6000.0f, 6200.0f, 6400.0f };
    const float amplitudes[] = { 1.0f, 0.5f, 3.0f };
    for (int32_t i = 0; i < 3; ++i) {
        noteAt(notes, i)->_setPitchQuality(qualities[i]);
        noteAt(notes, i)->_setOrigPitchCenter(centres[i]);
        noteAt(notes, i)->_setAmplitude(amplitudes[i]);
        rhythmNote->_addMelodyNote(noteAt(notes, i));
    }
    // One member is set silent, and isSilent() then answers true for the whole group; an empty
    // group answers false.
    noteAt(notes, 0)->_setNoteType(SVMelodyNote::TypeSilence);
    EXPECT_EQ(noteAt(notes, 1)->getRhythmNote(), rhythmNote);
    EXPECT_EQ(rhythmNote->getStartInSourceWave(), 0.5);
    EXPECT_EQ(rhythmNote->getEndInSourceWave(), 2.25);
    // 2.25 - 0.5 = 1.75. The notes touch, so this span equals the sum 0.5 + 1.0 + 0.25.
    EXPECT_EQ(rhythmNote->getDurationInSourceWave(), 1.75);
    EXPECT_EQ(rhythmNote->getTimeAnchorInSourceWave(), 0.5);
    EXPECT_TRUE(rhythmNote->isSilent());
    EXPECT_EQ(rhythmNote->getWaveSegment(), segment);
    // 3.0 is the largest of the three amplitudes and belongs to the last note, so loudness is not
    // taken from the main note, whose amplitude is 1.0.
    EXPECT_EQ(rhythmNote->getLoudness(), 3.0f);
    // Durations 0.5, 1.0 and 0.25 s at pitch qualities 0.5, 0.2 and 1.0:
    // products 0.25, 0.2 and 0.25, and the later equal product does not win.
    EXPECT_EQ(rhythmNote->getMainNote(), noteAt(notes, 0));
    EXPECT_EQ(rhythmNote->getPitch(), 6000.0f);
    // The main note is found again after the list changed.
    rhythmNote->_removeMelodyNote(noteAt(notes, 0));
    // Without the first note the products left are 0.2 and 0.25, so the last note wins and its
    // centre of 6400 becomes the pitch.
    EXPECT_EQ(rhythmNote->getMainNote(), noteAt(notes, 2));
    EXPECT_EQ(rhythmNote->getPitch(), 6400.0f);
    EXPECT_EQ(noteAt(notes, 0)->getRhythmNote(), nullptr);
}

TEST_F(RhythmNote, MembershipIsUndoableAndReachedByName)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<RecordingMelody> melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
    SVRhythmNote* rhythmNote = SVRhythmNote::create();
    // The rhythm note joins the melody before its own edits, because those edits are expected to
    // reach the melody's undo manager and its record of change kinds.
    melody->_insertRhythmNoteAtIndex(rhythmNote, 0);
    SVMelodyNote* first = noteSpanning(0.0, 1.0);
    SVMelodyNote* second = noteSpanning(1.0, 2.0);
    ASSERT_TRUE(GNMethodInvocation::createWithTargetSelectorAndSignature(rhythmNote, "_addMelodyNote", "v@", first)
            ->invoke());
    // A fresh frame and an emptied list leave the first addition out, so the counts below belong
    // to the insertion alone.
    manager->openNewUndoFrame();
    melody->kinds.clear();

    // The call goes by selector name and signature, the form in which the undo entries are checked
    // too: v for no result, @ for an object, i for an integer.
    ASSERT_TRUE(GNMethodInvocation::createWithTargetSelectorAndSignature(rhythmNote, "_insertMelodyNoteAtIndex",
        "v@i", second, 0)
            ->invoke());
    ASSERT_EQ(rhythmNote->getMelodyNotes()->getCount(), 2);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getObjectAtIndex(0), second);
    EXPECT_EQ(second->getRhythmNote(), rhythmNote);
    ASSERT_EQ(undoCount(manager), 1);
    EXPECT_EQ(selectorOf(undoAt(manager, 0)), "_removeMelodyNote");
    EXPECT_EQ(signatureOf(undoAt(manager, 0)), "v@");

    manager->closeCurrentFrame();
    manager->undo();
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 1);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getObjectAtIndex(0), first);
    EXPECT_EQ(second->getRhythmNote(), nullptr);
    // One entry comes from the insertion and one from the removal that undid it.
    EXPECT_EQ(melody->kinds, (std::vector<std::string> { "xxxxDidChangeKind", "xxxxDidChangeKind" }));

    // The removal registers the insertion at the old index.
    manager->openNewUndoFrame();
    ASSERT_TRUE(GNMethodInvocation::createWithTargetSelectorAndSignature(rhythmNote, "_removeMelodyNote", "v@", first)
            ->invoke());
    ASSERT_EQ(undoCount(manager), 1);
    EXPECT_EQ(selectorOf(undoAt(manager, 0)), "_insertMelodyNoteAtIndex");
    EXPECT_EQ(signatureOf(undoAt(manager, 0)), "v@i");
    manager->closeCurrentFrame();
    manager->undo();
    EXPECT_EQ(first->getRhythmNote(), rhythmNote);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 1);
}

TEST_F(RhythmNote, NeighboursInTheSegmentStopAtItsBoundary)
{
    SVSourceWave* wave = sourceWaveWithFrames(5.0, 100.0);
    SVWaveSegment* left = segmentWithNotes(wave, 0.0, 2.0, { { 0.0, 1.0 }, { 1.0, 2.0 } });
    SVWaveSegment* right = segmentWithNotes(wave, 2.0, 2.0, { { 2.0, 3.0 } });
    SVMelody* melody = SVMelody::create();
    SVMelodyNote* notes[] = { noteAt(left->getNotes(), 0), noteAt(left->getNotes(), 1), noteAt(right->getNotes(), 0) };
    SVRhythmNote* rhythmNotes[3];
    // Each rhythm note holds one melody note and takes its wave segment from it, so the first two
    // belong to the left segment and the third to the right.
    for (int32_t i = 0; i < 3; ++i) {
        rhythmNotes[i] = SVRhythmNote::create();
        rhythmNotes[i]->_addMelodyNote(notes[i]);
        melody->_insertRhythmNoteAtIndex(rhythmNotes[i], i);
    }
    EXPECT_EQ(rhythmNotes[0]->getNextNote(), rhythmNotes[1]);
    EXPECT_EQ(rhythmNotes[0]->getNextNoteInWaveSegment(), rhythmNotes[1]);
    EXPECT_EQ(rhythmNotes[1]->getNextNote(), rhythmNotes[2]);
    // The melody does have a next note here, but it lies in the right segment, so the search
    // within the segment answers null.
    EXPECT_EQ(rhythmNotes[1]->getNextNoteInWaveSegment(), nullptr);
    EXPECT_EQ(rhythmNotes[2]->getPreviousNote(), rhythmNotes[1]);
    EXPECT_EQ(rhythmNotes[2]->getPreviousNoteInWaveSegment(), nullptr);
    EXPECT_EQ(rhythmNotes[1]->getPreviousNoteInWaveSegment(), rhythmNotes[0]);
}

TEST_F(RhythmNote, DismantlingEmptiesItAndTakesItOutOfTheMelody)
{
    SVMelody* melody = SVMelody::create();
    SVRhythmNote* rhythmNote = SVRhythmNote::create();
    melody->_insertRhythmNoteAtIndex(rhythmNote, 0);
    SVMelodyNote* notes[] = { noteSpanning(0.0, 1.0), noteSpanning(1.0, 2.0) };
    for (SVMelodyNote* note : notes)
        rhythmNote->_addMelodyNote(note);
    // Dismantling clears both sides of each link, so neither the melody nor a melody note keeps
    // pointing at the emptied object.
    rhythmNote->dismantle();
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 0);
    EXPECT_EQ(rhythmNote->getMelodyNotes()->getCount(), 0);
    EXPECT_EQ(rhythmNote->getMelody(), nullptr);
    for (SVMelodyNote* note : notes)
        EXPECT_EQ(note->getRhythmNote(), nullptr);
}

TEST(RhythmNoteDeathTest, CopyingARhythmNoteIsAFatalError)
{
    // EXPECT_EXIT runs the block in a child process and matches the text against its standard
    // error, so the echo is installed first.
    installFatalErrorEcho();
    EXPECT_EXIT(
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            SVRhythmNote::create()->copy();
        },
        ::testing::ExitedWithCode(1), "SVRhythmNote copy not implemented!");
}
