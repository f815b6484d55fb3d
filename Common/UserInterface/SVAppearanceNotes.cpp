// The note shapes of the engine's colour scheme.
#include "Common/UserInterface/SVAppearance.h"

#include "Common/UserInterface/SVNoteShapeCache.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The start of the colour table's range for unselected notes.
float unselectedNoteLightness()
{
    // A missing value and one that is not a number both come out of the cast as null, so either
    // gives 0.9.
    GNObject* value = GNPreferences::getSharedPreferences()->getObjectForKey(
        GNString::createStaticWithConstCString("SVUnselectedNoteLightness"));
    auto* number = dynamic_cast<GNNumber*>(value);
    return number ? number->getFloatValue() : 0.9f;
}

// An empty path for one note figure. The glow layers and outlines of every
// note drawn reuse it, so that a repaint makes no path per figure. The user
// interface thread draws notes, one figure at a time; shared for the whole
// run.
GNDrawPath* emptyNotePath()
{
    // The pointer keeps the path for the whole run. Each call empties that same path, so a caller
    // must have drawn its figure before anything else asks for one.
    static GNDrawPath* const path = GNDrawPath::allocAndInit().detach();
    path->removeAllPoints();
    return path;
}

// The columns between the points of glow layer j: (j + 1)^0.7 as a whole
// number, at least 1. Worked out once for the layers a note can have.
int32_t glowLayerStep(int32_t j)
{
    // Filled at the first call. Layer 0 gives 1, layer 2 gives 3^0.7 = 2.16 and so 2, layer 9
    // gives 10^0.7 = 5.01 and so 5: inner layers are drawn with fewer points.
    static const auto steps = [] {
        std::array<int32_t, 64> made {};
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = std::max(1, static_cast<int32_t>(std::pow(float(i + 1), 0.7f)));
        return made;
    }();
    if (j >= 0 && static_cast<size_t>(j) < steps.size())
        return steps[static_cast<size_t>(j)];
    // Layers past the table use the same formula, so the step does not jump at its end.
    return std::max(1, static_cast<int32_t>(std::pow(float(j + 1), 0.7f)));
}

// Compares the four values exactly, so the marker must arrive here unchanged; a rectangle moved or
// rounded on the way counts as a real clip.
bool isUnsetClip(GNRect clip)
{
    return clip.origin.x == GNUnsetClipRect.origin.x && clip.origin.y == GNUnsetClipRect.origin.y
        && clip.size.width == GNUnsetClipRect.size.width && clip.size.height == GNUnsetClipRect.size.height;
}

} // namespace

void SVAppearance::drawNoteBlob(float width, float height, const float* halfWidths, int32_t style, bool flat,
    bool filled, float amplitudeScale, float pixelsPerCent, GNRect clip)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    // The colour table range: where it starts (m) and how far the glow runs (o).
    float m = 0;
    float o = 1;
    bool layered = true;
    if (filled) {
        switch (style) {
        case 0:
            // The range ends at 1 whatever the preference: with 0.9 the glow starts at 0.72 and
            // spans the remaining 0.28.
            m = 0.8f * unselectedNoteLightness();
            o = 1 - m;
            break;
        case 1: break;
        case 2:
            // A flat selected note becomes an outline without glow instead of a line. The glow
            // flag must be taken before flat is cleared, or the glow would come back.
            layered = !flat;
            flat = false;
            o = 0.5f;
            break;
        case 3:
            m = 0.4f;
            o = 0.6f;
            break;
        default: flat = false; break;
        }
    } else {
        // Flat is left alone here, so an unfilled muted note is still the line along the middle.
        layered = false;
        o = 0.5f;
    }
    // Handed on as the exclusive end of the shape: a width of 100 gives 99, so the columns 0 to 98
    // are drawn.
    const int32_t last = static_cast<int32_t>(width) - 1;
    int32_t first = 0;
    int32_t end = last;
    if (!isUnsetClip(clip)) {
        const float clipStart = clip.origin.x;
        const float clipEnd = clip.origin.x + clip.size.width;
        if (clipEnd < 0 || clipStart > float(last))
            return;
        // For a width of 100 and a clip from 20 to 50 the columns 15 to 54 are drawn. The limits
        // keep the reads of halfWidths inside the array at both ends.
        first = std::max(0, static_cast<int32_t>(clipStart) - 5);
        end = std::min(last, static_cast<int32_t>(clipEnd) + 5);
    }
    const float middle = height / 2;
    context->setLineWidth(1);
    // Comes before the test of halfWidths, since the line needs no outline values; a flat note may
    // pass null.
    if (flat) {
        context->setColor(getNoteColorAtFraction(m));
        GNDrawPath* line = emptyNotePath();
        line->moveTo(0, middle);
        line->lineTo(float(last), middle);
        context->strokeDrawPath(line);
        return;
    }
    // A width below 1 leaves end at -1 and first at 0, so nothing is drawn.
    if (!halfWidths || end < first)
        return;
    if (end == first) {
        // A note one column wide: the paths below run between two columns,
        // so its one envelope value is drawn as the column itself.
        context->setColor(getNoteColorAtFraction(m));
        context->fillRect(float(first), middle - halfWidths[first], 1, 2 * halfWidths[first]);
        return;
    }
    // The count grows with the square root of the scale: an amplitude scale of 1 with 6 pixels per
    // cent gives sqrt(9) = 3 layers. A scale of 0 still has a glow, because only a negative count
    // turns it off.
    const int32_t layers = layered ? static_cast<int32_t>(std::sqrt(1.5f * amplitudeScale * pixelsPerCent)) : -1;
    drawNoteShape(halfWidths, last, middle, layers, m, o, first, end);
}

void SVAppearance::drawNoteShape(const float* halfWidths, int32_t end, float middle, int32_t layers, float start,
    float span, int32_t first, int32_t visibleEnd, SVNoteShapeCache::Reminder* reminder)
{
    // Describes the whole shape from column 0, not just the visible part; the needed columns go to
    // the cache separately.
    const SVNoteShapeCache::Shape shape { halfWidths, end, middle, layers, start, span };
    // True means the shape is already on the context. Otherwise, or without a cache, the paths
    // below draw it.
    if (_noteShapes && _noteShapes->draw(this, shape, first, visibleEnd, reminder))
        return;
    if (layers >= 0)
        fillNoteGlow(halfWidths, first, visibleEnd, middle, layers, start, span);
    // Stroked after the fill, so that the glow does not cover the line.
    strokeNoteOutline(halfWidths, first, visibleEnd, middle, start);
}

// Paints from the thickest shape to the thinnest, each over the one before, which leaves bands of
// colour from the edge to the middle. The array must hold at least end values.
void SVAppearance::fillNoteGlow(const float* halfWidths, int32_t first, int32_t end, float middle, int32_t layers,
    float start, float span)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    // A figure one column wide has no area: Cairo would draw nothing for it.
    if (!halfWidths || end < 1 || end - 1 <= first)
        return;
    for (int32_t j = 0; j <= layers + 1; ++j) {
        const int32_t step = glowLayerStep(j);
        // With 3 layers, j runs from 0 to 4 and v takes 0, 0.2, 0.4, 0.6 and 0.8. The weights fall
        // from 1 to 0.2, so even the innermost shape keeps some thickness and the colour stops
        // short of start + span.
        const float v = float(j) / float(layers + 2);
        const float weight = 1 - v;
        context->setColor(getNoteColorAtFraction(start + span * v));
        GNDrawPath* glow = emptyNotePath();
        glow->moveTo(float(first), middle);
        for (int32_t x = first; x < end; x += step)
            glow->lineTo(float(x), middle + halfWidths[x] * weight);
        // A coarse step can miss the last column: from 0 to an end of 9 in steps of 3 it visits 0,
        // 3 and 6. This point adds column 8, so all layers reach the same right edge.
        glow->lineTo(float(end - 1), middle + halfWidths[end - 1] * weight);
        glow->lineTo(float(end - 1), middle - halfWidths[end - 1] * weight);
        for (int32_t x = end - 1; x >= first; x -= step)
            glow->lineTo(float(x), middle - halfWidths[x] * weight);
        glow->lineTo(float(first), middle);
        context->fillDrawPath(glow);
    }
}

// Visits each column, unlike the glow, because the line shows the exact envelope. It runs along
// one side, crosses the middle at the last column and comes back along the other.
void SVAppearance::strokeNoteOutline(const float* halfWidths, int32_t first, int32_t end, float middle, float start)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    if (!halfWidths || end < 1)
        return;
    // Set here as well, so the result does not depend on the width the caller left in the context.
    context->setLineWidth(1);
    context->setColor(getNoteColorAtFraction(start));
    GNDrawPath* outline = emptyNotePath();
    outline->moveTo(float(first), middle);
    for (int32_t x = first; x < end; ++x)
        outline->lineTo(float(x), middle + halfWidths[x]);
    outline->lineTo(float(end - 1), middle);
    for (int32_t x = end - 1; x >= first; --x)
        outline->lineTo(float(x), middle - halfWidths[x]);
    outline->lineTo(float(first), middle);
    context->strokeDrawPath(outline);
}

void SVAppearance::drawNoteFrame(float width, float height, const float* halfWidths, int32_t style, bool flat,
    bool filled, float amplitudeScale, float pixelsPerCent)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "this != 0");
    // The clip limits the work to the columns being repainted.
    drawNoteBlob(width, height, halfWidths, style, flat, filled, amplitudeScale, pixelsPerCent,
        context->getClipRect());
}

void SVAppearance::drawNoteFrameInRect(GNRect frame, const std::vector<float>& halfWidths, int32_t style, bool flat,
    bool filled, float amplitudeScale, float pixelsPerCent)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "this != 0");
    // Moves the origin to the frame's corner, since the drawing below starts at x = 0.
    context->translateBy(frame.origin.x, frame.origin.y);
    drawNoteFrame(frame.size.width, frame.size.height, halfWidths.empty() ? nullptr : halfWidths.data(), style, flat,
        filled, amplitudeScale, pixelsPerCent);
    // Takes back only the shift; colour and line width stay as the drawing left them.
    context->translateBy(-frame.origin.x, -frame.origin.y);
}

void SVAppearance::drawAmplitudeCurve(float width, float height, const float* halfWidths, int32_t valueCount,
    float stretch, GNRect clip)
{
    (void)clip;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    // The last column itself, not an end: a width of 100 gives 98, the same last column that
    // drawNoteBlob draws.
    const int32_t last = static_cast<int32_t>(width) - 2;
    // A stretch of 0 or less would break the division below, and an empty array would leave no
    // value to clamp to.
    if (!halfWidths || valueCount <= 0 || last < 0 || stretch <= 0)
        return;
    const float middle = height / 2;
    // With a stretch of 2, columns 98 and 99 both read value 49. Columns beyond the values repeat
    // the last one: 50 values at a stretch of 1.5 give index 65 for column 98, which is held at
    // 49.
    auto valueAt = [&](int32_t x) { return halfWidths[std::min(valueCount - 1, static_cast<int32_t>(float(x) / stretch))]; };
    context->setLineWidth(1);
    context->setColor(getNoteColorAtFraction(0));
    GNDrawPath* outline = emptyNotePath();
    outline->moveTo(0, middle);
    for (int32_t x = 0; x <= last; ++x)
        outline->lineTo(float(x), middle + valueAt(x));
    outline->lineTo(float(last), middle);
    for (int32_t x = last; x >= 0; --x)
        outline->lineTo(float(x), middle - valueAt(x));
    outline->lineTo(0, middle);
    context->strokeDrawPath(outline);
}

void SVAppearance::drawNoteOverlay(float width, float height, const float* halfWidths, int32_t valueCount,
    float stretch)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "this != 0");
    drawAmplitudeCurve(width, height, halfWidths, valueCount, stretch, context->getClipRect());
}

void SVAppearance::strokePitchCurve(GNDrawPath* path, bool selected)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GN_ASSERT_TEXT(context, "a current graphics context");
    // The wide line must come first, so the narrow one lies on top and the rest shows as a border
    // of one pixel on either side. The line width is left at 1.
    context->setLineWidth(3);
    context->setColor(selected ? GNColor::getColorWithRGB(1, 0.5f, 0.5f) : getNoteColorAtFraction(0.9f));
    context->strokeDrawPath(path);
    context->setLineWidth(1);
    context->setColor(selected ? GNColor::getColorWithRGB(1, 0, 0) : getNoteColorAtFraction(0));
    context->strokeDrawPath(path);
}
