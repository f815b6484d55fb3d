/*
 * Keeps the blocks in a vector of format and bytes pairs that is searched from the front, so the
 * formats come out in the order they were first stored.
 */
#include "Platform/PlatformDataStore.h"

std::vector<uint32_t> PlatformDataStore::getFormats()
{
    std::vector<uint32_t> formats;
    formats.reserve(_blocks.size());
    for (const auto& [format, bytes] : _blocks)
        formats.push_back(format);
    return formats;
}

bool PlatformDataStore::getData(uint32_t format, std::vector<uint8_t>* bytes)
{
    for (const auto& [stored, block] : _blocks) {
        if (stored == format) {
            *bytes = block;
            return true;
        }
    }
    return false;
}

bool PlatformDataStore::setData(uint32_t format, const std::vector<uint8_t>& bytes)
{
    if (format == 0)
        return false;
    for (auto& [stored, block] : _blocks) {
        if (stored == format) {
            block = bytes;
            return true;
        }
    }
    // Reached only when no pair holds the format yet, so a format occurs once in the list.
    _blocks.emplace_back(format, bytes);
    return true;
}
