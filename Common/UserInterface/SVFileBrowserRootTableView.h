#pragma once

#include "GNUserInterface/GNTableView.h"

class SVFileBrowserController;

// The Melody Manager's list of roots: drives first, then the folders the
// user added, with a dark grey line above the first added folder.
// User-interface thread only.
class SVFileBrowserRootTableView : public GNTableView {
    GN_DECLARE_CLASS(SVFileBrowserRootTableView)
public:
    // Not retained: the controller owns the list.
    void setController(SVFileBrowserController* controller) { _controller = controller; }
    void drawRect(GNRect rect) override;

private:
    SVFileBrowserController* _controller = nullptr;
};
