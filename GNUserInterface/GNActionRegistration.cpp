/*
 * Fills in one action's registration and hands it out autoreleased. The shortcut stays text: the
 * key event is requested from GNEvent at each call and not stored here.
 */
#include "GNUserInterface/GNActionRegistration.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"

GN_DEFINE_CLASS(GNActionRegistration, GNObject)
{
    declaration.attribute("_title", &GNActionRegistration::_title, "GNString")
        .attribute("_actionName", &GNActionRegistration::_actionName, "GNString")
        .attribute("_defaultShortCut", &GNActionRegistration::_defaultShortCut, "GNString");
}

// The owned reference holds the object while its fields are set. After autorelease the caller's
// pool owns it, so a caller that keeps it must hold its own reference.
GNActionRegistration* GNActionRegistration::createWithValues(GNString* actionName, GNString* title,
    GNString* defaultShortCut, GNDictionary* argumentDescription, GNList* eventTypes)
{
    GNOwned<GNActionRegistration> registration = GNActionRegistration::allocAndInit();
    registration->_actionName = actionName;
    registration->_title = title;
    registration->_defaultShortCut = defaultShortCut;
    registration->_argumentDescription = argumentDescription;
    registration->_eventTypes = eventTypes;
    return registration.autorelease();
}

void GNActionRegistration::releaseObjects()
{
    _title.reset();
    _actionName.reset();
    _defaultShortCut.reset();
    _argumentDescription.reset();
    _eventTypes.reset();
    GNObject::releaseObjects();
}

GNEvent* GNActionRegistration::getDefaultShortCutEvent()
{
    // Tests for null and not for length, so an empty description still goes on to GNEvent.
    if (!_defaultShortCut)
        return nullptr;
    return GNEvent::getKeyEventForKeyDescription(_defaultShortCut);
}
