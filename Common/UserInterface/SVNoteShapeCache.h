#pragma once

#include "GNFoundation/GNRef.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class GNImage;
class SVAppearance;

// Finished note shapes (glow layers and outline) kept as pictures. A note
// drawn again as it was, wherever it now lies by whole pixels, is then one
// copy of its picture instead of a dozen filled and stroked paths: what a
// drag step and a repaint redraw most. A shape is found again by everything
// that decides its pixels: its half thicknesses, middle and layer count, the
// colours of its layers and outline, and the fraction of a pixel at which
// the current transform places it. Bounded by count and by pixels; the
// shapes drawn longest ago go first. User-interface thread only.
class SVNoteShapeCache {
public:
    // A note shape as SVAppearance::fillNoteGlow and strokeNoteOutline draw
    // it over the columns 0 .. end - 1 (halfWidths holds at least end
    // values): layers + 2 glow layers from the colour table's fraction start
    // over the span, none when layers is negative, then the outline in the
    // colour at start.
    struct Shape {
        const float* halfWidths = nullptr;
        int32_t end = 0;
        float middle = 0;
        int32_t layers = -1;
        float start = 0;
        float span = 0;
    };

private:
    struct Entry {
        uint64_t hash = 0;
        std::vector<float> halfWidths;
        std::vector<float> colours;
        float middle = 0;
        int32_t layers = 0;
        float phaseX = 0;
        float phaseY = 0;
        // Where the picture's top-left pixel lies from the shape's origin,
        // in whole pixels.
        int32_t left = 0;
        int32_t top = 0;
        int64_t pixels = 0;
        GNRef<GNImage> picture;
    };
    using Entries = std::list<Entry>;

public:
    // What a caller keeps of the shape it drew last, so that drawing it
    // again finds its picture without hashing and comparing the half
    // thicknesses and colours. It holds while the cache forgot no picture
    // (nor was cleared) since, the colour table is current and the shape
    // comes with the same half-thickness array, columns, middle, layers,
    // colour fractions and fraction of a pixel. The caller keeps the
    // values of that array as they were, or forgets the reminder.
    struct Reminder {
        void forget() { generation = 0; }

    private:
        friend class SVNoteShapeCache;
        uint64_t generation = 0;
        Entries::iterator entry {};
        const float* halfWidths = nullptr;
        int32_t end = 0;
        float middle = 0;
        int32_t layers = 0;
        float start = 0;
        float span = 0;
        float phaseX = 0;
        float phaseY = 0;
    };

    static constexpr size_t kMostShapes = 4096;
    static constexpr int64_t kMostPixels = int64_t(8) << 20;
    // The widest and highest shape kept: a longer one is drawn as paths,
    // only where the clip needs it.
    static constexpr int32_t kWidestShape = 1024;
    static constexpr int32_t kHighestShape = 512;

    explicit SVNoteShapeCache(size_t mostShapes = kMostShapes, int64_t mostPixels = kMostPixels);
    ~SVNoteShapeCache();
    SVNoteShapeCache(const SVNoteShapeCache&) = delete;
    SVNoteShapeCache& operator=(const SVNoteShapeCache&) = delete;

    // Draws the columns first .. end - 1 of the shape (and the margin its
    // edges reach into beside them) at the current context's origin from
    // its picture, making the picture first when none is kept; the colours
    // come from the appearance's table. Answers false, drawing nothing, when
    // there is no current context or it does not draw pixels (a context
    // that records the paths), the current transform scales or turns, or
    // the shape is empty or too large to keep: the caller draws the paths.
    // With a reminder, the shape it remembers is drawn from its picture
    // straight away; it then remembers the shape drawn.
    bool draw(SVAppearance* appearance, const Shape& shape, int32_t first, int32_t end,
        Reminder* reminder = nullptr);
    // Forgets every picture: a look that changes.
    void clear();

    size_t getCount() const { return _entries.size(); }
    int64_t getPixelCount() const { return _pixels; }
    // The pictures made since the cache was created.
    int64_t getMadeCount() const { return _made; }

private:
    bool matches(const Entry& entry, const Shape& shape, const std::vector<float>& colours, float phaseX,
        float phaseY) const;
    Entry* make(SVAppearance* appearance, const Shape& shape, std::vector<float>& colours, float phaseX, float phaseY,
        uint64_t hash);
    void forget(Entries::iterator entry);
    void drawPicture(const Entry& entry, int32_t first, int32_t end, float phaseX, float phaseY);

    size_t _mostShapes;
    int64_t _mostPixels;
    // Most recently drawn first.
    Entries _entries;
    std::unordered_map<uint64_t, Entries::iterator> _byHash;
    int64_t _pixels = 0;
    int64_t _made = 0;
    // Changes whenever a picture is forgotten: reminders of an older one no
    // longer hold. Unique over every cache of the run.
    uint64_t _generation;
    // The colours of the shape being looked up, kept to spare a vector per
    // draw.
    std::vector<float> _colours;
};
