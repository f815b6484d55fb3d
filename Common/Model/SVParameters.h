#pragma once

#include "GNFoundation/GNObject.h"

// The shared object through which the note detection and the note and melody
// model reach their constants. It has no fields: the constants live with the
// code that reads them. One instance, made on first use and kept for the life
// of the process.
class SVParameters : public GNObject {
    GN_DECLARE_CLASS(SVParameters)
public:
    static SVParameters* getSharedInstance();
};
