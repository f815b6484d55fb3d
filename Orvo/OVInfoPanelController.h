#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNAudioProcessor;
class GNLabel;
class OVProcessorController;

// The instrument's "about" sheet over the main window ("OVInfoPanel"): the
// product's title with the plug-in host kind and the version, sixteen
// credit lines, two arrows that open the web sites of the instrument and of
// its engine in the desktop's browser, and "OK". The main window makes it on
// first use and keeps it. User-interface thread only.
class OVInfoPanelController : public GNViewController {
    GN_DECLARE_CLASS(OVInfoPanelController)
public:
    // The two web sites the arrows open.
    static const char* getInstrumentWebAddress();
    static const char* getEngineWebAddress();
    // "VST", "AU", "DXi2" or "RTAS" for the plug-in kinds 0, 1, 2 and 4;
    // empty for any other kind.
    static const char* getKindText(int32_t plugInKind);
    // "TESSEL INSTRUMENTS %s %s%s%s" with the kind text of the processor's
    // plug-in description (empty without processor or description) and
    // "1.5", "." and "1.2". Autoreleased.
    static GNString* createTitleForProcessor(GNAudioProcessor* processor);

    // Retained; the main window sets it after making the panel and lets go
    // of it when its own view goes.
    void setProcessorController(OVProcessorController* controller);
    OVProcessorController* getProcessorController() const { return _processorController; }
    GNLabel* getLabel() const { return _label; }

    // Loads the definition, gives the credit lines their texts and the
    // label the title of the main window's processor: the standalone
    // program, without plug-in description, shows two blanks before the
    // version.
    void createView() override;
    // Ends the sheet; on the "Editor" tab the editor's play position shows
    // again.
    void closeSheet();

    // "closeSheet", "openFernquistWebSite" and "openQuintaraWebSite"; others
    // go to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    GNRef<OVProcessorController> _processorController;
};
