#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNApplication.h"

class GNDictionary;
class GNFilePath;
class GNFileType;
class GNList;
class GNMenu;
class GNMenuItem;
class GNTimer;
class GNURL;
class OVControlsWindowController;
class OVHelpWindowController;
class OVPeopleWindowController;

// The program's application until the instrument's replaces it: the frame
// with its File (Open, Open Recent, Save, Save As, Quit), Edit (with the undo
// history), Window and Help (About, Check for Updates) menus, the info panel
// showing the start-up's progress, its actions registered in the action pool with
// their shortcuts (the user's own, from the preferences, in every window), the "Controls" window (opened at start and from the Window menu),
// the help window of the program's help pages (from the Help menu),
// an alert from the Window menu, a plain-text document for each file it is
// asked to open (its window listed in the window menu), and the start-up
// that wires the audio layer to the application (its timers, preferences,
// alerts, classes and file types). User-interface thread only.
class OVShellApplication : public GNApplication {
    GN_DECLARE_CLASS(OVShellApplication)
public:
    // Text drawn in character formats uses the platform's default
    // rendering (rendering style 2) unless a format says otherwise.
    void registerClasses() override;
    GNString* getCreatorTypeString() override;
    // "TesselInstrument" 1.5.1.2: the instrument's own title, so that the
    // preferences and the log already live where the instrument keeps them.
    GNDictionary* getInfoDictionary() override;
    // The info panel, the menus, the actions and preference rows, the audio
    // and model hooks, then the "Controls" window; each step is reported in
    // the info panel, which hides once they are done.
    void applicationWillFinishLaunching() override;
    // "OVShowControlsWindow" (the Window menu's "Controls"): the window,
    // made again when it was closed, in front.
    void showControlsWindow(GNAction* action);
    // "OVShowPeopleWindow" (the Window menu's "People"): the window of
    // people bound to its table, field and pop-up, shown or made anew.
    void showPeopleWindow(GNAction* action);
    // "OVShowAlert" (the Window menu's "Alert"): an alert with three
    // buttons; the log tells which was pressed ("Alert answered 1").
    void showAlert(GNAction* action);
    // "OVCheckForUpdate" (the Help menu's "Check for Updates..."): the
    // update check against the product's version address.
    void checkForUpdateFromMenu(GNAction* action);
    // The info dictionary's "GNVersionInfoURL".
    GNURL* getVersionInfoURL() override;
    // The Help menu ("About", "Check for Updates..."); more help items join
    // it here.
    GNMenu* getHelpMenu() { return _helpMenu; }
    // "OVShowHelp" (the Help menu's "Help Pages"): the help window, made
    // again when it was closed, in front.
    void showHelpWindow(GNAction* action);
    OVHelpWindowController* getHelpWindowController() { return _helpController; }
    bool validateAction(GNString* actionName) override;
    OVControlsWindowController* getControlsWindowController() { return _controlsController; }
    // A plain-text document.
    GNDocument* createNewDocument() override;
    // The log tells which files opened ("Opened <path>").
    bool openDocumentAtPath(GNFilePath* path) override;
    // The File menu's "Open Recent".
    GNMenuItem* getOpenRecentMenuItem() override;
    // The separator of the Window menu.
    GNMenuItem* getWindowListMenuItem() override;
    // The Edit menu's "Undo", "Redo" and "Undo History".
    GNMenuItem* getUndoMenuItem() override;
    GNMenuItem* getRedoMenuItem() override;
    GNMenuItem* getUndoHistoryMenuItem() override;
    // Files the program's actions in the shared action pool, once per
    // process, and gives the shared shortcut handler their default keys and
    // the menus' (the user's own keys stay), then shows the keys in the menus.
    void registerActions();
    // The groups of the shared preferences panel, once per process:
    // "General" with one row of each kind, the shell's own settings; the
    // height-sizable "Short Cuts" page, reading and writing files of the
    // program's own short-cut type; "Expert" last, offered once "expert" is
    // typed into the panel. Each key without a stored value gets its
    // default first.
    void registerPreferences();
    // "Tessel Short Cuts" ("tsls"): the files the short-cut page exports
    // and imports.
    static GNFileType* getShortCutFileType();
    // Recomputes the play data of the wave segments that edits queued, most
    // recently queued first, so that a drag over many notes costs one pass.
    void idle() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void createMainMenu();
    // The Help menu's "Help Pages", after "About" and "Check for Updates...",
    // and the help folder the HTML views may open.
    void installHelpPages();

    GNRef<GNDictionary> _infoDictionary;
    GNRef<GNMenu> _helpMenu;
    GNRef<GNTimer> _hideInfoPanelTimer;
    GNRef<GNMenuItem> _windowListItem;
    GNRef<GNMenuItem> _openRecentItem;
    GNRef<GNMenuItem> _undoItem;
    GNRef<GNMenuItem> _redoItem;
    GNRef<GNMenuItem> _undoHistoryItem;
    GNRef<OVControlsWindowController> _controlsController;
    GNRef<OVPeopleWindowController> _peopleController;
    GNRef<OVHelpWindowController> _helpController;
};
