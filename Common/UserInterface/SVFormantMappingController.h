#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>
#include <vector>

class GNButton;
class GNFilePath;
class GNSwitchButton;
class GNTextField;
class SVFormantMappingView;

// The one "Formant Mapping" window: a curve bent with the mouse into a table
// that maps each of 512 spectrum bins (43.06640625 Hz wide) to a fractional
// target bin, initially the identity. "Reset" returns curve and table to
// the identity; the unnamed switch widens the window to show the table's
// plot; "Spectrum" reads 2048 samples of a sound file's first channel. The
// table, the switch "Mapping Active", the three fields and the samples are
// only shown and kept. User-interface thread only.
class SVFormantMappingController : public GNWindowController {
    GN_DECLARE_CLASS(SVFormantMappingController)
public:
    static constexpr int32_t kMappingCount = 512;
    static constexpr int32_t kSpectrumSampleCount = 2048;

    // Made, initialised and its window built on first use; kept for the life
    // of the program.
    static SVFormantMappingController* getSharedInstance();
    // What "SVShowFormantMappingAction" does: builds the window when there is
    // none and brings it to the front.
    void showFormantWindow();
    void createWindow() override;

    // "UpdateTheTestView", "ResetValues", "ShowFrequencyMapping" and
    // "LoadSpectrum"; other names go to the window controller.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // The table back to the identity, the curve to its default.
    void resetValues();
    // 1204 x 664 with the switch on, else 604 x 664.
    void showFrequencyMapping();
    // Asks for a sound file and reads the first 2048 samples of its first
    // channel; a shorter file fills the rest with zeros. Nothing happens
    // when no file is chosen or it cannot be read.
    void loadSpectrum();
    // The same for a file already chosen; false (samples unchanged) when it
    // cannot be opened.
    bool loadSpectrumFromPath(GNFilePath* path);

    float* getMapping() { return _mapping.data(); }
    int32_t getMappingCount() const { return kMappingCount; }
    float getBinWidth() const { return _binWidth; }
    const std::vector<float>& getSpectrumSamples() const { return _spectrumSamples; }
    SVFormantMappingView* getMappingView() const { return _mappingView; }
    GNSwitchButton* getWideViewSwitch() const { return _wideViewSwitch; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _mappingActiveSwitch;
    GNRef<GNButton> _resetButton;
    GNRef<GNSwitchButton> _wideViewSwitch;
    GNRef<GNButton> _spectrumButton;
    GNRef<SVFormantMappingView> _mappingView;
    std::vector<float> _mapping;
    float _binWidth = 43.06640625f;
    GNRef<GNTextField> _spectralBoostField;
    GNRef<GNTextField> _hiFreqLimitField;
    GNRef<GNTextField> _factorLimitField;
    std::vector<float> _spectrumSamples;
};
