#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNControl;
class GNList;
class GNString;

// Makes existing controls behave as one radio-button group that sends one
// action name. So far it holds what actions ask of the group that sent them:
// its action name and which control is selected; gathering, selecting and
// forwarding join it with the controls. User-interface thread only.
class GNMatrixController : public GNResponder {
    GN_DECLARE_CLASS(GNMatrixController)
public:
    // Retained.
    void setActionName(GNString* actionName);
    GNString* getActionName();
    // Appends a control to the group (retained).
    void addControl(GNControl* control);
    // The first control whose integer value is not 0, or null.
    GNControl* getSelectedControl();
    // Its index among the controls, or -1.
    int32_t getSelectedIndex();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _actionName;
    GNRef<GNList> _controls;
};
