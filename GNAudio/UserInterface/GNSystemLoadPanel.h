#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAction;
class GNProgressBar;
class GNTimer;

// The small floating window that shows the processing load of the default
// audio device as a bar, refreshed every second while the window shows. One
// shared panel; the application opens it from its menu. The load is read
// from the device's atomic figure, so the panel never waits for the audio
// thread. User-interface thread only.
class GNSystemLoadPanel : public GNWindowController {
    GN_DECLARE_CLASS(GNSystemLoadPanel)
public:
    GNSystemLoadPanel();
    ~GNSystemLoadPanel() override;

    // Made on first use, kept for the process.
    static GNSystemLoadPanel* getSharedPanel();
    // Closes and lets go of the shared panel (tests make a display each).
    static void discardSharedPanel();

    // Makes the window when there is none, then brings it to the front as
    // key window.
    void show();
    // The default device's load, at least 0 (0 without a device), becomes
    // the bar's value; a load above 1 (a buffer that took longer than its
    // period) is shown as it is.
    void update();
    // A 240 x 44 utility window that cannot be resized: the label
    // "Processor:" and the bar; the repeating one-second timer starts and
    // the bar is updated at once.
    void createWindow() override;
    // "GNSystemLoadUpdateAction": update while the window is visible.
    void updateIfVisible(GNAction* action);

    GNProgressBar* getDeviceBar() const { return _deviceBar; }
    GNTimer* getUpdateTimer() const { return _updateTimer; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNProgressBar> _deviceBar;
    GNRef<GNTimer> _updateTimer;
};
