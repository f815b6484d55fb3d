/*
 * Builds the settings rows for a client audio device and keeps the chosen buffer size, count and
 * preload in the preferences. createControls reads the stored numbers into fields, lays out the
 * controls and lets updateControl show them; a choice in a pop-up comes back through an action and
 * storeSelection into the field and the preferences. Only a new size is handed to the device at
 * once, while the Reconnect button stops the device and brings it back to its former state.
 */
#include "GNAudio/UserInterface/GNAudioClientDevicePrefCtrl.h"

#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNUserInterface/GNAction.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"

GN_DEFINE_CLASS(GNAudioClientDevicePrefCtrl, GNPreferenceController)
{
    // The controls name their actions by these strings, so a name changed here must change in
    // createControls too.
    declaration.method("GNSelectBufferSizeAction", &GNAudioClientDevicePrefCtrl::selectBufferSize);
    declaration.method("GNSelectBufferCountAction", &GNAudioClientDevicePrefCtrl::selectBufferCount);
    declaration.method("GNSelectBufferPreloadAction", &GNAudioClientDevicePrefCtrl::selectBufferPreload);
    // Spelled so: stored scripts and menus name it.
    declaration.method("GReconnectClickedAction", &GNAudioClientDevicePrefCtrl::reconnect);
}

namespace {

constexpr float kRowHeight = 20;
constexpr float kRowStep = 26;
constexpr float kControlGap = 6;

// Stored choices are found by these keys; under a changed key a value reads as 0 and falls back to
// the default.
constexpr const char* kBufferSizeKey = "GNAudioClientDeviceBufferSize";
constexpr const char* kBufferCountKey = "GNAudioClientDeviceBufferCount";
constexpr const char* kBufferPreloadKey = "GNAudioClientDeviceBufferPreload";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The stored whole number, 0 when the key is missing or holds no number.
int32_t storedValue(const char* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* number = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(str(key))) : nullptr;
    return number ? number->getIntValue() : 0;
}

void selectValue(GNPopUpButton* popUp, int32_t value)
{
    if (!popUp)
        return;
    // Items are found by their title, the number in decimal digits. A number that is not in the
    // list, say 3000, leaves found at -1.
    GNString* title = GNString::createWithFormat("%i", value);
    int32_t found = -1;
    for (int32_t i = 0; i < popUp->getItemCount() && found < 0; ++i)
        if (popUp->getItemTitleAtIndex(i)->isEqual(title))
            found = i;
    popUp->selectItemAtIndex(found);
}

} // namespace

GNAudioClientDevicePrefCtrl::GNAudioClientDevicePrefCtrl() = default;
GNAudioClientDevicePrefCtrl::~GNAudioClientDevicePrefCtrl() = default;

void GNAudioClientDevicePrefCtrl::releaseObjects()
{
    _connectionLabel.reset();
    _bufferSizePopUpButton.reset();
    _bufferSizeLabel.reset();
    _bufferCountPopUpButton.reset();
    _bufferCountLabel.reset();
    _preloadPopUpButton.reset();
    _preloadLabel.reset();
    _reconnectButton.reset();
    GNPreferenceController::releaseObjects();
}

GNSize GNAudioClientDevicePrefCtrl::getSize(float width, float)
{
    // Four rows: the last starts at 3 * 26 = 78 and is 20 high. Another row needs another 26.
    return GNSize { width, 98.0f };
}

void GNAudioClientDevicePrefCtrl::makeRow(int32_t row, const char* title, const char* action,
    std::initializer_list<const char*> items, GNRef<GNLabel>& label, GNRef<GNPopUpButton>& popUp)
{
    const float labelWidth = _preferencesController->getLabelWidth();
    // Reads _frame, so createControls must set it before the first row is made. Row 0 is the
    // connection line; row 2 starts 52 past the frame's origin.
    const float y = _frame.origin.y + kRowStep * static_cast<float>(row);
    label = GNLabel::allocAndInit();
    label->setFrame(_frame.origin.x, y, labelWidth, kRowHeight);
    label->setTitle(GNGetLocalizedString(title, "Audio"));
    addControl(label);
    popUp = GNPopUpButton::allocAndInit();
    // The pop-up takes what the label leaves: in a frame 400 wide with a label of 120 it is 274
    // wide and ends at the frame's right edge.
    popUp->setFrame(_frame.origin.x + labelWidth + kControlGap, y, _frame.size.width - labelWidth - kControlGap,
        kRowHeight);
    popUp->setAutoresizingMask(2);
    for (const char* item : items)
        popUp->addItemWithTitle(str(item));
    popUp->setActionName(str(action));
    popUp->setResponder(this);
    addControl(popUp);
}

void GNAudioClientDevicePrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    GN_ASSERT_TEXT(_preferencesController, "_preferencesController != 0");
    GN_ASSERT_TEXT(_preferencesController->getWindow(), "_preferencesController->getWindow() != 0");
    // Read before the device is looked up, so the fields hold the stored values even when the
    // method returns without making controls.
    _bufferSize = storedValue(kBufferSizeKey);
    _bufferCount = storedValue(kBufferCountKey);
    _bufferPreload = storedValue(kBufferPreloadKey);
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (!device)
        return;
    _frame = frame;
    const float labelWidth = _preferencesController->getLabelWidth();

    const char* connection = "Connection I/O:";
    if (dynamic_cast<GNVstPipeAudioDevice*>(device))
        connection = "Bridge I/O:";
    else if (dynamic_cast<GNReWireAudioDevice*>(device))
        connection = "ReWire Client I/O:";
    _connectionLabel = GNLabel::allocAndInit();
    _connectionLabel->setFrame(frame.origin.x, frame.origin.y, labelWidth, kRowHeight);
    _connectionLabel->setTitle(GNGetLocalizedString(connection, "Audio"));
    addControl(_connectionLabel);
    _reconnectButton = GNButton::allocAndInit();
    _reconnectButton->setFrame(frame.origin.x + frame.size.width - labelWidth, frame.origin.y, labelWidth, kRowHeight);
    _reconnectButton->setAutoresizingMask(1);
    _reconnectButton->setTitle(GNGetLocalizedString("Reconnect", "Audio"));
    _reconnectButton->setActionName(str("GReconnectClickedAction"));
    _reconnectButton->setResponder(this);
    addControl(_reconnectButton);

    // The titles must be plain whole numbers: storeSelection reads the chosen one back as a
    // number, and selectValue looks numbers up by title.
    makeRow(1, "Buffer Size:", "GNSelectBufferSizeAction", { "512", "1024", "2048", "4096", "8192" },
        _bufferSizeLabel, _bufferSizePopUpButton);
    makeRow(2, "Buffer Count:", "GNSelectBufferCountAction", { "8", "12", "16", "24" }, _bufferCountLabel,
        _bufferCountPopUpButton);
    makeRow(3, "Buffer Preload:", "GNSelectBufferPreloadAction", { "2", "3", "4", "5", "6" }, _preloadLabel,
        _preloadPopUpButton);
    // Comes last because the pop-ups must exist and hold their items before one can be selected.
    updateControl();
}

void GNAudioClientDevicePrefCtrl::removeControls()
{
    removeControl(_reconnectButton);
    removeControl(_connectionLabel);
    removeControl(_bufferSizeLabel);
    removeControl(_bufferSizePopUpButton);
    removeControl(_bufferCountLabel);
    removeControl(_bufferCountPopUpButton);
    removeControl(_preloadLabel);
    removeControl(_preloadPopUpButton);
    GNPreferenceController::removeControls();
}

void GNAudioClientDevicePrefCtrl::updateControl()
{
    // The client device's own defaults: an unset size is the size the
    // client starts with.
    if (_bufferSize <= 0)
        _bufferSize = GNAudioClientDevice::kDefaultBufferSize;
    // Defaults go into the fields only; the preferences stay unset until the user chooses a value.
    if (_bufferCount <= 0)
        _bufferCount = GNAudioClientDevice::kDefaultBufferCount;
    if (_bufferPreload <= 0)
        _bufferPreload = GNAudioClientDevice::kDefaultBufferPreload;
    selectValue(_bufferSizePopUpButton, _bufferSize);
    selectValue(_bufferCountPopUpButton, _bufferCount);
    selectValue(_preloadPopUpButton, _bufferPreload);
}

int32_t GNAudioClientDevicePrefCtrl::storeSelection(GNPopUpButton* popUp, const char* key, int32_t* value)
{
    // The pop-up's int value serves as the index of the item, not as its number: index 2 of the
    // sizes is titled 2048, so 2048 is stored. With nothing selected, the field and the
    // preferences keep their values and the caller gets -1.
    const int32_t index = popUp ? popUp->getIntValue() : -1;
    GNString* title = index >= 0 && index < popUp->getItemCount() ? popUp->getItemTitleAtIndex(index) : nullptr;
    if (!title)
        return -1;
    *value = title->getIntValue();
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(GNNumber::createWithInt(*value), str(key));
    return *value;
}

void GNAudioClientDevicePrefCtrl::selectBufferSize(GNAction*)
{
    if (storeSelection(_bufferSizePopUpButton, kBufferSizeKey, &_bufferSize) < 0)
        return;
    if (GNAudioDevice* device = GNAudioDevice::getDefaultDevice())
        device->applyBufferSize(_bufferSize);
}

void GNAudioClientDevicePrefCtrl::selectBufferCount(GNAction*)
{
    // Only stored: unlike the size, the count is not passed to the device from here.
    storeSelection(_bufferCountPopUpButton, kBufferCountKey, &_bufferCount);
}

void GNAudioClientDevicePrefCtrl::selectBufferPreload(GNAction*)
{
    storeSelection(_preloadPopUpButton, kBufferPreloadKey, &_bufferPreload);
}

void GNAudioClientDevicePrefCtrl::reconnect(GNAction*)
{
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (!device)
        return;
    // Keeps the device alive through the stop and the reload, even if another reference to it is
    // dropped meanwhile.
    GNRef<GNAudioDevice> held = device;
    // Both states are noted before the stop can change them, as they decide what is restored. A
    // running device that needs no reload is only stopped and run again; one that was neither
    // loaded nor running is left so.
    const bool wasRunning = device->isRunning();
    const bool wasLoaded = device->isDriverLoaded();
    if (wasRunning)
        device->stop();
    const bool reload = device->needsDriverReloadForBufferSize();
    if (device->isDriverLoaded() && reload)
        device->unloadDriver();
    if (wasLoaded && reload)
        device->loadDriver();
    // Asked anew, so a device whose driver did not come back is not run.
    if (device->isDriverLoaded() && wasRunning)
        device->run();
}
