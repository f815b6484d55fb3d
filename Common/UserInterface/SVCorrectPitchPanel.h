#pragma once

#include "Common/UserInterface/SVEditAssistantPanel.h"

class GNControl;
class GNSlider;

// "Correct Pitch": moves the notes' pitch centres toward the steps of the
// track's tone scale by the centre amount and sets their drift correction,
// previewed after each slider release. One panel for the application.
class SVCorrectPitchPanel : public SVEditAssistantPanel {
    GN_DECLARE_CLASS(SVCorrectPitchPanel)
public:
    static SVCorrectPitchPanel* getSharedInstance();

    GNString* getTitle() override;
    void apply() override;
    void correctNotes(GNList* notes) override;
    // The sliders' "SVTakeCorrectionParameterAction"; the rest as the base.
    void performAction(GNAction* action) override;

    GNSlider* getCenterSlider() const { return _centerSlider; }
    GNSlider* getAlignSlider() const { return _alignSlider; }
    GNControl* getCenterLabel() const { return _centerLabel; }
    GNControl* getAlignLabel() const { return _alignLabel; }

protected:
    const char* getDefinitionName() override;
    void createView() override;
    void releaseObjects() override;

private:
    void showSliderValues();

    GNRef<GNSlider> _centerSlider;
    GNRef<GNControl> _centerLabel;
    GNRef<GNControl> _alignLabel;
    GNRef<GNSlider> _alignSlider;
    GNRef<GNControl> _correctSelectedButton;
};
