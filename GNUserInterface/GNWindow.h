#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"
#include "Platform/PlatformMessageQueue.h"

#include <cstdint>

class GNImage;
class GNList;
class GNLocale;
class GNRootView;
class GNStorage;
class GNFilePath;
class GNString;
class GNView;
class GNViewController;

// Style bits of a window (`_styleMask`).
enum : int32_t {
    // A tool window: never the main window; its controller passes unhandled
    // actions to the main window's chain.
    GNWindowStyleUtility = 0x1,
    // Maximise box (except on floating windows and panels); also the answer
    // of validateAction for "GNMiniaturizeWindow".
    GNWindowStyleZoomable = 0x2,
    // Without it the close box is greyed and the close command swallowed.
    GNWindowStyleClosable = 0x4,
    // A window of its own on the screen instead of a child of the main frame.
    GNWindowStyleTopLevel = 0x8,
    // Minimise box.
    GNWindowStyleMinimizable = 0x10,
    // The root view draws through an offscreen cache.
    GNWindowStyleOffscreenCache = 0x20,
    // An undecorated window above the others; implies top-level.
    GNWindowStyleFloating = 0x80,
    // As floating, and never the key or main window: hiding it changes
    // neither.
    GNWindowStylePanel = 0x100,
};

// The framework's window: a window of the display service (a child of the
// main frame, a top-level window, a floating window or a panel) that carries
// a root view holding its view hierarchy, a window controller, a style mask,
// a content size with its limits, and a title. It is a responder between
// its root view and its controller. Windows are entered in a map from
// window handle to window that the window procedure uses to find them, and
// kept in the list of open windows while shown. Geometry is in floats in
// screen pixels, y growing downwards; a window's frame is its content
// rectangle on the screen. User-interface thread only.
class GNWindow : public GNResponder {
    GN_DECLARE_CLASS(GNWindow)
public:
    GNWindow();
    ~GNWindow() override;

    // Autoreleased, with its native window made.
    static GNWindow* createWithStyleMask(int32_t styleMask);
    // Null when the map does not exist yet or has no entry.
    static GNWindow* getWindowForHandle(PlatformWindowHandle handle);
    // The shown windows (retained by the list), the key window first.
    static GNList* getOpenWindows();
    // Whether windows read from an archive or a user-interface definition
    // make their native window when they awake; on at start.
    static void setCreatesNativeWindowsOnDecode(bool flag);
    static bool createsNativeWindowsOnDecode();
    // Switches native window creation off for windows decoded meanwhile and
    // back to what it was, also when the load raises.
    class NoNativeWindowsScope {
    public:
        NoNativeWindowsScope()
            : _previous(createsNativeWindowsOnDecode())
        {
            setCreatesNativeWindowsOnDecode(false);
        }
        ~NoNativeWindowsScope() { setCreatesNativeWindowsOnDecode(_previous); }
        NoNativeWindowsScope(const NoNativeWindowsScope&) = delete;
        NoNativeWindowsScope& operator=(const NoNativeWindowsScope&) = delete;

    private:
        bool _previous;
    };
    // The window procedure of every window of the framework, installed on
    // the display whenever a native window is made.
    static bool windowProcedure(const PlatformMessage& message);
    // Whether more than one monitor is attached.
    static bool isMultiMonitorSystem();
    // Maximises the main frame when there is one.
    static void maximizeMainFrame();

    // Makes the native window of the kind the mask asks for (floating and
    // panel windows get the top-level bit), enters the window into the map,
    // applies the style and attaches the root view (made when none is set).
    // Requires that there is no native window yet. A child window needs the
    // application's main frame: without one it gets no native window.
    void createNativeWindowWithStyleMask(int32_t styleMask);
    PlatformWindowHandle getWindowHandle() const { return _private; }

    // --- Showing ----------------------------------------------------------
    // Shows the window in front and makes it key (a panel never is); a
    // window shown anew is kept inside its screen area.
    void makeKeyAndOrderFront();
    void orderBack();
    // Hides the window, drops its key and main status and posts
    // "GNWindowDidCloseNotification" when idle.
    void orderOut();
    // The close box: commits pending edits, then closes the controller when
    // the window is set to, else hides.
    void performClose();
    void miniaturize();
    bool isMiniaturized();
    bool isVisible();

    // --- Status -----------------------------------------------------------
    bool isKeyWindow();
    bool isMainWindow();
    bool isModalWindow();
    bool isUtilityWindow() { return _styleMask & GNWindowStyleUtility; }
    bool isPanel() { return _styleMask & GNWindowStylePanel; }
    bool isTopLevel() { return _styleMask & GNWindowStyleTopLevel; }
    int32_t getStyleMask() { return _styleMask; }
    bool isResizable() { return _isWidthSizable || _isHeightSizable; }
    // While its modal loop runs.
    bool isRunningModally() const { return _runningModally; }
    void setRunningModally(bool flag) { _runningModally = flag; }

    // --- Members ----------------------------------------------------------
    GNRootView* getRootView();
    // Requires that no root view is set; retained.
    void setRootView(GNRootView* rootView);
    // Not retained.
    GNViewController* getWindowController();
    void setWindowController(GNViewController* controller);
    void setClosesWindowControllerWhenPerformingClose(bool flag) { _closesWindowControllerWhenPerformingClose = flag; }
    void setPropagatesChangesOnClose(bool flag) { _propagatesChangesOnClose = flag; }
    void setCascadeWindows(bool flag) { _cascadeWindows = flag; }
    // Both re-apply the style to the native window.
    void setIsWidthSizable(bool flag);
    bool isWidthSizable() { return _isWidthSizable; }
    void setIsHeightSizable(bool flag);
    bool isHeightSizable() { return _isHeightSizable; }
    GNString* getTitle();
    // Nothing when equal to the current title; retained.
    void setTitle(GNString* title);
    // The path's last component; without a path the localized "Untitled".
    void setTitleWithFilePath(GNFilePath* path);
    // The interface editor's undoable setters, called by name: the window's
    // editing context hears of the change first. The style mask is only
    // stored.
    void _editTitle(GNString* title);
    void _editStyleMask(int32_t styleMask);
    GNResponder* getInitialFirstResponder();
    void setInitialFirstResponder(GNResponder* responder);

    // Translates the title with the window's own table when it names one,
    // else with the given one, then lets the controls of its views
    // translate theirs.
    virtual void localize(GNLocale* locale, GNString* table);
    void setLocalizationHint(GNString* table);

    // --- Views and drawing --------------------------------------------------
    // Both require a view and a root view.
    void addView(GNView* view);
    void removeView(GNView* view);
    GNResponder* getFirstResponder();
    bool makeFirstResponder(GNResponder* responder);
    GNResponder* getDefaultFirstResponder();
    void setDefaultFirstResponder(GNResponder* responder);
    // Requires a rectangle of positive size (content coordinates).
    void setNeedsDisplayInRect(GNRect rect);
    void setNeedsDisplay();
    void setViewsNeedDisplay(bool flag) { _needsDisplay = flag; }
    bool viewsNeedDisplay() const { return _needsDisplay; }
    // Draws the whole content at once when visible.
    void display();
    // The root view paints its pending rectangles; every open window runs
    // it in each idle pass.
    void update();
    // A view that works out what to repaint in an update pass of its own
    // (its displayIfNeeded) has it run first in the next update; retained
    // until then.
    void setNeedsUpdate(GNView* view);
    // The background behind a view: erases the rectangle (in the view's
    // coordinates when a view is given) and draws the background image there,
    // else fills it with the context's colour.
    void drawBackgroundInRect(GNRect rect, GNView* view);
    // The background image (retained); one set directly stays, one built from
    // the pattern is a cache dropped on every size change.
    void setBackgroundImage(GNImage* image);
    void setBackgroundPattern(GNImage* pattern);
    // The view of the root view at a point in content coordinates, the root
    // view when no subview is hit.
    virtual GNView* hitTest(GNPoint point);

    // --- Key and main status (called by the application) -------------------
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowDidBecomeMain();
    void windowDidResignMain();

    // --- Geometry ----------------------------------------------------------
    GNSize getContentSize() { return _contentSize; }
    // The client area as the display measures it.
    GNSize getMeasuredContentSize();
    // The screen position of the client area's top-left corner; (0, 0)
    // without a native window.
    GNPoint getContentOrigin();
    // The content rectangle on the screen.
    GNRect getFrame();
    // Both sizes above 0; the controller may change the size first. A
    // visible window draws its whole content at once after a change.
    void setContentSize(GNSize size);
    void setContentSizeFloat(float width, float height) { setContentSize(GNSize { width, height }); }
    GNSize getMinContentSize() { return _minContentSize; }
    // Grows a smaller content size to the minimum.
    void setMinContentSize(GNSize size);
    GNSize getMaxContentSize() { return _maxContentSize; }
    // Shrinks a larger content size to the maximum.
    void setMaxContentSize(GNSize size);
    // Nothing without a native window or for a maximised one. The outer
    // rectangle is kept right and below of the screen's top-left corner
    // (a child's: of its frame's area of child windows).
    void setContentOrigin(float x, float y);
    void setContentFrame(float x, float y, float width, float height);
    // In the middle of the screen; a child window in the middle of its
    // frame's area of child windows.
    void center();
    void placeCascaded(float x, float y, float width, float height);
    // Keeps the frame inside the area, shrinking it where it may.
    void constrainFrameToRect(float x, float y, float width, float height);
    // The root view restores the window's geometry from the preferences
    // first, then the frame is placed again.
    void updateFrameFromRootView();
    // The name the window's geometry is kept under in the preferences (the
    // root view's geometry name); null keeps none.
    void setFrameName(GNString* name);
    // A child's: the size of the main frame's area of child windows; any
    // other window's: the screen's work area.
    GNSize getScreenSize();
    GNRect getScreenFrame();
    GNRect getMonitorWorkArea();
    GNPoint convertScreenToContent(GNPoint point);
    GNPoint convertContentToScreen(GNPoint point);

    // --- Responder ---------------------------------------------------------
    GNList* getPreviousResponders() override;
    GNResponder* getNextResponder() override;
    // Takes "GNMiniaturizeWindow" itself.
    void performAction(GNAction* action) override;
    // "GNMiniaturizeWindow" while zoomable.
    bool validateAction(GNString* actionName) override;
    bool hasUncommittedEditing() override;
    bool commitEditing() override;

    // "%s of %s" with the controller, else "Window (%@)" with the title.
    GNString* getObjectDescription() override;
    // A window read from an archive or a definition makes its native window
    // here, unless the view-only loaders have switched that off.
    void awakeFromCoder(GNObject* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

    // The shared message handler of the window procedure: true when the
    // message is handled.
    bool handleMessage(const PlatformMessage& message);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void destroyNativeWindow();
    void applyStyle();
    void applyTrackingLimits();
    // Grows or shrinks the content size into its limits.
    void keepContentSizeWithinLimits();
    void attachRootView();
    void resizeNativeWindow(int32_t width, int32_t height, bool programmatic);
    bool zoomChildWindow();
    void fitMainFrameToChild();
    void postWindowNotification(const char* name);

    bool _hiding = false;
    GNRef<GNRootView> _rootView;
    GNWeak<GNViewController> _windowController;
    GNWeak<GNResponder> _initialFirstResponder;
    bool _isWidthSizable = true;
    bool _isHeightSizable = true;
    bool _closesWindowControllerWhenPerformingClose = false;
    int32_t _styleMask = 0xE;
    GNSize _minContentSize { 16, 16 };
    GNSize _maxContentSize { 20000, 20000 };
    GNRef<GNImage> _backgroundImage;
    GNRef<GNImage> _backgroundPattern;
    bool _needsDisplay = true;
    GNRef<GNString> _title;
    GNRef<GNStorage> _invalidRects;
    GNRef<GNList> _viewsNeedingUpdate;
    bool _cascadeWindows = false;
    GNRef<GNString> _localizationHint;
    bool _propagatesChangesOnClose = true;
    GNSize _contentSize { 200, 100 };
    PlatformWindowHandle _private = 0;
    bool _programmaticResize = false;
    bool _runningModally = false;
    bool _isVisibleInWindow = false;  // read by views that ask whether they show
    GNRef<GNObject> _sizeCache;       // dropped on every change of the content size
};
