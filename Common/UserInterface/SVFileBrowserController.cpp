/*
 * Drives a sound file browser window: a table of root folders, a column browser beneath the chosen
 * root, and a pull-down of parent folders. Roots come from two lists, system drives and user
 * folders, joined in that order so that a table row indexes the joined list. Choosing a root sets
 * _rootPath, reloads the first column, selects the root itself and rebuilds the parent menu;
 * selecting a deeper path then works relative to _rootPath, so the root has to be set first.
 * _isReloading and _isSelectingPath are raised while the code itself changes the views. User
 * roots, play mode and display settings are written to shared preferences, from which the user
 * roots are read back at start.
 */
#include "Common/UserInterface/SVFileBrowserController.h"

#include "Common/Model/SVArrangementPlayer.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVFileBrowserRootTableView.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformRegistry.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

// Ties six view fields to their names and expected classes. The browser, both pop-ups and the path
// pull-down are tested for null before use further down, so the model side also works while no
// views are connected.
GN_DEFINE_CLASS(SVFileBrowserController, GNWindowController)
{
    declaration.toOneRelationship("_browser", &SVFileBrowserController::_browser, "SVSoundFileBrowser")
        .toOneRelationship("_showPopUp", &SVFileBrowserController::_showPopUp, "GNPopUpButton")
        .toOneRelationship("_playPopUp", &SVFileBrowserController::_playPopUp, "GNPopUpButton")
        .toOneRelationship("_actionPullDown", &SVFileBrowserController::_actionPullDown, "GNPullDownButton")
        .toOneRelationship("_pathPullDown", &SVFileBrowserController::_pathPullDown, "GNPullDownButton")
        .toOneRelationship("_volumeSlider", &SVFileBrowserController::_volumeSlider, "GNSlider");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Process-wide replacement for the alert panel. It is null until setAlertFunction stores one, and
// storing null brings the standard panel back.
std::atomic<SVFileBrowserController::AlertFunction> gAlert { nullptr };

// Gives an empty string for a null path or a path without a posix form, so callers can compare
// results without testing for null first.
std::string posixOf(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? posix->getUTF8String() : std::string();
}

// Whether the folder's posix path holds the path's: equal, or followed in
// the path by "/" ("/data" holds "/data/x" but not "/database/x").
bool holdsAtBoundary(const std::string& folder, const std::string& path)
{
    // An empty folder must be rejected here: its zero-length prefix would match any path, and
    // back() on the next line needs at least one character.
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The equal-length test comes first so that the index in the last test stays inside the path.
    // The trailing slash test is for "/" itself: against "/data" the character at index 1 is "d",
    // not a slash, yet "/" does hold it.
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// Compares with isEqual rather than by pointer, so a path built anew from text still finds its
// entry. Gives the first match, or -1 for no match, a null list or a null object.
int32_t indexOfEqual(GNList* list, GNObject* object)
{
    if (!list || !object)
        return -1;
    for (int32_t i = 0; i < list->getCount(); ++i)
        if (list->getObjectAtIndex(i)->isEqual(object))
            return i;
    return -1;
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

} // namespace

SVFileBrowserController* SVFileBrowserController::getSharedInstance()
{
    // A function-local static is initialised once even if several threads arrive together. The
    // detached pointer is never released here, so the controller lives until the process ends.
    static SVFileBrowserController* const shared = SVFileBrowserController::allocAndInit().detach();
    return shared;
}

void SVFileBrowserController::setAlertFunction(AlertFunction function)
{
    gAlert.store(function);
}

int32_t SVFileBrowserController::runAlert(GNString* title, GNString* message, GNString* button1, GNString* button2,
    GNString* button3)
{
    // The pointer is loaded once into a local, so a change made by another thread between the test
    // and the call cannot turn it into null.
    if (AlertFunction alert = gAlert.load())
        return alert(title, message, button1, button2, button3);
    return GNApplication::runAlertPanel(title, message, button1, button2, button3);
}

void SVFileBrowserController::initObject()
{
    GNWindowController::initObject();
    _dataFieldPrototype = SVFileBrowserDataField::create();
    _dataFieldPrototype->setFrame(0, 0, 100, 20);
    _overViewPrototype = SVFileBrowserOverView::create();
    _overViewPrototype->setFrame(0, 0, 100, kOverviewHeight);
    _overViewPrototype->setDataField(_dataFieldPrototype);
    GNColor* white = GNColor::getColorWithRGB(1, 1, 1);
    _overViewPrototype->setBackgroundColor(white);
    // Without a current appearance the prototype keeps the cursor and selection colours it was
    // created with.
    if (GNAppearance* look = GNAppearance::getCurrentAppearance()) {
        GNColor* cursor = look->getSelectedTextBackgroundColor(23, true);
        _overViewPrototype->setCursorColor(cursor);
        // The selection is drawn halfway between white and the cursor colour: a cursor channel of
        // 0.2 gives 0.6.
        _overViewPrototype->setSelectionBackgroundColor(GNColor::getColorByInterpolating(white, cursor, 0.5f));
    }
    _showsOverview = false;
    // The cast yields null for a missing entry as well as for one of another type, and both start
    // with an empty set of widths.
    if (auto* widths = dynamic_cast<GNDictionary*>(preferences()->getObjectForKey(str("SVFileBrowserColumnWidths"))))
        _columnWidths = GNDictionary::createWithDictionary(widths);
    else
        _columnWidths = GNDictionary::create();
    _systemRootPaths = GNList::create();
    _userRootPaths = GNList::create();
    _unreadableArchivePaths = GNList::create();
    _archives = GNDictionary::create();
    _pathMenuTitles = GNList::create();
    _systemRootPaths->addObjectsFromList(GNFilePath::getDrivePaths(kDriveMask));
    // Has to follow the creation of _userRootPaths, which it clears and fills without a null test.
    loadUserRoots();
}

void SVFileBrowserController::releaseObjects()
{
    // Notifications and the timer are ended before the fields are dropped, so that neither calls
    // into a half-emptied controller. The base class is released last. The root list methods use
    // both root lists unchecked and must not be called afterwards.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    stopPlaybackTimer();
    _browser.reset();
    _showPopUp.reset();
    _playPopUp.reset();
    _actionPullDown.reset();
    _pathPullDown.reset();
    _volumeSlider.reset();
    _selectedPaths.reset();
    _splitView.reset();
    _rootTableView.reset();
    _dataFieldPrototype.reset();
    _overViewPrototype.reset();
    _columnWidths.reset();
    _systemRootPaths.reset();
    _userRootPaths.reset();
    _rootPath.reset();
    _unreadableArchivePaths.reset();
    _archives.reset();
    _scroller.reset();
    _pathMenuTitles.reset();
    GNWindowController::releaseObjects();
}

// --- Roots ---------------------------------------------------------------------------

GNList* SVFileBrowserController::getAllRootPaths()
{
    // Defines the row order of the root table: system roots first, then user roots. With two
    // drives and three user folders, row 2 is the first user folder. The joined list is built on
    // each call, so a row number is valid only until either source list changes.
    GNList* roots = GNList::createWithList(_systemRootPaths);
    roots->addObjectsFromList(_userRootPaths);
    return roots;
}

GNString* SVFileBrowserController::getInstalledLibrariesKey()
{
    GNApplication* application = GNApplication::getApplication();
    GNString* title = application ? application->getTitle() : nullptr;
    // The key depends on the application's title, with a fixed name in its place when there is no
    // application or title.
    return GNString::createWithFormat("SOFTWARE\\Quintara\\%@\\InstalledLibraries", title ? title : str("Sonavire"));
}

void SVFileBrowserController::loadUserRoots()
{
    // Clearing first makes this a reload rather than an append. Folders from the preferences are
    // added before those from the registry, so they keep the earlier rows.
    _userRootPaths->removeAllObjects();
    // Drops null paths and paths already in the list, which lets a folder named by both sources
    // appear once.
    auto addOnce = [this](GNFilePath* path) {
        if (path && indexOfEqual(_userRootPaths, path) < 0)
            _userRootPaths->addObject(path);
    };
    // A stored value that is not a list is ignored, and entries that are not strings are skipped
    // one by one.
    if (auto* stored = dynamic_cast<GNList*>(preferences()->getObjectForKey(str("SVFileBrowserUserPaths")))) {
        for (int32_t i = 0; i < stored->getCount(); ++i)
            if (auto* text = dynamic_cast<GNString*>(stored->getObjectAtIndex(i)))
                addOnce(GNFilePath::createWithPosixPath(text));
    }
    // The machine tree is read-only here: its subkeys stay, so every start
    // finds the installed libraries again, and each is kept once.
    PlatformRegistry* registry = PlatformRegistry::get();
    const std::string key = getInstalledLibrariesKey()->getUTF8String();
    std::vector<std::string> subkeys;
    // With no registry, or when the key cannot be listed, the folders taken from the preferences
    // still stand.
    if (!registry || !registry->getSubkeys(PlatformRegistryRoot::LocalMachine, key, &subkeys))
        return;
    for (const std::string& subkey : subkeys) {
        PlatformRegistryValue value;
        // A subkey supplies a folder only if its "path" value is a non-empty string. The text is
        // handed over with its byte count and read as UTF-8.
        if (registry->readValue(PlatformRegistryRoot::LocalMachine, key + "\\" + subkey, "path", &value)
            && value.kind == PlatformRegistryValue::String && !value.text.empty())
            addOnce(GNFilePath::createWithPosixPath(GNString::createWithBytesAndEncoding(value.text.data(), static_cast<int32_t>(value.text.size()), GNStringEncodingUTF8)));
        registry->deleteKey(PlatformRegistryRoot::LocalMachine, key, subkey);
    }
}

GNFilePath* SVFileBrowserController::findRootForPath(GNList* roots, GNFilePath* path)
{
    // Picks the root with the longest posix path among those that hold the target. For
    // "/home/u/a.wav" and the roots "/" and "/home/u", lengths 1 and 7, the second wins. Equal
    // lengths keep the earlier root, and a null list or path gives null.
    const std::string target = posixOf(path);
    GNFilePath* best = nullptr;
    size_t bestLength = 0;
    for (int32_t i = 0; roots && i < roots->getCount(); ++i) {
        auto* root = static_cast<GNFilePath*>(roots->getObjectAtIndex(i));
        const std::string folder = posixOf(root);
        if (holdsAtBoundary(folder, target) && (!best || folder.size() > bestLength)) {
            best = root;
            bestLength = folder.size();
        }
    }
    return best;
}

void SVFileBrowserController::reloadRootList()
{
    if (!_rootTableView)
        return;
    const bool wasReloading = _isReloading;
    _isReloading = true;
    _rootTableView->reloadData();
    _isReloading = wasReloading;
}

void SVFileBrowserController::selectRootRow(int32_t row)
{
    if (_rootTableView && row >= 0)
        _rootTableView->selectRow(row);
}

void SVFileBrowserController::loadColumnZero()
{
    if (!_browser)
        return;
    // The old value is put back instead of false because selectRoot and rebuildSystemRoots call
    // this with the flag already raised and still have work to do under it.
    const bool wasReloading = _isReloading;
    _isReloading = true;
    _browser->loadColumnZero();
    _isReloading = wasReloading;
}

void SVFileBrowserController::selectRoot(GNFilePath* root)
{
    // A root that is in neither list is ignored, leaving the current root and selection as they
    // were.
    GNList* all = getAllRootPaths();
    const int32_t row = indexOfEqual(all, root);
    if (row < 0)
        return;
    const bool wasReloading = _isReloading;
    _isReloading = true;
    // Must come before selectPath, which measures the browser path from _rootPath and would
    // otherwise use the previous root.
    _rootPath = static_cast<GNFilePath*>(all->getObjectAtIndex(row));
    selectRootRow(row);
    loadColumnZero();
    selectPath(_rootPath);
    rebuildPathMenu();
    _isReloading = wasReloading;
}

void SVFileBrowserController::selectPath(GNFilePath* path)
{
    if (!path)
        return;
    _isSelectingPath = true;
    GNList* items = GNList::create();
    // Walks up from the path and inserts at the front, so the items run from the outermost folder
    // down and leave the root out. With root "/data" and path "/data/a/b" the browser receives
    // "/data/a", "/data/a/b". The root itself gives an empty list.
    for (GNFilePath* step = path; step && !step->isEqual(_rootPath); step = step->getDirectory()) {
        items->insertObjectAtIndex(step, 0);
        // Ends the walk for a path outside the current root, whose ancestors never equal
        // _rootPath.
        if (posixOf(step) == "/")
            break;
    }
    if (path->isEqual(_rootPath))
        items->removeAllObjects();
    if (_browser)
        _browser->setPath(items);
    // The selection is recorded even without a browser, so the parent menu and the saved
    // preferences still follow it.
    _selectedPaths = GNList::createWithObjects(path);
    _isSelectingPath = false;
}

bool SVFileBrowserController::showPath(GNFilePath* path)
{
    // Returns false without changing anything if the path is null, is neither an existing file nor
    // a folder, or lies under no known root.
    if (!path || !(path->isDirectory() || path->isFile()))
        return false;
    // The longest root that holds the path at a component boundary: a file
    // in the home folder selects the home folder, not "/".
    GNFilePath* root = findRootForPath(_systemRootPaths, path);
    // User roots are tried only when no system root holds the path. With the system root "/" and
    // the user root "/data/lib", a file in "/data/lib" is shown under "/".
    if (!root)
        root = findRootForPath(_userRootPaths, path);
    if (!root)
        return false;
    // Skipped when the root is already current, which spares reloading the first column.
    // selectRoot selects the root itself, so the requested path has to be selected after it.
    if (!root->isEqual(_rootPath))
        selectRoot(root);
    selectPath(path);
    rebuildPathMenu();
    if (_browser)
        _browser->scrollToLastColumn();
    return true;
}

void SVFileBrowserController::chooseSuperpath(int32_t levels)
{
    GNFilePath* last = _selectedPaths && _selectedPaths->getCount() > 0
        ? static_cast<GNFilePath*>(_selectedPaths->getLastObject())
        : nullptr;
    // Level 0 is the parent of the selected path, the same count that rebuildPathMenu uses for its
    // tags. From "/a/b/c/d.wav", level 0 gives "/a/b/c" and level 2 gives "/a".
    GNFilePath* folder = last ? last->getDirectory() : nullptr;
    // Going above "/" turns the folder into null, and the method then returns with nothing
    // changed.
    for (int32_t i = 0; folder && i < levels; ++i)
        folder = posixOf(folder) == "/" ? nullptr : folder->getDirectory();
    if (!folder)
        return;
    // The chosen folder can lie above the current root, for instance "/music" when the root is
    // "/music/lib". The root then moves to a system root that holds the folder; if none does, the
    // selection stays.
    if (!holdsAtBoundary(posixOf(_rootPath), posixOf(folder))) {
        GNFilePath* root = findRootForPath(_systemRootPaths, folder);
        if (!root)
            return;
        selectRoot(root);
    }
    selectPath(folder);
    rebuildPathMenu();
    if (_browser)
        _browser->scrollToLastColumn();
}

void SVFileBrowserController::rebuildPathMenu()
{
    // The titles are kept apart from the menu and refilled even when no pull-down is connected.
    _pathMenuTitles->removeAllObjects();
    GNMenu* menu = _pathPullDown ? _pathPullDown->getMenu() : nullptr;
    if (menu)
        menu->removeAllItems();
    // With nothing selected, the menu lists the ancestors of the current root instead.
    GNFilePath* start = _selectedPaths && _selectedPaths->getCount() > 0
        ? static_cast<GNFilePath*>(_selectedPaths->getLastObject())
        : _rootPath.get();
    int32_t tag = 0;
    // Lists ancestors from the nearest outwards and stops after the first that is a system root,
    // or after "/". For "/data/a/b" with the system root "/data", the entries are "a" with tag 0
    // and "data" with tag 1. User roots do not stop the walk, so the menu can lead out of them.
    for (GNFilePath* ancestor = start && posixOf(start) != "/" ? start->getDirectory() : nullptr; ancestor;
         ancestor = posixOf(ancestor) == "/" ? nullptr : ancestor->getDirectory()) {
        GNString* title = posixOf(ancestor) == "/" ? str("/") : ancestor->getLastPathComponent();
        _pathMenuTitles->addObject(title);
        if (menu) {
            menu->addItemWithTitle(title, str("SVFileBrowserChooseSuperpathAction"), nullptr, this);
            menu->getLastItem()->setTag(tag);
        }
        ++tag;
        if (indexOfEqual(_systemRootPaths, ancestor) >= 0)
            break;
    }
    if (_pathPullDown)
        _pathPullDown->setEnabled(_pathMenuTitles->getCount() > 0);
}

GNList* SVFileBrowserController::getPathMenuTitles()
{
    // Hands out the live list, which the next rebuildPathMenu empties and refills in place.
    return _pathMenuTitles;
}

void SVFileBrowserController::rebuildSystemRoots()
{
    GNRef<GNFilePath> current = _rootPath.get();
    _systemRootPaths->removeAllObjects();
    _systemRootPaths->addObjectsFromList(GNFilePath::getDrivePaths(kDriveMask));
    reloadRootList();
    GNList* all = getAllRootPaths();
    // If the current root survived, only its row is selected again, since a drive added or removed
    // shifts the rows below it. The browser and the selected path stay untouched. Otherwise the
    // first root takes over and its column is loaded.
    const int32_t row = indexOfEqual(all, current);
    if (row >= 0) {
        selectRootRow(row);
        return;
    }
    if (all->getCount() == 0) {
        _rootPath.reset();
        return;
    }
    const bool wasReloading = _isReloading;
    _isReloading = true;
    selectRootRow(0);
    _rootPath = static_cast<GNFilePath*>(all->getObjectAtIndex(0));
    loadColumnZero();
    selectPath(_rootPath);
    rebuildPathMenu();
    _isReloading = wasReloading;
}

bool SVFileBrowserController::deleteSelectedUserRoot()
{
    // Goes by _rootPath, not by the table's row, and searches the user roots alone, so a root
    // found only among the system roots gives false.
    const int32_t index = indexOfEqual(_userRootPaths, _rootPath);
    if (index < 0)
        return false;
    // Read before the reload below, which may change the table's own selection.
    const int32_t selected = _rootTableView ? _rootTableView->getSelectedRow() : -1;
    _userRootPaths->removeObjectAtIndex(index);
    reloadRootList();
    GNList* all = getAllRootPaths();
    // Moves to the row above the removed one: row 4 leads to row 3. Row 0, or no selected row,
    // leads to row 0.
    const int32_t row = selected >= 0 ? std::max(selected - 1, 0) : 0;
    if (row < all->getCount()) {
        selectRootRow(row);
        selectRoot(static_cast<GNFilePath*>(all->getObjectAtIndex(row)));
    }
    return true;
}

GNFilePath* SVFileBrowserController::getSelectedPath()
{
    // A path is reported only for a selection of exactly one; an empty or multiple selection gives
    // null.
    if (!_selectedPaths || _selectedPaths->getCount() != 1)
        return nullptr;
    return dynamic_cast<GNFilePath*>(_selectedPaths->getObjectAtIndex(0));
}

void SVFileBrowserController::setSelectedPaths(GNList* paths)
{
    _selectedPaths = paths ? GNList::createWithList(paths) : nullptr;
}

void SVFileBrowserController::setSelection(float start, float length, float pixelLocation, float pixelLength,
    int32_t type)
{
    _selectionStart = start;
    _selectionLength = length;
    _selectionPixelLocation = pixelLocation;
    _selectionPixelLength = pixelLength;
    _selectionType = type;
}

void SVFileBrowserController::resetSelection()
{
    // Uses -1 for both start positions, which sets "no selection" apart from one that begins at 0.
    setSelection(-1, 0, -1, 0, 0);
}

void SVFileBrowserController::writePreferences()
{
    GNPreferences* store = preferences();
    store->setObjectForKey(GNNumber::createWithInt(_playMode), str("SVFileBrowserPlayMode"));
    store->setObjectForKey(GNNumber::createWithBool(_showsOverview), str("SVFileBrowserShowsOverview"));
    // Reads the overview prototype unchecked, so preferences must be written before releaseObjects
    // drops it.
    store->setObjectForKey(GNNumber::createWithInt(_overViewPrototype->getDisplayMode()),
        str("SVFileBrowserDisplayMode"));
    store->setObjectForKey(GNNumber::createWithFloat(_lastColumnWidth), str("SVFileBrowserLastColumnWidth"));
    if (_splitView)
        _splitView->saveGeometryToPreferences();
    if (GNFilePath* selected = getSelectedPath())
        store->setObjectForKey(selected->getPosixPath(), str("SVFileBrowserSelectedPath"));
    else
        store->setObjectForKey(nullptr, str("SVFileBrowserSelectedPath"));
    if (_rootPath)
        store->setObjectForKey(_rootPath->getPosixPath(), str("SVFileBrowserRootPath"));
    else
        store->setObjectForKey(nullptr, str("SVFileBrowserRootPath"));
    // Paths are stored as posix strings under the key that loadUserRoots reads. The list also
    // contains folders that came from the registry; addOnce removes any repeats at the next load.
    GNList* paths = GNList::create();
    for (int32_t i = 0; i < _userRootPaths->getCount(); ++i)
        paths->addObject(static_cast<GNFilePath*>(_userRootPaths->getObjectAtIndex(i))->getPosixPath());
    store->setObjectForKey(paths, str("SVFileBrowserUserPaths"));
}

// --- Display and play settings ------------------------------------------------------------

void SVFileBrowserController::setShowsOverview(bool flag)
{
    // Needed because the row height below is changed by a difference: turning the overview on
    // twice would otherwise add kOverviewHeight twice.
    if (_showsOverview == flag)
        return;
    _showsOverview = flag;
    _dataFieldPrototype->setOverView(flag ? _overViewPrototype.get() : nullptr);
    if (_browser)
        _browser->setRowHeightAnimated(_browser->getRowHeight() + (flag ? kOverviewHeight : -kOverviewHeight));
}

void SVFileBrowserController::setPlayMode(int32_t mode)
{
    _playMode = mode;
    // Without a preview player the mode is just remembered. Any mode other than PlayFolder passes
    // null as the sequence, so a folder list from an earlier mode is not kept in use.
    if (SVArrangementPlayer* player = getPreviewPlayer()) {
        player->setLoopMode(mode == PlayLoop);
        player->setSoundFileSequence(mode == PlayFolder ? getFolderSoundFilesOfSelection() : nullptr);
    }
}

void SVFileBrowserController::updateDisplayControls()
{
    // Item 0 stands for a hidden overview, so display modes are shifted by one: mode 2 selects
    // item 3.
    if (_showPopUp)
        _showPopUp->selectItemAtIndex(_showsOverview ? _overViewPrototype->getDisplayMode() + 1 : 0);
    if (_playPopUp)
        _playPopUp->selectItemAtIndex(_playMode);
}

// --- The root list ---------------------------------------------------------------------

int32_t SVFileBrowserController::getNumberOfRows(GNTableView*)
{
    // Has to agree with the length of getAllRootPaths, because getObjectValue looks rows up in
    // that list.
    return _systemRootPaths->getCount() + _userRootPaths->getCount();
}

GNObject* SVFileBrowserController::getObjectValue(GNTableView*, int32_t row, GNTableColumn*)
{
    GNList* all = getAllRootPaths();
    if (row < 0 || row >= all->getCount())
        return nullptr;
    return static_cast<GNFilePath*>(all->getObjectAtIndex(row))->getDisplayName();
}

int32_t SVFileBrowserController::tableViewValidateDrop(GNTableView*, GNPasteboard*, int32_t)
{
    // The answer is the same for any row and content; whether the dropped item is a usable folder
    // is decided in tableViewAcceptDrop.
    return 4;
}

bool SVFileBrowserController::tableViewAcceptDrop(GNTableView*, GNPasteboard* pasteboard, int32_t)
{
    GNObject* object = pasteboard ? pasteboard->getObject(str("GNPosixPathPboardType")) : nullptr;
    // The pasteboard may supply a path object or plain text, and text is turned into a path.
    // Anything else, and any path that is not a directory, is refused.
    GNFilePath* path = dynamic_cast<GNFilePath*>(object);
    if (!path)
        if (auto* text = dynamic_cast<GNString*>(object))
            path = GNFilePath::createWithPosixPath(text);
    if (!path || !path->isDirectory())
        return false;
    // A folder that is already a user root is not added again, but the drop still counts as
    // accepted.
    if (indexOfEqual(_userRootPaths, path) < 0)
        _userRootPaths->addObject(path);
    reloadRootList();
    return true;
}

bool SVFileBrowserController::handleEvent(GNEvent* event)
{
    // Delete or Backspace on the root list removes a user root; on a
    // system root it does nothing.
    if (event && event->getType() == GNEventTypeKeyDown
        && (event->getKeyFlags() & (GNKeyFlagDelete | GNKeyFlagBackspace)) && _rootTableView
        && getWindow() && getWindow()->getFirstResponder() == _rootTableView.get()) {
        deleteSelectedUserRoot();
        // The key is consumed whether or not a root was removed, so pressing it on a system root
        // does not reach the base class. With the focus elsewhere, the event takes the normal
        // route below.
        return true;
    }
    return GNWindowController::handleEvent(event);
}
