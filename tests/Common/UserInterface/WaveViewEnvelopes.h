#pragma once

#include "tests/support/RecordingGraphicsContext.h"

#include <vector>

// The envelopes a wave view's repaint drew, as a recording context wrote
// them down: after the background (its fills and its two grey lines) each
// polyline is a series of whole-pixel column runs, filled one a column with
// x rising by one; a run whose x does not follow the last one starts the
// next polyline. In drawing order: per melody and layer, the maxima's line,
// then the minima's.
using WaveViewDrawing = RecordingGraphicsContext::Drawing;

inline std::vector<std::vector<WaveViewDrawing>> envelopeLinesOf(const std::vector<WaveViewDrawing>& drawings)
{
    size_t first = 0;
    for (size_t i = 0; i < drawings.size(); ++i)
        if (drawings[i].operation == "drawLine")
            first = i + 1;
    std::vector<std::vector<WaveViewDrawing>> lines;
    for (size_t i = first; i < drawings.size(); ++i) {
        const WaveViewDrawing& run = drawings[i];
        if (run.operation != "fillRect")
            continue;
        if (lines.empty() || run.values[0] != lines.back().back().values[0] + 1)
            lines.emplace_back();
        lines.back().push_back(run);
    }
    return lines;
}
