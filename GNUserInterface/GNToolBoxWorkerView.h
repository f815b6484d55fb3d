#pragma once

#include "GNUserInterface/GNView.h"

class GNToolBox;

// The content of the tool box's floating palette (the tool row) or of its
// sub-tool column: draws the tool box's cells and, in the palette row,
// tracks the mouse until the button is released, selecting the tool or
// sub-tool under the pointer. The tool box owns the view; the view does not
// retain the tool box. User-interface thread only.
class GNToolBoxWorkerView : public GNView {
    GN_DECLARE_CLASS(GNToolBoxWorkerView)
public:
    void setToolBox(GNToolBox* toolBox) { _toolBox = toolBox; }
    void setShowsSubTools(bool flag) { _showsSubTools = flag; }
    bool showsSubTools() const { return _showsSubTools; }

    void drawRect(GNRect rect) override;
    // The tracking loop: the event, then every next tracking event until a
    // mouse-up.
    bool handleEvent(GNEvent* event) override;

private:
    // Answers true when the pointer left for the other view, which then
    // tracked the rest.
    bool trackMove(GNEvent* event);
    GNToolBoxWorkerView* getOtherView();

    GNToolBox* _toolBox = nullptr;  // not retained: it owns this view
    bool _showsSubTools = false;
};
