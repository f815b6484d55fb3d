/*
 * Adds a draggable start marker and play range to a time ruler. A press decides what is dragged
 * and records the time under the mouse with the values at that moment; each move is worked out
 * from that record, not from the previous move, so snapping errors do not add up. The setters turn
 * seconds into quarters, snap and limit them there, turn them back and write them through the key
 * mapping, while the range is read from the client's arrangement. Presses elsewhere go to the base
 * class, which also does most of the drawing.
 */
#include "Orvo/OVEditorHorizRulerView.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVKeyMappingHost.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSkinColor.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"

#include <cmath>

GN_DEFINE_CLASS(OVEditorHorizRulerView, SVEditorHorizRulerView) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

constexpr const char* kAppearanceChanged = "GNAppearanceChangedNotification";
// The start marker's and the play range's grips: this high at the ruler's
// bottom.
constexpr float kGripHeight = 10;
// The play-range bar's height at the ruler's bottom.
constexpr float kRangeBarHeight = 8;
// How far outside the redrawn strip an arrow's anchor may lie and still be
// drawn: the arrows are narrower than this.
constexpr float kArrowReach = 10;

// Both bounds are exclusive. A strip from x 100, 50 wide, accepts anchors between 90 and 159.
bool isNear(float x, GNRect strip)
{
    return strip.origin.x - kArrowReach < x && x < strip.origin.x + strip.size.width - 1 + kArrowReach;
}

} // namespace

OVEditorHorizRulerView::OVEditorHorizRulerView() = default;
OVEditorHorizRulerView::~OVEditorHorizRulerView() = default;

void OVEditorHorizRulerView::initObject()
{
    SVEditorHorizRulerView::initObject();
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str(kAppearanceChanged), nullptr);
}

void OVEditorHorizRulerView::releaseObjects()
{
    // Observing stops before the base class lets go of its objects, the reverse of the order in
    // initObject.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, str(kAppearanceChanged), nullptr);
    SVEditorHorizRulerView::releaseObjects();
}

void OVEditorHorizRulerView::handleNotification(GNNotification* notification)
{
    if (notification->getName()->isEqualToCString(kAppearanceChanged)) {
        // The cached images were drawn in the old colours; a redraw alone would show them again.
        setHasCachedImages(false);
        setNeedsDisplay();
    }
    SVEditorHorizRulerView::handleNotification(notification);
}

OVKeyMapping* OVEditorHorizRulerView::getKeyMapping()
{
    // Null results both without a client view and with one that is no mapping host, so callers
    // check before use.
    auto* host = dynamic_cast<OVKeyMappingHost*>(getClientView());
    return host ? host->getKeyMapping() : nullptr;
}

float OVEditorHorizRulerView::getRulerThickness()
{
    // Everything drawn or grabbed at the bottom is placed from this value: the grips start at 24 -
    // 10 = 14, the range bar at 24 - 8 = 16, and the base line lies at 23.
    return 24;
}

void OVEditorHorizRulerView::updateCursorForPoint(GNPoint, int32_t) { }

// --- Times and snapping ---------------------------------------------------------------------

// Without a time track: 120 bpm, a new arrangement's tempo.
double OVEditorHorizRulerView::getQuartersForTime(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    // 120 beats a minute are two quarters a second, so 3 seconds become 6 quarters.
    return track ? track->getQuartersForTime(seconds) : seconds * 2;
}

double OVEditorHorizRulerView::getTimeForQuarters(double quarters)
{
    SVArrangement* arrangement = getClientArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    // This has to stay the exact inverse of getQuartersForTime, fallback included, because the
    // setters convert to quarters and back.
    return track ? track->getTimeForQuarters(quarters) : quarters / 2;
}

double OVEditorHorizRulerView::getSnappedQuartersForTime(double seconds)
{
    SVDazuView* client = getDazuView();
    return SVSnapBeatToGrid(getQuartersForTime(seconds), client ? client->getSnapQuanta() : 0);
}

double OVEditorHorizRulerView::stepBefore(double quarters, double limit)
{
    // As many whole quarters as a loop of single steps would take, counted
    // at once: a far drag takes no longer than a near one. Whole quarters
    // keep a position on any grid of the editor.
    if (!std::isfinite(quarters) || !std::isfinite(limit) || quarters < limit)
        return quarters;
    // The result is strictly before the limit. From 9.5 with limit 8: floor(1.5) + 1 = 2, giving
    // 7.5. From exactly 8: floor(0) + 1 = 1, giving 7.
    return quarters - (std::floor(quarters - limit) + 1);
}

double OVEditorHorizRulerView::stepAfter(double quarters, double limit)
{
    if (!std::isfinite(quarters) || !std::isfinite(limit) || quarters > limit)
        return quarters;
    // The mirror of stepBefore: from 3.25 with limit 4 it adds floor(0.75) + 1 = 1 and gives 4.25;
    // from exactly 4 it gives 5.
    return quarters + std::floor(limit - quarters) + 1;
}

void OVEditorHorizRulerView::setStartTime(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    OVKeyMapping* mapping = getKeyMapping();
    // A NaN has to be stopped here: the comparison with the latest position would be false for it,
    // and it would reach the key mapping.
    if (!std::isfinite(seconds) || !arrangement || !mapping)
        return;
    // The marker stops on the last grid line at least a quarter before the
    // range's end, whatever the grid and however far it was dragged.
    const double latest = getQuartersForTime(arrangement->getPlayRangeEnd()) - 1;
    double quarters = getSnappedQuartersForTime(seconds);
    if (quarters > latest) {
        const int32_t grid = getDazuView() ? getDazuView()->getSnapQuanta() : 0;
        const double step = grid > 0 ? grid / 3072.0 : 0;
        // The step is the grid's length in quarters, so a grid of 3072 gives 1. With the range's
        // end at 8.5 the latest position is 7.5, and the marker lands on floor(7.5) = 7. The 1e-9
        // keeps a quotient that rounding left a hair under a whole number from dropping a full
        // step. Without a grid the marker takes the latest position itself.
        quarters = step > 0 ? step * std::floor(latest / step + 1e-9) : latest;
    }
    const double start = getTimeForQuarters(quarters);
    // The new start is stored before the mapping is prepared, and the editor's position follows
    // last. During a drag this whole sequence runs at each mouse move.
    mapping->setStartTime(start);
    mapping->prepareForPlayback();
    if (SVDazuView* client = getDazuView())
        client->setCurrentPosition(static_cast<float>(start));
}

void OVEditorHorizRulerView::setPlayRangeStart(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    OVKeyMapping* mapping = getKeyMapping();
    if (!std::isfinite(seconds) || !arrangement || !mapping || !mapping->getArrangement())
        return;
    const double end = getQuartersForTime(arrangement->getPlayRangeEnd());
    // Snapping comes first, and whole-quarter steps then keep the snapped fraction: a start
    // snapped to 9.25 with the end at 8 becomes 7.25.
    mapping->setLoopStart(getTimeForQuarters(stepBefore(getSnappedQuartersForTime(seconds), end)));
    setNeedsDisplay();
}

void OVEditorHorizRulerView::setPlayRangeEnd(double seconds)
{
    SVArrangement* arrangement = getClientArrangement();
    OVKeyMapping* mapping = getKeyMapping();
    if (!std::isfinite(seconds) || !arrangement || !mapping || !mapping->getArrangement())
        return;
    const double start = getQuartersForTime(arrangement->getPlayRangeStart());
    // Here the current start is the limit, so moving both ends depends on the order of the two
    // calls; mouseDragged chooses it.
    mapping->setLoopEnd(getTimeForQuarters(stepAfter(getSnappedQuartersForTime(seconds), start)));
    setNeedsDisplay();
}

// --- Grips -----------------------------------------------------------------------------------

GNRect OVEditorHorizRulerView::getStartMarkerRect()
{
    OVKeyMapping* mapping = getKeyMapping();
    if (!mapping)
        return GNRect {};
    const float x = getXForSeconds(mapping->getStartTime()->getSongTime());
    // The grip extends to the right of the start time, as the white arrow does, which is drawn
    // with its left edge there. At x 120 it covers 120 to 130.
    return GNRect { { x, getRulerThickness() - kGripHeight }, { kGripHeight, kGripHeight } };
}

GNRect OVEditorHorizRulerView::getPlayRangeRect()
{
    SVArrangement* arrangement = getClientArrangement();
    if (!getKeyMapping() || !arrangement)
        return GNRect {};
    const float start = getXForSeconds(arrangement->getPlayRangeStart());
    const float end = getXForSeconds(arrangement->getPlayRangeEnd());
    // The grip is 10 high against the bar's 8, so the range can be grabbed slightly above what is
    // drawn.
    return GNRect { { start, getRulerThickness() - kGripHeight }, { end - start, kGripHeight } };
}

void OVEditorHorizRulerView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    // Cleared first, so that a press passed on to the base class leaves no earlier drag active.
    _drag = DragNone;
    OVKeyMapping* mapping = getKeyMapping();
    SVArrangement* arrangement = getClientArrangement();
    const GNPoint press { x, y };
    if (mapping && arrangement) {
        _pressTime = getSecondsForX(x);
        // The marker is tested before the range because both grips share the same strip; the other
        // way round, a marker inside the range could not be grabbed.
        if (GNPointInRect(press, getStartMarkerRect())) {
            _drag = DragStartMarker;
            _dragStart = mapping->getStartTime()->getSongTime();
            return;
        }
        if (GNPointInRect(press, getPlayRangeRect())) {
            _drag = DragPlayRange;
            _dragStart = arrangement->getPlayRangeStart();
            _dragLength = arrangement->getPlayRangeEnd() - _dragStart;
            return;
        }
    }
    SVEditorHorizRulerView::mouseDown(x, y, modifierFlags, clickCount);
}

void OVEditorHorizRulerView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    // Working with the distance from the press keeps the item from jumping to the mouse: pressed
    // at 2.0 s with the start at 1.5 s, a move to 3.0 s gives 2.5 s.
    const double moved = getSecondsForX(x) - _pressTime;
    switch (_drag) {
    case DragStartMarker:
        setStartTime(_dragStart + moved);
        break;
    case DragPlayRange: {
        SVArrangement* arrangement = getClientArrangement();
        if (!arrangement)
            return;
        // The end that leads moves first, so that the other never runs into
        // the range's old end and the range keeps its length.
        const double start = _dragStart + moved;
        // In quarters, take a range 4 to 8 dragged to 9 to 13. Setting the start first would step
        // it back from 9 to 7, before the old end at 8. With the end moved to 13 first, the start
        // can take 9.
        if (start > arrangement->getPlayRangeStart()) {
            setPlayRangeEnd(start + _dragLength);
            setPlayRangeStart(start);
        } else {
            setPlayRangeStart(start);
            setPlayRangeEnd(start + _dragLength);
        }
        break;
    }
    case DragNone:
        SVEditorHorizRulerView::mouseDragged(x, y, previousX, previousY, modifierFlags);
        return;
    }
    // setStartTime asks for no redraw of the ruler, so this call is what shows the marker's move.
    setNeedsDisplay();
}

bool OVEditorHorizRulerView::mouseUp(float x, float y, int32_t modifierFlags)
{
    if (_drag == DragNone)
        return SVEditorHorizRulerView::mouseUp(x, y, modifierFlags);
    // The moves have already applied their values, so the release only ends the drag.
    _drag = DragNone;
    setNeedsDisplay();
    return true;
}

// --- Drawing ---------------------------------------------------------------------------------

void OVEditorHorizRulerView::drawRect(GNRect rect)
{
    SVArrangement* arrangement = getClientArrangement();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // Only the range bar needs an arrangement and a context here; the base class is called in
    // either case.
    if (arrangement && context) {
        const float start = getXForSeconds(arrangement->getPlayRangeStart());
        const float end = getXForSeconds(arrangement->getPlayRangeEnd());
        context->setColor(OVGetSkinColor("cycleRangeColor"));
        context->fillRect(start, getRulerThickness() - kRangeBarHeight, end - start, kRangeBarHeight);
    }
    SVEditorHorizRulerView::drawRect(rect);
}

void OVEditorHorizRulerView::drawBaseLine(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const float y = getRulerThickness() - 1;
    context->setLineWidth(1);
    context->setColor(OVGetSkinColor("lineColor"));
    context->drawLine(rect.origin.x, y, rect.origin.x + rect.size.width, y);
}

void OVEditorHorizRulerView::drawImageAt(const char* name, float x, float rightOffset, GNRect rect)
{
    // The test uses the anchor, not the image's edges, which is why the strip is widened by
    // kArrowReach; it also spares the image lookup for arrows far outside.
    if (!isNear(x, rect))
        return;
    GNImage* image = GNImage::getImageNamed(str(name));
    if (!image)
        return;
    // Bottom one pixel above the ruler's; rightOffset 1 puts the image's
    // right edge at x.
    const GNSize size = image->getSize();
    // An image 9 by 9 is placed at y 24 - 9 - 1 = 14. For an anchor at 100 its left edge lies at
    // 91 with rightOffset 1 and at 100 with 0.
    image->compositeToPoint(GNPoint { x - rightOffset * size.width, getRulerThickness() - size.height - 1 },
        GNCompositeSourceOver);
}

void OVEditorHorizRulerView::drawLocator(float startX, float endX, GNRect rect)
{
    drawImageAt("arrow_left_green", startX, 1, rect);
    drawImageAt("arrow_right_green", endX, 0, rect);
}

void OVEditorHorizRulerView::drawLocators(GNRect rect)
{
    // The base class goes first so that the white marker ends up on top: when the start time
    // equals a locator's end, both right arrows share the same anchor.
    SVEditorHorizRulerView::drawLocators(rect);
    if (OVKeyMapping* mapping = getKeyMapping())
        drawImageAt("arrow_right_white", getXForSeconds(mapping->getStartTime()->getSongTime()), 0, rect);
}

GNFont* OVEditorHorizRulerView::getBarNumberFont()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNFont* font = look ? look->getUserFont() : nullptr;
    // The base ruler's font serves when there is no current appearance or it has no user font.
    return font ? font : SVEditorHorizRulerView::getBarNumberFont();
}

GNColor* OVEditorHorizRulerView::getTextColor()
{
    // Texts, grid, clock labels and the base line share this one skin colour, so changing it in
    // the skin changes them together.
    return OVGetSkinColor("lineColor");
}

GNColor* OVEditorHorizRulerView::getGridColor()
{
    return OVGetSkinColor("lineColor");
}

GNColor* OVEditorHorizRulerView::getClockLabelColor()
{
    return OVGetSkinColor("lineColor");
}

GNColor* OVEditorHorizRulerView::getDefinitionLabelColor()
{
    return OVGetSkinColor("editorGidColor");
}
