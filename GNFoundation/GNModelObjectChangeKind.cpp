/*
 * Gives kinds of change a name and an equality that works by identity among predefined kinds and
 * by name otherwise.
 */
#include "GNFoundation/GNModelObjectChangeKind.h"

#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNModelObjectChangeKind, GNObject) { }

GNOwned<GNModelObjectChangeKind> GNModelObjectChangeKind::createWithName(const char* name)
{
    GNOwned<GNModelObjectChangeKind> kind = GNModelObjectChangeKind::allocAndInit();
    kind->_name = GNString::createRetainedWithCString(name);
    kind->_predefined = true;
    return kind;
}

void GNModelObjectChangeKind::setName(GNString* name)
{
    if (_name.get() != name)
        _name = name;
}

GNString* GNModelObjectChangeKind::getName()
{
    return _name;
}

bool GNModelObjectChangeKind::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    auto* kind = dynamic_cast<GNModelObjectChangeKind*>(other);
    // Two predefined kinds both named "a" are different, since only the pointer test above can
    // make them equal. A predefined "a" and one made without createWithName and then named "a" go
    // on to the comparison of names.
    if (!kind || (_predefined && kind->_predefined))
        return false;
    // A kind without a name equals only itself.
    return _name && kind->_name && _name->isEqual(kind->_name);
}

GNString* GNModelObjectChangeKind::getObjectDescription()
{
    if (!_name)
        return GNObject::getObjectDescription();
    return GNString::createWithFormat("ChangeKind: %s", _name->getCString());
}

void GNModelObjectChangeKind::releaseObjects()
{
    _name.reset();
    GNObject::releaseObjects();
}
