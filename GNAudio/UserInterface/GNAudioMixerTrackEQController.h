#pragma once

#include "GNAudio/UserInterface/GNAudioMixerTrackControllerComponent.h"

class GNAudioMixerEqualizer;
class GNAudioProcessor;
class GNButton;
class GNControl;
class GNEQFreqFormatter;
class GNPopUpButton;
class GNStorage;

// An equalizer slot of a strip ("AudioMixerTrackEQ"): the type pop-up (none,
// high shelf, peak, low shelf), gain, frequency and Q, and a switch. Every
// edit is an undo step; after each it tells the equalizer graph which
// equalizers of the track are active and which one is being worked on.
// User-interface thread only.
class GNAudioMixerTrackEQController : public GNAudioMixerTrackControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerTrackEQController)
public:
    GNString* getComponentViewName() override;
    void loadComponentView() override;
    void updateComponent() override;
    void performAction(GNAction* action) override;

    // Retained; null shows an empty slot.
    void setEqualizer(GNAudioMixerEqualizer* slot);
    GNAudioMixerEqualizer* getEqualizer() const { return _equalizer; }
    // The equalizer shown; its parameter changes from anywhere set flags
    // that checkParameterFlags reads.
    void setEqualizerProcessor(GNAudioProcessor* processor);
    GNAudioProcessor* getEqualizerProcessor() const { return _processor; }
    // Refreshes the controls when a parameter of the shown equalizer changed.
    void checkParameterFlags();

    GNControl* getGainControl() const { return _gainControl; }
    GNControl* getFreqControl() const { return _freqControl; }
    GNControl* getQControl() const { return _qControl; }
    GNPopUpButton* getPopUp() const { return _popUp; }
    GNButton* getBypassButton() const { return _bypassButton; }

protected:
    void releaseObjects() override;

private:
    void announceActiveEqualizers();

    GNRef<GNControl> _gainControl;
    GNRef<GNControl> _freqControl;
    GNRef<GNControl> _qControl;
    GNRef<GNPopUpButton> _popUp;
    GNRef<GNButton> _bypassButton;
    GNRef<GNAudioMixerEqualizer> _equalizer;
    GNRef<GNStorage> _changedParameters;
    GNRef<GNAudioProcessor> _processor;
    GNRef<GNEQFreqFormatter> _freqFormatter;
};
