#pragma once

#include "tests/support/RecordingGraphicsContext.h"

#include <cairo.h>

#include <vector>

// Draws what a recording graphics context wrote down straight with Cairo,
// as the context's canvas draws it: lines and outlines through pixel
// centres, rectangles on pixel edges, even-odd fills, mitred joins, square
// ends; checker fills as a repeated 2 x 2 tile; strings in the family of
// `fontFamily` at `fontSize` pixels, from the top of their rectangle. The
// peer of the benchmarks that time a look against Cairo.
void replayWithCairo(cairo_t* cr, const std::vector<RecordingGraphicsContext::Drawing>& drawings,
    const char* fontFamily = nullptr, double fontSize = 0);
