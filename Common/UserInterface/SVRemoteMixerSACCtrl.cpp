/*
 * Adds a MIDI channel field to the setup window it inherits and moves the key block down to make
 * room. The inherited createWindow calls addExtraControls between the ports and the keys, and
 * updateControls at the end, which fills the field from the device. A new channel comes in through
 * performAction, while other actions go to the parent class. The field counts channels from 1 to
 * 16, the device from 0 to 15.
 */
#include "Common/UserInterface/SVRemoteMixerSACCtrl.h"

#include "Common/UserInterface/SVRemoteMixerCtrl.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVRemoteMixerSACCtrl, SVRemoteMixerMackieCtrl) { }

SVRemoteMixerSACCtrl::SVRemoteMixerSACCtrl() = default;
SVRemoteMixerSACCtrl::~SVRemoteMixerSACCtrl() = default;

void SVRemoteMixerSACCtrl::releaseObjects()
{
    _channelField.reset();
    SVRemoteMixerMackieCtrl::releaseObjects();
}

const char* SVRemoteMixerSACCtrl::getWindowTitle()
{
    return "Radikal SAC Setup";
}

float SVRemoteMixerSACCtrl::getContentHeight()
{
    // With the layout's ten keys the last row ends at 99 + 260 + 20 = 379, inside this height.
    return 430.0f;
}

float SVRemoteMixerSACCtrl::getActionsTop()
{
    // The channel field ends at 75 + 18 = 93, so the block starts just below it.
    return 99.0f;
}

GNString* SVRemoteMixerSACCtrl::getKeyLabel(int32_t index)
{
    // The tenth key is the one labelled 0.
    return GNString::createWithFormat("%d :", (index + 1) % 10);
}

void SVRemoteMixerSACCtrl::addExtraControls()
{
    addLabel("Midi Channel:", 20.0f, 75.0f, 80.0f);
    GNRef<GNTextField> field = GNTextField::allocAndInit();
    field->setFrame(106.0f, 75.0f, 24.0f, 18.0f);
    field->setToolTip(localizedText("Select System Channel"));
    field->setActionName(GNString::createStaticWithConstCString("SVChooseMidiSystemChannelAction"));
    field->setResponder(this);
    field->setTextAlignment(2);
    field->setContinuous(false);
    field->setDragAndEditEnabled(true);
    GNOwned<GNNumberFormatter> formatter = GNNumberFormatter::allocAndInit();
    formatter->setMinValue(1.0f);
    formatter->setMaxValue(16.0f);
    formatter->setPrecision(0);
    field->setFormatter(formatter.get());
    // Stands until updateControls puts in the device's channel at the end of createWindow.
    field->setIntValue(1);
    getWindow()->getRootView()->addSubview(field);
    _channelField = field;
}

void SVRemoteMixerSACCtrl::updateControls()
{
    SVRemoteMixerMackieCtrl::updateControls();
    if (_channelField)
        _channelField->setIntValue(getSurface()->getMidiSystemChannel() + 1);
}

bool SVRemoteMixerSACCtrl::validateAction(GNString* actionName)
{
    // Has to accept the extra name that performAction takes.
    return (actionName && actionName->isEqualToCString("SVChooseMidiSystemChannelAction"))
        || SVRemoteMixerMackieCtrl::validateAction(actionName);
}

void SVRemoteMixerSACCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString("SVChooseMidiSystemChannelAction")) {
        SVRemoteMixerMackieCtrl::performAction(action);
        return;
    }
    SVRemoteMixerCtrl* surface = getSurface();
    if (!_channelField)
        return;
    // The formatter keeps the field within 1..16; a value outside it
    // (typed past the formatter) changes nothing.
    const int32_t channel = _channelField->getIntValue() - 1;
    // A typed 16 becomes 15 and is passed on; a 0 becomes -1 and is dropped.
    if (channel >= 0 && channel <= 15)
        surface->setMidiSystemChannel(channel);
}
