#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNRootView;

enum : int32_t {
    GNTopEdge = 0,
};

// A strip of tool views along the top edge of a window's root view.
// Attaching it pushes the window's other views down by its height and grows
// the window (and its size limits) by as much. Before each window update
// it keeps its width equal to its superview's, which a root view that did
// not resize its subviews may have left behind. The run-loop observer holds
// the toolbar through a plain relay, not a reference, so the two do not
// keep each other alive. User-interface thread only.
class GNToolbar : public GNView {
    GN_DECLARE_CLASS(GNToolbar)
public:
    // Requires no superview ("!_superview") and the top edge.
    void attachToRootView(GNRootView* rootView);
    // Grows the root view's window by the height at the edge (only the top
    // edge is supported) and moves every other view of the root view down.
    void makeRoomInRootView(GNRootView* rootView, float height, int32_t edge);
    int32_t getEdge() const { return _edge; }
    GNRunLoopObserver* getObserver() { return _observer; }

protected:
    void releaseObjects() override;

private:
    struct ObserverRelay : GNRunLoopObserverDelegate {
        GNToolbar* toolbar = nullptr;
        void runLoopObserverFired(GNRunLoopObserver* observer, int32_t activity) override;
    };
    void followSuperviewWidth();

    int32_t _edge = GNTopEdge;
    GNRef<GNRunLoopObserver> _observer;
    ObserverRelay _relay;
};
