#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNLabel;
class GNNumberFormatter;
class GNPopUpButton;
class GNSwitchButton;
class GNTextField;
class SVNoteNameFormatter;

// The inspector of the definition editor's select, note-separation and
// correct-pitch tools (and of the note editor's correct-definition tool):
// the detected pitch of the one selected note, the two switches that steer
// how a dragged note is detected again, and the separation parameters of
// the melody's source wave with the separation mode, whose pop-up also
// resets or repeats the detection of the sound file.
// User-interface thread only.
class SVInspectorDefSelect : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefSelect)
public:
    // The value the separation-mode pop-up's item sends (melodic 0.5,
    // percussive 1.5, no separations 3.5), or a negative number for the
    // items that do not set the mode.
    static float separationModeValueOfItem(int32_t item);
    // The application action of the pop-up's reset and redetect items, or
    // null.
    static const char* applicationActionOfItem(int32_t item);

    // See the class comment; the mode pop-up refreshes every inspector of
    // the window and this one in full afterwards.
    void performAction(GNAction* action) override;
    // 700 x 34.
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getNoteNameField() const { return _noteNameField; }
    GNTextField* getHertzField() const { return _hertzField; }
    GNSwitchButton* getRoughnessButton() const { return _roughnessButton; }
    GNSwitchButton* getEmphasizePitchButton() const { return _emphasizePitchButton; }
    GNTextField* getSeparationSensitivityField() const { return _separationSensitivityField; }
    GNTextField* getSilenceLimitField() const { return _silenceLimitField; }
    GNPopUpButton* getSeparationModePopUp() const { return _separationModePopUp; }

protected:
    void releaseObjects() override;

private:
    GNRef<SVNoteNameFormatter> _noteNameFormatter;
    GNRef<GNNumberFormatter> _hertzFormatter;
    GNRef<GNTextField> _noteNameField;
    GNRef<GNTextField> _hertzField;
    GNRef<GNLabel> _pitchDetectionLabel;
    GNRef<GNSwitchButton> _roughnessButton;
    GNRef<GNSwitchButton> _emphasizePitchButton;
    GNRef<GNLabel> _separationLabel;
    GNRef<GNTextField> _separationSensitivityField;
    GNRef<GNLabel> _silenceLabel;
    GNRef<GNTextField> _silenceLimitField;
    GNRef<GNPopUpButton> _separationModePopUp;
};
