#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNControl.h"

class GNList;
class GNWindow;

// The disclosure triangle: a click toggles its integer value between 0
// (closed) and 1 (open) and sends the action. With a content window, opening
// moves that window's views into the triangle's window below the triangle
// (the window grows by their height and the views below move down) and
// closing moves them back. Where they go is the insertion rectangle, in the
// triangle's superview's coordinates: its origin offsets the views and its
// width becomes the content window's; by default it starts just below the
// triangle and spans the superview's width. User-interface thread only.
class GNTriangle : public GNControl {
    GN_DECLARE_CLASS(GNTriangle)
public:
    GNTriangle();
    ~GNTriangle() override;

    // Retained; the window whose views the open triangle shows.
    void setContentWindow(GNWindow* window);
    GNWindow* getContentWindow() { return _contentWindow; }
    // x, y and width place the content; the height is kept, not used.
    void setInsertionRect(GNRect rect);
    // The rectangle set, else the default one (taken from the frame now and
    // kept from then on).
    GNRect getInsertionRect();
    bool isOpen() { return _movedViews != nullptr; }

    // Each does nothing when already open (closed); otherwise sets the
    // value, moves the content, sends the action and redisplays.
    void open();
    void close();

    // A press of the left button: highlighted while the pointer is inside,
    // toggled when released inside.
    bool handleEvent(GNEvent* event) override;
    // The look's triangle (type 20), pointing down while open.
    void drawRect(GNRect rect) override;
    // The insertion rectangle follows the superview's growth (width and y)
    // while a content window is set.
    void resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight) override;
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void insertContent();
    void removeContent();
    // The insertion y in the root view's coordinates.
    float getInsertionYInRootView();

    GNRef<GNWindow> _contentWindow;
    GNRect _insertionRect {};
    bool _hasInsertionRect = false;
    GNRef<GNList> _movedViews;
};
