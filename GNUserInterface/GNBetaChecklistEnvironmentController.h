#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNWindowController.h"

class GNDisplayGroup;

// The window that edits the shared test environment, loaded from the
// definition "GNBetaChecklistEnvironmentController". The window is only
// ever hidden; each hiding stores the environment under the preference
// "environment" and writes the preferences. User-interface thread only.
class GNBetaChecklistEnvironmentController : public GNWindowController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(GNBetaChecklistEnvironmentController)
public:
    GNBetaChecklistEnvironmentController();
    ~GNBetaChecklistEnvironmentController() override;

    // The process's one controller, made and its window loaded on first
    // use; shows its window.
    static GNBetaChecklistEnvironmentController* showSharedController();
    // Forgets the process's controller (tests start afresh).
    static void resetSharedController();

    GNDisplayGroup* getDisplayGroup() { return _displayGroup; }

    // Loads the definition, asserts the display group and gives it the
    // shared environment, selected.
    void createWindow() override;
    void windowDidHide() override;
    // Hides the window instead of destroying it.
    bool shouldCloseWindow() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNDisplayGroup> _displayGroup;
};
