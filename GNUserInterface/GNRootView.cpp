/*
 * Runs the top view of a window, where input, painting, cursors, tool tips, drops and sheets meet.
 * sendEvent routes mouse events by hit test and key events to the first responder; a key that
 * views pass on climbs through handleEvent towards the window. Invalid rectangles gather in
 * storeInvalidRect and are painted by displayIfNeeded through displayRects, straight to the window
 * or by way of an offscreen cache. While a sheet is up, mouse events reach the sheet's views only.
 * The current cursor and the tool tip are shared by all root views, so one view's call replaces
 * another's.
 */
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNValue.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAutoresizingSuspension.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNDropSource.h"
#include "GNUserInterface/GNDropTarget.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformDragAndDrop.h"
#include "Platform/PlatformMessageQueue.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNRootView, GNView)
{
    declaration.toOneRelationship("_defaultFirstResponder", &GNRootView::_defaultFirstResponder, "GNResponder");
}

namespace {

// Limit of the invalid-rectangle store. Once it is reached, element 0 holds the union of all of
// them; storeInvalidRect and displayIfNeeded must agree on this number.
constexpr int32_t kMaximumInvalidRects = 16;
constexpr const char* kAppearanceChangedNotification = "GNAppearanceChangedNotification";

// The cursor last shown and the one tool tip of the program, with the
// rectangle (root-view coordinates) and the place it shows at.
GNCursor* gCurrentCursor = nullptr;  // retained
GNRootView* gToolTipOwner = nullptr;  // retained
GNRect gToolTipRect { { 0, 0 }, { 0, 0 } };
int32_t gToolTipX = 0;
int32_t gToolTipY = 0;

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// True only for the all-zero rectangle, which displayRect takes as a request for the whole
// content. A rectangle without size at (5, 5) does not count as empty here.
bool isEmptyRect(const GNRect& rect)
{
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0;
}

float areaOf(const GNRect& rect)
{
    return rect.size.width * rect.size.height;
}

// A null object or a null description gives empty text, so the result can go straight into a
// format string.
const char* descriptionOf(GNObject* object)
{
    GNString* description = object ? object->getObjectDescription() : nullptr;
    return description ? description->getCString() : "";
}


// These types are routed by the pointer's place. sendEvent uses this test to choose the hit-test
// path, and handleEvent uses it to stop such events from climbing further.
bool isMouseType(int32_t type)
{
    return type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved || type == GNEventTypeMouseUp
        || type == GNEventTypeScrollWheel;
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
    GNNotificationCenter::getDefaultCenter()->addObserver(this,
        GNString::createStaticWithConstCString(kAppearanceChangedNotification), nullptr);
}

void GNRootView::releaseObjects()
{
    // The notification center and the drop registration refer to this view from outside, so both
    // are undone before its own members go. The base's part is released last.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    revokeDragAndDrop();
    if (gToolTipOwner == this)
        hideCurrentToolTip();
    _sheetController.reset();
    _sheetBackground.reset();
    _undoManager.reset();
    _fieldEditor.reset();
    _offscreenCache.reset();
    _windowBackground.reset();
    _graphicsContext.reset();
    GNView::releaseObjects();
}

void GNRootView::disconnect()
{
    // A disconnected view may still be retained by someone. Leaving the center here already keeps
    // it from reacting to a change of look in the meantime.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    GNView::disconnect();
}

void GNRootView::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString(kAppearanceChangedNotification)) {
        // The new look paints the background anew.
        _windowBackground.reset();
        setNeedsDisplay();
        return;
    }
    GNView::handleNotification(notification);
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
    // Setting the same window again must not add a second drop registration.
    if (_window == window)
        return;
    // Leaving the window takes back every registration, not one: a drag
    // must never reach a root view that left its window.
    if (_window)
        revokeDragAndDrop();
    _window = window;
    if (window)
        registerForDragAndDrop();
}

GNWindow* GNRootView::getWindow()
{
    return _window;
}

GNResponder* GNRootView::getNextResponder()
{
    return _window;
}

// --- Drag and drop ------------------------------------------------------------------

void GNRootView::registerForDragAndDrop()
{
    if (!_dropTarget) {
        // Without a native window there is nothing to register with. _dropTarget stays null, so a
        // later call can still register once a handle is set.
        if (!_windowHandle)
            return;
        GNDropTarget* target = GNDropTarget::createForRootView(this);
        // This reference stands for the first registration. If the display refuses the target, the
        // reference is given back and the view stays unregistered.
        target->addReference();
        if (!PlatformDragAndDrop::get()->registerDropTarget(_windowHandle, target)) {
            target->release();
            return;
        }
        _dropTarget = target;
        // The handle is remembered because the revocation must name the window that was
        // registered, whatever _windowHandle holds by then.
        _dropWindowHandle = _windowHandle;
        _dropRegistrations = 1;
        return;
    }
    // Each further registration adds one reference and one to the count, and
    // unregisterForDragAndDrop takes back one of each.
    _dropTarget->addReference();
    ++_dropRegistrations;
}

void GNRootView::unregisterForDragAndDrop()
{
    GNDropTarget* target = _dropTarget;
    if (!target)
        return;
    // The display's registration holds a reference of its own: the last
    // registration made here revokes it, or the target would outlive the
    // registrations, pointing at this view.
    if (--_dropRegistrations == 0) {
        PlatformDragAndDrop::get()->revokeDropTarget(_dropWindowHandle);
        _dropWindowHandle = 0;
    }
    // The member is cleared when the last reference goes, which is also what ends the loop in
    // revokeDragAndDrop.
    if (target->release() == 0)
        _dropTarget = nullptr;
}

void GNRootView::revokeDragAndDrop()
{
    while (_dropTarget)
        unregisterForDragAndDrop();
}

void GNRootView::dragPasteboard(GNImage* image, float x, float y, GNObject*, GNPasteboard* pasteboard,
    int32_t operationMask)
{
    std::shared_ptr<PlatformDataObject> data = pasteboard ? pasteboard->getOutgoingDataObject() : nullptr;
    if (!data)
        return;
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    std::shared_ptr<PlatformSurface> picture;
    int32_t hotX = 0;
    int32_t hotY = 0;
    if (image && image->getSize().width >= 1 && image->getSize().height >= 1)
        picture = image->getSharedSurface();
    if (picture && _windowHandle) {
        // The hot spot is the pointer's place inside the picture. With the picture's corner at
        // screen point (100, 200) and the pointer at (112, 205), it is (12, 5). Without a picture
        // or a window it stays (0, 0).
        GNPoint corner = convertPointToScreen({ x, y });
        hotX = static_cast<int32_t>(static_cast<float>(display->getPointerX()) - corner.x);
        hotY = static_cast<int32_t>(static_cast<float>(display->getPointerY()) - corner.y);
    }
    // Each bit of the mask adds its own effect, and several may be set together. A mask with none
    // of the four bits leaves the drag without a permitted effect.
    uint32_t effects = PlatformDropEffectNone;
    if (operationMask & GNDragOperationCopy)
        effects |= PlatformDropEffectCopy;
    if (operationMask & GNDragOperationLink)
        effects |= PlatformDropEffectLink;
    if (operationMask & GNDragOperationMove)
        effects |= PlatformDropEffectMove;
    if (operationMask & GNDragOperationGeneric)
        effects |= PlatformDropEffectAll;
    PlatformDragAndDrop* dragAndDrop = PlatformDragAndDrop::get();
    // While the drag runs the main frame takes no dropped files: they
    // would open the program's own data as documents.
    PlatformWindowHandle frame = GNGetMainWindowHandle();
    // The former setting is remembered, so a frame that took no files before the drag does not
    // start to take them after it.
    bool frameTookFiles = frame && dragAndDrop->acceptsDroppedFiles(frame);
    if (frameTookFiles)
        dragAndDrop->setAcceptsDroppedFiles(frame, false);
    GNDropSource source(picture != nullptr, frame);
    // runDrag lasts as long as the drag, and code that runs meanwhile may let go of this view. The
    // reference keeps it alive until the method is done.
    GNRef<GNRootView> keep(this);
    dragAndDrop->runDrag(data, &source, effects, picture, hotX, hotY);
    if (frameTookFiles)
        dragAndDrop->setAcceptsDroppedFiles(frame, true);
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
    // The old responder is asked while it is still the first one. A refusal leaves everything as
    // it was, so a caller that depends on the change must look at the result.
    if (current && !current->resignFirstResponder())
        return false;
    // The field changes before becomeFirstResponder runs, so a responder that calls
    // getFirstResponder from there finds itself.
    _firstResponder = responder;
    if (responder)
        responder->becomeFirstResponder();
    // The accelerators follow the keys the new responder's window offers.
    if (GNWindow* window = getWindow(); window && !window->isPanel()) {
        if (GNApplication* application = GNApplication::getApplication())
            application->updateAccelerators();
    }
    // Clearing the first responder with null posts no notification; the new responder is the
    // notification's object.
    if (responder) {
        static GNString* name = GNString::createStaticWithConstCString("GNResponderDidBecomeFirst");
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(name, responder);
    }
    return true;
}

bool GNRootView::resetFirstResponder()
{
    GNResponder* current = _firstResponder.get();
    GNResponder* fallback = getDefaultFirstResponder();
    // With no first responder, none is installed. False can also mean that the present one already
    // is the default or that it refused to resign.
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
    // The root view itself is stored as null, which getDefaultFirstResponder turns back into this
    // view. Archives rely on the same rule: encodeWithCoder writes the view itself, and reading it
    // back stores null again.
    _defaultFirstResponder = responder == this ? nullptr : responder;
}

void GNRootView::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObjectReference(getDefaultFirstResponder());
}

void GNRootView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    setDefaultFirstResponder(coder->decodeObjectOfClass<GNResponder>());
}

void GNRootView::setUndoManager(GNUndoManager* undoManager)
{
    _undoManager = undoManager;
}

GNUndoManager* GNRootView::getUndoManager()
{
    return _undoManager;
}

GNList* GNRootView::getFirstResponderSelectedObjects()
{
    GNResponder* first = _firstResponder.get();
    return first ? first->getSelectedObjects() : getSelectedObjects();
}

// --- Events and actions -----------------------------------------------------------

bool GNRootView::sendEvent(GNEvent* event)
{
    // While this root view reports a drawing failure its events are dropped.
    if (!event || _paintingFailed)
        return false;
    // A handler may release the event or close the window. The two references keep both alive to
    // the end of this method, which still uses them after the handler returns.
    GNRef<GNEvent> kept(event);
    GNRef<GNRootView> keptSelf(this);
    // Cleared for each event, so a request made during an earlier one does not count again. The
    // handler may set it through requestCharacterEvent while this event is delivered.
    _characterRequested = false;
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
    // A character is a key event only while _characterPending is left over from the event before
    // it. Otherwise it fits neither branch below, reaches no responder, and the answer is false.
    bool keyEvent = type == GNEventTypeKeyDown || type == GNEventTypeFlagsChanged || type == GNEventTypeKeyRepeat
        || type == GNEventTypeKeyUp || (type == GNEventTypeCharacter && _characterPending);
    if (isMouseType(type)) {
        GNPoint point = convertPointFromScreen(event->getMouseLocation());
        GNView* view = hitTest(point);
        GNView* sheet = getSheetView();
        // The root view itself takes the event only for a point inside its bounds. With a sheet
        // up, a view that does not belong to the sheet gets no mouse events, which makes the sheet
        // modal for this window.
        if (view && (view != this || GNPointInRect(point, getBounds())) && (!sheet || sheet->isAncestorOf(view))) {
            GNResponder* first = _firstResponder.get();
            bool consumed = false;
            // A first responder of this kind gives up its status on a press elsewhere, before the
            // press is delivered. That can take the pressed view out of its superview, as when an
            // editor is removed; the press on such a detached view is then swallowed but still
            // counts as answered.
            if (type == GNEventTypeMouseDown && first && first != view && first->resignsFirstResponderASAP()) {
                GNRef<GNView> keptView(view);
                makeFirstResponder(getDefaultFirstResponder());
                consumed = view != this && !view->getSuperview();
                answer = consumed;
            }
            // handleEvent is called only when preprocessEvent lets the event through. Its own
            // result is not used: a delivered mouse event counts as answered.
            if (!consumed && !view->preprocessEvent(event)) {
                GNRef<GNView> keptView(view);
                view->handleEvent(event);
                // The cursor is looked up after the handler, so a change that the handler made to
                // the views or their cursors shows at once.
                setCurrentCursor(getCursorForPoint(point));
                answer = true;
            }
        }
    } else if (keyEvent) {
        if (GNResponder* first = _firstResponder.get()) {
            if (!first->preprocessEvent(event)) {
                // The key is taken as handled until handleEvent of this root view says otherwise.
                // A key that a view uses itself never climbs that far, so the flag stays false and
                // the answer is true.
                _keyUnhandled = false;
                first->handleEvent(event);
                answer = !_keyUnhandled;
            }
        } else if (GNWindow* window = getWindow()) {
            window->handleEvent(event);
            answer = true;
        }
    }
    // A character goes on only right after the key whose handler asked for it.
    _characterPending = keyEvent && _characterRequested && _deliversCharacterEvents;
    // A window with an undo manager of its own makes it the shared one; any
    // other leaves the shared one alone: a document window's undo manager,
    // made shared when the window became main, must stay so while the user
    // types into it or clicks in a panel, or the end of the pass would not
    // close its edits into undoable steps.
    if (_undoManager)
        GNUndoManager::setSharedUndoManager(_undoManager);
    GNEventFinishEvent(event);
    return answer;
}

void GNRootView::requestCharacterEvent(bool flag)
{
    // A request has effect only while sendEvent runs: it is cleared at the start of each event and
    // becomes _characterPending at the end. Without character delivery it is ignored.
    if (_deliversCharacterEvents)
        _characterRequested = flag;
}

bool GNRootView::handleEvent(GNEvent* event)
{
    // Mouse events that climb up from a view end here and do not go on to the window.
    if (!event || isMouseType(event->getType()))
        return false;
    GNApplication* application = GNApplication::getApplication();
    // Being here means that the first responder passed the key on. The application's mark is
    // cleared, the key goes further up, and the mark then tells whether it got as far as the
    // application. If not, something in between stopped it and it counts as handled. Without an
    // application it stays unhandled.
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
    // The search for a target ends at the first one present: first responder, window, application.
    // The same target both validates and performs, and an action it does not approve is dropped
    // without a message.
    GNResponder* target = _firstResponder.get();
    if (!target)
        target = getWindow();
    if (!target)
        target = GNApplication::getApplication();
    if (target && target->validateAction(name))
        target->performAction(action);
}

// Runs a message loop of its own while the mouse is tracked. A negative time-out waits without
// limit, 0 takes only what is already queued, and a positive one limits the whole call in seconds.
// The result is null when time runs out, the program quits or the window loses the mouse capture,
// so a caller must expect null even without a time-out.
GNEvent* GNRootView::getNextEventWhileTracking(double timeoutSeconds)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    display->setCapture(_windowHandle);
    if (GNEvent* current = GNEvent::getCurrentEvent())
        GNEventFinishEvent(current);
    // Time-outs run on the queue's clock, which tests step by hand.
    double start = PlatformMessageQueue::getTime();
    GNEvent* event = nullptr;
    while (!event && display->getCapture() == _windowHandle) {
        PlatformMessage message;
        if (queue->peek(&message, true)) {
            // The quit message has been taken from the queue here, so it must be posted again with
            // its exit code before this loop ends.
            if (message.kind == PlatformMessageKindQuit) {
                // The loops outside end too.
                queue->postQuit(static_cast<int>(static_cast<int64_t>(message.first)));
                break;
            }
            // An input message may yield no event; the loop then simply goes on with the next
            // message.
            if (GNWindowsIsInputMessage(message.kind)) {
                // Key messages are not translated here: tracking takes no
                // characters.
                event = GNWindowsCreateEventForMessage(this, message);
                if (event)
                    GNEvent::setCurrentEvent(event);
            } else {
                // Messages other than input still reach their receivers, so the rest of the
                // program keeps working during a long drag.
                GNApplication::dispatchMessage(message);
            }
            continue;
        }
        if (timeoutSeconds == 0)
            break;
        if (timeoutSeconds > 0) {
            // The time left is counted from the start of the call, not from the last message. With
            // a limit of 0.5 seconds and 0.2 spent on other messages, the next wait lasts at most
            // 0.3.
            double left = timeoutSeconds - (PlatformMessageQueue::getTime() - start);
            if (left <= 0)
                break;
            if (!queue->waitForMessage(left))
                break;
            continue;
        }
        queue->waitForMessage();
    }
    // The capture is given back only while this window still has it; after a loss it may belong to
    // another window, which must keep it.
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
    // When this root view is its own first responder, passing the question on would call this
    // method again without end. The window is left out as well, and the answer is then that
    // nothing is uncommitted.
    if (first && first != this && first != getWindow())
        return first->hasUncommittedEditing();
    return false;
}

bool GNRootView::commitEditing()
{
    GNResponder* first = _firstResponder.get();
    // The same exclusions as in hasUncommittedEditing, so the two agree: where nothing can be
    // uncommitted, the commit succeeds.
    if (first && first != this && first != getWindow())
        return first->commitEditing();
    return true;
}

GNTextView* GNRootView::getFieldEditor()
{
    // Made on first use and kept until releaseObjects. Each caller gets the same text view, so it
    // has to set the text and settings it needs instead of expecting a fresh editor.
    if (!_fieldEditor) {
        _fieldEditor = GNTextView::allocAndInit();
        _fieldEditor->setIsFieldEditor(true);
        _fieldEditor->setEditable(true);
        _fieldEditor->setSelectable(true);
        _fieldEditor->setHorizontallyResizable(true);
        _fieldEditor->setVerticallyResizable(false);
    }
    return _fieldEditor;
}

// --- Painting ----------------------------------------------------------------------------

void GNRootView::setNeedsDisplayInRectWithFlag(GNRect rect, bool opaque)
{
    // The flag is only raised here, and displayRects settles it after a pass. One request from a
    // view that is not opaque is enough to have the background painted in all rectangles of the
    // next pass.
    if (!opaque)
        _backgroundNeeded = true;
    storeInvalidRect(rect);
    if (GNWindow* window = getWindow())
        window->setViewsNeedDisplay(true);
}

void GNRootView::setNeedsDisplayInRect(GNRect rect)
{
    setNeedsDisplayInRectWithFlag(rect, isOpaque());
}

void GNRootView::storeInvalidRect(GNRect rect)
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    // Clipping comes first, so that a rectangle wholly outside the content does not use up one of
    // the places in the store.
    rect = GNIntersectionRect(rect, getContentBounds());
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return;
    int32_t count = _invalidRects->getCount();
    auto* rects = static_cast<GNRect*>(_invalidRects->getBytes());
    // In a full store element 0 already covers all the others, so it is enough to let that one
    // grow.
    if (count >= kMaximumInvalidRects) {
        rects[0] = GNUnionRect(rects[0], rect);
        return;
    }
    _invalidRects->addElement(&rect);
    if (count + 1 == kMaximumInvalidRects) {
        // The other fifteen stay but the next pass paints the first only.
        rects = static_cast<GNRect*>(_invalidRects->getBytes());
        for (int32_t i = 1; i < kMaximumInvalidRects; ++i)
            rects[0] = GNUnionRect(rects[0], rects[i]);
    }
}

std::vector<GNRect> GNRootView::getInvalidRects()
{
    // The result is a copy, which lets displayIfNeeded empty the store and still work with the
    // rectangles.
    auto* rects = static_cast<GNRect*>(_invalidRects->getBytes());
    return std::vector<GNRect>(rects, rects + _invalidRects->getCount());
}

bool GNRootView::needsDisplay()
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    return _invalidRects->getCount() > 0;
}

void GNRootView::drawRect(GNRect rect)
{
    // A pass that repaints only opaque views leaves the background alone.
    if (!_backgroundNeeded)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNRect bounds = getBounds();
    if (appearance->cachesWindowBackground()) {
        // A look whose background is costly to paint paints it once per size.
        if (_windowBackground && !GNEqualPoints(_windowBackground->getSize(), bounds.size))
            _windowBackground.reset();
        if (!_windowBackground && bounds.size.width >= 1 && bounds.size.height >= 1) {
            GNOwned<GNImage> image = GNImage::allocAndInit();
            image->initOpaqueWithSize(bounds.size);
            // The focus makes the image's context the current one, so the look paints into the
            // image. The context fetched above is the one that the finished picture is drawn for.
            image->lockFocus();
            appearance->drawWindowBackground(GNGraphicsContext::getCurrentContext(), bounds, bounds);
            image->unlockFocus();
            _windowBackground = std::move(image);
        }
    }
    // Without a stored picture, because the look keeps none or the bounds are smaller than 1 in a
    // direction, the look paints the asked part directly.
    if (!_windowBackground) {
        appearance->drawWindowBackground(context, bounds, rect);
        return;
    }
    _windowBackground->drawFromRectToPoint(rect, rect.origin);
}

void GNRootView::displayRect(GNRect rect)
{
    if (isEmptyRect(rect))
        rect = getContentBounds();
    // The caller says nothing about opacity, so the background is painted too.
    _backgroundNeeded = true;
    displayRects(&rect, 1);
}

void GNRootView::displayIfNeeded()
{
    if (!needsDisplay())
        return;
    std::vector<GNRect> rects = getInvalidRects();
    // With a full store the first rectangle is the union, and the others would only paint the same
    // pixels again.
    if (rects.size() >= static_cast<size_t>(kMaximumInvalidRects)) {
        rects.resize(1);
    } else {
        // Two rectangles become one when their overlap is more than half of either. With 10 by 10
        // squares at x 0 and x 4 the overlap is 60 of 100, so they merge into one 14 wide; at x 6
        // it is 40 and they stay apart. The inner loop runs downwards, so erasing an element does
        // not shift those still to be compared.
        for (size_t i = 0; i + 1 < rects.size(); ++i) {
            for (size_t j = rects.size() - 1; j > i; --j) {
                GNRect both = GNIntersectionRect(rects[i], rects[j]);
                float overlap = areaOf(both);
                if (overlap > areaOf(rects[i]) * 0.5f || overlap > areaOf(rects[j]) * 0.5f) {
                    rects[i] = GNUnionRect(rects[i], rects[j]);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                }
            }
        }
    }
    // The store is emptied before the pass, so that what the pass itself
    // asks for is kept for the next one.
    _invalidRects->removeAllElements();
    displayRects(rects.data(), static_cast<int32_t>(rects.size()));
}

// Paints each rectangle by itself: clip, then this view's background, then the subviews. With the
// offscreen cache the pass goes into the cache and the finished rectangles are copied to the
// window; without it the pass draws in the window's context.
void GNRootView::displayRects(const GNRect* rects, int32_t count)
{
    if (_painting || _paintingFailed) {
        // Asked for while a pass runs (or reports a failure): kept for the
        // next pass instead of being lost.
        for (int32_t i = 0; i < count; ++i)
            setNeedsDisplayInRectWithFlag(rects[i], !_backgroundNeeded);
        return;
    }
    if (!_graphicsContext)
        return;
    GN_ASSERT_TEXT(rects, "rects");
    GN_ASSERT_TEXT(count > 0, "count > 0");
    // Drawing code and the failure report can run foreign code that lets go of this view or
    // replaces its context, so both are held for the whole pass.
    GNRef<GNRootView> keep(this);
    GNRef<GNGraphicsContext> context(_graphicsContext);
    _painting = true;
    // A copy of the list, because a new cache image replaces it below with the whole bounds.
    std::vector<GNRect> painted(rects, rects + count);
    GNRect bounds = getBounds();
    if (_offscreenCaching) {
        GNSize size = _offscreenCache ? _offscreenCache->getSize() : GNSize { 0, 0 };
        if (size.width != bounds.size.width || size.height != bounds.size.height) {
            GNOwned<GNImage> image = GNImage::allocAndInit();
            // All of a new image is painted at once, the window background
            // first: where that background covers it, clearing the image
            // before would be a second pass over every pixel.
            GNAppearance* appearance = GNAppearance::getCurrentAppearance();
            if (appearance && appearance->paintsOpaqueWindowBackground() && !appearance->cachesWindowBackground())
                image->initOffscreenWithSizeUncleared(bounds.size, false);
            else
                image->initOffscreenWithSize(bounds.size, 32, false);
            _offscreenCache = std::move(image);
            // A new image has nothing yet: all of it is painted.
            painted.assign(1, bounds);
            _backgroundNeeded = true;
        }
    }
    // The window's context gets its focus once on either path: here without a cache, after the
    // pass with one. The restore and unlock at the end of the method serve both.
    GNGraphicsContext* drawing = context;
    if (_offscreenCaching) {
        _offscreenCache->lockFocus();
        drawing = GNGraphicsContext::getCurrentContext();
    } else {
        context->lockFocus();
        context->saveGraphicsState();
        context->resetTransform();
    }
    bool backgroundAskedDuringPass = false;
    for (const GNRect& rect : painted) {
        drawing->saveGraphicsState();
        drawing->addClipRect(rect);
        // Both depths are noted after this rectangle's own save. The handler can so undo whatever
        // a failing view left saved or focused, and still leave that one save for the ordinary
        // restore below.
        int32_t states = drawing->getGraphicsStateCount();
        int32_t depth = GNGraphicsContext::getFocusDepth();
        GN_DURING
            drawRect(rect);
            drawSubviewsInRect(rect);
        GN_HANDLER
            // Reported once; this window then neither paints nor takes events
            // while the report is up, and the next rectangle paints after it.
            _paintingFailed = true;
            localException->logDescription();
            // A reference of its own keeps the exception alive while the application reports it,
            // since the report is itself guarded and may raise another.
            GNRef<GNException> failure(localException);
            GN_DURING
                if (GNApplication* application = GNApplication::getApplication())
                    application->handleRunLoopException(failure);
            GN_HANDLER
                localException->logDescription();
            GN_ENDHANDLER
            GNGraphicsContext::unlockFocusToDepth(depth);
            drawing->restoreGraphicsStateToCount(states);
            _paintingFailed = false;
        GN_ENDHANDLER
        drawing->restoreGraphicsState();
        // The flag may still be set from before the pass, so it counts only together with a
        // rectangle stored meanwhile. Without this note, a request made during drawing would be
        // painted in the next pass without its background.
        backgroundAskedDuringPass = backgroundAskedDuringPass || (_backgroundNeeded && needsDisplay());
    }
    if (_offscreenCaching) {
        _offscreenCache->unlockFocus();
        context->lockFocus();
        context->saveGraphicsState();
        context->resetTransform();
        // Only the painted rectangles are copied; the window already shows the rest of the cache.
        for (const GNRect& rect : painted)
            _offscreenCache->compositeFromRectToPoint(rect, rect.origin, 1);
    }
    context->restoreGraphicsState();
    context->unlockFocus();
    _painting = false;
    _backgroundNeeded = backgroundAskedDuringPass;
}

// Moves pixels that are already on the screen instead of painting them again, and returns the
// areas left to paint: the strips the move uncovered, or the whole clipped rectangle when there is
// no window or the display cannot scroll. An empty result means that nothing lay inside the
// bounds.
std::vector<GNRect> GNRootView::copyRectBy(GNRect rect, float dx, float dy)
{
    rect = GNIntersectionRect(rect, getBounds());
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return {};
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    if (!_windowHandle || !display->isWindow(_windowHandle))
        return { rect };
    // The paint pass draws in root-view coordinates straight into the
    // window's client area (and the cache): the same pixels.
    PlatformPixelRect area { static_cast<int32_t>(rect.origin.x), static_cast<int32_t>(rect.origin.y),
        static_cast<int32_t>(rect.size.width), static_cast<int32_t>(rect.size.height) };
    // Fractions are cut off, so a move by 2.7 shifts the pixels by 2.
    int32_t moveX = static_cast<int32_t>(dx);
    int32_t moveY = static_cast<int32_t>(dy);
    // The cache holds what the window shows: its pixels move alike.
    if (_offscreenCaching && _offscreenCache && GNEqualPoints(_offscreenCache->getSize(), getBounds().size)) {
        if (PlatformSurface* cache = _offscreenCache->getSurface())
            cache->scroll(area, moveX, moveY);
    }
    std::vector<PlatformPixelRect> strips;
    if (!display->scrollRect(_windowHandle, area, moveX, moveY, &strips))
        return { rect };
    std::vector<GNRect> uncovered;
    for (const PlatformPixelRect& strip : strips) {
        uncovered.push_back(GNRect { { static_cast<float>(strip.x), static_cast<float>(strip.y) },
            { static_cast<float>(strip.width), static_cast<float>(strip.height) } });
    }
    return uncovered;
}

void GNRootView::enableOffscreenCache(int32_t)
{
    // Only the switch is set. The image is made by the next displayRects, which then paints the
    // whole bounds.
    _offscreenCaching = true;
}

void GNRootView::setOffscreenCacheDisabled(bool flag)
{
    // Passing false turns caching on, even if enableOffscreenCache was not called before. Turning
    // it off also frees the image.
    _offscreenCaching = !flag;
    if (flag)
        _offscreenCache.reset();
}

bool GNRootView::usesOffscreenCache()
{
    return _offscreenCaching;
}

void GNRootView::flushOffscreenCache()
{
    // Shows the cache as it stands, without any drawing by the views; areas marked invalid keep
    // their old look until the next pass.
    if (!_offscreenCache || !_offscreenCaching || !_graphicsContext)
        return;
    lockFocus();
    _offscreenCache->compositeToPoint(GNPoint { 0, 0 }, 1);
    unlockFocus();
}

// --- Cursors and tool tips -------------------------------------------------------------

GNCursor* GNRootView::getCursorForPoint(GNPoint point)
{
    GNView* view = hitTest(point);
    // The root view is left out because asking it would come straight back to this method. A view
    // without a cursor of its own falls back to the root view's, which may be null.
    if (view && view != this) {
        if (GNCursor* cursor = view->getCursorForPoint(view->convertPointFromView(point, nullptr)))
            return cursor;
    }
    return _cursor;
}

void GNRootView::setCurrentCursor(GNCursor* cursor)
{
    // The new cursor is retained before the old one is released, since they may be the same
    // object.
    if (cursor)
        cursor->retain();
    if (gCurrentCursor)
        gCurrentCursor->release();
    gCurrentCursor = cursor;
    GNImage* image = cursor ? cursor->getImage() : nullptr;
    if (!image) {
        PlatformDisplay::getDisplay()->setCursor(PlatformCursorArrow);
        return;
    }
    // The display makes the cursor of the image's pixels as they are drawn
    // (its colour key transparent); the same image again changes nothing.
    std::shared_ptr<PlatformSurface> pixels = image->getDrawingSurface();
    // The new cursor is already recorded as the current one here, while the display goes on
    // showing the former.
    if (!pixels) {
        GNLog("GNCursor: Cannot load CURS resource %i.", image->getResourceId());
        return;
    }
    GNPoint hotSpot = cursor->getHotSpot();
    PlatformDisplay::getDisplay()->setCursorImage(std::move(pixels), static_cast<int32_t>(hotSpot.x),
        static_cast<int32_t>(hotSpot.y));
}

GNCursor* GNRootView::getCurrentCursor()
{
    return gCurrentCursor;
}

void GNRootView::showToolTip(GNString* text, int32_t location, GNRect rect)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // The same owner and rectangle with the tip still up means that just the text may have
    // changed. It is then updated at the remembered place, so the tip does not follow the pointer.
    bool sameTip = gToolTipOwner == this && GNEqualRects(gToolTipRect, rect) && display->getToolTipWindow();
    if (gToolTipOwner && !sameTip)
        hideCurrentToolTip();
    std::string utf8 = text ? text->getUTF8String() : std::string();
    if (sameTip) {
        display->showToolTip(utf8, gToolTipX, gToolTipY);
        return;
    }
    // Without a location from 1 to 3 the tip goes 20 pixels below the pointer.
    GNPoint at { static_cast<float>(display->getPointerX()), static_cast<float>(display->getPointerY() + 20) };
    if (location >= 1 && location <= 3) {
        // For a rectangle at (10, 20) of 100 by 30, location 1 gives the middle (60, 35), 2 the
        // origin (10, 20) and 3 the far corner, 4 lower, (110, 54). The point is in root-view
        // coordinates and still has to be converted to the screen.
        GNPoint corner = location == 1 ? GNPoint { rect.origin.x + rect.size.width * 0.5f,
                                                   rect.origin.y + rect.size.height * 0.5f }
            : location == 2 ? rect.origin
                            : GNPoint { rect.origin.x + rect.size.width, rect.origin.y + rect.size.height + 4 };
        corner = GNPoint { std::trunc(corner.x), std::trunc(corner.y) };
        at = _windowHandle ? convertPointToScreen(corner) : corner;
    }
    gToolTipX = static_cast<int32_t>(at.x);
    gToolTipY = static_cast<int32_t>(at.y);
    display->showToolTip(utf8, gToolTipX, gToolTipY);
    // The global owner holds a reference, which hideCurrentToolTip gives back.
    retain();
    gToolTipOwner = this;
    gToolTipRect = rect;
}

void GNRootView::hideToolTip()
{
    // Takes down the tip of whichever root view shows it, not just this one's.
    hideCurrentToolTip();
}

void GNRootView::hideCurrentToolTip()
{
    GNRootView* owner = gToolTipOwner;
    if (!owner)
        return;
    // The global is cleared first and the release comes last: releasing may end the owner, whose
    // releaseObjects must not find itself here and release once more.
    gToolTipOwner = nullptr;
    PlatformDisplay::getDisplay()->hideToolTip();
    owner->release();
}

// --- Geometry and size limits ---------------------------------------------------------------

GNObject* GNRootView::getGeometry()
{
    GNWindow* window = getWindow();
    if (!window)
        return nullptr;
    GNRect frame = window->getFrame();
    return GNValue::createWithRect(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

void GNRootView::setGeometry(GNObject* geometry)
{
    GNWindow* window = getWindow();
    if (!window)
        return;
    // Anything but a rectangle is a damaged geometry: the value raises.
    auto* value = dynamic_cast<GNValue*>(geometry);
    if (!value)
        GNException::raiseWithFormat("GNInvalidTypeException", "%s is not a window frame",
            geometry ? descriptionOf(geometry) : "null");
    GNRect frame = value->getRectValue();
    // A stored size below the present minimum is raised to it: 250 by 400 with a minimum of 300 by
    // 200 becomes 300 by 400. The position is taken as stored.
    GNSize minimum = window->getMinContentSize();
    frame.size.width = std::max(frame.size.width, minimum.width);
    frame.size.height = std::max(frame.size.height, minimum.height);
    window->setContentFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

void GNRootView::restoreGeometryFromPreferences()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* path = getGeometryPath();
    if (!preferences || !path)
        return;
    GNObject* stored = preferences->getObjectForKey(path);
    if (!stored)
        return;
    GN_DURING
        // A value that is no dictionary of geometries is as damaged as one
        // whose entries raise.
        auto* geometries = dynamic_cast<GNDictionary*>(stored);
        if (!geometries)
            GNException::raiseWithFormat("GNInvalidTypeException", "%s is not a dictionary of geometries",
                descriptionOf(stored));
        restoreGeometry(geometries);
    GN_HANDLER
        GNString* reason = localException->getReason();
        GNLog("Removing damaged preferences for window geometry due to %s", reason ? reason->getCString() : "");
        // One damaged entry costs the whole dictionary of this path. The removal is written out at
        // once, so the same damage is not met again at the next start, and the exception ends
        // here.
        preferences->setObjectForKey(nullptr, path);
        preferences->writeToStore();
    GN_ENDHANDLER
}

void GNRootView::saveGeometryToPreferences()
{
    GNDictionary* geometries = GNDictionary::create();
    GNString* path = getGeometryPath();
    // Without a path the dictionary stays empty, and the count test below then also keeps a null
    // key from being used.
    if (path)
        saveGeometry(geometries);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (geometries->getCount() > 0 && preferences)
        preferences->setObjectForKey(geometries, path);
}

// Tells beforehand whether resizeForSubview could keep the window's minimum. At a height of 300
// and a minimum of 280, a change of -30 gives 270 and is refused. A direction in which the window
// is not sizable is not checked, and without a window the answer is false.
bool GNRootView::canResizeSubview(GNView*, float dw, float dh, GNView*)
{
    GNWindow* window = getWindow();
    if (!window)
        return false;
    GNRect bounds = getBounds();
    GNSize minimum = window->getMinContentSize();
    if (dh != 0 && window->isHeightSizable() && minimum.height > bounds.size.height + dh)
        return false;
    if (dw == 0)
        return true;
    return !(window->isWidthSizable() && minimum.width > bounds.size.width + dw);
}

void GNRootView::resizeForSubview(GNView* subview, float dw, float dh, GNView* origin)
{
    GNAutoresizingSuspension suspension(this);
    // The base works out the new size by changing _frame. The difference is measured and the old
    // size put back, because the window's resize is what must change the frame. For a height of
    // 300 that the base makes 320, the frame returns to 300 and the window is asked for 320.
    GNSize noted = _frame.size;
    GNView::resizeForSubview(subview, dw, dh, origin);
    float widthChange = _frame.size.width - noted.width;
    float heightChange = _frame.size.height - noted.height;
    // The window's resize gives the root view its new size.
    _frame.size = noted;
    GNWindow* window = getWindow();
    if (!window)
        GNException::raiseWithFormat("GNViewGeometryException", "%s is not able to be resized", descriptionOf(this));
    // Both checks raise after the frame has its old size again, so a refused change leaves the
    // root view's own size as it was.
    GNSize minimum = window->getMinContentSize();
    if ((heightChange != 0 && window->isHeightSizable() && minimum.height > noted.height + heightChange)
        || (widthChange != 0 && window->isWidthSizable() && minimum.width > noted.width + widthChange))
        GNException::raiseWithFormat("GNViewGeometryException",
            "%s is not able to be resized due to the windows min content size.", descriptionOf(this));
    // FIXME: while an interface editor's frame edit runs, the size goes
    // through the window's undoable content-size setter.
    window->setContentSizeFloat(noted.width + widthChange, noted.height + heightChange);
}

// --- Sheets ---------------------------------------------------------------------------------

std::vector<int32_t> GNRootView::getSheetSlideInSteps(float height)
{
    // Rows shown at each step of sliding in. The first step is chosen so that steps of 6 end
    // exactly at the height: 17 gives 5, 11, 17, and 100 starts at 10 and ends at 100. A height up
    // to 10 is a single step.
    auto h = static_cast<int32_t>(height);
    if (h <= 10)
        return { h };
    std::vector<int32_t> steps;
    for (int32_t n = 5 + (h - 11) % 6; n <= h; n += 6)
        steps.push_back(n);
    return steps;
}

std::vector<int32_t> GNRootView::getSheetSlideOutSteps(float height)
{
    std::vector<int32_t> steps;
    // Sliding out goes faster, 20 rows a step, and stops before it falls below 10: a height of 100
    // gives 100, 80, 60, 40, 20. A height of 9 or less gives no steps.
    for (auto n = static_cast<int32_t>(height); n > 9; n -= 20)
        steps.push_back(n);
    return steps;
}

GNView* GNRootView::getSheetView()
{
    // Null without a sheet. sendEvent uses this answer to confine mouse events.
    return _sheetController ? _sheetController->getView() : nullptr;
}

namespace {

// The view drawn into a new offscreen image of its size.
GNOwned<GNImage> imageOfView(GNView* view)
{
    // The drawing methods are called directly, past the invalid-rectangle store, so a view that is
    // in no window can be pictured as well.
    GNRect bounds = view->getBounds();
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(bounds.size, 32, false);
    image->lockFocus();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->saveGraphicsState();
    context->addClipRect(bounds);
    view->drawRect(bounds);
    view->drawSubviewsInRect(bounds);
    context->restoreGraphicsState();
    image->unlockFocus();
    return image;
}

// The window background the current look paints, as an image of the size.
GNOwned<GNImage> windowBackgroundOfSize(GNSize size)
{
    GNOwned<GNImage> background = GNImage::allocAndInit();
    background->initOffscreenWithSize(size, 32, false);
    background->lockFocus();
    // Without a current look the image stays as it was created.
    if (GNAppearance* look = GNAppearance::getCurrentAppearance())
        look->drawWindowBackground(GNGraphicsContext::getCurrentContext(), background->getBounds(), background->getBounds());
    background->unlockFocus();
    return background;
}

} // namespace

void GNRootView::slideSheet(GNImage* sheetImage, GNImage* background, GNRect place,
    const std::vector<int32_t>& steps)
{
    if (!_graphicsContext)
        return;
    lockFocus();
    for (int32_t rows : steps) {
        // On the way out each strip is shorter than the last, so the background must first cover
        // what the longer one left. On the way in the strips grow and cover each other, and no
        // background is passed.
        if (background)
            background->compositeFromRectToPoint(place, place.origin, 1);
        // The strip is the lower end of the sheet, drawn at the top of its place, which makes the
        // sheet seem to come from behind the upper edge. With a height of 100 and 16 rows it
        // starts at row 84 of the image.
        GNRect strip = rectOf(0, place.size.height - static_cast<float>(rows), place.size.width,
            static_cast<float>(rows));
        sheetImage->compositeFromRectToPoint(strip, place.origin, 1);
    }
    // The last strip of sliding out still stands there, so the background is drawn once more over
    // it.
    if (background && !steps.empty())
        background->compositeFromRectToPoint(place, place.origin, 1);
    unlockFocus();
}

void GNRootView::beginSheet(GNViewController* controller)
{
    GN_ASSERT_TEXT(!_sheetController, "_sheetController == 0");
    GN_ASSERT_TEXT(controller, "controller");
    // Set before the slide, so that mouse events for other views are held back from now on.
    _sheetController = controller;
    GNView* sheet = controller->getView();
    GNSize size = sheet->getFrame().size;
    // The sheet hangs from the top edge, centred, with its left edge rounded down to a whole
    // number: a width of 800 and a sheet of 301 give 249.
    GNRect place = rectOf(std::floor((getBounds().size.width - size.width) * 0.5f), 0, size.width, size.height);
    // The sheet stands on the window's background: an image of it, painted
    // by the current look, behind all of the sheet's subviews.
    GNOwned<GNImage> background = windowBackgroundOfSize(size);
    GNOwned<GNImageView> backgroundView = GNImageView::allocAndInit();
    backgroundView->setImage(background.get());
    backgroundView->setBorderStyle(1);
    backgroundView->setImageScaling(2);
    GNRect sheetBounds = sheet->getBounds();
    backgroundView->setFrame(sheetBounds.origin.x, sheetBounds.origin.y, sheetBounds.size.width, sheetBounds.size.height);
    // The background must be in the sheet before its picture is taken below, or the sliding image
    // would differ from the real view that replaces it.
    sheet->addSubviewPositioned(backgroundView.get(), -1, nullptr);
    _sheetBackground = backgroundView.get();
    GNOwned<GNImage> image = imageOfView(sheet);
    slideSheet(image.get(), nullptr, place, getSheetSlideInSteps(size.height));
    setNeedsDisplayInRect(place);
    // The real view goes in only after the slide, which works with the picture alone; the place
    // marked invalid above lets the next pass paint it.
    controller->insertViewIntoView(this, place.origin.x, place.origin.y, size.width, size.height);
}

void GNRootView::redrawSheetBackground()
{
    auto* background = dynamic_cast<GNImageView*>(_sheetBackground.get());
    if (!background)
        return;
    // A new picture is painted at the size the background view has now; the view itself keeps its
    // place in the sheet.
    GNOwned<GNImage> image = windowBackgroundOfSize(background->getFrame().size);
    background->setImage(image.get());
    if (GNView* sheet = getSheetView())
        sheet->setNeedsDisplay();
}

void GNRootView::endSheet()
{
    GN_ASSERT_TEXT(_sheetController, "_sheetController");
    // The members are cleared below and the view leaves its superview, so local references keep
    // the controller and the sheet alive until the slide is done.
    GNRef<GNViewController> controller = _sheetController;
    GNRef<GNView> sheet(controller->getView());
    // The place is read before the view is removed, while its frame still is the one in this root
    // view.
    GNRect place = sheet->getFrame();
    controller->removeView();
    // drawRect paints nothing while this flag is false, and the picture of the root view taken
    // next would then lack its background. The sheet must be out of the view by now, or it would
    // be in that picture.
    _backgroundNeeded = true;
    GNOwned<GNImage> background = imageOfView(this);
    GNOwned<GNImage> image = imageOfView(sheet);
    slideSheet(image.get(), background.get(), place, getSheetSlideOutSteps(place.size.height));
    setNeedsDisplay();
    // A sheet shown again gets a background of the look of that time.
    GNRef<GNView> sheetBackground = _sheetBackground;
    _sheetBackground.reset();
    if (sheetBackground) {
        // The background may have been taken out of the sheet or moved elsewhere meanwhile; it is
        // removed only while it still belongs to this sheet.
        if (sheetBackground->getSuperview() == sheet.get())
            sheetBackground->removeFromSuperview();
    }
    // Cleared last, so mouse events stay confined until the sheet is gone and beginSheet's
    // assertion holds for the next one.
    _sheetController.reset();
}
