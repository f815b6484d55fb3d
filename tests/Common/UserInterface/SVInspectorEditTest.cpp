// The note editor's tool inspectors over a melody of four notes (6000,
// 6200, 6400 and 6500 cents): what they show for one, several and no
// selected notes, the values they send and what the editor makes of them,
// the controls a narrow place drops, the quantize master pull-down, and
// which inspector each tool gets.
#include "tests/Common/UserInterface/EditorMouseFixture.h"
#include "tests/support/ToneTitleLocales.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVInspectorEditAmp.h"
#include "Common/UserInterface/SVInspectorEditPitch.h"
#include "Common/UserInterface/SVInspectorEditQuant.h"
#include "Common/UserInterface/SVInspectorEditSelect.h"
#include "Common/UserInterface/SVInspectorEditTime.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

// A field without a title reads as an empty string, so a comparison fails with a readable message
// instead of dereferencing null.
std::string textOf(GNTextField* field)
{
    GNString* title = field->getTitle();
    return title ? title->getCString() : "";
}

} // namespace

// Fixture for tests that drive inspectors without a window: select notes, attach an inspector,
// refresh it, put a value into a control, then send that control's action. The refresh is left to
// each test, because neither attach() nor selectNotes() does it and the fields would not yet show
// the selection.
class NoteInspector : public EditorMouse {
protected:
    void SetUp() override
    {
        EditorMouse::SetUp();
        // The note names the fields show and read back.
        GNLocale::setCurrentLocale(englishToneTitleLocale());
    }
    // The inspectors are disconnected while the editor still exists, so the base class must be
    // torn down last.
    void TearDown() override
    {
        // Dropped as the editor drops its inspectors.
        for (SVInspector* inspector : _attached)
            inspector->disconnect();
        _attached.clear();
        GNEvent::setCurrentEvent(nullptr);
        EditorMouse::TearDown();
    }
    // Replaces the selection rather than adding to it, so an empty list leaves no note selected.
    // An attached inspector has to be refreshed afterwards to show the change.
    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(blob(index));
    }
    // An inspector of the class attached to the editor, its view made.
    template <typename Inspector>
    Inspector* attach()
    {
        // The editor is handed over before the view is made. The inspector is also recorded for
        // TearDown, so a test may attach several, one per pass of a loop, without disconnecting
        // them itself.
        auto* inspector = Inspector::create();
        inspector->setDazuView(view);
        inspector->createView();
        _attached.push_back(inspector);
        return inspector;
    }
    // The control's action sent as a typed value: one undo step.
    void send(SVInspector* inspector, const char* action)
    {
        // With no current event the action cannot be taken for part of a mouse gesture. The
        // control must already hold its new value, since the action carries only a name and the
        // inspector reads the value from the control.
        GNEvent::setCurrentEvent(nullptr);
        manager->openNewUndoFrame();
        inspector->performAction(GNAction::createWithName(gn(action)));
        manager->closeCurrentFrame();
    }

private:
    // Kept only so that TearDown can disconnect each one.
    std::vector<SVInspector*> _attached;
};

// Pitch is split into the nearest key and a signed rest in cents. Note 1 moved by -40 stands at
// 6200 - 40 = 6160 cents, which shows as key 62 with -40, not as key 61 with +60. Its frequency is
// 440 * 2^((6160 - 6900) / 1200), about 286.96, shown rounded as "287 Hz".
TEST_F(NoteInspector, PitchInspectorShowsTheOneNoteByNameOffsetAndFrequency)
{
    struct Case {
        int32_t note;
        float cents;  // moved by before showing
        int32_t key;
        float offset;
        const char* hertzText;
    };
    const Case cases[] = {
        { 0, 0, 60, 0, "262 Hz" },
        { 2, 0, 64, 0, "330 Hz" },
        { 0, 30, 60, 30, "266 Hz" },
        { 1, -40, 62, -40, "287 Hz" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        build(120);
        view->setTool(6, nullptr);
        // The selection comes before the move because transposeNotesToEdit is given an amount but
        // no note: it works on what is selected.
        selectNotes({ c.note });
        if (c.cents != 0)
            note(c.note)->getMelody()->transposeNotesToEdit(c.cents, 0, false, nullptr, 0);
        auto* inspector = attach<SVInspectorEditPitch>();
        inspector->refresh(true);
        EXPECT_EQ(inspector->getNoteNameField()->getIntValue(), c.key);
        EXPECT_NEAR(inspector->getCentOffsetField()->getFloatValue(), c.offset, 0.01f);
        EXPECT_EQ(textOf(inspector->getHertzField()), c.hertzText);
        EXPECT_TRUE(inspector->getNoteNameField()->isEnabled());
        // The frequency is for display only and stays disabled even when a single note can be
        // edited by name and offset.
        EXPECT_FALSE(inspector->getHertzField()->isEnabled());
    }
}

// For one note the typed offset is a target, not a step. The note stands at 6030 cents and shows
// "+30 ct"; sending 0 brings it to 6000, whereas a relative reading would leave it at 6030. Note 1
// is not selected and must keep its 6200.
TEST_F(NoteInspector, TypingACentOffsetMovesTheNoteToIt)
{
    view->setTool(6, nullptr);
    selectNotes({ 0 });
    melody->transposeNotesToEdit(30, 0, false, nullptr, 0);
    auto* inspector = attach<SVInspectorEditPitch>();
    inspector->refresh(true);
    EXPECT_EQ(textOf(inspector->getCentOffsetField()), "+30 ct");
    inspector->getCentOffsetField()->setFloatValue(0);
    send(inspector, "SVTakeCentOffsetAction");
    EXPECT_NEAR(note(0)->getPitch(), 6000, 0.01f);
    EXPECT_NEAR(note(1)->getPitch(), 6200, 0.01f);
}

// Notes with different pitches have no common value to show, so all three fields turn to dashes,
// yet the name field still accepts input.
TEST_F(NoteInspector, SeveralNotesShowDashesAndMoveTogether)
{
    view->setTool(6, nullptr);
    view->setPitchSnapMode(0);
    selectNotes({ 1, 2 });
    auto* inspector = attach<SVInspectorEditPitch>();
    inspector->refresh(true);
    EXPECT_EQ(textOf(inspector->getNoteNameField()), "---");
    EXPECT_EQ(textOf(inspector->getCentOffsetField()), "---");
    EXPECT_EQ(textOf(inspector->getHertzField()), "---");
    // With several notes the number is a shift in semitones, not a key. Sending 2 adds 200 cents
    // to each selected note, 6200 to 6400 and 6400 to 6600, which keeps the interval between them.
    // Notes 0 and 3 are outside the selection and do not move.
    inspector->getNoteNameField()->setIntValue(2);
    send(inspector, "SVTakeNoteNameAction");
    EXPECT_NEAR(note(0)->getPitch(), 6000, 0.01f);
    EXPECT_NEAR(note(1)->getPitch(), 6400, 0.01f);
    EXPECT_NEAR(note(2)->getPitch(), 6600, 0.01f);
    EXPECT_NEAR(note(3)->getPitch(), 6500, 0.01f);
}

// An empty selection is a valid state for a full refresh: nothing is left enabled, and the
// frequency shows the same dashes as for several notes.
TEST_F(NoteInspector, NoSelectionDisablesEveryControl)
{
    view->setTool(6, nullptr);
    selectNotes({});
    auto* inspector = attach<SVInspectorEditPitch>();
    inspector->refresh(true);
    EXPECT_FALSE(inspector->getNoteNameField()->isEnabled());
    EXPECT_FALSE(inspector->getCentOffsetField()->isEnabled());
    EXPECT_FALSE(inspector->getHertzField()->isEnabled());
    EXPECT_FALSE(inspector->getWantsTransitionButton()->isEnabled());
    EXPECT_EQ(textOf(inspector->getHertzField()), "---");
}

// The dashes hide a value of 1, the neutral factor, and whatever is sent multiplies each selected
// note's own amplitude. Sending 2 takes note 0 from 0.5 to about 1 and note 2 from 1 to about 2,
// so their ratio survives. The unselected note 1 keeps exactly 1.
TEST_F(NoteInspector, AmplitudeOfSeveralNotesScalesFromNeutral)
{
    view->setTool(16, nullptr);
    selectNotes({ 0, 2 });
    note(0)->_setAmplitude(0.5f);
    auto* inspector = attach<SVInspectorEditAmp>();
    inspector->refresh(true);
    EXPECT_EQ(textOf(inspector->getAmpOffsetField()), "---");
    EXPECT_FLOAT_EQ(inspector->getAmpOffsetField()->getFloatValue(), 1);
    EXPECT_TRUE(inspector->getAmpOffsetField()->isEnabled());
    inspector->getAmpOffsetField()->setFloatValue(2);
    // Rounding to +6.0 dB gives 10^(6 / 20), about 1.9953, hence the tolerances below. A tenth of
    // a decibel is a factor of about 1.012, which allows 0.012 around 1 and 0.024 around 2.
    send(inspector, "SVTakeAmpOffsetAction");
    // The field keeps +6.0 dB: a factor of 2 within a tenth of a decibel.
    EXPECT_NEAR(note(0)->getAmplitude(), 1.0f, 0.012f);
    EXPECT_FLOAT_EQ(note(1)->getAmplitude(), 1.0f);
    EXPECT_NEAR(note(2)->getAmplitude(), 2.0f, 0.024f);
}

// A control stays only while the place is wider than its right edge; equal width already drops it.
// That is why the hertz field survives at 193 but not at 192, and the switch is gone at exactly
// 294.
TEST_F(NoteInspector, NarrowPlaceDropsTheSwitchFirstThenTheHertzField)
{
    struct Case {
        float width;
        bool keepsSwitch;
        bool keepsHertz;
    };
    const Case cases[] = {
        { 400, true, true },
        { 294, false, true },   // the switch's right edge
        { 250, false, true },
        { 193, false, true },
        { 192, false, false },  // the hertz field's right edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        GNView* superview = GNView::create();
        auto* inspector = attach<SVInspectorEditPitch>();
        // Taken before the view is inserted, because the getter returns null once the field is
        // dropped. The saved pointer lets the test check that the field has also left the
        // inspector's view.
        GNView* hertz = inspector->getHertzField();
        inspector->insertViewIntoView(superview, 0, 0, c.width, 20);
        EXPECT_EQ(inspector->getWantsTransitionButton() != nullptr, c.keepsSwitch);
        EXPECT_EQ(inspector->getHertzField() != nullptr, c.keepsHertz);
        EXPECT_EQ(hertz->getSuperview() == inspector->getView(), c.keepsHertz);
        // The controls left still work: a full refresh does not need them.
        inspector->refresh(true);
        inspector->removeView();
    }
}

// Only a single selected note shows its key here; several notes and none both read 0.
TEST_F(NoteInspector, SelectInspectorNeverLetsTheUserEdit)
{
    struct Case {
        std::vector<int32_t> selected;
        bool full;
        int32_t key;
    };
    const std::vector<Case> cases = {
        { { 0 }, true, 60 },
        { { 3 }, false, 65 },
        { { 0, 1 }, true, 0 },
        { {}, false, 0 },
    };
    for (const Case& c : cases) {
        auto* inspector = attach<SVInspectorEditSelect>();
        // Checked before any refresh, so the height comes from making the view and not from its
        // content.
        EXPECT_EQ(inspector->getView()->getFrame().size.height, 34);
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : c.selected)
            root->selectChildRep(blob(index));
        // Both fields are enabled by hand first, so finding them disabled afterwards proves that
        // the refresh does it and not merely their initial state.
        inspector->getNoteNameField()->setEnabled(true);
        inspector->getHertzField()->setEnabled(true);
        inspector->refresh(true);
        // The full refresh before this one fills in the key. The second, full or partial by case,
        // must keep that key and leave the fields disabled.
        inspector->refresh(c.full);
        EXPECT_FALSE(inspector->getNoteNameField()->isEnabled());
        EXPECT_FALSE(inspector->getHertzField()->isEnabled());
        EXPECT_EQ(inspector->getNoteNameField()->getIntValue(), c.key);
    }
}

// Item 0 stands for no master and item i + 1 for the track at index i, so two tracks give three
// items.
TEST_F(NoteInspector, QuantizeMasterPullDownListsTheTracksAndSetsTheMaster)
{
    arrangement->addNewTrack();
    for (int32_t i = 0; i < arrangement->getTrackCount(); ++i)
        arrangement->getTrackAtIndex(i)->getMelody()->setName(gn(""));
    auto* inspector = attach<SVInspectorEditTime>();
    inspector->refresh(false);
    GNPopUpButton* popUp = inspector->getQuantizeMasterPopUp();
    ASSERT_NE(popUp, nullptr);
    ASSERT_EQ(popUp->getItemCount(), 3);
    EXPECT_STREQ(popUp->getItemTitleAtIndex(0)->getCString(), "No Reference Track");
    EXPECT_STREQ(popUp->getItemTitleAtIndex(1)->getCString(), "Track 1");
    EXPECT_STREQ(popUp->getItemTitleAtIndex(2)->getCString(), "Track 2");
    EXPECT_EQ(popUp->getIntValue(), 0);

    // Selecting an item changes just the control; the action carries the choice to the
    // arrangement. Item 2 means track index 1, and the editor then reports that same track's
    // melody as its master.
    popUp->selectItemAtIndex(2);
    send(inspector, "SVTakeQuantizeSourceAction");
    EXPECT_EQ(arrangement->getQuantizeMasterTrack(), arrangement->getTrackAtIndex(1));
    EXPECT_EQ(view->getQuantizeMasterMelody(), arrangement->getTrackAtIndex(1)->getMelody());
    // A named melody shows its name; the master stays selected.
    arrangement->getTrackAtIndex(1)->getMelody()->setName(gn("Bass"));
    inspector->refresh(false);
    EXPECT_STREQ(popUp->getItemTitleAtIndex(2)->getCString(), "Bass");
    EXPECT_EQ(popUp->getIntValue(), 2);

    popUp->selectItemAtIndex(0);
    send(inspector, "SVTakeQuantizeSourceAction");
    EXPECT_EQ(arrangement->getQuantizeMasterTrack(), nullptr);
}

// The arrangement must not keep pointing at a track it no longer holds, and the editor's master
// melody has to follow it to null.
TEST_F(NoteInspector, RemovedMasterTrackIsNoLongerTheMaster)
{
    SVTrack* second = arrangement->addNewTrack();
    arrangement->setQuantizeMasterTrack(second);
    ASSERT_EQ(arrangement->getQuantizeMasterTrack(), second);
    manager->openNewUndoFrame();
    arrangement->removeTrack(second);
    manager->closeCurrentFrame();
    EXPECT_EQ(arrangement->getQuantizeMasterTrack(), nullptr);
    EXPECT_EQ(view->getQuantizeMasterMelody(), nullptr);
    // A track of another arrangement is never taken.
    SVArrangement* other = SVArrangement::create();
    // The master is null at this point, and a track that belongs to the other arrangement must
    // leave it so.
    arrangement->setQuantizeMasterTrack(other->addNewTrack());
    EXPECT_EQ(arrangement->getQuantizeMasterTrack(), nullptr);
}

// The median is the element at index n / 2 of the sorted ratios. Notes 0, 1 and 2 sort to 0.2,
// 0.5, 0.9 and give 0.5, where a mean would give about 0.53. Notes 0 and 3 sort to 0.2, 0.7 and
// index 1 gives 0.7.
TEST_F(NoteInspector, QuantizeInspectorShowsTheMedianRatioOfSoundingNotes)
{
    const double ratios[] = { 0.2, 0.9, 0.5, 0.7 };
    for (int32_t i = 0; i < 4; ++i)
        note(i)->_setQuantizeRatio(ratios[i]);
    struct Case {
        std::vector<int32_t> selected;
        float shown;
        bool enabled;
    };
    const std::vector<Case> cases = {
        { { 1 }, 0.9f, true },
        { { 0, 1, 2 }, 0.5f, true },
        { { 0, 3 }, 0.7f, true },  // even count: the upper middle value
        { {}, 0, false },
    };
    // One inspector serves all the cases, so the last one also shows that an emptied selection
    // resets the amount to 0 and disables the field.
    auto* inspector = attach<SVInspectorEditQuant>();
    for (const Case& c : cases) {
        RKDisplayRep* root = view->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : c.selected)
            root->selectChildRep(blob(index));
        inspector->refresh(true);
        EXPECT_NEAR(inspector->getQuantizeAmountField()->getFloatValue(), c.shown, 1e-6);
        EXPECT_EQ(inspector->getQuantizeAmountField()->isEnabled(), c.enabled);
    }
}

// A number without an inspector of its own falls back to the select inspector instead of null, so
// a caller gets a usable object for each number tried here.
TEST_F(NoteInspector, EachTypeMakesItsInspector)
{
    struct Case {
        int32_t type;
        const char* className;
    };
    const Case cases[] = {
        { 1, "SVInspectorEditSelect" },
        { 2, "SVInspectorEditPitch" },
        { 3, "SVInspectorEditPitchAlign" },
        { 4, "SVInspectorEditPitchTrans" },
        { 5, "SVInspectorEditFormant" },
        { 6, "SVInspectorEditAmp" },
        { 7, "SVInspectorEditTime" },
        { 8, "SVInspectorEditTimeHandle" },
        { 9, "SVInspectorEditQuant" },
        { 10, "SVInspectorEditSeparation" },
        { 23, "SVInspectorPlayAlgo" },
        { 24, "SVInspectorMidiSend" },
        { 11, "SVInspectorEditSelect" },  // unused numbers
        { 25, "SVInspectorEditSelect" },
        { 0, "SVInspectorEditSelect" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Held by a reference for this pass and never attached to the editor, so TearDown has
        // nothing to disconnect for it.
        GNRef<SVInspector> inspector = SVEditorView::createInspector(c.type);
        ASSERT_NE(inspector, nullptr);
        EXPECT_STREQ(inspector->getClassDescription()->getClassname()->getCString(), c.className);
        EXPECT_STREQ(inspector->getClassDescription()->getSuperClassname()->getCString(), "SVInspector");
        // The fallback numbers 0, 11 and 25 share the select inspector's class and cannot be
        // expected to match its type, so that class is left out of this check.
        if (std::string(c.className) != "SVInspectorEditSelect")
            EXPECT_EQ(inspector->getInspectorType(), c.type);
    }
}

// Tools 10 and 11 both map to type 7. Comparing pointers shows that the inspector itself is kept
// between them, not replaced by another of the same type. Tools 12 and 35 lead to types 9 and 1.
TEST_F(NoteInspector, ToolsOfOneTypeKeepTheirInspector)
{
    // The inspector must be shown before a tool is chosen, as hiding it leaves the editor with
    // none.
    view->setShowsInspector(true);
    view->setTool(10, nullptr);
    SVInspector* timeInspector = view->getInspector();
    ASSERT_NE(timeInspector, nullptr);
    EXPECT_EQ(timeInspector->getInspectorType(), 7);
    view->setTool(11, nullptr);
    EXPECT_EQ(view->getInspector(), timeInspector);
    view->setTool(12, nullptr);
    ASSERT_NE(view->getInspector(), nullptr);
    EXPECT_EQ(view->getInspector()->getInspectorType(), 9);
    view->setTool(35, nullptr);
    EXPECT_EQ(view->getInspector()->getInspectorType(), 1);
    // Hiding returns to the select tool and lets the inspector go.
    view->setShowsInspector(false);
    EXPECT_EQ(view->getInspector(), nullptr);
    EXPECT_EQ(view->getTool(), 0);
}
