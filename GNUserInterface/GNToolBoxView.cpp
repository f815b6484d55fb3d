/*
 * Turns mouse presses into choices in a tool box and redraws when the tool box or a tool reports a
 * change. setToolBox subscribes to the two notifications, handleNotification answers them with a
 * redraw, and drawRect leaves the drawing to the tool box. The selection lives in the tool box, so
 * the view itself holds no state beyond its reference to it.
 */
#include "GNUserInterface/GNToolBoxView.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"

#include <algorithm>

GN_DEFINE_CLASS(GNToolBoxView, GNView) { }

namespace {

constexpr const char* kDidChooseToolNotification = "GNToolBoxDidChooseToolNotification";
constexpr const char* kToolChangedStateNotification = "GNToolBoxToolChangedStateNotification";
// How long a press waits before the pressed tool's sub-tools open.
constexpr double kSubToolDelay = 0.1;

} // namespace

void GNToolBoxView::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _toolBox.reset();
    GNView::releaseObjects();
}

void GNToolBoxView::setToolBox(GNToolBox* toolBox)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // The old registrations go first; otherwise the view would go on redrawing for the box it no
    // longer shows, and would be registered twice for state changes.
    if (_toolBox)
        center->removeObserver(this, nullptr, nullptr);
    _toolBox = toolBox;
    if (toolBox) {
        center->addObserver(this, GNString::createWithCString(kDidChooseToolNotification), toolBox);
        // With a null object the sender does not matter, so a tool of another tool box redraws
        // this view too.
        center->addObserver(this, GNString::createWithCString(kToolChangedStateNotification), nullptr);
    }
    setNeedsDisplay();
}

void GNToolBoxView::handleNotification(GNNotification* notification)
{
    GN_ASSERT_TEXT(notification && notification->getName(), "notification && notification->getName()");
    GNString* name = notification->getName();
    if (name->isEqualToCString(kDidChooseToolNotification) || name->isEqualToCString(kToolChangedStateNotification)) {
        setNeedsDisplay();
        return;
    }
    GNView::handleNotification(notification);
}

void GNToolBoxView::drawRect(GNRect)
{
    GN_ASSERT_TEXT(_toolBox, "_toolBox");
    _toolBox->drawTools();
}

void GNToolBoxView::sizeToFit()
{
    int32_t count = _toolBox ? _toolBox->getTools()->getCount() : 0;
    GNRect frame = getFrame();
    // Three tools at height 32 give a width of 96; no tools, or no tool box, give 32.
    setFrameSize(std::max(count, 1) * frame.size.height, frame.size.height);
}

bool GNToolBoxView::handleEvent(GNEvent* event)
{
    if (!_toolBox || !event || event->getType() != GNEventTypeMouseDown)
        return GNView::handleEvent(event);
    // The chosen action may drop this view or give it another tool box, so both are held until the
    // method ends.
    GNRef<GNToolBoxView> keep(this);
    GNRef<GNToolBox> toolBox(_toolBox);
    // The passes of the tracking below drain the pool that holds the press.
    GNRef<GNEvent> press(event);
    GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
    // The conversion cuts toward zero: with cells 32 wide, x = 70 gives 2, but x = -5 gives 0.
    // That is why the test below looks at x as well as the index.
    auto index = static_cast<int32_t>(point.x / toolBox->getToolSize().width);
    // A view wider than its tools takes no press beyond the last one.
    if (point.x < 0 || index >= toolBox->getTools()->getCount())
        return true;
    toolBox->selectToolAtIndex(index);
    // Clears a sub-tool left from an earlier press before the choice is made.
    toolBox->setSelectedSubToolIndex(-1);
    setNeedsDisplay();
    toolBox->chooseSelectedTool();

    // Fetched after the choice, whose action may have taken the view out of its window; without a
    // root view there is nothing to track.
    GNRootView* root = getRootView();
    while (root) {
        GNRef<GNEvent> next(root->getNextEventWhileTracking(kSubToolDelay));
        if (next && next->getType() == GNEventTypeMouseUp)
            break;
        if (!next || next->getType() == GNEventTypeMouseMoved) {
            // After a timeout there is no new event, so the press itself tells where the pointer
            // is.
            toolBox->trackSubtools(this, next ? next.get() : press.get());
            setNeedsDisplay();
            break;
        }
    }
    return true;
}

GNString* GNToolBoxView::getToolTipForPoint(GNPoint point)
{
    if (!_toolBox)
        return GNView::getToolTipForPoint(point);
    int32_t index = _toolBox->getToolIndexAtPoint(point);
    return index < 0 ? nullptr : _toolBox->getToolAtIndex(index)->getToolTip();
}

GNRect GNToolBoxView::getToolTipRectForPoint(GNPoint point)
{
    if (!_toolBox)
        return GNView::getToolTipRectForPoint(point);
    int32_t index = _toolBox->getToolIndexAtPoint(point);
    return index < 0 ? GNRect {} : _toolBox->getToolRectAtIndex(index);
}
