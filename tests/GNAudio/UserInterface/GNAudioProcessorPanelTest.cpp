// A processor's editor in its panel on the headless display: one panel per
// processor, a new panel after the window hid, changes polled once per
// period, undoable edits, a replaced processor, and the mixer following the
// panel that becomes key.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioProcessorController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Four parameters kept as given; its editor's view has the size it names.
class DialProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(DialProcessor)
public:
    int32_t getParameterCount() override { return 4; }
    void setParameterValue(float value, int32_t index) override
    {
        // Guards the array only. The base class is told of every index, also one outside 0 to 3.
        if (index >= 0 && index < 4)
            values[static_cast<size_t>(index)] = value;
        // Called after the value is stored, so that anything the base class sets off already reads
        // the new one.
        GNAudioProcessor::setParameterValue(value, index);
    }
    float getParameterValue(int32_t index) override
    {
        // An index outside 0 to 3 reads as 0, the value the four parameters also start with.
        return index >= 0 && index < 4 ? values[static_cast<size_t>(index)] : 0.0f;
    }
    GNString* getName() override { return GNString::createStaticWithConstCString("Dials"); }
    // Ties the processor to its editor: the panel creates the controller from this name, so it
    // must match the class below.
    GNString* getControllerClassname() override { return GNString::createStaticWithConstCString("DialEditor"); }

    std::array<float, 4> values {};
    // Read when an editor creates its view. A change afterwards does not resize a view that
    // exists, so a test sets it before the processor gets its panel.
    GNSize editorSize { 240, 120 };
};

GN_DEFINE_CLASS(DialProcessor, GNAudioProcessor) { }

// Records what the panel asks of it.
class DialEditor : public GNAudioProcessorController {
    GN_DECLARE_CLASS(DialEditor)
public:
    void createView() override
    {
        // Null when there is no processor or one of another kind; the view then gets 64 by 64,
        // which differs from the sizes the tests expect.
        auto* dials = dynamic_cast<DialProcessor*>(getProcessor());
        const GNSize size = dials ? dials->editorSize : GNSize { 64, 64 };
        GNView* view = GNView::create();
        view->setFrame(0, 0, size.width, size.height);
        setView(view);
    }
    // Appends without removing doubles, so a parameter reported twice would be seen twice. Tests
    // clear the list between looks.
    void parameterDidChange(int32_t index) override { changed.push_back(index); }
    void updateAllParameters() override { ++allUpdates; }

    std::vector<int32_t> changed;
    int allUpdates = 0;
};

GN_DEFINE_CLASS(DialEditor, GNAudioProcessorController) { }

// Gives each test a frame window and one processor with no panel yet. The test opens the panel,
// which creates a DialEditor by name, and then reads what that editor recorded. Panels are found
// through their processor, so `TearDown()` needs no pointers to them.
class GNAudioProcessorPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The panels are children of the program's frame.
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        // Called for its effect, with the result unused: the editor's class must be known before a
        // panel looks it up by name.
        DialEditor::classDescription();
        dials = DialProcessor::allocAndInit();
    }

    void TearDown() override
    {
        // Covers both processors, as a test may have moved the panel to `other`, which is null in
        // the rest. Hiding the window is enough to let the panel go, and it happens while the
        // processors are still held.
        for (DialProcessor* processor : { dials.get(), other.get() })
            if (GNAudioProcessorPanel* panel = processor ? GNAudioProcessorPanel::getPanelForProcessor(processor) : nullptr)
                panel->getWindow()->orderOut();
        // Notifications waiting for the idle pass hold their senders.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        dials.reset();
        other.reset();
        WindowTest::TearDown();
    }

    // Null when the panel's controller is of another class, so tests check the result before
    // relying on it.
    DialEditor* editorOf(GNAudioProcessorPanel* panel) { return dynamic_cast<DialEditor*>(panel->getController()); }

    GNRef<DialProcessor> dials;
    // Set only by the test that replaces the processor.
    GNRef<DialProcessor> other;
};

TEST_F(GNAudioProcessorPanelTest, OpensOnePanelPerProcessorFittedToItsEditor)
{
    GNAudioProcessorPanel* first = GNAudioProcessorPanel::openPanelForProcessor(dials);
    GNAudioProcessorPanel* again = GNAudioProcessorPanel::openPanelForProcessor(dials);
    EXPECT_EQ(first, again);
    EXPECT_EQ(GNAudioProcessorPanel::getPanelForProcessor(dials), first);
    DialEditor* editor = editorOf(first);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getProcessor(), dials.get());
    // Still one after two calls to open: the second only hands back the panel and does not refresh
    // the editor.
    EXPECT_EQ(editor->allUpdates, 1);
    GNWindow* window = first->getWindow();
    EXPECT_EQ(window->getContentSize().width, 240);
    EXPECT_EQ(window->getContentSize().height, 120);
    EXPECT_FALSE(window->isResizable());
    EXPECT_TRUE(window->isVisible());
    EXPECT_STREQ(window->getTitle()->getCString(), "Dials");
    EXPECT_EQ(editor->getView()->getSuperview(), window->getRootView());
}

TEST_F(GNAudioProcessorPanelTest, HidingThePanelLetsItGoAndOpeningMakesANewOne)
{
    GNAudioProcessorPanel* first = GNAudioProcessorPanel::openPanelForProcessor(dials);
    // Held by a reference because hiding lets the panel and its editor go. The panel itself is not
    // touched after that.
    GNRef<DialEditor> firstEditor = editorOf(first);
    first->getWindow()->orderOut();
    EXPECT_EQ(GNAudioProcessorPanel::getPanelForProcessor(dials), nullptr);
    // The editor no longer watches the processor's parameters.
    EXPECT_EQ(firstEditor->getProcessor(), nullptr);
    dials->setParameterValue(0.5f, 1);
    firstEditor->updateParameters();
    EXPECT_TRUE(firstEditor->changed.empty());

    GNAudioProcessorPanel* second = GNAudioProcessorPanel::openPanelForProcessor(dials);
    ASSERT_NE(editorOf(second), nullptr);
    // The old editor is still held, so its address cannot have been reused and differing pointers
    // do mean a new editor. The old panel is not held, so the panels are not compared.
    EXPECT_NE(editorOf(second), firstEditor.get());
    EXPECT_EQ(GNAudioProcessorPanel::getPanelForProcessor(dials), second);
}

TEST_F(GNAudioProcessorPanelTest, ChangesBetweenTwoLooksAreReportedOncePerParameter)
{
    DialEditor* editor = editorOf(GNAudioProcessorPanel::openPanelForProcessor(dials));
    struct Case {
        std::vector<int32_t> set;
        std::vector<int32_t> reported;
    };
    const Case cases[] = {
        { { 2, 2 }, { 2 } },        // two changes of one parameter in one period
        { { 3, 0, 3 }, { 0, 3 } },  // in index order, each once
        { {}, {} },                 // nothing changed since the last look
    };
    for (const Case& c : cases) {
        // The list only grows, so it is emptied before each case. The last case then shows that a
        // look also uses up the changes it reports: nothing set, nothing reported.
        editor->changed.clear();
        for (int32_t index : c.set)
            dials->setParameterValue(0.25f, index);
        editor->updateParameters();
        EXPECT_EQ(editor->changed, c.reported);
    }
}

TEST_F(GNAudioProcessorPanelTest, EditsGoThroughThePanelAndUndoRestoresTheOldValue)
{
    DialEditor* editor = editorOf(GNAudioProcessorPanel::openPanelForProcessor(dials));
    GNOwned<GNUndoManager> undo = GNUndoManager::allocAndInit();
    // Set directly on the processor, so it is not recorded. It is the value undo must return to:
    // 0.5 becomes 0.8, undo gives 0.5, redo 0.8.
    dials->setParameterValue(0.5f, 1);
    editor->editProcessorParameterAtIndex(0.8f, 1, undo.get(), 0);
    // Completes the step, so that `undo()` finds the edit as one finished frame.
    undo->closeCurrentFrame();
    EXPECT_FLOAT_EQ(dials->values[1], 0.8f);
    undo->undo();
    EXPECT_FLOAT_EQ(dials->values[1], 0.5f);
    undo->redo();
    EXPECT_FLOAT_EQ(dials->values[1], 0.8f);
    // Without an undo manager the value changes and nothing is recorded.
    editor->editProcessorParameterAtIndex(0.1f, 1, nullptr, 0);
    EXPECT_FLOAT_EQ(dials->values[1], 0.1f);
    EXPECT_FALSE(undo->currentFrameHasChanges());
    // Without a delegate nothing reaches the processor.
    GNOwned<DialEditor> loose = DialEditor::allocAndInit();
    // This editor was made without a panel, so it has a processor but no delegate to pass the edit
    // on. The value stays at 0.1 and not 0.9.
    loose->setProcessor(dials);
    loose->setProcessorParameterAtIndex(0.9f, 1, 0);
    EXPECT_FLOAT_EQ(dials->values[1], 0.1f);
    // Detaches the editor before it is released at the end of the test.
    loose->setProcessor(nullptr);
    // Each step holds its manager: emptied, the manager can go.
    undo->removeAllActions();
}

TEST_F(GNAudioProcessorPanelTest, ReplacingTheProcessorRebuildsTheEditorAndTheWindowFollows)
{
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(dials);
    // Keeps the old editor alive, so it can be told apart from the new one and checked for having
    // let go of its processor and its place in the window.
    GNRef<DialEditor> before = editorOf(panel);
    other = DialProcessor::allocAndInit();
    // Has to come before `setProcessor()`, which builds the new editor and fits the window to it:
    // from 240 by 120 to 320 by 200.
    other->editorSize = GNSize { 320, 200 };
    panel->setProcessor(other);
    DialEditor* after = editorOf(panel);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before.get());
    EXPECT_EQ(after->getProcessor(), other.get());
    EXPECT_EQ(before->getProcessor(), nullptr);
    EXPECT_EQ(before->getView()->getSuperview(), nullptr);
    EXPECT_EQ(panel->getWindow()->getContentSize().width, 320);
    EXPECT_EQ(panel->getWindow()->getContentSize().height, 200);
    // Only the new processor's changes reach the panel's editor.
    dials->setParameterValue(0.3f, 0);
    other->setParameterValue(0.3f, 2);
    after->updateParameters();
    EXPECT_EQ(after->changed, std::vector<int32_t> { 2 });
}

TEST_F(GNAudioProcessorPanelTest, ThePanelThatBecomesKeyPicksTheMixerTrackOfItsProcessor)
{
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNAudioMixerTrack* plain = GNAudioMixerTrack::create();
    GNAudioMixerTrack* withDials = GNAudioMixerTrack::create();
    // The other track is added first, so a mixer that simply picked its first track would fail.
    mixer->addTrack(plain);
    mixer->addTrack(withDials);
    // Done before insert 0 is fetched, as the result is used without a check.
    mixer->updateSpareSlots();
    withDials->getInsertAtIndex(0)->setProcessor(dials);
    ASSERT_TRUE(withDials->usesProcessor(dials));
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(dials);
    // Called directly, so the test does not depend on the display moving the focus. The mixer
    // hears of it through a queued notification, which has to be fired by hand.
    panel->windowDidBecomeKey();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(mixer->getPermanentlyProcessedTrack(), withDials);
    // Empties the insert before the mixer goes at the end of the test; the processor is still
    // needed by `TearDown()`.
    withDials->getInsertAtIndex(0)->setProcessor(nullptr);
}

}  // namespace
