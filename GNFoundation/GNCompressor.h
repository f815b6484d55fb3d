#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNData;
class GNString;

// The interface of data compressors, shared by class name: a coder given one
// compresses the whole archive it produces and decompresses data before it
// decodes. Both operations answer null when they fail, never partial data.
class GNCompressor : public GNObject {
    GN_DECLARE_CLASS(GNCompressor)
public:
    // The shared instance of a registered compressor class, created on the
    // first request; null for null, an unknown name and a class that is no
    // compressor.
    static GNCompressor* getSharedCompressorWithName(GNString* className);

    // Both answer new autoreleased data. The base raises
    // "GNNotImplementedException".
    virtual GNData* compressData(GNData* data);
    virtual GNData* decompressData(GNData* data);
};
