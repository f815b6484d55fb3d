#pragma once

#include "GNFoundation/GNObject.h"

class GNString;

// The one object that stands for "no value" where a collection cannot hold a
// null pointer. Any thread may ask for it.
class GNNull : public GNObject {
    GN_DECLARE_CLASS(GNNull)
public:
    // The shared instance: created on the first request, never released.
    static GNNull* getNull();

    // "null".
    GNString* getObjectDescription() override;
};
