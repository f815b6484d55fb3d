#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"
#include "Platform/PlatformMessageQueue.h"

#include <cstdint>
#include <functional>
#include <string>

class GNActionQueue;
class GNClassDescription;
class GNDictionary;
class GNDocument;
class GNFileType;
class GNImage;
class GNEvent;
class GNException;
class GNFilePath;
class GNList;
class GNMenu;
class GNMenuItem;
class GNMenuView;
class GNNotification;
class GNNotificationCenter;
class GNQualifier;
class GNRootView;
class GNString;
class GNTimer;
class GNUndoStackFrame;
class GNURL;
class GNWindow;
class GNWindowController;

// The single application object: a responder at the end of every responder
// chain that owns the main frame window with its menu bar, the main menu and
// the stack of modal windows, keeps which window is key and which is main,
// and runs the message loop and the modal loops. It starts the program (the
// log, the preferences, the resource root and the user's language, the frame
// with its stored geometry, the documents named on the command line), hears
// the second starts of the program through the single-instance channel, and
// ends it. A product subclasses it and names its title, version and classes
// through the overridable operations. Documents, panels and the application's
// own actions join it with the rest of the application shell.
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
    // Logs that subclasses should name it; "APPL".
    virtual GNString* getCreatorTypeString();
    // The product's "GNTitleInfo", "GNVersionInfo" and the like; the base
    // logs that subclasses should give one and answers null.
    virtual GNDictionary* getInfoDictionary();
    // The image "GNObjectDefaultIcon"; the two numbers are for subclasses.
    virtual GNImage* getDefaultIconForObject(GNObject* object, int32_t first, int32_t second);
    // What stands for the object in icons views: the default icon here.
    virtual GNImage* getIconForObject(GNObject* object, int32_t first, int32_t second);
    // Called first in every idle pass; nothing in the base.
    virtual void idle();
    // Every open window updates, inside an autorelease pool of its own.
    virtual void updateWindows();
    // The idle pass found free system resources (1) or memory (0) low;
    // nothing in the base.
    virtual void handleLowResources(bool systemResources);
    // The out-of-memory alert, then the end of the program.
    virtual void handleOutOfMemory();
    // The "Fatal Error" alert with the message, then the end after a fatal
    // error. Where no one can answer the alert (the headless display with
    // no script to answer it) the message is only logged.
    virtual void handleFatalError(GNString* message);
    // Closes the idle pass: the shared undo manager closes its current frame
    // and the undo menu items are refreshed.
    virtual void finishPass();
    // Refreshes the undo, redo and history items of the menu when the top
    // frame of the shared undo manager's undo stack changed: the undo and
    // redo titles, and the history submenu with at most 20 redo steps
    // (tags -n to -1, the nearest -1), a separator, and at most 20 undo
    // steps (tags 1 to n), each sending "GNUndoHistory".
    virtual void updateUndoMenuItems();
    // The product's "Undo", "Redo" and "Undo History" items; null here.
    virtual GNMenuItem* getUndoMenuItem();
    virtual GNMenuItem* getRedoMenuItem();
    virtual GNMenuItem* getUndoHistoryMenuItem();
    // Rebuilds the menu bar's accelerator table from the main menu.
    virtual void updateAccelerators();
    // Sets the accelerator table aside, so that keys bound to menu items
    // reach the focused view as ordinary key presses; enabling puts it (or
    // the one rebuilt meanwhile) back. Neither counts: one enable undoes any
    // number of disables.
    void disableAcceleratorTable();
    void enableAcceleratorTable();

    // --- Documents ----------------------------------------------------------------
    // Appends a document that is not listed yet, runs its did-add hook,
    // lets it make its window controllers when it has none, shows every
    // window and empties its undo history, so it starts unedited.
    void addDocument(GNDocument* document);
    // The document must be listed; it may be released here.
    void removeDocument(GNDocument* document);
    // The open documents, in the order they were added.
    GNList* getDocuments() { return _documents; }
    // A new autoreleased document of the product's class; the base logs
    // that a subclass makes it and answers null.
    virtual GNDocument* createNewDocument();
    virtual GNDocument* createNewDocumentForAction(GNAction* action);
    // A new document that read the file and keeps this very path object;
    // null when there is none or it cannot read the file.
    virtual GNDocument* createNewDocumentFromFile(GNFilePath* path);
    // "GNNewDocument": a new document, added.
    virtual void newDocument();
    // Brings the open document of this very path object forward, or opens
    // the file as a new document and adds it to the recent files; false
    // when it cannot be read. The wait cursor shows meanwhile.
    virtual bool openDocumentAtPath(GNFilePath* path);
    // The first open document whose path is this very object (not an equal
    // one), or null.
    virtual GNDocument* getDocumentForFilePath(GNFilePath* path);
    // Raises the not-implemented exception.
    virtual void importDocument(GNObject* first, GNObject* second);

    // --- Documents and windows from interface modules ---------------------------
    // Shows the module's window without a document; its display group takes
    // the qualifier and fetches (or fetches with the qualifier it has). The
    // flag has no effect. Without a name it logs and answers false.
    virtual bool openDocumentWithUIName(bool flag, GNQualifier* qualifier, GNString* uiName);
    // Adds a new document (createNewDocument) showing the module, whose
    // display group follows the document's through a master-sync
    // association; the document's group takes the class (given, else the
    // module group's) and with a qualifier fetches from the document's
    // editing context. Without a name, or without a document, false.
    virtual bool openDocumentWithQualifier(GNClassDescription* description, GNQualifier* qualifier,
        GNString* uiName);
    // openDocumentWithQualifier without a module: false in the base.
    virtual bool openDocumentWithQualifierAndName(GNClassDescription* description, GNQualifier* qualifier);
    // As openDocumentWithQualifier without a qualifier; the document's
    // editing context inserts the root objects (a list that is not empty)
    // and its display group holds exactly them. Null without a name or a
    // document.
    virtual GNDocument* openDocumentWithRootObjects(GNList* rootObjects, GNString* uiName);
    // "GNOpenDocument": the open panel for the document types, several files
    // at once; each chosen file opens in order.
    virtual void openDocument();
    // The types the open panel offers for documents; the base offers every
    // file (a shared empty list).
    virtual GNList* getDocumentFileTypes();
    // The document of the main window's controller, or null.
    GNDocument* getMainDocument();
    // The prompts answer the button pressed (0, 1, 2) or -1 when no alert
    // can be shown. Unsaved changes of a document: Save, Cancel, Discard
    // (2 without asking when it is not edited).
    virtual int32_t askToSaveDocument(GNDocument* document);
    // Revert, Cancel (2 without asking when not edited, 1 without a path).
    virtual int32_t askToRevertDocument(GNDocument* document);
    // Before quitting: Show, Cancel, Discard (2 without asking when no
    // document is edited).
    virtual int32_t reviewUnsavedDocuments();
    // Three file types made once and kept for the process.
    static GNFileType* getHTMLFileType();
    static GNFileType* getXMLFileType();
    static GNFileType* getTextFileType();

    // --- Recent files ------------------------------------------------------------------
    // The product's "Open Recent" item; null in the base, and then no
    // submenu is built.
    virtual GNMenuItem* getOpenRecentMenuItem();
    // Loads the list from the preferences on first use and rebuilds the
    // item's submenu: one item per file (disabled when the file is gone),
    // then "Clear" unless the list is empty.
    virtual void updateRecentFilesMenu();
    // Puts the path first (once, by equality), keeps at most 20 and stores
    // the list in the preferences.
    virtual void addRecentFile(GNFilePath* path);
    // "GNRunOpenRecentMenuAction": pops the submenu up at (100, 100).
    virtual void runOpenRecentMenu();
    // The recent files, most recent first; null before the first refresh.
    GNList* getRecentFiles() { return _recentFiles; }
    // Wait-cursor nesting: the first begin shows the wait cursor, the last
    // end brings back the cursor it replaced.
    virtual void beginWaitCursor();
    virtual void endWaitCursor();
    int32_t getWaitCursorCount() const { return _waitCursorCount; }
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

    // --- Title, files and preferences ------------------------------------------
    // The info dictionary's non-empty "GNTitleInfo", else "Application": it
    // names the frame, the log file, the preferences file and the registry key.
    GNString* getTitle();
    // The info dictionary's "GNVersionInfo", else "1".
    GNString* getVersion();
    // The running program's file, or null when it cannot be read.
    virtual GNFilePath* getApplicationFilePath();
    virtual GNFilePath* getApplicationDirectory();
    // The preferences file, found once and then kept: in the folder the
    // registry names for the title, else "<title>.pref" in the program's
    // configuration folder, which an empty file there takes from a non-empty
    // one of the same name in the documents folder.
    virtual GNFilePath* getPreferencesFilePath();
    // The info dictionary's "GNPreferencesRegistryPath", or null.
    virtual GNString* getPreferencesRegistryPath();
    // The registry's "PreferencesDirectory" of "SOFTWARE\Quintara\<title>",
    // when not empty; else null.
    virtual GNString* getRegisteredPreferencesDirectory();
    // "<title>.log" in the program's state folder; null without one.
    GNFilePath* getLogFilePath();

    // --- Resources and localisation ---------------------------------------------
    // The resource root: a folder "Resources" beside the program (looked for
    // at every call), else the resource packet linked into the program (type
    // "RRR", name "RESOURCEPACKET"), else the archive "Resources.rrr" beside
    // the program; the packet is tried once per process and stays open.
    virtual GNFilePath* getResourceFilePath();
    // "<language>.lproj" below the root.
    virtual GNFilePath* getLocalizationDirectory(GNString* language);
    virtual GNFilePath* getResourcePath(GNString* name, GNString* type);
    virtual GNFilePath* getResourcePathForTypes(GNString* name, GNList* types);
    // The first resource named so (with a type of the list, when given) in
    // the extra folders, the current language's folder, the default
    // language's and the root, in that order; null when none.
    virtual GNFilePath* findResourcePath(GNString* name, GNList* types);
    // Every resource file of the types, the current language's winning over
    // the default language's and the root's.
    virtual GNList* getLocalizedResourcePaths(GNList* types);
    // Resource name (file name without extension) to path, from the folder
    // and its subfolders, then from the languages' folders in it, the first
    // language winning.
    virtual GNDictionary* collectResourcePaths(GNList* types, GNFilePath* folder, GNList* languages);
    // The files of the current language's folder, the default language's
    // and the resource folder, in that order: made once.
    GNList* getStandardSearchList();
    // A locale dictionary with "DateFormat" "%m/%d/%Y" and "TimeFormat" "%H:%M".
    virtual GNDictionary* getDefaultLocale();
    // The nearest enclosing folder named "Resources" (the path itself when it
    // is one), or null.
    virtual GNFilePath* getResourceDirectory(GNFilePath* path);
    // "<name>_W32": the platform variant of a resource keeps its stored name.
    virtual GNString* getPlatformResourceName(GNString* name);
    GNString* getPlatformFileName(GNString* fileName);
    GNFilePath* getPlatformFilePath(GNFilePath* path);
    // Extra folders searched before the standard ones.
    void addResourceDirectory(GNFilePath* directory);
    GNList* getResourceDirectories() { return _resourceDirectories; }
    void removeResourceDirectory(GNFilePath* directory);
    // Reads "Locales.xml" and the languages' tables, makes a locale for each
    // language and chooses the current one from "GNPreferredLocaleLanguage".
    // A table whose translations read other arguments than their texts
    // stops the program after the "Translation Error" alert.
    void loadLocales();

    // --- Info panel and update check ---------------------------------------------
    // The about box: the info view (picture, the info dictionary's
    // "GNInfoPanelInfo", the start-up progress) in a window made once,
    // titled with the title and "GNVersionInfo"; brought to the front and
    // drawn at once. "GNShowInfoPanel".
    virtual void showInfoPanel();
    // Hides the panel and its progress bar. "GNHideInfoPanel".
    virtual void hideInfoPanel();
    // Null until the panel was first shown.
    GNWindow* getInfoPanelWindow() { return _infoPanelWindow; }
    // The version information downloaded from getVersionInfoURL, which must
    // be https, within the HTTP client's time-out and size cap: a dictionary
    // read from an XML property list, or null (logged) for anything else.
    virtual GNDictionary* getVersionInfo();
    // The product's version address; null here (no check).
    virtual GNURL* getVersionInfoURL();
    // The address stored under the key of freshly downloaded version
    // information, when it may be opened (see checkForUpdate); else null.
    virtual GNURL* getVersionInfoURLForKey(GNString* key);
    // Unless the preference "GNVersionUpdateCheckEnabled" is stored false:
    // downloads the version information and, when its "versionInfo" is newer
    // than the running version (compared number by number, "1.10" after
    // "1.9"), offers "Download", "Skip" and "Show Releasenotes". The
    // addresses offered ("downloadURLLinux", "releaseNoteURL") must be https
    // on the version address's host; a relative one is resolved in the
    // version address's folder. The address chosen opens in the desktop's
    // browser once the user confirmed it, shown in full. Answers the button
    // pressed, or 0 when nothing was offered.
    virtual int32_t checkForUpdate();

    // --- Ending -------------------------------------------------------------------
    // Quits: reviews the unsaved documents first (which may cancel: then it
    // returns), announces it, stores every window's geometry and the frame's,
    // writes the preferences, destroys the frame, deletes a log file grown
    // past 262144 bytes, runs the task's exit handlers and ends the process
    // with exit code 0.
    virtual void terminate();
    // The same with another exit code, for ends that are failures.
    void terminateWithExitCode(int32_t exitCode);
    // The system or a user asks the program to end (SIGTERM, SIGINT or
    // SIGHUP, handed to the loop as a message): quits as the quit action
    // does. A request that comes while an earlier one is still being
    // handled (its quit prompt open) is ignored.
    void handleEndSessionRequest(int32_t signalNumber);

    // --- Failures, resources and the keyboard --------------------------------------
    // An alert with a title (null: the application's), a message and up to
    // three buttons (a null or empty first title is "OK"); answers 0, 1 or 2
    // for the button pressed, -1 when the alert cannot be shown.
    static int32_t runAlertPanel(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton,
        GNString* thirdButton);
    // The open and save panels (GNFilePanel): the open panel's shared list
    // of chosen paths, empty when cancelled; the path to save under, or null.
    static GNList* runOpenPanel(GNFilePath* initialFolder, GNList* fileTypes, bool choosesFolder, bool allowsSeveral);
    static GNFilePath* runSavePanel(GNFilePath* initialPath, GNList* fileTypes);
    // Kind 1: free system resources below 25 per cent; any other kind:
    // available memory below 8 per cent of the total.
    bool isLowOnResources(int32_t kind);
    // 99: the system reports no such figure.
    int32_t getFreeResourcesPercentage();
    // Whether Escape is held down now; long operations poll it to cancel.
    bool isEscapeKeyDown();

    // --- The second start of the program --------------------------------------------
    // Called by the program's entry before initialising: when another start
    // of the program runs, hands it the files named on the command line (an
    // open command for each existing one) and answers true, so that this
    // start ends; otherwise this start becomes the one that runs and answers
    // false.
    bool handOverToRunningInstance();
    // The channel's socket path for this program, or empty.
    std::string getInstanceChannelPath();
    // The text of a request that came through the channel: an open command,
    // [open("path")], of an existing file opens it; anything else is ignored.
    void performInstanceRequest(const std::string& text);

    // --- Responder --------------------------------------------------------------
    // The open documents.
    GNList* getPreviousResponders() override;
    // The application's own actions by name. Any other name goes to the
    // base, or, while a script runs, to an alert that lets the user stop it.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Key events mark that a key reached the application and go to the
    // shared shortcut handler.
    bool handleEvent(GNEvent* event) override;
    // The start-up progress, the scripting menu following the preference
    // "GNScriptingEnabled", and the alerts other threads ask for.
    void handleNotification(GNNotification* notification) override;

    // --- Scripting ------------------------------------------------------------------
    // The "Scripting" menu with its "Open Script" item, appended once.
    void installScriptingMenu();
    void removeScriptingMenu();
    GNMenuItem* getScriptingMenuItem() { return _scriptingMenuItem; }
    // "GNOpenScript": the open panel for one XML script, then
    // runScriptAtPath; a script that cannot be read is announced.
    void openScript();
    // Runs the script with its log "<name>.log" beside it (the name without
    // an "xml" extension). Raises "ScriptingException" for a script that
    // cannot be read. Requires a path ("filePath").
    void runScriptAtPath(GNFilePath* path);
    // A script's queue ended (its last action done, stopped, or raised).
    virtual void actionQueueDidFinish(GNActionQueue* queue) { (void)queue; }

    // --- Support tools --------------------------------------------------------------
    // The preferences "autoSaveBugReport" and "autoCreateBugReportAfterCrash"
    // turn over (false when absent); the sending item's check mark follows.
    void toggleAutosaveBugReportItem(GNAction* action);
    void toggleAutocreateBugReportItem(GNAction* action);
    // The info dictionary's description; the preferences' (empty without).
    virtual GNString* getInfoDescription();
    GNString* getPreferencesDescription();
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
    // messages, closing, dropped files, volume changes and the requests of
    // the single-instance channel. True when handled.
    bool handleFrameMessage(const PlatformMessage& message);
    // Lays out and draws the menu bar again.
    void drawMenuBar();
    // The whole frame paints again, its background and menu bar in the
    // current look (after the look changed); nothing without a frame.
    void redrawFrame();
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
    // The loop of a panel the system shows (a file chooser), until `done`
    // answers true: painting (the windows update before each wait), timers,
    // the thread's messages and the windows' own messages go on, while pointer and key input to the program's
    // windows is refused (a press beeps). False when a quit message ended
    // it; the quit stays for the loops outside.
    static bool runPanelLoop(const std::function<bool()>& done);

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
    // Whether the actions that provoke a crash, an assertion or an exception
    // exist: in debug builds only, so that no script can end a user's run.
    virtual bool hasProvokingActions();

private:
    bool modalStep(GNWindow* window);
    void performFrameCommand(uint64_t command, uint64_t parameter);
    void layOutFrame();
    // A new document showing the module (added to the application by the
    // caller), or null without a document.
    GNDocument* createDocumentWithModule(GNClassDescription* description, GNString* uiName);
    void openDroppedFiles(uint64_t drop);
    void openInstanceChannel();
    void closeInstanceChannel();
    void storeFrameGeometry();
    // Steps 1 and 2 of quitting: false when the user chose to go on.
    bool reviewDocumentsBeforeQuitting();
    void clearRecentFiles();
    void openRecentFile(GNAction* action);
    void setUpLogFile();
    // The address under the key of the version information, resolved
    // against the version address; null when it may not be opened.
    GNURL* getAllowedVersionInfoAddress(GNDictionary* versionInfo, GNString* key);
    // The address shown in full; true when the user chose to open it.
    bool confirmOpeningAddress(GNURL* address);
    friend GNTimer* GNApplicationInitialize(GNApplication* application, int32_t showCommand);

    GNRef<GNList> _modalWindows;
    int32_t _waitCursorCount = 0;
    int32_t _savedCursor = 0;
    GNRef<GNList> _documents;
    GNRef<GNList> _recentFiles;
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
    GNRef<GNList> _resourceDirectories;
    GNRef<GNList> _standardSearchList;
    GNRef<GNFilePath> _preferencesFilePath;
    GNRef<GNRootView> _frameRootView;
    GNRef<GNMenuView> _menuBarView;
    GNRef<GNUndoStackFrame> _lastUndoFrame;
    GNRef<GNMenuItem> _scriptingMenuItem;
    GNRef<GNWindow> _infoPanelWindow;
    GNRef<GNWindowController> _infoPanelController;
};

// The shell's set-up before any application object exists, on the thread
// that will run the message loop: seeds the random generator from the clock,
// makes the outermost autorelease pool (released by the task's exit
// handlers), marks the thread as the user-interface thread, installs the
// crash handler and registers the framework's classes. Answers the thread's
// default notification center.
GNNotificationCenter* GNApplicationStaticSetUp();

// The application's start-up: the log file, the classes, the menu bar, the
// preferences, the resource root and the user's language, the
// single-instance channel, the main frame with its stored geometry (show
// command 1 normal, 2 minimised, 3 maximised; stored geometry counts only
// with 1), the run-loop observer hooks, the application's own launching
// steps, the accelerator table, the documents named on the command line and
// "GNApplicationFinishedLaunchingNotification" when idle. Answers the
// zero-delay timer that opens those documents. Requires an application.
GNTimer* GNApplicationInitialize(GNApplication* application, int32_t showCommand);
// Runs the message loop; when it ends, releases the outermost pool. Answers 0.
int GNApplicationRun(GNApplication* application);
// A program's start after GNApplicationStaticSetUp, with the application it
// made (+1, taken over): a second start hands its files to the running one
// and answers 0; without a display server it says so on the error stream
// (naming the program) and answers 1; otherwise the start-up on the GTK
// display, `started` after it (may be empty), the message loop, and the
// application released with its windows' last notifications. From the
// start-up on, SIGTERM, SIGINT and SIGHUP are handed to the loop, which
// quits as the quit action does. Answers the loop's exit code.
int GNApplicationRunOnDisplay(GNApplication* application, const char* programName,
    const std::function<void()>& started);
// Once the start-up's painting is on the screen, writes the frame as the
// layer composes it to the PNG file and logs the frame's X11 window
// ("Captured the frame window <id> as <path>"): a developer, and the
// programs' tests (GN_CAPTURE_WINDOW), compare it with what the window
// system shows. The path is kept, not copied.
void GNApplicationCaptureFrameWhenPainted(const char* pngPath);
