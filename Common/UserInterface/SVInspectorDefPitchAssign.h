#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNMenu;
class GNPopUpButton;
class GNPullDownButton;
class GNTextField;
class RKToneScaleController;

// The definition editor's inspector of the pitch-assignment tool: defines
// the arrangement's tone scale for the sound file (key base note, scale
// template, tuning offset), the snap range within which notes are assigned
// to scale steps, and starts the scale-finding actions.
// User-interface thread only.
class SVInspectorDefPitchAssign : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefPitchAssign)
public:
    // The base-note pop-up item that stands for a pitch class and back: the
    // items run round the circle of fifths from F sharp.
    static int32_t baseNoteItemForPitchClass(int32_t pitchClass);
    static int32_t pitchClassOfBaseNoteItem(int32_t item);

    // The scale type applies the chosen template (none for "- - -") through
    // the shared tone-scale controller; the base note sends its pitch class
    // + 0.5; the snap range and tuning offset their field's value; the menu
    // actions 0. Anything else goes to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    // The snap range, the key base note, the template the scale matches and
    // the tuning offset; without an arrangement the last values stay.
    void refresh(bool full) override;

    GNPullDownButton* getToneScaleActionsButton() const { return _toneScaleActionsButton; }
    GNMenu* getToneScaleActionsMenu() const { return _toneScaleActionsMenu; }
    GNPopUpButton* getScaleTypePopUp() const { return _scaleTypePopUp; }
    GNPopUpButton* getScaleBaseNotePopUp() const { return _scaleBaseNotePopUp; }
    GNTextField* getDiatonicSnapRangeField() const { return _diatonicSnapRangeField; }
    GNTextField* getScaleTuningOffsetField() const { return _scaleTuningOffsetField; }

protected:
    void releaseObjects() override;

private:
    // The shared tone-scale controller on the arrangement's scale; null
    // without an arrangement or scale.
    RKToneScaleController* getToneScaleController();

    GNRef<GNPullDownButton> _toneScaleActionsButton;
    GNRef<GNMenu> _toneScaleActionsMenu;
    GNRef<GNPopUpButton> _scaleTypePopUp;
    GNRef<GNPopUpButton> _scaleBaseNotePopUp;
    GNRef<GNTextField> _diatonicSnapRangeField;
    GNRef<GNTextField> _scaleTuningOffsetField;
};
