#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNView;

// One pane of a GNSplitView: its view, the limits of the view's size, and
// where the divider after it lies. The split view lays the panes out and
// reads every field but "can collapse", which it keeps for its owner.
// User-interface thread only.
class GNSplitViewItem : public GNObject {
    GN_DECLARE_CLASS(GNSplitViewItem)
public:
    GNSplitViewItem();
    ~GNSplitViewItem() override;

    // Retained.
    void setView(GNView* view);
    GNView* getView() const { return _view; }
    void setMinSize(GNSize size) { _minSize = size; }
    GNSize getMinSize() const { return _minSize; }
    void setMaxSize(GNSize size) { _maxSize = size; }
    GNSize getMaxSize() const { return _maxSize; }
    void setCanCollapse(bool flag) { _canCollapse = flag; }
    bool canCollapse() const { return _canCollapse; }
    // A collapsed pane's view leaves the split view at its next layout and
    // takes no length.
    void setCollapsed(bool flag) { _isCollapsed = flag; }
    bool isCollapsed() const { return _isCollapsed; }
    // A pane that prefers resizing takes size changes before the others.
    void setPrefersResizing(bool flag) { _preferesResizing = flag; }
    bool prefersResizing() const { return _preferesResizing; }
    // 2: the pane's scroll view keeps its content in place at the far edge
    // when the pane's length changes; other kinds: nothing.
    void setAutoscrollingKind(int32_t kind) { _autoscrollingKind = kind; }
    int32_t getAutoscrollingKind() const { return _autoscrollingKind; }
    // In the split view's coordinates; set by its layout.
    void setDividerRect(GNRect rect) { _deviderRect = rect; }
    GNRect getDividerRect() const { return _deviderRect; }

    // Binary archives: the flags, both sizes, the divider's rectangle, the
    // autoscrolling kind and the view.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    // The stored names (and the keys of interface files) keep their
    // spelling: "preferesResizing", "deviderRect".
    bool _canCollapse = false;
    bool _isCollapsed = false;
    GNSize _minSize { 1, 1 };
    GNSize _maxSize { 16000, 16000 };
    GNRef<GNView> _view;
    GNRect _deviderRect { { 0, 0 }, { 0, 0 } };
    int32_t _autoscrollingKind = 0;
    bool _preferesResizing = true;
};
