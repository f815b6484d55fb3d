#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNFile;
class GNString;

// Writes and reads a sequence of tagged values: one tag byte naming the type,
// then the value big-endian. "i" a 32-bit int, "f" a float, "d" a double, "c"
// a char, "*" a string (an int value with the length n, then n 8-bit
// characters) and "b" a byte block (the same with bytes). The binary archiver
// and unarchiver write whole object graphs through it; small records (the
// parameter state of audio processors) use it directly. A stream works on a
// GNData in memory, which stays locked while the stream uses it, or on a
// GNFile; both carry the same bytes.
//
// Reads never raise: a value of another type, a length that runs past the
// end or the end itself make them answer false, with a log line for the
// types that have one. A read that fails on its tag consumes nothing.
class GNTypedStream : public GNObject {
    GN_DECLARE_CLASS(GNTypedStream)
public:
    // Null makes a new data. Each answers the stream.
    GNTypedStream* initForWritingWithData(GNData* data);
    // Starts the file at position 0; null for a null file.
    GNTypedStream* initForWritingWithFile(GNFile* file);
    GNTypedStream* initForReadingWithData(GNData* data);
    // Reads from where the caller has put the file; null for a null file.
    GNTypedStream* initForReadingWithFile(GNFile* file);
    // Cuts the data to what was written; nothing in file mode.
    void finishWriting();

    bool writeInt(int32_t value);
    bool writeFloat(float value);
    bool writeDouble(double value);
    bool writeChar(char value);
    // The string's 8-bit form.
    bool writeString(GNString* string);
    bool writeBytes(const void* bytes, int32_t length);

    bool readInt(int32_t* value);
    bool readFloat(float* value);
    bool readDouble(double* value);
    bool readChar(char* value);
    // Sets the mutable string to the stored text.
    bool readString(GNString* string);
    // A block of exactly that length; another length is refused and logged.
    bool readBytes(void* bytes, int32_t length);
    // A new block from GNMalloc of the stored length, which the caller frees
    // with GNFree; null with the length -1 when it cannot be read. A length
    // beyond the end of the stream allocates nothing.
    void* readAllocatedBytes(int32_t* length);

    // The data of memory mode (null in file mode).
    GNData* getData();
    GNFile* getFile();
    // The byte position in memory mode.
    int32_t getPosition() const { return _position; }

protected:
    void releaseObjects() override;

private:
    void attachData(GNData* data);
    void detach();
    // Memory mode: makes room for n more bytes.
    bool reserve(int64_t count);
    bool writeTagged(char tag, const uint8_t* bigEndian, int32_t size);
    bool readTagged(char tag, uint8_t* bigEndian, int32_t size, const char* memoryMessage,
        const char* fileMessage);
    bool readBlockHeader(char tag, int32_t* length, const char* mismatchMessage);
    // Exactly `size` bytes from the current place, or false.
    bool readRaw(void* buffer, int64_t size);
    bool writeRaw(const void* buffer, int64_t size);
    // How many bytes are left to read.
    int64_t getRemainingLength();

    int32_t _position = 0;
    GNRef<GNData> _data;
    GNRef<GNFile> _file;
};
