#pragma once

#include "GNUserInterface/GNOutlineView.h"

// The outline in which the user presses the key for the selected action.
// Key presses are not table navigation here: they go straight to the next
// responder, the controller that assigns them. While the view is the first
// responder of the key window the application's accelerator table is set
// aside, so that keys bound to menu items arrive as key presses instead of
// running their commands; the window resigning key or closing, or the focus
// moving on, puts the table back, and the window becoming key again with the
// view focused sets it aside again. User-interface thread only.
class GNShortCutTableView : public GNOutlineView {
    GN_DECLARE_CLASS(GNShortCutTableView)
public:
    // Key presses (type 2) go to the next responder's handleEvent; the rest
    // to the outline (triangles, selection, dragging).
    bool handleEvent(GNEvent* event) override;
    void becomeFirstResponder() override;
    // Puts the accelerators back when the outline lets the focus go.
    bool resignFirstResponder() override;
    void windowDidBecomeKeyWithFirstResponder() override;
    void windowDidResignKeyWithFirstResponder() override;

    // Whether this view has the accelerators set aside now.
    bool suspendsAccelerators() const { return _suspendsAccelerators; }

protected:
    void releaseObjects() override;

private:
    void suspendAccelerators();
    void resumeAccelerators();

    // Only the view that set the table aside puts it back, once.
    bool _suspendsAccelerators = false;
};
