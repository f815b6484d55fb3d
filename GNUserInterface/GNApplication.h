#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"
#include "Platform/PlatformMessageQueue.h"

#include <cstdint>

class GNEvent;
class GNException;
class GNList;
class GNMenu;
class GNMenuItem;
class GNMenuView;
class GNRootView;
class GNString;
class GNWindow;

// The single application object: a responder at the end of every responder
// chain that owns the main frame window with its menu bar, the main menu and
// the stack of modal windows, keeps which window is key and which is main,
// and runs the message loop and the modal loops. A product subclasses it.
// So far it holds what windows, menus, timers and actions ask of it; start-up
// with preferences, resources and the log, documents, panels and the
// application's own actions join it with the application shell.
// User-interface thread only.
class GNApplication : public GNResponder {
    GN_DECLARE_CLASS(GNApplication)
public:
    GNApplication();
    ~GNApplication() override;

    // The first application made, or null.
    static GNApplication* getApplication();

    // --- Messages -----------------------------------------------------------
    // What a message loop does with a message it took: a timer message fires
    // its timer, a wake-up command of the thread runs the relay, a window
    // message goes to the window procedure. False for messages nobody takes.
    static bool dispatchMessage(const PlatformMessage& message);
    // The same after the menu bar's accelerators had their chance.
    static bool translateAndDispatchMessage(const PlatformMessage& message);

    // --- Overridable operations ---------------------------------------------
    virtual bool isRunning();
    // Subclasses make one object of each of their classes here.
    virtual void registerClasses();
    virtual void applicationWillFinishLaunching();
    // Called first in every idle pass; nothing in the base.
    virtual void idle();
    // Every open window updates, inside an autorelease pool of its own.
    virtual void updateWindows();
    // Closes the idle pass; nothing in the base until undo and documents exist.
    virtual void finishPass();
    // A new autoreleased list of the open windows' root views.
    virtual GNList* getWindowRootViews();
    // The separator item after which the window menu lists the windows;
    // null in the base.
    virtual GNMenuItem* getWindowListMenuItem();
    virtual void updateWindowMenu();
    // The key window's root view performs the action for its first
    // responder; without one the application performs it when it validates
    // it.
    virtual void performActionInKeyWindow(GNAction* action);
    virtual void sendEventToKeyWindow(GNEvent* event);
    // An exception raised while a window painted or dispatched an event:
    // reported as "Runloop Error" with its name and reason.
    virtual void handleRunLoopException(GNException* exception);
    // False: views register undo for interface edits only in an editor.
    virtual bool isEditingUserInterface();
    virtual void notifySelectionObservers();
    // The main window's selection, else the application's own.
    virtual GNList* getCurrentSelection();

    // --- Responder --------------------------------------------------------------
    // The open documents.
    GNList* getPreviousResponders() override;
    // The application's own actions by name; any other name goes to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Key events mark that a key reached the application.
    bool handleEvent(GNEvent* event) override;
    void selectionDidChange() override;

    // --- The main menu and the frame -------------------------------------------
    GNMenu* getMainMenu();
    bool isFirstResponderEnabled() { return _firstResponderEnabled; }
    // The main frame window (0 before there is one): the menu-bar strip and
    // the area of child windows.
    PlatformWindowHandle getFrameWindow() const { return _frameWindow; }
    // Makes and shows the main frame with the main menu in its menu bar;
    // the foundation addresses its wake-up messages to it. False when the
    // window cannot be made.
    bool createFrameWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t showCommand);
    // The frame's procedure: its paint, size, menu-bar mouse and command
    // messages. True when handled.
    bool handleFrameMessage(const PlatformMessage& message);
    // Lays out and draws the menu bar again.
    void drawMenuBar();
    GNMenuView* getMenuBarView();

    // --- Key and main window -----------------------------------------------------
    GNWindow* getKeyWindow();
    GNWindow* getMainWindow();
    // Nothing for a panel. The main window follows unless the new key window
    // is a utility window.
    void setKeyWindow(GNWindow* window);
    void setMainWindow(GNWindow* window);
    // A window that hides gives up both; nothing for a panel.
    void dropKeyAndMainStatus(GNWindow* window);
    // The key window's first responder, else the key window; else the main
    // window's first responder, else the main window; else the application.
    GNResponder* getActionTarget();
    // The open windows, the key window first.
    GNList* getWindows();
    // The first open window with exactly this frame, or null.
    GNWindow* getWindowWithFrame(float x, float y, float width, float height);

    // --- Loops -------------------------------------------------------------------
    // Runs until a quit message comes; answers its exit code. When the queue
    // is empty the idle pass runs once.
    int runMessageLoop();
    // Runs the idle pass: idle, queued notifications, window updates, the
    // drain of the pool (unless a panel or alert runs), the closing step.
    void runIdlePass();
    // Runs a modal loop for the window until stopModal; answers its code.
    int32_t runModalForWindow(GNWindow* window);
    // Ends the innermost modal loop with the code.
    void stopModal(int32_t code);
    void abortModal();
    // The innermost modal window, or null.
    GNWindow* getModalWindow();

    // Panels and alerts bracket their run: the idle pass then leaves the
    // autorelease pool alone, and while an alert runs menu items have no
    // target.
    void beginPanel() { ++_modalNesting; }
    void endPanel() { --_modalNesting; }
    void beginAlert()
    {
        ++_alertNesting;
        ++_modalNesting;
    }
    void endAlert()
    {
        --_alertNesting;
        --_modalNesting;
    }
    int32_t getModalNesting() const { return _modalNesting; }
    int32_t getAlertNesting() const { return _alertNesting; }

    // The developer switch that makes the next dispatched event raise.
    bool raisesInNextEvent() const { return _raiseInNextEvent; }
    void setRaisesInNextEvent(bool flag) { _raiseInNextEvent = flag; }
    // Set when a key event reaches the application.
    bool keyEventReachedApplication() const { return _keyEventReachedApplication; }
    void setKeyEventReachedApplication(bool flag) { _keyEventReachedApplication = flag; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    bool modalStep(GNWindow* window);
    void performFrameCommand(uint64_t command, uint64_t parameter);
    void layOutFrame();

    GNRef<GNList> _modalWindows;
    GNRef<GNList> _documents;
    GNRef<GNMenu> _mainMenu;
    GNRef<GNWindow> _mainWindow;
    GNRef<GNWindow> _keyWindow;
    bool _firstResponderEnabled = false;
    int32_t _modalResult = 0;
    PlatformWindowHandle _frameWindow = 0;
    bool _quitRequested = false;
    int32_t _modalNesting = 0;
    int32_t _alertNesting = 0;
    bool _raiseInNextEvent = false;
    bool _keyEventReachedApplication = false;
    GNRef<GNRootView> _frameRootView;
    GNRef<GNMenuView> _menuBarView;
};

// The application's start-up, as far as windows and menus need it: makes
// the classes known, marks the main menu as the menu bar, makes and shows
// the main frame with the menu bar (show command 1 normal, 2 minimised, 3
// maximised), installs the run-loop observer hooks, lets the application
// finish launching, builds the accelerator table and posts
// "GNApplicationFinishedLaunchingNotification" when idle. Requires an
// application.
void GNApplicationInitialize(GNApplication* application, int32_t showCommand);
// Runs the message loop; answers 0.
int GNApplicationRun(GNApplication* application);
