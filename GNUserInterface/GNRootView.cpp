#include "GNUserInterface/GNRootView.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformClock.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"

#include <cmath>

GN_DEFINE_CLASS(GNRootView, GNView)
{
    declaration.toOneRelationship("_defaultFirstResponder", &GNRootView::_defaultFirstResponder, "GNResponder");
}

namespace {

constexpr int32_t kMaximumInvalidRects = 16;

bool isMouseType(int32_t type)
{
    return type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved || type == GNEventTypeMouseUp
        || type == GNEventTypeScrollWheel;
}

bool isKeyType(int32_t type)
{
    return type == GNEventTypeKeyDown || type == GNEventTypeFlagsChanged || type == GNEventTypeKeyRepeat
        || type == GNEventTypeKeyUp || type == GNEventTypeCharacter;
}

} // namespace

GNRootView::GNRootView()
{
    _autoresizesSubviews = true;
    _definesViewGrid = true;
    _viewLayersEnabled = true;
}

GNRootView::~GNRootView() = default;

void GNRootView::initObject()
{
    GNView::initObject();
    _viewLayers = GNList::allocAndInit();
}

void GNRootView::releaseObjects()
{
    _graphicsContext.reset();
    GNView::releaseObjects();
}

bool GNRootView::isRootView()
{
    return true;
}

void GNRootView::setGraphicsContext(GNGraphicsContext* context)
{
    _graphicsContext = context;
}

GNGraphicsContext* GNRootView::getGraphicsContext()
{
    return _graphicsContext;
}

void GNRootView::setWindow(GNWindow* window)
{
    _window = window;
}

GNWindow* GNRootView::getWindow()
{
    return _window;
}

GNResponder* GNRootView::getNextResponder()
{
    return _window;
}

// --- First responder -------------------------------------------------------------

GNResponder* GNRootView::getFirstResponder()
{
    return _firstResponder.get();
}

bool GNRootView::makeFirstResponder(GNResponder* responder)
{
    GNResponder* current = _firstResponder.get();
    if (responder == current)
        return true;
    if (current && !current->resignFirstResponder())
        return false;
    _firstResponder = responder;
    if (responder)
        responder->becomeFirstResponder();
    return true;
}

bool GNRootView::resetFirstResponder()
{
    GNResponder* current = _firstResponder.get();
    GNResponder* fallback = getDefaultFirstResponder();
    if (!current || current == fallback)
        return false;
    return makeFirstResponder(fallback);
}

GNResponder* GNRootView::getDefaultFirstResponder()
{
    GNResponder* responder = _defaultFirstResponder.get();
    return responder ? responder : this;
}

void GNRootView::setDefaultFirstResponder(GNResponder* responder)
{
    _defaultFirstResponder = responder == this ? nullptr : responder;
}

GNList* GNRootView::getFirstResponderSelectedObjects()
{
    GNResponder* first = _firstResponder.get();
    return first ? first->getSelectedObjects() : getSelectedObjects();
}

// --- Events and actions -----------------------------------------------------------

bool GNRootView::sendEvent(GNEvent* event)
{
    if (!event)
        return false;
    GNRef<GNEvent> kept(event);
    GNRef<GNRootView> keptSelf(this);
    GNEvent::setCurrentEvent(event);
    int32_t type = event->getType();
    if (type == GNEventTypeMouseDown && _windowHandle)
        PlatformDisplay::getDisplay()->setFocus(_windowHandle);
    GNApplication* application = GNApplication::getApplication();
    if (application && application->raisesInNextEvent()) {
        application->setRaisesInNextEvent(false);
        GNException::raiseWithFormat("GNTestException", "Event exception handling test.");
    }
    bool answer = false;
    if (isMouseType(type)) {
        GNPoint point = convertPointFromScreen(event->getMouseLocation());
        GNView* view = hitTest(point);
        if (view && (view != this || GNPointInRect(point, getBounds()))) {
            GNResponder* first = _firstResponder.get();
            bool consumed = false;
            if (type == GNEventTypeMouseDown && first && first != view && first->resignsFirstResponderASAP()) {
                GNRef<GNView> keptView(view);
                makeFirstResponder(getDefaultFirstResponder());
                consumed = view != this && !view->getSuperview();
                answer = consumed;
            }
            if (!consumed && !view->preprocessEvent(event)) {
                view->handleEvent(event);
                answer = true;
            }
        }
    } else if (isKeyType(type)) {
        if (GNResponder* first = _firstResponder.get()) {
            if (!first->preprocessEvent(event)) {
                _keyUnhandled = false;
                first->handleEvent(event);
                answer = !_keyUnhandled;
            }
        } else if (GNWindow* window = getWindow()) {
            window->handleEvent(event);
            answer = true;
        }
    }
    GNEventFinishEvent(event);
    return answer;
}

bool GNRootView::handleEvent(GNEvent* event)
{
    if (!event || isMouseType(event->getType()))
        return false;
    GNApplication* application = GNApplication::getApplication();
    _keyUnhandled = true;
    if (application)
        application->setKeyEventReachedApplication(false);
    bool handled = GNView::handleEvent(event);
    if (application && !application->keyEventReachedApplication())
        _keyUnhandled = false;
    return handled;
}

void GNRootView::performActionForFirstResponder(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNResponder* target = _firstResponder.get();
    if (!target)
        target = getWindow();
    if (!target)
        target = GNApplication::getApplication();
    if (target && target->validateAction(name))
        target->performAction(action);
}

GNEvent* GNRootView::getNextEventWhileTracking(double timeoutSeconds)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    display->setCapture(_windowHandle);
    if (GNEvent* current = GNEvent::getCurrentEvent())
        GNEventFinishEvent(current);
    double start = PlatformClock::getMonotonicSeconds();
    GNEvent* event = nullptr;
    while (!event && display->getCapture() == _windowHandle) {
        PlatformMessage message;
        if (queue->peek(&message, true)) {
            if (message.kind == PlatformMessageKindQuit) {
                // The loops outside end too.
                queue->postQuit(static_cast<int>(static_cast<int64_t>(message.first)));
                break;
            }
            if (GNWindowsIsInputMessage(message.kind)) {
                event = GNEventBuilder(this, message);
                if (event)
                    GNEvent::setCurrentEvent(event);
            } else {
                GNApplication::dispatchMessage(message);
            }
            continue;
        }
        if (timeoutSeconds == 0)
            break;
        if (timeoutSeconds > 0) {
            double left = timeoutSeconds - (PlatformClock::getMonotonicSeconds() - start);
            if (left <= 0)
                break;
            if (!queue->waitForMessage(left))
                break;
            continue;
        }
        queue->waitForMessage();
    }
    if (display->getCapture() == _windowHandle)
        display->releaseCapture();
    return event;
}

GNEvent* GNRootView::nextTrackingEvent()
{
    return getNextEventWhileTracking(-1);
}

bool GNRootView::hasUncommittedEditing()
{
    GNResponder* first = _firstResponder.get();
    if (first && first != this && first != getWindow())
        return first->hasUncommittedEditing();
    return false;
}

bool GNRootView::commitEditing()
{
    GNResponder* first = _firstResponder.get();
    if (first && first != this && first != getWindow())
        return first->commitEditing();
    return true;
}

// --- Painting ----------------------------------------------------------------------------

void GNRootView::setNeedsDisplayInRectWithFlag(GNRect rect, bool)
{
    setNeedsDisplayInRect(rect);
}

void GNRootView::setNeedsDisplayInRect(GNRect rect)
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    rect = GNIntersectionRect(rect, getContentBounds());
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return;
    int32_t count = _invalidRects->getCount();
    auto* rects = static_cast<GNRect*>(_invalidRects->getBytes());
    if (count >= kMaximumInvalidRects) {
        rects[0] = GNUnionRect(rects[0], rect);
    } else {
        _invalidRects->addElement(&rect);
        if (count + 1 == kMaximumInvalidRects) {
            rects = static_cast<GNRect*>(_invalidRects->getBytes());
            for (int32_t i = 1; i < kMaximumInvalidRects; ++i)
                rects[0] = GNUnionRect(rects[0], rects[i]);
        }
    }
    if (GNWindow* window = getWindow())
        window->setViewsNeedDisplay(true);
}

bool GNRootView::needsDisplay()
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    return _invalidRects->getCount() > 0;
}

void GNRootView::drawRect(GNRect rect)
{
    if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext())
        GNAppearance::getCurrentAppearance()->drawWindowBackground(context, getBounds(), rect);
}

void GNRootView::displayRect(GNRect rect)
{
    if (_painting || !_graphicsContext)
        return;
    if (rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0)
        rect = getContentBounds();
    _painting = true;
    GNGraphicsContext* context = _graphicsContext;
    context->lockFocus();
    context->saveGraphicsState();
    context->resetTransform();
    int32_t depth = GNGraphicsContext::getFocusDepth();
    int32_t states = context->getGraphicsStateCount();
    context->saveGraphicsState();
    context->addClipRect(rect);
    GN_DURING
        drawRect(rect);
        drawSubviewsInRect(rect);
    GN_HANDLER
        // A view that fails to draw does not end the pass.
        localException->logDescription();
        GNGraphicsContext::unlockFocusToDepth(depth);
        context->restoreGraphicsStateToCount(states + 1);
    GN_ENDHANDLER
    context->restoreGraphicsStateToCount(states);
    context->restoreGraphicsState();
    context->unlockFocus();
    _painting = false;
}

void GNRootView::displayIfNeeded()
{
    if (!needsDisplay())
        return;
    auto* rects = static_cast<GNRect*>(_invalidRects->getBytes());
    GNRect all = rects[0];
    int32_t count = std::min(_invalidRects->getCount(), kMaximumInvalidRects);
    for (int32_t i = 1; i < count; ++i)
        all = GNUnionRect(all, rects[i]);
    _invalidRects->removeAllElements();
    displayRect(all);
}
