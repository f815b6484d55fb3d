#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;

// Writes and reads a sequence of tagged values over a GNData: one tag byte
// naming the type ("i" for a 32-bit int, "f" for a float), then the value
// big-endian. Small records (the parameter state of audio processors) are
// kept this way. The data stays locked while the stream uses it. What stands
// here so far is the memory mode with ints and floats.
class GNTypedStream : public GNObject {
    GN_DECLARE_CLASS(GNTypedStream)
public:
    // Null makes a new data. Each answers the stream.
    GNTypedStream* initForWritingWithData(GNData* data);
    GNTypedStream* initForReadingWithData(GNData* data);
    // Cuts the data to what was written.
    void finishWriting();

    bool writeInt(int32_t value);
    bool writeFloat(float value);
    // False, consuming nothing, when the next value is missing or of another
    // type; a float where another type is stored is logged.
    bool readInt(int32_t* value);
    bool readFloat(float* value);

    GNData* getData();

protected:
    void releaseObjects() override;

private:
    bool writeTagged(char tag, uint32_t bits);
    bool readTagged(char tag, uint32_t* bits);
    void attach(GNData* data);

    int32_t _position = 0;
    GNRef<GNData> _data;
};
