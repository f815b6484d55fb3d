// The generic processor editor: its size for short and long parameter
// lists, the row each parameter type gets, what the rows show of the
// processor's values and hand back when edited, and the panel falling back
// to it for an editor class nobody registered.
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNGenericAudioBoolParameterCtrl.h"
#include "GNAudio/UserInterface/GNGenericAudioFloatParameterCtrl.h"
#include "GNAudio/UserInterface/GNGenericAudioIndexParameterCtrl.h"
#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parameters of the types and value names a test gives, kept as set.
class KnobsProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(KnobsProcessor)
public:
    int32_t getParameterCount() override { return static_cast<int32_t>(types.size()); }
    int32_t getParameterType(int32_t index) override { return types.at(static_cast<size_t>(index)); }
    // The at() calls throw for an index outside the lists, so a wrong index from the editor ends
    // the test with an exception instead of reading stray memory. The index must match the order
    // given to setTypes().
    float getParameterValue(int32_t index) override { return values.at(static_cast<size_t>(index)); }
    void setParameterValue(float value, int32_t index) override
    {
        // The value is stored before the base class runs, so anything the base calls can already
        // read the new value back through getParameterValue().
        values.at(static_cast<size_t>(index)) = value;
        GNAudioProcessor::setParameterValue(value, index);
    }
    float getParameterMinValue(int32_t) override { return -2.0f; }
    float getParameterMaxValue(int32_t) override { return 4.0f; }
    GNString* getParameterName(int32_t index) override { return GNString::createWithFormat("P%i", index); }
    GNString* getParameterUnit(int32_t) override { return GNString::createWithCString("dB"); }
    GNList* getParameterValueNames(int32_t) override
    {
        // Without names the result is null rather than an empty list, which is the case the test
        // of the disabled pop-up relies on. With names, the same list is built afresh for
        // whichever parameter asks.
        if (names.empty())
            return nullptr;
        GNList* list = GNList::create();
        for (const std::string& name : names)
            list->addObject(GNString::createWithCString(name.c_str()));
        return list;
    }
    GNString* getName() override { return GNString::createStaticWithConstCString("Knobs"); }
    GNString* getControllerClassname() override { return GNString::createWithCString(editorClass.c_str()); }

    // Sets the number of parameters as well as their types, and puts all values back to zero. A
    // test that wants other values has to assign them afterwards, with as many entries as there
    // are types, since both lists are read by the same index.
    void setTypes(std::vector<int32_t> kinds)
    {
        types = std::move(kinds);
        values.assign(types.size(), 0.0f);
    }

    std::vector<int32_t> types;
    std::vector<float> values;
    std::vector<std::string> names;
    std::string editorClass = "GNGenericAudioProcessorCtrl";
};

GN_DEFINE_CLASS(KnobsProcessor, GNAudioProcessor) { }

// Tests reach the editor in two ways: makeEditor() builds one that the fixture owns, while
// openPanelForProcessor() has the panel build its own. TearDown() copes with either, and with a
// test that has already closed what it opened.
class GNGenericAudioProcessorCtrlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        searchDefinitionsBesideProgram();
        knobs = KnobsProcessor::allocAndInit();
    }

    void TearDown() override
    {
        // Hiding the window is what ends a panel: after orderOut() no panel is found for the
        // processor, as the last test checks. It happens while knobs is still held, because the
        // processor is the key for the lookup.
        if (GNAudioProcessorPanel* panel = GNAudioProcessorPanel::getPanelForProcessor(knobs))
            panel->getWindow()->orderOut();
        if (editor) {
            // The editor lets go of the processor before it closes and before knobs is reset, so
            // it holds no pointer to a processor that is going away.
            editor->setProcessor(nullptr);
            editor->close();
        }
        editor.reset();
        // Notifications still in the queue are delivered while the processor is alive; after
        // knobs.reset() one that refers to it could arrive too late.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        knobs.reset();
        WindowTest::TearDown();
    }

    // Call setTypes() first, since the rows are made from the processor's parameters, and the
    // processor is set before the view is asked for. The returned pointer is borrowed: the
    // fixture's editor reference keeps the object alive until it is reset or replaced.
    GNGenericAudioProcessorCtrl* makeEditor()
    {
        editor = GNGenericAudioProcessorCtrl::allocAndInit();
        editor->setProcessor(knobs);
        editor->getView();
        return editor;
    }

    // The dynamic_cast gives null for a row of another class, so comparing the result with null
    // checks the row's type. It looks in the fixture's own editor, so tests that open a panel have
    // to go through the panel's controller instead.
    template <typename Row>
    Row* row(int32_t index)
    {
        return dynamic_cast<Row*>(editor->getParameterControls()->getObjectAtIndex(index));
    }

    GNRef<KnobsProcessor> knobs;
    GNRef<GNGenericAudioProcessorCtrl> editor;
};

// The height is two margins of 12 plus 26 for each row: 24 for none, 24 + 26 = 50 for one and 24 +
// 14 * 26 = 388 for fourteen. Fifteen rows would need 414, so the height stops at 400 and the
// width grows by the scroller.
TEST_F(GNGenericAudioProcessorCtrlTest, TheEditorFitsItsRowsAndScrollsPast400)
{
    const float scroller = GNScroller::getSystemScrollerWidth();
    struct Case {
        int32_t parameters;
        float width, height;
        bool scrolls;
    };
    for (const Case& c : { Case { 0, 354, 24, false }, Case { 1, 354, 50, false }, Case { 14, 354, 388, false },
             Case { 15, 354 + scroller, 400, true } }) {
        SCOPED_TRACE(c.parameters);
        knobs->setTypes(std::vector<int32_t>(static_cast<size_t>(c.parameters), 0));
        makeEditor();
        const GNSize size = editor->getView()->getFrame().size;
        EXPECT_FLOAT_EQ(size.width, c.width);
        EXPECT_FLOAT_EQ(size.height, c.height);
        EXPECT_EQ(editor->getParameterControls()->getCount(), c.parameters);
        auto* scroll = dynamic_cast<GNScrollView*>(editor->getView()->getSubviews()->getObjectAtIndex(0));
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->hasVerticalScroller(), c.scrolls);
        // With no parameters the last index would be -1, so there is no row to look at.
        if (c.parameters > 0) {
            // Rows 26 apart from the top margin.
            const GNRect last = row<GNGenericAudioParameterCtrl>(c.parameters - 1)->getView()->getFrame();
            // For fourteen rows the last one starts at 12 + 26 * 13 = 350; another 26 for the row
            // and 12 for the lower margin give the 388 expected above.
            EXPECT_FLOAT_EQ(last.origin.y, 12 + 26 * float(c.parameters - 1));
            EXPECT_FLOAT_EQ(last.origin.x, 12);
        }
        // TearDown() sees only the editor held last, so the editor of this case is detached and
        // closed here, before makeEditor() replaces it.
        editor->setProcessor(nullptr);
        editor->close();
        editor.reset();
    }
}

TEST_F(GNGenericAudioProcessorCtrlTest, EachTypeGetsItsRowAndShowsTheValue)
{
    // Type 0 is a float, 1 a switch and 2 a choice, while 7 stands for a type the editor does not
    // know. The second switch at index 5 is there for the truncation check and for the update
    // check at the end.
    knobs->setTypes({ 0, 1, 2, 7, 2, 1 });
    knobs->names = { "Low", "Mid", "High" };
    knobs->values = { 1.5f, 0.75f, 2.0f, -1.0f, 1.0f, 1.9f };
    makeEditor();
    ASSERT_NE(row<GNGenericAudioFloatParameterCtrl>(0), nullptr);
    ASSERT_NE(row<GNGenericAudioBoolParameterCtrl>(1), nullptr);
    ASSERT_NE(row<GNGenericAudioIndexParameterCtrl>(2), nullptr);
    // An unknown type is edited as a float.
    ASSERT_NE(row<GNGenericAudioFloatParameterCtrl>(3), nullptr);

    GNGenericAudioFloatParameterCtrl* level = row<GNGenericAudioFloatParameterCtrl>(0);
    EXPECT_EQ(textOf(level->getLabel()->getStringValue()), "P0:");
    EXPECT_EQ(textOf(level->getUnit()->getStringValue()), "dB");
    EXPECT_FLOAT_EQ(level->getSlider()->getMinFloatValue(), -2.0f);
    EXPECT_FLOAT_EQ(level->getSlider()->getMaxFloatValue(), 4.0f);
    EXPECT_FLOAT_EQ(level->getSlider()->getFloatValue(), 1.5f);
    EXPECT_FALSE(level->getText()->isEditable());
    // A switch shows the value truncated: 0.75 off, 1.9 on.
    EXPECT_EQ(row<GNGenericAudioBoolParameterCtrl>(1)->getButton()->getIntValue(), 0);
    EXPECT_EQ(row<GNGenericAudioBoolParameterCtrl>(5)->getButton()->getIntValue(), 1);
    GNPopUpButton* choice = row<GNGenericAudioIndexParameterCtrl>(2)->getButton();
    EXPECT_EQ(choice->getItemCount(), 3);
    EXPECT_TRUE(choice->isEnabled());
    // The value 2.0 selects the item at index 2, the last of the three names.
    EXPECT_EQ(choice->getIntValue(), 2);

    // A change reaches its own row only; indices outside the rows are ignored.
    knobs->values[0] = -1.0f;
    // Both values are written straight into the list, past setParameterValue(), so the editor
    // learns of them only through parameterDidChange(). Index 5 is not announced, and its switch
    // must go on showing the old 1 although the processor now holds 0.
    knobs->values[5] = 0.0f;
    editor->parameterDidChange(0);
    editor->parameterDidChange(-1);
    // Six rows have the indices 0 to 5, so -1 and 6 are the nearest ones outside at either end.
    editor->parameterDidChange(6);
    EXPECT_FLOAT_EQ(level->getSlider()->getFloatValue(), -1.0f);
    EXPECT_EQ(row<GNGenericAudioBoolParameterCtrl>(5)->getButton()->getIntValue(), 1);
}

TEST_F(GNGenericAudioProcessorCtrlTest, AChoiceWithoutNamesIsAnEmptyDisabledPopUp)
{
    knobs->setTypes({ 2 });
    makeEditor();
    GNPopUpButton* choice = row<GNGenericAudioIndexParameterCtrl>(0)->getButton();
    EXPECT_EQ(choice->getItemCount(), 0);
    EXPECT_FALSE(choice->isEnabled());
}

TEST_F(GNGenericAudioProcessorCtrlTest, TheRowsHandTheirEditsToTheProcessorThroughThePanel)
{
    knobs->setTypes({ 0, 1, 2 });
    knobs->names = { "A", "B", "C" };
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(knobs);
    auto* shown = dynamic_cast<GNGenericAudioProcessorCtrl*>(panel->getController());
    ASSERT_NE(shown, nullptr);
    // Three rows need 24 + 3 * 26 = 102 in height, well under 400, so the panel has the plain
    // width without a scroller.
    EXPECT_EQ(panel->getWindow()->getContentSize().width, 354);
    auto* level = dynamic_cast<GNGenericAudioFloatParameterCtrl*>(shown->getParameterControls()->getObjectAtIndex(0));
    auto* toggle = dynamic_cast<GNGenericAudioBoolParameterCtrl*>(shown->getParameterControls()->getObjectAtIndex(1));
    auto* choice = dynamic_cast<GNGenericAudioIndexParameterCtrl*>(shown->getParameterControls()->getObjectAtIndex(2));
    ASSERT_TRUE(level && toggle && choice);
    // Stands in for the user's edit: the control already holds its new value, and the action names
    // the row's class and carries the control as its sender. It goes straight to the row, so no
    // mouse or key event is involved.
    auto send = [](GNGenericAudioParameterCtrl* row, GNControl* control, const char* name) {
        GNAction* action = GNAction::createWithName(GNString::createWithCString(name));
        action->setSender(control);
        row->performAction(action);
    };
    level->getSlider()->setFloatValue(3.25f);
    send(level, level->getSlider(), "GNGenericAudioFloatParameterCtrl");
    toggle->getButton()->setIntValue(1);
    send(toggle, toggle->getButton(), "GNGenericAudioBoolParameterCtrl");
    choice->getButton()->setIntValue(2);
    send(choice, choice->getButton(), "GNGenericAudioIndexParameterCtrl");
    // The list began as zeros, so each entry shows that its own row wrote it. The three numbers
    // have exact float representations, which makes comparing the vectors with == sound.
    EXPECT_EQ(knobs->values, (std::vector<float> { 3.25f, 1.0f, 2.0f }));
}

TEST_F(GNGenericAudioProcessorCtrlTest, AnEditorClassNobodyRegisteredFallsBackToTheGenericOne)
{
    knobs->setTypes({ 0, 0 });
    struct Case {
        const char* editorClass;
        const char* logged;
    };
    // A name of no class, and a class that is no editor.
    for (const Case& c : { Case { "NoSuchEditorAnywhere", "does not return the name of a registered class" },
             Case { "GNString", "does not return the name of class which can instantiate" } }) {
        SCOPED_TRACE(c.editorClass);
        // The name is changed while no panel is open, so opening the next panel has to look the
        // new class up.
        knobs->editorClass = c.editorClass;
        LogCapture log;
        GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(knobs);
        ASSERT_NE(panel, nullptr);
        auto* shown = dynamic_cast<GNGenericAudioProcessorCtrl*>(panel->getController());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getParameterControls()->getCount(), 2);
        EXPECT_EQ(log.count(c.logged), 1);
        // The panel has to be gone before the next round; otherwise the processor would still have
        // one that was made for the previous class name.
        panel->getWindow()->orderOut();
        EXPECT_EQ(GNAudioProcessorPanel::getPanelForProcessor(knobs), nullptr);
    }
}

}  // namespace
