/*
 * Carries a drag from the window system to the views of one root view. Entering fills the drag
 * pasteboard, and each step then looks for the view under the pointer, builds a fresh dragging
 * info and lets the view choose an operation. A drop relies on the view, info and effect that the
 * last step left behind and ignores its own coordinates. Leaving, dropping and the last release
 * clear that state.
 */
#include "GNUserInterface/GNDropTarget.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"

namespace {

const char* textOf(GNString* text)
{
    return text ? text->getCString() : "";
}

// The views' code runs inside the window system's drag loop: what it
// raises is logged and the drag goes on.
template <typename Step>
void runDragStep(Step step)
{
    GN_DURING
        step();
    GN_HANDLER
        GNLog("Exception %s in drag and drop: %s", textOf(localException->getName()),
            textOf(localException->getReason()));
    GN_ENDHANDLER
}

} // namespace

GNDropTarget* GNDropTarget::createForRootView(GNRootView* rootView)
{
    return new GNDropTarget(rootView);
}

GNDropTarget::GNDropTarget(GNRootView* rootView)
    : _rootView(rootView)
{
}

GNDropTarget::~GNDropTarget() = default;

int32_t GNDropTarget::addReference()
{
    return ++_references;
}

int32_t GNDropTarget::release()
{
    int32_t left = --_references;
    if (left == 0) {
        endDrag();
        delete this;
    }
    return left;
}

// Matches the whole set of effects and not single bits: copy alone gives the copy operation, while
// copy together with move falls through to generic.
int32_t GNDropTarget::getOperationMaskForEffects(uint32_t effects)
{
    switch (effects) {
    case PlatformDropEffectNone: return GNDragOperationNone;
    case PlatformDropEffectCopy: return GNDragOperationCopy;
    case PlatformDropEffectMove: return GNDragOperationMove;
    case PlatformDropEffectLink: return GNDragOperationLink;
    default: return GNDragOperationGeneric;
    }
}

uint32_t GNDropTarget::getEffectForOperation(int32_t operation, uint32_t allowedEffects)
{
    uint32_t effect = PlatformDropEffectNone;
    // The operation is compared whole, so an answer with several bits set, such as copy with link
    // (3), matches no case and gives none.
    switch (operation) {
    case GNDragOperationCopy: effect = PlatformDropEffectCopy; break;
    case GNDragOperationLink: effect = PlatformDropEffectLink; break;
    case GNDragOperationMove: effect = PlatformDropEffectMove; break;
    case GNDragOperationGeneric:
        // Whatever the source offers, the move it prefers first.
        for (uint32_t allowed : { PlatformDropEffectMove, PlatformDropEffectCopy, PlatformDropEffectLink }) {
            if (allowedEffects & allowed)
                return allowed;
        }
        return PlatformDropEffectNone;
    default: return PlatformDropEffectNone;
    }
    return (allowedEffects & effect) ? effect : PlatformDropEffectNone;
}

void GNDropTarget::dragEnter(const std::shared_ptr<PlatformDataObject>& data, uint32_t, int32_t x, int32_t y,
    uint32_t* effect)
{
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    pasteboard->setIncomingDataObject(data);
    _pasteboard = pasteboard;
    handleDrag(x, y, effect);
}

void GNDropTarget::dragOver(uint32_t, int32_t x, int32_t y, uint32_t* effect)
{
    handleDrag(x, y, effect);
}

void GNDropTarget::handleDrag(int32_t x, int32_t y, uint32_t* effect)
{
    // On entry the effect holds what the source allows and on return the answer, so it is read
    // before anything is written to it.
    _allowedEffects = *effect & PlatformDropEffectAll;
    int32_t mask = getOperationMaskForEffects(*effect);
    // Stays none when the root view is gone, no view is hit or the view's answer is cut short by
    // an exception; the source then sees no effect.
    int32_t operation = GNDragOperationNone;
    GNRootView* rootView = _rootView.get();
    if (rootView) {
        runDragStep([&] {
            GNPoint point = rootView->convertPointFromScreen({ static_cast<float>(x), static_cast<float>(y) });
            GNView* under = rootView->hitTest(point);
            GNOwned<GNDraggingInfo> info = GNDraggingInfo::allocAndInit();
            info->setDraggingState(mask, point.x, point.y, _pasteboard, rootView->getWindow());
            _info = info.get();
            if (_view && _view.get() != under) {
                // This reference lets the old view outlive the assignment below and still hear
                // that the drag left it. _view changes before the callbacks, so an exception in
                // one leaves the target on the new view.
                GNRef<GNView> left = _view;
                _view = under;
                left->draggingExited(_info);
                operation = under ? under->draggingEntered(_info) : GNDragOperationNone;
            } else if (_view) {
                operation = _view->draggingUpdated(_info);
            } else if (under) {
                _view = under;
                operation = under->draggingEntered(_info);
            }
        });
    }
    _shownEffect = getEffectForOperation(operation, _allowedEffects);
    *effect = _shownEffect;
    // A pass without an event brings the windows up to date during the drag and, with nothing
    // modal open, drains the current pool. Inside a pass that is already running it does nothing.
    runDragStep([] { GNEventFinishEvent(nullptr); });
}

void GNDropTarget::dragLeave()
{
    if (_view && _info) {
        // The local references keep both objects alive should endDrag run and reset the members
        // during the callback.
        GNRef<GNView> view = _view;
        GNRef<GNDraggingInfo> info = _info;
        runDragStep([&] { view->draggingExited(info); });
    }
    endDrag();
    runDragStep([] { GNEventFinishEvent(nullptr); });
}

void GNDropTarget::drop(const std::shared_ptr<PlatformDataObject>&, uint32_t, int32_t, int32_t, uint32_t* effect)
{
    bool taken = false;
    if (_view && _info) {
        GNRef<GNView> view = _view;
        GNRef<GNDraggingInfo> info = _info;
        runDragStep([&] {
            if (view->prepareForDragOperation(info) && view->performDragOperation(info)) {
                // Set before the concluding call, so an exception there still reports the effect
                // of a drop already performed.
                taken = true;
                view->concludeDragOperation(info);
            }
        });
    }
    *effect = taken ? _shownEffect : PlatformDropEffectNone;
    // Must come after the effect is stored, since it sets the shown effect back to none.
    endDrag();
    // What the drop changed shows at once, not with the next event.
    runDragStep([] { GNEventFinishEvent(nullptr); });
}

void GNDropTarget::endDrag()
{
    _info.reset();
    _view.reset();
    _pasteboard.reset();
    _shownEffect = PlatformDropEffectNone;
}

GNView* GNDropTarget::getCurrentView()
{
    return _view;
}

GNDraggingInfo* GNDropTarget::getDraggingInfo()
{
    return _info;
}
