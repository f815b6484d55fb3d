#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNScroller.h"

class GNBrowserColumn;

// The vertical scroller of a browser column whose columns can be resized:
// below its track it keeps a grip square, as high as the scroller is
// wide; dragging the square sideways sets the column's width (30 to 1000).
// User-interface thread only.
class GNBrowserColumnScroller : public GNScroller {
    GN_DECLARE_CLASS(GNBrowserColumnScroller)
public:
    static constexpr float kMinimumColumnWidth = 30;
    static constexpr float kMaximumColumnWidth = 1000;

    // Not retained.
    void setColumn(GNBrowserColumn* column);
    GNBrowserColumn* getColumn();
    void setShowsGrip(bool flag);
    bool showsGrip() const { return _showsGrip; }
    // The grip square in view coordinates; empty without the grip.
    GNRect getGripRect();

    void drawRect(GNRect rect) override;
    bool handleEvent(GNEvent* event) override;

private:
    void trackResize(GNEvent* event);

    GNWeak<GNBrowserColumn> _column;
    bool _showsGrip = true;
};
