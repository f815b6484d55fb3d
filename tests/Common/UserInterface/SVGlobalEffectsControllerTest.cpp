// The play-offsets window: what it offers for the arrangement's global
// pitch, formant and tempo and for the selected track, its actions with
// their undo steps, and fixing the offsets into the notes.
#include "Common/UserInterface/SVGlobalEffectsController.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"

#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Answers the fix question as the test says.
class AnsweringController : public SVGlobalEffectsController {
    GN_DECLARE_CLASS(AnsweringController)
public:
    // An answer of 0 fixes the whole arrangement, 1 the part between the locators, and 2 leaves
    // the offsets as they are. Starting at 2 means a test that doesn't choose an answer changes no
    // notes.
    int32_t answer = 2;
    // Counts the calls, so a test can tell that the question was put even when nothing was fixed.
    int32_t questions = 0;

protected:
    // Returns at once instead of waiting for a user, so the fix action runs through inside
    // perform().
    int32_t askHowToFixOffsets() override
    {
        ++questions;
        return answer;
    }
};

GN_DEFINE_CLASS(AnsweringController, SVGlobalEffectsController) { }

class SVGlobalEffectsControllerTest : public EditorOnMelodyArrangement {
protected:
    // The base fixture comes first because it provides the arrangement and the undo manager. The
    // segment goes in before the panel is shown, so the window opens on an arrangement with
    // content; both pairs lie within the 0 to 4 range that the fixing test uses.
    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        addPlacedSegment({ { 1.0, 1.4 }, { 2.0, 2.4 } });
        controller = GNRef<AnsweringController>::adopt(AnsweringController::allocAndInit().detach());
        controller->showPanel();
    }
    // Reverse order of SetUp: the window is closed and its controller released while the
    // arrangement it shows still exists.
    void TearDown() override
    {
        controller->close();
        controller.reset();
        EditorOnMelodyArrangement::TearDown();
    }

    // Runs an action by its name inside an undo frame of its own, so whatever it registers forms
    // one step. Setting a field or pop-up from code is not enough: tests set the control first,
    // then call this.
    void perform(const char* name)
    {
        manager->openNewUndoFrame();
        controller->performAction(GNAction::createWithName(GNString::createWithCString(name)));
        manager->closeCurrentFrame();
    }
    // Gives an empty string when there is no frame or no title, so a missing undo step shows up as
    // a failed comparison, not a null access.
    std::string lastUndoTitle()
    {
        GNUndoStackFrame* frame = manager->getTopUndoFrame();
        return frame && frame->getTitle() ? frame->getTitle()->getUTF8String() : "";
    }

    GNRef<AnsweringController> controller;
};

TEST_F(SVGlobalEffectsControllerTest, ARatioCountsAsChangedBeyondATenThousandth)
{
    struct Case {
        double ratio;
        bool changed;
    };
    // The limit lies between 0.00005 and 0.0002 away from 1. The reciprocals check that a ratio
    // below 1 is treated like one above it.
    const Case kCases[] = { { 1.0, false }, { 1.00005, false }, { 1.0 / 1.00005, false }, { 1.0002, true },
        { 1.0 / 1.0002, true }, { 2.0, true }, { 0.5, true } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ratio);
        EXPECT_EQ(SVGlobalEffectsController::isRatioChanged(c.ratio), c.changed);
        // The global pitch shows it: its reset and fixing follow.
        arrangement->_setArrPitch(static_cast<float>(c.ratio));
        // The pitch was set directly on the arrangement, not through an action, so the test brings
        // the window up to date itself.
        controller->refresh();
        EXPECT_EQ(controller->getResetPitchButton()->isEnabled(), c.changed);
        EXPECT_EQ(controller->getFixButton()->isEnabled(), c.changed);
        // A tenth of a cent is a factor of about 1.00006, so rounding to the nearest one shifts a
        // ratio of 2 by about 0.00006 at most, within the tolerance.
        EXPECT_NEAR(controller->getPitchField()->getFloatValue(), c.ratio, 1e-4) << "to a tenth of a cent";
    }
}

TEST_F(SVGlobalEffectsControllerTest, TheSelectedTrackModeShowsTheGlobalsSwitchInsideTheWindow)
{
    // The switch exists only in track mode; its getter gives null otherwise, so it has to be
    // fetched again after a mode change.
    EXPECT_EQ(controller->getGlobalsSwitch(), nullptr);
    EXPECT_TRUE(controller->getTempoField()->isEnabled());
    controller->getModePopUp()->selectItemAtIndex(1);
    perform("SVTakeDisplayModeAction");
    ASSERT_TRUE(controller->isTrackMode());
    ASSERT_NE(controller->getGlobalsSwitch(), nullptr);
    const GNRect frame = controller->getGlobalsSwitch()->getFrame();
    EXPECT_LE(frame.origin.x + frame.size.width, controller->getWindow()->getContentSize().width)
        << "the switch is not clipped";
    EXPECT_GE(frame.origin.x, 197.0f) << "beside the mode pop-up";
    // The tempo can be edited only for the arrangement, so its field and reset button are locked
    // here.
    EXPECT_FALSE(controller->getTempoField()->isEnabled());
    EXPECT_FALSE(controller->getResetTempoButton()->isEnabled());
    EXPECT_FALSE(controller->getFixButton()->isEnabled());
    // The tempo field still shows the arrangement's tempo.
    EXPECT_NEAR(controller->getTempoField()->getFloatValue(), at(timeTrack(), 0)->getTempo(), 0.05);
    controller->getModePopUp()->selectItemAtIndex(0);
    perform("SVTakeDisplayModeAction");
    EXPECT_FALSE(controller->isTrackMode());
    EXPECT_EQ(controller->getGlobalsSwitch(), nullptr);
}

TEST_F(SVGlobalEffectsControllerTest, FieldsChangeTheArrangementInOneNamedUndoStepEach)
{
    // The play tempo is a ratio to this tempo, not a bpm value: were the base 120, entering 100
    // would give 100 / 120 = 0.8333. Tempo actions leave the base itself alone, so one reading
    // serves all cases.
    const double base = at(timeTrack(), 0)->getTempo();
    struct Case {
        const char* what;
        const char* action;
        GNTextField* field;
        float value;
        const char* title;
        // The two ratios a case doesn't address must stay at 1, which catches an action that
        // writes to the wrong one.
        double pitch, formant, tempo;  // afterwards
    };
    const Case kCases[] = {
        { "pitch an octave up", "SVTakeArrangementPitchAction", controller->getPitchField(), 2.0f,
            "Global Pitch change", 2.0, 1.0, 1.0 },
        { "formant down", "SVTakeArrangementFormantAction", controller->getFormantField(), 0.8f,
            "Global Formant change", 1.0, 0.8, 1.0 },
        { "tempo 100 bpm", "SVTakeArrangementPlayTempoAction", controller->getTempoField(), 100.0f,
            "Global Tempo change", 1.0, 1.0, 100.0 / base },
        { "tempo 960 bpm", "SVTakeArrangementPlayTempoAction", controller->getTempoField(), 960.0f,
            "Global Tempo change", 1.0, 1.0, 960.0 / base },
        { "tempo 14 bpm is taken as the lowest, 15", "SVTakeArrangementPlayTempoAction", controller->getTempoField(),
            14.0f, "Global Tempo change", 1.0, 1.0, 15.0 / base },
        { "tempo 961 bpm is taken as the highest, 960", "SVTakeArrangementPlayTempoAction",
            controller->getTempoField(), 961.0f, "Global Tempo change", 1.0, 1.0, 960.0 / base },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Empties the undo history, so the title read below can only come from this case's action.
        manager->removeAllActions();
        c.field->setFloatValue(c.value);
        perform(c.action);
        // The fields show tenths of a cent.
        EXPECT_NEAR(arrangement->getPitch(), c.pitch, 1e-4);
        EXPECT_NEAR(arrangement->getFormant(), c.formant, 1e-4);
        EXPECT_NEAR(arrangement->getPlayTempo(), c.tempo, 1e-6);
        EXPECT_EQ(lastUndoTitle(), c.title);
        // Undoing also puts the ratios back to 1, where the next case expects to start.
        if (*c.title) {
            // Undoing refreshes the window at once.
            manager->undo();
            EXPECT_NEAR(arrangement->getPitch(), 1.0, 1e-6);
            EXPECT_NEAR(arrangement->getFormant(), 1.0, 1e-6);
            EXPECT_NEAR(arrangement->getPlayTempo(), 1.0, 1e-6);
            EXPECT_NEAR(controller->getPitchField()->getFloatValue(), 1.0, 1e-6);
            EXPECT_NEAR(controller->getTempoField()->getFloatValue(), base, 0.05);
        }
    }
}

TEST_F(SVGlobalEffectsControllerTest, FixingWritesTheOffsetsIntoTheNotesOnlyWhenAskedTo)
{
    struct Case {
        const char* what;
        int32_t answer;
        double rangeStart, rangeEnd;
        bool fixed;
    };
    // The last case asks for fixing, but its range is too short, so the pitch must stay at 2 as it
    // does after "No".
    const Case kCases[] = {
        { "No", 2, 0.0, 4.0, false },
        { "the whole arrangement", 0, 0.0, 4.0, true },
        { "between locators", 1, 0.0, 4.0, true },
        { "between locators 0.05 s apart", 1, 1.0, 1.05, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A case that fixes nothing leaves the pitch at 2, so each one starts again from 1.
        arrangement->_setArrPitch(1.0f);
        arrangement->setPlayRange(false, c.rangeStart, c.rangeEnd, 0);
        controller->getPitchField()->setFloatValue(2.0f);
        perform("SVTakeArrangementPitchAction");
        ASSERT_TRUE(controller->getFixButton()->isEnabled());
        controller->answer = c.answer;
        // The controller serves all the cases and its count keeps growing, so only the difference
        // tells that this case asked exactly once.
        const int32_t asked = controller->questions;
        perform("SVApplyGlobalOffsetsToArrangementAction");
        EXPECT_EQ(controller->questions, asked + 1);
        // Fixed: the global pitch is back at 1, the notes carry it.
        EXPECT_NEAR(arrangement->getPitch(), c.fixed ? 1.0 : 2.0, 1e-6);
        if (c.fixed)
            EXPECT_EQ(lastUndoTitle(), "Applying Global Changes");
    }
}

} // namespace
