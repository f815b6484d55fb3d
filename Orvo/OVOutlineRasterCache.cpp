/*
 * Keeps drawn outline images in a map from a 64-bit hash of their key, with a running byte total
 * and a use counter. A caller tries find first and, on a null image, draws the outline and hands
 * it to insert, which evicts old entries once the total passes the budget.
 */
#include "Orvo/OVOutlineRasterCache.h"

#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cstring>

// Defined here, where GNImage is a complete type; the header only declares it.
OVOutlineRasterCache::OVOutlineRasterCache() = default;

OVOutlineRasterCache::~OVOutlineRasterCache() = default;

namespace {

// FNV-1a over the bytes of a value.
template <typename T>
void mix(uint64_t& hash, const T& value)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001B3ull;
}

} // namespace

// Fields are mixed one by one, not as a whole struct, so that padding bytes and the address in
// values stay out of the hash. A field added to Key must be added here, in matches and in Entry.
uint64_t OVOutlineRasterCache::hashOf(const Key& key)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int32_t i = 0; i < key.count; ++i)
        mix(hash, key.values[i]);
    mix(hash, key.count);
    mix(hash, key.width);
    mix(hash, key.height);
    mix(hash, key.fractionX);
    mix(hash, key.fractionY);
    mix(hash, key.fillArgb);
    mix(hash, key.borderArgb);
    mix(hash, key.antialiased);
    return hash;
}

// Equal hashes of different outlines must not share a raster: the values
// themselves decide.
bool OVOutlineRasterCache::matches(const Entry& entry, const Key& key)
{
    return entry.width == key.width && entry.height == key.height && entry.fractionX == key.fractionX
        && entry.fractionY == key.fractionY && entry.fillArgb == key.fillArgb && entry.borderArgb == key.borderArgb
        && entry.antialiased == key.antialiased && entry.values.size() == static_cast<size_t>(key.count)
        && std::equal(entry.values.begin(), entry.values.end(), key.values);
}

// The image is not retained for the caller: a later insert or clear may drop the cache's
// reference. A hash shared by a different outline counts as a miss.
OVOutlineRasterCache::Raster OVOutlineRasterCache::find(const Key& key)
{
    auto found = _entries.find(hashOf(key));
    if (found == _entries.end() || !matches(found->second, key))
        return Raster { nullptr, 0, 0 };
    found->second.lastUse = ++_uses;
    return Raster { found->second.image.get(), found->second.left, found->second.top };
}

void OVOutlineRasterCache::insert(const Key& key, Raster raster)
{
    if (!raster.image)
        return;
    const GNSize size = raster.image->getSize();
    // The values are copied, as the key only points at the caller's array. The size counts four
    // bytes a pixel: 100 by 20 makes 8000.
    Entry entry { std::vector<float>(key.values, key.values + key.count), key.width, key.height, key.fractionX,
        key.fractionY, key.fillArgb, key.borderArgb, key.antialiased, {}, raster.left, raster.top,
        static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4, ++_uses };
    entry.image = raster.image;
    const uint64_t hash = hashOf(key);
    // There is one entry per hash, so a different outline with the same hash is replaced too. Its
    // bytes come off first, or the total would drift from the images kept.
    if (auto old = _entries.find(hash); old != _entries.end()) {
        _bytes -= old->second.bytes;
        _entries.erase(old);
    }
    _bytes += entry.bytes;
    _entries.emplace(hash, std::move(entry));
    if (_bytes > kByteBudget)
        evictLeastRecentlyUsed();
}

// Down to three quarters of the budget, so that a run of new outlines
// (a drag that resizes notes) does not evict at every one.
void OVOutlineRasterCache::evictLeastRecentlyUsed()
{
    // Sorting a separate list leaves the map free to be erased from. The entry just inserted has
    // the highest use and goes last, but it goes too if it alone exceeds three quarters of the
    // budget.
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

void OVOutlineRasterCache::clear()
{
    _entries.clear();
    _bytes = 0;
}
