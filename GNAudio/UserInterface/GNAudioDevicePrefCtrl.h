#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

#include <cstdint>

class GNAction;
class GNAudioDevice;
class GNLabel;
class GNList;
class GNNotification;
class GNNumberFormatter;
class GNPopUpButton;
class GNSwitchButton;

// The preference page that chooses the audio device the engine runs on and
// sets its sample rate, buffer size and, while the device base restores
// them, its channel counts, and switches the handling of buffer underruns.
// Rows under each other, 20 high every 26, each a label in the panel's
// label column and its control beside it: "Device Driver:" (the registered
// devices in registry order), then, only while the device's driver is
// loaded, "Sample Rate:", "Buffer Size:", "Inputs:" and "Outputs:", and the
// switch "Ignore buffer underruns". The settings rows are made again
// whenever the device or its configuration changes.
//
// Every action of the page stops the transport when it plays and puts the
// device back as it was afterwards (loaded, running, the transport
// playing), between "GNAudioDevicePrefCtrlWillChangeDefaultDevice" and
// "GNAudioDevicePrefCtrlDidChangeDefaultDevice" (sender: the page), which
// the application observes to take its processors off the device and put
// them on the new one. Our devices (JACK, ALSA) have no driver control
// panel, so the page offers none.
//
// User-interface thread only.
class GNAudioDevicePrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNAudioDevicePrefCtrl)
public:
    GNAudioDevicePrefCtrl();
    ~GNAudioDevicePrefCtrl() override;

    // Takes the default device, loaded; selects it; makes, refreshes or
    // removes the settings rows as its driver is loaded or not.
    void updateControl() override;
    // The width given; 118 high, 170 while channel counts are restored.
    GNSize getSize(float width, float height) override;
    // Without a default device nothing; else the device row, the settings
    // rows and the observation of the device's configuration changes.
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;
    // "GNAudioDeviceDidChangeConfigurationNotification": updateControl.
    void handleNotification(GNNotification* notification) override;

    // The actions of the page's controls, each between the steps before and
    // after (see the class comment).
    // "GNChooseDefaultAudioDeviceAction": stops and unloads the current
    // device and makes the registered device at the pop-up's index current.
    void chooseDefaultDevice(GNAction* action);
    // "GNSelectSampleRateAction": the supported rate at the selected index;
    // the device's settings are saved.
    void selectSampleRate(GNAction* action);
    // "GNSelectBufferSizeAction": the size read from the selected title.
    void selectBufferSize(GNAction* action);
    // "GNSelectInputChannelCountAction", "GNSelectOutputChannelCountAction".
    void selectInputChannelCount(GNAction* action);
    void selectOutputChannelCount(GNAction* action);
    // "GNChangeIgnoreBufferUnderrunsAction": the switch becomes the
    // preference "GNDefaultAudioIgnoreBufferUnderruns".
    void changeIgnoreBufferUnderruns(GNAction* action);

    // The controls, null while they do not exist.
    GNPopUpButton* getDevicePopUpButton() const { return _defaultDevicePopUpButton; }
    GNPopUpButton* getSampleRatePopUpButton() const { return _sampleRatePopUpButton; }
    GNPopUpButton* getBufferSizePopUpButton() const { return _bufferSizePopUpButton; }
    GNPopUpButton* getInputCountPopUpButton() const { return _inputCountPopUpButton; }
    GNPopUpButton* getOutputCountPopUpButton() const { return _outputCountPopUpButton; }
    GNSwitchButton* getIgnoreUnderrunsSwitch() const { return _ignoreUnderrunsSwitch; }

    static GNString* getWillChangeDefaultDeviceNotificationName();
    static GNString* getDidChangeDefaultDeviceNotificationName();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    enum class Change { Device, SampleRate, BufferSize, InputCount, OutputCount, IgnoreUnderruns };

    void performChange(Change change);
    void applyChange(Change change, GNAudioDevice* device);
    void createSettingsRows();
    void refreshSettingsRows(GNAudioDevice* device);
    void removeSettingsRows();
    // A label and a pop-up in row `row` (0 the device row).
    void makeRow(int32_t row, const char* title, const char* action, GNRef<GNLabel>& label,
        GNRef<GNPopUpButton>& popUp);
    float rowY(int32_t row) const;

    GNRef<GNPopUpButton> _defaultDevicePopUpButton;
    GNRef<GNLabel> _deviceLabel;
    GNRef<GNPopUpButton> _sampleRatePopUpButton;
    GNRef<GNLabel> _sampleRateLabel;
    GNRef<GNPopUpButton> _bufferSizePopUpButton;
    GNRef<GNLabel> _bufferSizeLabel;
    GNRef<GNPopUpButton> _inputCountPopUpButton;
    GNRef<GNLabel> _inputCountLabel;
    GNRef<GNPopUpButton> _outputCountPopUpButton;
    GNRef<GNLabel> _outputCountLabel;
    GNRef<GNNumberFormatter> _rateFormatter;
    GNRef<GNNumberFormatter> _sizeFormatter;
    GNRef<GNSwitchButton> _ignoreUnderrunsSwitch;
    GNRect _frame {};
    bool _observing = false;
};
