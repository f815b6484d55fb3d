#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

struct GNMemoryHandle;

// The framework's byte buffer: MIDI messages, parameter states, archives.
// Its bytes live in a memory handle that counts locks; callers lock around
// every use of `bytes`, and a locked buffer cannot change its size. A new
// data holds no handle and no bytes, and is mutable. One thread changes a
// data at a time; once filled, a data may be read from any thread.
class GNData : public GNObject {
    GN_DECLARE_CLASS(GNData)
public:
    // Autoreleased. A null pointer with a positive length raises the
    // assertion exception ("bytes"), as does a negative length ("byteSize >= 0").
    static GNData* createWithBytes(const void* bytes, int64_t length);
    // Zero-filled.
    static GNData* createWithLength(int64_t length);
    static GNData* createWithData(GNData* data);

    ~GNData() override;

    int64_t getLength() const;
    // Null, with a log line, while the data holds no bytes.
    void* bytes();
    const void* bytes() const;
    void lock();
    void unlock();

    // Grows with zeros or cuts. A locked data cannot change its size (a fatal
    // error), and a data that holds bytes cannot shrink to 0.
    virtual void setLength(int64_t length);
    // Replaces the contents with a copy; a length of 0 leaves them.
    void setBytes(const void* bytes, int64_t length);
    void appendBytes(const void* bytes, int64_t length);
    void appendData(GNData* data);

    // The flag is reported, not enforced.
    virtual void setImmutable();
    bool isMutable() override;

private:
    GNMemoryHandle* _memory = nullptr;
    bool _mutable = true;
};
