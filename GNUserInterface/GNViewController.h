#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNView;
class GNWindow;

// The owner of a portion of the user interface: a view that it puts into some
// other view, or a whole window. It sits in the responder chain between its
// view or window and the application, closes its window on "GNCloseWindow"
// and validates "performOK" and "performCancel" while its window is modal.
// So far it holds what windows and the responder chain ask of it; loading
// from user-interface definitions, documents and toolbars join it with the
// interface definitions. User-interface thread only.
class GNViewController : public GNResponder {
    GN_DECLARE_CLASS(GNViewController)
public:
    GNViewController();
    ~GNViewController() override;

    // --- The window ---------------------------------------------------------
    // Marks the controller window-controlling and makes its window with
    // zoomable, closable, minimisable and offscreen-cache styles.
    virtual void createWindow();
    // Makes a window with the mask, becomes its controller and places it.
    virtual void createWindowWithStyle(int32_t styleMask);
    // Makes the window when there is none, then shows it in front.
    virtual void showWindow();
    virtual void orderWindowBack();
    virtual void hideWindow();
    // True: there is no document to ask.
    virtual bool shouldCloseWindow();
    // The content size the window is to take; the base keeps the proposal.
    virtual GNSize windowWillResize(GNSize proposedSize);
    virtual void windowDidBecomeMain();
    virtual void windowDidResignMain();
    // Gives the first-responder status to the root view's default first
    // responder while the root view itself holds it.
    virtual void windowDidBecomeKey();
    virtual void windowDidResignKey();
    virtual void windowDidShow();
    virtual void windowDidMove();
    virtual void windowDidHide();
    virtual void windowWillHide();
    virtual bool isWindowVisible();
    // Disconnects, hides the window and lets it go.
    virtual void close();

    // --- The view -----------------------------------------------------------
    // An empty 64 x 64 view.
    virtual void createView();
    // Requires a view without superview; a non-zero frame is applied.
    virtual void insertViewIntoView(GNView* superview, float x, float y, float width, float height);
    virtual void removeView();
    virtual void viewDidMoveToWindow();
    virtual void viewWillMoveFromWindow();
    // The controller becomes the view's next responder and an additional
    // previous responder of its superview; detachView undoes both.
    virtual void attachView();
    virtual void detachView();

    // The document the controller shows, or null; the base shows none.
    virtual GNObject* getDocument();

    // Made first when there is none.
    GNView* getView();
    GNWindow* getWindow();
    void setIsControllingWindow(bool flag) { _isControllingWindow = flag; }
    bool isControllingWindow() const { return _isControllingWindow; }

    // --- Responder -----------------------------------------------------------
    GNList* getPreviousResponders() override;
    // A window's controller: null without a window or while its window is
    // the modal one; for a utility window the main window's first responder
    // (or the main window), else the application. A view's controller: the
    // view's superview.
    GNResponder* getNextResponder() override;
    void disconnect() override;
    // A window's controller closes its window on "GNCloseWindow".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // A window's controller ends the chain of drag-destination calls.
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    void concludeDragOperation(GNDraggingInfo* info) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNView> _view;
    GNRef<GNWindow> _window;
    bool _isControllingWindow = false;
};
