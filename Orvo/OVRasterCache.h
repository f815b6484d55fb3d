#pragma once

#include "GNFoundation/GNRef.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class GNImage;

// Drawings the phrase editor makes again and again (a note's amplitude
// outline, a tube image stretched to a note's size), each kept as the image
// it was drawn into, so that a redraw composites it instead of drawing it
// afresh. A raster is found by the bytes of everything its pixels depend on,
// which the drawing code writes down as its key; a drawing that changed (a
// new level, width, zoom or colour) finds none and draws a new one. The
// least recently used rasters go when the kept images pass a budget of
// bytes. User-interface thread only.
class OVRasterCache {
public:
    // Where a raster lies: its top-left corner from the drawing's origin,
    // in whole pixels.
    struct Raster {
        GNImage* image;
        int32_t left;
        int32_t top;
    };

    static constexpr size_t kByteBudget = 16u << 20;

    OVRasterCache();
    ~OVRasterCache();
    OVRasterCache(const OVRasterCache&) = delete;
    OVRasterCache& operator=(const OVRasterCache&) = delete;

    // The raster kept for the key, or one with a null image.
    Raster find(const std::vector<uint8_t>& key);
    // Keeps the image drawn for the key (retained), replacing one kept for
    // it before; the least recently used go while the budget is passed.
    void insert(const std::vector<uint8_t>& key, Raster raster);
    void clear();
    int32_t getCount() const { return static_cast<int32_t>(_entries.size()); }
    size_t getByteCount() const { return _bytes; }

private:
    struct Entry {
        std::vector<uint8_t> key;
        GNRef<GNImage> image;
        int32_t left;
        int32_t top;
        size_t bytes;
        uint64_t lastUse;
    };

    static uint64_t hashOf(const std::vector<uint8_t>& key);
    void evictLeastRecentlyUsed();

    std::unordered_map<uint64_t, Entry> _entries;
    size_t _bytes = 0;
    uint64_t _uses = 0;
};
