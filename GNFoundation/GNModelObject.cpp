#include "GNFoundation/GNModelObject.h"

GN_DEFINE_CLASS(GNModelObject, GNObject) { }

bool GNModelObject::hasSuperobject()
{
    return false;
}

GNModelObject* GNModelObject::getSuperobject()
{
    return nullptr;
}
