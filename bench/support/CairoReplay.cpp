#include "bench/support/CairoReplay.h"

#include <algorithm>
#include <cmath>

namespace {

void setSource(cairo_t* cr, uint32_t argb)
{
    cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
        (argb >> 24) / 255.0);
}

void fillChecker(cairo_t* cr, const std::vector<float>& v, uint32_t even, uint32_t odd)
{
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
    cairo_t* tileCairo = cairo_create(tile);
    setSource(tileCairo, odd);
    cairo_paint(tileCairo);
    setSource(tileCairo, even);
    cairo_rectangle(tileCairo, 0, 0, 1, 1);
    cairo_rectangle(tileCairo, 1, 1, 1, 1);
    cairo_fill(tileCairo);
    cairo_destroy(tileCairo);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

} // namespace

void replayWithCairo(cairo_t* cr, const std::vector<RecordingGraphicsContext::Drawing>& drawings,
    const char* fontFamily, double fontSize)
{
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    if (fontFamily) {
        cairo_select_font_face(cr, fontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, fontSize);
    }
    for (const auto& d : drawings) {
        setSource(cr, d.color);
        cairo_set_line_width(cr, std::max(1.0f, d.lineWidth));
        const std::vector<float>& v = d.values;
        if (d.operation == "fillRect") {
            cairo_rectangle(cr, v[0], v[1], v[2], v[3]);
            cairo_fill(cr);
        } else if (d.operation == "strokeRect") {
            cairo_rectangle(cr, v[0] + 0.5, v[1] + 0.5, v[2] - 1, v[3] - 1);
            cairo_stroke(cr);
        } else if (d.operation == "drawLine") {
            cairo_move_to(cr, v[0] + 0.5, v[1] + 0.5);
            cairo_line_to(cr, v[2] + 0.5, v[3] + 0.5);
            cairo_stroke(cr);
        } else if (d.operation == "fillCircle") {
            cairo_arc(cr, v[0] + 0.5, v[1] + 0.5, v[2], 0, 2 * M_PI);
            cairo_fill(cr);
        } else if (d.operation == "fillChecker") {
            fillChecker(cr, v, d.color, d.secondColor);
        } else if (d.operation == "drawString" && fontFamily && v.size() >= 4) {
            cairo_move_to(cr, v[0], v[1] + fontSize);
            cairo_show_text(cr, d.text.c_str());
        } else if (d.operation == "fillPath" || d.operation == "strokePath") {
            for (size_t i = 0; i + 1 < v.size(); i += 2)
                (i == 0 ? cairo_move_to : cairo_line_to)(cr, v[i] + 0.5, v[i + 1] + 0.5);
            if (d.closed)
                cairo_close_path(cr);
            if (d.operation == "fillPath")
                cairo_fill(cr);
            else
                cairo_stroke(cr);
        }
    }
}
