/*
 * Lets the user pick an audio device in a modal window and stores the choice in the preferences.
 * run decides whether to ask at all, fills the controls and starts the modal session; the OK
 * button comes back as the action "performOK" in performAction, which activates the device before
 * storing its name. The session ends through endModal, either after a successful OK or when the
 * window hides. The window is built at the first need and used again by later runs.
 */
#include "Common/UserInterface/SVSetupAssistant.h"

#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVSetupAssistant, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "SetupAssistant");
}

constexpr int32_t kWindowStyle = GNWindowStyleClosable | GNWindowStyleTopLevel;
constexpr float kWidth = 420;
constexpr float kHeight = 190;

} // namespace

void SVSetupAssistant::releaseObjects()
{
    _devicePopUp.reset();
    _askSwitch.reset();
    _infoTextView.reset();
    GNWindowController::releaseObjects();
}

void SVSetupAssistant::createWindow()
{
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    if (!window)
        return;
    window->setContentSize(GNSize { kWidth, kHeight });
    window->setTitle(localized("Audio Device"));
    _infoTextView = GNTextView::allocAndInit().get();
    _infoTextView->setFrame(16, 12, kWidth - 32, 48);
    _infoTextView->setEditable(false);
    _infoTextView->setHorizontallyResizable(false);
    _infoTextView->setVerticallyResizable(false);
    _infoTextView->setString(localized("Use ASIO drivers if applicable."));
    window->addView(_infoTextView.get());
    _devicePopUp = GNPopUpButton::allocAndInit().get();
    _devicePopUp->setFrame(16, 70, kWidth - 32, 22);
    window->addView(_devicePopUp.get());
    _askSwitch = GNSwitchButton::allocAndInit().get();
    _askSwitch->setFrame(16, 104, kWidth - 32, 20);
    _askSwitch->setTitle(localized("Ask again at the next start"));
    window->addView(_askSwitch.get());
    GNButton* ok = GNButton::create();
    // The button ends at 324 + 80 = 404, in line with the right edge of the other controls at 16 +
    // 388.
    ok->setFrame(kWidth - 96, kHeight - 40, 80, 24);
    ok->setTitle(localized("OK"));
    // Responder and action name together bring the click to performAction, which compares this
    // very name; the two must be changed together.
    ok->setResponder(this);
    ok->setActionName(str("performOK"));
    window->addView(ok);
}

void SVSetupAssistant::run()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // Set by performAction when the user has turned the switch off. Nothing in this class sets it
    // back.
    if (preferences && preferences->getBoolForKey(str("SVSetupAssistantShouldBeSkipped")))
        return;
    GNList* names = GNAudioDevice::getRegisteredDeviceNames();
    GNApplication* application = GNApplication::getApplication();
    // Without a device there is nothing to choose, so the user is told first, the application gets
    // the same message as a fatal error, and no window is made.
    if (!names || names->getCount() == 0) {
        GNString* message = localized("No proper audio device found. Please quit all other applications before "
                                      "running Sonavire or update your audio card drivers.");
        showAlert(application ? application->getTitle() : nullptr, message, localized("Quit"));
        if (application)
            application->handleFatalError(message);
        return;
    }
    if (!getWindow())
        createWindow();
    // Creating the window can fail, and the controls used below exist only when it succeeded.
    if (!getWindow())
        return;
    _devicePopUp->removeAllItems();
    // performAction uses the index in this menu as an index into getRegisteredDevices, so the
    // names must stand in the same order as the devices and must not be sorted or filtered here.
    _devicePopUp->addItemsWithTitles(names);
    _devicePopUp->selectItemAtIndex(0);
    // Switched on again at each run, so skipping the assistant takes a deliberate click.
    _askSwitch->setIntValue(1);
    // The start's info panel stands in the middle of the screen as the
    // assistant does, and would cover it: it goes first.
    if (application)
        application->performAction(GNAction::createWithName(str("GNHideInfoPanel")));
    getWindow()->makeKeyAndOrderFront();
    getWindow()->center();
    runModal();
}

void SVSetupAssistant::runModal()
{
    if (GNApplication* application = GNApplication::getApplication())
        application->runModalForWindow(getWindow());
}

void SVSetupAssistant::showAlert(GNString* title, GNString* message, GNString* button)
{
    // The application's own alert is used when it is of this class; the general panel serves any
    // other application or none.
    if (auto* editor = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
        editor->showAlert(title, message, button, nullptr, nullptr);
    else
        GNApplication::runAlertPanel(title, message, button, nullptr, nullptr);
}

void SVSetupAssistant::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Other actions belong to the base class and must be passed on.
    if (!name || !name->isEqualToCString("performOK")) {
        GNWindowController::performAction(action);
        return;
    }
    GNList* devices = GNAudioDevice::getRegisteredDevices();
    const int32_t index = _devicePopUp ? _devicePopUp->getIntValue() : -1;
    // The device list is fetched anew after the choice, so the index is checked against its
    // present length. An index out of range gives null and ends in the same alert as a device that
    // fails.
    auto* device = devices && index >= 0 && index < devices->getCount()
        ? dynamic_cast<GNAudioDevice*>(devices->getObjectAtIndex(index))
        : nullptr;
    // On failure the method returns with the window open and the modal session running, so that
    // another device can be tried. Nothing has been stored by then.
    if (!device || !GNAudioDevice::activateDevice(device)) {
        showAlert(nullptr,
            localized("This audio device does not work properly. Please quit all other applications before running "
                      "Sonavire or choose a different device."),
            nullptr);
        return;
    }
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        // Stored only after the activation succeeded, so a device that was refused does not become
        // the default.
        preferences->setObjectForKey(device->getName(), str("GNDefaultAudioDeviceName"));
        if (_askSwitch && _askSwitch->getIntValue() == 0)
            preferences->setObjectForKey(GNNumber::createWithBool(true), str("SVSetupAssistantShouldBeSkipped"));
    }
    endModal();
    if (getWindow())
        getWindow()->orderOut();
}

void SVSetupAssistant::windowDidHide()
{
    GNWindowController::windowDidHide();
    // Closing the window without OK ends the session too, and leaves the preferences as they were.
    // Without this the application would stay modal for a hidden window.
    endModal();
}

void SVSetupAssistant::endModal()
{
    GNApplication* application = GNApplication::getApplication();
    // performAction and windowDidHide may both come here for one closing. The comparison keeps a
    // late call from stopping the session of some other window.
    if (application && getWindow() && application->getModalWindow() == getWindow())
        application->stopModal(0);
}
