/*
 * Builds the setup window in code and keeps it in step with the edited device, which holds the
 * state the controls show. createWindow makes the port pop-ups, lets a subclass add controls,
 * makes a button per user key and ends with updateControls, which reads the device. A choice comes
 * back through performAction, which hands it to choosePort or chooseUserAction to change the
 * device and then calls updateControls again. Title, geometry, key labels and extra controls come
 * from virtual methods, so a subclass reuses the same sequence. Item numbers in the pop-ups and
 * tags on the buttons tie the controls to list indexes.
 */
#include "Common/UserInterface/SVRemoteMixerMackieCtrl.h"

#include "Common/UserInterface/SVRemoteMixerCtrl.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrlPupUpButton.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVRemoteMixerMackieCtrl, GNMidiDeviceConfigCtrl) { }

namespace {

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* localized(const char* text)
{
    return GNMidiDeviceConfigCtrl::localizedText(text);
}

constexpr float kWidth = 280.0f;
constexpr float kControlLeft = 106.0f;
constexpr float kControlWidth = 140.0f;
constexpr float kRow = 26.0f;

// "None", then the names of the ports, with the port the identifier names
// selected ("None" when it names none).
void fillPortPopUp(GNPopUpButton* popUp, GNList* ports, GNString* identifier)
{
    popUp->removeAllItems();
    popUp->addItemWithTitle(localized("None"));
    // Item 0 is "None", so port i sits at item i + 1: a match on the third port, i = 2, selects
    // item 3. choosePort undoes the same shift, and the two must change together.
    int32_t selected = 0;
    for (int32_t i = 0; ports && i < ports->getCount(); ++i) {
        auto* port = static_cast<GNMidiPort*>(ports->getObjectAtIndex(i));
        popUp->addItemWithTitle(port->getName());
        // Zero doubles as "nothing found yet", so the first match stays and later ones are passed
        // over.
        if (selected == 0 && identifier && identifier->isEqual(port->getName()))
            selected = i + 1;
    }
    popUp->selectItemAtIndex(selected);
}

} // namespace

SVRemoteMixerMackieCtrl::SVRemoteMixerMackieCtrl() = default;
SVRemoteMixerMackieCtrl::~SVRemoteMixerMackieCtrl() = default;

void SVRemoteMixerMackieCtrl::releaseObjects()
{
    _inPortPopUp.reset();
    _outPortPopUp.reset();
    _actionButtons.reset();
    GNMidiDeviceConfigCtrl::releaseObjects();
}

SVRemoteMixerCtrl* SVRemoteMixerMackieCtrl::getSurface()
{
    // A missing device and a device of another class both give null from the cast, and so both
    // trip the assertion.
    auto* surface = dynamic_cast<SVRemoteMixerCtrl*>(getEditedDevice());
    GN_ASSERT_TEXT(surface, "_device");
    return surface;
}

const char* SVRemoteMixerMackieCtrl::getWindowTitle()
{
    return "Mackie Control Setup";
}

float SVRemoteMixerMackieCtrl::getContentHeight()
{
    return 400.0f;
}

float SVRemoteMixerMackieCtrl::getActionsTop()
{
    return 72.0f;
}

GNString* SVRemoteMixerMackieCtrl::getKeyLabel(int32_t index)
{
    // Counts from 1 for the user: index 0 gives "F1 :".
    return GNString::createWithFormat("F%d :", index + 1);
}

void SVRemoteMixerMackieCtrl::addExtraControls() { }

void SVRemoteMixerMackieCtrl::addLabel(const char* text, float x, float y, float width)
{
    addLabelText(localized(text), x, y, width);
}

void SVRemoteMixerMackieCtrl::addLabelText(GNString* text, float x, float y, float width)
{
    GNRef<GNLabel> label = GNLabel::allocAndInit();
    label->setFrame(x, y, width, 20.0f);
    label->setTextAlignment(1);
    label->setTitle(text);
    getWindow()->getRootView()->addSubview(label);
}

void SVRemoteMixerMackieCtrl::createWindow()
{
    // Leaves before getSurface, whose assertion would fail without a device.
    if (!getEditedDevice())
        return;
    SVRemoteMixerCtrl* surface = getSurface();
    // A window of its own beside the preferences, not a child of the main frame.
    createWindowWithStyle(GNWindowStyleTopLevel | GNWindowStyleUtility | GNWindowStyleClosable);
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kWidth, getContentHeight() });
    window->setContentOrigin(200.0f, 200.0f);
    window->setTitle(localized(getWindowTitle()));
    GNRootView* root = window->getRootView();

    // Each row carries the address of the member that keeps its pop-up, so one loop can build both
    // and store them where updateControls and choosePort look for them.
    const struct {
        const char* label;
        float y;
        const char* action;
        const char* toolTip;
        GNRef<GNPopUpButton>* popUp;
    } ports[] = {
        { "Midi In Port:", 20.0f, "SVChooseMidiSourcePortAction", "Select Midi Source Port", &_inPortPopUp },
        { "Midi Out Port:", 46.0f, "SVChooseMidiDestinationPortAction", "Select Midi Destination Port",
            &_outPortPopUp },
    };
    for (const auto& row : ports) {
        addLabel(row.label, 20.0f, row.y, 80.0f);
        GNRef<GNPopUpButton> popUp = GNPopUpButton::allocAndInit();
        popUp->setFrame(kControlLeft, row.y, kControlWidth, 20.0f);
        popUp->setActionName(key(row.action));
        popUp->setResponder(this);
        popUp->setToolTip(localized(row.toolTip));
        root->addSubview(popUp);
        *row.popUp = popUp;
    }
    // Runs once the window exists but before updateControls below, so that controls added by a
    // subclass are filled from the device along with the rest.
    addExtraControls();

    const float top = getActionsTop();
    addLabel("User Assignable Actions:", kControlLeft, top, kControlWidth);
    _actionButtons = GNList::allocAndInit();
    const int32_t keys = surface->getLayout().userKeyCount;
    for (int32_t i = 0; i < keys; ++i) {
        // The block's label takes the first row, so key i sits i + 1 rows down: with the top at
        // 72, key 0 is at 98 and key 3 at 176.
        const float y = top + kRow * static_cast<float>(i + 1);
        addLabelText(getKeyLabel(i), 20.0f, y, 80.0f);
        GNRef<GNMidiDeviceConfigCtrlPupUpButton> button = GNMidiDeviceConfigCtrlPupUpButton::allocAndInit();
        button->setFrame(kControlLeft, y, kControlWidth, 20.0f);
        // The tag is the key's index; chooseUserAction hands it to setUserAction.
        button->setTag(i);
        button->setToolTip(localized("Select User Action"));
        button->setMenu(GNActionPool::getSharedActionPool()->createFullMenuForGroup(nullptr));
        button->setResponder(this);
        root->addSubview(button);
        _actionButtons->addObject(button);
    }
    updateControls();
}

void SVRemoteMixerMackieCtrl::updateControls()
{
    SVRemoteMixerCtrl* surface = getSurface();
    if (_inPortPopUp)
        fillPortPopUp(_inPortPopUp, GNMidiPort::getSourcePorts(), surface->getMidiSourceIdentifier());
    if (_outPortPopUp)
        fillPortPopUp(_outPortPopUp, GNMidiPort::getDestinationPorts(), surface->getMidiDestinationIdentifier());
    GNList* actions = surface->getUserActions();
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The buttons set the length of the loop, not the action list: a key past the end of a short
    // or missing list gets a null name and is shown like a key without an action.
    for (int32_t i = 0; _actionButtons && i < _actionButtons->getCount(); ++i) {
        auto* button = static_cast<GNMidiDeviceConfigCtrlPupUpButton*>(_actionButtons->getObjectAtIndex(i));
        auto* name = actions && i < actions->getCount() ? static_cast<GNString*>(actions->getObjectAtIndex(i)) : nullptr;
        // Stays null for a missing name, for the name that means no action and for a name the pool
        // has no title for.
        GNString* title = nullptr;
        if (name && !name->isEqual(SVRemoteMixerGetNoUserAction()))
            title = pool->getTitleForActionName(name);
        button->setTitle(title ? title : key(""));
    }
}

bool SVRemoteMixerMackieCtrl::validateAction(GNString* actionName)
{
    // The list matches the names performAction handles itself, so a new action has to be added in
    // both places.
    for (const char* name :
        { "SVChooseMidiSourcePortAction", "SVChooseMidiDestinationPortAction", "GNActionPoolMenuAction" })
        if (isNamed(actionName, name))
            return true;
    return GNMidiDeviceConfigCtrl::validateAction(actionName);
}

void SVRemoteMixerMackieCtrl::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Holds the controller until the return, so that a release while the choice is handled cannot
    // destroy it before updateControls runs.
    GNRef<SVRemoteMixerMackieCtrl> keep(this);
    if (isNamed(name, "SVChooseMidiSourcePortAction")) {
        choosePort(true);
    } else if (isNamed(name, "SVChooseMidiDestinationPortAction")) {
        choosePort(false);
    } else if (isNamed(name, "GNActionPoolMenuAction")) {
        chooseUserAction(action);
    } else {
        // Any other action, or a null one, goes to the base and returns without rereading the
        // device.
        GNMidiDeviceConfigCtrl::performAction(action);
        return;
    }
    // The call is virtual, so a subclass refreshes its own fields too. It also runs when the
    // choice was turned down, which puts the controls back to what the device holds.
    updateControls();
}

void SVRemoteMixerMackieCtrl::choosePort(bool source)
{
    SVRemoteMixerCtrl* surface = getSurface();
    GNPopUpButton* popUp = source ? _inPortPopUp.get() : _outPortPopUp.get();
    GNList* ports = source ? GNMidiPort::getSourcePorts() : GNMidiPort::getDestinationPorts();
    // Item n stands for port n - 1, so item 2 takes the port at index 1. "None", a missing pop-up
    // and an item past the end of the current port list leave the identifier null, and the device
    // is set to null.
    const int32_t item = popUp ? popUp->getIntValue() : 0;
    GNString* identifier = nullptr;
    if (item > 0 && ports && item <= ports->getCount())
        identifier = static_cast<GNMidiPort*>(ports->getObjectAtIndex(item - 1))->getIdentifier();
    if (source)
        surface->setMidiSourceIdentifier(identifier);
    else
        surface->setMidiDestinationIdentifier(identifier);
}

void SVRemoteMixerMackieCtrl::chooseUserAction(GNAction* action)
{
    SVRemoteMixerCtrl* surface = getSurface();
    // The pull-down's menu names no sender: the button that opened it last
    // tells the key.
    auto* button = dynamic_cast<GNMidiDeviceConfigCtrlPupUpButton*>(action->getSender());
    if (!button)
        button = GNMidiDeviceConfigCtrlPupUpButton::getLastMenuButton();
    // The last menu button is kept for the whole class and may belong to another window; a button
    // that is not in this window's list must not change this device.
    if (!button || !_actionButtons || !_actionButtons->containsObjectIdenticalTo(button))
        return;
    GNString* name = action->getMenuItem() ? GNActionPool::getActionNameOfMenuItem(action->getMenuItem()) : nullptr;
    // A missing or empty name goes to the device as null.
    surface->setUserAction(name && name->getLength() > 0 ? name : nullptr, button->getTag());
}
