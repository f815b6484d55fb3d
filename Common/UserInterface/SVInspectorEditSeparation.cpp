/*
 * Adds no controls and passes each action straight on to the melody view.
 */
#include "Common/UserInterface/SVInspectorEditSeparation.h"

GN_DEFINE_CLASS(SVInspectorEditSeparation, SVInspector) { }

void SVInspectorEditSeparation::performAction(GNAction* action)
{
    passActionToDazuView(action);
}

int32_t SVInspectorEditSeparation::getInspectorType()
{
    return 10;
}
