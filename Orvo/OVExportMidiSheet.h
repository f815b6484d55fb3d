#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNDisplayGroup;
class OVProcessorController;

// The "Export Midi" sheet over the main window: its switches "Quantized
// Positions" and "Pitch Bend" and the pitch-bend range in semitones are
// bound through the display group to the main window's export settings.
// "Export" stores the settings, ends the sheet and has the main window
// write the selected key's phrase; "Cancel" only ends the sheet.
// User-interface thread only.
class OVExportMidiSheet : public GNViewController {
    GN_DECLARE_CLASS(OVExportMidiSheet)
public:
    // Not retained: the main window keeps the sheet, and lets go of it
    // before it goes itself.
    void setProcessorController(OVProcessorController* controller) { _processorController = controller; }
    OVProcessorController* getProcessorController() const { return _processorController; }
    GNDisplayGroup* getDisplayGroup() const { return _displayGroup; }

    // "performCancel" and "performExport"; others go to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

protected:
    void releaseObjects() override;

private:
    void endSheet();

    OVProcessorController* _processorController = nullptr;
    GNRef<GNDisplayGroup> _displayGroup;
};
