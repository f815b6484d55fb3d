/*
 * Makes rows whose name and kind key-value coding can reach, and drops both strings on release.
 */
#include "Orvo/OVPerson.h"

#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(OVPerson, GNObject)
{
    declaration.attribute("_name", &OVPerson::_name, "GNString").attribute("_kind", &OVPerson::_kind, "GNString");
}

OVPerson* OVPerson::createNamed(const char* name, const char* kind, GNEditingContext* context)
{
    OVPerson* person = OVPerson::create();
    person->_name = GNString::createWithCString(name);
    person->_kind = GNString::createWithCString(kind);
    person->_editingContext = context;
    // Comes after the fields are filled, so the context receives a complete person; with a null
    // context it stays unregistered.
    if (context)
        context->registerObject(person);
    return person;
}

void OVPerson::releaseObjects()
{
    _name.reset();
    _kind.reset();
    GNObject::releaseObjects();
}
