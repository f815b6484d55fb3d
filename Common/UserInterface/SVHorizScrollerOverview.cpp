#include "Common/UserInterface/SVHorizScrollerOverview.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/Model/SVWaveSegmentCurveReader.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <algorithm>
#include <cmath>
#include <optional>

GN_DEFINE_CLASS(SVHorizScrollerOverview, SVScrollerOverview) { }

namespace {

// Width follows the scroller.
constexpr int32_t kFollowsWidth = 2;
constexpr int32_t kZoomFromLeftEdge = 0x22;
constexpr int32_t kZoomFromRightEdge = 0x12;

// The time span the melody view's frame covers: its time at x 0 and the
// seconds of its width.
bool spanOf(SVDazuView* view, double* start, double* span)
{
    const float pixelsPerSecond = view ? view->getPixelsPerSecond() : 0;
    if (!(pixelsPerSecond > 0))
        return false;
    const double originX = view->getRepOrigin().x;
    *start = (0 - originX) / pixelsPerSecond;
    *span = (view->getFrame().size.width - originX) / pixelsPerSecond - *start;
    return true;
}

} // namespace

void SVHorizScrollerOverview::initObject()
{
    SVScrollerOverview::initObject();
    setAutoresizingMask(kFollowsWidth);
}

float SVHorizScrollerOverview::collectLoudness(SVMelody* melody, double start, double columnsPerSecond,
    int32_t width, bool splitsByPitch, float topPitch, float bottomPitch, std::vector<float>& inRange,
    std::vector<float>& outOfRange)
{
    inRange.assign(static_cast<size_t>(std::max(0, width)), 0.0f);
    outOfRange.assign(inRange.size(), 0.0f);
    if (!melody || width <= 0 || !(columnsPerSecond > 0))
        return 0;
    const double step = 1.0 / columnsPerSecond;
    float peak = 0;
    // Where the last mean of a segment ended: a note that starts there (the
    // next note of the segment) continues the scan instead of finding its
    // start frame again, which gives the same mean.
    SVWaveSegment* lastSegment = nullptr;
    double lastEnd = 0;
    // One reader per segment: the notes of a segment come one after another.
    std::optional<SVWaveSegmentCurveReader> reader;
    forEachNoteSpan(melody, [&](SVMelodyNote* note, SVWaveSegment* segment, double s, double e) {
        const double first = std::max(0.0, std::trunc((s - start) * columnsPerSecond));
        // A note shorter than a column still marks the column it starts in.
        const double last = std::min(static_cast<double>(width),
            std::max(first + 1, std::trunc(columnsPerSecond * (e - start))));
        // A note that begins at or beyond the last column, or ends before the
        // first, has none to write.
        if (first >= last || e < start)
            return;
        std::vector<float>* columns = &inRange;
        if (splitsByPitch) {
            const float pitch = note->getDisplayPitch();
            if (pitch > topPitch || pitch < bottomPitch)
                columns = &outOfRange;
        }
        // No column reads past the note's end: a note shorter than a column
        // shows its own level, not that of what follows it.
        auto column = static_cast<size_t>(first);
        double end = std::min(e, s + step);
        const bool continues = segment == lastSegment && lastEnd == s;
        if (!reader || reader->getSegment() != segment)
            reader.emplace(segment);
        float value = reader->getAverageSourceCurveValue(continues, true, s, end);
        (*columns)[column] = std::max((*columns)[column], value);
        peak = std::max(peak, value);
        for (++column; static_cast<double>(column) < last; ++column) {
            end = std::min(e, start + static_cast<double>(column + 1) * step);
            value = reader->getAverageSourceCurveValue(true, true, s, end);
            (*columns)[column] = std::max((*columns)[column], value);
            peak = std::max(peak, value);
        }
        lastSegment = segment;
        lastEnd = end;
    });
    return peak;
}

void SVHorizScrollerOverview::drawLoudness(const std::vector<float>& inRange, const std::vector<float>& outOfRange,
    float peak, float height)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const float middle = height * 0.5f;
    const float scale = peak > 0 ? middle * 0.8f / peak : middle * 0.8f;
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    context->setLineWidth(1);
    // One stroke of all the columns' lines: a thousand lines stroked one by
    // one cost a thousand times the stroke's set-up.
    auto drawColumns = [&](const std::vector<float>& columns) {
        bool any = false;
        for (size_t x = 0; x < columns.size(); ++x) {
            if (columns[x] == 0)
                continue;
            if (!any)
                context->beginPath();
            any = true;
            const float h = columns[x] * scale;
            // Through the pixel centres, as a line drawn on its own lies.
            const auto px = static_cast<float>(x) + 0.5f;
            context->moveToPoint(px, middle - h + 0.5f);
            context->lineToPoint(px, middle + h + 0.5f);
        }
        if (any)
            context->strokePath();
    };
    context->setColor(appearance->getDarkGrayColor());
    drawColumns(outOfRange);
    context->setColor(appearance->getBlackColor());
    drawColumns(inRange);
}

void SVHorizScrollerOverview::rebuildOverviewImage()
{
    SVScrollerOverview::rebuildOverviewImage();
    SVDazuView* view = getMelodyView();
    SVMelody* melody = getShownMelody();
    double start = 0;
    double span = 0;
    if (!view || !melody || !spanOf(view, &start, &span) || span <= 0)
        return;
    const GNRect track = getTrackRect();
    const auto width = static_cast<int32_t>(track.size.width);
    const float height = std::floor(track.size.height);
    if (width < 1 || height < 1)
        return;
    _cachedTrackWidth = track.size.width;
    _cachedTrackHeight = track.size.height;
    _cachedVisibleRect = view->getVisibleRect();
    _cachedStart = start;
    _cachedSpan = span;
    const double columnsPerSecond = track.size.width / span;
    auto* editor = dynamic_cast<SVEditorView*>(view);
    const bool splits = _splitsByPitchRange && editor && editor->getPixelsPerCent() > 0;
    float topPitch = 0;
    float bottomPitch = 0;
    if (splits) {
        const GNRect visible = _cachedVisibleRect;
        topPitch = (editor->getRepOrigin().y - visible.origin.y) / editor->getPixelsPerCent();
        bottomPitch = (editor->getRepOrigin().y - (visible.origin.y + visible.size.height)) / editor->getPixelsPerCent();
    }
    std::vector<float> inRange;
    std::vector<float> outOfRange;
    const float peak = collectLoudness(melody, start, columnsPerSecond, width, splits, topPitch, bottomPitch, inRange,
        outOfRange);
    GNImage* image = GNImage::create();
    image->initOffscreenWithSize(GNSize { static_cast<float>(width), height }, 32, true);
    image->lockFocus();
    if (GNGraphicsContext* context = image->getGraphicsContext()) {
        context->saveGraphicsState();
        drawLoudness(inRange, outOfRange, peak, height);
        context->restoreGraphicsState();
    }
    image->unlockFocus();
    setOverviewImage(image);
}

void SVHorizScrollerOverview::updateOverviewImageIfNeeded()
{
    SVDazuView* view = getMelodyView();
    double start = 0;
    double span = 0;
    if (!view || !spanOf(view, &start, &span))
        return;
    const GNRect track = getTrackRect();
    bool rebuild = std::fabs(_cachedStart - start) > 0.01 || std::fabs(_cachedSpan - span) > 0.01
        || std::fabs(_cachedTrackWidth - track.size.width) > 1;
    if (_splitsByPitchRange && dynamic_cast<SVEditorView*>(view)) {
        const GNRect visible = view->getVisibleRect();
        rebuild = rebuild || std::fabs(visible.origin.y - _cachedVisibleRect.origin.y) > 1
            || std::fabs((visible.origin.y + visible.size.height)
                   - (_cachedVisibleRect.origin.y + _cachedVisibleRect.size.height))
                > 1;
    }
    if (rebuild)
        rebuildOverviewImage();
}

GNRect SVHorizScrollerOverview::getLeftHandleRect()
{
    return getEdgeHandleRect(true);
}

GNRect SVHorizScrollerOverview::getRightHandleRect()
{
    return getEdgeHandleRect(false);
}

bool SVHorizScrollerOverview::handleEvent(GNEvent* event)
{
    return handleEdgeHandleEvent(event, kZoomFromLeftEdge, kZoomFromRightEdge) || SVScrollerOverview::handleEvent(event);
}
