/*
 * Shows a preference as a switch and writes the user's changes back as a boolean number.
 * createControls() builds the switch and names an action on it. The class declaration maps that
 * name to switchDidChange(), which stores the new state. In the other direction, updateControl()
 * copies the stored value into the switch.
 */
#include "GNUserInterface/GNBoolPrefCtrl.h"

#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNSwitchButton.h"

GN_DEFINE_CLASS(GNBoolPrefCtrl, GNPreferenceController)
{
    // This name must match the one createControls() gives the switch, or a click would not reach
    // switchDidChange().
    declaration.method("GNBoolPrefCtrlAction", &GNBoolPrefCtrl::switchDidChange);
}

GNBoolPrefCtrl::GNBoolPrefCtrl() = default;

GNBoolPrefCtrl::~GNBoolPrefCtrl() = default;

void GNBoolPrefCtrl::releaseObjects()
{
    _switchButton.reset();
    GNPreferenceController::releaseObjects();
}

GNSwitchButton* GNBoolPrefCtrl::getSwitchButton()
{
    return _switchButton;
}

GNSize GNBoolPrefCtrl::getSize(float width, float)
{
    // The same 16 is the switch's height in createControls(), so change both together.
    return GNSize { width, 16 };
}

void GNBoolPrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    _switchButton = GNSwitchButton::allocAndInit();
    _switchButton->setFrame(frame.origin.x, frame.origin.y, frame.size.width, 16);
    _switchButton->setTitle(getTitle());
    _switchButton->setIntValue(0);
    _switchButton->setAutoresizingMask(2);
    _switchButton->setActionName(GNString::createWithCString("GNBoolPrefCtrlAction"));
    _switchButton->setResponder(this);
    addControl(_switchButton);
    // Replaces the initial 0 with the stored value, which needs _switchButton already set.
    updateControl();
}

void GNBoolPrefCtrl::removeControls()
{
    removeControl(_switchButton);
    GNPreferenceController::removeControls();
}

void GNBoolPrefCtrl::updateControl()
{
    if (!_switchButton)
        return;
    // A missing value, or one that is not a number, gives null here and shows as off.
    auto* stored = dynamic_cast<GNNumber*>(getPreferenceValue());
    _switchButton->setIntValue(stored && stored->getBoolValue() ? 1 : 0);
}

void GNBoolPrefCtrl::switchDidChange(GNAction*)
{
    if (_switchButton)
        setPreferenceValue(GNNumber::createWithBool(_switchButton->getIntValue() != 0));
}
