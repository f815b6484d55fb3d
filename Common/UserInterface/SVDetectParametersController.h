#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAction;
class GNDisplayGroup;
class SVDetectSoundfileParameters;

// The modal window in which one detection parameter set is edited: its
// controls are bound through a display group to the set's keys, so the
// edits reach the set at once and "OK" only closes the window. One window
// for the process. User-interface thread only.
class SVDetectParametersController : public GNWindowController {
    GN_DECLARE_CLASS(SVDetectParametersController)
public:
    // Made on first use and kept.
    static SVDetectParametersController* getSharedController();
    // Shows the set and runs the window modally until "OK".
    static void editParameterSet(SVDetectSoundfileParameters* set);

    // Loads "DetectSoundfileParameters".
    void createWindow() override;
    // "performOK" ends the modal run and hides the window.
    void performAction(GNAction* action) override;
    GNDisplayGroup* getDisplayGroup() const { return _displayGroup; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNDisplayGroup> _displayGroup;
};
