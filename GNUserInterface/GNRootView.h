#pragma once

#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNGraphicsContext;

// The top view of every window. So far it holds what views and drawing ask
// of it: the display service's window it lives in, whose client-area
// coordinates its frame origin is given in, and the graphics context that
// paints into that window. Event dispatch, painting passes and window
// geometry join it with the event layer.
class GNRootView : public GNView {
    GN_DECLARE_CLASS(GNRootView)
public:
    GNRootView();
    ~GNRootView() override;

    bool isRootView() override;

    // The display service's window (0 for none).
    uint64_t getWindowHandle() const { return _windowHandle; }
    void setWindowHandle(uint64_t windowHandle) { _windowHandle = windowHandle; }

    // Retained.
    virtual void setGraphicsContext(GNGraphicsContext* context);
    virtual GNGraphicsContext* getGraphicsContext();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    uint64_t _windowHandle = 0;
    GNRef<GNGraphicsContext> _graphicsContext;
};
