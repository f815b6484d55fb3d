// The back end of GNGraphicsContext: its drawing operations and apply hooks
// over the platform layer's Cairo canvas.

#include "GNUserInterface/GNGraphicsContext.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNImage.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformSurface.h"

#include <cmath>
#include <vector>

namespace {

// Used until applyColor has recorded a colour; the same value GNColorToARGB gives for null.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

PlatformMatrix matrixOf(GNAffineTransform* transform)
{
    std::array<float, 6> m = transform->getMatrix();
    return PlatformMatrix { m[0], m[1], m[2], m[3], m[4], m[5] };
}

PlatformTextRendering renderingForMode(int32_t mode)
{
    switch (mode) {
    case 1:
        return PlatformTextRendering::SubPixel;
    case 2:
        return PlatformTextRendering::Aliased;
    default:
        return PlatformTextRendering::Default;
    }
}

// The path of the pending points, as a temporary figure.
PlatformPath pendingPath(const GNGraphicsContextPrivate* record)
{
    PlatformPath path;
    path.addPoints(record->points.data(), record->pointTypes.data(), static_cast<int32_t>(record->points.size()));
    return path;
}

// Points and types are parallel arrays: pendingPath hands both to addPoints under one count, so
// each point must add exactly one type.
void appendPoint(GNGraphicsContextPrivate* record, float x, float y, uint8_t type)
{
    // The arrays grow in steps of 48 points.
    if (record->points.size() == record->points.capacity()) {
        record->points.reserve(record->points.size() + 48);
        record->pointTypes.reserve(record->points.size() + 48);
    }
    record->points.push_back(PlatformPathPoint { x, y });
    record->pointTypes.push_back(type);
}

} // namespace

// --- Paths ---------------------------------------------------------------------------

void GNGraphicsContext::beginPath() { }

void GNGraphicsContext::closePath() { }

void GNGraphicsContext::endPath() { }

// Starts the one figure a context holds: the built path and the pending points are dropped, so the
// figure before must have been filled or stroked by then. clear() keeps the capacity, which lets
// the next figure reuse the arrays.
void GNGraphicsContext::moveToPoint(float x, float y)
{
    _private->path.reset();
    _private->points.clear();
    _private->pointTypes.clear();
    appendPoint(_private, x, y, PlatformPathPointStart);
}

void GNGraphicsContext::moveTo(float x, float y)
{
    moveToPoint(x, y);
}

void GNGraphicsContext::lineToPoint(float x, float y)
{
    // A figure is kept in one of two forms: as pending points while it has only lines and curves,
    // and as a built path once appendArc or setPath has made one. New segments must join the form
    // in use, since fillPath and strokePath draw the path alone when there is one.
    if (_private->path)
        _private->path->addLineTo(x, y);
    else
        appendPoint(_private, x, y, PlatformPathPointLine);
}

void GNGraphicsContext::lineTo(float x, float y)
{
    lineToPoint(x, y);
}

void GNGraphicsContext::curveToPoint(float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (_private->path) {
        _private->path->addBezierTo(x1, y1, x2, y2, x3, y3);
        return;
    }
    appendPoint(_private, x1, y1, PlatformPathPointBezier);
    appendPoint(_private, x2, y2, PlatformPathPointBezier);
    appendPoint(_private, x3, y3, PlatformPathPointBezier);
}

void GNGraphicsContext::curveTo(float x1, float y1, float x2, float y2, float x3, float y3)
{
    curveToPoint(x1, y1, x2, y2, x3, y3);
}

void GNGraphicsContext::appendArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise)
{
    if (!_private->path) {
        // The pending figure joins the path; a lone start point is dropped.
        _private->path = std::make_unique<PlatformPath>();
        // The points stay in their arrays, but from now on the path is what the other methods
        // extend and draw.
        if (_private->points.size() >= 2)
            *_private->path = pendingPath(_private);
    }
    GNArcAngles angles = GNGetArcAngles(startAngle, endAngle, clockwise);
    // The platform takes the arc's bounding box: centre (50, 50) and radius 10 give the box at
    // (40, 40), 20 wide and 20 high.
    _private->path->addArc(x - radius, y - radius, 2 * radius, 2 * radius, angles.startDegrees, angles.sweepDegrees);
}

void GNGraphicsContext::setPath(GNDrawPath* path)
{
    _private->path.reset();
    // A separate path object, so later segments extend the context's figure and not the caller's.
    if (path)
        _private->path = std::make_unique<PlatformPath>(path->getPlatformPath());
}

// --- Drawing --------------------------------------------------------------------------

namespace {

// The canvas ready to fill, or null when no drawing has begun.
PlatformCanvas* fillCanvas(GNGraphicsContextPrivate* record)
{
    PlatformCanvas* canvas = record->canvas.get();
    // Set before each fill, since the canvas may hold another colour: drawTextRun puts its own
    // there and leaves it.
    if (canvas)
        canvas->setColor(record->hasColor ? record->color : kOpaqueBlack);
    return canvas;
}

PlatformCanvas* strokeCanvas(GNGraphicsContextPrivate* record, float lineWidth)
{
    PlatformCanvas* canvas = fillCanvas(record);
    // The width is passed here on use, which is why applyLineWidth has nothing to do.
    if (canvas)
        canvas->setLineWidth(lineWidth);
    return canvas;
}

} // namespace

void GNGraphicsContext::fillPath()
{
    PlatformCanvas* canvas = fillCanvas(_private);
    if (!canvas)
        return;
    // The figure is not consumed, so strokePath can outline right afterwards what fillPath has
    // filled.
    if (_private->path)
        canvas->fillPath(*_private->path);
    else
        canvas->fillPath(pendingPath(_private));
}

void GNGraphicsContext::strokePath()
{
    PlatformCanvas* canvas = strokeCanvas(_private, currentState()->lineWidth);
    if (!canvas)
        return;
    if (_private->path)
        canvas->strokePath(*_private->path);
    else
        canvas->strokePath(pendingPath(_private));
}

void GNGraphicsContext::fillDrawPath(GNDrawPath* path)
{
    PlatformCanvas* canvas = fillCanvas(_private);
    if (canvas && path)
        canvas->fillPath(path->getPlatformPath());
}

void GNGraphicsContext::strokeDrawPath(GNDrawPath* path)
{
    PlatformCanvas* canvas = strokeCanvas(_private, currentState()->lineWidth);
    if (canvas && path)
        canvas->strokePath(path->getPlatformPath());
}

void GNGraphicsContext::fillRect(float x, float y, float width, float height)
{
    GNColor* color = currentState()->color;
    // A colour that isn't plain paints the rectangle itself. If it does so through this context it
    // must first make a plain colour current, or this branch would call it again without end.
    // fillPath and fillCircle don't ask the colour; they use the recorded ARGB value.
    if (color && !color->isPlainColor()) {
        color->fillRect(x, y, width, height);
        return;
    }
    if (PlatformCanvas* canvas = fillCanvas(_private))
        canvas->fillRect(x, y, width, height);
}

void GNGraphicsContext::fillCheckerRect(float x, float y, float width, float height, GNColor* even, GNColor* odd)
{
    if (PlatformCanvas* canvas = _private->canvas.get())
        canvas->fillRectWithChecker(x, y, width, height, GNColorToARGB(even), GNColorToARGB(odd));
}

void GNGraphicsContext::strokeRect(float x, float y, float width, float height)
{
    if (PlatformCanvas* canvas = strokeCanvas(_private, currentState()->lineWidth))
        canvas->strokeRect(x, y, width - 1, height - 1);
}

void GNGraphicsContext::fillCircle(float x, float y, float radius)
{
    if (PlatformCanvas* canvas = fillCanvas(_private))
        canvas->fillEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
}

void GNGraphicsContext::strokeCircle(float x, float y, float radius)
{
    if (PlatformCanvas* canvas = strokeCanvas(_private, currentState()->lineWidth))
        canvas->strokeEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
}

void GNGraphicsContext::drawLine(float x1, float y1, float x2, float y2)
{
    if (PlatformCanvas* canvas = strokeCanvas(_private, currentState()->lineWidth))
        canvas->drawLine(x1, y1, x2, y2);
}

void GNGraphicsContext::eraseRect(float x, float y, float width, float height)
{
    if (_private->canvas)
        _private->canvas->fillRectWithColor(x, y, width, height, 0);
}

void GNGraphicsContext::drawStringAtPoint(GNString* string, float x, float y)
{
    GNFont* font = currentState()->font;
    if (!font || !string || string->getLength() == 0 || !font->getPlatformFont())
        return;
    // drawText takes the top of the text, so the baseline is moved up by the ascender: baseline
    // 100 and ascender 12 give 88.
    if (PlatformCanvas* canvas = fillCanvas(_private))
        canvas->drawText(*font->getPlatformFont(), string->getUTF8String(), x, y - font->getAscender());
}

void GNGraphicsContext::drawUTF8StringAtPoint(const char* text, float x, float y)
{
    GNFont* font = currentState()->font;
    if (!font || !text || !*text || !font->getPlatformFont())
        return;
    if (PlatformCanvas* canvas = fillCanvas(_private))
        canvas->drawText(*font->getPlatformFont(), text, x, y - font->getAscender());
}

void GNGraphicsContext::drawPixels(const std::shared_ptr<PlatformSurface>& pixels, const PlatformPixelRect& from,
    const PlatformPixelRect& to, PlatformCompositing compositing, double alpha)
{
    if (PlatformCanvas* canvas = _private->canvas.get(); canvas && pixels)
        canvas->drawSurface(*pixels, from, to, compositing, alpha);
}

void GNGraphicsContext::drawStringInRect(GNString* string, GNRect rect, int32_t alignment)
{
    GNFont* font = currentState()->font;
    if (!font || !string || string->getLength() == 0 || !font->getPlatformFont())
        return;
    PlatformCanvas* canvas = fillCanvas(_private);
    if (!canvas)
        return;
    std::string text = string->getUTF8String();
    // Trailing spaces count here: they take room in the rectangle.
    PlatformTextSize size = font->getPlatformFont()->measureText(text, true);
    float width = static_cast<float>(size.width);
    float height = static_cast<float>(size.height);
    float x = rect.origin.x;
    // In a rectangle 100 wide, text 40 wide starts 60 in when right-aligned and 30 in when
    // centred. Text 140 wide is centred at -20 and loses both ends to the clip. Both low flags at
    // once match neither test and stay left.
    if ((alignment & 0xF) == GNTextAlignmentRight)
        x = rect.origin.x + rect.size.width - width;
    else if ((alignment & 0xF) == GNTextAlignmentCenter)
        x = rect.origin.x + (rect.size.width - width) * 0.5f;
    float y;
    // Top wins when both vertical flags are set. This y is the top of the text already, so no
    // ascender comes off as in drawStringAtPoint.
    if (alignment & GNTextAlignmentTop)
        y = rect.origin.y;
    else if (alignment & GNTextAlignmentBottom)
        y = rect.origin.y + rect.size.height - height;
    else
        y = rect.origin.y + (rect.size.height - height) * 0.5f;
    // The clip rectangle is in device space: the views' transforms only
    // translate.
    GNPoint origin = getOrigin();
    // The narrower clip lasts for this one text. It is undone on the canvas itself, so neither the
    // state's clip rectangle nor clipMayDifferFromState needs to change.
    canvas->saveClip();
    canvas->intersectClipRect(static_cast<int32_t>(rect.origin.x) + static_cast<int32_t>(origin.x),
        static_cast<int32_t>(rect.origin.y) + static_cast<int32_t>(origin.y), static_cast<int32_t>(rect.size.width),
        static_cast<int32_t>(rect.size.height));
    canvas->drawText(*font->getPlatformFont(), text, x, y);
    canvas->restoreClip();
}

void GNGraphicsContext::drawTextRun(GNFont* font, GNColor* color, int32_t renderingStyle,
    const char32_t* characters, const float* advances, int32_t count, float x, float y)
{
    if (!font || !font->getPlatformFont() || count <= 0 || !_private->canvas)
        return;
    PlatformCanvas* canvas = _private->canvas.get();
    // Colour and font come from the arguments; the state's own stay as they are, and fillCanvas
    // sets the recorded colour again before the next fill.
    canvas->setColor(GNColorToARGB(color));
    PlatformTextRendering saved = canvas->getTextRendering();
    // Both styles that ask for a rendering are greyscale-smoothed glyphs
    // here: that is this platform's default and its antialiasing.
    if (renderingStyle == 1 || renderingStyle == 2)
        canvas->setTextRendering(PlatformTextRendering::Default);
    std::vector<double> offsets(static_cast<size_t>(count));
    double pen = 0;
    // Offsets count from x, not from the character before: advances 5, 7 and 4 give 0, 5 and 12,
    // and the last advance places nothing. The sum is kept in double, so rounding errors grow less
    // over a long run.
    for (int32_t i = 0; i < count; ++i) {
        offsets[static_cast<size_t>(i)] = pen;
        pen += advances[i];
    }
    canvas->drawCharacters(*font->getPlatformFont(), characters, offsets.data(), static_cast<size_t>(count), x, y);
    canvas->setTextRendering(saved);
}

// --- Hooks -------------------------------------------------------------------------

void GNGraphicsContext::applyFont(GNFont*) { }

void GNGraphicsContext::applyColor(GNColor* color)
{
    // Only the record changes, with or without a canvas; fillCanvas carries the value over at the
    // next fill. A colour set before lockFocus therefore counts.
    uint32_t argb = GNColorToARGB(color);
    if (_private->hasColor && _private->color == argb)
        return;
    _private->hasColor = true;
    _private->color = argb;
}

void GNGraphicsContext::applyLineWidth(float) { }

void GNGraphicsContext::applyTransform(GNAffineTransform* transform)
{
    if (_private->canvas && transform)
        _private->canvas->setMatrix(matrixOf(transform));
}

void GNGraphicsContext::applyClipRect(float x, float y, float width, float height)
{
    if (_private->canvas) {
        _private->clipMayDifferFromState = false;
        GNRect clip { { x, y }, { width, height } };
        // The unset clip must be caught before the casts: 1e20 does not fit an int32_t, and
        // converting it would be undefined.
        if (GNIsUnsetClipRect(clip))
            _private->canvas->resetClip();
        else
            _private->canvas->setClipRect(static_cast<int32_t>(x), static_cast<int32_t>(y),
                static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    if (_currentState)
        applyTransform(_currentState->transform);
}

void GNGraphicsContext::clipToDrawPath(GNDrawPath* path)
{
    if (_private->canvas && path) {
        _private->canvas->intersectClipPath(path->getPlatformPath());
        // The state can't describe a path clip, so this flag is what makes the next restore put
        // the state's rectangle back.
        _private->clipMayDifferFromState = true;
    }
}

void GNGraphicsContext::applyAntialiasing(bool antialiasing)
{
    if (_private->canvas)
        _private->canvas->setAntialias(antialiasing);
}

void GNGraphicsContext::beginDrawing()
{
    // Only the outermost lock makes a canvas; a nested one on the same context just raises
    // focusCount. The record's own surface comes before its window, and the window before its
    // image.
    if (!_private->canvas) {
        std::shared_ptr<PlatformSurface> target;
        bool alphaTarget = false;
        if (_private->surface) {
            target = _private->surface;
        } else if (_private->window) {
            target = PlatformDisplay::getDisplay()->getBackingStore(_private->window);
        } else if (_private->image && _private->image->getSurface()) {
            target = _private->image->getSharedSurface();
            alphaTarget = !_private->image->isOpaque();
        }
        // Without a target there is no canvas and the count stays as it is; drawing methods that
        // find no canvas return, and so does endDrawing at its first test.
        if (!target)
            return;
        _private->canvas = std::make_unique<PlatformCanvas>(std::move(target));
        // The new canvas has not been given the state's clip, so the first restore sets it even if
        // the rectangle did not change.
        _private->clipMayDifferFromState = true;
        _private->focusCount = 0;
        int32_t mode = GNGetTextAntialiasingMode();
        // Sub-pixel text has no meaning on pixels with alpha.
        if (alphaTarget && mode == 1)
            mode = 2;
        _private->canvas->setTextRendering(renderingForMode(mode));
        _private->canvas->setAntialias(true);
    }
    ++_private->focusCount;
}

void GNGraphicsContext::endDrawing()
{
    if (!_private->canvas || _private->focusCount <= 0)
        return;
    // Two nested locks leave the count at 1 after the first unlock, and the canvas stays for the
    // outer drawing.
    if (--_private->focusCount > 0)
        return;
    _private->canvas.reset();
    // A window shows what was drawn into its backing store.
    if (_private->window) {
        PlatformDisplay* display = PlatformDisplay::getDisplay();
        PlatformPixelRect frame;
        // No record is kept of where drawing happened, so the whole window is invalidated, in its
        // own coordinates from (0, 0); if its frame can't be had, nothing is.
        if (display->getWindowFrame(_private->window, &frame))
            display->invalidateRect(_private->window, { 0, 0, frame.width, frame.height });
    }
}

void GNGraphicsContext::willSaveGraphicsState() { }

void GNGraphicsContext::didRestoreGraphicsState()
{
    // The restore set the state's clip when it changed; it is set again only
    // when the canvas may hold another (a clip to a path).
    if (!_private->clipMayDifferFromState)
        return;
    // Runs after the pop, so this is the restored state's rectangle. applyClipRect clears the
    // flag, and further restores return early until it is set again.
    GNRect clip = currentState()->clipRect;
    applyClipRect(clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
}
