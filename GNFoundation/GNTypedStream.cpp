#include "GNFoundation/GNTypedStream.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"

#include <cstring>

GN_DEFINE_CLASS(GNTypedStream, GNObject) { }

namespace {
constexpr int32_t kItemSize = 5;  // tag and a 32-bit value
constexpr int32_t kReserve = 1024;
}

void GNTypedStream::attach(GNData* data)
{
    if (_data)
        _data->unlock();
    _data = data;
    _position = 0;
    _data->lock();
}

GNTypedStream* GNTypedStream::initForWritingWithData(GNData* data)
{
    attach(data ? data : GNData::createWithLength(0));
    _data->unlock();
    _data->setLength(kReserve);
    _data->lock();
    return this;
}

GNTypedStream* GNTypedStream::initForReadingWithData(GNData* data)
{
    GN_ASSERT(data);
    attach(data);
    return this;
}

void GNTypedStream::finishWriting()
{
    GN_ASSERT(_data);
    _data->unlock();
    _data->setLength(_position);
    _data->lock();
}

GNData* GNTypedStream::getData()
{
    return _data;
}

bool GNTypedStream::writeTagged(char tag, uint32_t bits)
{
    GN_ASSERT_TEXT(_data, "_data || _file");
    if (_position + kItemSize >= _data->getLength()) {
        _data->unlock();
        _data->setLength(_position + kItemSize + kReserve);
        _data->lock();
    }
    auto* at = static_cast<uint8_t*>(_data->bytes()) + _position;
    at[0] = static_cast<uint8_t>(tag);
    for (int i = 0; i < 4; ++i)
        at[1 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    _position += kItemSize;
    return true;
}

bool GNTypedStream::readTagged(char tag, uint32_t* bits)
{
    GN_ASSERT_TEXT(_data, "_data || _file");
    if (_position + kItemSize > _data->getLength())
        return false;
    const auto* at = static_cast<const uint8_t*>(_data->bytes()) + _position;
    if (at[0] != static_cast<uint8_t>(tag)) {
        if (tag == 'f')
            GNLog("GNTypedStream inconsistency: Float expected, %c read.", static_cast<char>(at[0]));
        return false;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | at[1 + i];
    *bits = value;
    _position += kItemSize;
    return true;
}

bool GNTypedStream::writeInt(int32_t value)
{
    return writeTagged('i', static_cast<uint32_t>(value));
}

bool GNTypedStream::writeFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeTagged('f', bits);
}

bool GNTypedStream::readInt(int32_t* value)
{
    GN_ASSERT_TEXT(value, "i");
    uint32_t bits;
    if (!readTagged('i', &bits))
        return false;
    *value = static_cast<int32_t>(bits);
    return true;
}

bool GNTypedStream::readFloat(float* value)
{
    GN_ASSERT_TEXT(value, "f");
    uint32_t bits;
    if (!readTagged('f', &bits))
        return false;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

void GNTypedStream::releaseObjects()
{
    if (_data)
        _data->unlock();
    _data.reset();
    GNObject::releaseObjects();
}
