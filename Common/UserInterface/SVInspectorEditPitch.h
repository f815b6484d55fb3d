#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNNumberFormatter;
class GNSwitchButton;
class GNTextField;
class SVNoteNameFormatter;

// The note editor's inspector of the edit-pitch tool: the selected note's
// name, its deviation from its scale step in cents and its frequency, and
// the switch of its pitch transition. With several notes the name and cent
// fields step all of them relatively from "---". In a narrow place the
// switch, then the hertz field give way. User-interface thread only.
class SVInspectorEditPitch : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditPitch)
public:
    // "SVTakeNoteNameAction", "SVTakeCentOffsetAction" and
    // "SVTakeWantsTransitionAction" hand their value to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    // A rectangle not wider than a control's right edge drops the switch
    // first and the hertz field second, for good.
    void insertViewIntoView(GNView* superview, float x, float y, float width, float height) override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getNoteNameField() const { return _noteNameField; }
    GNTextField* getCentOffsetField() const { return _centOffsetField; }
    GNTextField* getHertzField() const { return _hertzField; }
    GNSwitchButton* getWantsTransitionButton() const { return _wantsTransitionButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _noteNameField;
    GNRef<GNTextField> _centOffsetField;
    GNRef<GNTextField> _hertzField;
    GNRef<GNSwitchButton> _wantsTransitionButton;
    GNRef<SVNoteNameFormatter> _noteNameFormatter;
    GNRef<GNNumberFormatter> _centOffsetFormatter;
    GNRef<GNNumberFormatter> _hertzFormatter;
};
