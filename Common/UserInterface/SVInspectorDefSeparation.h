#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNLabel;
class GNMenu;
class GNPullDownButton;
class GNSlider;
class GNSwitchButton;

// The definition editor's inspector of note separation: sliders for the
// separation sensitivity and the silence limit of the melody's source wave,
// a switch between separating by pitch (melodic) or by attack only
// (percussive), and "Edit Separations" to split one note into a trill or a
// slide. User-interface thread only.
class SVInspectorDefSeparation : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefSeparation)
public:
    // The sliders keep a position; the values they stand for run the other
    // way: sensitivity (2 - position)^2, so 4 at the left end, 1 in the
    // middle and 0 at the right end; silence limit 0.1 - position.
    // Direction 0 turns a value into a position, 1 a position into a value.
    static float scaleSeparationSensitivity(float value, int32_t direction);
    static float scaleSilenceLimit(float value, int32_t direction);

    // The sliders send their values, the switch its state + 0.5, the
    // separation actions 0; anything else goes to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    // The trill and slide items are enabled for one sounding note (silent
    // notes after it do not count); the sliders and the switch show the
    // source wave's detection parameters, 0 without any.
    void refresh(bool full) override;

    GNSlider* getSeparationSensitivitySlider() const { return _separationSensitivitySlider; }
    GNSlider* getSilenceLimitSlider() const { return _silenceLimitSlider; }
    GNSwitchButton* getSeparateByPitchButton() const { return _separateByPitchButton; }
    GNPullDownButton* getSeparationActionsButton() const { return _separationActionsButton; }
    GNMenu* getSeparationActionsMenu() const { return _separationActionsMenu; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _separationLabel;
    GNRef<GNSlider> _separationSensitivitySlider;
    GNRef<GNLabel> _silenceLabel;
    GNRef<GNSlider> _silenceLimitSlider;
    GNRef<GNSwitchButton> _separateByPitchButton;
    GNRef<GNPullDownButton> _separationActionsButton;
    GNRef<GNMenu> _separationActionsMenu;
};
