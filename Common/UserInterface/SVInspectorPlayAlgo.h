#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNLabel;
class GNMatrixController;
class GNNumberFormatter;
class GNRadioButton;
class GNSlider;
class GNTextField;

// How the selected notes of the current melody play back (all of its notes
// when none is selected): plainly (the recording, or as a sampler) or
// processed, and for processed melodic material the algorithm variation,
// the formant correction and the period multiplication. Only the controls
// that apply are in the view: the playback mode always, the material (or
// the plain variants) when the mode is one for all the notes' segments, the
// rest for processed melodic material. A named inspector of the melody
// windows ("SVToggleShowAlgorithmAction"). User-interface thread only.
class SVInspectorPlayAlgo : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorPlayAlgo)
public:
    // The radio groups let go of their responder, the controls too.
    void disconnect() override;
    // The choices go to the melody view as codes + 0.5 (the plain variants
    // + 8); the slider sends its change since the last value, the period
    // field its signed step count + 0.5 (nothing when unchanged).
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNMatrixController* getPlaybackModeMatrix() const { return _playbackModeMatrix; }
    GNMatrixController* getTimeModeMatrix() const { return _timeModeMatrix; }
    GNMatrixController* getAlgorithmMatrix() const { return _algorithmMatrix; }
    GNRadioButton* getProcessedButton() const { return _processedButton; }
    GNRadioButton* getTimeModeButton(int32_t index) const
    {
        return index == 0 ? _timeModeFirstButton : _timeModeSecondButton;
    }
    GNSlider* getFormantCorrectionSlider() const { return _formantCorrectionSlider; }
    GNTextField* getPeriodMultipleField() const { return _periodMultipleField; }
    bool showsPlainVariants() const { return _showsPlainVariants; }

protected:
    void releaseObjects() override;

private:
    // A group of two radios under each other at x, selecting the first.
    GNMatrixController* addRadioGroup(const char* actionName, float x, float width, const char* firstToolTip,
        const char* firstTitle, const char* secondToolTip, const char* secondTitle);
    void showAlgorithmControls(bool shown);

    GNRef<GNMatrixController> _playbackModeMatrix;
    GNRef<GNMatrixController> _timeModeMatrix;
    GNRef<GNMatrixController> _algorithmMatrix;
    GNRef<GNRadioButton> _processedButton;
    GNRef<GNRadioButton> _timeModeFirstButton;
    GNRef<GNRadioButton> _timeModeSecondButton;
    GNRef<GNLabel> _formantCorrectionLabel;
    GNRef<GNSlider> _formantCorrectionSlider;
    GNRef<GNLabel> _periodMultipleLabel;
    GNRef<GNTextField> _periodMultipleField;
    GNRef<GNNumberFormatter> _periodMultipleFormatter;
    float _lastFormantCorrection = 0;
    int32_t _lastPeriodMultiple = 1;
    bool _showsPlainVariants = false;
};
