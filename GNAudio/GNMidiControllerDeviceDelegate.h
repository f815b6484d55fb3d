#pragma once

class GNMidiControllerDevice;
class GNMidiEvent;

// Who sees a controller device's incoming events before the device acts on
// them: the device's configuration window, which learns controls from
// them. User-interface thread.
class GNMidiControllerDeviceDelegate {
public:
    virtual ~GNMidiControllerDeviceDelegate() = default;
    // The event to act on, or null to drop it; the default passes it on.
    virtual GNMidiEvent* controllerDeviceWillHandleEvent(GNMidiControllerDevice*, GNMidiEvent* event) { return event; }
};
