#pragma once

#include "tests/support/RecordingGraphicsContext.h"

class PlatformFont;

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

// Draws what a recording graphics context wrote down straight with Cairo,
// as the context's canvas draws it: lines and outlines through pixel
// centres, rectangles on pixel edges, even-odd fills, mitred joins, square
// ends; checker fills as a repeated 2 x 2 tile; erasing as a clear fill;
// each drawing moved by the origin of the transform it was made under and
// smoothed or not as it was drawn;
// strings in `fontFace` at `fontSize` pixels, unhinted and grey-antialiased
// as the canvas draws text, with the baseline `ascent` below the top of their
// rectangle (or at their point). The peer of the benchmarks that time a look
// against Cairo. Answers how many drawings it could not replay (strings
// without a face among them): a peer that skips drawings does less work than
// the code it is timed against.
size_t replayWithCairo(cairo_t* cr, const std::vector<RecordingGraphicsContext::Drawing>& drawings,
    cairo_font_face_t* fontFace = nullptr, double fontSize = 0, double ascent = 0);

// A Cairo font face for the font file at `path` (its first face), through
// FreeType: the face a peer draws our fonts' text with. Null when the file
// cannot be read; the caller destroys it.
cairo_font_face_t* cairoFontFaceOfFile(const std::string& path);

// Starts the headless display and answers the user font the views draw with
// and, in `peerFace`, a Cairo face of its file for the peer (the caller
// destroys it). Null, with the benchmark failed and the reason given, when
// either cannot be had: a peer without the font would time less work.
PlatformFont* userFontAndItsCairoFace(benchmark::State& state, cairo_font_face_t** peerFace);
