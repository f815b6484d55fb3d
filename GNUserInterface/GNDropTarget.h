#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "Platform/PlatformDragAndDrop.h"

#include <cstdint>
#include <memory>

class GNDraggingInfo;
class GNPasteboard;
class GNRootView;
class GNView;

// The receiver of drags over a root view's window: it puts the drag's data
// object into the drag pasteboard, finds the view under the pointer and
// talks to it through the drag-destination operations, and turns the
// view's answer into the effect the source sees. The effect is always one
// the source allows. Counted references: the creator takes the first, the
// window's registration holds one; the last release frees the target.
// User-interface thread only.
class GNDropTarget : public PlatformDropTarget {
public:
    // Answers a target with no reference yet.
    static GNDropTarget* createForRootView(GNRootView* rootView);

    int32_t addReference();
    // May free the target.
    int32_t release();
    int32_t getReferenceCount() const { return _references; }

    // The operation mask a source's allowed effects give the views.
    static int32_t getOperationMaskForEffects(uint32_t effects);
    // The effect a view's operation gives, among the allowed effects: copy
    // for copy, link for link, move for move; generic the first allowed of
    // move, copy and link; anything else none.
    static uint32_t getEffectForOperation(int32_t operation, uint32_t allowedEffects);

    void retainDropTarget() override { addReference(); }
    void releaseDropTarget() override { release(); }
    void dragEnter(const std::shared_ptr<PlatformDataObject>& data, uint32_t modifiers, int32_t x, int32_t y,
        uint32_t* effect) override;
    void dragOver(uint32_t modifiers, int32_t x, int32_t y, uint32_t* effect) override;
    void dragLeave() override;
    // Drops on the view under the drag: it prepares, performs and
    // concludes, each only after the one before agreed. The effect is the
    // one shown last when the view took the drop, else none.
    void drop(const std::shared_ptr<PlatformDataObject>& data, uint32_t modifiers, int32_t x, int32_t y,
        uint32_t* effect) override;

    // The view the drag is over and the current dragging info (tests).
    GNView* getCurrentView();
    GNDraggingInfo* getDraggingInfo();

private:
    explicit GNDropTarget(GNRootView* rootView);
    ~GNDropTarget() override;
    void handleDrag(int32_t x, int32_t y, uint32_t* effect);
    void endDrag();

    int32_t _references = 0;
    GNWeak<GNRootView> _rootView;
    GNRef<GNDraggingInfo> _info;
    GNRef<GNPasteboard> _pasteboard;
    GNRef<GNView> _view;
    uint32_t _allowedEffects = 0;
    uint32_t _shownEffect = 0;
};
