#pragma once

#include "GNFoundation/GNRef.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class GNImage;

// The amplitude outlines the phrase editor drew last, each kept as the
// image it was drawn into, so that a redraw composites a note's outline
// instead of filling and stroking it again. A raster is found by everything
// its pixels depend on: the columns' values, the outline box, where within a
// device pixel it starts, its two colours and the antialiasing; a note
// whose outline changed (a new level, width or zoom) finds none and draws a
// new one. The least recently used rasters go when the kept images pass a
// budget of bytes. User-interface thread only.
class OVOutlineRasterCache {
public:
    // What an outline's pixels depend on.
    struct Key {
        const float* values;  // the columns the outline reads
        int32_t count;
        float width;
        float height;
        float fractionX;  // of the device origin, 0 <= f < 1
        float fractionY;
        uint32_t fillArgb;
        uint32_t borderArgb;
        bool antialiased;
    };
    // Where a raster lies: its top-left corner from the outline box's
    // origin, in whole pixels.
    struct Raster {
        GNImage* image;
        int32_t left;
        int32_t top;
    };

    static constexpr size_t kByteBudget = 16u << 20;

    OVOutlineRasterCache();
    ~OVOutlineRasterCache();
    OVOutlineRasterCache(const OVOutlineRasterCache&) = delete;
    OVOutlineRasterCache& operator=(const OVOutlineRasterCache&) = delete;

    // The raster kept for the key, or one with a null image.
    Raster find(const Key& key);
    // Keeps the image drawn for the key (retained), replacing one kept for
    // it before; the least recently used go while the budget is passed.
    void insert(const Key& key, Raster raster);
    void clear();
    int32_t getCount() const { return static_cast<int32_t>(_entries.size()); }
    size_t getByteCount() const { return _bytes; }

private:
    struct Entry {
        std::vector<float> values;
        float width;
        float height;
        float fractionX;
        float fractionY;
        uint32_t fillArgb;
        uint32_t borderArgb;
        bool antialiased;
        GNRef<GNImage> image;
        int32_t left;
        int32_t top;
        size_t bytes;
        uint64_t lastUse;
    };

    static uint64_t hashOf(const Key& key);
    static bool matches(const Entry& entry, const Key& key);
    void evictLeastRecentlyUsed();

    std::unordered_map<uint64_t, Entry> _entries;
    size_t _bytes = 0;
    uint64_t _uses = 0;
};
