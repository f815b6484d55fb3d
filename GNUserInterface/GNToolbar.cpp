/*
 * Docks a bar at the top of a root view and keeps it as wide as its superview. attachToRootView
 * sizes the bar first, since its height decides how much room makeRoomInRootView has to make, then
 * adds it and registers a run-loop observer. When that observer fires, the relay calls
 * followSuperviewWidth.
 */
#include "GNUserInterface/GNToolbar.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAutoresizingSuspension.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNToolbar, GNView) { }

namespace {

// Immediately before the windows are updated.
constexpr int32_t kBeforeWindowUpdate = 5;

} // namespace

void GNToolbar::releaseObjects()
{
    if (_observer) {
        // The relay is a member of this toolbar, so an observer that lives longer must not be left
        // pointing at it.
        _observer->unregisterObserver();
        _observer->setDelegate(nullptr);
        _observer.reset();
    }
    GNView::releaseObjects();
}

void GNToolbar::attachToRootView(GNRootView* rootView)
{
    GN_ASSERT_TEXT(!getSuperview(), "!_superview");
    GN_ASSERT_TEXT(_edge == GNTopEdge, "_edge == GNTopEdge");
    sizeToFit();
    {
        bool previous = autoresizesSubviews();
        // Autoresizing is on for this one resize, so the subviews can follow the bar to the root
        // view's width.
        setAutoresizesSubviews(true);
        setFrameSize(rootView->getFrame().size.width, getFrame().size.height);
        setAutoresizesSubviews(previous);
    }
    makeRoomInRootView(rootView, getFrame().size.height, _edge);
    setAutoresizesSubviews(false);
    setAutoresizingMask(GNViewWidthSizable);
    rootView->addSubview(this);
    setNeedsDisplay();

    if (!_observer) {
        _relay.toolbar = this;
        _observer = GNRunLoopObserver::allocAndInit();
        _observer->setObservedActivities(kBeforeWindowUpdate);
        _observer->setDelegate(&_relay);
        _observer->registerObserver();
    }
}

void GNToolbar::makeRoomInRootView(GNRootView* rootView, float height, int32_t edge)
{
    GN_ASSERT_TEXT(edge == GNTopEdge, "edge == GNTopEdge");
    GNWindow* window = rootView->getWindow();
    if (window) {
        GNSize maximum = window->getMaxContentSize();
        // Both limits move with the content: at a maximum height of 600, a bar of 40 gives a
        // content height of 640 and a maximum of 640.
        window->setMaxContentSize(GNSize { maximum.width, maximum.height + height });
        GNSize minimum = window->getMinContentSize();
        window->setMinContentSize(GNSize { minimum.width, minimum.height + height });
    }
    // The other views are to move down, not stretch, while the root view grows.
    GNAutoresizingSuspension suspension(rootView);
    GNSize size = rootView->getFrame().size;
    if (window)
        window->setContentSize(GNSize { size.width, size.height + height });
    else
        rootView->setFrameSize(size.width, size.height + height);
    GNList* current = rootView->getSubviews();
    if (!current)
        return;
    // The loop runs over a copy, so its index holds even if the root view's own list changes.
    GNRef<GNList> subviews = GNList::createWithList(current);
    for (int32_t i = 0; i < subviews->getCount(); ++i) {
        auto* view = static_cast<GNView*>(subviews->getObjectAtIndex(i));
        if (view != this)
            view->moveBy(0, height);
    }
}

void GNToolbar::followSuperviewWidth()
{
    GNView* superview = getSuperview();
    if (!superview)
        return;
    float width = superview->getFrame().size.width;
    // This runs before window updates, so the frame is touched only when the width differs.
    if (getFrame().size.width != width)
        setFrameSize(width, getFrame().size.height);
}

void GNToolbar::ObserverRelay::runLoopObserverFired(GNRunLoopObserver*, int32_t)
{
    if (toolbar)
        toolbar->followSuperviewWidth();
}
