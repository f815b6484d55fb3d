/*
 * Builds a named action whose argument dictionary is made empty at initialization, so callers can
 * add arguments at once.
 */
#include "GNAudio/GNMidiControllerAction.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNMidiControllerAction, GNObject) { }

GNMidiControllerAction* GNMidiControllerAction::createWithName(GNString* name)
{
    // An action made here has a name; the arguments come from initObject through create.
    GN_ASSERT(name);
    GNMidiControllerAction* action = create();
    action->_name = name;
    return action;
}

void GNMidiControllerAction::initObject()
{
    GNObject::initObject();
    _arguments = GNDictionary::allocAndInit();
}

void GNMidiControllerAction::releaseObjects()
{
    _name.reset();
    _arguments.reset();
    GNObject::releaseObjects();
}
