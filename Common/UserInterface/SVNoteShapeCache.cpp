#include "Common/UserInterface/SVNoteShapeCache.h"

#include "Common/UserInterface/RKColorTable.h"
#include "Common/UserInterface/SVAppearance.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The pixels beside a shape's columns and half thicknesses that its edges
// reach into: the half-pixel grid of paths, the outline's square caps and
// its width.
constexpr int32_t kMargin = 2;

// Eight bytes a step: every note drawn hashes its half thicknesses. A
// match is confirmed by comparing the values, so the hash need only spread.
uint64_t hashBytes(uint64_t hash, const void* bytes, size_t length)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * 0x100000001b3ULL;
        hash ^= hash >> 29;
    }
    for (; length > 0; ++p, --length)
        hash = (hash ^ *p) * 0x100000001b3ULL;
    return hash;
}

template <typename T>
uint64_t hashValue(uint64_t hash, T value)
{
    return hashBytes(hash, &value, sizeof value);
}

// A generation no cache of the run had before; 0 is none.
uint64_t newGeneration()
{
    static uint64_t last = 0;
    return ++last;
}

} // namespace

SVNoteShapeCache::SVNoteShapeCache(size_t mostShapes, int64_t mostPixels)
    : _mostShapes(std::max<size_t>(1, mostShapes))
    , _mostPixels(mostPixels)
    , _generation(newGeneration())
{
}

SVNoteShapeCache::~SVNoteShapeCache() = default;

void SVNoteShapeCache::clear()
{
    _byHash.clear();
    _entries.clear();
    _pixels = 0;
    _generation = newGeneration();
}

bool SVNoteShapeCache::matches(const Entry& entry, const Shape& shape, const std::vector<float>& colours,
    float phaseX, float phaseY) const
{
    return entry.halfWidths.size() == static_cast<size_t>(shape.end) && entry.middle == shape.middle
        && entry.layers == shape.layers && entry.phaseX == phaseX && entry.phaseY == phaseY
        && entry.colours == colours
        && std::memcmp(entry.halfWidths.data(), shape.halfWidths, sizeof(float) * static_cast<size_t>(shape.end)) == 0;
}

void SVNoteShapeCache::forget(Entries::iterator entry)
{
    auto indexed = _byHash.find(entry->hash);
    if (indexed != _byHash.end() && indexed->second == entry)
        _byHash.erase(indexed);
    _pixels -= entry->pixels;
    _entries.erase(entry);
    _generation = newGeneration();
}

SVNoteShapeCache::Entry* SVNoteShapeCache::make(SVAppearance* appearance, const Shape& shape,
    std::vector<float>& colours, float phaseX, float phaseY, uint64_t hash)
{
    float thickest = 0;
    for (int32_t x = 0; x < shape.end; ++x) {
        const float h = std::fabs(shape.halfWidths[x]);
        if (!std::isfinite(h))
            return nullptr;
        thickest = std::max(thickest, h);
    }
    if (!std::isfinite(shape.middle) || shape.end > kWidestShape || 2 * thickest > float(kHighestShape))
        return nullptr;
    const auto top = static_cast<int32_t>(std::floor(shape.middle - thickest)) - kMargin;
    const auto bottom = static_cast<int32_t>(std::ceil(shape.middle + thickest)) + kMargin;
    // One column and row more for the fraction of a pixel.
    const int32_t width = shape.end + 2 * kMargin + 1;
    const int32_t height = bottom - top + 1;
    const int64_t pixels = int64_t(width) * height;
    if (pixels > _mostPixels)
        return nullptr;

    GNRef<GNImage> picture = GNRef<GNImage>::adopt(GNImage::allocAndInit().detach());
    picture->initWithSize(GNSize { float(width), float(height) });
    picture->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->saveGraphicsState();
    context->translateBy(float(kMargin) + phaseX, float(-top) + phaseY);
    if (shape.layers >= 0)
        appearance->fillNoteGlow(shape.halfWidths, 0, shape.end, shape.middle, shape.layers, shape.start, shape.span);
    appearance->strokeNoteOutline(shape.halfWidths, 0, shape.end, shape.middle, shape.start);
    context->restoreGraphicsState();
    picture->unlockFocus();
    ++_made;

    if (auto same = _byHash.find(hash); same != _byHash.end())
        forget(same->second);
    while (!_entries.empty() && (_entries.size() >= _mostShapes || _pixels + pixels > _mostPixels))
        forget(std::prev(_entries.end()));
    Entry& entry = _entries.emplace_front();
    entry.hash = hash;
    entry.halfWidths.assign(shape.halfWidths, shape.halfWidths + shape.end);
    entry.colours.swap(colours);
    entry.middle = shape.middle;
    entry.layers = shape.layers;
    entry.phaseX = phaseX;
    entry.phaseY = phaseY;
    entry.left = -kMargin;
    entry.top = top;
    entry.pixels = pixels;
    entry.picture = picture;
    _pixels += pixels;
    _byHash[hash] = _entries.begin();
    return &entry;
}

bool SVNoteShapeCache::draw(SVAppearance* appearance, const Shape& shape, int32_t first, int32_t end,
    Reminder* reminder)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !appearance || !shape.halfWidths || shape.end < 2 || end <= first)
        return false;
    // Only a context that draws pixels takes a picture; one that records or
    // passes on the paths is given the paths.
    if (!context->getPrivate() || !context->getPrivate()->canvas)
        return false;
    const auto matrix = context->getTransform()->getMatrix();
    if (matrix[0] != 1 || matrix[1] != 0 || matrix[2] != 0 || matrix[3] != 1 || !std::isfinite(matrix[4])
        || !std::isfinite(matrix[5]))
        return false;
    // The fraction of a pixel the shape lies at: its picture is drawn at it,
    // and copied to whole pixels.
    const float phaseX = matrix[4] - std::floor(matrix[4]);
    const float phaseY = matrix[5] - std::floor(matrix[5]);

    // The shape drawn last from the same array, drawn again as it was: its
    // picture is still kept (nothing was forgotten since) and its colours
    // are the table's (a table to be rebuilt clears the cache first).
    if (reminder && reminder->generation == _generation && reminder->halfWidths == shape.halfWidths
        && reminder->end == shape.end && reminder->middle == shape.middle && reminder->layers == shape.layers
        && reminder->start == shape.start && reminder->span == shape.span && reminder->phaseX == phaseX
        && reminder->phaseY == phaseY && appearance->getColorTable()
        && appearance->getColorTable()->createsColors()) {
        _entries.splice(_entries.begin(), _entries, reminder->entry);
        drawPicture(_entries.front(), first, end, phaseX, phaseY);
        return true;
    }

    _colours.clear();
    const auto addColour = [this](GNColor* colour) {
        _colours.insert(_colours.end(),
            { colour->getRed(), colour->getGreen(), colour->getBlue(), colour->getAlpha() });
    };
    for (int32_t j = 0; j <= shape.layers + 1; ++j)
        addColour(appearance->getNoteColorAtFraction(shape.start + shape.span * float(j) / float(shape.layers + 2)));
    addColour(appearance->getNoteColorAtFraction(shape.start));

    uint64_t hash = 0xcbf29ce484222325ULL;
    hash = hashBytes(hash, shape.halfWidths, sizeof(float) * static_cast<size_t>(shape.end));
    hash = hashBytes(hash, _colours.data(), sizeof(float) * _colours.size());
    hash = hashValue(hashValue(hashValue(hashValue(hash, shape.middle), shape.layers), phaseX), phaseY);
    hash = hashValue(hash, shape.end);

    Entry* entry = nullptr;
    if (auto found = _byHash.find(hash);
        found != _byHash.end() && matches(*found->second, shape, _colours, phaseX, phaseY)) {
        _entries.splice(_entries.begin(), _entries, found->second);
        entry = &_entries.front();
    } else {
        std::vector<float> colours = _colours;
        entry = make(appearance, shape, colours, phaseX, phaseY, hash);
    }
    if (!entry) {
        if (reminder)
            reminder->forget();
        return false;
    }
    // The entry drawn is the first of the list.
    if (reminder) {
        reminder->generation = _generation;
        reminder->entry = _entries.begin();
        reminder->halfWidths = shape.halfWidths;
        reminder->end = shape.end;
        reminder->middle = shape.middle;
        reminder->layers = shape.layers;
        reminder->start = shape.start;
        reminder->span = shape.span;
        reminder->phaseX = phaseX;
        reminder->phaseY = phaseY;
    }
    drawPicture(*entry, first, end, phaseX, phaseY);
    return true;
}

void SVNoteShapeCache::drawPicture(const Entry& entry, int32_t first, int32_t end, float phaseX, float phaseY)
{
    // The picture's columns under first .. end - 1 and the margin beside
    // them, copied with the origin on whole pixels.
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const GNSize size = entry.picture->getSize();
    const float from = float(std::max(0, first - kMargin - entry.left));
    const float to = std::min(size.width, float(end + kMargin + 1 - entry.left));
    if (to <= from)
        return;
    context->translateBy(-phaseX, -phaseY);
    entry.picture->compositeFromRectToPoint(GNRect { { from, 0 }, { to - from, size.height } },
        GNPoint { float(entry.left) + from, float(entry.top) }, GNCompositeSourceOver);
    context->translateBy(phaseX, phaseY);
}
