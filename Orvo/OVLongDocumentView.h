#pragma once

#include "GNUserInterface/GNView.h"

// The long document of the "Controls" window's scroll view: numbered lines
// of text, 24 high, on white, with a grey rule every 40 pixels across, so
// that scrolling either way shows. It logs where it stands after every
// scroll ("Long document at x, y"), as the window logs every action it gets.
// User-interface thread only.
class OVLongDocumentView : public GNView {
    GN_DECLARE_CLASS(OVLongDocumentView)
public:
    void drawRect(GNRect rect) override;
    bool isOpaque() override;
    // The clip view has moved the document: logs the scroll position.
    void beginTemporaryDrawing() override;
};
