// The Melody Manager's window: built from the definition "SVFileBrowser",
// with the root list and the column browser in a split view, the action
// menu, the pop-ups, the volume slider and the stored settings.
#include "Common/UserInterface/SVFileBrowserController.h"

#include "Common/Model/SVArrangementPlayer.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVFileBrowserRootTableView.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "GNAudio/UserInterface/GNAudioSendLevelFormatter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNWindow.h"

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The English text is itself the lookup key, so changing a title here also needs a change in the
// translations.
GNString* local(const char* text)
{
    return GNGetLocalizedString(text, "MelodyManager");
}

// Observed from any sender. The spelling must match the strings in handleNotification exactly,
// otherwise a notification ends in the base class. The split view's resize is missing here because
// createWindow observes it for one sender only.
constexpr const char* kObservedNames[] = {
    "GNSoundFileBrowserRequestsPlayNotification",
    "GNSoundFileBrowserRequestsStopNotification",
    "SVSoundFileOverViewDidSelectNotification",
    "GNSourceWaveDidFinishDetectionNotification",
    "GNSoundFileOverviewDidClickNotification",
    "SVSoundbankRegisteredArchiveNotification",
    "GNApplicationVolumeMountedNotification",
    "GNApplicationVolumeUnmountedNotification",
    "GNAudioFilePlayerDidChooseNextSoundOfSequenceNotification",
    "GNAudioFilePlayerDidPlayRangeNotification",
    "GNApplicationWillTerminateNotification",
    "SVSoundFileOverViewDidLoadImageNotification",
    "SVDidExportAudioNotification",
};

// Plain text pairs, so the table can be constant; createWindow translates the title and turns the
// action into a string when it builds the menu.
struct MenuEntry {
    const char* title;
    const char* action;
};

// The order here is the order in the menu. Each action is sent by name to this controller.
constexpr MenuEntry kActionMenu[] = {
    { "Open in New Arrangement", "SVFileBrowserOpenSelectedFileAction" },
    { "Add to Current Arrangement", "SVFileBrowserAddSelectedFileToArrangementAction" },
    { "Open in SVD Editor", "SVFileBrowserEditSelectedFileDefinitionAction" },
    { "Update SVD File", "SVFileBrowserUpdateSvdAction" },
    { "Batch Detection", "SVFileBrowserBatchDetectAction" },
    { "Rescan Directory", "SVFileBrowserRescanSelectedFolderAction" },
};

} // namespace

// Builds the window on the first call only; later calls just raise it.
void SVFileBrowserController::bringToFront()
{
    if (!getWindow())
        createWindow();
    getWindow()->makeKeyAndOrderFront();
}

// Runs in a fixed order: load the definition, put the real browser and split view in place of its
// placeholder, connect the controls, observe notifications, then restore the stored settings. The
// root is chosen before the selection, because a stored selection counts only under the current
// root.
void SVFileBrowserController::createWindow()
{
    // The definition makes its views by class name.
    SVSoundFileBrowser::classDescription();
    loadWindow(str("SVFileBrowser"));
    // The window and the action menu are required from the definition. The other controls may be
    // missing and are tested before use.
    GN_ASSERT_TEXT(getWindow(), "_window");
    GN_ASSERT_TEXT(_actionPullDown, "_actionPullDown");
    GNWindow* window = getWindow();
    window->setTitle(local("Melody Manager"));
    window->setMinContentSize(GNSize { 500, 300 });
    GNRootView* root = window->getRootView();

    // Used only when the definition has no browser view; otherwise the placeholder's frame
    // replaces it.
    GNRect frame { { 8, 40 }, { 600, 300 } };
    if (GNView* placeholder = _browser.get()) {
        frame = placeholder->getFrame();
        // Taken out of its superview while the member still refers to it; the reset below may
        // release the last reference.
        placeholder->removeFromSuperview();
    }
    _browser.reset();
    const float scrollerWidth = GNScroller::getSystemScrollerWidth();
    _scroller = GNScroller::create();
    // Sits at the right edge and leaves a square free at the bottom. With the frame above and a
    // scroller 16 wide, it starts at x 592 and is 284 high.
    _scroller->setFrame(frame.origin.x + frame.size.width - scrollerWidth, frame.origin.y, scrollerWidth,
        frame.size.height - scrollerWidth);
    _scroller->setActionName(str("GNClipViewScrollerAction"));
    _scroller->setAutoresizingMask(17);

    _splitView = GNSplitView::create();
    // Ends one unit inside the scroller, so that their borders overlap: 585 wide in the same
    // example, reaching from 8 to 593.
    _splitView->setFrame(frame.origin.x, frame.origin.y, frame.size.width - (scrollerWidth - 1), frame.size.height);
    _splitView->setVertical(true);
    _splitView->setAutoresizingMask(18);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Bound to this split view, so resizing any other one does not adjust the browser's last
    // column.
    center->addObserver(this, str("GNSplitViewDidResizeNotification"), _splitView);

    _browser = SVSoundFileBrowser::create();
    _browser->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    // Read from the fresh browser, before the stored settings below can switch the overview on.
    _defaultRowHeight = _browser->getRowHeight();
    _browser->setController(this);
    _browser->setDataSource(this);
    _browser->setBordered(true);
    _browser->setAutoresizingMask(18);
    _browser->setActionName(str("SVFileBrowserDidSelectEntryAction"));
    _browser->setResponder(this);
    _browser->setDragEnabled(true);
    _browser->setColumnsResizable(false);

    _rootTableView = SVFileBrowserRootTableView::create();
    _rootTableView->setController(this);
    _rootTableView->addColumnWithIdentifier(str("Title"), 100);
    _rootTableView->setDataSource(this);
    _rootTableView->setDelegate(this);
    _rootTableView->setResponder(this);
    _rootTableView->setDropEnabled(true);
    _rootTableView->setDrawsHorizontalGrid(false);
    _rootTableView->setActionName(str("SVFileBrowserSelectRootPathAction"));
    _rootTableView->setShowsHeaderView(false);
    GNScrollView* rootScroll = GNScrollView::create();
    rootScroll->setFrame(frame.origin.x, frame.origin.y, 120, frame.size.height);
    rootScroll->setBorderStyle(1);
    rootScroll->setHasVerticalScroller(true);
    rootScroll->setDocumentView(_rootTableView);
    // A white background behind the root list, also where it has no rows.
    if (rootScroll->getClipView())
        rootScroll->getClipView()->setBackgroundColor(GNColor::getColorWithRGB(1, 1, 1));

    _splitView->addItem(rootScroll, 50, 50, 5000, 5000, true, false, 0);
    _splitView->addItem(_browser, 100, 50, 5000, 5000, false, true, 1);
    _splitView->resizeSubviews();
    // The key has to be known before the geometry is restored, and both items must already be in
    // the view for it to apply to them.
    _splitView->setGeometryPreferencesKey(str("SVFileBrowserSplitViewRatio"));
    _splitView->restoreGeometryFromPreferences();
    root->addSubview(_splitView);
    root->addSubview(_scroller);

    if (!_actionPullDown->getMenu())
        _actionPullDown->setMenu(GNMenu::create());
    GNMenu* actions = _actionPullDown->getMenu();
    // The definition may bring a menu with entries of its own; they are removed so that only the
    // table's entries show.
    actions->removeAllItems();
    for (const MenuEntry& entry : kActionMenu)
        actions->addItemWithTitle(local(entry.title), str(entry.action), nullptr, this);
    if (_playPopUp) {
        _playPopUp->setActionName(str("SVFileBrowserChoosePlayModeAction"));
        _playPopUp->setResponder(this);
    }
    if (_showPopUp) {
        _showPopUp->setActionName(str("SVFileBrowserChooseDisplayModeAction"));
        _showPopUp->setResponder(this);
    }
    if (_volumeSlider) {
        _volumeSlider->setActionName(str("SVFileBrowserSetVolumeAction"));
        _volumeSlider->setResponder(this);
        _volumeSlider->setContinuous(true);
        // The range runs from 0 to 2 with the start value 1 in the middle, the same position
        // playRequested assumes when there is no slider.
        _volumeSlider->setMinFloatValue(0);
        _volumeSlider->setMaxFloatValue(2);
        _volumeSlider->setFloatValue(1);
        _volumeSlider->setToolTipFormatter(GNAudioSendLevelFormatter::create());
        _volumeSlider->setToolTip(local("Volume"));
    }
    if (_pathPullDown) {
        if (!_pathPullDown->getMenu())
            _pathPullDown->setMenu(GNMenu::create());
        _pathPullDown->getMenu()->removeAllItems();
        _pathPullDown->setActionName(str("SVFileBrowserChooseSuperpathAction"));
        _pathPullDown->setResponder(this);
        // Starts empty and disabled; rebuildPathMenu runs at the end, when the root and the
        // selection are settled.
        _pathPullDown->setEnabled(false);
    }
    for (const char* name : kObservedNames)
        center->addObserver(this, str(name), nullptr);

    GNPreferences* store = GNPreferences::getSharedPreferences();
    // The key is looked up first, since a missing width could not be told from a stored 0. Without
    // it the member keeps its initial value.
    if (store->getObjectForKey(str("SVFileBrowserLastColumnWidth")))
        _lastColumnWidth = store->getFloatForKey(str("SVFileBrowserLastColumnWidth"));
    // The prototype gets its display mode before the overview is switched on, so that
    // setShowsOverview already finds the stored mode.
    _overViewPrototype->setDisplayMode(store->getIntForKey(str("SVFileBrowserDisplayMode")));
    if (store->getBoolForKey(str("SVFileBrowserShowsOverview")))
        setShowsOverview(true);
    _playMode = store->getIntForKey(str("SVFileBrowserPlayMode"));

    GNFilePath* root0 = nullptr;
    // A stored root counts only if it is still a directory and still listed among the roots. The
    // list's own object is used, not the newly made path; the loop ends at the first match.
    if (auto* stored = dynamic_cast<GNString*>(store->getObjectForKey(str("SVFileBrowserRootPath")))) {
        GNFilePath* path = GNFilePath::createWithPosixPath(stored);
        if (path && path->isDirectory()) {
            GNList* all = getAllRootPaths();
            for (int32_t i = 0; i < all->getCount() && !root0; ++i)
                if (all->getObjectAtIndex(i)->isEqual(path))
                    root0 = static_cast<GNFilePath*>(all->getObjectAtIndex(i));
        }
    }
    // Nothing stored, or the stored root is gone: the first system root is taken. That list must
    // exist and hold at least one entry by now.
    if (!root0) {
        GN_ASSERT_TEXT(_systemRootPaths, "_systemRootPaths");
        GN_ASSERT_TEXT(_systemRootPaths->getCount(), "_systemRootPaths->getCount()");
        root0 = static_cast<GNFilePath*>(_systemRootPaths->getObjectAtIndex(0));
    }
    // The list is filled before a root is selected in it.
    reloadRootList();
    selectRoot(root0);
    if (auto* stored = dynamic_cast<GNString*>(store->getObjectForKey(str("SVFileBrowserSelectedPath")))) {
        GNFilePath* path = GNFilePath::createWithPosixPath(stored);
        // The stored selection must still exist and belong to the current root. With root /Music,
        // /Music/a.wav is selected again, while /Other/b.wav is dropped and the browser stays at
        // the root.
        if (path && (path->isFile() || path->isDirectory())
            && findRootForPath(GNList::createWithObjects(_rootPath.get()), path))
            selectPath(path);
    }
    rebuildPathMenu();
    updateDisplayControls();
}

// The overview images need be no wider than the window, so their limit follows the proposed width.
// The size itself is left for the base class to decide.
GNSize SVFileBrowserController::windowWillResize(GNSize proposedSize)
{
    _overViewPrototype->setMaximumImageWidth(proposedSize.width);
    return GNWindowController::windowWillResize(proposedSize);
}

// Hiding the window ends the preview. Loop mode is not touched, unlike in stopPreview;
// playRequested sets it afresh for the next sound file.
void SVFileBrowserController::windowDidHide()
{
    if (SVArrangementPlayer* player = getPreviewPlayer()) {
        player->setSoundFileSequence(nullptr);
        player->playSoundFile(nullptr);
    }
    GNWindowController::windowDidHide();
}
