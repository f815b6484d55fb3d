/*
 * Stands in for a drawing back end by turning each call into an entry of one of two lists. Drawing
 * operations go through record(), which copies the graphics state in force into a new Drawing; the
 * caller then fills in what only its operation has through drawings.back(). The apply and
 * save/restore hooks append text to calls instead. Path building records nothing by itself: points
 * gather until a fill or stroke turns them into one Drawing and starts an empty path.
 */
#include "tests/support/RecordingGraphicsContext.h"

#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAffineTransform.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "Platform/PlatformFont.h"

#include <cstdio>

GN_DEFINE_CLASS(RecordingGraphicsContext, GNGraphicsContext) { }

namespace {

// %g keeps six significant digits and drops trailing zeros, so 1.0 gives "1" and 0.1f gives "0.1".
std::string number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// Takes the same conversion as record(), so an expected colour is rounded exactly like a recorded
// one.
uint32_t recordedColor(float red, float green, float blue, float alpha)
{
    return GNColorToARGB(GNColor::getColorWithRGBA(red, green, blue, alpha));
}

GNRect RecordingGraphicsContext::Drawing::rect() const
{
    // Circles and strings drawn at a point have too few values and give the zero rectangle. The
    // operation is not looked at: a line from (1,2) to (5,6) comes back with size 5 by 6.
    if (values.size() < 4)
        return GNRect { { 0, 0 }, { 0, 0 } };
    return GNRect { { values[0], values[1] }, { values[2], values[3] } };
}

std::vector<RecordingGraphicsContext::Drawing> RecordingGraphicsContext::drawingsOf(const std::string& operation) const
{
    std::vector<Drawing> found;
    for (const Drawing& drawing : drawings)
        if (drawing.operation == operation)
            found.push_back(drawing);
    return found;
}

// Leaves the path under construction and the graphics state as they are.
void RecordingGraphicsContext::clear()
{
    calls.clear();
    drawings.clear();
}

void RecordingGraphicsContext::record(const char* operation, std::vector<float> values)
{
    Drawing drawing;
    drawing.operation = operation;
    drawing.values = std::move(values);
    drawing.color = GNColorToARGB(getColor());
    drawing.lineWidth = getLineWidth();
    drawing.origin = getOrigin();
    drawing.antialiased = isAntialiasing();
    // Without a font the style stays -1, and without a platform font the file stays empty and the
    // sizes 0.
    if (GNFont* font = getFont()) {
        drawing.fontStyle = font->getStyle();
        if (PlatformFont* platformFont = font->getPlatformFont()) {
            drawing.fontFile = platformFont->getFilePath();
            drawing.fontSize = platformFont->getDrawingSize();
            drawing.fontAscent = platformFont->getAscent();
        }
    }
    drawings.push_back(std::move(drawing));
}

void RecordingGraphicsContext::beginPath()
{
    _pathPoints.clear();
    _pathClosed = false;
}

void RecordingGraphicsContext::moveToPoint(float x, float y)
{
    _pathPoints.push_back(x);
    _pathPoints.push_back(y);
}

// Stored just like a move, so the values don't show where a new subpath begins: two separate lines
// give eight numbers in a row.
void RecordingGraphicsContext::lineToPoint(float x, float y)
{
    _pathPoints.push_back(x);
    _pathPoints.push_back(y);
}

void RecordingGraphicsContext::closePath()
{
    _pathClosed = true;
}

void RecordingGraphicsContext::fillPath()
{
    record("fillPath", _pathPoints);
    // Must come before beginPath(), which resets the flag. The points are safe by then, since
    // record() took its own copy.
    drawings.back().closed = _pathClosed;
    beginPath();
}

void RecordingGraphicsContext::strokePath()
{
    record("strokePath", _pathPoints);
    drawings.back().closed = _pathClosed;
    // The path is used up here, so stroking a figure after filling it needs the points given
    // again.
    beginPath();
}

void RecordingGraphicsContext::fillRect(float x, float y, float width, float height)
{
    // As on a real context, a gradient fills by drawing on the current
    // context: when that is this one, its lines are recorded in its place.
    GNColor* color = getColor();
    // With another context current, the gradient's lines would land there, so the fill is recorded
    // here as one plain rectangle.
    if (color && !color->isPlainColor() && getCurrentContext() == this) {
        color->fillRect(x, y, width, height);
        return;
    }
    record("fillRect", { x, y, width, height });
}

void RecordingGraphicsContext::strokeRect(float x, float y, float width, float height)
{
    record("strokeRect", { x, y, width, height });
}

void RecordingGraphicsContext::fillCircle(float x, float y, float radius)
{
    record("fillCircle", { x, y, radius });
}

void RecordingGraphicsContext::strokeCircle(float x, float y, float radius)
{
    record("strokeCircle", { x, y, radius });
}

void RecordingGraphicsContext::drawLine(float x1, float y1, float x2, float y2)
{
    record("drawLine", { x1, y1, x2, y2 });
}

void RecordingGraphicsContext::eraseRect(float x, float y, float width, float height)
{
    record("eraseRect", { x, y, width, height });
}

void RecordingGraphicsContext::fillCheckerRect(float x, float y, float width, float height, GNColor* even, GNColor* odd)
{
    record("fillChecker", { x, y, width, height });
    // Replaces the current colour that record() has just stored.
    drawings.back().color = GNColorToARGB(even);
    drawings.back().secondColor = GNColorToARGB(odd);
}

void RecordingGraphicsContext::drawStringAtPoint(GNString* string, float x, float y)
{
    record("drawString", { x, y });
    drawings.back().text = string ? string->getUTF8String() : std::string();
}

void RecordingGraphicsContext::drawUTF8StringAtPoint(const char* text, float x, float y)
{
    // Shares its operation name with the other string calls; two values mean a point, four a
    // rectangle.
    record("drawString", { x, y });
    drawings.back().text = text ? text : "";
}

void RecordingGraphicsContext::drawPixels(const std::shared_ptr<PlatformSurface>& pixels,
    const PlatformPixelRect& from, const PlatformPixelRect& to, PlatformCompositing compositing, double alpha)
{
    record("drawPixels",
        { static_cast<float>(to.x), static_cast<float>(to.y), static_cast<float>(to.width),
            static_cast<float>(to.height) });
    // The surface is shared, not copied: it lives as long as this entry, and later changes to its
    // pixels show here.
    drawings.back().pixels = pixels;
    drawings.back().from = from;
    drawings.back().compositing = compositing;
    drawings.back().alpha = alpha;
}

void RecordingGraphicsContext::drawStringInRect(GNString* string, GNRect rect, int32_t alignment)
{
    record("drawString", { rect.origin.x, rect.origin.y, rect.size.width, rect.size.height });
    drawings.back().text = string ? string->getUTF8String() : std::string();
    drawings.back().alignment = alignment;
}

void RecordingGraphicsContext::applyFont(GNFont* font)
{
    calls.push_back(font ? "font" : "font(null)");
}

void RecordingGraphicsContext::applyColor(GNColor* color)
{
    // Room enough: four numbers of at most 13 characters, 10 of punctuation and the terminator
    // make 63.
    char text[64];
    if (color)
        snprintf(text, sizeof text, "color(%g,%g,%g,%g)", color->getRed(), color->getGreen(), color->getBlue(),
            color->getAlpha());
    else
        snprintf(text, sizeof text, "color(null)");
    calls.push_back(text);
}

void RecordingGraphicsContext::applyLineWidth(float width)
{
    calls.push_back("lineWidth(" + number(width) + ")");
}

void RecordingGraphicsContext::applyTransform(GNAffineTransform* transform)
{
    // Needs a transform, whereas the font and colour hooks also accept null.
    auto m = transform->getMatrix();
    calls.push_back("transform(" + number(m[0]) + "," + number(m[1]) + "," + number(m[2]) + "," + number(m[3]) + ","
        + number(m[4]) + "," + number(m[5]) + ")");
}

void RecordingGraphicsContext::applyClipRect(float x, float y, float width, float height)
{
    calls.push_back("clip(" + number(x) + "," + number(y) + "," + number(width) + "," + number(height) + ")");
}

void RecordingGraphicsContext::applyAntialiasing(bool antialiasing)
{
    calls.push_back(antialiasing ? "antialias(on)" : "antialias(off)");
}

void RecordingGraphicsContext::beginDrawing()
{
    // Order is kept within calls only; nothing links an entry to its place among the drawings.
    calls.push_back("begin");
}

void RecordingGraphicsContext::endDrawing()
{
    calls.push_back("end");
}

void RecordingGraphicsContext::willSaveGraphicsState()
{
    calls.push_back("willSave");
}

void RecordingGraphicsContext::didRestoreGraphicsState()
{
    calls.push_back("didRestore");
}
