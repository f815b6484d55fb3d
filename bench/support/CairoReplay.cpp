/*
 * Turns recorded drawings back into Cairo calls, choosing the path, fill, stroke, text or image
 * calls by each drawing's operation name. The replay sets the fill rule, line style and text
 * options once, then adjusts translation, colour, line width and smoothing for each drawing before
 * it dispatches. Text that names a font file gets its face from a cache kept for the whole
 * process. The set-up function at the end makes a separate face from the user font's file, which a
 * benchmark can pass to the replay.
 */
#include "bench/support/CairoReplay.h"

#include "GNUserInterface/GNFont.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFont.h"
#include "bench/support/BenchLimits.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The colour is ARGB with straight, not premultiplied, alpha: 0x80FF0000 gives red 1.0, green and
// blue 0 and alpha 128/255, about 0.5.
void setSource(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        (argb >> 24) / 255.0);
}

void fillChecker(cairo_t* cr, const std::vector<float>& v, uint32_t even, uint32_t odd)
{
    // RGB24 has no alpha channel, so the tile is opaque and the fill covers what lay beneath it.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
    cairo_t* tileCairo = cairo_create(tile);
    setSource(tileCairo, odd);
    cairo_paint(tileCairo);
    setSource(tileCairo, even);
    // The two cells on the diagonal, where x + y is even, take the even colour; the other two keep
    // the odd one painted before.
    cairo_rectangle(tileCairo, 0, 0, 1, 1);
    cairo_rectangle(tileCairo, 1, 1, 1, 1);
    cairo_fill(tileCairo);
    cairo_destroy(tileCairo);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // The repeat is anchored at the drawing's origin, not at the rectangle's corner: one starting
    // at (3, 0) begins with the odd colour. Nearest filtering keeps the cells from blending.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, and the pattern one to the tile, so both
    // can be let go here.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

} // namespace

cairo_font_face_t* cairoFontFaceOfFile(const std::string& path)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, 0);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    // Cairo reports failure through an error object rather than a null pointer, so the status has
    // to be asked.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

// The faces of the font files drawn in, made once for the process.
cairo_font_face_t* cachedFontFaceOfFile(const std::string& path)
{
    // The map keeps the reference to each face, so callers must not destroy what they get. A null
    // result is stored too: a file that failed once is not tried again.
    static std::map<std::string, cairo_font_face_t*> faces;
    auto found = faces.find(path);
    if (found == faces.end())
        found = faces.emplace(path, cairoFontFaceOfFile(path)).first;
    return found->second;
}

size_t replayWithCairo(cairo_t* cr, const std::vector<RecordingGraphicsContext::Drawing>& drawings,
    cairo_font_face_t* fontFace, double fontSize, double ascent)
{
    size_t unknown = 0;
    // These settings stay on the caller's context after the return.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (fontFace) {
        cairo_set_font_face(cr, fontFace);
        cairo_set_font_size(cr, fontSize);
        cairo_font_options_t* options = cairo_font_options_create();
        // Hinting would snap glyph shapes and advances to whole pixels and shift the text. The
        // options belong to the context, so they also hold for faces set later in the loop.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
    }
    // Drawings made under a translated context move by its origin, as the
    // context's transform moved them.
    GNPoint offset { 0, 0 };
    for (const auto& d : drawings) {
        // Only the difference is applied, since translations add up: going from origin (10, 20) to
        // (10, 50) moves by (0, 30).
        if (d.origin.x != offset.x || d.origin.y != offset.y) {
            cairo_translate(cr, d.origin.x - offset.x, d.origin.y - offset.y);
            offset = d.origin;
        }
        setSource(cr, d.color);
        // Widths below one pixel, 0 included, are drawn one pixel wide.
        cairo_set_line_width(cr, std::max(1.0f, d.lineWidth));
        cairo_set_antialias(cr, d.antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        const std::vector<float>& v = d.values;
        if (d.operation == "fillRect") {
            cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
            cairo_fill(cr);
        } else if (d.operation == "strokeRect") {
            // The inset keeps a one-pixel outline inside the rectangle: x 10 and width 5 give a
            // path from 10.5 to 14.5, covering pixels 10 to 14.
            cairo_rectangle(cr, v[0] + 0.5, v[1] + 0.5, v[2] - 1, v[3] - 1);
            cairo_stroke(cr);
        } else if (d.operation == "drawLine") {
            // With the square caps both end pixels are covered: x from 2 to 6 runs from 2.5 to
            // 6.5, and the caps extend it to 2 and 7.
            cairo_move_to(cr, v[0] + 0.5, v[1] + 0.5);
            cairo_line_to(cr, v[2] + 0.5, v[3] + 0.5);
            cairo_stroke(cr);
        } else if (d.operation == "fillCircle" || d.operation == "strokeCircle") {
            cairo_arc(cr, v[0] + 0.5, v[1] + 0.5, v[2], 0, 2 * M_PI);
            if (d.operation == "fillCircle")
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        } else if (d.operation == "eraseRect") {
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
            cairo_fill(cr);
        } else if (d.operation == "fillChecker") {
            fillChecker(cr, v, d.color, d.secondColor);
        } else if (d.operation == "drawString" && fontFace) {
            // In the font the text was drawn in (its file and size), as the
            // views switch between fonts.
            double textAscent = ascent;
            if (cairo_font_face_t* face = d.fontFile.empty() ? nullptr : cachedFontFaceOfFile(d.fontFile)) {
                if (face != cairo_get_font_face(cr))
                    cairo_set_font_face(cr, face);
                // Set even when the face is unchanged, as one file can serve several sizes.
                cairo_set_font_size(cr, d.fontSize);
                textAscent = d.fontAscent;
            }
            // In a rectangle from its top, else on the baseline at the point.
            cairo_move_to(cr, v[0], v.size() >= 4 ? v[1] + textAscent : v[1]);
            cairo_show_text(cr, d.text.c_str());
        } else if (d.operation == "fillPath" || d.operation == "strokePath") {
            // Values are x, y pairs; a trailing value without a partner is ignored.
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                (i == 0 ? cairo_move_to : cairo_line_to)(cr, v[i] + 0.5, v[i + 1] + 0.5);
            // For a stroke, closing joins the last point to the first with a mitre instead of
            // leaving two capped ends.
            if (d.closed)
                cairo_close_path(cr);
            if (d.operation == "fillPath")
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        } else if (d.operation == "drawPixels" && d.pixels && d.from.width > 0 && d.from.height > 0) {
            // The image's part scaled into the target rectangle.
            cairo_save(cr);
            // The clip is set in the drawing's coordinates, before the translation and scale below
            // change them.
            cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
            cairo_clip(cr);
            cairo_translate(cr, v[0], v[1]);
            // A 16 x 8 part at (32, 0) drawn into 32 x 16 at (100, 50) is scaled by 2, and the
            // source offset of -32 puts its first pixel at (100, 50). The branch's condition rules
            // out a division by zero.
            cairo_scale(cr, v[2] / d.from.width, v[3] / d.from.height);
            cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(d.pixels->getNativeSurface()), -d.from.x,
                -d.from.y);
            // The source operator replaces the target's pixels, alpha included; without the clip
            // it would also clear everything outside the image.
            if (d.compositing == PlatformCompositing::Copy)
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint_with_alpha(cr, d.alpha);
            // Drops the clip, scale and operator, and brings back the translation that `offset`
            // stands for.
            cairo_restore(cr);
        } else {
            // Besides unknown names, this counts strings when no `fontFace` was passed, and images
            // without pixels or with an empty source part.
            ++unknown;
        }
    }
    // Undoes the last translation, so the caller's matrix is as it was before the replay.
    cairo_translate(cr, -offset.x, -offset.y);
    return unknown;
}

PlatformFont* userFontAndItsCairoFace(benchmark::State& state, cairo_font_face_t** peerFace)
{
    *peerFace = nullptr;
    // The display is started before the user font is asked for.
    if (!PlatformDisplay::useBackend("headless")) {
        failBenchmark(state, "the headless display does not start");
        return nullptr;
    }
    GNFont* userFont = GNFont::getUserFont(0);
    PlatformFont* font = userFont ? userFont->getPlatformFont() : nullptr;
    *peerFace = font ? cairoFontFaceOfFile(font->getFilePath()) : nullptr;
    // A missing user font, a missing platform font and a face Cairo cannot make all end here, with
    // `peerFace` null. The face does not come from the cache, so the caller's destroying it leaves
    // the cached ones intact.
    if (!*peerFace) {
        failBenchmark(state, "Cairo cannot open the user font's file");
        return nullptr;
    }
    return font;
}
