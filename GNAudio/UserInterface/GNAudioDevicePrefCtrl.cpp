/*
 * Builds a preference page of pop-ups and one switch from what the default audio device reports,
 * and writes the user's choices back to it. createControls makes the device row and starts
 * observing configuration changes; updateControl then makes, refreshes or removes the settings
 * rows as the driver is loaded or not. Each control action goes through performChange, which notes
 * whether transport and device were active, lets applyChange do the one change, and brings them
 * back. The pop-ups hold titles only, so their indexes must keep matching the order of the
 * device's lists.
 */
#include "GNAudio/UserInterface/GNAudioDevicePrefCtrl.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNSwitchButton.h"

// Binds action names to methods. Each name must equal the string that makeRow or
// createSettingsRows gives its control through setActionName, since the controls refer to their
// action by that string alone, with this page as responder.
GN_DEFINE_CLASS(GNAudioDevicePrefCtrl, GNPreferenceController)
{
    declaration.method("GNChooseDefaultAudioDeviceAction", &GNAudioDevicePrefCtrl::chooseDefaultDevice);
    declaration.method("GNSelectSampleRateAction", &GNAudioDevicePrefCtrl::selectSampleRate);
    declaration.method("GNSelectBufferSizeAction", &GNAudioDevicePrefCtrl::selectBufferSize);
    declaration.method("GNSelectInputChannelCountAction", &GNAudioDevicePrefCtrl::selectInputChannelCount);
    declaration.method("GNSelectOutputChannelCountAction", &GNAudioDevicePrefCtrl::selectOutputChannelCount);
    declaration.method("GNChangeIgnoreBufferUnderrunsAction", &GNAudioDevicePrefCtrl::changeIgnoreBufferUnderruns);
}

namespace {

constexpr float kRowHeight = 20;
constexpr float kRowStep = 26;
constexpr float kSwitchHeight = 16;
constexpr float kControlGap = 6;

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Looks the text up in the "AudioPreferences" table; the English text itself is the key, so
// rewording a label here also changes what the table must contain.
GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioPreferences");
}

// The index of the number equal to the value, or -1.
int32_t indexOfNumber(GNList* numbers, double value)
{
    // The comparison is exact, with no tolerance: for 256, 512, 1024 the value 512 gives 1, while
    // 500 gives -1. A null list skips the loop, and entries that are not numbers are passed over
    // without shifting the index.
    for (int32_t i = 0; numbers && i < numbers->getCount(); ++i)
        if (auto* number = dynamic_cast<GNNumber*>(numbers->getObjectAtIndex(i));
            number && number->getDoubleValue() == value)
            return i;
    return -1;
}

// Answers null for a null list, an index outside 0 to count - 1, or an entry that is not a number.
// The -1 of an empty selection therefore ends up as null too.
GNNumber* numberAt(GNList* numbers, int32_t index)
{
    if (!numbers || index < 0 || index >= numbers->getCount())
        return nullptr;
    return dynamic_cast<GNNumber*>(numbers->getObjectAtIndex(index));
}

// The pop-up's selected title read as a whole number, or -1.
int32_t selectedCount(GNPopUpButton* popUp)
{
    // The count comes from the title and not from the position: with the titles "2", "4", "8" and
    // index 1 the answer is 4. No pop-up or no title gives -1, which applyChange takes as nothing
    // to set.
    GNString* title = popUp ? popUp->getItemTitleAtIndex(popUp->getIntValue()) : nullptr;
    return title ? title->getIntValue() : -1;
}

// Fills the pop-up with the counts as "%i" and selects the current one; an
// empty list clears it and logs.
void fillCounts(GNPopUpButton* popUp, GNList* counts, int32_t current, const char* emptyLine)
{
    popUp->removeAllItems();
    const int32_t count = counts ? counts->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        popUp->addItemWithTitle(GNString::createWithFormat("%i", numberAt(counts, i)->getIntValue()));
    if (count == 0) {
        popUp->selectItemAtIndex(-1);
        GNLog("%s", emptyLine);
        return;
    }
    // A current count that is not in the list gives -1 here, so the pop-up shows no selection
    // rather than a wrong one.
    popUp->selectItemAtIndex(indexOfNumber(counts, current));
}

} // namespace

GNAudioDevicePrefCtrl::GNAudioDevicePrefCtrl() = default;
GNAudioDevicePrefCtrl::~GNAudioDevicePrefCtrl() = default;

GNString* GNAudioDevicePrefCtrl::getWillChangeDefaultDeviceNotificationName()
{
    return str("GNAudioDevicePrefCtrlWillChangeDefaultDevice");
}

GNString* GNAudioDevicePrefCtrl::getDidChangeDefaultDeviceNotificationName()
{
    return str("GNAudioDevicePrefCtrlDidChangeDefaultDevice");
}

void GNAudioDevicePrefCtrl::initObject()
{
    GNPreferenceController::initObject();
    // Rates are shown in kHz with up to three decimals, enough for 11025 Hz as 11.025. Sizes get
    // no decimals because applyChange reads the size back out of the title with this same
    // formatter, so the title must carry the whole value.
    _rateFormatter = GNNumberFormatter::allocAndInit();
    _rateFormatter->setUnit(str("kHz"));
    _rateFormatter->setPrecision(3);
    _sizeFormatter = GNNumberFormatter::allocAndInit();
    _sizeFormatter->setUnit(str("Samples"));
    _sizeFormatter->setPrecision(0);
}

void GNAudioDevicePrefCtrl::releaseObjects()
{
    // The observation is ended before the controls are let go, so that no configuration change
    // reaches a page that is half released. The flag skips this when removeControls has done it
    // already or createControls never began it.
    if (_observing)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _observing = false;
    _defaultDevicePopUpButton.reset();
    _deviceLabel.reset();
    _sampleRatePopUpButton.reset();
    _sampleRateLabel.reset();
    _bufferSizePopUpButton.reset();
    _bufferSizeLabel.reset();
    _inputCountPopUpButton.reset();
    _inputCountLabel.reset();
    _outputCountPopUpButton.reset();
    _outputCountLabel.reset();
    _ignoreUnderrunsSwitch.reset();
    _rateFormatter.reset();
    _sizeFormatter.reset();
    GNPreferenceController::releaseObjects();
}

GNSize GNAudioDevicePrefCtrl::getSize(float width, float)
{
    // The 52 between the two heights is two rows of 26, the input and output rows.
    // createSettingsRows asks the same question before making them, so the two places must agree.
    return GNSize { width, GNAudioDevice::restoresChannelCounts() ? 170.0f : 118.0f };
}

float GNAudioDevicePrefCtrl::rowY(int32_t row) const
{
    // Row 0 lies at the top of the frame given to createControls; row 3 starts 78 below it.
    return _frame.origin.y + kRowStep * static_cast<float>(row);
}

void GNAudioDevicePrefCtrl::makeRow(int32_t row, const char* title, const char* action, GNRef<GNLabel>& label,
    GNRef<GNPopUpButton>& popUp)
{
    // The label column's width belongs to the panel, so the base class must have stored the panel
    // before a row is made. The pop-up takes what remains: in a frame 400 wide with labels of 120
    // it starts at 126 and is 274 wide.
    const float labelWidth = _preferencesController->getLabelWidth();
    label = GNLabel::allocAndInit();
    label->setFrame(_frame.origin.x, rowY(row), labelWidth, kRowHeight);
    label->setTitle(localized(title));
    addControl(label);
    popUp = GNPopUpButton::allocAndInit();
    popUp->setFrame(_frame.origin.x + labelWidth + kControlGap, rowY(row),
        _frame.size.width - labelWidth - kControlGap, kRowHeight);
    popUp->setAutoresizingMask(2);
    popUp->setActionName(str(action));
    popUp->setResponder(this);
    addControl(popUp);
}

void GNAudioDevicePrefCtrl::createControls(GNPreferencesPanel* panel, GNRect frame)
{
    GNPreferenceController::createControls(panel, frame);
    GN_ASSERT_TEXT(_preferencesController, "_preferencesController != 0");
    GN_ASSERT_TEXT(_preferencesController->getWindow(), "_preferencesController->getWindow() != 0");
    // Returning here leaves the device pop-up null and _observing false. updateControl tests the
    // first and removeControls the second, so both can still be called on such an empty page.
    if (!GNAudioDevice::getDefaultDevice())
        return;
    _frame = frame;
    makeRow(0, "Device Driver:", "GNChooseDefaultAudioDeviceAction", _deviceLabel, _defaultDevicePopUpButton);
    // The names are added once, when the page is made; updateControl only moves the selection.
    // Index i in the pop-up has to mean index i in getRegisteredDevices, both for showing the
    // device and for choosing one.
    _defaultDevicePopUpButton->addItemsWithTitles(GNAudioDevice::getRegisteredDeviceNames());
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNAudioDeviceGetDidChangeConfigurationNotification(),
        nullptr);
    _observing = true;
    updateControl();
}

void GNAudioDevicePrefCtrl::removeControls()
{
    // Stops the notifications first: one arriving during the removal would run updateControl,
    // which could make the settings rows again.
    if (_observing)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, GNAudioDeviceGetDidChangeConfigurationNotification(),
            nullptr);
    _observing = false;
    removeSettingsRows();
    removeControl(_deviceLabel);
    removeControl(_defaultDevicePopUpButton);
    GNPreferenceController::removeControls();
}

void GNAudioDevicePrefCtrl::handleNotification(GNNotification* notification)
{
    if (notification->getName()->isEqual(GNAudioDeviceGetDidChangeConfigurationNotification())) {
        updateControl();
        return;
    }
    GNPreferenceController::handleNotification(notification);
}

void GNAudioDevicePrefCtrl::updateControl()
{
    // The device pop-up exists only after createControls found a default device, so its absence
    // means there is no page to fill.
    if (!_defaultDevicePopUpButton)
        return;
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    // Showing the page loads the driver, because the settings rows are shown only for a loaded
    // one. The load may leave it unloaded, hence the second test of isDriverLoaded below.
    if (device && !device->isDriverLoaded())
        device->loadDriver();
    if (_defaultDevicePopUpButton->getItemCount() == 0) {
        _defaultDevicePopUpButton->selectItemAtIndex(-1);
        GNLog("GNAudioDevicePrefCtrl: No device available");
    } else {
        GNList* devices = GNAudioDevice::getRegisteredDevices();
        // The device is looked up by identity, and its registry index serves as the pop-up index.
        // Without a default device, -1 clears the selection.
        _defaultDevicePopUpButton->selectItemAtIndex(device ? devices->getIndexOfObjectIdenticalTo(device) : -1);
    }
    // Without a loaded driver only the device row stays, so the user can still pick another
    // device.
    if (!device || !device->isDriverLoaded()) {
        removeSettingsRows();
        return;
    }
    // The sample rate pop-up stands for the whole group of settings rows, which are made and
    // removed together. When it exists the rows are kept and only their contents are filled anew.
    if (!_sampleRatePopUpButton)
        createSettingsRows();
    refreshSettingsRows(device);
}

void GNAudioDevicePrefCtrl::createSettingsRows()
{
    // Numbering starts at 1 because row 0 is the device row. The counter also places the switch:
    // row 3 without the channel rows, row 5 with them.
    int32_t row = 1;
    makeRow(row++, "Sample Rate:", "GNSelectSampleRateAction", _sampleRateLabel, _sampleRatePopUpButton);
    makeRow(row++, "Buffer Size:", "GNSelectBufferSizeAction", _bufferSizeLabel, _bufferSizePopUpButton);
    if (GNAudioDevice::restoresChannelCounts()) {
        makeRow(row++, "Inputs:", "GNSelectInputChannelCountAction", _inputCountLabel, _inputCountPopUpButton);
        makeRow(row++, "Outputs:", "GNSelectOutputChannelCountAction", _outputCountLabel, _outputCountPopUpButton);
    }
    _ignoreUnderrunsSwitch = GNSwitchButton::allocAndInit();
    _ignoreUnderrunsSwitch->setFrame(_frame.origin.x, rowY(row), _frame.size.width, kSwitchHeight);
    _ignoreUnderrunsSwitch->setTitle(localized("Ignore buffer underruns"));
    _ignoreUnderrunsSwitch->setAutoresizingMask(2);
    _ignoreUnderrunsSwitch->setActionName(str("GNChangeIgnoreBufferUnderrunsAction"));
    _ignoreUnderrunsSwitch->setResponder(this);
    addControl(_ignoreUnderrunsSwitch);
}

void GNAudioDevicePrefCtrl::refreshSettingsRows(GNAudioDevice* device)
{
    // The titles are added in the order of the device's list, as applyChange later uses the
    // selected index to fetch the rate from that list. A rate of 44100 is divided by 1000 and
    // shown as 44.1.
    GNList* rates = device->getSupportedSampleRates();
    _sampleRatePopUpButton->removeAllItems();
    for (int32_t i = 0; rates && i < rates->getCount(); ++i)
        _sampleRatePopUpButton->addItemWithTitle(
            _rateFormatter->getStringForFloatValue(static_cast<float>(numberAt(rates, i)->getDoubleValue() / 1000.0)));
    if (!rates || rates->getCount() == 0) {
        _sampleRatePopUpButton->selectItemAtIndex(-1);
        GNLog("GNAudioDevicePrefCtrl: No sample rate available");
    } else {
        // Selects what the device reports now, not what the user last clicked, so a rate the
        // device did not take over shows up as the old one again.
        _sampleRatePopUpButton->selectItemAtIndex(indexOfNumber(rates, device->getSampleRate()));
    }

    GNList* sizes = device->getSupportedBufferSizes();
    _bufferSizePopUpButton->removeAllItems();
    for (int32_t i = 0; sizes && i < sizes->getCount(); ++i)
        _bufferSizePopUpButton->addItemWithTitle(
            _sizeFormatter->getStringForFloatValue(static_cast<float>(numberAt(sizes, i)->getDoubleValue())));
    if (!sizes || sizes->getCount() == 0) {
        _bufferSizePopUpButton->selectItemAtIndex(-1);
        GNLog("GNAudioDevicePrefCtrl: No buffer size available");
    } else {
        _bufferSizePopUpButton->selectItemAtIndex(indexOfNumber(sizes, device->getPreferredBufferSize()));
    }

    // The channel pop-ups are null when channel counts are not restored, so each is tested on its
    // own.
    if (_inputCountPopUpButton)
        fillCounts(_inputCountPopUpButton, device->getSupportedInputChannelCounts(), device->getInputChannelCount(),
            "GNAudioDevicePrefCtrl: No input channel count available");
    if (_outputCountPopUpButton)
        fillCounts(_outputCountPopUpButton, device->getSupportedOutputChannelCounts(), device->getOutputChannelCount(),
            "GNAudioDevicePrefCtrl: No output channel count available");
    _ignoreUnderrunsSwitch->setIntValue(GNAudioDevice::ignoresBufferUnderruns() ? 1 : 0);
}

// Also called when the rows were never made or the channel rows were left out, so some of the
// references passed on can be null.
void GNAudioDevicePrefCtrl::removeSettingsRows()
{
    removeControl(_sampleRateLabel);
    removeControl(_sampleRatePopUpButton);
    removeControl(_bufferSizeLabel);
    removeControl(_bufferSizePopUpButton);
    removeControl(_inputCountLabel);
    removeControl(_inputCountPopUpButton);
    removeControl(_outputCountLabel);
    removeControl(_outputCountPopUpButton);
    removeControl(_ignoreUnderrunsSwitch);
}

// --- Actions ---------------------------------------------------------------------------------

void GNAudioDevicePrefCtrl::chooseDefaultDevice(GNAction*)
{
    performChange(Change::Device);
}

void GNAudioDevicePrefCtrl::selectSampleRate(GNAction*)
{
    performChange(Change::SampleRate);
}

void GNAudioDevicePrefCtrl::selectBufferSize(GNAction*)
{
    performChange(Change::BufferSize);
}

void GNAudioDevicePrefCtrl::selectInputChannelCount(GNAction*)
{
    performChange(Change::InputCount);
}

void GNAudioDevicePrefCtrl::selectOutputChannelCount(GNAction*)
{
    performChange(Change::OutputCount);
}

void GNAudioDevicePrefCtrl::changeIgnoreBufferUnderruns(GNAction*)
{
    performChange(Change::IgnoreUnderruns);
}

void GNAudioDevicePrefCtrl::performChange(Change change)
{
    // Retained over the change: an observer may let the page go.
    GNRef<GNAudioDevicePrefCtrl> self = this;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    // Posted before anything is stopped, so observers can let go of the device while it is still
    // in its old state. The matching notification at the end is posted even when the change
    // raised.
    center->postNotification(getWillChangeDefaultDeviceNotificationName(), this, nullptr, GNPostNow, 0);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The three states are noted before applyChange, which may stop and unload the device;
    // afterwards they could no longer be read. The transport is stopped first, ahead of the device
    // it plays on.
    const bool wasPlaying = manager && manager->isPlaying();
    if (wasPlaying)
        manager->stopPlaying();
    const bool wasLoaded = device && device->isDriverLoaded();
    const bool wasRunning = device && device->isRunning();

    // A failed assertion or a raising device still gets the steps after:
    // the device and the transport are brought back and the observers, who
    // took their processors off the device, put them on again. Then the
    // exception goes on.
    GNRef<GNException> raised;
    GN_DURING
        applyChange(change, device);
    GN_HANDLER
        raised = localException;
    GN_ENDHANDLER

    device = GNAudioDevice::getDefaultDevice();
    // The default device was fetched again because a device change puts another one in place; it
    // inherits the state of the old one. The order matters: load, then run, then playback, each
    // only if it was so before and the driver is loaded. Each step tests the present state first,
    // as updateControl may already have loaded the driver.
    if (device && wasLoaded && !device->isDriverLoaded())
        device->loadDriver();
    if (device && device->isDriverLoaded() && wasRunning && !device->isRunning())
        device->run();
    if (device && device->isDriverLoaded() && wasPlaying && manager)
        manager->startPlayback();
    center->postNotification(getDidChangeDefaultDeviceNotificationName(), this, nullptr, GNPostNow, 0);
    if (raised)
        raised->raise();
}

void GNAudioDevicePrefCtrl::applyChange(Change change, GNAudioDevice* device)
{
    switch (change) {
    case Change::Device: {
        GN_ASSERT_TEXT(_defaultDevicePopUpButton, "_defaultDevicePopUpButton");
        const int32_t index = _defaultDevicePopUpButton->getIntValue();
        GNList* devices = GNAudioDevice::getRegisteredDevices();
        // An empty selection or an index past the registry leaves the current device untouched;
        // performChange still finishes its steps.
        if (index < 0 || index >= devices->getCount())
            break;
        // The old device is stopped before its driver is unloaded, and both happen before the new
        // one becomes current. Picking the device already in use takes the same path, so it is
        // unloaded and loaded again.
        if (device) {
            if (device->isRunning())
                device->stop();
            if (device->isDriverLoaded())
                device->unloadDriver();
        }
        // Must come before updateControl, which asks for the default device and would otherwise
        // load and show the old one.
        GNAudioDevice::setCurrentDevice(static_cast<GNAudioDevice*>(devices->getObjectAtIndex(index)));
        updateControl();
        break;
    }
    case Change::SampleRate: {
        GN_ASSERT_TEXT(device, "device");
        GN_ASSERT_TEXT(_rateFormatter, "_rateFormatter");
        GN_ASSERT_TEXT(_sampleRatePopUpButton, "_sampleRatePopUpButton");
        GN_ASSERT_TEXT(_sampleRatePopUpButton->getIntValue() != -1, "_sampleRatePopUpButton->getIntValue() != -1");
        if (device->isRunning())
            device->stop();
        // The rate is taken from the list by index, not parsed from the title, so rounding in the
        // kHz text cannot alter it.
        if (GNNumber* rate = numberAt(device->getSupportedSampleRates(), _sampleRatePopUpButton->getIntValue()))
            device->setSampleRate(rate->getDoubleValue());
        device->saveDefaultSettings();
        updateControl();
        break;
    }
    case Change::BufferSize: {
        GN_ASSERT_TEXT(device, "device");
        GN_ASSERT_TEXT(_sizeFormatter, "_sizeFormatter");
        GN_ASSERT_TEXT(_bufferSizePopUpButton, "_bufferSizePopUpButton");
        GN_ASSERT_TEXT(_bufferSizePopUpButton->getIntValue() != -1, "_bufferSizePopUpButton->getIntValue() != -1");
        if (device->isRunning())
            device->stop();
        GNString* title = _bufferSizePopUpButton->getItemTitleAtIndex(_bufferSizePopUpButton->getIntValue());
        // Here the title is parsed back, so 512 shown with its unit becomes 512 again. The device
        // was stopped above and is run again by performChange.
        device->applyBufferSize(static_cast<int32_t>(_sizeFormatter->getFloatValueForString(title)));
        device->saveDefaultSettings();
        updateControl();
        break;
    }
    case Change::InputCount:
    case Change::OutputCount: {
        GN_ASSERT_TEXT(device, "device");
        const bool inputs = change == Change::InputCount;
        // One branch serves both directions, differing only in pop-up and setter. The device is
        // not stopped here; performChange runs it again if the setter left it stopped.
        const int32_t count = selectedCount(inputs ? _inputCountPopUpButton : _outputCountPopUpButton);
        if (count >= 0) {
            if (inputs)
                device->setInputChannelCount(count);
            else
                device->setOutputChannelCount(count);
        }
        device->saveDefaultSettings();
        updateControl();
        break;
    }
    // This setting belongs to the device class as a whole, so it needs no default device and no
    // saving of device settings.
    case Change::IgnoreUnderruns:
        if (_ignoreUnderrunsSwitch)
            GNAudioDevice::setIgnoreBufferUnderruns(_ignoreUnderrunsSwitch->getIntValue() != 0);
        break;
    }
}
