/*
 * Answers questions about one command by asking whichever of its possible origins is still there.
 * The matrix, menu item and sender are weak references, so they are tested at the moment of the
 * call, and an origin that has been freed is passed over like one that was never set. The name and
 * the arguments are owned by the action itself.
 */
#include "GNUserInterface/GNAction.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNMatrixController.h"
#include "GNUserInterface/GNMenuItem.h"

GN_DEFINE_CLASS(GNAction, GNObject) { }

GNAction* GNAction::createWithName(GNString* name)
{
    GNOwned<GNAction> action = GNAction::allocAndInit();
    action->setName(name);
    return action.autorelease();
}

void GNAction::releaseObjects()
{
    _name.reset();
    _arguments.reset();
    GNObject::releaseObjects();
}

void GNAction::setName(GNString* name)
{
    GN_ASSERT_TEXT(name, "name");
    _name = name;
}

void GNAction::setMenuItem(GNMenuItem* menuItem)
{
    _menuItem = menuItem;
}

void GNAction::setSender(GNResponder* sender)
{
    _sender = sender;
}

void GNAction::setMatrix(GNMatrixController* matrix)
{
    _matrix = matrix;
}

// The first origin found alive decides, even when its own answer is null: a live matrix without an
// action name hides the menu item's name.
GNString* GNAction::getName()
{
    if (_name)
        return _name;
    if (GNMatrixController* matrix = _matrix.get())
        return matrix->getActionName();
    if (GNMenuItem* item = _menuItem.get())
        return item->getActionName();
    if (auto* control = dynamic_cast<GNControl*>(_sender.get()))
        return control->getActionName();
    return nullptr;
}

GNMenuItem* GNAction::getMenuItem()
{
    return _menuItem.get();
}

GNResponder* GNAction::getSender()
{
    return _sender.get();
}

GNMatrixController* GNAction::getMatrix()
{
    return _matrix.get();
}

int32_t GNAction::getIntValue()
{
    if (GNMatrixController* matrix = _matrix.get())
        return matrix->getSelectedIndex();
    if (auto* control = dynamic_cast<GNControl*>(_sender.get()))
        return control->getIntValue();
    return 0;
}

// The matrix is not consulted here: an action that has only a matrix, with index 2 selected, gives
// 2 from getIntValue but 0 from this method.
float GNAction::getFloatValue()
{
    if (auto* control = dynamic_cast<GNControl*>(_sender.get()))
        return control->getFloatValue();
    return 0;
}

int32_t GNAction::getTag()
{
    if (auto* control = dynamic_cast<GNControl*>(_sender.get()))
        return control->getTag();
    if (GNMenuItem* item = _menuItem.get())
        return item->getTag();
    return 0;
}

GNString* GNAction::getTitle()
{
    if (auto* control = dynamic_cast<GNControl*>(_sender.get()))
        return control->getTitle();
    if (GNMenuItem* item = _menuItem.get())
        return item->getTitle();
    return nullptr;
}

GNDictionary* GNAction::getArguments()
{
    if (!_arguments)
        _arguments = GNDictionary::allocAndInit();
    return _arguments;
}
