/*
 * Keeps a view in a scroller's track in step with the melody view and turns drags on the knob's
 * ends into zooms. Each drawing first lets followCurrentMelody switch to another melody, then
 * blits the stored image and draws the knob over it. Changed reps wait in a list until the
 * run-loop observer registered by initObject calls updateDisplay, which drops the image and asks
 * for a redraw. A press on a handle makes trackEdgeZoom compute one EdgeZoom and run its own event
 * loop until the release, turning pointer positions into proportions and those into zoom factors.
 */
#include "Common/UserInterface/SVScrollerOverview.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVDazuView.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNDrawPath.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(SVScrollerOverview, RKRepresentationView) { }

namespace {

// The run-loop stage after the events of a pass.
constexpr int32_t kObservedActivity = 4;
constexpr int32_t kHandleCursorImage = 1117;
constexpr int32_t kKnobCursorImage = 1101;

enum class Look { Native, Vector, Metal, Skin };

// Compares the exact class name of the current appearance, so a class derived from one of the
// three named here is not recognised as it and gets Skin, the fallback.
Look currentLook()
{
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    const char* name = appearance ? appearance->getClassDescription()->getClassname()->getCString() : "";
    if (std::strcmp(name, "GNWindowsAppearance") == 0)
        return Look::Native;
    if (std::strcmp(name, "GNVectorAppearance") == 0)
        return Look::Vector;
    if (std::strcmp(name, "GNCarbonAppearance") == 0)
        return Look::Metal;
    return Look::Skin;
}

GNCursor* cursorOf(int32_t imageId, GNPoint hotSpot)
{
    GNImage* image = GNImage::getImageWithResourceId(imageId);
    return image ? GNCursor::getCursorWithImage(image, hotSpot) : nullptr;
}

} // namespace

// --- Knob-edge zoom ------------------------------------------------------------------------

SVScrollerOverview::EdgeZoom SVScrollerOverview::EdgeZoom::make(float trackStart, float trackEnd, float knobStart,
    float knobEnd, float thickness, bool dragsStart, float startProportion)
{
    EdgeZoom zoom;
    zoom.startProportion = startProportion;
    const float trackLength = trackEnd - trackStart;
    // For a track from 0 to 200 and a knob from 50 to 100 that is 10 thick, the start edge may go
    // from 0 to 90. The run ends at 0, where the knob would cover 100 of 200, a proportion of 0.5.
    // A knob already at the track's start cannot grow that way, so its run goes inwards instead,
    // to the point where the knob is as long as it is thick.
    if (dragsStart) {
        zoom.start = knobStart;
        zoom.lowest = trackStart;
        // The max keeps the range valid for a knob shorter than its thickness, whose edge could
        // otherwise be held to a place before its own start. The min for the end edge does the
        // same.
        zoom.highest = std::max(knobStart, knobEnd - thickness);
        if (knobStart > trackStart) {
            zoom.runEnd = trackStart;
            zoom.endProportion = trackLength > 0 ? (knobEnd - trackStart) / trackLength : 0;
        } else {
            zoom.runEnd = knobEnd - thickness;
            zoom.endProportion = trackLength > 0 ? thickness / trackLength : 0;
        }
    } else {
        // The mirror case: with the same track and knob, the end edge runs from 100 to 200, where
        // the knob would cover 150 of 200, a proportion of 0.75. It may go back no further than
        // 60.
        zoom.start = knobEnd;
        zoom.lowest = std::min(knobEnd, knobStart + thickness);
        zoom.highest = trackEnd;
        if (knobEnd < trackEnd) {
            zoom.runEnd = trackEnd;
            zoom.endProportion = trackLength > 0 ? (trackEnd - knobStart) / trackLength : 0;
        } else {
            zoom.runEnd = knobStart + thickness;
            zoom.endProportion = trackLength > 0 ? thickness / trackLength : 0;
        }
    }
    return zoom;
}

bool SVScrollerOverview::EdgeZoom::proportionAt(float edge, float* heldEdge, float* proportion) const
{
    const float held = std::clamp(edge, lowest, highest);
    // A run without length (a knob as short as it may be, at the track's
    // end) has nothing to interpolate: the edge stays and nothing zooms.
    if (runEnd == start) {
        *heldEdge = start;
        *proportion = startProportion;
        return false;
    }
    // u is negative when the edge moves away from runEnd, which extends the same line to the other
    // side. With start 50, runEnd 0 and proportions from 0.25 to 0.5, an edge at 25 has u 0.5 and
    // gives 0.375, while an edge at 90 has u -0.8 and gives 0.05.
    const float u = (held - start) / (runEnd - start);
    *heldEdge = held;
    *proportion = startProportion + (endProportion - startProportion) * u;
    // The caller divides by the proportion, so zero or less must be reported as nothing to zoom.
    return *proportion > 0;
}

float SVScrollerOverview::getHandleLength(float knobLength, float knobThickness)
{
    // With a thickness of 10, a knob 15 long gets handles of 2.5, and one 30 long gets handles of
    // 10 with 10 left between them.
    return knobLength < 2 * knobThickness ? knobThickness / 4 : knobThickness;
}

// --- Life ----------------------------------------------------------------------------------------

SVScrollerOverview::SVScrollerOverview() = default;
SVScrollerOverview::~SVScrollerOverview() = default;

void SVScrollerOverview::initObject()
{
    RKRepresentationView::initObject();
    setGrowsWithReps(false);
    GNOwned<GNRunLoopObserver> observer = GNRunLoopObserver::allocAndInit();
    observer->setObservedActivities(kObservedActivity);
    // The observer calls back into this view, so disconnect and releaseObjects both take the
    // delegate away before letting the observer go.
    observer->setDelegate(this);
    observer->registerObserver();
    _observer = std::move(observer);
}

void SVScrollerOverview::disconnect()
{
    // Holds a reference to this view until the method ends, since removing reps and unregistering
    // the observer may drop others.
    GNRef<SVScrollerOverview> keep = this;
    GNList* roots = getRootReps();
    // The list is asked for its last rep again on each turn, so the loop relies on remove() taking
    // the rep out of it.
    while (roots && roots->getCount() > 0)
        static_cast<RKDisplayRep*>(roots->getLastObject())->remove();
    if (GNRunLoopObserver* observer = _observer) {
        observer->unregisterObserver();
        observer->setDelegate(nullptr);
    }
    _observer.reset();
    RKRepresentationView::disconnect();
}

void SVScrollerOverview::releaseObjects()
{
    // Covers a view released without disconnect; after a disconnect _observer is already null and
    // this is skipped.
    if (GNRunLoopObserver* observer = _observer) {
        observer->unregisterObserver();
        observer->setDelegate(nullptr);
    }
    _observer.reset();
    _image.reset();
    _handleCursor.reset();
    _knobCursor.reset();
    RKRepresentationView::releaseObjects();
}

bool SVScrollerOverview::linksRepsToItems()
{
    return false;
}

// --- Geometry -----------------------------------------------------------------------------------

GNScroller* SVScrollerOverview::getScroller()
{
    return dynamic_cast<GNScroller*>(getSuperview());
}

void SVScrollerOverview::fitToScroller()
{
    GNScroller* scroller = getScroller();
    if (!scroller)
        return;
    // The track rectangle is taken in the scroller's own coordinates, which are the ones a
    // subview's frame needs. getTrackRect below converts it and would be wrong here.
    setFrame(scroller->getTrackRect());
    scroller->setAutoresizesSubviews(true);
}

GNRect SVScrollerOverview::getKnobRect()
{
    GNScroller* scroller = getScroller();
    if (!scroller)
        return GNRect {};
    GNRect knob = scroller->getKnobRect();
    // Only the origin is converted; the size is taken over as it is, so view and scroller must
    // have the same scale.
    knob.origin = convertPointFromView(knob.origin, scroller);
    return knob;
}

GNRect SVScrollerOverview::getTrackRect()
{
    GNScroller* scroller = getScroller();
    if (!scroller)
        return GNRect {};
    GNRect track = scroller->getTrackRect();
    track.origin = convertPointFromView(track.origin, scroller);
    return track;
}

SVDazuView* SVScrollerOverview::getMelodyView()
{
    auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView());
    return scrollView ? dynamic_cast<SVDazuView*>(scrollView->getDocumentView()) : nullptr;
}

GNPoint SVScrollerOverview::locationOf(GNEvent* event)
{
    // Without a root view there is no screen conversion to make, and the event's location is used
    // unchanged.
    return getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
}

// --- The melody ------------------------------------------------------------------------------

void SVScrollerOverview::showMelody(SVMelody* melody)
{
    GNList* roots = getRootReps();
    // The old root reps go first, so the view holds a rep of one melody at most. A null melody
    // just leaves it empty.
    while (roots && roots->getCount() > 0)
        static_cast<RKDisplayRep*>(roots->getLastObject())->remove();
    if (melody) {
        GNOwned<RKDisplayRep> rep = RKDisplayRep::allocAndInit();
        rep->setDisplayedItem(melody);
        rep->setView(this);
        getRootReps()->addObject(rep.get());
        setCurrentRep(rep.get());
        rep->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    rebuildOverviewImage();
    // Invalidating the new rep may have listed it as changed. The image has just been dropped, so
    // the list is emptied to keep the next updateDisplay from doing the same work again.
    if (GNList* changed = getChangedReps())
        changed->removeAllObjects();
}

SVMelody* SVScrollerOverview::getShownMelody()
{
    RKDisplayRep* rep = getCurrentRep();
    return rep ? dynamic_cast<SVMelody*>(rep->getDisplayedItem()) : nullptr;
}

void SVScrollerOverview::followCurrentMelody()
{
    SVDazuView* view = getMelodyView();
    RKDisplayRep* current = view ? view->getCurrentMelodyRep() : nullptr;
    auto* melody = current ? dynamic_cast<SVMelody*>(current->getDisplayedItem()) : nullptr;
    // Without a current melody the one shown before stays. The comparison matters because drawRect
    // calls this each time: showing the same melody again would drop the image on every drawing.
    if (view && melody && melody != getShownMelody())
        showMelody(melody);
}

void SVScrollerOverview::setOverviewImage(GNImage* image)
{
    _image = image;
}

void SVScrollerOverview::rebuildOverviewImage()
{
    // Here rebuilding only drops the image; drawRect then blits nothing until setOverviewImage
    // supplies another. Both this method and updateOverviewImageIfNeeded are virtual, so a
    // subclass can do the drawing.
    _image.reset();
}

void SVScrollerOverview::updateOverviewImageIfNeeded() { }

void SVScrollerOverview::runLoopObserverFired(GNRunLoopObserver*, int32_t activity)
{
    if (activity == kObservedActivity && GNEvent::getCurrentEventType() != GNEventTypeMouseMoved)
        updateDisplay();
}

void SVScrollerOverview::updateDisplay()
{
    GNList* changed = getChangedReps();
    if (!changed || changed->getCount() == 0)
        return;
    rebuildOverviewImage();
    // Emptied after the rebuild, so that later passes return early until something changes again.
    changed->removeAllObjects();
    setNeedsDisplay();
}

// --- Drawing and the mouse ---------------------------------------------------------------------

void SVScrollerOverview::drawRect(GNRect)
{
    const Look look = currentLook();
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNColor* white = appearance->getWhiteColor();
    GNColor* darkGrey = appearance->getDarkGrayColor();
    // The melody is settled before the image is brought up to date, so that the image blitted
    // below belongs to the current one.
    followCurrentMelody();
    updateOverviewImageIfNeeded();
    GNScroller* scroller = getScroller();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!scroller || !context)
        return;
    // Saved only after the last early return, so that each save meets its restore at the end.
    context->saveGraphicsState();
    context->addClipRect(getBounds());
    if (look == Look::Skin) {
        context->setColor(white);
        GNDrawPath* path = GNDrawPath::create();
        appearance->drawScrollerArrow(path, 13, getTrackRect());
        context->fillDrawPath(path);
    }
    if (_image)
        _image->drawAtPoint(GNPoint { 0, 0 });
    const GNRect knob = getKnobRect();
    switch (look) {
    case Look::Native:
        // An opacity of 0.1 lets the miniature show through the knob, which is painted over it.
        context->setColor(GNColor::getColorWithRGBA(darkGrey->getRed(), darkGrey->getGreen(),
            darkGrey->getBlue(), 0.1f));
        context->fillRect(knob.origin.x, knob.origin.y, knob.size.width, knob.size.height);
        appearance->drawBorder(context, 4, knob);
        break;
    case Look::Vector: {
        GNRect bounds = scroller->getBounds();
        // The appearance draws into this view, so the scroller's bounds are first moved into its
        // coordinates.
        bounds.origin = convertPointFromView(bounds.origin, scroller);
        appearance->drawControlKnob(context, 9, bounds, scroller->getFloatValue(), scroller->getKnobProportion(),
            scroller->isEnabled(), scroller->isHighlighted() ? 1 : 0, false);
        break;
    }
    case Look::Metal:
        break;
    case Look::Skin: {
        context->setColor(darkGrey);
        context->setLineWidth(3);
        GNDrawPath* path = GNDrawPath::create();
        appearance->drawScrollerArrow(path, 14, knob);
        context->strokeDrawPath(path);
        break;
    }
    }
    context->restoreGraphicsState();
}

bool SVScrollerOverview::isVerticalOverview()
{
    return false;
}

GNRect SVScrollerOverview::getEdgeHandleRect(bool atStart)
{
    GNRect knob = getKnobRect();
    // Both references point into the local copy of the knob, so changing them shapes the returned
    // rectangle. For a horizontal knob from 50 to 100 that is 10 thick, the start handle covers 50
    // to 60 and the end handle 90 to 100.
    float& position = isVerticalOverview() ? knob.origin.y : knob.origin.x;
    float& length = isVerticalOverview() ? knob.size.height : knob.size.width;
    const float handle = getHandleLength(length, isVerticalOverview() ? knob.size.width : knob.size.height);
    if (!atStart)
        position += length - handle;
    length = handle;
    return knob;
}

bool SVScrollerOverview::isOverEdgeHandle(GNPoint point)
{
    return GNPointInRect(point, getEdgeHandleRect(true)) || GNPointInRect(point, getEdgeHandleRect(false));
}

bool SVScrollerOverview::handleEdgeHandleEvent(GNEvent* event, int32_t startMode, int32_t endMode)
{
    if (!event || event->getType() != GNEventTypeMouseDown)
        return false;
    const GNPoint point = locationOf(event);
    // The start handle is tested first and wins if a point lies in both. The result picks the edge
    // to drag as well as the zoom mode.
    const bool atStart = GNPointInRect(point, getEdgeHandleRect(true));
    if (!atStart && !GNPointInRect(point, getEdgeHandleRect(false)))
        return false;
    trackEdgeZoom(event, isVerticalOverview(), atStart, atStart ? startMode : endMode);
    return true;
}

GNCursor* SVScrollerOverview::getCursorForPoint(GNPoint point)
{
    if (isOverEdgeHandle(point)) {
        // Cursors are made at first use and kept. If the image resource is missing the member
        // stays null, and the next call tries again.
        if (!_handleCursor)
            _handleCursor = cursorOf(kHandleCursorImage, GNPoint { 6, 6 });
        return _handleCursor;
    }
    if (!_knobCursor)
        _knobCursor = cursorOf(kKnobCursorImage, GNPoint { 2, 2 });
    return _knobCursor;
}

void SVScrollerOverview::trackEdgeZoom(GNEvent* event, bool vertical, bool dragsStart, int32_t mode)
{
    SVDazuView* view = getMelodyView();
    if (!view)
        return;
    // The loop below handles events while this method is still running; the reference keeps the
    // view alive until it returns.
    GNRef<SVScrollerOverview> keep = this;
    const GNRect knob = getKnobRect();
    const GNRect track = getTrackRect();
    auto along = [vertical](GNPoint p) { return vertical ? p.y : p.x; };
    auto start = [vertical](GNRect r) { return vertical ? r.origin.y : r.origin.x; };
    auto length = [vertical](GNRect r) { return vertical ? r.size.height : r.size.width; };
    auto thickness = [vertical](GNRect r) { return vertical ? r.size.width : r.size.height; };
    const GNRect visible = view->getVisibleRect();
    const GNRect frame = view->getFrame();
    // Both lengths are divided by, here or in the loop, so an empty view cannot be zoomed.
    if (!(length(frame) > 0) || !(length(visible) > 0))
        return;
    const EdgeZoom zoom = EdgeZoom::make(start(track), start(track) + length(track), start(knob),
        start(knob) + length(knob), thickness(knob), dragsStart, length(visible) / length(frame));
    // Keeps the distance between pointer and edge, so the edge does not jump at the first move.
    // With the edge at 50 and a press at 53, grab is -3, and a pointer at 43 puts the edge at 40.
    const float grab = zoom.start - along(locationOf(event));
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        if (tracked->getType() != GNEventTypeMouseMoved)
            continue;
        float edge = 0;
        float proportion = 0;
        if (!zoom.proportionAt(along(locationOf(tracked)) + grab, &edge, &proportion))
            continue;
        // The frame must be as long as makes the visible part the wanted proportion of it. With
        // 300 visible and a proportion of 0.25 that is 1200; a frame of 1000 is then zoomed by
        // 1.2. Both lengths are read again at each move, because the zooms before have changed the
        // view.
        const float wanted = length(view->getVisibleRect()) / proportion;
        const float current = length(view->getFrame());
        if (wanted != current && current > 0) {
            if (vertical)
                view->zoom(1.0f, wanted / current, mode);
            else
                view->zoom(wanted / current, 1.0f, mode);
        }
    }
}
