#include "GNUserInterface/GNMatrixController.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNControl.h"

GN_DEFINE_CLASS(GNMatrixController, GNResponder)
{
    declaration.attribute("_actionName", &GNMatrixController::_actionName, "GNString")
        .toManyRelationship("_controls", &GNMatrixController::_controls, "GNControl");
}

void GNMatrixController::initObject()
{
    GNResponder::initObject();
    _controls = GNList::allocAndInit();
}

void GNMatrixController::releaseObjects()
{
    _actionName.reset();
    _controls.reset();
    GNResponder::releaseObjects();
}

void GNMatrixController::setActionName(GNString* actionName)
{
    _actionName = actionName;
}

GNString* GNMatrixController::getActionName()
{
    return _actionName;
}

void GNMatrixController::addControl(GNControl* control)
{
    _controls->addObject(control);
}

GNControl* GNMatrixController::getSelectedControl()
{
    int32_t index = getSelectedIndex();
    return index < 0 ? nullptr : static_cast<GNControl*>(_controls->getObjectAtIndex(index));
}

int32_t GNMatrixController::getSelectedIndex()
{
    for (int32_t i = 0; i < _controls->getCount(); ++i) {
        if (static_cast<GNControl*>(_controls->getObjectAtIndex(i))->getIntValue() != 0)
            return i;
    }
    return -1;
}
