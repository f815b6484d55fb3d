/*
 * Keeps a configuration window's controller alive while its window is shown, and finds the
 * controller already open for a device. showWindow takes one reference on the controller and
 * windowDidHide gives it back. The flag _keptAlive pairs the two, and findControllerEditingDevice
 * reads it to tell a shown controller from a hidden one.
 */
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrl.h"

#include "GNAudio/GNMidiDevice.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNMidiDeviceConfigCtrl, GNWindowController)
{
    declaration.toOneRelationship("_device", &GNMidiDeviceConfigCtrl::_device, "GNMidiDevice");
}

GNMidiDeviceConfigCtrl::GNMidiDeviceConfigCtrl() = default;
GNMidiDeviceConfigCtrl::~GNMidiDeviceConfigCtrl() = default;

void GNMidiDeviceConfigCtrl::releaseObjects()
{
    _device.reset();
    GNWindowController::releaseObjects();
}

void GNMidiDeviceConfigCtrl::setDevice(GNMidiDevice* device)
{
    _device = device;
}

GNMidiDevice* GNMidiDeviceConfigCtrl::getDevice()
{
    GN_ASSERT_TEXT(_device, "_device");
    return _device;
}

GNMidiDeviceConfigCtrl* GNMidiDeviceConfigCtrl::findControllerEditingDevice(GNMidiDevice* device)
{
    GNApplication* application = GNApplication::getApplication();
    GNList* windows = application && device ? application->getWindows() : nullptr;
    for (int32_t i = 0; windows && i < windows->getCount(); ++i) {
        auto* window = static_cast<GNWindow*>(windows->getObjectAtIndex(i));
        auto* controller = dynamic_cast<GNMidiDeviceConfigCtrl*>(window->getWindowController());
        // A window may still be in the application's list after it has hidden; the flag keeps its
        // controller from being handed out as an open one.
        if (controller && controller->_device == device && controller->_keptAlive)
            return controller;
    }
    return nullptr;
}

void GNMidiDeviceConfigCtrl::showWindow()
{
    // Shown first: a window that cannot be made (its definition missing)
    // raises before the controller holds itself.
    GNWindowController::showWindow();
    // Showing a window that is already shown takes no second reference: windowDidHide releases
    // just one, so another would keep the controller forever.
    if (!_keptAlive) {
        retain();
        _keptAlive = true;
    }
}

void GNMidiDeviceConfigCtrl::windowDidHide()
{
    GNWindowController::windowDidHide();
    // A hide with no showing before it finds the flag false and releases nothing.
    if (_keptAlive) {
        _keptAlive = false;
        release();  // may free the controller: nothing after it
    }
}

GNString* GNMidiDeviceConfigCtrl::localizedText(const char* text)
{
    return GNGetLocalizedString(text, "MidiDevice");
}
