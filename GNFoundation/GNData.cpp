#include "GNFoundation/GNData.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"

#include <cstring>

GN_DEFINE_CLASS(GNData, GNObject) { }

GNData* GNData::createWithBytes(const void* bytes, int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    GN_ASSERT_TEXT(length == 0 || bytes, "bytes");
    GNData* data = GNData::create();
    data->setBytes(bytes, length);
    return data;
}

GNData* GNData::createWithLength(int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    GNData* data = GNData::create();
    data->setLength(length);
    return data;
}

GNData* GNData::createWithData(GNData* data)
{
    if (!data)
        return createWithLength(0);
    return createWithBytes(data->getLength() ? data->bytes() : nullptr, data->getLength());
}

GNData::~GNData()
{
    if (_memory)
        GNMemoryFree(_memory);
}

int64_t GNData::getLength() const
{
    return _memory ? _memory->size : 0;
}

void* GNData::bytes()
{
    if (!_memory) {
        GNLog("GNData::bytes(). Data object doesn't have alloced memory yet.");
        return nullptr;
    }
    return GNMemoryGetPointer(_memory);
}

const void* GNData::bytes() const
{
    return const_cast<GNData*>(this)->bytes();
}

void GNData::lock()
{
    if (_memory)
        GNMemoryLock(_memory);
}

void GNData::unlock()
{
    if (_memory)
        GNMemoryUnlock(_memory);
}

void GNData::setLength(int64_t length)
{
    if (_memory) {
        if (GNMemoryIsLocked(_memory)) {
            GNFatalError("GNData: Cannot change size while beeing locked.");
            return;
        }
        const int64_t oldLength = _memory->size;
        GNMemorySetSize(_memory, length);
        if (length > oldLength)
            std::memset(static_cast<char*>(GNMemoryGetPointer(_memory)) + oldLength, 0,
                static_cast<size_t>(length - oldLength));
        return;
    }
    if (length == 0)
        return;
    _memory = GNAllocateMemoryWithSize(length);
    std::memset(GNMemoryGetPointer(_memory), 0, static_cast<size_t>(length));
}

void GNData::setBytes(const void* bytes, int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    if (length == 0)
        return;
    GN_ASSERT_TEXT(bytes, "bytes");
    setLength(length);
    lock();
    std::memmove(this->bytes(), bytes, static_cast<size_t>(length));
    unlock();
}

void GNData::appendBytes(const void* someBytes, int64_t length)
{
    GN_ASSERT_TEXT(someBytes, "someBytes");
    if (length <= 0)
        return;
    const int64_t oldLength = getLength();
    // Bytes of this very data move when the block grows: keep their offset.
    const char* block = _memory ? static_cast<const char*>(GNMemoryGetPointer(_memory)) : nullptr;
    const char* source = static_cast<const char*>(someBytes);
    const bool inside = block && source >= block && source < block + oldLength;
    const int64_t offset = inside ? source - block : 0;
    setLength(oldLength + length);
    lock();
    char* start = static_cast<char*>(bytes());
    std::memmove(start + oldLength, inside ? start + offset : source, static_cast<size_t>(length));
    unlock();
}

void GNData::appendData(GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    if (data->getLength() == 0)
        return;
    data->lock();
    appendBytes(data->bytes(), data->getLength());
    data->unlock();
}

void GNData::setImmutable()
{
    _mutable = false;
}

bool GNData::isMutable()
{
    return _mutable;
}
