// The tone-scale window on the headless display: the template pop-up and
// the key column show the working scale, clicks into the keyboard columns
// change the key's tonic (with Shift the relative mode first), the steps of
// the mode (never the last one) and the reference note, and the typed
// frequency and offset retune the scale as one named, user-defined edit.
#include "Common/UserInterface/RKToneScaleKeyView.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class ToneScaleWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        controller = RKToneScaleController::getSharedController();
        // An arrangement's scale: its edits go into the arrangement's history.
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        manager = arrangement->createUndoManager();
        scale = arrangement->getToneScale();
        controller->setToneScale(scale);
        if (!controller->getWindow())
            controller->createWindow();
        controller->updateControls();
    }
    void TearDown() override
    {
        if (controller->isEditPartShown())
            controller->toggleEditView();
        controller->setToneScale(nullptr);
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }
    // A click into row r of a column (row 0 at the bottom).
    void click(int32_t kind, int32_t row, int32_t flags = 0)
    {
        RKToneScaleKeyView* column = controller->getKeyColumn(kind);
        ASSERT_NE(column, nullptr);
        const float h = column->getFrame().size.height / 12.0f;
        manager->openNewUndoFrame();
        column->mouseDown(5, column->getFrame().size.height - (row + 0.5f) * h, flags, 1);
        manager->closeCurrentFrame();
    }
    void perform(const char* name, GNControl* sender)
    {
        manager->openNewUndoFrame();
        GNAction* action = GNAction::createWithName(GNString::createWithCString(name));
        action->setSender(sender);
        controller->performAction(action);
        manager->closeCurrentFrame();
    }
    std::vector<int32_t> usedSteps()
    {
        std::vector<int32_t> used;
        for (int32_t i = 0; i < 12; ++i)
            if (scale->getScaleUsedNotesAtIndex(i))
                used.push_back(i);
        return used;
    }

    RKToneScaleController* controller = nullptr;
    RKToneScale* scale = nullptr;
    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
};

TEST_F(ToneScaleWindow, ShowsTheWorkingScaleAndItsTemplate)
{
    EXPECT_EQ(textOf(controller->getWindow()->getTitle()), "Tone Scale");
    controller->applyTemplateAtIndex(1);  // "Minor (natural)"
    EXPECT_EQ(controller->getTemplatePopUp()->getIntValue(), 2);
    EXPECT_EQ(textOf(controller->getTemplatePopUp()->getItemTitleAtIndex(2)), "Minor (natural)");
    struct Field {
        int32_t pitchClass;
        int32_t hertz;
    };
    // The octave above middle C at the standard tuning.
    for (const Field& f : { Field { 0, 262 }, Field { 9, 440 }, Field { 11, 494 } })
        EXPECT_EQ(controller->getFrequencyField(f.pitchClass)->getIntValue(), f.hertz) << f.pitchClass;
    // The key column's tonic row is pressed and names the minor key.
    RKToneScaleKeyView* key = controller->getKeyColumn(RKToneScaleKeyView::KindKey);
    EXPECT_TRUE(key->isRowPressed(scale->getKeyBaseNote()));
    const std::string minor = textOf(key->getRowTitle(scale->getKeyBaseNote()));
    ASSERT_FALSE(minor.empty());
    EXPECT_EQ(minor.back(), 'm');
    controller->applyTemplateAtIndex(0);  // "Major"
    EXPECT_EQ(controller->getTemplatePopUp()->getIntValue(), 1);
    EXPECT_EQ(textOf(key->getRowTitle(scale->getKeyBaseNote())) + "m", minor);
}

TEST_F(ToneScaleWindow, KeyboardClicksEditTheKeyAndTheMode)
{
    // Tonic D, then with Shift the relative minor first.
    click(RKToneScaleKeyView::KindKey, 2);
    EXPECT_EQ(scale->getKeyBaseNote(), 2);
    EXPECT_FALSE(scale->isMinor());
    EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), "Undo Editing Tone Scale");
    EXPECT_EQ(scale->getDefinitionState(), 2);
    click(RKToneScaleKeyView::KindKey, 9, GNKeyFlagShift);
    EXPECT_EQ(scale->getKeyBaseNote(), 9);
    EXPECT_TRUE(scale->isMinor());

    controller->toggleEditView();
    ASSERT_TRUE(controller->isEditPartShown());
    EXPECT_EQ(controller->getWindow()->getContentSize().width, 380);
    // Down to one step of the mode, which stays.
    controller->applyTemplateAtIndex(11);  // "Major Pentatonic": 0 2 4 7 9
    ASSERT_EQ(usedSteps(), (std::vector<int32_t> { 0, 2, 4, 7, 9 }));
    for (int32_t step : { 2, 4, 7, 9, 0 })
        click(RKToneScaleKeyView::KindScaleSteps, step);
    EXPECT_EQ(usedSteps(), (std::vector<int32_t> { 0 }));
    click(RKToneScaleKeyView::KindScaleSteps, 5);
    EXPECT_EQ(usedSteps(), (std::vector<int32_t> { 0, 5 }));
    click(RKToneScaleKeyView::KindReference, 4);
    EXPECT_EQ(controller->getReferenceNote(), 4);
    controller->toggleEditView();
    EXPECT_EQ(controller->getKeyColumn(RKToneScaleKeyView::KindScaleSteps), nullptr);
    EXPECT_EQ(controller->getWindow()->getContentSize().width, 120);
}

TEST_F(ToneScaleWindow, TypedFrequencyAndOffsetRetuneTheScale)
{
    GNControl* a = controller->getFrequencyField(9);
    a->setIntValue(442);
    perform("SVTakeCurrentScaleFreqAction", a);
    EXPECT_NEAR(scale->getTuningOffset(), 1200.0 * std::log2(442.0 / 440.0), 0.05);
    EXPECT_EQ(a->getIntValue(), 442);
    controller->getOffsetField()->setIntValue(-30);
    perform("SVToneScaleTakeCentOffsetAction", controller->getOffsetField());
    EXPECT_FLOAT_EQ(scale->getTuningOffset(), -30.0f);
    EXPECT_EQ(controller->getFrequencyField(9)->getIntValue(), 432);
    manager->undo();
    EXPECT_NEAR(scale->getTuningOffset(), 1200.0 * std::log2(442.0 / 440.0), 0.05);
}

} // namespace
