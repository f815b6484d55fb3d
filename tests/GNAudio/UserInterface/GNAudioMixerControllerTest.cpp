// The mixer window on the headless display: strips laid out side by side
// for the visible tracks, the window's size rules, the configure menu's
// toggles and track actions, the refresh timer with the window shown and
// hidden, and the strips' input/output sections turning their controls
// into named undo steps of the track.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNLoShelfEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackAuxController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackEQController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackInsertController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNMixerControllerEffectMenuItem.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNSlider.h"
#include "tests/support/LogCapture.h"
#include "tests/support/AlertAnswerer.h"
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNFoundation/GNNumber.h"
#include "tests/support/TestPreferences.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ProductResourcesApplication.h"
#include "tests/support/UndoTreeHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result needs no release by the caller, unlike the objects that the fixture detaches from
// allocAndInit() and must release itself.
GNString* s(const char* text)
{
    return GNString::createWithCString(text);
}

// A mixer rooted in an undo manager of the test, with tracks titled 1 ... n,
// shown by a window controller of its own.
class GNAudioMixerControllerTest : public WindowTest {
protected:
    // The search path for definitions and the registration of the mixer's classes come first, so
    // that both are in place before there is a controller that could load its window.
    void SetUp() override
    {
        WindowTest::SetUp();
        searchDefinitionsBesideProgram();
        GNAudioMixerController::registerAudioMixerClasses();
        undo = GNUndoManager::allocAndInit().detach();
        // The mixer's parent for undo is `undo`, so edits of the mixer and its tracks are recorded
        // there, where lastUndoTitle reads them.
        mixer = InUndoTree<GNAudioMixer>::allocAndInitInTree(undo);
        controller = GNAudioMixerController::allocAndInit().detach();
    }

    // The controller closes while its mixer still exists. The recorded actions are dropped before
    // the mixer they were recorded for, and the undo manager goes last.
    void TearDown() override
    {
        controller->close();
        controller->release();
        undo->removeAllActions();
        mixer->release();
        undo->release();
        WindowTest::TearDown();
    }

    // Titles go on from the present number of tracks, so a second call doesn't repeat them: two
    // tracks and then one more give "1", "2" and "3".
    void addTracks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
            track->setTitle(GNString::createWithFormat("%i", mixer->getTrackCount() + 1));
            // The mixer has to hold the track itself, as the reference in `track` ends with each
            // pass of the loop.
            mixer->addTrack(track.get());
        }
        // Closing the frame before clearing also removes the step still being recorded. The tests
        // then see undo titles of their own edits and none from this setup.
        undo->closeCurrentFrame();
        undo->removeAllActions();
    }

    // The index counts strips and not tracks: once a track is hidden, the strips after it show
    // later tracks, so it can differ from the track's index in the mixer.
    GNAudioMixerTrackIOController* ioOfStrip(int32_t index)
    {
        return controller->getTrackStripAtIndex(index)->getInputOutputComponent();
    }

    // Sends the component action from the control, as a click would.
    void click(GNControl* control)
    {
        // No mouse event is involved, so the control keeps the value it has. A test sets that
        // value first, and the receiver reads it from the action's sender.
        GNAction* action = GNAction::createWithName(s("GNAudioMixerControllerComponentAction"));
        action->setSender(control);
        control->getResponder()->performAction(action);
    }

    // Ends the frame being recorded before reading the title. This is a side effect the tests use:
    // the next edit starts a new undo step.
    std::string lastUndoTitle()
    {
        undo->closeCurrentFrame();
        return textOf(undo->getUndoMenuItemTitle());
    }

    GNUndoManager* undo = nullptr;
    InUndoTree<GNAudioMixer>* mixer = nullptr;
    GNAudioMixerController* controller = nullptr;
};

// Strips are laid out for visible tracks. Hiding the middle one of three must move the third track
// into the second strip and leave the third strip unused.
TEST_F(GNAudioMixerControllerTest, StripsStandSideBySideAndAHiddenTrackNarrowsTheView)
{
    addTracks(3);
    controller->setMixer(mixer);
    ASSERT_EQ(controller->getNumberOfTrackStrips(), 3);
    const GNSize size = controller->getTrackStripSize();
    ASSERT_GT(size.width, 0);
    ASSERT_GT(size.height, 0);
    for (int32_t k = 0; k < 3; ++k) {
        GNAudioMixerTrackController* strip = controller->getTrackStripAtIndex(k);
        SCOPED_TRACE(k);
        EXPECT_TRUE(strip->isStripViewAttached());
        EXPECT_EQ(strip->getTrack(), mixer->getVisibleTrackAtIndex(k));
        // A margin of 6 stands before the first strip, and each further strip starts one full
        // strip width later, with no gap.
        EXPECT_FLOAT_EQ(strip->getStripView()->getFrame().origin.x, 6 + float(k) * size.width);
        EXPECT_FLOAT_EQ(strip->getStripView()->getFrame().origin.y, 6);
        EXPECT_EQ(textOf(ioOfStrip(k)->getTitleField()->getStringValue()), std::to_string(k + 1));
    }
    const float wide = controller->getStripsView()->getFrame().size.width;
    // Margins of 6 on both sides, less one pixel. With strips 80 wide, for example, three of them
    // would make 12 + 240 - 1 = 251.
    EXPECT_FLOAT_EQ(wide, 12 + 3 * size.width - 1);

    // The flag alone is not enough here: the mixer's list of visible tracks is renewed next, and
    // then the strips are bound to that list.
    mixer->getTrackAtIndex(1)->setIsInvisible(true);
    mixer->updateVisibleTracks();
    controller->reloadStrips();
    EXPECT_TRUE(controller->getTrackStripAtIndex(1)->isStripViewAttached());
    EXPECT_EQ(controller->getTrackStripAtIndex(1)->getTrack(), mixer->getTrackAtIndex(2));
    EXPECT_FALSE(controller->getTrackStripAtIndex(2)->isStripViewAttached());
    // The count is of strip controllers that exist, not of those shown. The unused one is kept
    // with its view detached.
    EXPECT_EQ(controller->getNumberOfTrackStrips(), 3);
    EXPECT_FLOAT_EQ(controller->getStripsView()->getFrame().size.width, wide - size.width);
}

TEST_F(GNAudioMixerControllerTest, NoMixerOrNoTrackShowsAnEmptyStripsView)
{
    // The window is shown before it has a mixer, then gets one without tracks. Both must work with
    // no strip to take sizes from.
    controller->showMixerWindow();
    EXPECT_EQ(controller->getNumberOfTrackStrips(), 0);
    controller->setMixer(mixer);
    ASSERT_NE(controller->getWindow(), nullptr);
    EXPECT_EQ(controller->getNumberOfTrackStrips(), 0);
    // The strip size is measured on a strip, so without any strip the width is 0. Code that
    // divides by it must expect that.
    EXPECT_EQ(controller->getTrackStripSize().width, 0);
    EXPECT_EQ(textOf(controller->getWindow()->getTitle()), "Mixer");
    addTracks(2);
    controller->reloadStrips();
    EXPECT_EQ(controller->getNumberOfTrackStrips(), 2);
    // Taking the mixer away keeps the strip controllers but detaches their views and clears their
    // tracks, so none of them goes on pointing into the old mixer.
    controller->setMixer(nullptr);
    EXPECT_FALSE(controller->getTrackStripAtIndex(0)->isStripViewAttached());
    EXPECT_EQ(controller->getTrackStripAtIndex(0)->getTrack(), nullptr);
}

TEST_F(GNAudioMixerControllerTest, TheWidthStaysAtLeast200AndTheHeightFitsOneStrip)
{
    addTracks(2);
    controller->setMixer(mixer);
    GNWindow* window = controller->getWindow();
    ASSERT_NE(window, nullptr);
    // The height comes from the layout of the strips, so it is read from the window and used as
    // the expected answer for every proposed size.
    const float height = window->getContentSize().height;
    // The scroll view is as high as a strip with its margins and scroller.
    GNScrollView* scroll = controller->getScrollView();
    const float scroller = scroll->getHorizontalScroller()->getFrame().size.height;
    EXPECT_FLOAT_EQ(scroll->getFrame().size.height, scroller + 12 + controller->getTrackStripSize().height);
    struct Case {
        float width, height;
        float expectedWidth;
    };
    // Widths 100 and 199 are raised to 200, while 640 passes unchanged. The heights 900, 10 and
    // 300 are all replaced by the height that fits the strips.
    for (const Case& c : { Case { 100, 900, 200 }, Case { 199, 10, 200 }, Case { 640, 300, 640 } }) {
        const GNSize size = controller->windowWillResize(GNSize { c.width, c.height });
        EXPECT_FLOAT_EQ(size.width, c.expectedWidth);
        EXPECT_FLOAT_EQ(size.height, height);
    }
}

TEST_F(GNAudioMixerControllerTest, TheConfigureMenuTogglesSectionsAndAddsGroupTracks)
{
    addTracks(1);
    controller->setMixer(mixer);
    GNPullDownButton* configure = controller->getConfigurePullDown();
    ASSERT_NE(configure, nullptr);
    GNMenu* menu = configure->getMenu();
    ASSERT_NE(menu, nullptr);
    struct Toggle {
        const char* action;
        int32_t item;
        const char* shownTitle;
        const char* hiddenTitle;
        // A pointer to the controller's query for this section, called below through ->* so that
        // one loop serves all three toggles.
        bool (GNAudioMixerController::*flag)() const;
    };
    // The two titles of an item are separate texts and not built from one word: the third reads
    // "Hide Aux Sends" but "Show Auxs".
    const Toggle toggles[] = {
        { "GNAudioMixerToggleEQs", 0, "Hide EQs", "Show EQs", &GNAudioMixerController::showsEqualizers },
        { "GNAudioMixerToggleInserts", 1, "Hide Inserts", "Show Inserts", &GNAudioMixerController::showsInserts },
        { "GNAudioMixerToggleAuxs", 2, "Hide Aux Sends", "Show Auxs", &GNAudioMixerController::showsAuxSends },
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.action);
        EXPECT_EQ(textOf(menu->getItemAtIndex(t.item)->getTitle()), t.shownTitle);
        // Each section is switched off and on again, so every case starts with all sections shown
        // and the menu in its first state.
        controller->performAction(GNAction::createWithName(s(t.action)));
        EXPECT_FALSE((controller->*t.flag)());
        EXPECT_EQ(textOf(menu->getItemAtIndex(t.item)->getTitle()), t.hiddenTitle);
        controller->performAction(GNAction::createWithName(s(t.action)));
        EXPECT_TRUE((controller->*t.flag)());
    }

    // With no group track there is nothing to delete, so the menu action has to be disabled. The
    // same check returns at the end, after the last group has gone.
    EXPECT_FALSE(controller->validateAction(s("GNAudioMixerDeleteGroupTrackAction")));
    for (int32_t i = 0; i < 2; ++i)
        controller->performAction(GNAction::createWithName(s("GNAudioMixerAddGroupTrackAction")));
    EXPECT_EQ(lastUndoTitle(), "Undo Add Group Track");
    GNList* groups = mixer->getGroupTracks();
    ASSERT_EQ(groups->getCount(), 2);
    // The number in the title counts up with the groups, in the order in which they were added.
    EXPECT_EQ(textOf(static_cast<GNAudioMixerTrack*>(groups->getObjectAtIndex(0))->getTitle()), "G1");
    EXPECT_EQ(textOf(static_cast<GNAudioMixerTrack*>(groups->getObjectAtIndex(1))->getTitle()), "G2");
    EXPECT_EQ(static_cast<GNAudioMixerTrack*>(groups->getObjectAtIndex(1))->getChannelFormat(), GNAudioStereo);
    // The refill follows the mixer's change: one strip per visible track.
    EXPECT_EQ(controller->getNumberOfTrackStrips(), mixer->getNumberOfVisibleTracks());
    EXPECT_TRUE(controller->validateAction(s("GNAudioMixerDeleteGroupTrackAction")));
    // Deleting takes the group added last: G2 goes and G1 stays.
    controller->performAction(GNAction::createWithName(s("GNAudioMixerDeleteGroupTrackAction")));
    ASSERT_EQ(mixer->getNumberOfGroupTracks(), 1);
    EXPECT_EQ(textOf(static_cast<GNAudioMixerTrack*>(mixer->getGroupTracks()->getObjectAtIndex(0))->getTitle()), "G1");
    controller->performAction(GNAction::createWithName(s("GNAudioMixerDeleteGroupTrackAction")));
    EXPECT_FALSE(controller->validateAction(s("GNAudioMixerDeleteGroupTrackAction")));
    EXPECT_EQ(lastUndoTitle(), "Undo Delete Last Group Track");
}

TEST_F(GNAudioMixerControllerTest, TheRefreshTimerRunsOnlyWhileTheWindowIsShown)
{
    addTracks(1);
    controller->setMixer(mixer);
    // setMixer has already made the window, but the timer waits until that window is shown.
    EXPECT_FALSE(controller->isRefreshing());
    controller->showMixerWindow();
    EXPECT_TRUE(controller->isRefreshing());
    EXPECT_TRUE(controller->isWindowVisible());
    // The window is hidden directly and not through the controller, so the controller has to
    // notice it by itself and stop the timer.
    controller->getWindow()->orderOut();
    EXPECT_FALSE(controller->isWindowVisible());
    EXPECT_FALSE(controller->isRefreshing());
    controller->showMixerWindow();
    EXPECT_TRUE(controller->isRefreshing());
}

TEST_F(GNAudioMixerControllerTest, PanAndGainTextsOfTheStrip)
{
    // The text is the pan in whole percent with an arrow on its side. 0.004 comes to 0 percent but
    // keeps its arrow, so "0>" differs from the exact centre "<0>".
    const std::pair<float, const char*> pans[] = { { 0.0f, "<0>" }, { -0.5f, "<50" }, { 0.5f, "50>" },
        { -1.0f, "<100" }, { 0.25f, "25>" }, { 0.004f, "0>" } };
    for (const auto& [pan, text] : pans)
        EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getPanoramaText(pan)), text) << pan;
    EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getGainText(1.0f)), "0 db");
    // 1.00001 is about 0.00009 dB, which must read as unity and not as a tiny gain with a sign.
    EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getGainText(1.00001f)), "0 db");
    // Two digits in all, trailing zeros dropped, a sign before gains.
    EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getGainText(0.5f)), "-6");
    // 20 * log10(2) is 6.02, which two digits reduce to "6.0" and the dropped zero to "+6".
    EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getGainText(2.0f)), "+6");
    // 20 * log10(0.9) is about -0.92. The leading zero counts as one of the two digits, so one
    // decimal is left.
    EXPECT_EQ(textOf(GNAudioMixerTrackIOController::getGainText(0.9f)), "-0.9");

    addTracks(1);
    // Set before the controller knows the mixer, so the label must get it from the first fill and
    // not from a change message.
    mixer->getTrackAtIndex(0)->setPanFloatValue(-0.5f);
    controller->setMixer(mixer);
    EXPECT_EQ(textOf(ioOfStrip(0)->getPanoramaLabel()->getStringValue()), "<50");
    EXPECT_EQ(textOf(ioOfStrip(0)->getGainLabel()->getStringValue()), "0 db");
}

// Each control is set, clicked, and then checked in three places: the track's value, the strip's
// text where it has one, and the title of the undo step.
TEST_F(GNAudioMixerControllerTest, TheStripsControlsAreNamedUndoStepsOfTheTrack)
{
    addTracks(3);
    controller->setMixer(mixer);
    GNAudioMixerTrack* track = mixer->getTrackAtIndex(0);
    GNAudioMixerTrackIOController* io = ioOfStrip(0);

    // The control holds a fader position and not a gain, so the expected track value goes through
    // GNAudioGainFromFaderPosition.
    io->getGainControl()->setFloatValue(0.5f);
    click(io->getGainControl());
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), GNAudioGainFromFaderPosition(0.5f));
    EXPECT_EQ(lastUndoTitle(), "Undo Edit Track Level");
    // The refill shows the model's value in the text.
    EXPECT_NE(textOf(io->getGainLabel()->getStringValue()), "0 db");
    // lastUndoTitle has closed the frame, so this undo takes back the whole level edit and nothing
    // else, and the gain returns to 1.0.
    undo->undo();
    EXPECT_FLOAT_EQ(track->getGainFloatValue(), 1.0f);

    io->getPanoramaControl()->setFloatValue(0.5f);
    click(io->getPanoramaControl());
    EXPECT_FLOAT_EQ(track->getPanFloatValue(), 0.5f);
    EXPECT_EQ(textOf(ioOfStrip(0)->getPanoramaLabel()->getStringValue()), "50>");
    EXPECT_EQ(lastUndoTitle(), "Undo Edit Track Panorama");

    // The same control gives two different step names: value 1 mutes and 0 unmutes, and the title
    // must say which of them happened.
    io->getMuteButton()->setIntValue(1);
    click(io->getMuteButton());
    EXPECT_TRUE(track->isMuted());
    EXPECT_EQ(lastUndoTitle(), "Undo Mute Track");
    io->getMuteButton()->setIntValue(0);
    click(io->getMuteButton());
    EXPECT_FALSE(track->isMuted());
    EXPECT_EQ(lastUndoTitle(), "Undo Unmute Track");

    io->getRecordButton()->setIntValue(1);
    click(io->getRecordButton());
    EXPECT_TRUE(track->isRecording());
    EXPECT_EQ(lastUndoTitle(), "Undo Enable Track Recording");
}

// A level or pan change refills only the faders, knobs and their labels;
// what was shown must still follow the model from wherever it changes, and
// a strip that comes to show another track shows that track's values.
TEST_F(GNAudioMixerControllerTest, LevelAndPanChangesFromAnywhereShowInTheirStrip)
{
    addTracks(3);
    // Set before the mixer is shown and left alone until the end, where this track moves into the
    // second strip and must bring its own value along.
    mixer->getTrackAtIndex(2)->setGainFloatValue(0.5f);
    controller->setMixer(mixer);
    GNAudioMixerTrack* track = mixer->getTrackAtIndex(0);
    // The model is changed directly, with no click and no reloadStrips. The strip has to follow
    // from the change alone.
    track->setGainFloatValue(2.0f);
    track->setPanFloatValue(0.5f);
    // The gain goes the other way here: the fader shows the position that belongs to the gain of
    // 2.0, not 2.0 itself.
    EXPECT_FLOAT_EQ(ioOfStrip(0)->getGainControl()->getFloatValue(), GNAudioFaderPositionFromGain(2.0f));
    EXPECT_FLOAT_EQ(ioOfStrip(0)->getPanoramaControl()->getFloatValue(), 0.5f);
    EXPECT_EQ(textOf(ioOfStrip(0)->getGainLabel()->getStringValue()), "+6");
    EXPECT_EQ(textOf(ioOfStrip(0)->getPanoramaLabel()->getStringValue()), "50>");
    // The neighbouring strip keeps its text: a change to one track must not spill into another.
    EXPECT_EQ(textOf(ioOfStrip(1)->getGainLabel()->getStringValue()), "0 db");
    // Ends the step with the direct changes, so that the undo further down takes back just the
    // fader move on the second track.
    undo->closeCurrentFrame();

    // A fader the user moved before the model follows still gets its label.
    ioOfStrip(1)->getGainControl()->setFloatValue(GNAudioFaderPositionFromGain(0.5f));
    // The fader already stands where the model will put it, so comparing the fader alone would
    // show no difference; the label still has to change from "0 db" to "-6".
    click(ioOfStrip(1)->getGainControl());
    EXPECT_EQ(textOf(ioOfStrip(1)->getGainLabel()->getStringValue()), "-6");
    undo->closeCurrentFrame();
    // Undo changes the model without touching a control, and both the fader and the label have to
    // return.
    undo->undo();
    EXPECT_FLOAT_EQ(ioOfStrip(1)->getGainControl()->getFloatValue(), GNAudioFaderPositionFromGain(1.0f));
    EXPECT_EQ(textOf(ioOfStrip(1)->getGainLabel()->getStringValue()), "0 db");

    // Hiding the second track moves the third into its strip.
    mixer->getTrackAtIndex(1)->setIsInvisible(true);
    mixer->updateVisibleTracks();
    controller->reloadStrips();
    // This strip last showed "0 db" for the second track. It now shows the third, whose gain of
    // 0.5 reads "-6".
    EXPECT_EQ(textOf(ioOfStrip(1)->getGainLabel()->getStringValue()), "-6");
    EXPECT_FLOAT_EQ(ioOfStrip(1)->getGainControl()->getFloatValue(), GNAudioFaderPositionFromGain(0.5f));
}

TEST_F(GNAudioMixerControllerTest, SoloIsExclusiveUnlessShiftIsHeld)
{
    addTracks(3);
    controller->setMixer(mixer);
    GNAudioMixerTrack* first = mixer->getTrackAtIndex(0);
    GNAudioMixerTrack* second = mixer->getTrackAtIndex(1);
    GNAudioMixerTrack* third = mixer->getTrackAtIndex(2);
    // The modifier keys are taken from the current event and not from the action, so an event with
    // the flags is put in place for the click. It is cleared afterwards so that later clicks don't
    // see it.
    auto soloClick = [&](int32_t strip, int32_t flags) {
        GNEvent::setCurrentEvent(GNEvent::createMouseEvent(GNEventTypeMouseDown, 0, 0, 1, 1, flags));
        click(ioOfStrip(strip)->getSoloButton());
        GNEvent::setCurrentEvent(nullptr);
    };
    // Two tracks start soloed, so the plain click on the first has something to switch off.
    second->setSoloWithGroup(true);
    third->setSoloWithGroup(true);
    soloClick(0, 0);
    EXPECT_TRUE(first->isSolo());
    EXPECT_FALSE(second->isSolo());
    EXPECT_FALSE(third->isSolo());
    EXPECT_EQ(lastUndoTitle(), "Undo Switch Solo On");
    // With Shift only the clicked track toggles.
    soloClick(1, 4);
    EXPECT_TRUE(first->isSolo());
    EXPECT_TRUE(second->isSolo());
    // Without Shift a soloed track's click switches every solo off.
    soloClick(1, 0);
    // The clicked track was already soloed, so a click without Shift clears the solo of the first
    // track too and doesn't leave the clicked one alone in solo.
    EXPECT_FALSE(first->isSolo());
    EXPECT_FALSE(second->isSolo());
    EXPECT_EQ(lastUndoTitle(), "Undo Switch Solo Off");
}

// A group may not send to itself or to any group that feeds it, directly or through others, since
// that would close a loop in the signal path.
TEST_F(GNAudioMixerControllerTest, AGroupTrackIsNotOfferedTheGroupsThatFeedIt)
{
    addTracks(1);
    controller->setMixer(mixer);
    for (int32_t i = 0; i < 3; ++i)
        controller->performAction(GNAction::createWithName(s("GNAudioMixerAddGroupTrackAction")));
    GNAudioMixerTrack* g1 = mixer->getGroupTrackWithTitle(s("G1"));
    GNAudioMixerTrack* g2 = mixer->getGroupTrackWithTitle(s("G2"));
    GNAudioMixerTrack* g3 = mixer->getGroupTrackWithTitle(s("G3"));
    ASSERT_TRUE(g1 && g2 && g3);
    // G1 feeds G2, which feeds G3.
    g1->setOutChannelStringValue(s("G2"));
    g2->setOutChannelStringValue(s("G3"));
    // The output pop-ups are filled with the strips, so they are reloaded after the routing has
    // changed.
    controller->reloadStrips();
    // Collects the titles in the output pop-up of the group's strip. Without a menu the list is
    // empty, so the checks for an expected title fail instead of following a null pointer.
    auto offered = [&](GNAudioMixerTrack* group) {
        std::vector<std::string> titles;
        GNMenu* menu = controller->getStripForTrack(group)->getInputOutputComponent()->getOutputPopUp()->getMenu();
        for (int32_t i = 0; menu && i < menu->getNumberOfItems(); ++i)
            titles.push_back(textOf(menu->getItemAtIndex(i)->getTitle()));
        return titles;
    };
    auto has = [](const std::vector<std::string>& titles, const char* title) {
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    };
    // G2 feeds G3 directly and G1 feeds it through G2. Offering G1 would allow the loop G3, G1,
    // G2, G3.
    const std::vector<std::string> ofG3 = offered(g3);
    EXPECT_TRUE(has(ofG3, "Main"));
    EXPECT_FALSE(has(ofG3, "G1"));
    EXPECT_FALSE(has(ofG3, "G2"));
    EXPECT_FALSE(has(ofG3, "G3"));
    // Nothing feeds G1, so it is refused just itself. It may skip G2 and go straight to G3.
    const std::vector<std::string> ofG1 = offered(g1);
    EXPECT_TRUE(has(ofG1, "G2"));
    EXPECT_TRUE(has(ofG1, "G3"));
    EXPECT_FALSE(has(ofG1, "G1"));
}

// Runs the mixer's fixture under an application with the product's resources. The image caches are
// emptied before and after, so that images don't pass between these tests and those under another
// application.
class GNAudioMixerProductImagesTest : public GNAudioMixerControllerTest {
protected:
    GNApplication* makeApplication() override
    {
        GNImage::releaseImageCaches();
        return ProductResourcesApplication::allocAndInit().detach();
    }
    void TearDown() override
    {
        // The base class goes first, so the window and its controls are gone before the caches are
        // emptied.
        GNAudioMixerControllerTest::TearDown();
        GNImage::releaseImageCaches();
    }
};

TEST_F(GNAudioMixerProductImagesTest, TheFormatPopUpShowsOneSpeakerForMonoAndTwoForStereo)
{
    addTracks(2);
    // The formats are set before the mixer is shown, so each pop-up must pick its image at the
    // first fill.
    mixer->getTrackAtIndex(0)->setChannelFormat(GNAudioMono);
    mixer->getTrackAtIndex(1)->setChannelFormat(GNAudioStereo);
    controller->setMixer(mixer);
    controller->showMixerWindow();
    GNImage* mono = GNImage::getImageWithResourceId(164);
    GNImage* stereo = GNImage::getImageWithResourceId(163);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(stereo, nullptr);
    EXPECT_NE(mono, stereo);
    EXPECT_FLOAT_EQ(mono->getSize().width, 28);
    EXPECT_FLOAT_EQ(stereo->getSize().height, 12);
    const struct {
        int32_t strip;
        GNImage* image;
    } cases[] = { { 0, mono }, { 1, stereo } };
    for (const auto& c : cases) {
        GNPopUpButton* format = ioOfStrip(c.strip)->getFormatPopUp();
        ASSERT_NE(format, nullptr);
        ASSERT_NE(format->getItemImages(), nullptr);
        // Pointers are compared: the pop-up has to use the very image object that the lookup by
        // number returns. Item 0 is mono and item 1 is stereo in both strips, whatever the track's
        // own format.
        EXPECT_EQ(format->getItemImages()->getObjectAtIndex(0), mono);
        EXPECT_EQ(format->getItemImages()->getObjectAtIndex(1), stereo);
        EXPECT_EQ(format->getImage(), c.image) << "strip " << c.strip;
    }
}

TEST_F(GNAudioMixerProductImagesTest, TheProductsBuiltInImagesAreFoundByTheirNames)
{
    // The arrangement's track headers, the transport bar and the info panel
    // ask for these by name; each is its number's image from the list.
    const struct {
        const char* name;
        int32_t resourceId;
    } cases[] = { { "Stereo", 163 }, { "Mono", 164 }, { "Play", 150 }, { "Stop", 151 }, { "Record", 152 },
        { "FastForward", 153 }, { "Rewind", 154 }, { "RecordOn", 160 }, { "InfoPanelBackground", 500 } };
    // Starts before the first lookup, so that a message about a missing resource during any of
    // them is caught by the check after the loop.
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GNImage* image = GNImage::getImageNamed(GNString::createWithCString(c.name));
        ASSERT_NE(image, nullptr);
        EXPECT_GT(image->getSize().width, 0);
        // A name and its number must lead to one shared object and not to two copies of the same
        // picture.
        EXPECT_EQ(image, GNImage::getImageWithResourceId(c.resourceId));
    }
    EXPECT_FALSE(log.contains("Resource named"));
}

// A mixer with equalizer and insert slots and an aux bus on every track (the
// window keeps one spare slot of each kind).
class GNAudioMixerSlotsTest : public GNAudioMixerControllerTest {
protected:
    // The slots are added after the tracks and before setMixer, so the first fill of the window
    // already finds them. The undo steps of this setup are dropped as in addTracks.
    void SetUp() override
    {
        GNAudioMixerControllerTest::SetUp();
        addTracks(2);
        mixer->addEqualizerSlot();
        mixer->addInsertSlot();
        mixer->addInsertSlot();
        mixer->_addAux(GNAudioMixerAux::create());
        undo->closeCurrentFrame();
        undo->removeAllActions();
        controller->setMixer(mixer);
        // The window keeps one spare slot of each kind: the counts may grow.
        strip = controller->getTrackStripAtIndex(0);
    }

    template <typename Component>
    Component* component(GNList* list, int32_t index)
    {
        // Null if the component is of another class, so a test can check the kind and the presence
        // of the component with one assertion.
        return dynamic_cast<Component*>(list->getObjectAtIndex(index));
    }

    // The strip of the first track, borrowed from the controller and not released here.
    GNAudioMixerTrackController* strip = nullptr;
};

TEST_F(GNAudioMixerSlotsTest, AStripStacksItsSlotsAboveTheInputOutputSection)
{
    // The counts are read from the mixer and not assumed from SetUp, because the window may have
    // added spare slots.
    const int32_t equalizers = mixer->getNumberOfEqualizers();
    const int32_t inserts = mixer->getNumberOfInserts();
    const int32_t auxs = mixer->getNumberOfAuxs();
    ASSERT_GE(equalizers, 1);
    ASSERT_GE(inserts, 1);
    ASSERT_GE(auxs, 1);
    auto* eq = component<GNAudioMixerTrackEQController>(strip->getEqualizerComponents(), 0);
    auto* insert = component<GNAudioMixerTrackInsertController>(strip->getInsertComponents(), 0);
    auto* aux = component<GNAudioMixerTrackAuxController>(strip->getAuxComponents(), 0);
    ASSERT_TRUE(eq && insert && aux);
    // The strip is exactly as high as its sections together, with no gaps: one input/output
    // section plus every equalizer, insert and aux row.
    const float expected = strip->getInputOutputComponent()->getSize().height + float(equalizers) * eq->getSize().height
        + float(inserts) * insert->getSize().height + float(auxs) * aux->getSize().height;
    EXPECT_FLOAT_EQ(strip->getStripSize().height, expected);
    EXPECT_EQ(strip->getEqualizerComponents()->getCount(), equalizers);
    EXPECT_EQ(eq->getEqualizer(), mixer->getTrackAtIndex(0)->getEqualizerAtIndex(0));
    // Equalizers on top, the input/output section at the bottom.
    EXPECT_FLOAT_EQ(eq->getComponentView()->getFrame().origin.y, 0);
    // y grows downwards, so the section that ends at the bottom edge starts at the total height
    // less its own.
    EXPECT_FLOAT_EQ(strip->getInputOutputComponent()->getComponentView()->getFrame().origin.y,
        expected - strip->getInputOutputComponent()->getSize().height);

    controller->performAction(GNAction::createWithName(s("GNAudioMixerToggleEQs")));
    EXPECT_FLOAT_EQ(strip->getStripSize().height, expected - float(equalizers) * eq->getSize().height);
    // A hidden row keeps its controller but loses its view, its slot and its processor, so it
    // holds on to nothing while it isn't shown.
    EXPECT_FALSE(eq->isComponentViewAttached());
    EXPECT_EQ(eq->getEqualizer(), nullptr);
    EXPECT_EQ(eq->getEqualizerProcessor(), nullptr);
}

TEST_F(GNAudioMixerSlotsTest, HiddenEqualizersShortenTheWindowAtTheRefill)
{
    GNWindow* window = controller->getWindow();
    const float tall = window->getContentSize().height;
    // The height of all equalizer rows, measured while they are still shown; this is the exact
    // amount by which the window must shrink.
    const float rows = float(mixer->getNumberOfEqualizers())
        * component<GNAudioMixerTrackEQController>(strip->getEqualizerComponents(), 0)->getSize().height;
    controller->performAction(GNAction::createWithName(s("GNAudioMixerToggleEQs")));
    EXPECT_FLOAT_EQ(window->getContentSize().height, tall - rows);
    // Showing the rows again has to give back the same height, so repeated toggling doesn't make
    // the window creep.
    controller->performAction(GNAction::createWithName(s("GNAudioMixerToggleEQs")));
    EXPECT_FLOAT_EQ(window->getContentSize().height, tall);
}

TEST_F(GNAudioMixerSlotsTest, AnotherMixerClosesTheEditorsOpenedFromTheWindow)
{
    // The editors are windows of the program's frame.
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    GNAudioMixerInsert* slot = mixer->getTrackAtIndex(0)->getInsertAtIndex(0);
    slot->setProcessor(GNPeakingEqualizer::create());
    // Read back from the slot, and used below both to open the editor and to look its panel up.
    GNAudioProcessor* effect = slot->getProcessor();
    controller->openProcessorEditor(effect);
    // Opening twice is intended: the second call must find the panel already open, so that one
    // effect has one editor.
    controller->openProcessorEditor(effect);
    ASSERT_EQ(controller->getOpenEditorPanels()->getCount(), 1);
    ASSERT_NE(GNAudioProcessorPanel::getPanelForProcessor(effect), nullptr);
    // The same mixer again changes nothing.
    controller->setMixer(mixer);
    // A reload of the mixer already shown must not close the editors the user has open.
    EXPECT_EQ(controller->getOpenEditorPanels()->getCount(), 1);
    GNOwned<GNAudioMixer> other = GNAudioMixer::allocAndInit();
    controller->setMixer(other.get());
    EXPECT_EQ(controller->getOpenEditorPanels()->getCount(), 0);
    EXPECT_EQ(GNAudioProcessorPanel::getPanelForProcessor(effect), nullptr);
    // `other` is released at the end of the test, but the controller lives until TearDown, so it
    // lets go of that mixer here.
    controller->setMixer(nullptr);
}

TEST_F(GNAudioMixerSlotsTest, SwitchesNameTheStepByWhatTheClickDid)
{
    GNAudioMixerInsert* slot = mixer->getTrackAtIndex(0)->getInsertAtIndex(0);
    slot->setProcessor(GNPeakingEqualizer::create());
    // Putting the effect into the slot has recorded steps of its own. They are removed so that the
    // titles below come from the clicks.
    undo->closeCurrentFrame();
    undo->removeAllActions();
    auto* insert = component<GNAudioMixerTrackInsertController>(strip->getInsertComponents(), 0);
    ASSERT_EQ(insert->getInsert(), slot);
    ASSERT_TRUE(insert->getBypassButton()->isEnabled());
    // The button shows the reverse of the slot's flag: 1 means that the insert is working, so 0
    // switches the bypass on and names the step "Disable".
    EXPECT_EQ(insert->getBypassButton()->getIntValue(), 1);
    insert->getBypassButton()->setIntValue(0);
    click(insert->getBypassButton());
    EXPECT_TRUE(slot->isBypassing());
    EXPECT_EQ(lastUndoTitle(), "Undo Disable Insert");
    insert->getBypassButton()->setIntValue(1);
    click(insert->getBypassButton());
    EXPECT_FALSE(slot->isBypassing());
    EXPECT_EQ(lastUndoTitle(), "Undo Enable Insert");

    // The send's button is reversed in the same way, but the flag is kept by the track for each
    // aux index and not by a slot object.
    auto* aux = component<GNAudioMixerTrackAuxController>(strip->getAuxComponents(), 0);
    aux->getBypassButton()->setIntValue(0);
    click(aux->getBypassButton());
    EXPECT_TRUE(mixer->getTrackAtIndex(0)->isAuxBypassingAtIndex(0));
    EXPECT_EQ(lastUndoTitle(), "Undo Disable AUX Send");
}

TEST_F(GNAudioMixerSlotsTest, TheSendShowsTheGainItAppliesUpToPlus15Decibels)
{
    auto* aux = component<GNAudioMixerTrackAuxController>(strip->getAuxComponents(), 0);
    auto* level = dynamic_cast<GNSlider*>(aux->getGainControl());
    ASSERT_NE(level, nullptr);
    // The control holds a fader position. 1.0 is 0 dB and the range goes on to 1.5, which is +15
    // dB.
    EXPECT_FLOAT_EQ(level->getMaxFloatValue(), 1.5f);
    GNFormatter* tip = level->getToolTipFormatter();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(textOf(tip->getStringForFloatValue(1.5f)), "+15.0 dB");
    EXPECT_EQ(textOf(tip->getStringForFloatValue(1.0f)), "+0.0 dB");
    // Position 0 has no finite value in decibels, so the tip shows a word instead of a number.
    EXPECT_EQ(textOf(tip->getStringForFloatValue(0.0f)), "OFF");
    level->setFloatValue(1.5f);
    click(level);
    // The track stores the gain that belongs to the position, about 5.62 for +15 dB, and not the
    // 1.5 of the slider.
    EXPECT_NEAR(mixer->getTrackAtIndex(0)->getAuxGainFloatValueAtIndex(0), GNAudioGainFromFaderPosition(1.5f), 1e-5f);
    EXPECT_EQ(lastUndoTitle(), "Undo Edit AUX Send Gain");
}

TEST_F(GNAudioMixerSlotsTest, TheEqualizerTypeSetsTheQRangeAndADraggedControlIsLeftAlone)
{
    auto* eq = component<GNAudioMixerTrackEQController>(strip->getEqualizerComponents(), 0);
    GNAudioMixerEqualizer* slot = mixer->getTrackAtIndex(0)->getEqualizerAtIndex(0);
    // Empty: blank type, controls at 0 and disabled.
    EXPECT_EQ(eq->getPopUp()->getIntValue(), 0);
    EXPECT_FALSE(eq->getGainControl()->isEnabled());
    EXPECT_FALSE(eq->getBypassButton()->isEnabled());

    struct TypeCase {
        // The value set on the pop-up to choose the equalizer; 0 is the blank entry of an empty
        // slot.
        int32_t type;
        const char* className;
        // Limits of the control and not of Q itself: the control holds the power of two. -5 to 5
        // means a Q from 1/32 to 32, and -1.3 to -0.3 means about 0.41 to 0.81.
        float lowestQ, highestQ;
    };
    for (const TypeCase& c : { TypeCase { 2, "GNPeakingEqualizer", -5.0f, 5.0f },
             TypeCase { 3, "GNLoShelfEqualizer", -1.3f, -0.3f } }) {
        SCOPED_TRACE(c.className);
        // Looked up again on each pass, because choosing a type refills the strip and the earlier
        // pointer need not be the row now shown.
        eq = component<GNAudioMixerTrackEQController>(controller->getTrackStripAtIndex(0)->getEqualizerComponents(), 0);
        eq->getPopUp()->setIntValue(c.type);
        click(eq->getPopUp());
        ASSERT_NE(slot->getProcessor(), nullptr);
        EXPECT_EQ(textOf(slot->getProcessor()->getClassDescription()->getClassname()), c.className);
        EXPECT_EQ(lastUndoTitle(), "Undo Select Equalizer");
        auto* q = dynamic_cast<GNSlider*>(eq->getQControl());
        EXPECT_FLOAT_EQ(q->getMinFloatValue(), c.lowestQ);
        EXPECT_FLOAT_EQ(q->getMaxFloatValue(), c.highestQ);
        EXPECT_TRUE(eq->getGainControl()->isEnabled());
    }
    GNFormatter* qTip = eq->getQControl()->getToolTipFormatter();
    // 2 to the power of 4 is 16 and 2 to the power of 1 is 2. Both tips have three digits, so the
    // number of decimals changes with the size.
    EXPECT_EQ(textOf(qTip->getStringForFloatValue(4.0f)), "16.0");
    EXPECT_EQ(textOf(qTip->getStringForFloatValue(1.0f)), "2.00");
    auto* shelf = dynamic_cast<GNParametricEqualizer*>(slot->getProcessor());
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(eq->getEqualizerProcessor(), shelf);
    // The frequency tip names the equalizer's frequency, whatever the control holds.
    shelf->setFreq(1234.4f);
    // The -3.0 passed in has no effect on the text: the tip reads 1234.4 from the equalizer and
    // shows it in whole hertz.
    EXPECT_EQ(textOf(eq->getFreqControl()->getToolTipFormatter()->getStringForFloatValue(-3.0f)), "1234 Hz");

    // A change from elsewhere reaches the controls at the next tick, except
    // the one the user is dragging.
    eq->getGainControl()->setFloatValue(3.0f);
    // A highlighted control counts as being dragged. The model's -7 must not pull it away from the
    // user's 3.0.
    eq->getGainControl()->setHighlighted(true);
    shelf->setDbGain(-7.0f);
    // Does directly what a refresh tick does, so the test doesn't have to wait for the timer.
    controller->checkEqualizerFlags();
    EXPECT_FLOAT_EQ(eq->getGainControl()->getFloatValue(), 3.0f);
    // The exception holds for the one control being dragged; the others in the same row still
    // follow the equalizer.
    EXPECT_FLOAT_EQ(eq->getFreqControl()->getFloatValue(), shelf->getFrequencyParameterValue());
    eq->getGainControl()->setHighlighted(false);
    // A new change after the drag has ended, which the next check carries into the control.
    shelf->setDbGain(-6.0f);
    controller->checkEqualizerFlags();
    EXPECT_FLOAT_EQ(eq->getGainControl()->getFloatValue(), -6.0f);
}

TEST_F(GNAudioMixerSlotsTest, AuxReturnsStackAboveTheMasterInputOutputSectionTheFirstOnTop)
{
    mixer->getAuxAtIndex(0)->setProcessor(GNPeakingEqualizer::create());
    mixer->_addAux(GNAudioMixerAux::create());
    // The second bus is filled too, so that at least two returns have an effect to show.
    mixer->getAuxAtIndex(1)->setProcessor(GNPeakingEqualizer::create());
    controller->reloadStrips();
    // Read after the reload, since the window may have added a spare bus.
    const int32_t count = mixer->getNumberOfAuxs();
    ASSERT_GE(count, 2);
    GNAudioMixerMasterController* master = controller->getMasterControllerAtIndex(0);
    const float ioTop = master->getInputOutputComponent()->getComponentView()->getFrame().origin.y;
    // Level with the strips' input/output sections.
    GNView* stripIO = controller->getTrackStripAtIndex(0)->getInputOutputComponent()->getComponentView();
    // The two sections lie in different views, so the strip's position is converted into the
    // master strip's coordinates before the heights are compared.
    EXPECT_FLOAT_EQ(ioTop, stripIO->getSuperview()->convertPointToView(stripIO->getFrame().origin, master->getMasterStripView()).y);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        auto* aux = dynamic_cast<GNAudioMixerMasterAuxController*>(master->getAuxReturnComponents()->getObjectAtIndex(i));
        ASSERT_TRUE(aux->isComponentViewAttached());
        EXPECT_EQ(aux->getAux(), mixer->getAuxAtIndex(i));
        const GNRect frame = aux->getComponentView()->getFrame();
        // With three buses the first return starts three rows above the input/output section and
        // the last one row above it, so the stack always ends at that section.
        EXPECT_FLOAT_EQ(frame.origin.y, ioTop - float(count - i) * frame.size.height);
    }
    auto* first = dynamic_cast<GNAudioMixerMasterAuxController*>(master->getAuxReturnComponents()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(first->getPopUp()->getStringValue()), textOf(mixer->getAuxAtIndex(0)->getProcessor()->getName()));
    controller->performAction(GNAction::createWithName(s("GNAudioMixerToggleAuxs")));
    EXPECT_FALSE(first->isComponentViewAttached());
    // Hiding the returns also clears their buses, as it does for the equalizer rows of a strip.
    EXPECT_EQ(first->getAux(), nullptr);
}

TEST_F(GNAudioMixerSlotsTest, PastEightAuxBusesTheMasterShowsTheFirstEightAndSaysSoOnce)
{
    // Every added bus refills the window.
    LogCapture log;
    for (int32_t i = 0; i < 10; ++i) {
        // Fills the last bus before another is added. Starting from at least one bus, ten more
        // give eleven or more, well past the eight that are shown.
        mixer->getAuxAtIndex(mixer->getNumberOfAuxs() - 1)->setProcessor(GNPeakingEqualizer::create());
        mixer->_addAux(GNAudioMixerAux::create());
    }
    // Two further refills with unchanged buses: the message must not come again with each of them.
    controller->reloadStrips();
    controller->reloadStrips();
    GNList* returns = controller->getMasterControllerAtIndex(0)->getAuxReturnComponents();
    // The list stops at eight components, and these belong to buses 0 to 7 in order.
    ASSERT_EQ(returns->getCount(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(dynamic_cast<GNAudioMixerMasterAuxController*>(returns->getObjectAtIndex(i))->getAux(),
            mixer->getAuxAtIndex(i));
    EXPECT_EQ(log.count("shows the returns of the first 8"), 1);
}

TEST_F(GNAudioMixerSlotsTest, AnInstrumentTrackChoosesItsInstrumentWhereOthersChooseTheirInput)
{
    controller->performAction(GNAction::createWithName(s("GNAudioMixerAddInstrumentTrack")));
    EXPECT_EQ(lastUndoTitle(), "Undo Add Instrument Track");
    GNAudioMixerTrack* instrument = static_cast<GNAudioMixerTrack*>(mixer->getInstrumentTracks()->getObjectAtIndex(0));
    EXPECT_EQ(textOf(instrument->getTitle()), "Inst 1");
    GNAudioMixerTrackIOController* io = controller->getStripForTrack(instrument)->getInputOutputComponent();
    ASSERT_NE(io->getInstrumentPullDown(), nullptr);
    // A strip has one or the other, so code that uses the input pop-up has to expect null on an
    // instrument track.
    EXPECT_EQ(io->getInputPopUp(), nullptr);
    // The strip shows the controller's own menu object and not a copy, so item 0 of that menu can
    // stand for the user's choice below.
    EXPECT_EQ(io->getInstrumentPullDown()->getMenu(), controller->getStereoInstrumentMenu());
    // The empty first item takes the instrument away.
    instrument->setOutProcessor(GNPeakingEqualizer::create());
    GNAction* choice = GNAction::createWithName(s("GNAudioMixerChooseInstrumentPlugIn"));
    choice->setMenuItem(controller->getStereoInstrumentMenu()->getItemAtIndex(0));
    // The action is given straight to the section, which reads the choice from the action's menu
    // item and not from a sender.
    io->performAction(choice);
    EXPECT_EQ(instrument->getSourceProcessor(), nullptr);
    EXPECT_EQ(lastUndoTitle(), "Undo Choose Instrument");

    // A strip reused for an audio track gets a working input pop-up back.
    controller->performAction(GNAction::createWithName(s("GNAudioMixerDeleteInstrumentTrack")));
    for (int32_t i = 0; i < controller->getNumberOfTrackStrips(); ++i) {
        // Strips that remain without a view are skipped, since they show no track and need no
        // input pop-up.
        GNAudioMixerTrackIOController* each = controller->getTrackStripAtIndex(i)->getInputOutputComponent();
        if (controller->getTrackStripAtIndex(i)->isStripViewAttached())
            EXPECT_NE(each->getInputPopUp(), nullptr) << i;
    }
}

TEST_F(GNAudioMixerSlotsTest, TheGraphFollowsTheStripsEqualizerAndTheStripFollowsTheGraph)
{
    auto* eq = component<GNAudioMixerTrackEQController>(strip->getEqualizerComponents(), 0);
    GNAudioMixerEqualizer* slot = mixer->getTrackAtIndex(0)->getEqualizerAtIndex(0);
    eq->getPopUp()->setIntValue(2);
    click(eq->getPopUp());
    auto* peak = dynamic_cast<GNParametricEqualizer*>(slot->getProcessor());
    ASSERT_NE(peak, nullptr);
    peak->setSampleRate(44100.0);
    // The graph hears of it at the next idle pass.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    // The graph belongs to a controller shared by the whole program, not to this mixer window;
    // notifications are what connects the two.
    GNAudioEqualizerGraphView* graph = GNAudioEqualizerGraphCtrl::getSharedController()->getGraphView();
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getEqualizers()->getCount(), 1);
    EXPECT_EQ(graph->getEqualizers()->getObjectAtIndex(0), peak);
    EXPECT_EQ(graph->getSelectedEqualizer(), peak);

    // A drag in the graph to +12 dB reaches the strip's gain control at the
    // next tick after the buffer that applies it.
    graph->setFrame(0, 0, 300, 200);
    // The axis covers 24 dB to either side of the middle, so in a view 200 high y = 50 is half way
    // up from the middle: +12 dB.
    graph->moveHandleToPoint(peak, GNPoint { graph->xForFrequency(1000), 50 });
    // The drag only queues the new values. This call applies them, as the processing of a buffer
    // would, and before it the strip would still read the old gain.
    peak->processQueuedEvents();
    controller->checkEqualizerFlags();
    eq = component<GNAudioMixerTrackEQController>(controller->getTrackStripAtIndex(0)->getEqualizerComponents(), 0);
    EXPECT_NEAR(eq->getGainControl()->getFloatValue(), 12.0f, 1e-3f);

    // Bypassing the only active equalizer leaves the graph empty.
    eq->getBypassButton()->setIntValue(0);
    click(eq->getBypassButton());
    EXPECT_EQ(lastUndoTitle(), "Undo Disable Equalizer");
    // The bypass reaches the graph by a queued notification too, so the queue is delivered before
    // the graph is checked.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(graph->getEqualizers()->getCount(), 0);
    // The shared controller would outlive the test and keep its graph for the next one, so it is
    // closed here.
    GNAudioEqualizerGraphCtrl::closeSharedController();
}

TEST_F(GNAudioMixerSlotsTest, ACrashedPlugInsMarkIsClearedWhenTheMenusAreBuilt)
{
    GNPreferences* preferences = useTestPreferences();
    // No known plug-in has this identifier, so there is nothing to disable. The mark must be
    // removed all the same, or it would be found again at every start.
    preferences->setObjectForKey(s("no.such.plug-in"), GNAudioMixerController::getLastActivatedPlugInKey());
    controller->rebuildEffectMenus();
    EXPECT_EQ(preferences->getObjectForKey(GNAudioMixerController::getLastActivatedPlugInKey()), nullptr);
    // Each menu starts with the empty item that empties a slot.
    for (GNMenu* menu : { controller->getStereoInsertEffectMenu(), controller->getMonoInsertEffectMenu(),
             controller->getAuxEffectMenu() }) {
        ASSERT_GE(menu->getNumberOfItems(), 1);
        EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getTitle()), "");
        EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getActionName()), "GNAudioMixerChoosePlugIn");
    }
}

// The plug-in that was being switched on when the program last ended is
// switched off once, with an alert naming it; its mark goes with it, so that
// the user can switch it on again and it stays on.
TEST_F(GNAudioMixerSlotsTest, ACrashedPlugInIsDisabledOnceWithAnAlert)
{
    GNOwned<GNAudioPlugInDescription> crashed = GNAudioPlugInDescription::allocAndInit();
    crashed->setValueForKey(GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindInternal,
                                s("GNAudioProcessor"), s("Crashing Echo"), nullptr),
        s("binary"));
    crashed->setValueForKey(s("CrashingEcho-00000001"), s("identifier"));
    crashed->setValueForKey(GNNumber::createWithInt(GNAudioPlugInDescription::KindInternal), s("kind"));
    crashed->setValueForKey(GNNumber::createWithInt(GNAudioPlugInDescription::StateOK), s("validationState"));
    crashed->setEnabledQuietly(true);
    GNAudioPlugInDescription::getKnownPlugIns()->addObject(crashed.get());
    // Known only while the test runs, whichever check stops it.
    struct Forget {
        GNAudioPlugInDescription* description;
        // `forget` is declared after `crashed` and so is destroyed before it: the description
        // still exists when it is taken off the list, even if an assertion ends the test early.
        ~Forget() { GNAudioPlugInDescription::getKnownPlugIns()->removeObjectIdenticalTo(description); }
    } forget { crashed.get() };

    GNPreferences* preferences = useTestPreferences();
    preferences->setObjectForKey(s("CrashingEcho-00000001"), GNAudioMixerController::getLastActivatedPlugInKey());
    // Answers the alert so that the test doesn't wait for a user, and collects the texts of all
    // alerts shown during the call.
    std::vector<std::string> alerts = AlertAnswerer::messagesDuring(0, [&] { controller->rebuildEffectMenus(); });
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "PlugIn CrashingEcho-00000001 was disabled due to crashing on last lauch.");
    EXPECT_FALSE(crashed->isEnabled());
    // The mark goes in the same pass that disables the plug-in. If it stayed, the next rebuild
    // would switch the plug-in off again after the user had enabled it.
    EXPECT_EQ(preferences->getObjectForKey(GNAudioMixerController::getLastActivatedPlugInKey()), nullptr);

    // Switched on again by the user, it stays on through the next refill.
    crashed->setEnabled(true);
    alerts = AlertAnswerer::messagesDuring(0, [&] {
        controller->rebuildEffectMenus();
        // Delivered inside the watched call, so that an alert raised by a queued refill would be
        // collected as well.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    });
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(crashed->isEnabled());
}

TEST_F(GNAudioMixerSlotsTest, EmptySubmenusArePrunedDepthFirst)
{
    GNOwned<GNMenu> menu = GNMenu::allocAndInit();
    // Adds a titled item with an empty submenu and returns that submenu. The raw pointer stays
    // valid after the local references end because the item holds the submenu and the parent menu
    // holds the item.
    auto submenuItem = [](GNMenu* into, const char* title) {
        GNOwned<GNMenu> sub = GNMenu::allocAndInit();
        GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
        item->setTitle(s(title));
        item->setSubmenu(sub.get());
        into->addItem(item.get());
        return sub.get();
    };
    menu->addItemWithTitle(s("Plain"), nullptr, nullptr, nullptr);
    // "Kind" isn't empty at first: it holds "Empty maker". It becomes empty once that one is
    // removed, so the inner menus must be pruned before the outer one is judged.
    GNMenu* kind = submenuItem(menu.get(), "Kind");
    submenuItem(kind, "Empty maker");
    GNMenu* maker = submenuItem(menu.get(), "Maker");
    maker->addItemWithTitle(s("Effect"), nullptr, nullptr, nullptr);
    // `kind` must not be used after this call, since its item has left the menu that kept it
    // alive.
    GNAudioMixerController::removeEmptySubmenus(menu.get());
    ASSERT_EQ(menu->getNumberOfItems(), 2);
    EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getTitle()), "Plain");
    EXPECT_EQ(textOf(menu->getItemAtIndex(1)->getTitle()), "Maker");
}

}  // namespace
