#pragma once

#include "Common/UserInterface/SVScrollerOverview.h"

// The overview in the vertical scroller of a note editor: each note as a
// short horizontal line at its pitch, the notes in the time the editor
// shows in black, the others in dark grey. Dragging the knob's top or
// bottom edge zooms the editor in pitch. User-interface thread only.
class SVVertiScrollerOverview : public SVScrollerOverview {
    GN_DECLARE_CLASS(SVVertiScrollerOverview)
public:
    GNRect getTopHandleRect();
    GNRect getBottomHandleRect();

    void rebuildOverviewImage() override;
    void updateOverviewImageIfNeeded() override;
    bool handleEvent(GNEvent* event) override;

protected:
    void initObject() override;
    bool isVerticalOverview() override;
};
