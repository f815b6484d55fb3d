/*
 * Adds no controls of its own and forwards each action to the melody view.
 */
#include "Common/UserInterface/SVInspectorDefToneScale.h"

GN_DEFINE_CLASS(SVInspectorDefToneScale, SVInspector) { }

void SVInspectorDefToneScale::performAction(GNAction* action)
{
    passActionToDazuView(action);
}

int32_t SVInspectorDefToneScale::getInspectorType()
{
    return 22;
}
