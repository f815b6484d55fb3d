// The setup windows of the control surfaces: their port menus, the user
// keys' action pull-downs, the SAC's channel field, and what each choice
// does to the device.
#include "Common/UserInterface/SVRemoteMixerLogic.h"
#include "Common/UserInterface/SVRemoteMixerLogicCtrl.h"
#include "Common/UserInterface/SVRemoteMixerMackie.h"
#include "Common/UserInterface/SVRemoteMixerMackieCtrl.h"
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "Common/UserInterface/SVRemoteMixerSACCtrl.h"
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrlPupUpButton.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/Common/UserInterface/RemoteSurfaceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the titles in menu order, so comparing the result with an expected list checks the
// number and order of the items as well as their wording.
std::vector<std::string> itemTitles(GNPopUpButton* popUp)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; i < popUp->getItemCount(); ++i)
        titles.emplace_back(popUp->getItemTitleAtIndex(i)->getCString());
    return titles;
}

// Owns the panels that its tests open through openPanel. A test may close such a panel itself but
// must not release it, because TearDown drops the one reference held for each entry of _panels.
class SVRemoteMixerPanelsTest : public RemoteSurfaceTest {
protected:
    // A shown setup window of the class for the device (+1, closed by the fixture).
    template <typename Panel>
    Panel* openPanel(SVRemoteMixerCtrl* device)
    {
        // detach() takes the reference out of the owner that allocAndInit returns. The raw pointer
        // then carries that reference until TearDown releases it.
        Panel* panel = Panel::allocAndInit().detach();
        // The device has to be set before the window is shown: a panel without one makes no
        // window, as the last test of this file checks.
        panel->setDevice(device);
        panel->showWindow();
        dispatchPending();
        _panels.push_back(panel);
        return panel;
    }

    void closePanel(GNMidiDeviceConfigCtrl* panel)
    {
        panel->close();
        dispatchPending();
    }

    void TearDown() override
    {
        // A test that closed its panel already, or failed before doing so, both end here: only a
        // window still visible is closed, but the reference is released in either case. This
        // happens before the base fixture is torn down.
        for (GNMidiDeviceConfigCtrl* panel : _panels) {
            if (panel->getWindow() && panel->getWindow()->isVisible())
                closePanel(panel);
            panel->release();
        }
        _panels.clear();
        RemoteSurfaceTest::TearDown();
    }

    // Hands the action straight to the panel, bypassing the control that would normally send it.
    // Without a sender the panel has to read the choice from its own pop-up or field, so a test
    // sets that control first and performs the action second.
    void perform(GNResponder* panel, const char* name, GNResponder* sender = nullptr, GNMenuItem* item = nullptr)
    {
        GNAction* action = GNAction::createWithName(str(name));
        action->setSender(sender);
        action->setMenuItem(item);
        panel->performAction(action);
    }

    // The user chooses the action for the key's pull-down.
    void chooseKeyAction(SVRemoteMixerMackieCtrl* panel, int32_t key, const char* actionName)
    {
        // The key counts from zero, so F3 is key 2. The button goes along as the action's sender,
        // and nothing else in the action tells which key is meant, since the action name is the
        // same for all keys and the item comes from a new menu.
        auto* button = static_cast<GNMidiDeviceConfigCtrlPupUpButton*>(panel->getActionButtons()->getObjectAtIndex(key));
        GNMenu* menu = GNActionPool::getSharedActionPool()->createFullMenuForGroup(nullptr);
        GNMenuItem* item = actionName ? itemForAction(menu, actionName) : menu->getItemAtIndex(0);
        // A failed ASSERT returns from this helper and not from the calling test, which then goes
        // on with the key unchanged and reports its own failures too.
        ASSERT_NE(item, nullptr);
        perform(panel, "GNActionPoolMenuAction", button, item);
    }

private:
    std::vector<GNMidiDeviceConfigCtrl*> _panels;
};

// What one kind of surface should show: the window title, the height of the window's content and
// the number of user keys that have a pull-down.
struct PanelCase {
    const char* what;
    const char* title;
    float height;
    int32_t keys;
};

} // namespace

TEST_F(SVRemoteMixerPanelsTest, EachSurfaceNamesItsWindowAndItsWindowsAreMadeByName)
{
    SVRemoteMixerCtrl::registerSurfaceClasses();
    const std::vector<std::pair<SVRemoteMixerCtrl*, PanelCase>> cases = {
        { makeSurface<SVRemoteMixerMackie>(), { "Mackie", "Mackie Control Setup", 400.0f, 8 } },
        { makeSurface<SVRemoteMixerLogic>(), { "Logic", "Logic Control Setup", 400.0f, 8 } },
        { makeSurface<SVRemoteMixerSAC>(), { "SAC", "Radikal SAC Setup", 430.0f, 10 } },
    };
    for (const auto& [device, c] : cases) {
        SCOPED_TRACE(c.what);
        // The device gives its panel class as a name, so the panel is made through the class
        // description without the test naming the type.
        GNClassDescription* description = getClassDescriptionWithName(device->getConfigControllerClassname());
        ASSERT_NE(description, nullptr);
        EXPECT_TRUE(description->isSubclassOfClassWithName(str("GNMidiDeviceConfigCtrl")));
        // The new object's reference is adopted and ends with this pass of the loop. The panel is
        // not in _panels, which is why the loop closes the window itself.
        GNRef<GNObject> made = GNRef<GNObject>::adopt(description->createNewObject());
        // The cast has to succeed for all three surfaces, so the panels of the Logic and the SAC
        // must stay derived from the Mackie's.
        auto* panel = dynamic_cast<SVRemoteMixerMackieCtrl*>(made.get());
        ASSERT_NE(panel, nullptr);
        // An object made from its description is not initialised yet; this comes before the device
        // and the window.
        panel->initWithOwner(nullptr);
        panel->setDevice(device);
        panel->showWindow();
        dispatchPending();
        EXPECT_EQ(std::string(panel->getWindow()->getTitle()->getCString()), c.title);
        EXPECT_FLOAT_EQ(panel->getWindow()->getContentSize().height, c.height);
        EXPECT_EQ(panel->getActionButtons()->getCount(), c.keys);
        closePanel(panel);
    }
}

TEST_F(SVRemoteMixerPanelsTest, ThePortMenusReadNoneThenThePortsAndShowTheDevicesPorts)
{
    SVRemoteMixerMackie* device = makeSurface<SVRemoteMixerMackie>();
    // No port has this name, which gives the output menu a stored identifier it cannot find among
    // its items.
    device->setMidiDestinationIdentifier(str("Gone"));
    auto* panel = openPanel<SVRemoteMixerMackieCtrl>(device);
    const std::vector<std::string> expected = { "None", "Feed", "Loop-back" };
    EXPECT_EQ(itemTitles(panel->getInPortPopUp()), expected);
    EXPECT_EQ(itemTitles(panel->getOutPortPopUp()), expected);
    // Item 1 is "Feed", the source the device already had when the panel opened.
    EXPECT_EQ(panel->getInPortPopUp()->getIntValue(), 1);
    // A port that is not there shows "None"; the identifier stays stored.
    EXPECT_EQ(panel->getOutPortPopUp()->getIntValue(), 0);
    EXPECT_TRUE(device->getMidiDestinationIdentifier()->isEqualToCString("Gone"));
}

TEST_F(SVRemoteMixerPanelsTest, ChoosingNoneAsTheInputClearsTheSourceAndLeavesTheDeviceDisabled)
{
    SVRemoteMixerMackie* device = makeSurface<SVRemoteMixerMackie>();
    auto* panel = openPanel<SVRemoteMixerMackieCtrl>(device);
    // Item 2 is "Loop-back", after "None" at 0 and "Feed" at 1.
    panel->getOutPortPopUp()->selectItemAtIndex(2);
    perform(panel, "SVChooseMidiDestinationPortAction");
    EXPECT_TRUE(device->getMidiDestinationIdentifier()->isEqualToCString("Loop-back"));
    panel->getInPortPopUp()->selectItemAtIndex(0);
    perform(panel, "SVChooseMidiSourcePortAction");
    // "None" is stored as a null identifier and not as the text of the menu item.
    EXPECT_EQ(device->getMidiSourceIdentifier(), nullptr);
    // Without a source, enable() returns quietly and leaves the surface off, so callers have to
    // ask isEnabled() to learn the outcome.
    device->enable();
    EXPECT_FALSE(device->isEnabled());
    EXPECT_EQ(panel->getInPortPopUp()->getIntValue(), 0);
}

TEST_F(SVRemoteMixerPanelsTest, AnActionChosenForF3ShowsWhenTheWindowIsOpenedAgain)
{
    SVRemoteMixerLogic* device = makeSurface<SVRemoteMixerLogic>();
    auto* panel = openPanel<SVRemoteMixerLogicCtrl>(device);
    chooseKeyAction(panel, 2, "Recall");
    EXPECT_TRUE(static_cast<GNString*>(device->getUserActions()->getObjectAtIndex(2))->isEqualToCString("Recall"));
    closePanel(panel);

    // A second panel on the same device can know the choice only from the device's stored user
    // actions, not from the first panel's buttons.
    auto* again = openPanel<SVRemoteMixerLogicCtrl>(device);
    // Reads the button anew at each call, so the same lambda serves before and after the action is
    // taken away.
    auto title = [again](int32_t key) {
        return std::string(
            static_cast<GNControl*>(again->getActionButtons()->getObjectAtIndex(key))->getTitle()->getCString());
    };
    EXPECT_EQ(title(2), "Recall");
    EXPECT_EQ(title(0), "");
    // The blank first entry takes the action away again.
    chooseKeyAction(again, 2, nullptr);
    // A cleared key keeps its place in the list under a placeholder name, so the indexes of the
    // other keys do not shift. The button shows an empty title for it, not the placeholder.
    EXPECT_TRUE(static_cast<GNString*>(device->getUserActions()->getObjectAtIndex(2))
                    ->isEqualToCString("SVNoUserActionAssigned"));
    EXPECT_EQ(title(2), "");
}

TEST_F(SVRemoteMixerPanelsTest, TheSacChannelFieldCountsFromOneAndSixteenIsChannel15)
{
    SVRemoteMixerSAC* device = makeSurface<SVRemoteMixerSAC>();
    device->setMidiSystemChannel(4);
    auto* panel = openPanel<SVRemoteMixerSACCtrl>(device);
    EXPECT_EQ(panel->getChannelField()->getIntValue(), 5);
    // The device stores channels 0 to 15 and the field shows 1 to 16. Both ends are tried: 16 is
    // stored as 15, and 1 as 0.
    panel->getChannelField()->setIntValue(16);
    perform(panel, "SVChooseMidiSystemChannelAction");
    EXPECT_EQ(device->getMidiSystemChannel(), 15);
    panel->getChannelField()->setIntValue(1);
    perform(panel, "SVChooseMidiSystemChannelAction");
    EXPECT_EQ(device->getMidiSystemChannel(), 0);
}

TEST_F(SVRemoteMixerPanelsTest, APanelWithoutADeviceMakesNoWindowAndRaisesWhenItActs)
{
    // Held by its own owner and not by _panels, as there will be no window for TearDown to close.
    GNOwned<SVRemoteMixerMackieCtrl> panel = SVRemoteMixerMackieCtrl::allocAndInit();
    // Creating the window without a device is a quiet no-op, whereas updateControls below raises
    // an assertion whose reason names the missing _device.
    panel->createWindow();
    EXPECT_EQ(panel->getWindow(), nullptr);
    const Raised raised = raisedBy([&] { panel->updateControls(); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("_device"), std::string::npos) << raised.reason;
}
