// The transport bar's controls as its definition connects them, what they
// show of the current arrangement and the transport, and the actions that
// set the position and the locators from its fields.
#include "Common/UserInterface/SVTransportBarViewController.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNTextField.h"
#include "Platform/PlatformDisplay.h"

#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/Common/UserInterface/EditorOnMelodyArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class SVTransportBarViewControllerTest : public EditorOnMelodyArrangement {
protected:
    void SetUp() override
    {
        EditorOnMelodyArrangement::SetUp();
        searchDefinitionsBesideProgram();
        bar = GNRef<SVTransportBarViewController>::adopt(SVTransportBarViewController::allocAndInit().detach());
        bar->createView();
        bar->setArrangement(arrangement);
    }
    void TearDown() override
    {
        bar->setArrangement(nullptr);
        bar->close();
        bar.reset();
        EditorOnMelodyArrangement::TearDown();
    }
    void perform(const char* name) { bar->performAction(GNAction::createWithName(GNString::createWithCString(name))); }

    GNRef<SVTransportBarViewController> bar;
};

TEST_F(SVTransportBarViewControllerTest, TheDefinitionConnectsEveryControl)
{
    EXPECT_EQ(bar->getConnectedOutletCount(), 26);
    ASSERT_NE(bar->getPlayPositionField(), nullptr);
    ASSERT_NE(bar->getMeterView(), nullptr);
}

TEST_F(SVTransportBarViewControllerTest, FieldsShowTheLocatorsThePositionAndTheTempoThere)
{
    // 4/4 at 120 bpm from 0 s, 3/4 at 100 bpm from 4 s.
    timeTrack()->_setBarPositions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0),
        definitionWith(3, 4, 100.0, 4.0)));
    arrangement->setPlayRange(false, 2.0, 6.0, 0);
    struct Case {
        double position;
        double tempo;
        int32_t numerator;
    };
    const Case kCases[] = { { 1.5, 120.0, 4 }, { 3.99, 120.0, 4 }, { 4.5, 100.0, 3 }, { 9.0, 100.0, 3 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        arrangement->_setArrCurrentPos(c.position);
        bar->updateControls();
        EXPECT_NEAR(bar->getPlayStartField()->getFloatValue(), 2.0, 1e-3);
        EXPECT_NEAR(bar->getPlayEndField()->getFloatValue(), 6.0, 1e-3);
        EXPECT_NEAR(bar->getPlayPositionField()->getFloatValue(), c.position, 2e-3);
        EXPECT_NEAR(bar->getTempoField()->getFloatValue(), c.tempo, 0.05);
        EXPECT_EQ(bar->getNumeratorField()->getIntValue(), c.numerator);
        EXPECT_EQ(bar->getDenominatorField()->getIntValue(), 4);
    }
    // Without an arrangement the click and the figures go blank.
    bar->setArrangement(nullptr);
    EXPECT_EQ(bar->getClickButton()->getIntValue(), 0);
}

// A change of the time display mode shows the two locators and the
// position in bars and beats, seconds or SMPTE together.
TEST_F(SVTransportBarViewControllerTest, ATimeDisplayModeChangeSwitchesAllThreeTimeFields)
{
    timeTrack()->_setBarPositions(GNList::createWithObjects(definitionWith(4, 4, 120.0, 0.0)));
    arrangement->setPlayRange(false, 2.0, 6.0, 0);
    arrangement->_setArrCurrentPos(4.0);
    struct Case {
        int32_t mode;
        const char* start;
        const char* end;
        const char* position;
    };
    const Case kCases[] = {
        { 1, "00:00:02.000", "00:00:06.000", "00:00:04.000" },
        { 2, "00:00:02:00", "00:00:06:00", "00:00:04:00" },
        { 0, "0002.01.01.000", "0004.01.01.000", "0003.01.01.000" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        bar->applyTimeDisplayMode(c.mode, 0);
        EXPECT_EQ(bar->getPlayStartField()->getStringValue()->getUTF8String(), c.start);
        EXPECT_EQ(bar->getPlayEndField()->getStringValue()->getUTF8String(), c.end);
        EXPECT_EQ(bar->getPlayPositionField()->getStringValue()->getUTF8String(), c.position);
    }
}

TEST_F(SVTransportBarViewControllerTest, TheLocatorFieldsSetThePlayRange)
{
    struct Case {
        const char* action;
        GNTextField* field;
        float value;
        double start, end;
    };
    arrangement->setPlayRange(false, 1.0, 3.0, 0);
    const Case kCases[] = {
        { "SVTakeSetPlayRangeEndAction", bar->getPlayEndField(), 5.0f, 1.0, 5.0 },
        { "SVTakeSetPlayRangeStartAction", bar->getPlayStartField(), 2.0f, 2.0, 5.0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action);
        c.field->setFloatValue(c.value);
        perform(c.action);
        EXPECT_NEAR(arrangement->getPlayRangeStart(), c.start, 1e-3);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), c.end, 1e-3);
    }
}

// The punch buttons show the application's punch flags, whether the
// application's toggle actions (where the buttons' clicks end) or a direct
// change set them: the change reaches the bar by its notification.
TEST_F(SVTransportBarViewControllerTest, ThePunchButtonsShowTheApplicationsPunchFlags)
{
    bar->startObserving();
    GNButton* in = bar->getPunchInButton();
    GNButton* out = bar->getPunchOutButton();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    struct Step {
        const char* action;  // null: the application's flags are set directly
        bool setIn, setOut;
        bool in, out;
    };
    const Step kSteps[] = {
        { "SVTogglePunchInAction", false, false, true, false },
        { "SVTogglePunchOutAction", false, false, true, true },
        { "SVTogglePunchInAction", false, false, false, true },
        { nullptr, true, false, true, false },
        { "SVTogglePunchOutAction", false, false, true, true },
        { nullptr, false, false, false, false },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.action ? step.action : "set directly");
        if (step.action) {
            application->performAction(GNAction::createWithName(GNString::createWithCString(step.action)));
        } else {
            application->setPunchIn(step.setIn);
            application->setPunchOut(step.setOut);
        }
        EXPECT_EQ(application->isPunchIn(), step.in);
        EXPECT_EQ(application->isPunchOut(), step.out);
        EXPECT_EQ(in->getIntValue(), step.in ? 1 : 0);
        EXPECT_EQ(out->getIntValue(), step.out ? 1 : 0);
    }
    bar->stopObserving();
}

// The sync menu's Send and Receive items are checked as the application's
// sync switches, as each change is posted.
TEST_F(SVTransportBarViewControllerTest, TheSyncMenuShowsTheSyncSwitches)
{
    bar->startObserving();
    ASSERT_NE(bar->getSyncPullDown(), nullptr);
    GNMenu* menu = bar->getSyncPullDown()->getMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->getNumberOfItems(), 2);
    struct Step {
        bool master, slave;
    };
    const Step kSteps[] = { { true, false }, { true, true }, { false, true }, { false, false } };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(testing::Message() << step.master << step.slave);
        application->setSyncMaster(step.master);
        application->setSyncSlave(step.slave);
        EXPECT_EQ(menu->getItemAtIndex(0)->isChecked(), step.master);
        EXPECT_EQ(menu->getItemAtIndex(1)->isChecked(), step.slave);
    }
    bar->stopObserving();
}

// What each sync mode leaves the user to do: a ReWire or bridge client
// neither records nor punches, a bridge client's sync switches are the
// host's, and a ReWire client always receives sync. The menu items follow
// the buttons, since the menu does not enable its items itself.
TEST_F(SVTransportBarViewControllerTest, EachSyncModeEnablesItsControls)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    ASSERT_NE(manager, nullptr);
    GNMenu* menu = bar->getSyncPullDown()->getMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->getNumberOfItems(), 4);
    EXPECT_FALSE(menu->autoenablesItems());
    application->setSyncMaster(true);
    application->setSyncSlave(false);
    struct Case {
        int32_t syncMode;
        bool record, punch, master, masterChecked, slave, slaveChecked;
    };
    const Case kCases[] = {
        { GNAudioTimeManager::SyncModeStandAlone, true, true, true, true, true, false },
        { GNAudioTimeManager::SyncModeReWireClient, false, false, true, true, false, true },
        { GNAudioTimeManager::SyncModeBridgeClient, false, false, false, false, false, true },
        { GNAudioTimeManager::SyncModeReWire2Client, false, false, true, true, true, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.syncMode);
        manager->setSyncMode(c.syncMode);
        bar->updateEnabledStates();
        EXPECT_EQ(bar->getRecordButton()->isEnabled(), c.record);
        EXPECT_EQ(bar->getPunchInButton()->isEnabled(), c.punch);
        EXPECT_EQ(bar->getPunchOutButton()->isEnabled(), c.punch);
        EXPECT_EQ(bar->getSyncMasterButton()->isEnabled(), c.master);
        EXPECT_EQ(bar->getSyncMasterButton()->getIntValue() != 0, c.masterChecked);
        EXPECT_EQ(bar->getSyncSlaveButton()->isEnabled(), c.slave);
        EXPECT_EQ(bar->getSyncSlaveButton()->getIntValue() != 0, c.slaveChecked);
        EXPECT_EQ(menu->getItemAtIndex(0)->isEnabled(), c.master);
        EXPECT_EQ(menu->getItemAtIndex(0)->isChecked(), c.masterChecked);
        EXPECT_EQ(menu->getItemAtIndex(1)->isEnabled(), c.slave);
        EXPECT_EQ(menu->getItemAtIndex(1)->isChecked(), c.slaveChecked);
        // Playing, the locators and winding stay with the user while idle.
        for (GNButton* button : { bar->getPlayButton(), bar->getStopButton(), bar->getRewindButton(),
                 bar->getForewindButton(), bar->getGoToLeftLocatorButton(), bar->getGoToRightLocatorButton(),
                 bar->getCycleButton() })
            EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(menu->getItemAtIndex(3)->isEnabled());
    }
    manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
    application->setSyncMaster(false);
}

// A loaded ReWire device makes the sync menu's host item show whether the
// transport follows the host; switching that is not offered here.
TEST_F(SVTransportBarViewControllerTest, ALoadedReWireDeviceChecksTheHostTransportItem)
{
    bar->startObserving();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNMenuItem* host = bar->getSyncPullDown()->getMenu()->getItemAtIndex(3);
    ASSERT_NE(host, nullptr);
    GNObject* device = GNObject::createObject();
    const bool kFollows[] = { true, false, true };
    for (bool follows : kFollows) {
        SCOPED_TRACE(follows);
        manager->setFollowsHostTransport(follows);
        host->setIsChecked(!follows);
        // The device posts it as its own.
        GNNotificationCenter::getDefaultCenter()->postNotification(
            GNString::createWithCString("GNReWire2AudioDeviceLoadedNotification"), device, nullptr, GNPostNow, 0);
        EXPECT_EQ(host->isChecked(), follows);
        EXPECT_FALSE(host->isEnabled());
    }
    manager->setFollowsHostTransport(true);
    bar->stopObserving();
}

// The record button is on only while the followed arrangement's mixer
// records its tracks' inputs; it hears of every change of the mode.
TEST_F(SVTransportBarViewControllerTest, TheRecordButtonFollowsTheMixersRecordingMode)
{
    GNAudioMixer* mixer = arrangement->getMixer();
    ASSERT_NE(mixer, nullptr);
    GNButton* record = bar->getRecordButton();
    ASSERT_NE(record, nullptr);
    struct Case {
        int32_t mode;
        int32_t shown;
    };
    const Case kCases[] = { { 3, 1 }, { 0, 0 }, { 3, 1 }, { 2, 0 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        mixer->setRecordingMode(c.mode);
        EXPECT_EQ(record->getIntValue(), c.shown);
    }
    mixer->setRecordingMode(0);
}

TEST_F(SVTransportBarViewControllerTest, TheMeterShowsNothingWithoutAMixer)
{
    bar->updateMeter();
    EXPECT_EQ(bar->getMeterView()->getLevelOfChannel(0), 0.0f);
    EXPECT_FALSE(bar->getMeterView()->isOverloaded());
}

} // namespace

// The editor with the product's own resources, built-in images and all.
class ProductResourcesEditor : public ArrangementEditor {
    GN_DECLARE_CLASS(ProductResourcesEditor)
public:
    GNFilePath* getResourceFilePath() override
    {
        return GNFilePath::createWithPosixPath(GNString::createWithFormat("%s/Resources", GN_SOURCE_FOLDER));
    }
};

GN_DEFINE_CLASS(ProductResourcesEditor, ArrangementEditor) { }

namespace {

class SVTransportBarPicturesTest : public SVTransportBarViewControllerTest {
protected:
    void SetUp() override
    {
        SVTransportBarViewControllerTest::SetUp();
        // The bar made again under the editor that finds the product's images.
        bar->setArrangement(nullptr);
        bar->close();
        application->makeCurrent(nullptr);
        application.reset();
        application = GNRef<ArrangementEditor>::adopt(ProductResourcesEditor::allocAndInit().detach());
        application->makeCurrent(arrangement);
        GNImage::releaseImageCaches();
        bar = GNRef<SVTransportBarViewController>::adopt(SVTransportBarViewController::allocAndInit().detach());
        bar->createView();
        bar->setArrangement(arrangement);
    }
    void TearDown() override
    {
        SVTransportBarViewControllerTest::TearDown();
        GNImage::releaseImageCaches();
    }
};

// Every transport button shows its own picture (the record button a second
// one while recording), drawn 16 x 14 so that it fits the 26 x 22 button.
TEST_F(SVTransportBarPicturesTest, EveryTransportButtonShowsItsOwnPicture)
{
    struct Case {
        const char* button;
        GNButton* control;
        bool hasAlternate;
    };
    const Case kCases[] = {
        { "play", bar->getPlayButton(), false },
        { "stop", bar->getStopButton(), false },
        { "record", bar->getRecordButton(), true },
        { "fast forward", bar->getForewindButton(), false },
        { "rewind", bar->getRewindButton(), false },
        { "left locator", bar->getGoToLeftLocatorButton(), false },
        { "right locator", bar->getGoToRightLocatorButton(), false },
    };
    std::vector<GNImage*> seen;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.button);
        ASSERT_NE(c.control, nullptr);
        GNImage* image = c.control->getImage();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getSize().width, 16.0f);
        EXPECT_EQ(image->getSize().height, 14.0f);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), image), 0) << "the picture of another button";
        seen.push_back(image);
        GNImage* alternate = c.control->getAlternateImage();
        EXPECT_EQ(alternate != nullptr && alternate != image, c.hasAlternate);
    }
}

} // namespace
