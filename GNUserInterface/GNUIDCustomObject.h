#pragma once

#include "GNFoundation/GNObject.h"

// Stands in an interface definition for an object of a class the
// definition's editor does not know; the element names the class to create
// instead, so loading rarely makes one of these.
class GNUIDCustomObject : public GNObject {
    GN_DECLARE_CLASS(GNUIDCustomObject)
public:
    GNUIDCustomObject();
    ~GNUIDCustomObject() override;
};
