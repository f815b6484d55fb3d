#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNDictionary;
class GNDocument;
class GNRootView;
class GNView;
class GNWindow;

// The owner of a portion of the user interface: a view that it puts into some
// other view, or a whole window. It sits in the responder chain between its
// view or window and the application, closes its window on "GNCloseWindow"
// and validates "performOK" and "performCancel" while its window is modal.
// It makes its view or window in code or loads it from an interface
// definition by name, in which it is the "Files Owner"; a definition that
// cannot be found or used raises "GNResourceException". User-interface
// thread only.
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
    // The document decides whether it may lose this window (it may ask the
    // user about unsaved changes); true without a document.
    virtual bool shouldCloseWindow();
    // The content size the window is to take; the base keeps the proposal.
    virtual GNSize windowWillResize(GNSize proposedSize);
    // The document's undo history becomes the shared one while its window
    // is main.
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
    // Disconnects, hides the window and lets it go; a document's controller
    // then leaves its document, which closes when no controller is left.
    // May release the controller's last owner.
    virtual void close();
    // Around a document's revert; nothing in the base.
    virtual void documentWillRevert(GNDocument* document);
    virtual void documentDidRevert(GNDocument* document);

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

    // --- Interface definitions ---------------------------------------------------
    // Loads the definition with the controller as its owner and keeps its
    // window; the window is not shown.
    virtual void loadWindowWithUserInterface(GNString* name, GNDictionary* nameTable);
    virtual void loadWindow(GNString* name);
    // Only the views of the definition's window: no native window is made,
    // also when the load raises.
    virtual void loadViewWithUserInterface(GNString* name, GNDictionary* nameTable);
    virtual void loadView(GNString* name);
    // A plain view takes over the subviews of the window's root view.
    virtual void takeViewFromWindow();
    // Makes a window around the view, which the window owns from then on.
    virtual void showViewInWindow(int32_t styleMask);
    // Nothing when the controller has a view already.
    virtual void loadUserInterface(GNString* name, GNDictionary* nameTable);
    virtual void userInterfaceDidLoad();
    // Subclasses that keep frames and titles by name take them.
    virtual void setWindowFrameName(GNString* name);
    virtual void setWindowTitleHint(GNString* hint);
    // The owner of the definition, which holds its window (raises when the
    // definition, its owner or its window is missing).
    static GNViewController* createWithUserInterface(GNString* name, GNDictionary* nameTable);
    // The same for a window of the document (which may be null): the table
    // carries the document's editing context under "EditingContext", the
    // module's display groups take it as context and object provider, the
    // owner gets the document and a closed window asks it first. A root
    // view without geometry name takes the interface name, so each module
    // keeps its own frame.
    static GNViewController* createWithUserInterfaceForDocument(GNString* name, GNDictionary* nameTable,
        GNDocument* document);
    // A controller the definition creates, which keeps only the view.
    static GNViewController* createViewControllerWithUserInterface(GNString* name, GNDictionary* nameTable);
    // The objects of the last definition loaded, by name.
    GNDictionary* getNameTable();

    // --- Toolbar and keyboard navigation ------------------------------------------------
    // Subclasses make the toolbar; the base makes none.
    virtual void createToolbar();
    // Puts the toolbar that has no superview yet into the root view; a
    // GNToolbar attaches itself at the top, growing the window.
    void installToolbar(GNRootView* root);
    virtual void setToolbar(GNView* toolbar);
    virtual GNView* getToolbar();
    virtual GNView* getFirstKeyboardNavigationTarget();
    virtual void setFirstKeyboardNavigationTarget(GNView* view);
    virtual GNView* getLastKeyboardNavigationTarget();
    virtual void setLastKeyboardNavigationTarget(GNView* view);
    // The first target when it accepts first responder, else the next valid
    // key view after it.
    virtual GNView* getInitialFirstResponder();

    // The document the controller shows, or null (not retained: the
    // document holds its controllers).
    GNDocument* getDocument();
    void setDocument(GNDocument* document);

    // Made first when there is none.
    GNView* getView();
    // Whether the view is made, without making it.
    bool hasView() const { return static_cast<bool>(_view); }
    // Retained; the view a module view made from the controller's window.
    void setView(GNView* view);
    GNWindow* getWindow();
    void setIsControllingWindow(bool flag) { _isControllingWindow = flag; }
    bool isControllingWindow() const { return _isControllingWindow; }

    // --- Responder -----------------------------------------------------------
    GNList* getPreviousResponders() override;
    // A window's controller: null without a window or while its window is
    // the modal one; for a utility window the main window's first responder
    // (or the main window), else its document, else the application. A
    // view's controller: the view's superview.
    GNResponder* getNextResponder() override;
    void disconnect() override;
    // A window's controller closes its window on "GNCloseWindow".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // While its window is the current modal window (whose chain ends here),
    // a window's controller hands key presses to the shared shortcut handler.
    bool handleEvent(GNEvent* event) override;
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
    // Geometry under the given name (the controller's class name without
    // one) when the root view has none, the toolbar, the frame.
    void prepareLoadedWindow(GNString* geometryName = nullptr);
    void postUserInterfaceActivated();
    void loadWithoutNativeWindows(GNString* name, GNDictionary* nameTable);
    // Loads the definition into the table and answers its owner, which holds
    // the definition's window; raises when any of them is missing.
    static GNViewController* ownerOfDefinition(GNString* name, GNDictionary* table, bool viewOnly);
    // The owner of a window definition, prepared as its window's controller.
    static GNViewController* createWindowOwner(GNString* name, GNDictionary* nameTable, GNDocument* document,
        GNString* geometryName);

    GNRef<GNView> _view;
    GNRef<GNWindow> _window;
    GNWeak<GNDocument> _document;
    GNRef<GNView> _toolbar;
    GNRef<GNView> _firstKeyboardNavigationTarget;
    GNRef<GNView> _lastKeyboardNavigationTarget;
    bool _isControllingWindow = false;
    GNRef<GNDictionary> _nameTable;
};
