// The edits of amplitude, mute, formant, transitions and note-curve
// alignment on the notes to edit (the selection with the silence after
// it), and the queries that enable their reset actions.
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Getter = float (SVMelodyNote::*)() const;
using Setter = void (SVMelodyNote::*)(float);

// Four notes in one segment, addressed by index in all tests. Only note 1 is selected; note 2 is
// edited with it because it is the silence that follows, while notes 0 and 3 on either side show
// that an edit reaches no further.
class AmplitudeEdits : public TimedMelodyTest {
protected:
    // A tonal note, the selected tonal note with the silence after it, and
    // another tonal note, played by the melodic algorithm.
    void SetUp() override
    {
        // The base fixture goes first, since addNotes() already uses its manager and melody.
        // addNotes() is a separate method because the test of the reset actions builds the same
        // notes again for each case.
        TimedMelodyTest::SetUp();
        addNotes();
    }
    void addNotes()
    {
        SVWaveSegment* segment = addSegment(1.0,
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5, SVMelodyNote::TypeSilence }, { 2.5, 3.0 } });
        // Formant edits take effect under these parameters; with percussive ones the formant stays
        // put, as a test below shows.
        segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
        // Drops what building the notes may have recorded, so that a later undo concerns only the
        // edit under test.
        manager->removeAllActions();
        select({ 1 });
    }
    static constexpr int32_t kEdited[] = { 1, 2 };
    static constexpr int32_t kLeftAlone[] = { 0, 3 };
};

// One edit of one note property. The start value is written to all four notes through the setter,
// the edit runs on the melody, and the getter must then give the expected value on the edited
// notes. keepsMidiData tells whether MIDI events marked current before the edit are still current
// after it.
struct ValueCase {
    const char* name;
    Setter setter;
    Getter getter;
    float start;
    std::function<void(SVMelody*)> edit;
    float expected;
    bool keepsMidiData;
};

} // namespace

TEST_F(AmplitudeEdits, EachEditChangesTheNotesToEditAndUndoesExactly)
{
    // Each start value differs from the expected one, so an edit that does nothing fails. Some of
    // the arithmetic: 0.8 x -2 would be -1.6 and is held at 0; 1200 cents double the formant; one
    // step of pitch transition is a factor of 1.1, so 2.0 becomes 2.2. The reset rows give the
    // neutral values: 1 for amplitude, formant, pitch transition and align rate, 0.05 for the
    // amplitude and formant transitions, 0 for the wide align rate.
    const ValueCase cases[] = {
        { "amplitude scaled", &SVMelodyNote::_setAmplitude, &SVMelodyNote::getAmplitude, 0.8f,
            [](SVMelody* m) { m->scaleAmplitudeOfNotesToEdit(0.5f); }, 0.4f, false },
        { "amplitude scaled by a negative factor: 0", &SVMelodyNote::_setAmplitude, &SVMelodyNote::getAmplitude, 0.8f,
            [](SVMelody* m) { m->scaleAmplitudeOfNotesToEdit(-2.0f); }, 0.0f, false },
        { "amplitude reset", &SVMelodyNote::_setAmplitude, &SVMelodyNote::getAmplitude, 0.3f,
            [](SVMelody* m) { m->resetAmplitudeOfNotesToEdit(); }, 1.0f, false },
        { "amplitude transition widened", &SVMelodyNote::_setAmpTransition, &SVMelodyNote::getAmpTransition, 0.05f,
            [](SVMelody* m) { m->addToAmpTransitionOfNotesToEdit(0.05f); }, 0.1f, false },
        { "amplitude transition reset", &SVMelodyNote::_setAmpTransition, &SVMelodyNote::getAmpTransition, 0.2f,
            [](SVMelody* m) { m->resetAmpTransitionOfNotesToEdit(); }, 0.05f, false },
        { "formant moved an octave", &SVMelodyNote::_setFormant, &SVMelodyNote::getFormant, 1.0f,
            [](SVMelody* m) { m->moveFormantOfNotesToEdit(1200.0f); }, 2.0f, true },
        { "formant reset", &SVMelodyNote::_setFormant, &SVMelodyNote::getFormant, 1.5f,
            [](SVMelody* m) { m->resetFormantOfNotesToEdit(); }, 1.0f, true },
        { "formant transition reset", &SVMelodyNote::_setFormantTransition, &SVMelodyNote::getFormantTransition,
            0.2f, [](SVMelody* m) { m->resetFormantTransitionOfNotesToEdit(); }, 0.05f, true },
        { "pitch transition scaled by one step", &SVMelodyNote::_setPitchTransition,
            &SVMelodyNote::getPitchTransition, 2.0f, [](SVMelody* m) { m->scalePitchTransitionOfNotesToEdit(1.0f); },
            2.2f, false },
        { "pitch transition reset", &SVMelodyNote::_setPitchTransition, &SVMelodyNote::getPitchTransition, 3.0f,
            [](SVMelody* m) { m->resetPitchTransitionOfNotesToEdit(); }, 1.0f, false },
        { "align rate set", &SVMelodyNote::_setNoteCurveAlignRate, &SVMelodyNote::getNoteCurveAlignRate, 1.0f,
            [](SVMelody* m) { m->setNoteCurveAlignRateOfNotesToEdit(0.5f); }, 0.5f, false },
        { "align rate raised", &SVMelodyNote::_setNoteCurveAlignRate, &SVMelodyNote::getNoteCurveAlignRate, 0.5f,
            [](SVMelody* m) { m->addToNoteCurveAlignRateOfNotesToEdit(0.25f); }, 0.75f, false },
        { "align rate reset", &SVMelodyNote::_setNoteCurveAlignRate, &SVMelodyNote::getNoteCurveAlignRate, 0.2f,
            [](SVMelody* m) { m->resetNoteCurveAlignRateOfNotesToEdit(); }, 1.0f, false },
        { "wide align rate set", &SVMelodyNote::_setNoteCurveWideAlignRate, &SVMelodyNote::getNoteCurveWideAlignRate,
            0.0f, [](SVMelody* m) { m->setNoteCurveWideAlignRateOfNotesToEdit(0.3f); }, 0.3f, false },
        { "wide align rate lowered", &SVMelodyNote::_setNoteCurveWideAlignRate,
            &SVMelodyNote::getNoteCurveWideAlignRate, 0.3f,
            [](SVMelody* m) { m->subtractFromNoteCurveWideAlignRateOfNotesToEdit(0.1f); }, 0.2f, false },
        { "wide align rate reset", &SVMelodyNote::_setNoteCurveWideAlignRate,
            &SVMelodyNote::getNoteCurveWideAlignRate, 0.7f,
            [](SVMelody* m) { m->resetNoteCurveWideAlignRateOfNotesToEdit(); }, 0.0f, false },
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The notes are shared by all cases and keep the start values of earlier ones; this does
        // no harm, as each case looks at a single property.
        for (int32_t i = 0; i < 4; ++i)
            (note(i)->*c.setter)(c.start);
        // After the setters and before the edit: the undo below must take back the edit and not
        // the start values.
        manager->removeAllActions();
        // Also after the setters, so that the flag checked below reflects the edit alone.
        melody->setMidiEventsCurrent();
        // Changes to both notes go into one step, which a single undo() takes back.
        inUndoStep([&] { c.edit(melody.get()); });
        for (int32_t i : kEdited)
            EXPECT_NEAR((note(i)->*c.getter)(), c.expected, 1e-5) << "note " << i;
        for (int32_t i : kLeftAlone)
            EXPECT_EQ((note(i)->*c.getter)(), c.start) << "note " << i;
        // A formant edit leaves the melody's MIDI data as they were.
        EXPECT_EQ(melody->areMidiEventsCurrent(), c.keepsMidiData);
        // The start value must return exactly, without a tolerance. Applying the inverse edit
        // could not do this: an amplitude held at 0 has lost its 0.8.
        manager->undo();
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ((note(i)->*c.getter)(), c.start) << "undone, note " << i;
    }
}

TEST_F(AmplitudeEdits, MuteEditsToggleSetAndClear)
{
    // Note 1 starts muted and note 2 unmuted in every case. Toggling therefore has to flip each
    // note by itself, giving unmuted and muted, and not bring both to one common state.
    struct Case {
        const char* name;
        void (SVMelody::*edit)();
        bool selectedBefore;
        bool followerBefore;
        bool selectedAfter;
        bool followerAfter;
    } const cases[] = {
        { "toggling swaps a muted and an unmuted note", &SVMelody::toggleMuteOfNotesToEdit, true, false, false, true },
        { "muting", &SVMelody::muteNotesToEdit, true, false, true, true },
        { "unmuting", &SVMelody::unmuteNotesToEdit, true, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        note(1)->_setIsMuted(c.selectedBefore);
        note(2)->_setIsMuted(c.followerBefore);
        manager->removeAllActions();
        inUndoStep([&] { (melody.get()->*c.edit)(); });
        EXPECT_EQ(note(1)->getIsMuted(), c.selectedAfter);
        EXPECT_EQ(note(2)->getIsMuted(), c.followerAfter);
        EXPECT_FALSE(note(0)->getIsMuted());
        // The mixed state has to come back, which shows that undo restores each note's own flag.
        manager->undo();
        EXPECT_EQ(note(1)->getIsMuted(), c.selectedBefore);
        EXPECT_EQ(note(2)->getIsMuted(), c.followerBefore);
    }
}

TEST_F(AmplitudeEdits, PitchTransitionsChangeOnlyWhereTheNoteWantsOne)
{
    // The silence wants a transition and the selected note does not, so the flag alone decides,
    // not the selection or the note type. Two steps on the silence give 1.1 x 1.1 = 1.21.
    note(1)->_setWantsPitchTransition(false);
    note(2)->_setWantsPitchTransition(true);
    manager->removeAllActions();
    melody->setMidiEventsCurrent();
    melody->scalePitchTransitionOfNotesToEdit(2.0f);
    EXPECT_EQ(note(1)->getPitchTransition(), 1.0f);
    EXPECT_NEAR(note(2)->getPitchTransition(), 1.21f, 1e-5);
    // The change still runs over all notes to edit.
    EXPECT_FALSE(melody->areMidiEventsCurrent());
}

TEST_F(AmplitudeEdits, FormantsStayWhereTheAlgorithmDoesNotAdaptThem)
{
    // Replaces the melodic parameters from addNotes(). The same move by 1200 cents gives 2.0 under
    // those, so a formant still at 1.0 is due to the algorithm.
    note(1)->getWaveSegment()->_setPlayAlgorithm(SVPlayAlgorithmParams::createPercussiveParams());
    melody->moveFormantOfNotesToEdit(1200.0f);
    EXPECT_EQ(note(1)->getFormant(), 1.0f);
}

TEST_F(AmplitudeEdits, ResetActionsAreEnabledByTheFirstChangedNoteToEdit)
{
    // Each case changes one property and asks the matching query, which has to ignore tiny
    // deviations from the neutral value. The pairs of rows bracket the tolerance: an align rate
    // 0.00005 away from 1 is unchanged and one 0.0002 away, on either side, is changed; for the
    // amplitude transition 0.050005 still passes as 0.05 and 0.0502 does not.
    struct Case {
        const char* name;
        std::function<void(SVMelodyNote*)> change;  // on the silence after the selected note
        bool (SVMelody::*query)();
        bool expected;
    } const cases[] = {
        { "align rate 1.00005 is unchanged", [](SVMelodyNote* n) { n->_setNoteCurveAlignRate(1.00005f); },
            &SVMelody::hasNoteCurveAlignChangesInNotesToEdit, false },
        { "align rate 1.0002 is changed", [](SVMelodyNote* n) { n->_setNoteCurveAlignRate(1.0002f); },
            &SVMelody::hasNoteCurveAlignChangesInNotesToEdit, true },
        { "align rate 0.9998 is changed", [](SVMelodyNote* n) { n->_setNoteCurveAlignRate(0.9998f); },
            &SVMelody::hasNoteCurveAlignChangesInNotesToEdit, true },
        { "amplitude a hair off 1", [](SVMelodyNote* n) { n->_setAmplitude(1.00005f); },
            &SVMelody::hasAmplitudeChangesInNotesToEdit, false },
        { "amplitude 0.999", [](SVMelodyNote* n) { n->_setAmplitude(0.999f); },
            &SVMelody::hasAmplitudeChangesInNotesToEdit, true },
        { "muted", [](SVMelodyNote* n) { n->_setIsMuted(true); }, &SVMelody::hasMutedNotesInNotesToEdit, true },
        { "formant 1.01", [](SVMelodyNote* n) { n->_setFormant(1.01f); }, &SVMelody::hasFormantChangesInNotesToEdit,
            true },
        { "pitch transition 1.00005", [](SVMelodyNote* n) { n->_setPitchTransition(1.00005f); },
            &SVMelody::hasPitchTransitionChangesInNotesToEdit, false },
        { "pitch transition 0.5", [](SVMelodyNote* n) { n->_setPitchTransition(0.5f); },
            &SVMelody::hasPitchTransitionChangesInNotesToEdit, true },
        { "amplitude transition 0.050005", [](SVMelodyNote* n) { n->_setAmpTransition(0.050005f); },
            &SVMelody::hasAmpTransitionChangesInNotesToEdit, false },
        { "amplitude transition 0.0502", [](SVMelodyNote* n) { n->_setAmpTransition(0.0502f); },
            &SVMelody::hasAmpTransitionChangesInNotesToEdit, true },
        { "formant transition 0.06", [](SVMelodyNote* n) { n->_setFormantTransition(0.06f); },
            &SVMelody::hasFormantTransitionChangesInNotesToEdit, true },
        { "wide align rate 0.0002", [](SVMelodyNote* n) { n->_setNoteCurveWideAlignRate(0.0002f); },
            &SVMelody::hasNoteCurveWideAlignChangesInNotesToEdit, true },
        { "speed angle turned", [](SVMelodyNote* n) {
             // The angle is set on the note's time handle, not on the note itself. One percent
             // above 45 degrees, 45.45, already counts as turned.
             n->getTimeHandle()->_setManualEditedSpeedAngle(std::numbers::pi / 4.0 * 1.01);
         }, &SVMelody::hasSpeedAngleChangesInNotesToEdit, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs unchanged notes and the original selection, but the one before it leaves
        // notes 2 and 3 changed and nothing selected.
        startAfresh();
        addNotes();
        EXPECT_FALSE((melody.get()->*c.query)()) << "unchanged notes";
        // A changed note outside the notes to edit does not count.
        c.change(note(3));
        EXPECT_FALSE((melody.get()->*c.query)()) << "a note outside";
        // Note 2 is not selected itself, so a true answer also shows that the query takes in the
        // silence after the selection.
        c.change(note(2));
        EXPECT_EQ((melody.get()->*c.query)(), c.expected);
        // Comes last, while notes 2 and 3 are still changed: with nothing selected the query must
        // not fall back to looking at all notes.
        select({});
        EXPECT_FALSE((melody.get()->*c.query)()) << "no notes to edit";
    }
}
