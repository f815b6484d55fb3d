#pragma once

#include "GNAudio/UserInterface/GNAudioMixerTrackControllerComponent.h"

class GNAudioMeterView;
class GNControl;
class GNLabel;
class GNMenu;
class GNPopUpButton;
class GNPullDownButton;
class GNTextField;

// The bottom section of a channel strip ("AudioMixerTrackIO"): fader, pan,
// mute, solo and record switches, input, output and format pop-ups, the
// gain and pan texts, the title and the meter. Every edit is one undo step
// of the track, named through the window. Instrument tracks show a
// pull-down of instruments in place of the input pop-up. User-interface
// thread only.
class GNAudioMixerTrackIOController : public GNAudioMixerTrackControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerTrackIOController)
public:
    GNString* getComponentViewName() override;
    // Toggle switches, right-aligned texts, unity and centre as the values
    // a reset click returns to.
    void loadComponentView() override;
    void updateComponent() override;
    // The fader, the pan knob and their labels from the track: the part of
    // the section a level or pan change alters. A control is set only when
    // it shows another value and a label only when its value changed since
    // it was last written, unless `always` (the section's full refill, which
    // may follow a fresh view or another track).
    void updateLevelAndPan(bool always = false);
    void performAction(GNAction* action) override;
    // Pushes the track's level since the last refresh (0 while detached);
    // the light shows a record-enabled track above 0.8.
    void updateMeter();

    // The pan text: "<0>", "<%i" left of centre, "%i>" right of it.
    static GNString* getPanoramaText(float pan);
    // The gain text of the shared formatter, "0 db" at unity.
    static GNString* getGainText(float gain);

    GNAudioMeterView* getMeterView() const { return _meterView; }
    GNControl* getGainControl() const { return _gainControl; }
    GNControl* getPanoramaControl() const { return _panoramaControl; }
    GNControl* getMuteButton() const { return _muteButton; }
    GNControl* getSoloButton() const { return _soloButton; }
    GNControl* getRecordButton() const { return _recordButton; }
    GNPopUpButton* getInputPopUp() const { return _inputPopUp; }
    GNPopUpButton* getOutputPopUp() const { return _outputPopUp; }
    GNPopUpButton* getFormatPopUp() const { return _formatPopUp; }
    GNLabel* getPanoramaLabel() const { return _panoramaLabel; }
    GNLabel* getGainLabel() const { return _gainLabel; }
    GNTextField* getTitleField() const { return _trackTitleTextField; }
    GNPullDownButton* getInstrumentPullDown() const { return _instrumentPullDown; }

protected:
    void releaseObjects() override;

private:
    void nameUndoStep(const char* title);
    // "GNAudioMixerChooseInstrumentPlugIn": the item's instrument becomes the
    // track's source (none for the empty item) and its editor opens.
    void chooseInstrument(GNAction* action);
    // The window's output menu without the group tracks that feed this one.
    GNMenu* makeGroupOutputMenu();
    void swapInputControl(bool instrument);

    GNRef<GNAudioMeterView> _meterView;
    GNRef<GNControl> _gainControl;
    GNRef<GNControl> _panoramaControl;
    GNRef<GNControl> _muteButton;
    GNRef<GNControl> _soloButton;
    GNRef<GNControl> _recordButton;
    GNRef<GNPopUpButton> _inputPopUp;
    GNRef<GNPopUpButton> _outputPopUp;
    GNRef<GNPopUpButton> _formatPopUp;
    GNRef<GNLabel> _panoramaLabel;
    GNRef<GNLabel> _gainLabel;
    // The values the gain and pan labels were last written from.
    float _labelledGain = 0.0f;
    float _labelledPan = 0.0f;
    GNRef<GNTextField> _trackTitleTextField;
    GNRef<GNMenu> _groupOutputMenu;
    GNRef<GNPullDownButton> _instrumentPullDown;
};
