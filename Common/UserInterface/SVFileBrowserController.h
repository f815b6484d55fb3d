#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNAudioMixer;
class GNButton;
class GNDictionary;
class GNFileArchive;
class GNFilePath;
class GNList;
class GNPopUpButton;
class GNPullDownButton;
class GNScroller;
class GNSlider;
class GNSplitView;
class GNTimer;
class SVArrangement;
class SVArrangementPlayer;
class SVFileBrowserDataField;
class SVFileBrowserOverView;
class SVFileBrowserRootTableView;
class SVSoundFileBrowser;

// The "Melody Manager": a list of root folders (the drives, then folders the
// user or an installer added) beside a column browser of folders, sound
// files, arrangement documents and soundbank archives, whose rows carry a
// play button and, on request, an overview of the sound file. The user
// previews files through the current mixer's file player, opens them, adds
// them to the current arrangement, opens their definitions, rewrites old SVD
// files and detects whole folders. It answers the browser's questions from
// a cached, filtered listing in which soundbank archives open as folders.
// One controller per process; user-interface thread only.
class SVFileBrowserController : public GNWindowController,
                                public GNBrowserDataSource,
                                public GNTableViewDataSource,
                                public GNTableViewDelegate {
    GN_DECLARE_CLASS(SVFileBrowserController)
public:
    enum : int32_t {
        PlayOnce = 0,
        PlayLoop = 1,
        PlayFolder = 2,
    };
    // The mask of the drive kinds listed as roots: fixed, CD-ROM, removable,
    // network, and the browser's own arrangement of them.
    static constexpr int32_t kDriveMask = 79;
    // The rows grow by this much while they show overviews.
    static constexpr float kOverviewHeight = 34;
    // Arrangement documents above this size show "%@ ... loading." while
    // they load.
    static constexpr int64_t kLoadingTextSize = 102400;

    // Made and initialised on first use; lives for the process.
    static SVFileBrowserController* getSharedInstance();
    // Questions the controller asks: the index of the button pressed (0 the
    // first). Without a function the application's alert panel asks.
    using AlertFunction = int32_t (*)(GNString* title, GNString* message, GNString* button1, GNString* button2,
        GNString* button3);
    static void setAlertFunction(AlertFunction function);
    static int32_t runAlert(GNString* title, GNString* message, GNString* button1, GNString* button2,
        GNString* button3);

    // Builds the window when there is none and shows it in front.
    void bringToFront();
    // Reveals a file or folder under the root that holds it; false for null,
    // for a path that is neither file nor folder, and for a path under no
    // root.
    bool showPath(GNFilePath* path);
    // The root whose posix path holds the path's at a component boundary,
    // the longest such among the roots; null when none does.
    static GNFilePath* findRootForPath(GNList* roots, GNFilePath* path);
    // Stops the preview: no loop, no sequence, not playing.
    void stopPreview();

    // --- Roots -------------------------------------------------------------------------
    GNList* getSystemRootPaths() const { return _systemRootPaths; }
    GNList* getUserRootPaths() const { return _userRootPaths; }
    GNFilePath* getRootPath() const { return _rootPath; }
    // The system roots, then the user roots. Autoreleased.
    GNList* getAllRootPaths();
    // The key under the machine tree where installers register libraries.
    static GNString* getInstalledLibrariesKey();
    // The stored user roots, then the installed libraries, each folder once.
    void loadUserRoots();
    void rebuildSystemRoots();
    void selectRoot(GNFilePath* root);
    void selectPath(GNFilePath* path);
    // Up from the parent of the last selected item by the levels.
    void chooseSuperpath(int32_t levels);
    void rebuildPathMenu();
    // Titles of the path menu's items, for checks without a window.
    GNList* getPathMenuTitles();
    // Removes the current root when it is a user root (the Delete key on the
    // root list); false for a system root.
    bool deleteSelectedUserRoot();
    void writePreferences();

    // --- Display and play settings ---------------------------------------------------------
    bool showsOverview() const { return _showsOverview; }
    void setShowsOverview(bool flag);
    int32_t getPlayMode() const { return _playMode; }
    void setPlayMode(int32_t mode);
    void updateDisplayControls();
    float getDefaultRowHeight() const { return _defaultRowHeight; }
    float getLastColumnWidth() const { return _lastColumnWidth; }
    void setLastColumnWidth(float width) { _lastColumnWidth = width; }
    bool isSelectingPath() const { return _isSelectingPath; }
    bool isReloading() const { return _isReloading; }
    SVFileBrowserDataField* getDataFieldPrototype() const { return _dataFieldPrototype; }
    SVFileBrowserOverView* getOverViewPrototype() const { return _overViewPrototype; }
    SVSoundFileBrowser* getBrowser() const { return _browser; }
    GNScroller* getScroller() const { return _scroller; }
    GNList* getSelectedPaths() const { return _selectedPaths; }
    // The only selected path, else null.
    GNFilePath* getSelectedPath();
    void setSelectedPaths(GNList* paths);
    float getSelectionStart() const { return _selectionStart; }
    float getSelectionLength() const { return _selectionLength; }
    float getSelectionPixelLocation() const { return _selectionPixelLocation; }
    float getSelectionPixelLength() const { return _selectionPixelLength; }
    int32_t getSelectionType() const { return _selectionType; }
    void setSelection(float start, float length, float pixelLocation, float pixelLength, int32_t type);
    void resetSelection();

    // --- Listing (the browser's data source) -------------------------------------------------
    static bool isArrangementDocument(GNFilePath* path);
    static bool isSoundbankArchive(GNFilePath* path);
    // A sound file whose left-channel partner is another file.
    static bool isRightChannelPartner(GNFilePath* path);
    // The folder's visible entries, sorted by name with ASCII case ignored;
    // kept per folder until forgotten. Shared by every browser.
    static GNList* getVisibleEntries(GNFilePath* folder);
    // Whether a visible entry of the folder reads as a sound file; kept.
    static bool folderHasSoundFiles(GNFilePath* folder);
    // The visible entries a column lists: folders, sound files that are not
    // right partners, arrangement documents and soundbank archives.
    static GNList* getBrowsableEntries(GNFilePath* folder);
    // Empties both listing caches: every folder is read again.
    static void forgetAllListings();
    void forgetFolder(GNFilePath* path);
    bool showsOverviewsForFolder(GNFilePath* folder);
    // The opened archive of a soundbank file, or null; a failure is kept
    // until the path is forgotten.
    GNFileArchive* getArchiveForPath(GNFilePath* path);
    GNList* getUnreadableArchivePaths() const { return _unreadableArchivePaths; }
    // Readable sound files that are not right partners, in walk order (depth
    // first). Autoreleased.
    static GNList* collectSoundFiles(GNFilePath* folder, bool recursive);
    // The sound files of the single selected file's folder; null when empty.
    GNList* getFolderSoundFilesOfSelection();
    void rescanSelectedFolder();
    void reloadAfterExport(GNFilePath* directory);

    GNList* browserGetChildren(GNBrowser* browser, GNObject* item) override;
    GNObject* browserGetObjectValue(GNBrowser* browser, GNObject* item) override;
    bool browserItemHasChildren(GNBrowser* browser, GNObject* item) override;
    // Several items start no drag (logged); a folder holding a folder
    // neither.
    bool browserWriteItemsToPasteboard(GNBrowser* browser, GNList* items, GNPasteboard* pasteboard) override;
    float browserGetColumnWidth(GNBrowser* browser, GNObject* item) override;
    void browserColumnWidthDidChange(GNBrowser* browser, GNObject* item, float width) override;
    float browserGetRowHeight(GNBrowser* browser, GNObject* item) override;
    GNDictionary* getColumnWidths() const { return _columnWidths; }

    // --- The root list -------------------------------------------------------------------
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    int32_t tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    bool tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    SVFileBrowserRootTableView* getRootTableView() const { return _rootTableView; }

    // --- Preview ------------------------------------------------------------------------
    // The current mixer's file player when it plays arrangements too.
    static SVArrangementPlayer* getPreviewPlayer();
    // Where the current mixer comes from; the application's by default
    // (null restores it).
    using MixerFunction = GNAudioMixer* (*)();
    static void setMixerFunction(MixerFunction function);
    void playRequested(GNObject* sender, GNFilePath* path);
    bool hasPlaybackTimer() const { return _playbackTimer.get() != nullptr; }
    void playbackTimerFired();
    void redisplayPath(GNFilePath* path);

    // --- Actions -----------------------------------------------------------------------
    void browserSelectionDidChange();
    // How the current arrangement is put aside and back: the application's
    // own by default (null restores it). Answers the one replaced.
    using ArrangementExchange = SVArrangement* (*)(SVArrangement* arrangement);
    static void setArrangementExchange(ArrangementExchange exchange);
    // Detects every undetected sound file of the folder (and its sub-folders
    // when recursive) with no current arrangement meanwhile; the
    // arrangement comes back however the run ends. Answers the files
    // examined.
    int32_t detectFolder(GNFilePath* folder, bool recursive);
    void updateSvdOfSelectedFile();

    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void handleNotification(GNNotification* notification) override;
    bool handleEvent(GNEvent* event) override;
    void createWindow() override;
    GNSize windowWillResize(GNSize proposedSize) override;
    void windowDidHide() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void startPlaybackTimer();
    void stopPlaybackTimer();
    void reloadRootList();
    void selectRootRow(int32_t row);
    void loadColumnZero();
    void handArchiveToSoundbankPanel(GNFilePath* path);

    GNRef<SVSoundFileBrowser> _browser;
    GNRef<GNPopUpButton> _showPopUp;
    GNRef<GNPopUpButton> _playPopUp;
    GNRef<GNPullDownButton> _actionPullDown;
    GNRef<GNPullDownButton> _pathPullDown;
    GNRef<GNSlider> _volumeSlider;
    GNRef<GNList> _selectedPaths;
    GNRef<GNSplitView> _splitView;
    GNRef<SVFileBrowserRootTableView> _rootTableView;
    GNRef<SVFileBrowserDataField> _dataFieldPrototype;
    GNRef<SVFileBrowserOverView> _overViewPrototype;
    bool _showsOverview = false;
    float _selectionStart = -1;
    float _selectionLength = 0;
    float _selectionPixelLocation = -1;
    float _selectionPixelLength = 0;
    int32_t _selectionType = 0;
    GNRef<GNTimer> _playbackTimer;
    GNRef<GNDictionary> _columnWidths;
    float _defaultRowHeight = 20;
    int32_t _playMode = PlayOnce;
    GNRef<GNList> _systemRootPaths;
    GNRef<GNList> _userRootPaths;
    GNRef<GNFilePath> _rootPath;
    float _lastColumnWidth = 300;
    bool _isSelectingPath = false;
    bool _isReloading = false;
    GNRef<GNList> _unreadableArchivePaths;
    GNRef<GNDictionary> _archives;
    GNRef<GNScroller> _scroller;
    GNRef<GNList> _pathMenuTitles;  // the path menu's titles, also without a window
};
