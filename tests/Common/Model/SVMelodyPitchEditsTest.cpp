// The melody's pitch edits: transposition and snapping, the range
// operations, scattering and redistribution, the resets with the formant
// that followed the pitch, the ratios baked into the notes and the
// correction toward the scale's steps. Each edit is
// one undo step that gives the notes back exactly.
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRandomGenerator.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"

#include "tests/support/MelodyOnArrangement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A representation of a note, told through the dependent channel: the
// names of the change kinds it heard.
class HeardKinds : public GNObject, public GNModelObjectDependent {
    GN_DECLARE_CLASS(HeardKinds)
public:
    // A change announced without a kind is kept as an empty string, so it still counts as
    // something heard and does not dereference a null kind.
    void modelObjectDidChange(GNModelObject*, GNModelObjectChangeKind* kind) override
    {
        heard.push_back(kind ? kind->getName()->getCString() : "");
    }
    // Names are in order of arrival and pile up until the test clears them. Clearing between an
    // edit and its undo leaves just what the undo announced.
    std::vector<std::string> heard;
};

GN_DEFINE_CLASS(HeardKinds, GNObject) { }

namespace {

// Cents of a formant ratio.
double formantCents(SVMelodyNote* note)
{
    // An octave, a ratio of 2, is 1200 cents: a formant of 1.0 gives 0, 2.0 gives 1200 and 0.5
    // gives -1200. This puts formants on the same scale as pitches, so a test can compare them
    // with a share of the move.
    return 1200.0 * std::log2(static_cast<double>(note->getFormant()));
}

// Fixture for the edits. The melody, the undo manager and the helpers that pick notes, select them
// and open undo steps come from the base class. What is added here builds a row of notes and runs
// an edit there and back, so several edits can follow one another on the same notes.
class PitchEdits : public MelodyOnArrangement {
protected:
    // One segment of tonal notes of 0.5 s at the pitches (cents), played by
    // the melodic algorithm so that their formants can follow.
    void notesAt(const std::vector<float>& pitches, const std::vector<int32_t>& types = {})
    {
        // The notes lie back to back from 1.0 s: three pitches give 1.0 to 1.5, 1.5 to 2.0 and 2.0
        // to 2.5. The types may be a shorter list than the pitches; notes past its end are tonal.
        std::vector<TimedNote> timed;
        double start = 1.0;
        for (size_t i = 0; i < pitches.size(); ++i) {
            const int32_t type = i < types.size() ? types[i] : SVMelodyNote::TypeTonal;
            timed.push_back({ start, start + 0.5, type, pitches[i] });
            start += 0.5;
        }
        SVWaveSegment* segment = addSegment(1.0, timed);
        segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
        // As detected: each note knows how far it lies from its step.
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            note(i)->updateCurrentPitchDiffToAssignedPitch(melody->getToneScale());
        // Starts the test with an empty undo stack, so that whether the manager can undo later
        // answers for the edit alone and not for building the notes.
        manager->removeAllActions();
    }
    std::vector<float> pitches()
    {
        std::vector<float> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            values.push_back(note(i)->getPitch());
        return values;
    }
    // Every value the pitch edits may change, of every note.
    std::vector<float> pitchValues()
    {
        // Nine values a note, in a fixed order, so two snapshots can be compared as whole vectors
        // as long as the number of notes is the same. The tempo compensation is narrowed to float
        // here; correctionValueBits keeps it as a double where the last bits matter.
        std::vector<float> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i) {
            SVMelodyNote* n = note(i);
            values.insert(values.end(), { n->getPitchOffset(), n->getStoredPitchCorrection(), n->getFormant(),
                n->getCurrentPitchDiffToAssignedPitch(), n->getNoteCurveAlignRate(), n->getNoteCurveWideAlignRate(),
                n->getPitchTransition(), n->getOrigDisplayPitchCenter(),
                static_cast<float>(n->getTimeHandle()->getTempoCompensation()) });
        }
        return values;
    }
    // Runs the edit as one undo step and checks that undoing it gives every
    // pitch value back.
    template <typename Edit>
    void editAndUndo(Edit edit, std::function<void()> check)
    {
        // Taken before the step opens. The comparison at the end is exact, without a tolerance:
        // undo has to put the old values back, not calculate them again from the new ones.
        const std::vector<float> before = pitchValues();
        inUndoStep(edit);
        check();
        // An edit that changed nothing may have registered nothing, and then the comparison below
        // shows that the values stayed. This relies on the top step being the edit's own: with an
        // older step on the stack and an edit that registers nothing, the older step would be
        // undone instead.
        if (manager->canUndo())
            manager->undo();
        EXPECT_EQ(pitchValues(), before) << "undone";
    }
};

void expectPitches(const std::vector<float>& heard, const std::vector<float>& expected, float tolerance = 0.01f)
{
    // The size check guards the indexing below. A failed ASSERT leaves this helper but not the
    // test that called it, so the caller carries on with its next checks.
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i], expected[i], tolerance) << "note " << i;
}

} // namespace

// Mode 0 moves by the cents as given, mode 3 by whole semitones, so 150 becomes 100 and 40 becomes
// 0. The formant takes its factor of the distance really moved: -250 at 0.5 gives -125, and 150 in
// semitones at 1.0 gives 100 and not 150.
TEST_F(PitchEdits, TranspositionMovesTheNotesAndTheFormantFollowsWhatTheyMoved)
{
    struct Case {
        const char* name;
        float cents;
        int32_t mode;
        float factor;
        bool moved;
        float expectedMove;         // cents, every note
        double expectedFormant;     // cents
    } const cases[] = {
        { "nothing, freely: nothing posted", 0.0f, 0, 0.5f, false, 0.0f, 0.0 },
        { "up freely", 250.0f, 0, 0.0f, true, 250.0f, 0.0 },
        { "down freely, formant half along", -250.0f, 0, 0.5f, true, -250.0f, -125.0 },
        { "150 in whole semitones: one step, the formant by that step", 150.0f, 3, 1.0f, true, 100.0f, 100.0 },
        { "40 in whole semitones: not yet a step", 40.0f, 3, 1.0f, false, 0.0f, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt({ 6000.0f, 6400.0f });
        // Marks the events as current so that the check below can tell whether the edit made them
        // stale; without this the flag would say nothing about the edit.
        melody->setMidiEventsCurrent();
        const std::vector<float> before = pitches();
        bool moved = false;
        // The result is kept in a variable outside both lambdas, because the edit runs inside the
        // undo step and the check looks at the result after the step is closed.
        editAndUndo([&] { moved = melody->transposeNotes(allNotes(), c.cents, c.mode, false, nullptr, c.factor); },
            [&] {
                EXPECT_EQ(moved, c.moved);
                expectPitches(pitches(), { before[0] + c.expectedMove, before[1] + c.expectedMove });
                EXPECT_NEAR(formantCents(note(0)), c.expectedFormant, 0.05);
                // Only a move ends in the change call, which marks the MIDI
                // events stale.
                EXPECT_EQ(melody->areMidiEventsCurrent(), !c.moved);
                // Holds because notesAt emptied the stack, so anything that can be undone here was
                // registered by this edit.
                if (c.cents == 0.0f && c.mode == 0)
                    EXPECT_FALSE(manager->canUndo()) << "a move by nothing registered undo steps";
            });
    }
}

TEST_F(PitchEdits, PitchesStayWithinTheNotesRange)
{
    // Both moves overshoot: 13000 + 1000 would be 14000 and 200 - 1000 would be -800. The pitches
    // end exactly on the limits, so a move past the range is cut short and not refused. Each note
    // is moved by a call of its own, as they go in opposite directions.
    notesAt({ 200.0f, 13000.0f });
    melody->transposeNotes(notes({ 1 }), 1000.0f, 0, false, nullptr, 0.0f);
    melody->transposeNotes(notes({ 0 }), -1000.0f, 0, false, nullptr, 0.0f);
    expectPitches(pitches(), { SVMelodyNote::kLowestPitch, SVMelodyNote::kHighestPitch });
}

TEST_F(PitchEdits, StepSnappingMovesTheNotesToEditByWholeSteps)
{
    // The call takes no list of notes and works on the selection. Mode 3 counts semitones and mode
    // 4 steps of the key: one step down from E is D, 200 cents, and the note at 6420 keeps its 20
    // cents above the step and lands on 6220.
    struct Case {
        const char* name;
        int32_t steps;
        int32_t mode;
        float factor;
        std::vector<float> expected;  // the first note is not selected
    } const cases[] = {
        { "two semitones up, the deviation kept", 2, 3, 0.0f, { 6000.0f, 6600.0f, 6620.0f } },
        { "one key step down: E to D", -1, 4, 0.0f, { 6000.0f, 6200.0f, 6220.0f } },
        { "the formant follows 100 cents a step", 1, 3, 0.5f, { 6000.0f, 6500.0f, 6520.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt({ 6000.0f, 6400.0f, 6420.0f });
        select({ 1, 2 });
        editAndUndo([&] { melody->snapNotesToToneScale(c.steps, c.mode, false, nullptr, c.factor); }, [&] {
            expectPitches(pitches(), c.expected, 0.05f);
            // A hundred cents a step fits the semitone cases: one step at factor 0.5 gives 50
            // cents. The key step case moves 200 cents for one step, but its factor of 0 makes
            // both sides 0.
            EXPECT_NEAR(formantCents(note(1)), c.factor * 100.0 * c.steps, 0.05);
            EXPECT_NEAR(formantCents(note(0)), 0.0, 1e-6);
        });
    }
}

// The middle lies half way between the lowest and the highest pitch and is not the mean of the
// notes. For 6000, 6100 and 6400 it is 6200, so inverting maps p to 12400 - p and gives 6400, 6300
// and 6000. Expanding 6000 to 6400 by 100 takes the outer notes from 200 to 300 cents off the
// middle, while a note on the middle stays.
TEST_F(PitchEdits, RangeOperationsWorkAroundTheMiddleOfTheDisplayPitches)
{
    // In the silence case the middle is 6150, so the first note moves from 6000 to 6300 and the
    // silence has to move by the same 300. If its display pitch were read after that move, it
    // would be 6300, mirrored to 6000, and the silence would go down by 300 to 5700.
    const int32_t silence = SVMelodyNote::TypeSilence;
    const int32_t tonal = SVMelodyNote::TypeTonal;
    struct Case {
        const char* name;
        std::vector<float> pitches;
        std::vector<int32_t> types;
        // Takes the melody and the notes as arguments because both are made afresh for each case,
        // long after this table is filled in.
        std::function<void(SVMelody*, GNList*)> edit;
        std::vector<float> expected;
    } const cases[] = {
        { "expanding: the outermost notes move by the cents", { 6000.0f, 6200.0f, 6400.0f }, {},
            [](SVMelody* m, GNList* n) { m->scaleNotesPitchRange(n, 100.0f, 0); }, { 5900.0f, 6200.0f, 6500.0f } },
        { "compressing", { 6000.0f, 6200.0f, 6400.0f }, {},
            [](SVMelody* m, GNList* n) { m->scaleNotesPitchRange(n, -100.0f, 0); }, { 6100.0f, 6200.0f, 6300.0f } },
        { "scaling notes of one pitch moves nothing", { 6100.0f, 6100.0f }, {},
            [](SVMelody* m, GNList* n) { m->scaleNotesPitchRange(n, 300.0f, 0); }, { 6100.0f, 6100.0f } },
        { "inverting two notes 300 cents apart swaps them", { 6000.0f, 6300.0f }, {},
            [](SVMelody* m, GNList* n) { m->invertNotesPitchRange(n); }, { 6300.0f, 6000.0f } },
        { "inverting three notes", { 6000.0f, 6100.0f, 6400.0f }, {},
            [](SVMelody* m, GNList* n) { m->invertNotesPitchRange(n); }, { 6400.0f, 6300.0f, 6000.0f } },
        // The silence shows its tonal predecessor's pitch: its move is taken
        // from before that note moved.
        { "a silence moves by what its display pitch asked before the edit", { 6000.0f, 6000.0f, 6300.0f },
            { tonal, silence, tonal }, [](SVMelody* m, GNList* n) { m->invertNotesPitchRange(n); },
            { 6300.0f, 6300.0f, 6000.0f } },
        { "zeroing moves every note to the middle", { 6000.0f, 6300.0f }, {},
            [](SVMelody* m, GNList* n) { m->zeroNotesPitchRange(n, 0); }, { 6150.0f, 6150.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt(c.pitches, c.types);
        editAndUndo([&] { c.edit(melody.get(), allNotes()); }, [&] { expectPitches(pitches(), c.expected, 0.05f); });
    }
}

// Each seed is used twice: first to record four draws, then again for the edit. The moves match
// the recorded draws just when the edit takes one draw a note, in the order of the notes, with no
// other draw in between.
TEST_F(PitchEdits, ScatteredPitchesDrawFromTheSharedGenerator)
{
    notesAt({ 6000.0f, 6000.0f, 6000.0f, 6000.0f });
    // Counted over all seeds, twelve moves in total, since four draws of a single seed could well
    // go the same way.
    int32_t up = 0;
    int32_t down = 0;
    for (uint32_t seed : { 5u, 63u, 2026u }) {
        SCOPED_TRACE(seed);
        SVRandomGenerator::seed(seed);
        std::vector<float> drawn;
        for (int32_t i = 0; i < 4; ++i)
            drawn.push_back(SVRandomGenerator::nextScatter(300.0f));
        // Puts the generator back to where the recording started; without it the edit would go on
        // with the fifth draw.
        SVRandomGenerator::seed(seed);
        editAndUndo([&] { melody->randomizeNotePitches(allNotes(), 300.0f, 0); }, [&] {
            for (int32_t i = 0; i < 4; ++i) {
                // Measuring from 6000 is right in each round because the undo of the round before
                // brought the notes back there.
                const float moved = note(i)->getPitch() - 6000.0f;
                EXPECT_NEAR(moved, drawn[static_cast<size_t>(i)], 0.01f) << "note " << i;
                // The size of a scatter lies between half the given cents and all of them, here
                // 150 to 300, so a scattered note is clearly moved and does not stay near its old
                // pitch.
                EXPECT_GE(std::fabs(moved), 150.0f - 0.01f);
                EXPECT_LE(std::fabs(moved), 300.0f + 0.01f);
                (moved > 0.0f ? up : down) += 1;
            }
        });
    }
    EXPECT_GT(up, 0);
    EXPECT_GT(down, 0);
}

TEST_F(PitchEdits, RedistributionAlternatesAndRepeatedCallsStartTheOtherWay)
{
    notesAt({ 6000.0f, 6000.0f, 6000.0f });
    // The direction toggle belongs to the class and not to one melody, so an earlier test could
    // have left it either way. The expected directions below count from this reset.
    SVMelody::resetRedistributeDirection();
    struct Call {
        const char* name;
        // 0 leaves the direction to the toggle, while 1 and -1 name it. The calls depend on their
        // order: a call with 0 flips the toggle for the next such call, and the named ones in
        // between leave it alone. Undo does not turn it back either, as each call here is undone
        // before the next one.
        int32_t start;
        int32_t firstDirection;
    } const calls[] = {
        { "first call without a direction: up", 0, 1 },
        { "second call without a direction: down", 0, -1 },
        { "a named direction", 1, 1 },
        { "a named direction leaves the toggle", -1, -1 },
        { "third call without a direction: up again", 0, 1 },
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        editAndUndo([&] { melody->redistributeNotes(nullptr, allNotes(), 150.0f, call.start); }, [&] {
            for (int32_t i = 0; i < 3; ++i) {
                // Neighbouring notes go opposite ways, the first one in the call's direction:
                // starting upward gives up, down, up.
                const int32_t direction = i % 2 == 0 ? call.firstDirection : -call.firstDirection;
                // The notes do not move by the 150 cents asked for. Up from C that is 6150, which
                // ends on D at 6200; down it is 5850, which ends on B at 5900. Hence 200 one way
                // and 100 the other.
                const float moved = note(i)->getPitch() - 6000.0f;
                // Onto key steps of C major: D above C, B below.
                EXPECT_NEAR(moved, direction > 0 ? 200.0f : -100.0f, 0.05f) << "note " << i;
            }
        });
    }
}

// The formant counts as having followed when its cents equal the factor times the whole pitch
// change, offset and correction together. With 200 and 7 at factor 0.5 that is 103.5. A formant of
// 43.5 was set some other way and is kept, and so is one whose pitch change is -7 + 7 = 0.
TEST_F(PitchEdits, ResettingPitchesResetsTheFormantOnlyWhenItFollowedThePitch)
{
    struct Case {
        const char* name;
        float offset;
        // The share of the formant that belongs to the offset alone. The set-up adds 3.5 cents,
        // half of the correction of 7, so that 100 here becomes the 103.5 that factor 0.5 expects.
        double formantCents;
        float factor;
        bool formantReset;
    } const cases[] = {
        { "factor 0 never touches the formant", 200.0f, 100.0, 0.0f, false },
        { "the formant followed by the factor: reset", 200.0f, 100.0, 0.5f, true },
        { "the formant moved by another share: kept", 200.0f, 40.0, 0.5f, false },
        { "no pitch change to compare with: kept", -7.0f, 100.0, 0.5f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt({ 6000.0f, 6200.0f, 6400.0f });
        for (int32_t i = 0; i < 3; ++i) {
            note(i)->_setPitchOffset(c.offset);
            note(i)->_setPitchCorrection(7.0f);
            // The inverse of formantCents: 103.5 cents become the ratio 2 to the power of 103.5 /
            // 1200.
            note(i)->_setFormant(static_cast<float>(std::exp2((c.formantCents + 3.5) / 1200.0)));
        }
        // The selection is another note than the ones reset.
        select({ 2 });
        // Drops what the set-up registered, so that undoing the reset returns to these prepared
        // values and not to the notes before them.
        manager->removeAllActions();
        editAndUndo([&] { melody->resetNotePitches(notes({ 0, 1 }), c.factor); }, [&] {
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_EQ(note(i)->getPitchOffset(), 0.0f);
                EXPECT_EQ(note(i)->getStoredPitchCorrection(), 0.0f);
                EXPECT_NEAR(formantCents(note(i)), c.formantReset ? 0.0 : c.formantCents + 3.5, 0.01);
            }
            // The selected note keeps everything.
            EXPECT_EQ(note(2)->getPitchOffset(), c.offset);
            EXPECT_NEAR(formantCents(note(2)), c.formantCents + 3.5, 0.01);
        });
    }
}

// The neutral values differ: the align rate and the transition go back to 1, the wide align rate
// and the offset to 0. The set-up gives all four some other value, so a reset that was left out
// shows up.
TEST_F(PitchEdits, ResettingPitchRelatedChangesAlsoResetsAlignRatesAndTransitions)
{
    notesAt({ 6000.0f, 6200.0f });
    for (int32_t i = 0; i < 2; ++i) {
        note(i)->_setPitchOffset(-50.0f);
        note(i)->_setNoteCurveAlignRate(0.3f);
        note(i)->_setNoteCurveWideAlignRate(0.6f);
        note(i)->_setPitchTransition(4.0f);
    }
    manager->removeAllActions();
    editAndUndo([&] { melody->resetPitchRelatedChangesOfNotes(allNotes(), 0.0f); }, [&] {
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(note(i)->getPitchOffset(), 0.0f);
            EXPECT_EQ(note(i)->getNoteCurveAlignRate(), 1.0f);
            EXPECT_EQ(note(i)->getNoteCurveWideAlignRate(), 0.0f);
            EXPECT_EQ(note(i)->getPitchTransition(), 1.0f);
        }
    });
}

// What counts is the size of offset and correction added together, not either one alone: 0.1 and
// 0.1 make 0.2 and are a change, 30 and -30 make 0 and are none, and -12 counts although it is
// negative.
TEST_F(PitchEdits, PitchChangesOfTheNotesToEditCountFromATenthOfACent)
{
    struct Case {
        const char* name;
        float offset;
        float correction;
        bool changed;
    } const cases[] = {
        { "unchanged", 0.0f, 0.0f, false },
        { "a twentieth of a cent", 0.05f, 0.0f, false },
        { "two tenths", 0.1f, 0.1f, true },
        { "offset and correction cancel", 30.0f, -30.0f, false },
        { "a correction alone", 0.0f, -12.0f, true },
    };
    // One set of notes serves all cases, because each case writes both the offset and the
    // correction of the selected note. The other note's offset of 500 would turn the unchanged
    // cases true if notes outside the selection were counted.
    notesAt({ 6000.0f, 6200.0f });
    select({ 1 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        note(1)->_setPitchOffset(c.offset);
        note(1)->_setPitchCorrection(c.correction);
        note(0)->_setPitchOffset(500.0f);  // not selected
        EXPECT_EQ(melody->hasPitchChangesInNotesToEdit(), c.changed);
    }
}

TEST_F(PitchEdits, CorrectionsGoIntoTheOffsetsKeepingThePitch)
{
    // 30 - 12.5 = 17.5 moves into the offset and the correction becomes 0, so the pitch stays
    // 6017.5. These numbers are exact in binary, which allows the comparison without a tolerance.
    // The second note has no correction and has to stay as it is.
    notesAt({ 6000.0f, 6200.0f });
    note(0)->_setPitchOffset(30.0f);
    note(0)->_setPitchCorrection(-12.5f);
    manager->removeAllActions();
    editAndUndo([&] { melody->applyPitchCorrectionsToOffsets(); }, [&] {
        EXPECT_EQ(note(0)->getPitchOffset(), 17.5f);
        EXPECT_EQ(note(0)->getStoredPitchCorrection(), 0.0f);
        expectPitches(pitches(), { 6017.5f, 6200.0f });
    });
}

TEST_F(PitchEdits, ScaleStepsAndTheAveragePitchSetTheNotesOntoSteps)
{
    notesAt({ 6010.0f, 6290.0f, 6480.0f });
    // These are steps of the key and not semitones: 6290 is 10 cents from D#, which C major does
    // not use, so it goes to D at 6200, 90 cents away, and not to E, 110 away. 6480 goes up to F
    // at 6500.
    editAndUndo([&] { melody->snapNotesToScaleSteps(melody->getToneScale(), allNotes(), 2, 0.0f); },
        [&] { expectPitches(pitches(), { 6000.0f, 6200.0f, 6500.0f }); });
    // The step is an absolute number, 100 cents each, so 67 is 6700 whatever pitch the note had.
    // The note left out of the list keeps its 6290. The average below is set to a semitone and may
    // leave the key, as D# does.
    editAndUndo([&] { melody->setNotesToScaleStep(notes({ 0, 2 }), 67); },
        [&] { expectPitches(pitches(), { 6700.0f, 6290.0f, 6700.0f }); });
    // Equal durations: the average of 6010, 6290 and 6480 is 6260, nearest D#.
    editAndUndo([&] { melody->setAllNotesToAveragePitch(); },
        [&] { expectPitches(pitches(), { 6300.0f, 6300.0f, 6300.0f }); });
    // Without a scale or without notes there is nothing to set, and the call reports that by
    // returning false.
    EXPECT_FALSE(melody->snapNotesToScaleSteps(nullptr, allNotes(), 0, 0.0f));
    EXPECT_FALSE(melody->snapNotesToScaleSteps(melody->getToneScale(), GNList::create(), 0, 0.0f));
}

// Ratios multiply and cents add: 1.0594631 is 100 cents, and with a global ratio of 2 it makes
// 1300. The formant's 0.5 and 2 cancel to 0 cents. A melody that does not take the global offsets
// ignores both global ratios. A ratio of 0 has no logarithm, which is why it has to be treated as
// 1.
TEST_F(PitchEdits, RatiosAreBakedIntoTheNotesAndBecomeOne)
{
    struct Case {
        const char* name;
        bool takesGlobal;
        float pitchRatio;
        float globalPitch;
        float formantRatio;
        float globalFormant;
        float expectedCents;
        double expectedFormantCents;
    } const cases[] = {
        { "the melody's own ratios", false, 1.0594631f, 2.0f, 1.0f, 2.0f, 100.0f, 0.0 },
        { "with the global ones", true, 1.0594631f, 2.0f, 0.5f, 2.0f, 1300.0f, 0.0 },
        { "a ratio of 0 counts as 1", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt({ 6000.0f, 6200.0f });
        melody->_setTakesGlobalOffsets(c.takesGlobal);
        melody->_setPitchRatio(c.pitchRatio);
        melody->_setFormantRatio(c.formantRatio);
        // The ratios set above belong to the starting point, so they must not be part of what the
        // undo takes back.
        manager->removeAllActions();
        // Does not go through editAndUndo, because the melody's own ratios have to come back too
        // and pitchValues covers just the notes.
        inUndoStep([&] { melody->applyRatiosToNotes(c.globalPitch, c.globalFormant, 0.0, 0.0); });
        expectPitches(pitches(), { 6000.0f + c.expectedCents, 6200.0f + c.expectedCents }, 0.05f);
        EXPECT_NEAR(formantCents(note(1)), c.expectedFormantCents, 0.05);
        // Once the notes carry the ratio, it has to be 1 in the melody, or it would be applied to
        // them a second time.
        EXPECT_EQ(melody->getPitchRatio(), 1.0f);
        EXPECT_EQ(melody->getFormantRatio(), 1.0f);
        manager->undo();
        // Undo returns the ratio as it was stored: in the last case that is 0 again and not the 1
        // it was counted as.
        EXPECT_EQ(melody->getPitchRatio(), c.pitchRatio);
        expectPitches(pitches(), { 6000.0f, 6200.0f });
    }
}

TEST_F(PitchEdits, APitchRatioRetimesTheNotesAttacks)
{
    notesAt({ 6000.0f, 6200.0f });
    // The baseline: only from a compensation of 1 does the 2 expected below show that the ratio
    // was taken over in full.
    ASSERT_NEAR(note(0)->getTimeHandle()->getTempoCompensation(), 1.0, 1e-9);
    melody->setPitchRatioAndUpdateNotes(2.0f);
    EXPECT_EQ(melody->getPitchRatio(), 2.0f);
    // A melodic segment's attacks follow the pitch ratio whole.
    EXPECT_NEAR(note(0)->getTimeHandle()->getTempoCompensation(), 2.0, 1e-6);
}

namespace {

// 12-step equal-tempered scales on C whose key uses the marked steps.
RKToneScale* scaleOnC(const char* name, const char* usedSteps)
{
    // The string has twelve characters, one for each semitone upward from C, and a 1 marks a step
    // that the key uses.
    return RKToneScale::createWithNameAndScaleSteps(GNString::createWithCString(name),
        GNString::createWithCString(usedSteps));
}

// Seven key steps, as many as C major, so each step has a counterpart at the same place in the
// key: the third goes from E to Eb, the sixth from A to Ab and the seventh from B to Bb.
constexpr const char* kNaturalMinor = "101101011010";  // C D Eb F G Ab Bb
// Five key steps against the seven of C major, so the steps cannot be paired off one by one and
// the notes are led along the melodic line.
constexpr const char* kPentatonic = "101010010100";    // C D E G A

} // namespace

// The notes come from a recording in C major (the default scale).
TEST_F(PitchEdits, ConversionToAnotherScaleCarriesTheNotesOntoItsKey)
{
    struct Case {
        const char* name;
        const char* target;
        std::vector<float> pitches;
        float offset;  // of every note before the conversion
        // With minor as the target, 6420 shows the difference: mode 4 carries E to Eb and keeps
        // the 20 cents, giving 6320, mode 2 drops them, giving 6300, and mode 1 takes the nearest
        // semitone, 6400, although minor does not use it. Mode 3 does not map to the key at all:
        // 6000 and 6400 keep their distance.
        int32_t mode;
        // Drops the earlier changes before the steps are added: notes raised by 50 to 6050 and
        // 6450 go back to 6000 and 6400, and two steps up make 6200 and 6600. Without the reset
        // the 50 cents would remain.
        bool reset;
        int32_t steps;
        // F# at 6600 is not in C major and so has no counterpart in the new key. Kept off key, it
        // stays 200 cents above the E before it: E goes to 6300, so F# goes to 6500.
        bool keepOffKeyNotes;
        // F at 6500 is missing from the pentatonic key and lies between E and G. Coming up from E
        // it goes on to G at 6700, coming down from G it goes on to E at 6400. A line with no note
        // on the new key has no direction to follow, so its first note takes the nearer step: E is
        // 100 cents away, G 200.
        std::vector<float> expected;
    } const cases[] = {
        { "C major to natural minor: E, A and B lowered", kNaturalMinor,
            { 6000.0f, 6200.0f, 6400.0f, 6500.0f, 6700.0f, 6900.0f, 7100.0f }, 0.0f, 4, false, 0, false,
            { 6000.0f, 6200.0f, 6300.0f, 6500.0f, 6700.0f, 6800.0f, 7000.0f } },
        { "mode 4 keeps a note 20 cents sharp of its new step", kNaturalMinor, { 6000.0f, 6420.0f, 6700.0f }, 0.0f,
            4, false, 0, false, { 6000.0f, 6320.0f, 6700.0f } },
        { "mode 2 puts the notes onto the steps exactly", kNaturalMinor, { 6000.0f, 6420.0f, 6700.0f }, 0.0f, 2,
            false, 0, false, { 6000.0f, 6300.0f, 6700.0f } },
        { "mode 1 puts each note onto its own nearest step", kNaturalMinor, { 6030.0f, 6420.0f }, 0.0f, 1, false, 0,
            false, { 6000.0f, 6400.0f } },
        { "mode 3 with reset only drops the changes and transposes", kNaturalMinor, { 6000.0f, 6400.0f }, 50.0f, 3,
            true, 2, false, { 6200.0f, 6600.0f } },
        { "an off-key note keeps its distance to the note before it", kNaturalMinor, { 6400.0f, 6600.0f }, 0.0f, 4,
            false, 0, true, { 6300.0f, 6500.0f } },
        // Keys of other sizes: the line is walked, keeping its direction.
        { "a rising line through an off-key step goes on rising", kPentatonic,
            { 6000.0f, 6200.0f, 6400.0f, 6500.0f, 6700.0f }, 0.0f, 4, false, 0, false,
            { 6000.0f, 6200.0f, 6400.0f, 6700.0f, 6700.0f } },
        { "a falling line goes on falling", kPentatonic, { 6700.0f, 6500.0f, 6400.0f }, 0.0f, 4, false, 0, false,
            { 6700.0f, 6400.0f, 6400.0f } },
        { "without a note on the key the first goes to the nearer key step", kPentatonic, { 6500.0f }, 0.0f, 4,
            false, 0, false, { 6400.0f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        notesAt(c.pitches);
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            note(i)->_setPitchOffset(c.offset);
        // The offsets count as the state before the conversion, so undoing it has to bring them
        // back and not remove them.
        manager->removeAllActions();
        RKToneScale* target = scaleOnC(c.name, c.target);
        bool converted = false;
        editAndUndo(
            [&] {
                converted = melody->convertNotesToToneScale(target, allNotes(), c.mode, c.reset, c.steps,
                    c.keepOffKeyNotes, nullptr, 0.0f);
            },
            [&] {
                EXPECT_TRUE(converted);
                expectPitches(pitches(), c.expected, 0.05f);
            });
    }
}

// Each case spoils one condition and leaves the others good, so a refusal can be put down to that
// one. The reset and the two steps are asked for on purpose: if the call did part of its work
// before refusing, the pitches or the undo stack would show it.
TEST_F(PitchEdits, ConversionIsRefusedWithoutScaleNotesOrTonalMeaning)
{
    notesAt({ 6000.0f, 6400.0f });
    RKToneScale* minor = scaleOnC("minor", kNaturalMinor);
    struct Case {
        const char* name;
        RKToneScale* target;
        GNList* notes;
        bool tonal;
    } const cases[] = {
        { "no target scale", nullptr, allNotes(), true },
        { "no notes", minor, nullptr, true },
        { "an empty list", minor, GNList::create(), true },
        { "notes without tonal meaning", minor, allNotes(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        melody->_setNotesHaveTonalMeaning(c.tonal);
        // Has to come after the flag is set, so that the empty stack checked below speaks for the
        // refused call alone.
        manager->removeAllActions();
        inUndoStep([&] {
            EXPECT_FALSE(melody->convertNotesToToneScale(c.target, c.notes, 4, true, 2, false, nullptr, 0.0f));
        });
        EXPECT_FALSE(manager->canUndo());
        expectPitches(pitches(), { 6000.0f, 6400.0f });
    }
}

// Part of this test builds on the steps before it: the moved centre stays on the undo stack while
// the two resets run and are undone above it, and is taken back by itself afterwards.
TEST_F(PitchEdits, DefinitionCorrectionsKeepTheStepANoteIsHeardOn)
{
    notesAt({ 6010.0f, 6290.0f });
    // The note at 6010 is heard on C. Its centre goes to 6050, half way to the next step, while
    // its pitch becomes exactly 6000. The other note is not selected and keeps its centre.
    select({ 0 });
    // The detected centre moves; the note stays on the C it is heard on.
    inUndoStep([&] { melody->moveOriginalPitchCentreOfNotesToEdit(40.0f); });
    EXPECT_EQ(note(0)->getOrigPitchCenter(), 6050.0f);
    EXPECT_TRUE(note(0)->wasOrigPitchCenterEditedManually());
    EXPECT_NEAR(note(0)->getPitch(), 6000.0f, 0.01f);
    EXPECT_EQ(note(1)->getOrigPitchCenter(), 6290.0f);

    // Both resets start from the edited centre of 6050, not from the 6010 first detected. Snapping
    // 6050 is a tie between 6000 and 6100 and goes down; 6290 goes to the semitone 6300.
    struct Case {
        const char* name;
        bool snap;
        std::vector<float> expected;
    } const resets[] = {
        { "back to the detected pitches", false, { 6050.0f, 6290.0f } },
        { "onto the nearest steps (ties to the lower)", true, { 6000.0f, 6300.0f } },
    };
    for (const Case& c : resets) {
        SCOPED_TRACE(c.name);
        editAndUndo([&] { melody->resetPitchesOfAllNotes(c.snap); }, [&] { expectPitches(pitches(), c.expected); });
    }
    // The resets were undone by editAndUndo, so the step on top is now the moved centre. Undoing
    // it also clears the mark of a manual edit, not just the value.
    manager->undo();
    EXPECT_EQ(note(0)->getOrigPitchCenter(), 6010.0f);
    EXPECT_FALSE(note(0)->wasOrigPitchCenterEditedManually());

    // Adding builds up, 5 and 5 make 10, while setting replaces the sum with 3. The note outside
    // the selection keeps 0.
    melody->addToPitchDetectCorrectionOfSelectedNotes(5.0f);
    melody->addToPitchDetectCorrectionOfSelectedNotes(5.0f);
    EXPECT_EQ(note(0)->getPitchDetectCorrection(), 10.0f);
    melody->setPitchDetectCorrectionOfSelectedNotes(3.0f);
    EXPECT_EQ(note(0)->getPitchDetectCorrection(), 3.0f);
    EXPECT_EQ(note(1)->getPitchDetectCorrection(), 0.0f);

    // The selected note is heard on step 60, so one step up is 61. The assignment is marked as
    // manual, and the reset below clears that mark.
    melody->assignSelectedNotesToScaleStepsBy(1);
    EXPECT_TRUE(note(0)->isNoteAssignedManually());
    EXPECT_EQ(note(0)->getScaleStepIndex(0, melody->getToneScale()), 61);
    EXPECT_FALSE(note(1)->isNoteAssignedManually());
    melody->resetManualNoteAssignments();
    EXPECT_FALSE(note(0)->isNoteAssignedManually());
}

namespace {

// Every point of every note's time handle, bit for bit.
std::vector<uint64_t> handlePointBits(SVMelody* melody)
{
    // Bit patterns are stricter than comparing doubles: 0.0 and -0.0 count as different, and a NaN
    // would match itself. The order is x then y, point by point and note by note, so two results
    // can be compared as they stand.
    std::vector<uint64_t> bits;
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        RKBezierSegment* segment = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getTimeHandle()->getBezierSegment();
        // Walks the point indices from the start point to the end point inclusive, so the control
        // points between them are covered too.
        for (int32_t point = RKBezierSegment::StartPoint; point <= RKBezierSegment::EndPoint; ++point) {
            const RKBezierPoint at = segment->getPointAtIndex(point);
            bits.push_back(std::bit_cast<uint64_t>(at.x));
            bits.push_back(std::bit_cast<uint64_t>(at.y));
        }
    }
    return bits;
}

// Every value a pitch correction changes, of every note, bit for bit (the
// handle's tempo compensation as the double it is).
std::vector<uint64_t> correctionValueBits(SVMelody* melody)
{
    // Five entries a note: four floats, whose 32 bits are widened without a change, and the
    // compensation with all 64 bits of its double.
    std::vector<uint64_t> bits;
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* n = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        for (float value : { n->getPitchOffset(), n->getStoredPitchCorrection(),
                 n->getCurrentPitchDiffToAssignedPitch(), n->getNoteCurveWideAlignRate() })
            bits.push_back(std::bit_cast<uint32_t>(value));
        bits.push_back(std::bit_cast<uint64_t>(n->getTimeHandle()->getTempoCompensation()));
    }
    return bits;
}

// How many calls of the undo step just made name the selector.
int32_t callsNamed(GNUndoManager* manager, const char* selector)
{
    int32_t count = 0;
    // Looks at the top step of the undo stack, so it has to be called after the step is closed and
    // before that step is undone.
    GNList* calls = manager->getTopUndoFrame()->getMethodInvocations();
    // The selector is turned into a string so that its text is compared and not the address of the
    // characters.
    for (int32_t i = 0; i < calls->getCount(); ++i)
        count += std::string(static_cast<GNMethodInvocation*>(calls->getObjectAtIndex(i))->getSelector()) == selector;
    return count;
}

} // namespace

// Correcting pitches toward the scale's steps: the centre amount sets how
// far each note moves onto its step, the drift amount is set as it is; the
// new pitch moves the note's time handle to keep its speed. The point moves
// undo as one call and the notes' values as another, while undo still gives
// every pitch value and every handle point back bit for bit, and redo the
// corrected ones.
TEST_F(PitchEdits, PitchCorrectionMovesTowardTheStepsAndUndoesItsHandlesAsOneCall)
{
    struct Case {
        const char* name;
        // The share of the way to the step: at 0.5, 6030 loses half of its 30 cents and lands on
        // 6015, 6190 gains 5 and 6420 loses 10. At 0 the pitches stay, at 1 they are exactly on
        // the steps.
        float centre;
        float drift;
        std::vector<float> expected;
        // The note corrected alone; -1 for all of them.
        int32_t only = -1;
    } const cases[] = {
        { "drift only: the pitches stay", 0.0f, 0.3f, { 6030.0f, 6190.0f, 6420.0f } },
        { "half way onto the steps", 0.5f, 0.0f, { 6015.0f, 6195.0f, 6410.0f } },
        { "exactly on the steps", 1.0f, 1.0f, { 6000.0f, 6200.0f, 6400.0f } },
        { "the middle note alone, between two others", 1.0f, 1.0f, { 6030.0f, 6200.0f, 6420.0f }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the whole fixture anew for each case. SetUp comes last, so the test framework's
        // own TearDown after the test finds a fixture that is set up.
        TearDown();
        SetUp();
        notesAt({ 6030.0f, 6190.0f, 6420.0f });
        // Three snapshots, as each sees something different: this one has values that a correction
        // should leave alone, such as the formant, the next has the handles' points, and the last
        // has the corrected values down to the bit.
        const std::vector<float> before = pitchValues();
        const std::vector<uint64_t> handlesBefore = handlePointBits(melody);
        const std::vector<uint64_t> valuesBefore = correctionValueBits(melody);
        GNList* corrected = c.only < 0 ? melody->getNotes() : GNList::createWithObjects(note(c.only));
        inUndoStep([&] { melody->correctNotePitches(corrected, c.centre, c.drift); });
        expectPitches(pitches(), c.expected);
        // The drift amount is stored unchanged in the corrected notes; a note that was left out
        // still has the 0 it started with.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(note(i)->getNoteCurveWideAlignRate(), c.only < 0 || c.only == i ? c.drift : 0.0f)
                << "note " << i;
        // With a centre of 0 the pitches stay, so there is no reason for the handles to move and
        // nothing is asked of them.
        if (c.centre > 0.0f)
            EXPECT_NE(handlePointBits(melody), handlesBefore) << "a new pitch moves the handles";
        // Taken while the correction is in place, for comparing with the state after the redo.
        const std::vector<uint64_t> handlesCorrected = handlePointBits(melody);
        const std::vector<uint64_t> valuesCorrected = correctionValueBits(melody);
        // At most one call, since a correction that moves no points needs none. The call for the
        // notes' values has to be there exactly once in each case.
        EXPECT_LE(callsNamed(manager, "_restoreHandlePoints"), 1);
        EXPECT_EQ(callsNamed(manager, "_restoreNotePitchCorrections"), 1);
        // None of the single setters may be in the step: one call for each value of each note is
        // what the two collected calls replace.
        for (const char* setter : { "_setStartPoint", "_setStartControlPoint", "_setEndControlPoint", "_setEndPoint",
                 "_setPitchOffset", "_setPitchCorrection", "_setCurrentPitchDiffToAssignedPitch",
                 "_setNoteCurveWideAlignRate", "_setTempoCompensation" })
            EXPECT_EQ(callsNamed(manager, setter), 0) << setter;
        manager->undo();
        EXPECT_EQ(pitchValues(), before);
        EXPECT_EQ(correctionValueBits(melody), valuesBefore);
        EXPECT_EQ(handlePointBits(melody), handlesBefore);
        ASSERT_TRUE(manager->canRedo());
        manager->redo();
        EXPECT_EQ(correctionValueBits(melody), valuesCorrected) << "redone";
        EXPECT_EQ(handlePointBits(melody), handlesCorrected) << "redone";
        // The second undo checks the way back that the redo registered, which is a different
        // record from the one the first undo used.
        manager->undo();
        EXPECT_EQ(correctionValueBits(melody), valuesBefore) << "undone again";
        EXPECT_EQ(handlePointBits(melody), handlesBefore) << "undone again";
    }
}

// The undo of a correction refuses values that do not match its notes (a
// damaged step): nothing changes.
TEST_F(PitchEdits, PitchCorrectionUndoThatDoesNotMatchItsNotesChangesNothing)
{
    notesAt({ 6030.0f, 6190.0f, 6420.0f });
    const std::vector<uint64_t> valuesBefore = correctionValueBits(melody);
    // Each note needs five values, so three notes need fifteen and seven are too few. The last
    // case passes five, the right number for one object, so that it is the kind of object, the
    // melody instead of a note, that has to be refused.
    const double wrong[] = { 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 };
    struct Case {
        const char* name;
        GNList* notes;
        GNData* values;
    } const cases[] = {
        { "too few values", melody->getNotes(), GNData::createWithBytes(wrong, sizeof(wrong)) },
        { "no values", melody->getNotes(), nullptr },
        { "no melody notes", GNList::createWithObjects(melody.get()), GNData::createWithBytes(wrong, 5 * sizeof(double)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls directly what the undo step would call, which allows passing values that a
        // correction would not have recorded.
        melody->_restoreNotePitchCorrections(c.notes, c.values);
        EXPECT_EQ(correctionValueBits(melody), valuesBefore);
    }
}

// A note's pitch correction values are set with undo registration on, as
// a redo sets them: each comes back bit for bit, and nothing is recorded,
// neither of the note nor of its time handle, because the one call the
// caller registers holds them all. The handle recorded its compensation
// on its own, so that every caller had to pause the recording around it.
TEST_F(PitchEdits, SettingANotesPitchCorrectionValuesRecordsNothing)
{
    struct Case {
        const char* name;
        // The last value is the compensation of the note's time handle. All the numbers used are
        // exact as float as well as double, so a value stored as float still reads back bit for
        // bit.
        double values[SVMelodyNote::kPitchCorrectionValueCount];
    } const cases[] = {
        { "every value changed", { 12.5, -7.25, 3.0, 0.5, 1.0625 } },
        { "only the handle's compensation", { 0.0, 0.0, 0.0, 0.0, 0.875 } },
        { "none changed but the pitch", { 40.0, 0.0, 0.0, 0.0, 1.0 } },
    };
    notesAt({ 6030.0f, 6190.0f });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->removeAllActions();
        // With a frame open, a setter that records would leave its call here to be counted. The
        // count has to be read before the frame is closed.
        manager->openNewUndoFrame();
        note(1)->setPitchCorrectionValues(c.values);
        EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
        manager->closeCurrentFrame();
        // Starts from zeros so that a value the getter leaves out does not pass by accident,
        // except where 0 is expected anyway.
        double read[SVMelodyNote::kPitchCorrectionValueCount] = {};
        note(1)->getPitchCorrectionValues(read);
        for (int32_t v = 0; v < SVMelodyNote::kPitchCorrectionValueCount; ++v)
            EXPECT_EQ(std::bit_cast<uint64_t>(read[v]), std::bit_cast<uint64_t>(c.values[v])) << "value " << v;
    }
}

// Undoing a correction puts the values back with the melody's change
// collection set aside, the notes' own announcements stopping at the notes:
// a representation told through a note's dependent channel still hears the
// pitch, the align rate and the time handle's compensation come back, and the
// undo leaves the melody collecting nothing.
TEST_F(PitchEdits, UndoingACorrectionStillTellsEachNotesDependentsOfItsChanges)
{
    notesAt({ 6030.0f, 6190.0f, 6420.0f });
    GNOwned<HeardKinds> listener = HeardKinds::allocAndInit();
    note(1)->addDependent(listener.get());
    inUndoStep([&] { melody->correctNotePitches(melody->getNotes(), 1.0f, 0.5f); });
    // The correction itself has already announced changes of these notes. Without clearing them,
    // the checks below could pass on those and say nothing about the undo.
    listener->heard.clear();
    manager->undo();
    // Each kind has to be heard at least once; neither the order nor the number of repeats is
    // checked.
    for (const char* kind : { "pitchDidChangeKind", "noteCurveAlignDidChangeKind", "noteTimeDidChangeKind" })
        EXPECT_NE(std::find(listener->heard.begin(), listener->heard.end(), kind), listener->heard.end()) << kind;
    EXPECT_EQ(pitches(), (std::vector<float> { 6030.0f, 6190.0f, 6420.0f }));
    // If this link stayed off after the undo, later changes of the note would no longer reach the
    // melody.
    EXPECT_TRUE(note(1)->isSuperobjectNotificationEnabled()) << "the note's link to the melody stayed switched off";
    // Takes the listener off the note before the end of the test, where its owner goes out of
    // scope.
    note(1)->removeDependent(listener.get());
}
