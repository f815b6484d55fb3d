/*
 * Pins down how a melody note stores, announces and undoes its values, and how it derives others
 * from its surroundings: neighbours, groups, shown pitch, tone scale and time track. Each test
 * runs on a new undo manager and a melody that collects the change kinds posted to it in `kinds`.
 * A typical test edits a note, then compares the value, the collected kinds and the calls
 * registered with the manager. Tests on neighbours or time curves build a wave segment and add its
 * notes to the melody only where melody order or membership matters. Undo counts rely on
 * noteInMelody(), which must come before the edits being counted.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/EditingContextHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives each test its own manager and melody. The base class is set up first and torn down last,
// so both objects live entirely within what it provides.
class MelodyNote : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        manager = GNUndoManager::create();
        // The melody is built on the manager, so the manager has to exist first. adopt() takes
        // over the reference that allocAndInitWithManager() hands out, which makes the holder
        // responsible for releasing it.
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
    }
    void TearDown() override
    {
        // As closing the tree does: the recorded calls retain the melody and
        // its notes.
        manager->removeAllActions();
        // Let go before the base class's tear-down and after the actions are removed; in the other
        // order the recorded calls would still keep the melody alive here.
        melody.reset();
        PoolTest::TearDown();
    }

    // A note of the melody, unedited, with nothing recorded yet.
    SVMelodyNote* noteInMelody()
    {
        // Appends at the end, so notes from several calls within one test stand in the order they
        // were made.
        SVMelodyNote* note = SVMelodyNote::create();
        melody->_insertMelodyNoteAtIndex(note, melody->getNotes()->getCount());
        // The insertion is itself an edit. A new frame and an emptied kinds list keep it out of
        // the results, so a test that has changed nothing since reads an undo count of 0 and no
        // kinds.
        manager->openNewUndoFrame();
        melody->kinds.clear();
        return note;
    }

    // A plain pointer: the fixture never releases the manager, it only empties it in TearDown().
    GNUndoManager* manager = nullptr;
    GNRef<RecordingMelody> melody;
};

using Getter = std::function<double(SVMelodyNote*)>;

} // namespace

// Getters return double whatever the note stores, so integers, flags, floats and doubles fit one
// table and are compared exactly. Defaults such as 0.05f carry the float suffix for that reason:
// the float nearest 0.05, widened to double, is not equal to the double 0.05.
TEST_F(MelodyNote, ANewNoteHoldsTheDefaults)
{
    SVMelodyNote* note = SVMelodyNote::create();
    // The pitch centre is in cents above MIDI note 0: 1200 * log2(100 / 8.1757989) is about 4335.
    // The display centre uses -12000 as its mark for "not set", a value other tests expect again
    // after a reset.
    const struct {
        const char* name;
        Getter value;
        double expected;
    } cases[] = {
        { "pitch centre (100 Hz)", [](SVMelodyNote* n) { return n->getOrigPitchCenter(); }, 4335.0 },
        { "pitch", [](SVMelodyNote* n) { return n->getPitch(); }, 4335.0 },
        { "display centre unset", [](SVMelodyNote* n) { return n->getOrigDisplayPitchCenter(); }, -12000.0 },
        { "amplitude", [](SVMelodyNote* n) { return n->getAmplitude(); }, 1.0 },
        { "formant", [](SVMelodyNote* n) { return n->getFormant(); }, 1.0 },
        { "pitch transition", [](SVMelodyNote* n) { return n->getPitchTransition(); }, 1.0 },
        { "amplitude transition", [](SVMelodyNote* n) { return n->getAmpTransition(); }, 0.05f },
        { "formant transition", [](SVMelodyNote* n) { return n->getFormantTransition(); }, 0.05f },
        { "source tempo", [](SVMelodyNote* n) { return n->getOrigTempo(); }, 60.0 },
        { "current tempo", [](SVMelodyNote* n) { return n->getCurrentTempo(); }, 60.0 },
        { "source numerator", [](SVMelodyNote* n) { return n->getOrigSignatureNum(); }, 4.0 },
        { "source denominator", [](SVMelodyNote* n) { return n->getOrigSignatureDenom(); }, 4.0 },
        { "current numerator", [](SVMelodyNote* n) { return n->getCurrentSignatureNum(); }, 4.0 },
        { "current denominator", [](SVMelodyNote* n) { return n->getCurrentSignatureDenom(); }, 4.0 },
        { "maximum energy", [](SVMelodyNote* n) { return n->getMaximumEnergy(); }, 1.0 },
        { "tonality", [](SVMelodyNote* n) { return n->getAverageTonality(); }, 1.0 },
        { "pitch hold quality", [](SVMelodyNote* n) { return n->getPitchHoldQuality(); }, 1.0 },
        { "align rate", [](SVMelodyNote* n) { return n->getNoteCurveAlignRate(); }, 1.0 },
        { "wide align rate", [](SVMelodyNote* n) { return n->getNoteCurveWideAlignRate(); }, 0.0 },
        { "wanted tempo compensation", [](SVMelodyNote* n) { return n->getWantedTempoCompensation(); }, 1.0 },
        { "wants a pitch transition", [](SVMelodyNote* n) { return n->getWantsPitchTransition(); }, 1.0 },
        { "start arm limit", [](SVMelodyNote* n) { return n->getMaxStartHandleLength(); }, 0.28284f },
        { "end arm limit", [](SVMelodyNote* n) { return n->getMaxEndHandleLength(); }, 0.14142f },
        { "start arm ratio", [](SVMelodyNote* n) { return n->getStartHandleRatio(); }, 0.3f },
        { "end arm ratio", [](SVMelodyNote* n) { return n->getEndHandleRatio(); }, 0.2f },
        { "loudness", [](SVMelodyNote* n) { return n->getLoudness(); }, 1.0 },
        { "item type", [](SVMelodyNote* n) { return n->getItemType(); }, 3.0 },
        { "note type", [](SVMelodyNote* n) { return n->getNoteType(); }, 0.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value(note), c.expected);
    }
    // The handle exists as soon as the note does and points back to it, with no segment or melody
    // involved.
    ASSERT_NE(note->getTimeHandle(), nullptr);
    EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note);
    EXPECT_FALSE(note->isMuted());
}

// Calls setters through their names because undo does the same: a registered call holds a
// selector, a signature and the old value. Renaming a setter or changing its argument type without
// its lookup by name would break undo, and shows up here.
TEST_F(MelodyNote, EverySetterByNameRegistersItsOwnUndoAndPostsItsKind)
{
    SVMelodyNote* note = noteInMelody();
    // The type letter is the argument's code in the call signature, with 'c' used for flags. The
    // values are exactly representable in binary, such as 0.125 or 0.75, so a setter that takes a
    // float still reads back equal to the double in the table.
    const struct {
        const char* selector;
        char type;
        const char* kind;
        double value;
        Getter get;
    } cases[] = {
        { "_setNoteType", 'i', "dummyChangeKind", 2, [](SVMelodyNote* n) { return n->getNoteType(); } },
        { "_setStartInSourceWave", 'd', "dummyChangeKind", 1.25,
            [](SVMelodyNote* n) { return n->getStartInSourceWave(); } },
        { "_setEndInSourceWave", 'd', "dummyChangeKind", 2.5,
            [](SVMelodyNote* n) { return n->getStoredEndInSourceWave(); } },
        { "_setNoteAssignedManually", 'c', "dummyChangeKind", 1,
            [](SVMelodyNote* n) { return n->isNoteAssignedManually(); } },
        { "_setMaximumEnergy", 'f', "dummyChangeKind", 0.5, [](SVMelodyNote* n) { return n->getMaximumEnergy(); } },
        { "_setMaximumEnergyTime", 'd', "dummyChangeKind", 1.5,
            [](SVMelodyNote* n) { return n->getMaximumEnergyTime(); } },
        { "_setAverageEnergy", 'f', "dummyChangeKind", 0.25, [](SVMelodyNote* n) { return n->getAverageEnergy(); } },
        { "_setAverageQuality", 'f', "dummyChangeKind", 0.75,
            [](SVMelodyNote* n) { return n->getAverageQuality(); } },
        { "_setAverageTonality", 'f', "dummyChangeKind", 0.5,
            [](SVMelodyNote* n) { return n->getAverageTonality(); } },
        { "_setPitchHoldQuality", 'f', "dummyChangeKind", 0.5,
            [](SVMelodyNote* n) { return n->getPitchHoldQuality(); } },
        { "_setPitchQuality", 'f', "dummyChangeKind", 0.5, [](SVMelodyNote* n) { return n->getPitchQuality(); } },
        { "_setAssignCorrection", 'f', "pitchDidChangeKind", 30,
            [](SVMelodyNote* n) { return n->getAssignCorrection(); } },
        { "_setPitchDetectCorrection", 'f', "dummyChangeKind", 12,
            [](SVMelodyNote* n) { return n->getPitchDetectCorrection(); } },
        { "_setOrigPitchCenterWasEditedManually", 'c', "dummyChangeKind", 1,
            [](SVMelodyNote* n) { return n->wasOrigPitchCenterEditedManually(); } },
        { "_setBeatAssignmentWasEditedManually", 'c', "dummyChangeKind", 1,
            [](SVMelodyNote* n) { return n->wasBeatAssignmentEditedManually(); } },
        { "_setPitchOffset", 'f', "pitchDidChangeKind", 250, [](SVMelodyNote* n) { return n->getPitchOffset(); } },
        { "_setPitchCorrection", 'f', "pitchDidChangeKind", -20,
            [](SVMelodyNote* n) { return n->getPitchCorrection(); } },
        { "_setAmplitude", 'f', "ampDidChangeKind", 0.5, [](SVMelodyNote* n) { return n->getAmplitude(); } },
        { "_setFormant", 'f', "formantDidChangeKind", 1.5, [](SVMelodyNote* n) { return n->getFormant(); } },
        { "_setPitchTransition", 'f', "pitchTransitionDidChangeKind", 2,
            [](SVMelodyNote* n) { return n->getPitchTransition(); } },
        { "_setAmpTransition", 'f', "ampDidChangeKind", 0.125, [](SVMelodyNote* n) { return n->getAmpTransition(); } },
        { "_setFormantTransition", 'f', "formantDidChangeKind", 0.125,
            [](SVMelodyNote* n) { return n->getFormantTransition(); } },
        { "_setNoteCurveAlignRate", 'f', "noteCurveAlignDidChangeKind", 0.5,
            [](SVMelodyNote* n) { return n->getNoteCurveAlignRate(); } },
        { "_setNoteCurveWideAlignRate", 'f', "noteCurveAlignDidChangeKind", 0.5,
            [](SVMelodyNote* n) { return n->getNoteCurveWideAlignRate(); } },
        { "_setWantsPitchTransition", 'c', "wantsTransitionDidChangeKind", 0,
            [](SVMelodyNote* n) { return n->getWantsPitchTransition(); } },
        { "_setOrigDisplayPitchCenter", 'f', "pitchDidChangeKind", 6000,
            [](SVMelodyNote* n) { return n->getOrigDisplayPitchCenter(); } },
        { "_setRhythmSeparationState", 'i', "dummyChangeKind", 3,
            [](SVMelodyNote* n) { return n->getRhythmSeparationState(); } },
        { "_setIsMuted", 'c', "muteStateDidChangeKind", 1, [](SVMelodyNote* n) { return n->isMuted(); } },
        { "_setOrigScorePositionQuanta", 'i', "noteTimeDidChangeKind", 6144,
            [](SVMelodyNote* n) { return n->getOrigScorePositionQuanta(); } },
        { "_setOrigScoreQuantaSourceWaveAnchor", 'd', "dummyChangeKind", 0.75,
            [](SVMelodyNote* n) { return n->getOrigScoreQuantaSourceWaveAnchor(); } },
        { "_setOrigQuantaPositionInBar", 'i', "dummyChangeKind", 3072,
            [](SVMelodyNote* n) { return n->getOrigQuantaPositionInBar(); } },
        { "_setOrigSignatureNum", 'i', "dummyChangeKind", 3,
            [](SVMelodyNote* n) { return n->getOrigSignatureNum(); } },
        { "_setOrigSignatureDenom", 'i', "dummyChangeKind", 8,
            [](SVMelodyNote* n) { return n->getOrigSignatureDenom(); } },
        { "_setOrigTempo", 'd', "dummyChangeKind", 96, [](SVMelodyNote* n) { return n->getOrigTempo(); } },
        { "_setCurrentScorePositionQuanta", 'i', "noteTimeDidChangeKind", 9216,
            [](SVMelodyNote* n) { return n->getCurrentScorePositionQuanta(); } },
        { "_setCurrentScoreQuantaSourceWaveAnchor", 'd', "dummyChangeKind", 0.5,
            [](SVMelodyNote* n) { return n->getCurrentScoreQuantaSourceWaveAnchor(); } },
        { "_setCurrentQuantaPositionInBar", 'i', "dummyChangeKind", 1536,
            [](SVMelodyNote* n) { return n->getCurrentQuantaPositionInBar(); } },
        { "_setCurrentSignatureNum", 'i', "dummyChangeKind", 6,
            [](SVMelodyNote* n) { return n->getCurrentSignatureNum(); } },
        { "_setCurrentSignatureDenom", 'i', "dummyChangeKind", 8,
            [](SVMelodyNote* n) { return n->getCurrentSignatureDenom(); } },
        { "_setCurrentTempo", 'd', "dummyChangeKind", 132, [](SVMelodyNote* n) { return n->getCurrentTempo(); } },
        { "_setQuantizeRatio", 'd', "dummyChangeKind", 0.5, [](SVMelodyNote* n) { return n->getQuantizeRatio(); } },
        { "_setOffsetSetByQuantizeMaster", 'd', "dummyChangeKind", 0.25,
            [](SVMelodyNote* n) { return n->getOffsetSetByQuantizeMaster(); } },
        { "_setUnquantizedDistToQuantizedPosInQuarters", 'd', "dummyChangeKind", -0.125,
            [](SVMelodyNote* n) { return n->getUnquantizedDistToQuantizedPosInQuarters(); } },
        { "_setWantedTempoCompensation", 'd', "dummyChangeKind", 1.25,
            [](SVMelodyNote* n) { return n->getWantedTempoCompensation(); } },
        { "_setIsGroupedWithNextNote", 'c', "dummyChangeKind", 1,
            [](SVMelodyNote* n) { return n->getIsGroupedWithNextNote(); } },
        { "_setIsNoteGroupMainNote", 'c', "dummyChangeKind", 1,
            [](SVMelodyNote* n) { return n->getIsNoteGroupMainNote(); } },
        { "_setCurrentPitchDiffToAssignedPitch", 'f', "dummyChangeKind", 15,
            [](SVMelodyNote* n) { return n->getCurrentPitchDiffToAssignedPitch(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // The old value is read first because the undo is checked against it. Were it equal to the
        // new one, both the set and the undo check would pass even if the setter did nothing.
        const double before = c.get(note);
        ASSERT_NE(before, c.value) << "a case must change the value";
        // Emptied for each case, as the undo invoked at the end of the case before is a setter
        // call too and can post its own kind.
        melody->kinds.clear();
        // The count before the call is also the index of the entry the call adds. Working from it
        // rather than from 0 keeps the cases independent, since entries pile up in the same frame
        // as the loop goes on.
        const int32_t registered = undoCount(manager);
        ASSERT_TRUE(performByName(note, c.selector, c.type, c.value));
        EXPECT_EQ(c.get(note), c.value);
        EXPECT_EQ(melody->kinds, std::vector<std::string>({ c.kind }));
        ASSERT_EQ(undoCount(manager), registered + 1);
        GNMethodInvocation* undo = undoAt(manager, registered);
        EXPECT_EQ(selectorOf(undo), c.selector);
        // "v" is the void return and the letter after it the single argument, so a float setter
        // must register as "vf". The undo has to name the same setter with the same argument type.
        EXPECT_EQ(signatureOf(undo), std::string("v") + c.type);
        // Invoked directly and not through manager->undo(), so this one entry is tried alone,
        // without running the others in the frame.
        EXPECT_TRUE(undo->invoke());
        EXPECT_EQ(c.get(note), before);
    }
}

TEST_F(MelodyNote, ThePitchCentreResetsTheDisplayCentreAndUndoBringsBothBack)
{
    SVMelodyNote* note = noteInMelody();
    // Setting the display centre gets a frame of its own, so that its registration is not among
    // the two counted below and the undo at the end goes back to 5000, not to the unset value.
    manager->openNewUndoFrame();
    note->_setOrigDisplayPitchCenter(5000.0f);
    manager->closeCurrentFrame();
    melody->kinds.clear();

    // One call makes two changes: the display centre falls back to -12000 and the centre becomes
    // 6000. Hence two kinds and two registrations, the first kind being the one the display
    // centre's own setter posts.
    ASSERT_TRUE(performByName(note, "_setOrigPitchCenter", 'f', 6000.0));
    EXPECT_EQ(note->getOrigPitchCenter(), 6000.0f);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), -12000.0f);
    EXPECT_EQ(melody->kinds, (std::vector<std::string> { "pitchDidChangeKind", "originalPitchDidChangeKind" }));
    ASSERT_EQ(undoCount(manager), 2);
    // The centre has to be registered last. Its setter resets the display centre even when it runs
    // as an undo, so if the display centre's 5000 were restored first, the centre's undo would
    // wipe it out again.
    EXPECT_EQ(selectorOf(undoAt(manager, 1)), "_setOrigPitchCenter");
    EXPECT_EQ(signatureOf(undoAt(manager, 1)), "vf");

    // Undo runs the registrations last to first: the centre comes back
    // first, then the display centre that was set.
    manager->closeCurrentFrame();
    manager->undo();
    EXPECT_EQ(note->getOrigPitchCenter(), 4335.0f);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), 5000.0f);
    // Redo has to end with the display centre unset as well, not only with the new centre.
    manager->redo();
    EXPECT_EQ(note->getOrigPitchCenter(), 6000.0f);
    EXPECT_EQ(note->getOrigDisplayPitchCenter(), -12000.0f);
}

// These two values are stored without a trace: no undo entry and no kind. They can still be
// reached by name, so the lookup by selector covers more than the undoable setters.
TEST_F(MelodyNote, KeptAnalysisValuesStoreWithoutUndoOrKind)
{
    SVMelodyNote* note = noteInMelody();
    ASSERT_TRUE(performByName(note, "_setBestPitchPosition", 'd', 2.5));
    GNMethodInvocation* scale
        = GNMethodInvocation::createWithTargetSelectorAndSignature(note, "_setTransitionIntegralScale", "vf", 0.75f);
    ASSERT_TRUE(scale->invoke());
    EXPECT_EQ(note->getBestPitchPosition(), 2.5);
    EXPECT_EQ(note->getTransitionIntegralScale(), 0.75f);
    // An absolute 0 works here because noteInMelody() opened a new frame after its insertion.
    EXPECT_EQ(undoCount(manager), 0);
    EXPECT_TRUE(melody->kinds.empty());
    // An unknown selector is not handled, and raises nothing.
    EXPECT_FALSE(GNMethodInvocation::createWithTargetSelectorAndSignature(note, "_setNoSuchValue", "vf", 1.0f)
            ->invoke());
}

TEST_F(MelodyNote, TheEndOfANoteIsTheStartOfItsNextNoteInTheSegment)
{
    // The notes leave a gap from 1.0 to 1.25 s. The first note's effective end is its successor's
    // start, 1.25, which makes its duration 1.25 - 0.5 = 0.75 s, while its stored end stays 1.0.
    // The last note has no successor and falls back to its stored end, 2.0.
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0,
        { { 0.5, 1.0 }, { 1.25, 2.0 } });
    SVMelodyNote* first = noteAt(segment->getNotes(), 0);
    SVMelodyNote* last = noteAt(segment->getNotes(), 1);
    EXPECT_EQ(first->getEndInSourceWave(), 1.25);
    EXPECT_EQ(first->getDurationInSourceWave(), 0.75);
    EXPECT_EQ(last->getEndInSourceWave(), 2.0);
    EXPECT_EQ(first->getStoredEndInSourceWave(), 1.0);
    EXPECT_EQ(first->getNextNoteInWaveSegment(), last);
    EXPECT_EQ(last->getPreviousNoteInWaveSegment(), first);
    EXPECT_EQ(last->getNextNoteInWaveSegment(), nullptr);
    // Without a melody the segment's order is the melody order.
    EXPECT_EQ(first->getNextNote(), last);
}

// Puts a noise and a silence between two sounding notes, so a search that skips only one of the
// two types stops too early. The notes are in both the segment and the melody, as each has its own
// pair of searches.
TEST_F(MelodyNote, NonSilentNeighboursSkipSilenceAndNoise)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0,
        { { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    GNList* notes = segment->getNotes();
    addNotesToMelody(melody, notes);
    noteAt(notes, 1)->_setNoteType(SVMelodyNote::TypeNoise);
    noteAt(notes, 2)->_setNoteType(SVMelodyNote::TypeSilence);
    // Noise is not silence: isSilent() tells the two apart, and isSilentOrNoise() is the test that
    // matches what the neighbour searches skip.
    EXPECT_FALSE(noteAt(notes, 1)->isSilent());
    EXPECT_TRUE(noteAt(notes, 1)->isSilentOrNoise());
    EXPECT_EQ(noteAt(notes, 0)->getNextNonSilentNote(), noteAt(notes, 3));
    EXPECT_EQ(noteAt(notes, 0)->getNextNonSilentNoteInWaveSegment(), noteAt(notes, 3));
    EXPECT_EQ(noteAt(notes, 3)->getPreviousNonSilentNote(), noteAt(notes, 0));
    EXPECT_EQ(noteAt(notes, 3)->getPreviousNonSilentNoteInWaveSegment(), noteAt(notes, 0));
    // With nothing sounding after the last note the search answers null, so callers have to check
    // for it.
    EXPECT_EQ(noteAt(notes, 3)->getNextNonSilentNote(), nullptr);
}

// Without tonal meaning the base is the set display centre, else the melody's reference frequency
// in cents cut down to whole hundreds; offset and correction are added after the cut. For 234 Hz
// that is about 5806.8, cut to 5800, plus 25 gives 5825. An unknown frequency of 0 counts as 100
// Hz: 4335, cut to 4300, plus 25 gives 4325. With tonal meaning both are ignored and the note's
// pitch counts: 4335 + 25 = 4360.
TEST_F(MelodyNote, DisplayPitch)
{
    struct Case {
        const char* name;
        bool tonal;
        float melodyHertz;
        float displayCentre;
        float expected;
    } const cases[] = {
        // Every note has offset 20 and correction 5.
        { "no tonal meaning, 220 Hz: the cents of 220 Hz in hundreds", false, 220.0f, -12000.0f, 5725.0f },
        { "no tonal meaning, 234 Hz: truncated to 5800", false, 234.0f, -12000.0f, 5825.0f },
        { "no tonal meaning, unknown frequency: 100 Hz", false, 0.0f, -12000.0f, 4325.0f },
        { "no tonal meaning, display centre set", false, 220.0f, 6100.0f, 6125.0f },
        { "tonal: the pitch", true, 220.0f, 6100.0f, 4360.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        melody->_setNotesHaveTonalMeaning(c.tonal);
        melody->setReferenceFrequency(c.melodyHertz);
        // A new note per case, so the offset and the display centre of one case do not reach the
        // next.
        SVMelodyNote* note = noteInMelody();
        note->_setOrigDisplayPitchCenter(c.displayCentre);
        note->_setPitchOffset(20.0f);
        note->_setPitchCorrection(5.0f);
        EXPECT_EQ(note->getDisplayPitch(), c.expected);
    }
    // An unedited note without tonal meaning at 220 Hz shows 5700.
    melody->_setNotesHaveTonalMeaning(false);
    melody->setReferenceFrequency(220.0f);
    EXPECT_EQ(noteInMelody()->getDisplayPitch(), 5700.0f);

    // A silent note of a tonal melody shows its sounding neighbours' pitch:
    // the nearest earlier one, else the nearest later one.
    melody->_setNotesHaveTonalMeaning(true);
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0,
        { { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    GNList* notes = segment->getNotes();
    addNotesToMelody(melody, notes);
    // Centres of 6000, 6100, 6200 and 6300 make the expected value tell which note the pitch was
    // taken from.
    for (int32_t i = 0; i < 4; ++i)
        noteAt(notes, i)->_setOrigPitchCenter(6000.0f + 100.0f * i);
    noteAt(notes, 0)->_setNoteType(SVMelodyNote::TypeSilence);
    noteAt(notes, 1)->_setNoteType(SVMelodyNote::TypeNoise);
    noteAt(notes, 2)->_setNoteType(SVMelodyNote::TypeSilence);
    EXPECT_EQ(noteAt(notes, 2)->getDisplayPitch(), 6300.0f);  // earlier ones are all silent or noise
    // Now both outer notes sound. The earlier one wins over the later one, and the search passes
    // over the noise directly before the silent note to reach it.
    noteAt(notes, 0)->_setNoteType(SVMelodyNote::TypeTonal);
    EXPECT_EQ(noteAt(notes, 2)->getDisplayPitch(), 6000.0f);
    for (int32_t i = 0; i < 4; ++i)
        noteAt(notes, i)->_setNoteType(SVMelodyNote::TypeSilence);
    EXPECT_EQ(noteAt(notes, 2)->getDisplayPitch(), 6200.0f);  // no sounding note: its own
}

// Compares the conversion from frequency to cents with an independent calculation over the range
// from 30 to 3000 Hz, then the opposite direction, from cents to a factor, through the formant.
TEST_F(MelodyNote, CentsAgreeWithTheClosedFormOfTheFrequency)
{
    // 0 cents is MIDI note 0 (8.1757989 Hz) and 1200 cents an octave.
    // Frequencies away from the hundreds, where truncation is not decided
    // by the last digits.
    for (double hertz : { 30.0, 45.0, 75.0, 100.0, 150.0, 234.0, 500.0, 1000.0, 3000.0 }) {
        SCOPED_TRACE(hertz);
        melody->_setNotesHaveTonalMeaning(false);
        melody->setReferenceFrequency(static_cast<float>(hertz));
        SVMelodyNote* note = noteInMelody();
        const double cents = 1200.0 * std::log2(hertz / 8.1757989);
        // The notes are unedited, so no offset or correction hides the cut to hundreds. At 30 Hz,
        // for example, about 2250.6 cents become 2200.
        EXPECT_EQ(note->getDisplayPitch(), static_cast<float>(std::trunc(cents / 100.0) * 100.0));
    }
    // Formants shift by the factor of the interval.
    SVSourceWave* wave = sourceWaveWithFrames(1.0, 100.0);
    // The play algorithm is set on the source wave here, as these notes have no segment;
    // adaptFormant() changes nothing on a note whose algorithm does not want it.
    wave->setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    for (float cents : { 1200.0f, -700.0f, 386.3f }) {
        SCOPED_TRACE(cents);
        SVMelodyNote* note = SVMelodyNote::create();
        note->setSourceWave(wave);
        // Starting from 1.25 instead of 1 shows that the factor is multiplied onto the formant and
        // does not replace it: 1200 cents give 2.5. The tolerance is relative to the start value
        // and leaves room for float rounding.
        note->_setFormant(1.25f);
        note->adaptFormant(cents);
        EXPECT_NEAR(note->getFormant(), 1.25 * std::exp2(cents / 1200.0), 1.25 * 2e-6);
    }
}

// The flag sits on the earlier note of a pair and links it to the next one, so two flags join
// three notes and the last member carries none.
TEST_F(MelodyNote, GroupsAreRunsOfNotesGroupedWithTheirNext)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0,
        { { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
    GNList* notes = segment->getNotes();
    addNotesToMelody(melody, notes);
    // Notes 1, 2 and 3 form a group; 0 and 4 stand alone.
    noteAt(notes, 1)->_setIsGroupedWithNextNote(true);
    noteAt(notes, 2)->_setIsGroupedWithNextNote(true);
    // Turns a group into positions within the segment by identity, so a mismatch reads as plain
    // indexes and the order of the members is checked too.
    auto indexesOf = [&](GNList* group) {
        std::vector<int32_t> indexes;
        for (int32_t i = 0; i < group->getCount(); ++i)
            indexes.push_back(notes->getIndexOfObjectIdenticalTo(group->getObjectAtIndex(i)));
        return indexes;
    };
    const struct {
        int32_t note;
        bool inGroup;
        std::vector<int32_t> group;
    } cases[] = {
        { 0, false, { 0 } },
        { 1, true, { 1, 2, 3 } },
        { 2, true, { 1, 2, 3 } },
        { 3, true, { 1, 2, 3 } },  // its previous note groups it, though it is not grouped with its next
        { 4, false, { 4 } },
    };
    // Any member has to answer the whole group, also when asked from its middle or end, and a
    // single note answers a list with itself rather than an empty one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(noteAt(notes, c.note)->isInNoteGroup(), c.inGroup);
        EXPECT_EQ(indexesOf(noteAt(notes, c.note)->getNotesOfGroup()), c.group);
    }
    // With no main note marked, the group's first note stands in; once a member is marked, it wins
    // wherever it is in the group. A note outside a group is its own main note.
    EXPECT_EQ(noteAt(notes, 2)->getNoteGroupMainNote(), noteAt(notes, 1));
    noteAt(notes, 3)->_setIsNoteGroupMainNote(true);
    EXPECT_EQ(noteAt(notes, 2)->getNoteGroupMainNote(), noteAt(notes, 3));
    EXPECT_EQ(noteAt(notes, 4)->getNoteGroupMainNote(), noteAt(notes, 4));
    // The last note of a melody grouped with a next note it does not have.
    noteAt(notes, 4)->_setIsGroupedWithNextNote(true);
    EXPECT_FALSE(noteAt(notes, 4)->isInNoteGroup());
}

TEST_F(MelodyNote, TransitionsScaleAndChangeWithinTheirLimits)
{
    // A step multiplies by 1.1 and a negative one divides: 2.0 * 1.1 = 2.2 and 1.21 / 1.1 / 1.1 =
    // 1. The result is held between 0.01 and 100.
    const struct {
        float steps;
        float start;
        float expected;
    } scales[] = {
        { 100.0f, 1.0f, 100.0f },   // 1.1^100 is far above: clamped
        { -100.0f, 1.0f, 0.01f },   // and far below
        { 1.0f, 2.0f, 2.2f },       // one step is a tenth more
        { -2.0f, 1.21f, 1.0f },
    };
    for (const auto& c : scales) {
        SCOPED_TRACE(c.steps);
        SVMelodyNote* note = noteInMelody();
        note->_setPitchTransition(c.start);
        note->scalePitchTransition(c.steps);
        EXPECT_NEAR(note->getPitchTransition(), c.expected, 1e-5);
    }

    // A 0.08 s note before a 0.5 s note: up to half the longer of the two.
    SVWaveSegment* segment
        = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0, { { 1.0, 1.08 }, { 1.08, 1.58 } });
    segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    GNList* notes = segment->getNotes();
    addNotesToMelody(melody, notes);
    // The upper limit comes from the longer neighbour: half of 0.5 s is 0.25 s, whereas half of
    // this note's own 0.08 s would allow only 0.04 s and fail the first case.
    SVMelodyNote* shortNote = noteAt(notes, 0);
    const struct {
        double change;
        float expected;
    } changes[] = {
        { 0.1, 0.15f },     // 0.05 + 0.1
        { 1.0, 0.25f },     // half of the next note's 0.5 s
        { -5.0, 0.0002f },  // never below 0.2 ms
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // Changes add to the present value, so it is set back to 0.05 for each case.
        shortNote->_setAmpTransition(0.05f);
        shortNote->changeAmpTransition(c.change);
        EXPECT_NEAR(shortNote->getAmpTransition(), c.expected, 1e-7);
    }
    // The formant transition changes only towards a different formant.
    shortNote->changeFormantTransition(0.1);
    EXPECT_EQ(shortNote->getFormantTransition(), 0.05f);
    noteAt(notes, 1)->_setFormant(1.5f);
    EXPECT_TRUE(shortNote->hasFormantChangeToNextNote());
    shortNote->changeFormantTransition(0.1);
    EXPECT_NEAR(shortNote->getFormantTransition(), 0.15f, 1e-7);
    EXPECT_FALSE(shortNote->hasAmplitudeChangeToNextNote());
    // A difference of two percent already counts as an amplitude change.
    noteAt(notes, 1)->_setAmplitude(1.02f);
    EXPECT_TRUE(shortNote->hasAmplitudeChangeToNextNote());
}

// Wanting the adaption takes a play algorithm that is both melodic and processing; failing either
// is enough to refuse. adaptFormant() checks this itself, so callers may pass an interval to any
// of these notes: an octave doubles the formant to 2 in the first case and leaves it at 1 in the
// others.
TEST_F(MelodyNote, FormantAdaptionFollowsThePlayAlgorithm)
{
    struct Case {
        const char* name;
        SVPlayAlgorithmParams* params;
        bool wants;
    } const cases[] = {
        { "melodic, processed", SVPlayAlgorithmParams::createMelodicParams(), true },
        { "percussive material", SVPlayAlgorithmParams::createPercussiveParams(), false },
        { "plain playback", SVPlayAlgorithmParams::createParamsForPreset(0), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0, { { 0.0, 1.0 } });
        segment->_setPlayAlgorithm(c.params);
        SVMelodyNote* note = noteAt(segment->getNotes(), 0);
        EXPECT_EQ(note->wantsFormantAdaption(), c.wants);
        note->adaptFormant(1200.0f);
        EXPECT_NEAR(note->getFormant(), c.wants ? 2.0f : 1.0f, 1e-5);
    }
    // A new note has neither a segment nor a source wave, and answers no instead of failing.
    EXPECT_FALSE(SVMelodyNote::create()->wantsFormantAdaption());
}

// Walks one note through its possible surroundings in turn, so the order of the steps matters.
// Distinct scales and tracks for the wave and the arrangement show which of them answered.
TEST_F(MelodyNote, TheToneScaleAndTimeTrackComeFromTheArrangementOrTheSourceWave)
{
    RKToneScale* arrangementScale = RKToneScale::create();
    arrangementScale->initWithStepCount(12);
    RKToneScale* waveScale = RKToneScale::create();
    waveScale->initWithStepCount(12);
    SVTimeTrack* arrangementTrack = SVTimeTrack::create();
    SVTimeTrack* waveTrack = SVTimeTrack::create();
    SVSourceWave* wave = sourceWaveWithFrames(1.0, 100.0);
    wave->setToneScale(waveScale);
    wave->setTimeTrack(waveTrack);
    SVArrangement* arrangement = SVArrangement::create();
    arrangement->setTimeTrack(arrangementTrack);

    SVMelodyNote* note = SVMelodyNote::create();
    EXPECT_EQ(note->getToneScale(), RKToneScale::getDefaultToneScale());
    EXPECT_EQ(note->getTimeTrack(), nullptr);
    note->setSourceWave(wave);
    EXPECT_EQ(note->getToneScale(), waveScale);
    EXPECT_EQ(note->getTimeTrack(), waveTrack);
    // Belonging to a melody changes whom the note asks: the source wave's scale and track no
    // longer count, although the wave is still set.
    melody->_insertMelodyNoteAtIndex(note, 0);
    // A melody without arrangement: the default scale, no time track.
    EXPECT_EQ(note->getToneScale(), RKToneScale::getDefaultToneScale());
    EXPECT_EQ(note->getTimeTrack(), nullptr);
    melody->setArrangement(arrangement);
    EXPECT_EQ(note->getToneScale(), arrangement->getToneScale());  // a new arrangement's own
    // Only an arrangement without a scale brings the wave's scale back. The time track is looked
    // up separately and still comes from the arrangement.
    arrangement->setToneScale(nullptr);
    EXPECT_EQ(note->getToneScale(), waveScale);  // the arrangement has no scale
    EXPECT_EQ(note->getTimeTrack(), arrangementTrack);
    arrangement->setToneScale(arrangementScale);
    EXPECT_EQ(note->getToneScale(), arrangementScale);
}

TEST_F(MelodyNote, CopiesAreUnattachedWithACopiedHandleAndEveryValue)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 5.0, { { 0.5, 1.5 } });
    SVMelodyNote* note = noteAt(segment->getNotes(), 0);
    // The original is put into a melody as well as a segment with a source wave, so the three null
    // links of the copy show that they were dropped and not merely never set.
    melody->_insertMelodyNoteAtIndex(note, 0);
    note->_setPitchOffset(120.0f);
    note->_setCurrentTempo(90.0);
    note->_setOrigDisplayPitchCenter(5100.0f);
    note->_setIsNoteGroupMainNote(true);
    note->_setBestPitchPosition(0.75);
    note->setHandleLimits(0.2f, 0.1f, 0.25f, 0.15f);
    note->saveEditStartValues();

    // copy() hands over a reference of its own, which adopt() takes without retaining again.
    GNRef<SVMelodyNote> copy = GNRef<SVMelodyNote>::adopt(static_cast<SVMelodyNote*>(note->copy()));
    EXPECT_EQ(copy->getMelody(), nullptr);
    EXPECT_EQ(copy->getWaveSegment(), nullptr);
    EXPECT_EQ(copy->getSourceWave(), nullptr);
    // A shared handle would let a time edit of the copy bend the original's curve. The copy
    // therefore has its own, owned by the copy and with the same end point.
    EXPECT_NE(copy->getTimeHandle(), note->getTimeHandle());
    EXPECT_EQ(copy->getTimeHandle()->getSuperobject(), copy.get());
    EXPECT_EQ(copy->getTimeHandle()->getBezierSegment()->getEndPoint(), (RKBezierPoint { 1.5, 1.5 }));
    EXPECT_EQ(copy->getStartInSourceWave(), 0.5);
    EXPECT_EQ(copy->getStoredEndInSourceWave(), 1.5);
    EXPECT_EQ(copy->getPitchOffset(), 120.0f);
    EXPECT_EQ(copy->getCurrentTempo(), 90.0);
    EXPECT_EQ(copy->getOrigDisplayPitchCenter(), 5100.0f);
    EXPECT_TRUE(copy->getIsNoteGroupMainNote());
    EXPECT_EQ(copy->getBestPitchPosition(), 0.75);
    // From handle limits (0.2, 0.1, 0.25, 0.15) the second and the fourth are read back: the end
    // arm's limit and its ratio.
    EXPECT_EQ(copy->getMaxEndHandleLength(), 0.1f);
    EXPECT_EQ(copy->getEndHandleRatio(), 0.15f);
}

TEST_F(MelodyNote, AHandleChangeIsAnnouncedAsANoteTimeChange)
{
    SVMelodyNote* note = noteInMelody();
    // The edit goes to the handle and not to the note; the kind reaches the melody through the
    // handle's link to its note. Only the first kind is checked, so others may follow it.
    note->getTimeHandle()->_setTempoCompensation(1.5);
    ASSERT_FALSE(melody->kinds.empty());
    EXPECT_EQ(melody->kinds.front(), "noteTimeDidChangeKind");
    EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note);
}

TEST_F(MelodyNote, ANegativeAnchorIsLoggedAndAnswered)
{
    SVMelodyNote* note = noteInMelody();
    // Forces the curve's start to -0.25 in y, the source time, which the note reports as its
    // anchor. The value is logged but answered as it is, not raised to 0, so callers can receive a
    // negative anchor.
    note->getTimeHandle()->getBezierSegment()->setLine(0.0, -0.25, 1.0, 1.0);
    LogCapture log;
    EXPECT_EQ(note->getTimeAnchorInSourceWave(), -0.25);
    EXPECT_TRUE(log.contains("Note 0 timeAnchorInSourceWave -0.250000 < 0, should never happen!"));
}

TEST_F(MelodyNote, DetectedValuesStartAStraightHandleAndResetTheEdits)
{
    SVSourceWave* wave = sourceWaveWithFrames(3.0, 100.0);
    SVMelodyNote* note = SVMelodyNote::create();
    note->setSourceWave(wave);
    // Amplitude and offset are edited beforehand, so that finding 1 and 0 afterwards proves a
    // reset.
    note->_setAmplitude(0.5f);
    note->_setPitchOffset(40.0f);
    note->setDetectedValues(6000.0f, 1.0, 1.2, 2.0);
    EXPECT_EQ(note->getStartInSourceWave(), 1.0);
    EXPECT_EQ(note->getStoredEndInSourceWave(), 2.0);
    EXPECT_EQ(note->getOrigPitchCenter(), 6000.0f);
    EXPECT_EQ(note->getAmplitude(), 1.0f);
    EXPECT_EQ(note->getPitchOffset(), 0.0f);
    // The new curve is a straight line that runs on for 100 s, from max(1.0, 1.2) = 1.2 to 101.2,
    // well past the note's end at 2.0. The pointer is read again after resetStartInSourceWave(),
    // which has to move the start of this same curve object.
    RKBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
    EXPECT_EQ(segment->getStartPoint(), (RKBezierPoint { 1.2, 1.2 }));  // the later of start and anchor
    EXPECT_EQ(segment->getEndPoint(), (RKBezierPoint { 101.2, 101.2 }));

    note->resetStartInSourceWave(0.5);
    EXPECT_EQ(note->getStartInSourceWave(), 0.5);
    EXPECT_EQ(segment->getStartPoint(), (RKBezierPoint { 0.5, 0.5 }));
}

// One curve covers the note from 0 to 4 s; inserting a second note at 1.5 s has to cut it there,
// so that both parts together describe the same timing as before.
TEST_F(MelodyNote, InsertingIntoASegmentSplitsItsTimeCurve)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(5.0, 100.0), 0.0, 4.0, { { 0.0, 4.0 } });
    SVMelodyNote* first = noteAt(segment->getNotes(), 0);
    // Hands the notes' handles to the segment's time modifier before anything is inserted, so the
    // insertion works on a segment whose curve is already in place.
    segment->getTimeModifier()->takeTimeHandlesOfNotes(segment->getNotes());

    SVMelodyNote* outsider = SVMelodyNote::create();
    outsider->insertIntoWaveSegmentAfterNote(noteSpanning(0.0, 1.0), segment);
    EXPECT_EQ(segment->getNotes()->getCount(), 1);  // its previous note is not in the segment

    SVMelodyNote* second = SVMelodyNote::create();
    // The start has to be set before the insertion, because it is the source time at which the
    // curve is cut.
    second->_setStartInSourceWave(1.5);
    second->insertIntoWaveSegmentAfterNote(first, segment);
    ASSERT_EQ(segment->getNotes()->getCount(), 2);
    EXPECT_EQ(second->getWaveSegment(), segment);
    EXPECT_EQ(first->getNextNoteInWaveSegment(), second);
    RKBezierSegment* firstPart = first->getTimeHandle()->getBezierSegment();
    RKBezierSegment* secondPart = second->getTimeHandle()->getBezierSegment();
    // y is the source time. The cut is allowed to miss 1.5 by 0.00002, but the two parts must meet
    // in exactly the same point, or the timing would jump between the notes.
    EXPECT_NEAR(firstPart->getEndPoint().y, 1.5, 0.00002);
    EXPECT_EQ(secondPart->getStartPoint(), firstPart->getEndPoint());
    EXPECT_EQ(secondPart->getEndPoint().y, 4.0);
    EXPECT_EQ(secondPart->getSuperobject(), second->getTimeHandle());

    // Joining gives the first note one handle over both spans again.
    second->removeFromWaveSegment();
    first->joinTimeHandlesOfNotes(GNList::createWithObjects(first, second));
    EXPECT_EQ(first->getTimeHandle()->getBezierSegment()->getEndPoint().y, 4.0);
    EXPECT_EQ(segment->getNotes()->getCount(), 1);
    EXPECT_EQ(second->getWaveSegment(), nullptr);
}

TEST_F(MelodyNote, LeavingTheMelodyAlsoLeavesTheRhythmNote)
{
    SVMelodyNote* note = noteInMelody();
    SVMelodyNote* other = noteInMelody();
    // One rhythm note holds a single melody note, the other holds two, of which one is not in the
    // melody. This separates a rhythm note that is emptied from one that merely loses a member.
    SVRhythmNote* lonely = SVRhythmNote::create();
    SVRhythmNote* shared = SVRhythmNote::create();
    melody->_insertRhythmNoteAtIndex(lonely, 0);
    melody->_insertRhythmNoteAtIndex(shared, 1);
    lonely->_addMelodyNote(note);
    shared->_addMelodyNote(other);
    shared->_addMelodyNote(noteSpanning(0.0, 1.0));

    note->removeFromMelodyAndRhythmNote();
    EXPECT_EQ(note->getMelody(), nullptr);
    EXPECT_EQ(note->getRhythmNote(), nullptr);
    EXPECT_EQ(melody->getNotes()->getCount(), 1);
    // The emptied rhythm note is dismantled; the other keeps its notes.
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 1);
    EXPECT_EQ(melody->getRhythmNotes()->getObjectAtIndex(0), shared);
    // The shared rhythm note still has its second melody note, so it stays in the melody although
    // the melody itself has no notes left.
    other->removeFromMelodyAndRhythmNote();
    EXPECT_EQ(shared->getMelodyNotes()->getCount(), 1);
    EXPECT_EQ(melody->getRhythmNotes()->getCount(), 1);
}
