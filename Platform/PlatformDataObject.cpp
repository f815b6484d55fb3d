/*
 * Refuses every block by default; a subclass that stores data overrides setData.
 */
#include "Platform/PlatformDataObject.h"

PlatformDataObject::~PlatformDataObject() = default;

bool PlatformDataObject::setData(uint32_t, const std::vector<uint8_t>&)
{
    return false;
}
