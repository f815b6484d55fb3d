#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNMidiDevice;

// The window controller that edits one MIDI device: the base of every
// device's configuration window. The device list of the preferences creates
// the class a device names (getConfigControllerClassname) by name, hands it
// the device and shows its window; nothing else holds the controller, so
// its shown window keeps it alive until the window hides. User-interface
// thread only.
class GNMidiDeviceConfigCtrl : public GNWindowController {
    GN_DECLARE_CLASS(GNMidiDeviceConfigCtrl)
public:
    GNMidiDeviceConfigCtrl();
    ~GNMidiDeviceConfigCtrl() override;

    // Retained.
    virtual void setDevice(GNMidiDevice* device);
    // Asserts "_device".
    GNMidiDevice* getDevice();
    // The device, or null before one is set.
    GNMidiDevice* getEditedDevice() const { return _device; }
    // The shown window of a controller editing the device, or null.
    static GNMidiDeviceConfigCtrl* findControllerEditingDevice(GNMidiDevice* device);
    // A text of the MIDI device windows and pages, from the table
    // "MidiDevice" (autoreleased).
    static GNString* localizedText(const char* text);

    // The first showing retains the controller for its window.
    void showWindow() override;
    // Lets the window's retain go: this may free the controller, so
    // subclasses call it last.
    void windowDidHide() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNMidiDevice> _device;
    bool _keptAlive = false;
};
