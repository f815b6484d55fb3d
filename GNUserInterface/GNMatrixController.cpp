/*
 * Turns a list of separate controls into a group with one selection and one action. A grouped
 * control's action arrives at performAction, which marks the sender as selected and passes the
 * same action on to the group's responder. The selection is not stored: it is read from and
 * written to the integer values of the controls, so changing a control's value directly changes
 * the selection as well. Controls have to be inserted through the controller, because insertion
 * routes their actions here.
 */
#include "GNUserInterface/GNMatrixController.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"

GN_DEFINE_CLASS(GNMatrixController, GNResponder)
{
    declaration.attribute("_actionName", &GNMatrixController::_actionName, "GNString")
        .toManyRelationship("_controls", &GNMatrixController::_controls, "GNControl")
        .toOneRelationship("_responder", &GNMatrixController::_responder, "GNResponder")
        .sourceOwnsDestination(false);
}

namespace {

// Insertion gives controls this name and performAction accepts no other, so both have to use the
// same constant.
constexpr const char* kControlActionName = "GNControlDidAct";

} // namespace

void GNMatrixController::initObject()
{
    GNResponder::initObject();
    // The other methods use the list without a null check, so it has to exist from here until
    // releaseObjects.
    _controls = GNList::allocAndInit();
}

void GNMatrixController::releaseObjects()
{
    _actionName.reset();
    _controls.reset();
    _responder.reset();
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

void GNMatrixController::insertControlAtIndex(GNControl* control, int32_t index)
{
    // Replaces the action name and responder the control had before, so its own action no longer
    // reaches its former target directly.
    control->setActionName(GNString::createWithCString(kControlActionName));
    control->setResponder(this);
    control->setEnabled(true);
    _controls->insertObjectAtIndex(control, index);
}

void GNMatrixController::addControl(GNControl* control)
{
    insertControlAtIndex(control, _controls->getCount());
}

void GNMatrixController::addControlsToView(GNView* view)
{
    for (int32_t i = 0; i < _controls->getCount(); ++i) {
        auto* control = static_cast<GNControl*>(_controls->getObjectAtIndex(i));
        if (control->getSuperview() == view)
            continue;
        // Holds the control while it is between its old superview and the new one.
        GNRef<GNControl> keep(control);
        if (control->getSuperview())
            control->removeFromSuperview();
        view->addSubview(control);
    }
}

void GNMatrixController::removeControlsFromSuperviews()
{
    for (int32_t i = 0; i < _controls->getCount(); ++i) {
        auto* control = static_cast<GNControl*>(_controls->getObjectAtIndex(i));
        if (control->getSuperview())
            control->removeFromSuperview();
    }
}

void GNMatrixController::selectControl(GNControl* control)
{
    // With three controls and the second one passed, the values become 0, 1, 0. A control outside
    // the group, or null, matches none and sets them all to 0.
    for (int32_t i = 0; i < _controls->getCount(); ++i) {
        auto* each = static_cast<GNControl*>(_controls->getObjectAtIndex(i));
        each->setIntValue(each == control ? 1 : 0);
    }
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

void GNMatrixController::setIntValueOfEveryControl(int32_t value)
{
    for (int32_t i = 0; i < _controls->getCount(); ++i)
        static_cast<GNControl*>(_controls->getObjectAtIndex(i))->setIntValue(value);
}

void GNMatrixController::selectControlAtIndex(int32_t index)
{
    // With three controls, -1 to 2 pass both checks; with none, only -1 does.
    GN_ASSERT_TEXT(index >= -1, "selectedRow >= -1");
    GN_ASSERT_TEXT(index < _controls->getCount(), "selectedRow<_controls->getCount()");
    if (index == -1)
        setIntValueOfEveryControl(-1);
    else
        selectControl(static_cast<GNControl*>(_controls->getObjectAtIndex(index)));
}

void GNMatrixController::setObjectValue(GNObject* value)
{
    if (!value) {
        setIntValueOfEveryControl(-1);
        return;
    }
    auto* number = dynamic_cast<GNNumber*>(value);
    // Text is not converted: a string "2" leaves the selection alone.
    if (!number) {
        GNLog("GNMatrixController::setObjectValue(): Not a number !");
        return;
    }
    selectControlAtIndex(number->getIntValue());
}

void GNMatrixController::setResponder(GNResponder* responder)
{
    if (responder == _responder.get())
        return;
    // The old responder is autoreleased, not released at once, because this call may come from one
    // of its own methods.
    if (GNResponder* old = _responder.detach())
        old->autorelease();
    _responder = responder;
}

GNResponder* GNMatrixController::getNextResponder()
{
    return _responder;
}

void GNMatrixController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kControlActionName))
        return;
    // A sender that is no control leaves the selection unchanged, but the action is still passed
    // on.
    if (auto* control = dynamic_cast<GNControl*>(action->getSender()))
        selectControl(control);
    // Without a name or a responder, the action ends here and only the selection has changed.
    if (_actionName && _responder) {
        // The action's name now reads as the group's action name.
        action->setMatrix(this);
        // The action may replace the responder or disconnect the controller, so this reference
        // keeps the receiver alive until the call returns.
        GNRef<GNResponder> responder(_responder);
        responder->performAction(action);
    }
}

void GNMatrixController::disconnect()
{
    // Only the controls' references back to the controller are cut. The list itself keeps the
    // controls until releaseObjects.
    for (int32_t i = 0; i < _controls->getCount(); ++i)
        static_cast<GNControl*>(_controls->getObjectAtIndex(i))->setResponder(nullptr);
    setResponder(nullptr);
    GNResponder::disconnect();
}
