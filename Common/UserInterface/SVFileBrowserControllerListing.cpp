// The file browser's listing: which entries a folder shows, how they are
// titled, which open as columns (folders and soundbank archives), row
// heights, column widths and what a drag out of a column carries.
#include "Common/UserInterface/SVFileBrowserController.h"

#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVMidiFileFromSvdReader.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNPasteboard.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Both caches live for the process; entries leave only when a folder is
// forgotten. Keyed by GNFilePath::getLookupKey: a dictionary of paths would
// compare a folder's thousands of entries one by one.
struct ListingCaches {
    // Sorted visible entries by folder key. getVisibleEntries hands out these very lists, so a
    // caller must not change them.
    std::unordered_map<std::string, GNRef<GNList>> listings;
    std::unordered_map<std::string, GNRef<GNList>> browsable;  // filtered from the listing
    // Holds negative answers too, so a folder without sound files is not searched again for each
    // row height.
    std::unordered_map<std::string, bool> soundFolders;
    // Set by the first getVisibleEntries with a folder. The other two maps are filled only after
    // such a call, so while this is false there is no listing for forgetFolder to drop.
    bool exists = false;
};

ListingCaches& caches()
{
    static ListingCaches* shared = new ListingCaches;  // never freed: lives for the process
    return *shared;
}

// The entry's name is handed in: the listing reads it once for this test
// and for sorting.
bool isVisible(GNFilePath* entry, GNString* name)
{
    // Comes before the archive test, so .lproj folders are hidden inside archives as well.
    if (entry->isDirectory() && entry->getPosixPath()->hasSuffix(str(".lproj")))
        return false;
    // Everything inside an archive is shown, names beginning with "." too.
    if (dynamic_cast<GNFileArchiveFilePath*>(entry))
        return true;
    // On disk a name beginning with "." is hidden; an entry that cannot be
    // examined (gone, or a dangling link) is not shown either.
    if (!name || (name->getLength() > 0 && name->getCharacterAtIndex(0) == '.'))
        return false;
    return entry->isDirectory() || entry->isFile();
}

// The name with ASCII upper case lowered: the key entries sort by.
std::u16string sortKeyOf(GNString* name)
{
    std::u16string key;
    if (!name)
        return key;
    key.assign(name->getCharacters(), static_cast<size_t>(name->getLength()));
    // Only A to Z change; other characters keep their code, and the keys compare by UTF-16 value.
    // So "Bass" and "bass" give the same key, "10" sorts before "2", and a name beginning with "É"
    // comes after those beginning with "z".
    for (char16_t& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char16_t>(c - 'A' + 'a');
    return key;
}

// False when either side has no type, so two missing types never count as a match.
bool isTypeOf(GNFilePath* path, GNFileType* type)
{
    GNFileType* own = path ? path->getFileType() : nullptr;
    return own && type && own->isEqual(type);
}

} // namespace

namespace {

// Arrangement documents and soundbank archives: listed besides folders and
// sound files. The type is asked of the path once.
bool isOpenedByTheBrowser(GNFileType* type)
{
    if (!type)
        return false;
    return type->isEqual(SVSonavireApplication::getArrangementFileType()) || type->isEqual(SVSoundbank::getFileType())
        || type->isEqual(SVSoundbank::getInstrumentSoundbankFileType());
}

} // namespace

bool SVFileBrowserController::isArrangementDocument(GNFilePath* path)
{
    return isTypeOf(path, SVSonavireApplication::getArrangementFileType());
}

bool SVFileBrowserController::isSoundbankArchive(GNFilePath* path)
{
    return isTypeOf(path, SVSoundbank::getFileType()) || isTypeOf(path, SVSoundbank::getInstrumentSoundbankFileType());
}

// Decides which half of a split stereo pair is left out of listings, sequences and batch runs.
// "Kick-R.wav" passes the name test, as its name without extension ends in "-R"; "Kick-r.wav" and
// a file named just "R.wav" do not. A right file whose left partner cannot be found answers false
// and so stays visible.
bool SVFileBrowserController::isRightChannelPartner(GNFilePath* path)
{
    // Only a name ending in ".R" or "-R" before its extension has a left
    // partner: other names are answered without making the partner's path.
    GNString* name = path ? path->getLastPathComponentWithoutExtension() : nullptr;
    const int32_t length = name ? name->getLength() : 0;
    if (length < 2 || name->getCharacterAtIndex(length - 1) != 'R'
        || (name->getCharacterAtIndex(length - 2) != '.' && name->getCharacterAtIndex(length - 2) != '-'))
        return false;
    // The file is looked at only after the name test, which keeps large folders quick to list.
    if (!GNSoundFile::canReadFileAtPath(path))
        return false;
    GNFilePath* left = GNSoundFile::getLeftChannelFilePath(path);
    return left && !left->isEqual(path);
}

GNList* SVFileBrowserController::getVisibleEntries(GNFilePath* folder)
{
    // Null here, while getBrowsableEntries answers an empty list; callers of this method test the
    // result before counting.
    if (!folder)
        return nullptr;
    ListingCaches& cache = caches();
    cache.exists = true;
    const std::string key = folder->getLookupKey();
    auto found = cache.listings.find(key);
    if (found != cache.listings.end())
        return found->second.get();
    // Each name is read once: sorting 10,000 entries compares them some
    // 130,000 times.
    std::vector<std::pair<std::u16string, GNFilePath*>> sorted;
    // When the folder gives no content the loop does not run and an empty list is kept, so the
    // folder stays empty until it is forgotten. The vector holds bare pointers, valid only while
    // this list holds its entries.
    GNList* content = folder->getDirectoryContent();
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(content->getObjectAtIndex(i));
        GNString* name = entry ? entry->getLastPathComponent() : nullptr;
        if (entry && isVisible(entry, name))
            sorted.emplace_back(sortKeyOf(name), entry);
    }
    // Stable, so names that differ only in ASCII case, such as "Kick.wav" and "kick.wav", keep the
    // order the directory gave them.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    GNList* kept = GNList::create();
    kept->ensureCapacity(static_cast<int32_t>(sorted.size()));
    // The key of this loop is an entry's sort key and hides the folder's lookup key of the same
    // name; the store after the loop uses the folder's again.
    for (const auto& [key, entry] : sorted)
        kept->addObject(entry);
    cache.listings[key] = kept;
    return kept;
}

// Looks at the folder's own visible entries, not into its sub-folders, and stops at the first
// readable sound file. The answer decides whether the rows of a column grow for overviews, and it
// stays until the folder is forgotten.
bool SVFileBrowserController::folderHasSoundFiles(GNFilePath* folder)
{
    if (!folder)
        return false;
    const std::string key = folder->getLookupKey();
    auto known = caches().soundFolders.find(key);
    if (known != caches().soundFolders.end())
        return known->second;
    bool found = false;
    GNList* entries = getVisibleEntries(folder);
    for (int32_t i = 0; !found && entries && i < entries->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        found = !entry->isDirectory() && GNSoundFile::canReadFileAtPath(entry);
    }
    caches().soundFolders[key] = found;
    return found;
}

// Filters the cached listing and keeps its order. The filtered list is cached as well, but callers
// get a copy, so changing the result does not alter the cache.
GNList* SVFileBrowserController::getBrowsableEntries(GNFilePath* folder)
{
    if (!folder)
        return GNList::create();
    // Filtered once per listing: each entry's tests read its file.
    GNList* entries = getVisibleEntries(folder);
    const std::string key = folder->getLookupKey();
    auto found = caches().browsable.find(key);
    if (found != caches().browsable.end())
        return GNList::createWithList(found->second.get());
    GNList* browsable = GNList::create();
    for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
        auto* entry = static_cast<GNFilePath*>(entries->getObjectAtIndex(i));
        if (entry->isDirectory())
            browsable->addObject(entry);
        else if (GNSoundFile::canReadFileAtPath(entry)) {
            // Tested inside the sound file branch, so a right partner is dropped here and not
            // tried as a document below. Its left file stands for both, under the joined title
            // from browserGetObjectValue.
            if (!isRightChannelPartner(entry))
                browsable->addObject(entry);
        } else if (isOpenedByTheBrowser(entry->getFileType())) {
            browsable->addObject(entry);
        }
    }
    caches().browsable[key] = browsable;
    return GNList::createWithList(browsable);
}

void SVFileBrowserController::forgetAllListings()
{
    caches().listings.clear();
    caches().browsable.clear();
    caches().soundFolders.clear();
}

// Drops what is kept for this one path: the mark of an unreadable archive and the three cached
// answers. Sub-folders keep their listings; forgetAllListings is the way to have every folder read
// again.
void SVFileBrowserController::forgetFolder(GNFilePath* path)
{
    if (!caches().exists || !path)
        return;
    // Backwards, because removing an entry moves the later ones down by one; a forward loop would
    // skip the entry after each removal.
    for (int32_t i = _unreadableArchivePaths->getCount() - 1; i >= 0; --i)
        if (_unreadableArchivePaths->getObjectAtIndex(i)->isEqual(path))
            _unreadableArchivePaths->removeObjectAtIndex(i);
    const std::string key = path->getLookupKey();
    caches().listings.erase(key);
    caches().browsable.erase(key);
    caches().soundFolders.erase(key);
}

bool SVFileBrowserController::showsOverviewsForFolder(GNFilePath* folder)
{
    if (!_showsOverview || !folder)
        return false;
    if (folder->isDirectory())
        return folderHasSoundFiles(folder);
    // A soundbank archive is a file with no listing of its own, so the question goes to the root
    // folder inside it. This may open the archive; one that cannot be opened shows no overviews.
    if (isSoundbankArchive(folder))
        if (GNFileArchive* archive = getArchiveForPath(folder))
            return folderHasSoundFiles(archive->getRootFilePath());
    return false;
}

// Goes from the file to its identifier, from that to a known soundbank, and from the soundbank to
// the wave pool's archive. Success is kept by path. Failure at any of these steps, an unknown
// soundbank included, puts the path on the unreadable list, and the next call stops at the first
// test without reading the file.
GNFileArchive* SVFileBrowserController::getArchiveForPath(GNFilePath* path)
{
    if (!path || _unreadableArchivePaths->containsObject(path) || !path->isFile() || !isSoundbankArchive(path))
        return nullptr;
    if (auto* archive = dynamic_cast<GNFileArchive*>(_archives->getObjectForKey(path)))
        return archive;
    GNDictionary* info = SVSoundbank::readInfoDictionary(path);
    auto* identifier = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("identifier"))) : nullptr;
    SVSoundbank* soundbank = identifier ? SVSoundbank::findSoundbankWithIdentifier(identifier) : nullptr;
    GNFileArchive* archive = soundbank
        ? SVSourceWavePool::getSharedInstance()->getArchiveForIdentifier(soundbank->getIdentifier())
        : nullptr;
    if (archive) {
        _archives->setObjectForKey(archive, path);
        return archive;
    }
    _unreadableArchivePaths->addObject(path);
    return nullptr;
}

// Reads the directories directly, not through the listing caches, so the result follows the disk
// and the directory's own order. A sub-folder's files go in where the sub-folder stands: b.wav, a
// folder holding c.wav, then d.wav give b, c, d.
GNList* SVFileBrowserController::collectSoundFiles(GNFilePath* folder, bool recursive)
{
    GNList* files = GNList::create();
    GNList* content = folder ? folder->getDirectoryContent() : nullptr;
    for (int32_t i = 0; content && i < content->getCount(); ++i) {
        auto* entry = dynamic_cast<GNFilePath*>(content->getObjectAtIndex(i));
        if (!entry)
            continue;
        if (entry->isDirectory()) {
            if (recursive)
                files->addObjectsFromList(collectSoundFiles(entry, true));
        } else if (GNSoundFile::canReadFileAtPath(entry) && !isRightChannelPartner(entry))
            files->addObject(entry);
    }
    return files;
}

// Reads the selected file's folder without its sub-folders. An empty result becomes null, so the
// player gets either files to play or no sequence.
GNList* SVFileBrowserController::getFolderSoundFilesOfSelection()
{
    GNFilePath* selected = getSelectedPath();
    if (!selected || selected->isDirectory() || !GNSoundFile::canReadFileAtPath(selected))
        return nullptr;
    GNList* files = collectSoundFiles(selected->getDirectory(), false);
    return files->getCount() > 0 ? files : nullptr;
}

// --- The browser's data source ---------------------------------------------------------------

GNList* SVFileBrowserController::browserGetChildren(GNBrowser*, GNObject* item)
{
    // The browser passes null for its first column, which stands for the current root.
    auto* folder = dynamic_cast<GNFilePath*>(item ? item : _rootPath.get());
    if (!folder)
        return nullptr;
    // An item that is not a folder can only open as an archive: its entries come from the root
    // folder inside. Null is answered when it does not open, unlike the empty list of an empty
    // folder.
    if (!folder->isDirectory()) {
        GNFileArchive* archive = getArchiveForPath(folder);
        if (!archive)
            return nullptr;
        folder = archive->getRootFilePath();
    }
    return getBrowsableEntries(folder);
}

GNObject* SVFileBrowserController::browserGetObjectValue(GNBrowser*, GNObject* item)
{
    auto* path = dynamic_cast<GNFilePath*>(item);
    if (!path)
        return nullptr;
    if (GNSoundFile::canReadFileAtPath(path)) {
        int32_t channel = 0;
        GNFilePath* partner = GNSoundFile::getPartnerChannelFilePath(path, &channel, false);
        // The joined title appears only on the left file of a pair, and only when the partner
        // passes the same test that hides it from the column. Pad-L.wav then reads "Pad-L.wav +
        // Pad-R.wav", and no file is named in a title while also having a row of its own.
        if (partner && channel == 0 && partner->isFile() && isRightChannelPartner(partner))
            return GNString::createWithFormat("%@ + %@", path->getLastPathComponent(), partner->getLastPathComponent());
    }
    return path->getLastPathComponent();
}

// Answers from the type without opening the archive, so a soundbank that cannot be opened still
// counts as having children; browserGetChildren then answers null for it.
bool SVFileBrowserController::browserItemHasChildren(GNBrowser*, GNObject* item)
{
    auto* path = dynamic_cast<GNFilePath*>(item);
    return path && (path->isDirectory() || isSoundbankArchive(path));
}

bool SVFileBrowserController::browserWriteItemsToPasteboard(GNBrowser*, GNList* items, GNPasteboard* pasteboard)
{
    if (!items || items->getCount() == 0 || !pasteboard)
        return false;
    // A drag of several items is not offered: it starts no drag and says
    // so in the log instead of failing the whole drag with an exception.
    if (items->getCount() > 1) {
        GNLog("The Melody Manager drags one item at a time; %i items were dragged.", items->getCount());
        return false;
    }
    auto* item = dynamic_cast<GNFilePath*>(items->getObjectAtIndex(0));
    if (!item)
        return false;
    if (item->isDirectory()) {
        GNList* entries = getBrowsableEntries(item);
        if (entries->getCount() == 0)
            return false;
        // All refusals come before clearContents, so a drag that does not start leaves the
        // pasteboard as it was.
        for (int32_t i = 0; i < entries->getCount(); ++i)
            if (static_cast<GNFilePath*>(entries->getObjectAtIndex(i))->isDirectory())
                return false;
        pasteboard->clearContents();
        pasteboard->setObject(GNNumber::createWithInt(entries->getCount()), str("count"), 0);
    } else {
        pasteboard->clearContents();
        // Written as text, start then length. With the fields' initial values of -1 and 0 this
        // reads "-1.000000,0.000000". The casts match the double that %f takes.
        pasteboard->setObject(GNString::createWithFormat("%f,%f", static_cast<double>(_selectionStart),
                                  static_cast<double>(_selectionLength)),
            str("SVTimeRangePBoardType"), 0);
        pasteboard->setObject(GNString::createWithFormat("%d", _selectionType), str("SVSelectionTypePBoardType"), 0);
    }
    pasteboard->setObject(item, str("GNPosixPathPboardType"), 0);
    return true;
}

float SVFileBrowserController::browserGetColumnWidth(GNBrowser*, GNObject*)
{
    return 150;
}

void SVFileBrowserController::browserColumnWidthDidChange(GNBrowser*, GNObject* item, float width)
{
    auto* path = dynamic_cast<GNFilePath*>(item);
    // The column of the root has no item and is kept under "/", as is an item without a posix
    // path.
    GNString* key = path && path->getPosixPath() ? path->getPosixPath() : str("/");
    _columnWidths->setObjectForKey(GNNumber::createWithFloat(width), key);
    // The preferences get a separate dictionary, so later changes to the controller's own do not
    // reach the stored one unannounced.
    GNPreferences::getSharedPreferences()->setObjectForKey(GNDictionary::createWithDictionary(_columnWidths),
        str("SVFileBrowserColumnWidths"));
}

// The height depends on the folder, not on the single row: with the initial height of 20, a column
// with overviews has rows of 20 + 34 = 54, and any other has 20. A null item means the current
// root, as in browserGetChildren.
float SVFileBrowserController::browserGetRowHeight(GNBrowser*, GNObject* item)
{
    auto* folder = dynamic_cast<GNFilePath*>(item ? item : _rootPath.get());
    return _defaultRowHeight + (showsOverviewsForFolder(folder) ? kOverviewHeight : 0);
}

// --- Rescans ---------------------------------------------------------------------------

void SVFileBrowserController::rescanSelectedFolder()
{
    GNFilePath* selected = getSelectedPath();
    if (!selected)
        return;
    // For a selected file its folder is read again, and that folder, not the file, is selected
    // afterwards.
    GNFilePath* folder = selected->isDirectory() ? selected : selected->getDirectory();
    if (!folder)
        return;
    // Held over the reload, since forgetting the folder and loading the columns may release the
    // lists that kept the path alive.
    GNRef<GNFilePath> kept = folder;
    forgetFolder(folder);
    SVSoundFileOverView::clearFileInfoCaches();
    SVSoundFileOverView::clearImageCache();
    // The listing and overview caches are emptied before this, or the columns would be filled from
    // the old entries again.
    loadColumnZero();
    // A folder that is gone from the disk by now cannot be selected, so the selection falls back
    // to the root.
    selectPath(kept->isDirectory() || kept->isFile() ? kept.get() : _rootPath.get());
}

// Reads the export's folder again but returns to the item selected before, not to that folder.
// With no selection, or several items, there is no single path to remember and the selection is
// not set again. A remembered item that the export removed gives way to the root.
void SVFileBrowserController::reloadAfterExport(GNFilePath* directory)
{
    GNRef<GNFilePath> remembered = getSelectedPath();
    forgetFolder(directory);
    SVSoundFileOverView::clearFileInfoCaches();
    SVSoundFileOverView::clearImageCache();
    loadColumnZero();
    if (remembered)
        selectPath(remembered->isDirectory() || remembered->isFile() ? remembered.get() : _rootPath.get());
}
