/*
 * Offers a single switch for the pitch transition of the selected notes. refresh sets it from the
 * state the base class works out, and performAction sends the user's choice to the melody view.
 */
#include "Common/UserInterface/SVInspectorEditPitchTrans.h"

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNSwitchButton.h"

GN_DEFINE_CLASS(SVInspectorEditPitchTrans, SVInspector)
{
    declaration.toOneRelationship("_wantsTransitionButton", &SVInspectorEditPitchTrans::_wantsTransitionButton,
        "GNControl");
}

void SVInspectorEditPitchTrans::releaseObjects()
{
    _wantsTransitionButton.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditPitchTrans::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    // The half keeps the state clear of rounding errors: 1 goes out as 1.5, and cutting off the
    // fraction gives 1 again.
    if (isActionNamed(action, "SVTakeWantsTransitionAction"))
        takeValue(action, static_cast<float>(_wantsTransitionButton->getIntValue()) + 0.5f);
    else
        passActionToDazuView(action);
}

void SVInspectorEditPitchTrans::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _wantsTransitionButton = addTransitionSwitch(0, 0);
}

int32_t SVInspectorEditPitchTrans::getInspectorType()
{
    return 4;
}

void SVInspectorEditPitchTrans::refresh(bool)
{
    if (!getDazuView() || !hasView())
        return;
    // Leaves before the transition state is asked for, so an empty selection shows as off and not
    // as mixed.
    if (getSelectedNotes()->getCount() == 0) {
        _wantsTransitionButton->setEnabled(false);
        _wantsTransitionButton->setIntValue(0);
        return;
    }
    const int32_t state = getWantsTransitionState();
    _wantsTransitionButton->setEnabled(true);
    // On and off pass through as 1 and 0; whatever else the state may be, such as 2, becomes the
    // mixed value -1.
    _wantsTransitionButton->setIntValue(state == 1 ? 1 : state == 0 ? 0 : -1);
}
