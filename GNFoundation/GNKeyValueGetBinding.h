#pragma once

#include "GNFoundation/GNObject.h"

// How one key of one class is read, found by the first object of the class
// that read it and kept in the class description, so that later reads go
// straight to the getter or the stored member.
class GNKeyValueGetBinding : public GNObject {
    GN_DECLARE_CLASS(GNKeyValueGetBinding)
public:
    // The value of the key for an object of the class: autoreleased or owned
    // by the object. The base raises "GNNotImplementedException".
    virtual GNObject* getValueForObject(GNObject* object);
};
