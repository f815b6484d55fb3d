/*
 * Renders a melody's notes into an offscreen image scaled to the scroller's track, and maps drags
 * on the knob's edges to pitch zoom. rebuildOverviewImage draws the image and stores the geometry
 * it was drawn for; updateOverviewImageIfNeeded compares that with the editor's present geometry
 * and rebuilds only after a noticeable change. The two must compute the stored values in the same
 * way, or the image would be redrawn needlessly or go stale.
 */
#include "Common/UserInterface/SVVertiScrollerOverview.h"

#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>
#include <vector>

GN_DEFINE_CLASS(SVVertiScrollerOverview, SVScrollerOverview) { }

namespace {

// Height follows the scroller.
constexpr int32_t kFollowsHeight = 16;
constexpr int32_t kZoomFromTopEdge = 0x81;
constexpr int32_t kZoomFromBottomEdge = 0x41;
// The lines keep this far from the track's sides.
constexpr float kLineInset = 3;

} // namespace

void SVVertiScrollerOverview::initObject()
{
    SVScrollerOverview::initObject();
    // Set after the base class's own set-up, so that this mask is the one that stays.
    setAutoresizingMask(kFollowsHeight);
}

void SVVertiScrollerOverview::rebuildOverviewImage()
{
    SVScrollerOverview::rebuildOverviewImage();
    auto* editor = dynamic_cast<SVEditorView*>(getMelodyView());
    SVMelody* melody = getShownMelody();
    if (!editor || !melody)
        return;
    const GNRect track = getTrackRect();
    const GNRect frame = editor->getFrame();
    const float pixelsPerSecond = editor->getPixelsPerSecond();
    const float pixelsPerCent = editor->getPixelsPerCent();
    const float width = std::floor(track.size.width);
    const float height = std::floor(track.size.height);
    // Written as !(x > 0) so that a NaN is turned away along with zero and negative values; the
    // divisions below rely on it.
    if (width < 1 || height < 1 || !(frame.size.height > 0) || !(pixelsPerSecond > 0) || !(pixelsPerCent > 0))
        return;
    // Shrinks editor heights to track heights: a 1000-pixel editor in a 200-pixel track gives 0.2,
    // so a note at y = 500 is drawn at y = 100.
    const float factor = track.size.height / frame.size.height;
    const GNRect visible = editor->getVisibleRect();
    const GNPoint origin = editor->getRepOrigin();
    // Pixels become seconds, counted from the editor's origin, to compare with the note spans
    // below.
    const double visibleStart = (visible.origin.x - origin.x) / pixelsPerSecond;
    const double visibleEnd = (visible.origin.x + visible.size.width - origin.x) / pixelsPerSecond;
    _cachedTrackWidth = track.size.width;
    _cachedTrackHeight = track.size.height;
    _cachedVisibleRect = visible;
    // The pitch at the editor's bottom edge, found by solving y = origin.y - pitch x pixelsPerCent
    // for y = frame height. With origin 1200, height 1000 and 0.1 pixels per cent it is 2000, and
    // the span is 10000.
    _cachedStart = (origin.y - frame.size.height) / pixelsPerCent;
    _cachedSpan = frame.size.height / pixelsPerCent;

    GNImage* image = GNImage::create();
    image->initOffscreenWithSize(GNSize { width, height }, 32, true);
    image->lockFocus();
    if (GNGraphicsContext* context = image->getGraphicsContext()) {
        context->saveGraphicsState();
        context->setLineWidth(2);
        GNAppearance* appearance = GNAppearance::getCurrentAppearance();
        const float left = kLineInset;
        const float right = width - 1 - kLineInset;
        auto drawNote = [&](SVMelodyNote* note) {
            const float y = (origin.y - note->getDisplayPitch() * pixelsPerCent) * factor;
            context->drawLine(left, y, right, y);
        };
        // Notes in the visible time are held back and drawn last, so that no grey line covers a
        // black one at the same pitch.
        std::vector<SVMelodyNote*> shown;
        context->setColor(appearance->getDarkGrayColor());
        // A span that only touches the visible range counts as shown: one ending at 3 s is black
        // when the view starts at 3 s.
        forEachNoteSpan(melody, [&](SVMelodyNote* note, SVWaveSegment*, double s, double e) {
            if (e >= visibleStart && s <= visibleEnd)
                shown.push_back(note);
            else
                drawNote(note);
        });
        context->setColor(appearance->getBlackColor());
        for (SVMelodyNote* note : shown)
            drawNote(note);
        context->restoreGraphicsState();
    }
    // Drawing must end before the finished image is handed over.
    image->unlockFocus();
    setOverviewImage(image);
}

void SVVertiScrollerOverview::updateOverviewImageIfNeeded()
{
    auto* editor = dynamic_cast<SVEditorView*>(getMelodyView());
    // Zero stands for a missing editor too, so the one test below also guards the uses of the
    // pointer.
    const float pixelsPerCent = editor ? editor->getPixelsPerCent() : 0;
    if (!(pixelsPerCent > 0))
        return;
    const GNRect frame = editor->getFrame();
    const GNRect visible = editor->getVisibleRect();
    const GNRect track = getTrackRect();
    const double bottom = (editor->getRepOrigin().y - frame.size.height) / pixelsPerCent;
    const double range = frame.size.height / pixelsPerCent;
    // Pitches are compared in cents, the other values in pixels, each with a tolerance of 1. The
    // visible left and right edges count because they decide which notes are black; vertical
    // scrolling does not, as the image covers the editor's full height. Changes to the notes
    // themselves are not noticed here.
    const bool rebuild = std::fabs(bottom - _cachedStart) > 1 || std::fabs(range - _cachedSpan) > 1
        || std::fabs(track.size.height - _cachedTrackHeight) > 1
        || std::fabs(visible.origin.x - _cachedVisibleRect.origin.x) > 1
        || std::fabs((visible.origin.x + visible.size.width)
               - (_cachedVisibleRect.origin.x + _cachedVisibleRect.size.width))
            > 1;
    if (rebuild)
        rebuildOverviewImage();
}

GNRect SVVertiScrollerOverview::getTopHandleRect()
{
    return getEdgeHandleRect(true);
}

GNRect SVVertiScrollerOverview::getBottomHandleRect()
{
    return getEdgeHandleRect(false);
}

bool SVVertiScrollerOverview::isVerticalOverview()
{
    return true;
}

bool SVVertiScrollerOverview::handleEvent(GNEvent* event)
{
    // The edge handles get the event first; the base class sees it only if they did not take it.
    return handleEdgeHandleEvent(event, kZoomFromTopEdge, kZoomFromBottomEdge) || SVScrollerOverview::handleEvent(event);
}
