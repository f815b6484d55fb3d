// The edit assistants "Correct Pitch" and "Quantize Time" over a note
// editor, run modally on the headless display with the user's steps
// scripted inside the modal loop: one preview step at a time, labels that
// follow a dragged slider without previewing, Cancel that leaves the notes
// and the snap size as they were and nothing to redo, and a melody view
// that goes away while the panel is open, which ends the panel as Cancel.
#include "Common/UserInterface/SVCorrectPitchPanel.h"
#include "Common/UserInterface/SVQuantizeTimePanel.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "GNFoundation/GNOwned.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVTrack.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformProcess.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// What the user does while a panel runs modally, then the button that ends it.
std::function<void()> gInsideModal;

void runInsideModal(void*)
{
    if (gInsideModal)
        gInsideModal();
}

class EditAssistants : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        EditorOnArrangement::SetUp();
        ASSERT_NE(PlatformDisplay::useBackend("headless"), nullptr);
        GNWindowsResetInputState();
        application = GNApplication::allocAndInit().detach();
        const std::string program = PlatformProcess::getProgramPath();
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
            GNString::createWithCString((program.substr(0, program.rfind('/')) + "/Resources").c_str())));
    }
    void TearDown() override
    {
        gInsideModal = nullptr;
        GNEvent::setCurrentEvent(nullptr);
        application->release();
        EditorOnArrangement::TearDown();
    }

    // Opens the panel on the editor; the steps run inside its modal loop.
    void openModally(SVEditAssistantPanel* panel, SVDazuView* view, std::function<void()> steps)
    {
        gInsideModal = std::move(steps);
        GNTimer::scheduledTimerWithFunction(&runInsideModal, nullptr, 0, false);
        panel->openForView(view, false);
    }
    void selectNotes(std::initializer_list<int32_t> indexes)
    {
        RKDisplayRep* root = editor->getCurrentMelodyRep();
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(
                root->getChildRepForItem(note(index), RKRepresentationTypes::getSharedInstance()->getType(8)));
    }
    // A slider moved to the value: dragged (no preview) or released.
    void moveSlider(SVEditAssistantPanel* panel, GNSlider* slider, float value, bool released, const char* action)
    {
        slider->setFloatValue(value);
        GNEvent::setCurrentEvent(released ? GNEvent::createMouseEvent(GNEventTypeMouseUp, 0, 0, 1, 0, 0)
                                          : GNEvent::createMouseEvent(GNEventTypeMouseMoved, 0, 0, 0, 0, 0));
        panel->performAction(GNAction::createWithName(str(action)));
        GNEvent::setCurrentEvent(nullptr);
    }
    void press(SVEditAssistantPanel* panel, const char* action)
    {
        panel->performAction(GNAction::createWithName(str(action)));
    }
    std::vector<float> pitches()
    {
        std::vector<float> values;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            values.push_back(std::round(note(i)->getPitch() * 100.0f) / 100.0f);
        return values;
    }

    GNApplication* application = nullptr;
};

// Each note a little off its step of C major: C, D, E and F.
const std::vector<float> kDetuned = { 6030.0f, 6180.0f, 6420.0f, 6490.0f };

TEST_F(EditAssistants, CorrectPitchPreviewsOnTheSelectionAndCancelLeavesNothing)
{
    showNotes(kDetuned);
    selectNotes({ 0, 1, 2 });
    SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
    std::vector<float> previewed;
    openModally(panel, editor, [&] {
        // Opening previews the full correction on the three at once.
        previewed = pitches();
        EXPECT_EQ(panel->getPreviewCount(), 1);
        EXPECT_EQ(textOf(manager->getUndoMenuItemTitle()), "Undo Correct Pitch");
        // Dragging only shows the value; the release previews once more.
        moveSlider(panel, panel->getCenterSlider(), 0.5f, false, "SVTakeCorrectionParameterAction");
        EXPECT_EQ(textOf(static_cast<GNControl*>(panel->getCenterLabel())->getStringValue()), "50 %");
        EXPECT_EQ(pitches(), previewed);
        for (float centre : { 0.5f, 0.25f, 0.75f })
            moveSlider(panel, panel->getCenterSlider(), centre, true, "SVTakeCorrectionParameterAction");
        EXPECT_EQ(panel->getPreviewCount(), 1);
        EXPECT_EQ(pitches(), (std::vector<float> { 6007.5f, 6195.0f, 6405.0f, 6490.0f }));
        press(panel, "performCancel");
    });
    EXPECT_EQ(previewed, (std::vector<float> { 6000.0f, 6200.0f, 6400.0f, 6490.0f }));
    EXPECT_EQ(panel->getLastResult(), -1);
    EXPECT_EQ(pitches(), kDetuned);
    EXPECT_FALSE(manager->canRedo()) << "Redo offers nothing from the panel";
    EXPECT_FALSE(manager->canUndo());
}

// A preview that records nothing (a melody without notes) is no step:
// Cancel then leaves the user's edit from before the panel opened, of
// either panel.
TEST_F(EditAssistants, APreviewThatChangesNothingIsNoStepAndCancelKeepsTheEditBefore)
{
    struct Case {
        const char* name;
        SVEditAssistantPanel* panel;
    } const cases[] = {
        { "Correct Pitch", SVCorrectPitchPanel::getSharedInstance() },
        { "Quantize Time", SVQuantizeTimePanel::getSharedInstance() },
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->removeAllActions();
        manager->openNewUndoFrame();
        melody->_setMelodyName(str("Take"));
        manager->closeCurrentFrame();
        openModally(c.panel, editor, [&] {
            EXPECT_EQ(c.panel->getPreviewCount(), 0);
            press(c.panel, "performCancel");
        });
        EXPECT_EQ(c.panel->getLastResult(), -1);
        EXPECT_EQ(textOf(melody->getName()), "Take");
        ASSERT_TRUE(manager->canUndo()) << "the rename is still the step to undo";
        manager->undo();
        EXPECT_NE(textOf(melody->getName()), "Take");
    }
}

TEST_F(EditAssistants, TheCentreAmountSetsHowFarNotesMoveOntoTheirSteps)
{
    struct Case {
        float centre;
        float drift;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { 0.0f, 0.6f, kDetuned },  // only the drift correction changes
        { 1.0f, 0.0f, { 6000.0f, 6200.0f, 6400.0f, 6500.0f } },
        { 0.5f, 1.0f, { 6015.0f, 6190.0f, 6410.0f, 6495.0f } },
    };
    showNotes(kDetuned);
    SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        openModally(panel, editor, [&] {
            moveSlider(panel, panel->getCenterSlider(), c.centre, true, "SVTakeCorrectionParameterAction");
            moveSlider(panel, panel->getAlignSlider(), c.drift, true, "SVTakeCorrectionParameterAction");
            press(panel, "performOK");
        });
        EXPECT_EQ(panel->getLastResult(), 1);
        EXPECT_EQ(pitches(), c.expected);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(note(i)->getNoteCurveWideAlignRate(), c.drift) << i;
        // OK keeps one step: undone, the notes are as detected.
        manager->undo();
        EXPECT_EQ(pitches(), kDetuned);
    }
}

TEST_F(EditAssistants, CorrectingAllOrTheSelectedNotesEndsThePanelAtOnce)
{
    struct Case {
        const char* action;
        int32_t result;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "SVCorrectSelectedNotesAction", 2, { 6030.0f, 6200.0f, 6420.0f, 6490.0f } },
        { "SVCorrectAllNotesAction", 1, { 6000.0f, 6200.0f, 6400.0f, 6500.0f } },
    };
    showNotes(kDetuned);
    SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        selectNotes({ 1 });
        openModally(panel, editor, [&] {
            moveSlider(panel, panel->getCenterSlider(), 1.0f, true, "SVTakeCorrectionParameterAction");
            press(panel, c.action);
        });
        EXPECT_EQ(panel->getLastResult(), c.result);
        EXPECT_EQ(pitches(), c.expected);
        while (manager->canUndo())
            manager->undo();
        EXPECT_EQ(pitches(), kDetuned);
    }
}

TEST_F(EditAssistants, QuantizeTimeSnapsToTheChosenGridAndCancelGivesTheSnapBack)
{
    // Swung notes at 120 bpm: a quarter note is half a second.
    addSegment(0.5, { { 0.5, 0.9 }, { 1.1, 1.4 }, { 1.62, 1.9 }, { 2.04, 2.4 } });
    placeNotesOnTheScore();
    show();
    editor->setSnapQuanta(1536);
    SVQuantizeTimePanel* panel = SVQuantizeTimePanel::getSharedInstance();
    const std::vector<double> before = { note(0)->getTimeAnchor(), note(1)->getTimeAnchor(),
        note(2)->getTimeAnchor(), note(3)->getTimeAnchor() };
    openModally(panel, editor, [&] {
        EXPECT_EQ(panel->getSignatureMatrix()->getIntValue(), SVQuantizeTimePanel::kNoGridCell);
        EXPECT_EQ(panel->getSavedSnapQuanta(), 1536);
        EXPECT_EQ(editor->getSnapQuanta(), 1536) << "no grid keeps the snap";
        panel->getSignatureMatrix()->setIntValue(0);
        moveSlider(panel, panel->getFactorSlider(), 1.0f, true, "SVTakeQuantizeParameterAction");
        EXPECT_EQ(editor->getSnapQuanta(), 3072);
        for (int32_t i = 0; i < 4; ++i) {
            const double quarters = note(i)->getTimeAnchor() / 0.5;
            EXPECT_NEAR(quarters, std::round(quarters), 0.01) << i;
        }
        press(panel, "performCancel");
    });
    EXPECT_EQ(editor->getSnapQuanta(), 1536);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(note(i)->getTimeAnchor(), before[static_cast<size_t>(i)]) << i;
    EXPECT_FALSE(manager->canRedo());
}

TEST_F(EditAssistants, QuantizeTimeRemembersNoSnapInClockTimeAndListsTracksWithoutMelodyNames)
{
    showNotes({ 6000.0f, 6200.0f });
    arrangement->addNewTrack();
    arrangement->addNewTrack();
    melody->setName(str("Voice"));
    static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(2))->getMelody()->setName(nullptr);
    editor->setSnapQuanta(768);
    struct Case {
        int32_t displayMode;
        int32_t tool;
        int32_t saved;
        int32_t master;  // the arrangement's quantize master track, -1 none
    };
    const Case cases[] = {
        { 1, 0, 0, -1 },    // clock time, select tool
        { 2, 0, 0, 2 },     // SMPTE
        { 0, 0, 768, 1 },   // bars and beats
        { 1, 38, 768, -1 }, // clock time, but placing notes on the score
    };
    SVQuantizeTimePanel* panel = SVQuantizeTimePanel::getSharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.displayMode) + " " + std::to_string(c.tool));
        editor->setTimeDisplayMode(c.displayMode);
        editor->setTool(c.tool, nullptr);
        arrangement->setQuantizeMasterTrack(
            c.master >= 0 ? static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(c.master)) : nullptr);
        openModally(panel, editor, [&] {
            EXPECT_EQ(panel->getSavedSnapQuanta(), c.saved);
            GNPopUpButton* tracks = panel->getQuantizeMasterPopUp();
            ASSERT_EQ(tracks->getItemCount(), 4);
            EXPECT_EQ(textOf(tracks->getItemTitleAtIndex(0)), "No Reference Track");
            EXPECT_EQ(textOf(tracks->getItemTitleAtIndex(1)), "Voice");
            EXPECT_EQ(textOf(tracks->getItemTitleAtIndex(3)), "Track 3");
            // The arrangement's reference track is the one chosen.
            EXPECT_EQ(tracks->getIntValue(), c.master + 1);
            press(panel, "performCancel");
        });
        editor->setSnapQuanta(768);
    }
}

TEST_F(EditAssistants, AMelodyViewThatGoesEndsThePanelAsCancel)
{
    showNotes(kDetuned);
    // A view of its own, so that it can go while the panel is open.
    GNRef<SVEditorView> shortLived = GNRef<SVEditorView>::adopt(GNAllocAndInit<SVEditorView>().detach());
    {
        // What showing the melody leaves autoreleased goes now: the fixture
        // holds the only reference.
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        shortLived->setFrame(0, 0, 600, 400);
        shortLived->setArrangement(arrangement);
        shortLived->showMelodiesOfArrangement(arrangement, GNList::createWithObjects(melody.get()));
        pool->release();
    }
    SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
    bool wentAway = false;
    openModally(panel, shortLived.get(), [&] {
        EXPECT_EQ(pitches(), (std::vector<float> { 6000.0f, 6200.0f, 6400.0f, 6500.0f }));
        // The melody window closes; the views it drew go with the loop's
        // next pass.
        shortLived->releaseDisplay();
        shortLived.reset();
        gInsideModal = [&] {
            wentAway = panel->getTargetView() == nullptr;
            moveSlider(panel, panel->getCenterSlider(), 0.5f, true, "SVTakeCorrectionParameterAction");
            if (panel->getLastResult() == 0)
                press(panel, "performCancel");  // still open: the view did not go
        };
        GNTimer::scheduledTimerWithFunction(&runInsideModal, nullptr, 0.05, false);
    });
    EXPECT_TRUE(wentAway);
    EXPECT_EQ(panel->getLastResult(), -1);
    EXPECT_EQ(pitches(), kDetuned);
    EXPECT_FALSE(manager->canRedo());
    EXPECT_FALSE(panel->validateAction(str("SVTogglePlayingAction")));
}

TEST_F(EditAssistants, OnlyTheConcretePanelsHaveTitles)
{
    EXPECT_EQ(textOf(SVCorrectPitchPanel::getSharedInstance()->getTitle()), "Correct Pitch");
    EXPECT_EQ(textOf(SVQuantizeTimePanel::getSharedInstance()->getTitle()), "Quantize Time");
    GNRef<SVEditAssistantPanel> base = GNRef<SVEditAssistantPanel>::adopt(SVEditAssistantPanel::allocAndInit().detach());
    EXPECT_EQ(raisedBy([&] { base->getTitle(); }).name, "GNNotImplementedException");
    struct Cell {
        int32_t cell;
        int32_t subdivision;
    };
    for (const Cell& c : { Cell { 0, 4 }, Cell { 1, 6 }, Cell { 4, 16 }, Cell { 7, 48 }, Cell { 8, 0 } })
        EXPECT_EQ(SVQuantizeTimePanel::getSubdivisionForCell(c.cell), c.subdivision) << c.cell;
}

} // namespace

namespace {

// A melody window of any kind around the fixture's editor.
class AssistantWindowHost : public SVDazuViewController {
public:
    using SVDazuViewController::setDazuView;
};

} // namespace

// Every melody window opens the assistants for its view; the "Apply" form
// corrects at once with the values chosen last, without the dialog.
TEST_F(EditAssistants, AMelodyWindowOpensTheAssistantAndAppliesItAgain)
{
    showNotes(kDetuned);
    GNOwned<AssistantWindowHost> window = GNAllocAndInit<AssistantWindowHost>();
    window->setDazuView(editor);
    SVCorrectPitchPanel* panel = SVCorrectPitchPanel::getSharedInstance();
    SVDazuView* target = nullptr;
    gInsideModal = [&] {
        target = panel->getTargetView();
        moveSlider(panel, panel->getCenterSlider(), 1.0f, true, "SVTakeCorrectionParameterAction");
        press(panel, "performOK");
    };
    GNTimer::scheduledTimerWithFunction(&runInsideModal, nullptr, 0, false);
    window->performAction(GNAction::createWithName(str("SVCorrectPitchAction")));
    EXPECT_EQ(target, static_cast<SVDazuView*>(editor));
    EXPECT_EQ(panel->getLastResult(), 1);
    const std::vector<float> corrected { 6000.0f, 6200.0f, 6400.0f, 6500.0f };
    EXPECT_EQ(pitches(), corrected);
    while (manager->canUndo())
        manager->undo();
    ASSERT_EQ(pitches(), kDetuned);

    // No step is scripted: a dialog opened here would never end.
    gInsideModal = nullptr;
    window->performAction(GNAction::createWithName(str("SVApplyCorrectPitchAction")));
    EXPECT_EQ(pitches(), corrected);
    window->setDazuView(nullptr);
}
