#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNControl;
class GNList;
class GNString;
class GNView;

// Makes existing controls, wherever they sit, behave as one radio-button
// group that sends one action name. Each grouped control sends
// "GNControlDidAct" to the controller, which selects it and hands the
// action on to its responder under the group's action name. The controls
// retain the controller (as their responder) and the controller retains
// them: `disconnect` (which closing their window runs) breaks that loop.
// User-interface thread only.
class GNMatrixController : public GNResponder {
    GN_DECLARE_CLASS(GNMatrixController)
public:
    // Retained.
    void setActionName(GNString* actionName);
    GNString* getActionName();
    // Makes the control send "GNControlDidAct" to the controller, enables it
    // and inserts it (retained) at the index.
    void insertControlAtIndex(GNControl* control, int32_t index);
    void addControl(GNControl* control);
    GNList* getControls() { return _controls; }
    // Moves every control that is not in the view into it.
    void addControlsToView(GNView* view);
    void removeControlsFromSuperviews();
    // Sets the control's value to 1 and every other control's to 0.
    void selectControl(GNControl* control);
    // The first control whose integer value is not 0, or null.
    GNControl* getSelectedControl();
    // Its index among the controls, or -1.
    int32_t getSelectedIndex();
    // -1 sets every control's value to -1 (none chosen); other indices
    // select that control. Raises outside -1 .. count - 1.
    void selectControlAtIndex(int32_t index);
    // A number selects that index, null chooses none; anything else is
    // logged and ignored.
    void setObjectValue(GNObject* value);
    // Receives the group's action; also the next responder. Retained.
    void setResponder(GNResponder* responder);
    GNResponder* getResponder() { return _responder; }

    GNResponder* getNextResponder() override;
    void performAction(GNAction* action) override;
    void disconnect() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void setIntValueOfEveryControl(int32_t value);

    GNRef<GNString> _actionName;
    GNRef<GNList> _controls;
    GNRef<GNResponder> _responder;
};
