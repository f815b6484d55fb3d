#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

#include <cstdint>
#include <initializer_list>

class GNAction;
class GNButton;
class GNLabel;
class GNPopUpButton;

// The preference page shown while the program runs as a client of a host
// (a VST pipe or ReWire client): it edits the client devices' block size,
// block count and preload ("GNAudioClientDeviceBufferSize",
// "GNAudioClientDeviceBufferCount", "GNAudioClientDeviceBufferPreload") and
// offers "Reconnect", which takes the default device down and up again.
// Rows 20 high every 26, labels in the panel's label column, controls 6 to
// the right of it. The devices pick up count and preload through the
// preferences' change notification. User-interface thread only.
class GNAudioClientDevicePrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNAudioClientDevicePrefCtrl)
public:
    GNAudioClientDevicePrefCtrl();
    ~GNAudioClientDevicePrefCtrl() override;

    // Selects the current values as "%i"; an unset value shows the client
    // device's own default first (2048, 8, 2).
    void updateControl() override;
    // The width given, 98 high.
    GNSize getSize(float width, float height) override;
    // Reads the three stored values; without a default device nothing is
    // made.
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNSelectBufferSizeAction": stored and applied to the default device.
    void selectBufferSize(GNAction* action);
    // "GNSelectBufferCountAction", "GNSelectBufferPreloadAction": stored.
    void selectBufferCount(GNAction* action);
    void selectBufferPreload(GNAction* action);
    // "GReconnectClickedAction": stops the default device, unloads and
    // loads it again when its buffer size needs a reload, and runs it again
    // when it ran.
    void reconnect(GNAction* action);

    GNLabel* getConnectionLabel() const { return _connectionLabel; }
    GNButton* getReconnectButton() const { return _reconnectButton; }
    GNPopUpButton* getBufferSizePopUpButton() const { return _bufferSizePopUpButton; }
    GNPopUpButton* getBufferCountPopUpButton() const { return _bufferCountPopUpButton; }
    GNPopUpButton* getPreloadPopUpButton() const { return _preloadPopUpButton; }

protected:
    void releaseObjects() override;

private:
    void makeRow(int32_t row, const char* title, const char* action, std::initializer_list<const char*> items,
        GNRef<GNLabel>& label, GNRef<GNPopUpButton>& popUp);
    // The selected title stored under the key; answers it, or -1.
    int32_t storeSelection(GNPopUpButton* popUp, const char* key, int32_t* value);

    GNRef<GNLabel> _connectionLabel;
    GNRef<GNPopUpButton> _bufferSizePopUpButton;
    GNRef<GNLabel> _bufferSizeLabel;
    GNRef<GNPopUpButton> _bufferCountPopUpButton;
    GNRef<GNLabel> _bufferCountLabel;
    GNRef<GNPopUpButton> _preloadPopUpButton;
    GNRef<GNLabel> _preloadLabel;
    GNRef<GNButton> _reconnectButton;
    GNRect _frame {};
    // The values shown; 0 while unset.
    int32_t _bufferSize = 0;
    int32_t _bufferCount = 0;
    int32_t _bufferPreload = 0;
};
