/*
 * Draws a scroll track with a resize grip beneath it and turns a drag on the grip into a new
 * column width. Drawing, hit testing and the area left to the inherited scroller all take their
 * split from getGripRect(), so the three stay in step. A press on the grip enters trackResize(),
 * which pulls events itself until the button is released and updates column and browser at each
 * move. Other presses go to the inherited scroller.
 */
#include "GNUserInterface/GNBrowserColumnScroller.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"

#include <algorithm>

GN_DEFINE_CLASS(GNBrowserColumnScroller, GNScroller)
{
    declaration.toOneRelationship("_column", &GNBrowserColumnScroller::_column, "GNBrowserColumn")
        .sourceOwnsDestination(false);
}

void GNBrowserColumnScroller::setColumn(GNBrowserColumn* column)
{
    _column = column;
}

GNBrowserColumn* GNBrowserColumnScroller::getColumn()
{
    return _column.get();
}

void GNBrowserColumnScroller::setShowsGrip(bool flag)
{
    _showsGrip = flag;
    setNeedsDisplay();
}

GNRect GNBrowserColumnScroller::getGripRect()
{
    GNRect bounds = getBounds();
    if (!_showsGrip)
        return GNRect {};
    // The side equals the width, and the square sits at the end of the height: bounds of 16 by 200
    // at the origin give a square at (0, 184) with side 16.
    float side = bounds.size.width;
    return GNRect { { bounds.origin.x, bounds.origin.y + bounds.size.height - side }, { side, side } };
}

void GNBrowserColumnScroller::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!_showsGrip || !context || !look) {
        GNScroller::drawRect(rect);
        return;
    }
    // The track stops above the grip square.
    GNRect grip = getGripRect();
    GNRect track = getBounds();
    // A scroller shorter than it is wide would get a negative track height; it is held at 0.
    track.size.height = std::max(0.0f, track.size.height - grip.size.height);
    bool scrollable = isScrollable();
    int32_t highlighted = isHighlighted() ? 1 : 0;
    context->saveGraphicsState();
    context->addClipRect(track);
    look->drawControlBezel(context, GNControlTypeScroller, track, 0, 0, scrollable, highlighted, false);
    if (scrollable)
        look->drawControlKnob(context, GNControlTypeScroller, track, getNormalizedValue(), getKnobProportion(),
            isEnabled(), highlighted, 0);
    context->restoreGraphicsState();
    // Visual styles are inactive: a raised square in the button colours.
    context->saveGraphicsState();
    context->setColor(look->getControlBackgroundColor(GNControlTypePushButton, true, false));
    context->fillRect(grip.origin.x, grip.origin.y, grip.size.width, grip.size.height);
    look->drawBorder(context, 4, grip);
    context->restoreGraphicsState();
}

bool GNBrowserColumnScroller::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown)
        return GNScroller::handleEvent(event);
    GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
    GNBrowserColumn* column = _column.get();
    GNRect grip = getGripRect();
    // Column and browser are checked here because trackResize() uses both without testing them.
    if (_showsGrip && event->getMouseButton() == 1 && column && column->getBrowser()
        && GNPointInRect(point, grip)) {
        trackResize(event);
        return true;
    }
    if (!_showsGrip)
        return GNScroller::handleEvent(event);
    // The scroller's own parts lie above the square.
    GNRect frame = getFrame();
    GNRef<GNBrowserColumnScroller> keep(this);
    // The inherited code works from the view's size, so the grip's height is taken off while it
    // runs: 200 becomes 184 for a width of 16. The saved size is put back afterwards, which needs
    // the view to be still alive, hence the reference above.
    setFrameSize(frame.size.width, std::max(0.0f, frame.size.height - grip.size.height));
    bool handled = GNScroller::handleEvent(event);
    setFrameSize(frame.size.width, frame.size.height);
    return handled;
}

void GNBrowserColumnScroller::trackResize(GNEvent* event)
{
    GNRef<GNBrowserColumnScroller> keep(this);
    GNRef<GNBrowserColumn> column(_column.get());
    GNRef<GNBrowser> browser(column->getBrowser());
    // Measures in the browser's coordinates, because the scroller itself can move when the browser
    // is tiled during the drag.
    auto inBrowser = [this, &browser](GNEvent* current) {
        GNPoint point = getRootView() ? convertPointFromScreen(current->getMouseLocation()) : current->getMouseLocation();
        return convertPointToView(point, browser);
    };
    float startX = inBrowser(event).x;
    float startWidth = column->getWidth();
    for (GNEvent* tracked = nextTrackingEvent(); tracked; tracked = nextTrackingEvent()) {
        int32_t type = tracked->getType();
        if (type == GNEventTypeMouseUp)
            break;
        if (type != GNEventTypeMouseMoved)
            continue;
        // Computed from the start of the drag, not from the last move, so no error builds up. With
        // a start width of 120 and a start at x 115, a pointer at 165 gives 170; at 5 it would
        // give 10, which is raised to 30.
        float width = std::clamp(startWidth + inBrowser(tracked).x - startX, kMinimumColumnWidth, kMaximumColumnWidth);
        // The width must be stored before tile(), so that the layout can pick it up.
        column->setWidth(width);
        browser->tile();
        browser->setNeedsDisplay();
        browser->columnWidthDidChange(column, width);
    }
}
