/*
 * The base read raises, so a usable binding has to override it.
 */
#include "GNFoundation/GNKeyValueGetBinding.h"

#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(GNKeyValueGetBinding, GNObject) { }

GNObject* GNKeyValueGetBinding::getValueForObject(GNObject*)
{
    GN_NOT_IMPLEMENTED();
    return nullptr;
}
