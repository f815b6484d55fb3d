#include "Orvo/OVRasterCache.h"

#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cstring>

OVRasterCache::OVRasterCache() = default;

OVRasterCache::~OVRasterCache() = default;

// FNV-1a over eight bytes at a time: an outline's key holds a value per
// column, and every redraw of every note hashes one.
uint64_t OVRasterCache::hashOf(const std::vector<uint8_t>& key)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= key.size(); i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, sizeof word);
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 29;
    }
    for (; i < key.size(); ++i)
        hash = (hash ^ key[i]) * 0x100000001B3ull;
    return hash;
}

// Equal hashes of different drawings must not share a raster: the keys
// themselves decide.
OVRasterCache::Raster OVRasterCache::find(const std::vector<uint8_t>& key)
{
    auto found = _entries.find(hashOf(key));
    if (found == _entries.end() || found->second.key != key)
        return Raster { nullptr, 0, 0 };
    found->second.lastUse = ++_uses;
    return Raster { found->second.image.get(), found->second.left, found->second.top };
}

void OVRasterCache::insert(const std::vector<uint8_t>& key, Raster raster)
{
    if (!raster.image)
        return;
    const GNSize size = raster.image->getSize();
    Entry entry { key, {}, raster.left, raster.top,
        static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4, ++_uses };
    entry.image = raster.image;
    const uint64_t hash = hashOf(key);
    if (auto old = _entries.find(hash); old != _entries.end()) {
        _bytes -= old->second.bytes;
        _entries.erase(old);
    }
    _bytes += entry.bytes;
    _entries.emplace(hash, std::move(entry));
    if (_bytes > kByteBudget)
        evictLeastRecentlyUsed();
}

// Down to three quarters of the budget, so that a run of new drawings (a
// drag that resizes notes) does not evict at every one.
void OVRasterCache::evictLeastRecentlyUsed()
{
    std::vector<std::pair<uint64_t, uint64_t>> byUse;  // last use, hash
    byUse.reserve(_entries.size());
    for (const auto& [hash, entry] : _entries)
        byUse.emplace_back(entry.lastUse, hash);
    std::sort(byUse.begin(), byUse.end());
    for (const auto& [use, hash] : byUse) {
        if (_bytes <= kByteBudget / 4 * 3)
            break;
        auto entry = _entries.find(hash);
        _bytes -= entry->second.bytes;
        _entries.erase(entry);
    }
}

void OVRasterCache::clear()
{
    _entries.clear();
    _bytes = 0;
}
