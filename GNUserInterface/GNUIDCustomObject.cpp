/*
 * Defines a plain object class that adds no state or behaviour.
 */
#include "GNUserInterface/GNUIDCustomObject.h"

GN_DEFINE_CLASS(GNUIDCustomObject, GNObject) { }

GNUIDCustomObject::GNUIDCustomObject() = default;

GNUIDCustomObject::~GNUIDCustomObject() = default;
