#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNPasteboard;
class GNWindow;

// Drag operations: bits of a source's operation mask and the answers of a
// destination view. Generic lets the destination copy, link or move; 8 and
// 32 belong to the default mask but mean nothing of their own.
enum : int32_t {
    GNDragOperationNone = 0,
    GNDragOperationCopy = 1,
    GNDragOperationLink = 2,
    GNDragOperationGeneric = 4,
    GNDragOperationMove = 16,
    GNDragOperationDefaultMask = 63,
};

// What a destination view learns of the drag over it: the operations the
// source allows, the pointer in root-view coordinates of the window it is
// over, the pasteboard "dragClipboard" with the dragged data, and that
// window. The drop target makes a new one for every step of a drag.
// User-interface thread only.
class GNDraggingInfo : public GNObject {
    GN_DECLARE_CLASS(GNDraggingInfo)
public:
    GNDraggingInfo();
    ~GNDraggingInfo() override;

    // Retains the pasteboard and the window, releasing those held before.
    void setDraggingState(int32_t operationMask, float x, float y, GNPasteboard* pasteboard, GNWindow* window);
    int32_t getDraggingSourceOperationMask() const { return _operationMask; }
    // Root-view coordinates: a view converts it from a null view.
    GNPoint getDraggingLocation() const { return _location; }
    GNPasteboard* getDraggingPasteboard();
    GNWindow* getDraggingDestinationWindow();

protected:
    void releaseObjects() override;

private:
    int32_t _operationMask = GNDragOperationDefaultMask;
    GNPoint _location { 999998, 999998 };
    GNRef<GNPasteboard> _pasteboard;
    GNRef<GNWindow> _window;
};
