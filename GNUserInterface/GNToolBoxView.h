#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

class GNToolBox;

// Shows a tool box docked in a window as a row of square tool cells. A
// click chooses the tool under the pointer at once; holding the button for
// a tenth of a second, or dragging, opens the tool's sub-tools in a column
// under it. Redisplays when its tool box announces a choice or any tool
// changes state. User-interface thread only.
class GNToolBoxView : public GNView {
    GN_DECLARE_CLASS(GNToolBoxView)
public:
    // Retained; observes the box's choices from then on.
    void setToolBox(GNToolBox* toolBox);
    GNToolBox* getToolBox() { return _toolBox; }

    void handleNotification(GNNotification* notification) override;
    // Requires a tool box ("_toolBox").
    void drawRect(GNRect rect) override;
    // One tool cell per tool (at least one), square at the view's height.
    void sizeToFit() override;
    bool handleEvent(GNEvent* event) override;
    // The tool under the point: its tool tip, or null beyond the last tool.
    GNString* getToolTipForPoint(GNPoint point) override;
    GNRect getToolTipRectForPoint(GNPoint point) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNToolBox> _toolBox;
};
