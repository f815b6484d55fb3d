/*
 * Draws paths, rectangles, text and images into a surface through one Cairo context. The setters
 * for matrix, colour, line width and text rendering store a value; a drawing method then picks a
 * grid, builds its path, hands over the source and pen, and fills or strokes. The context's last
 * known matrix, colour, pen and font are remembered, so that repeated drawings skip redundant
 * Cairo calls. That memory has to match the context: code that changes the context directly must
 * clear the matching flag, and a cairo_restore has to go through restoreNative.
 */
#include "Platform/PlatformCanvas.h"

#include "Platform/PlatformFont.h"
#include "Platform/PlatformPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

cairo_t* native(void* cairo)
{
    return static_cast<cairo_t*>(cairo);
}

void setSourceArgb(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        (argb >> 24) / 255.0);
}

// The offset is added to dx and dy, after the transform, so it counts in device pixels whatever
// the scale: with m11 = 3, dx = 10 and offset 0.5, x = 2 lands on 16.5, not on 17.5.
cairo_matrix_t cairoMatrix(const PlatformMatrix& m, double offset)
{
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, m.m11, m.m12, m.m21, m.m22, m.dx + offset, m.dy + offset);
    return matrix;
}

} // namespace

// _target is declared before _cairo and so is filled first; the surface is then read from the
// member, as the parameter has been moved from. Declaring _cairo first would read _target before
// it exists.
PlatformCanvas::PlatformCanvas(std::shared_ptr<PlatformSurface> target)
    : _target(std::move(target))
    , _cairo(cairo_create(static_cast<cairo_surface_t*>(_target->getNativeSurface())))
{
    cairo_set_fill_rule(native(_cairo), CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(native(_cairo), CAIRO_LINE_JOIN_MITER);
    setColor(_color);
    // Zero asks for the thinnest pen; applyStroke raises it to 1.
    setLineWidth(0);
}

// The flush brings pending drawing to the surface before the context goes. cairo_get_target lends
// its surface, so it is not destroyed here; _target gives up its share after this body has run.
PlatformCanvas::~PlatformCanvas()
{
    cairo_surface_flush(cairo_get_target(native(_cairo)));
    cairo_destroy(native(_cairo));
}

void PlatformCanvas::useCentreGrid()
{
    useMatrix(0.5);
}

void PlatformCanvas::useEdgeGrid()
{
    useMatrix(0);
}

// Has to run before a path is built, because Cairo transforms points as they are added. Exact
// comparison is enough: the applied values are copies, and a mismatch merely costs one more Cairo
// call.
void PlatformCanvas::useMatrix(double offset)
{
    if (_matrixKnown && _appliedOffset == offset && _appliedMatrix.m11 == _matrix.m11 && _appliedMatrix.m12 == _matrix.m12
        && _appliedMatrix.m21 == _matrix.m21 && _appliedMatrix.m22 == _matrix.m22 && _appliedMatrix.dx == _matrix.dx
        && _appliedMatrix.dy == _matrix.dy)
        return;
    cairo_matrix_t matrix = cairoMatrix(_matrix, offset);
    cairo_set_matrix(native(_cairo), &matrix);
    _matrixKnown = true;
    _appliedMatrix = _matrix;
    _appliedOffset = offset;
}

void PlatformCanvas::applySource()
{
    useSourceColor(_color);
}

// Works apart from _color: after fillRectWithColor, _appliedArgb holds that call's colour, so the
// next applySource sees a difference and sets _color again.
void PlatformCanvas::useSourceColor(uint32_t argb)
{
    if (_sourceKnown && _appliedArgb == argb)
        return;
    setSourceArgb(native(_cairo), argb);
    _sourceKnown = true;
    _appliedArgb = argb;
}

void PlatformCanvas::applyStroke()
{
    // The floor is in user units, since Cairo scales the pen with the matrix: a width of 0 under a
    // scale of 2 strokes 2 device pixels wide.
    const double width = std::max(_lineWidth, 1.0);
    if (width == _appliedLineWidth)
        return;
    cairo_set_line_width(native(_cairo), width);
    _appliedLineWidth = width;
}

// cairo_restore takes matrix, source, pen and font back to their values at cairo_save, while the
// applied fields still describe what was set in between. Without forgetting them, the next drawing
// would skip a call it needs. A restore without a matching save puts the context into a lasting
// error state.
void PlatformCanvas::restoreNative()
{
    cairo_restore(native(_cairo));
    forgetAppliedState();
}

// These values stand for "unknown": a null face fails the test in applyFont, and -1 lies below any
// width applyStroke asks for. Font size and text rendering need no reset, as the null face alone
// forces the font to be set again.
void PlatformCanvas::forgetAppliedState()
{
    _appliedFontFace = nullptr;
    _sourceKnown = false;
    _matrixKnown = false;
    _appliedLineWidth = -1;
    _squareCaps = false;
}

// --- State ------------------------------------------------------------------

void PlatformCanvas::setMatrix(const PlatformMatrix& matrix)
{
    // Takes effect with the next drawing or clip path. Clips already set stay where they are,
    // because Cairo keeps them in device space.
    _matrix = matrix;
}

void PlatformCanvas::setClipRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    cairo_t* cr = native(_cairo);
    cairo_reset_clip(cr);
    intersectClipRect(x, y, width, height);
}

void PlatformCanvas::resetClip()
{
    cairo_reset_clip(native(_cairo));
}

// The identity matrix makes the numbers device pixels; it is set past useMatrix, hence the cleared
// flag. A negative size counts as zero, where Cairo would extend the rectangle to the other side.
// An empty clip hides later drawing until it is reset or restored.
void PlatformCanvas::intersectClipRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    cairo_t* cr = native(_cairo);
    cairo_identity_matrix(cr);
    _matrixKnown = false;
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, std::max(width, 0), std::max(height, 0));
    cairo_clip(cr);
}

// Uses the same grid as fillPath, so the clip covers the area that filling the same path would
// cover.
void PlatformCanvas::intersectClipPath(const PlatformPath& path)
{
    cairo_t* cr = native(_cairo);
    useCentreGrid();
    cairo_new_path(cr);
    path.appendToNative(cr);
    cairo_clip(cr);
}

// cairo_save stores the whole graphics state, not the clip alone, so colours, pens and fonts
// handed over since then are undone as well. Pairs may nest, and each save needs its restore.
void PlatformCanvas::saveClip()
{
    cairo_save(native(_cairo));
}

void PlatformCanvas::restoreClip()
{
    restoreNative();
}

void PlatformCanvas::setColor(uint32_t argb)
{
    _color = argb;
}

void PlatformCanvas::setLineWidth(double width)
{
    _lineWidth = width;
}

// Reaches the context at once, unlike colour and line width, and governs shapes and clips. Text
// smoothing comes from the font options in applyFont.
void PlatformCanvas::setAntialias(bool antialias)
{
    _antialias = antialias;
    cairo_set_antialias(native(_cairo), antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void PlatformCanvas::setTextRendering(PlatformTextRendering rendering)
{
    _textRendering = rendering;
}

// --- Drawing ----------------------------------------------------------------

void PlatformCanvas::fillPath(const PlatformPath& path)
{
    cairo_t* cr = native(_cairo);
    useCentreGrid();
    // Drops points left from earlier work, which would otherwise be filled along with this path.
    cairo_new_path(cr);
    path.appendToNative(cr);
    applySource();
    cairo_fill(cr);
}

void PlatformCanvas::strokePath(const PlatformPath& path)
{
    cairo_t* cr = native(_cairo);
    useCentreGrid();
    cairo_new_path(cr);
    path.appendToNative(cr);
    strokeOpenFigure();
}

// Expects a path already built under the centre grid, as strokePath and drawLine leave it. Square
// caps, once set, stay until a restore; strokeRect need not care, because a closed rectangle has
// no ends.
void PlatformCanvas::strokeOpenFigure()
{
    cairo_t* cr = native(_cairo);
    applySource();
    applyStroke();
    // Open ends reach over their end pixels, so that a line covers the
    // pixels it names.
    if (!_squareCaps) {
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        _squareCaps = true;
    }
    cairo_stroke(cr);
}

// On the edge grid, x = 2 with width 4 spans 2 to 6 and so fills pixels 2 to 5 without
// half-covered edges, as long as the matrix keeps whole pixels whole.
void PlatformCanvas::fillRect(double x, double y, double width, double height)
{
    cairo_t* cr = native(_cairo);
    useEdgeGrid();
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    applySource();
    cairo_fill(cr);
}

// With x = 0 and width 9 the outline runs from 0.5 to 9.5, and a one-pixel pen reaches from 0 to
// 10: ten pixels, one more than fillRect covers with the same numbers.
void PlatformCanvas::strokeRect(double x, double y, double width, double height)
{
    cairo_t* cr = native(_cairo);
    useCentreGrid();
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    applySource();
    applyStroke();
    cairo_stroke(cr);
}

// Goes through fillPath and therefore sits on the centre grid, half a device pixel away from a
// fillRect with the same numbers.
void PlatformCanvas::fillEllipse(double x, double y, double width, double height)
{
    PlatformPath path;
    path.addArc(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
        static_cast<float>(height), 0, 360);
    path.closeFigure();
    fillPath(path);
}

void PlatformCanvas::strokeEllipse(double x, double y, double width, double height)
{
    PlatformPath path;
    path.addArc(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
        static_cast<float>(height), 0, 360);
    path.closeFigure();
    strokePath(path);
}

void PlatformCanvas::drawLine(double x1, double y1, double x2, double y2)
{
    cairo_t* cr = native(_cairo);
    useCentreGrid();
    cairo_new_path(cr);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    strokeOpenFigure();
}

void PlatformCanvas::fillRectWithColor(double x, double y, double width, double height, uint32_t argb)
{
    cairo_t* cr = native(_cairo);
    useEdgeGrid();
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    useSourceColor(argb);
    cairo_fill(cr);
}

void PlatformCanvas::fillRectWithChecker(double x, double y, double width, double height, uint32_t evenArgb,
    uint32_t oddArgb)
{
    cairo_t* cr = native(_cairo);
    useEdgeGrid();
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, width, height);
    // A 2 x 2 tile repeated in device space: the path keeps its device
    // coordinates while the matrix is the identity.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    // ARGB32 pixels hold colours already multiplied by alpha; adding 127 rounds the division.
    // 0x80FF0000 has alpha 128, its red becomes (255 * 128 + 127) / 255 = 128, and the pixel is
    // 0x80800000.
    auto premultiplied = [](uint32_t argb) {
        uint32_t alpha = argb >> 24;
        auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
        return alpha << 24 | channel(argb >> 16 & 0xFF) << 16 | channel(argb >> 8 & 0xFF) << 8 | channel(argb & 0xFF);
    };
    for (int row = 0; row < 2; ++row) {
        // Rows are stride bytes apart, which may be more than the two pixels take.
        auto* pixels = reinterpret_cast<uint32_t*>(data + row * stride);
        pixels[0] = premultiplied(row == 0 ? evenArgb : oddArgb);
        pixels[1] = premultiplied(row == 0 ? oddArgb : evenArgb);
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_save(cr);
    // Cairo ties a pattern to the matrix in force when it becomes the source, so the identity has
    // to be set before cairo_set_source for the squares to follow device pixels.
    cairo_identity_matrix(cr);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    restoreNative();
    // Drops the references made by the two create calls; the context held its own while it needed
    // them.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

// The SOURCE operator replaces pixels instead of blending, so a transparent colour really empties
// them. OVER has to come back afterwards, since the other drawing methods count on it.
void PlatformCanvas::clear(uint32_t argb)
{
    cairo_t* cr = native(_cairo);
    cairo_identity_matrix(cr);
    _matrixKnown = false;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    useSourceColor(argb);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void PlatformCanvas::drawText(const PlatformFont& font, const std::string& utf8, double x, double y)
{
    if (utf8.empty())
        return;
    cairo_t* cr = native(_cairo);
    useEdgeGrid();
    applyFont(font);
    applySource();
    double baseline = y + font.getAscent();
    // Reads baseline by reference, so each call uses the value the loop below has reached.
    auto showLine = [&](const char* line) {
        cairo_new_path(cr);
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, line);
    };
    // One line, as most texts are, goes to Cairo without being split.
    if (utf8.find_first_of("\r\n") == std::string::npos) {
        showLine(utf8.c_str());
    } else {
        for (const std::string& line : PlatformSplitTextLines(utf8)) {
            if (!line.empty())
                showLine(line.c_str());
            // Advances for empty lines too, so that blank lines keep their height.
            baseline += font.getLineSpacing();
        }
    }
    // Showing text leaves a current point behind, which is dropped here.
    cairo_new_path(cr);
}

// offsets must hold count entries, parallel to characters. Nothing is split or measured: line
// breaks get a glyph like any other character.
void PlatformCanvas::drawCharacters(const PlatformFont& font, const char32_t* characters, const double* offsets,
    size_t count, double x, double baselineY)
{
    if (count == 0)
        return;
    cairo_t* cr = native(_cairo);
    useEdgeGrid();
    applyFont(font);
    applySource();
    std::vector<cairo_glyph_t> glyphs(count);
    for (size_t i = 0; i < count; ++i) {
        glyphs[i].index = font.getGlyph(characters[i]);
        glyphs[i].x = x + offsets[i];
        glyphs[i].y = baselineY;
    }
    cairo_new_path(cr);
    cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(count));
    cairo_new_path(cr);
}

// The face is compared by address. That holds because the context keeps its own reference to the
// face it was given, so the address cannot pass to another face while it is remembered.
void PlatformCanvas::applyFont(const PlatformFont& font)
{
    if (_appliedFontFace && _appliedFontFace == font.getNativeFontFace() && _appliedFontSize == font.getDrawingSize()
        && _appliedTextRendering == _textRendering)
        return;
    _appliedFontFace = font.getNativeFontFace();
    _appliedFontSize = font.getDrawingSize();
    _appliedTextRendering = _textRendering;
    cairo_t* cr = native(_cairo);
    cairo_set_font_face(cr, static_cast<cairo_font_face_t*>(font.getNativeFontFace()));
    cairo_set_font_size(cr, font.getDrawingSize());
    cairo_font_options_t* options = cairo_font_options_create();
    // With hinting off, glyph shapes and advances are not rounded to pixels and scale evenly with
    // the font size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    switch (_textRendering) {
    case PlatformTextRendering::Default:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        break;
    case PlatformTextRendering::SubPixel:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL);
        cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
        break;
    case PlatformTextRendering::Aliased:
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
        break;
    }
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

namespace {

// Cuts the rectangle down to the source's pixels; false when none are left.
bool clipToSource(PlatformSurface& source, PlatformPixelRect& rect)
{
    // A rectangle at x = -2 with width 10 on a source 5 pixels wide gives left 0 and right min(8,
    // 5) = 5, so a width of 5 remains.
    int32_t left = std::max(rect.x, 0);
    int32_t top = std::max(rect.y, 0);
    int32_t right = std::min(rect.x + rect.width, source.getWidth());
    int32_t bottom = std::min(rect.y + rect.height, source.getHeight());
    if (right <= left || bottom <= top)
        return false;
    rect = { left, top, right - left, bottom - top };
    return true;
}

} // namespace

void PlatformCanvas::drawSurface(PlatformSurface& source, PlatformPixelRect from, PlatformPixelRect to,
    PlatformCompositing compositing, double alpha)
{
    // The source rectangle must lie inside the source.
    if (!clipToSource(source, from) || to.width <= 0 || to.height <= 0)
        return;

    cairo_t* cr = native(_cairo);
    auto* whole = static_cast<cairo_surface_t*>(source.getNativeSurface());
    const bool scaled = to.width != from.width || to.height != from.height;
    // Unscaled, moved by whole pixels and opaque: every pixel of the target
    // rectangle takes exactly one pixel of the source rectangle, so the
    // source is used in place, without a surface for the part, a clip or a
    // saved state (what an image cache composites per column).
    const bool wholePixels = _matrix.m11 == 1 && _matrix.m12 == 0 && _matrix.m21 == 0 && _matrix.m22 == 1
        && _matrix.dx == std::trunc(_matrix.dx) && _matrix.dy == std::trunc(_matrix.dy);
    if (!scaled && wholePixels && alpha >= 1.0) {
        useEdgeGrid();
        // The offset is where the source's own origin lands: for from.x = 32 and to.x = 100 it is
        // 68, which puts source column 32 on target column 100.
        cairo_set_source_surface(cr, whole, to.x - from.x, to.y - from.y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        // The image has replaced the solid colour in the context, so the next drawing must set its
        // colour again.
        _sourceKnown = false;
        cairo_new_path(cr);
        cairo_rectangle(cr, to.x, to.y, from.width, from.height);
        if (compositing == PlatformCompositing::Copy) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_fill(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        } else {
            cairo_fill(cr);
        }
        return;
    }
    // A part of the source is a surface of its own, so that scaling does not
    // bleed in the pixels around it.
    bool isWhole = from.width == source.getWidth() && from.height == source.getHeight();
    cairo_surface_t* fragment
        = isWhole ? whole : cairo_surface_create_for_rectangle(whole, from.x, from.y, from.width, from.height);

    // The translation and scale below bypass useMatrix, leaving the remembered matrix wrong until
    // restoreNative forgets it.
    cairo_save(cr);
    useEdgeGrid();
    cairo_translate(cr, to.x, to.y);
    if (scaled)
        cairo_scale(cr, static_cast<double>(to.width) / from.width, static_cast<double>(to.height) / from.height);
    cairo_set_source_surface(cr, fragment, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // A scaled image repeats its edge pixels outwards, so that its borders
    // do not fade; unscaled, it keeps Cairo's fast paths.
    if (scaled) {
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    } else {
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, from.width, from.height);
    // Cairo can apply an alpha when painting but not when filling, so the rectangle becomes a
    // clip. It also keeps a Copy from replacing pixels outside the target.
    cairo_clip(cr);
    cairo_set_operator(cr, compositing == PlatformCompositing::Copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, std::max(alpha, 0.0));
    restoreNative();
    // The whole surface belongs to the source; a fragment was created here and has to be released.
    if (!isWhole)
        cairo_surface_destroy(fragment);
}

void PlatformCanvas::tileSurface(PlatformSurface& source, PlatformPixelRect from, PlatformPixelRect to,
    PlatformCompositing compositing)
{
    if (!clipToSource(source, from) || to.width <= 0 || to.height <= 0)
        return;

    cairo_t* cr = native(_cairo);
    auto* whole = static_cast<cairo_surface_t*>(source.getNativeSurface());
    // The tile is a view of the source's pixels, so that the pattern
    // repeats that part alone.
    cairo_surface_t* tile = cairo_surface_create_for_rectangle(whole, from.x, from.y, from.width, from.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t placement;
    // A pattern matrix maps from the drawing to the pattern, hence the minus signs. With to.x =
    // 100 and a tile 8 wide, x = 110 maps to 10 and shows tile column 2.
    cairo_matrix_init_translate(&placement, -to.x, -to.y);
    cairo_pattern_set_matrix(pattern, &placement);
    cairo_save(cr);
    useEdgeGrid();
    cairo_new_path(cr);
    cairo_rectangle(cr, to.x, to.y, to.width, to.height);
    cairo_set_source(cr, pattern);
    cairo_set_operator(cr, compositing == PlatformCompositing::Copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_fill(cr);
    restoreNative();
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

// Needed before the target's pixels are read other than through Cairo.
void PlatformCanvas::flush()
{
    cairo_surface_flush(cairo_get_target(native(_cairo)));
}
