/*
 * Keeps one process-wide list of soundbank entries and moves it between archives on disk, the
 * preferences and the source-wave pool. An archive comes in through its Info.plist, whose
 * identifier selects the class of a new entry, finds an existing one and serves as the archive's
 * key in the pool. Loading an entry and changing the list raise one shared flag, which saving and
 * restoring clear. Stored bytes are decoded and checked in full before the live list is touched,
 * so a damaged value cannot leave it half filled. Packing a folder into a new archive stands apart
 * and does not add the result to the list.
 */
#include "Common/Model/SVSoundbank.h"

#include "Common/Model/SVMakerSoundbank.h"
#include "Common/Model/SVPublisherSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNPropertyList.h"
#include "GNFoundation/GNString.h"

#include <atomic>
#include <unordered_set>
#include <vector>

GN_DEFINE_CLASS(SVSoundbank, GNObject)
{
    declaration.toOneRelationship("_filePath", &SVSoundbank::_filePath, "GNFilePath")
        .toOneRelationship("_infoDictionary", &SVSoundbank::_infoDictionary, "GNDictionary")
        .method("getTitle", &SVSoundbank::getTitle)
        .method("getFilePath", &SVSoundbank::getFilePath)
        .method("getIdentifier", &SVSoundbank::getIdentifier)
        .method("getVendorTitle", &SVSoundbank::getVendorTitle)
        .method("getHelpText", &SVSoundbank::getHelpText)
        .method("getStatusDescription", &SVSoundbank::getStatusDescription);
}

namespace {

// The catalogue is read and changed on the user-interface thread only.
bool gCatalogueChanged = false;
// Both hooks are loaded once into a local before use, so the pointer tested is the pointer called
// even if a setter runs in between.
std::atomic<SVSoundbank::AlertFunction> gAlert { nullptr };
std::atomic<SVSoundbank::SavePanelFunction> gSavePanel { nullptr };

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A value of another class counts as absent: an "identifier" stored as a number gives null, and
// addSoundbankArchive then turns the archive away.
GNString* stringFor(GNDictionary* dictionary, const char* key)
{
    return dictionary ? dynamic_cast<GNString*>(dictionary->getObjectForKey(str(key))) : nullptr;
}

// A dictionary file inside the archive at the path; null when there is none.
GNDictionary* readArchivedDictionary(GNFilePath* filePath, GNString* posixPath)
{
    if (!filePath || !filePath->isFile())
        return nullptr;
    GNFileArchive* archive = GNFileArchive::createWithFilePath(filePath);
    if (!archive)
        return nullptr;
    GNFilePath* info = archive->getFilePathForPosixPath(posixPath);
    GNDictionary* dictionary = nullptr;
    if (info && info->isFile()) {
        // An exception from an unreadable dictionary ends here as null, so control reaches the
        // close below in either case and callers see the same answer as for a missing file.
        GN_DURING
            dictionary = GNDictionary::createWithContentsOfFile(info);
        GN_HANDLER
            dictionary = nullptr;
        GN_ENDHANDLER
    }
    archive->close();
    return dictionary;
}

// Asked afresh: a path object keeps what it found the first time.
bool namesAFile(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix && GNFilePath::createWithPosixPath(posix)->isFile();
}

// Answers an empty text rather than a null pointer, because the result goes straight into a "%s".
const char* logTextOf(GNFilePath* path)
{
    GNString* posix = path ? path->getPosixPath() : nullptr;
    return posix ? posix->getCString() : "";
}

} // namespace

SVSoundbank::~SVSoundbank() = default;

void SVSoundbank::initObject()
{
    // The dictionary must exist from the start: loadInfoFromPath adds to it without a null check.
    GNObject::initObject();
    _infoDictionary = GNDictionary::allocAndInit();
}

void SVSoundbank::releaseObjects()
{
    _filePath.reset();
    _infoDictionary.reset();
    GNObject::releaseObjects();
}

namespace {

// Texts, numbers, data and values, in lists and dictionaries, down to any
// depth; a dictionary read from a key-value archive may still hold its
// decoded key and value lists. Collections that hold themselves are
// refused by the reader before anything awakes.
bool holdsOnlyPropertyListValues(GNObject* root)
{
    // A stored graph may hold a list in itself or share one list many times
    // over: each object is looked at once, or the walk would never end.
    std::vector<GNObject*> waiting { root };
    // The root counts as seen before the walk begins, so a collection that refers back to it does
    // not queue it again. The root must not be null; awakeFromCoder checks that before the call.
    std::unordered_set<GNObject*> seen { root };
    // An explicit stack takes the place of recursion, so deep nesting in stored data uses heap
    // memory and not the call stack. With a root list holding the same inner list twice, the first
    // insert succeeds and queues it, the second fails, and the inner list is examined once.
    while (!waiting.empty()) {
        GNObject* object = waiting.back();
        waiting.pop_back();
        switch (GNGetPropertyListKind(object)) {
        case GNPropertyListKind::String:
        case GNPropertyListKind::Data:
        case GNPropertyListKind::Number:
        case GNPropertyListKind::Value:
            break;
        case GNPropertyListKind::List: {
            auto* list = static_cast<GNList*>(object);
            for (int32_t i = 0; i < list->getCount(); ++i) {
                GNObject* member = list->getObjectAtIndex(i);
                if (seen.insert(member).second)
                    waiting.push_back(member);
            }
            break;
        }
        // Keys and values are queued as two further objects, so keys are held to the same rule as
        // values.
        case GNPropertyListKind::Dictionary: {
            auto* dictionary = static_cast<GNDictionary*>(object);
            for (GNObject* part : { static_cast<GNObject*>(dictionary->getKeys()), static_cast<GNObject*>(dictionary->getObjects()) })
                if (seen.insert(part).second)
                    waiting.push_back(part);
            break;
        }
        case GNPropertyListKind::Other:
            return false;
        }
    }
    return true;
}

} // namespace

void SVSoundbank::awakeFromCoder(GNObject* coder)
{
    GNObject::awakeFromCoder(coder);
    auto* reader = dynamic_cast<GNCoder*>(coder);
    // The failure is reported through the coder instead of being raised. An entry without a
    // dictionary passes here without complaint; the root check in decodeCatalogueData refuses it
    // later.
    if (reader && _infoDictionary && !holdsOnlyPropertyListValues(_infoDictionary))
        reader->setErrorMessage(GNString::createWithCString(
            "SVSoundbank: the info dictionary holds an object that is no text, number, data or value."));
}

GNFileType* SVSoundbank::getFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("Sonavire Soundbank", "com.quintara.sonavire.soundbank", { "svl" }, { "SVLB" });
    return type;
}

GNFileType* SVSoundbank::getInstrumentSoundbankFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("Tessel Soundbank", "com.quintara.tessel.soundbank", { "tessel" });
    return type;
}

GNList* SVSoundbank::getRegisteredSoundbanks()
{
    static GNList* catalogue = GNList::allocAndInit().detach();  // lives as long as the process
    return catalogue;
}

// The new entry has no path and is not in the catalogue yet: the caller loads its info and adds
// it, as addSoundbankArchive does.
SVSoundbank* SVSoundbank::createSoundbankForIdentifier(GNString* identifier)
{
    SVSoundbank* soundbank = nullptr;
    if (identifier && identifier->hasPrefix(str("com.quintara")))
        soundbank = SVMakerSoundbank::allocAndInit().detach();
    else if (identifier && identifier->hasPrefix(str("com.fernquist")))
        soundbank = SVPublisherSoundbank::allocAndInit().detach();
    else
        soundbank = SVSoundbank::allocAndInit().detach();
    // The reference given up by detach is handed to the autorelease pool, so the pointer is good
    // for the caller's immediate use, and whoever wants to keep the entry must hold a reference.
    soundbank->autorelease();
    return soundbank;
}

GNDictionary* SVSoundbank::readInfoDictionary(GNFilePath* filePath)
{
    return readArchivedDictionary(filePath, str("/Info.plist"));
}

GNDictionary* SVSoundbank::readLocalizedInfoDictionary(GNFilePath* filePath)
{
    GNLocale* locale = GNLocale::getCurrentLocale();
    GNString* language = locale ? locale->getLanguageName() : nullptr;
    // A language name that is no plain folder name cannot reach another file.
    if (!language || language->getLength() == 0 || !GNFileArchive::isValidEntryName(language))
        return nullptr;
    // The language name becomes a folder name: "de" gives "/de.lproj/Info.plist".
    return readArchivedDictionary(filePath, GNString::createWithFormat("/%@.lproj/Info.plist", language));
}

SVSoundbank* SVSoundbank::findSoundbankWithIdentifier(GNString* identifier)
{
    if (!identifier)
        return nullptr;
    GNList* catalogue = getRegisteredSoundbanks();
    for (int32_t i = 0; i < catalogue->getCount(); ++i) {
        auto* soundbank = static_cast<SVSoundbank*>(catalogue->getObjectAtIndex(i));
        // An entry without an identifier matches nothing. With equal identifiers the first in list
        // order is the one found.
        GNString* own = soundbank->getIdentifier();
        if (own && own->isEqual(identifier))
            return soundbank;
    }
    return nullptr;
}

SVSoundbank* SVSoundbank::findSoundbankForArchivePath(GNFilePath* filePath)
{
    // Opens and reads the archive on each call. An unreadable archive gives a null identifier,
    // which the lookup answers with null.
    return findSoundbankWithIdentifier(stringFor(readInfoDictionary(filePath), "identifier"));
}

void SVSoundbank::registerArchive(SVSoundbank* soundbank)
{
    GNFilePath* filePath = soundbank ? soundbank->getFilePath() : nullptr;
    if (!namesAFile(filePath))
        return;
    GNString* identifier = soundbank->getIdentifier();
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    if (!identifier || pool->getArchiveForIdentifier(identifier))
        return;
    // Opened anew and not closed here, unlike in readArchivedDictionary, because the archive is
    // passed on to the pool.
    GNFileArchive* archive = GNFileArchive::createWithFilePath(filePath);
    if (!archive)
        return;
    // The pool gets the archive before the notification goes out, so an observer that looks it up
    // by identifier can already find it.
    pool->registerArchive(archive, identifier);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        str("SVSoundbankRegisteredArchiveNotification"), soundbank);
}

SVSoundbank* SVSoundbank::addSoundbankArchive(GNFilePath* filePath)
{
    GNString* identifier = stringFor(readInfoDictionary(filePath), "identifier");
    if (!identifier)
        return nullptr;
    // A known bank is refreshed in place, which keeps a second entry with the same identifier out
    // of the list and leaves pointers to the first one meaningful.
    if (SVSoundbank* known = findSoundbankWithIdentifier(identifier)) {
        known->loadInfoFromPath(filePath);
        return known;
    }
    SVSoundbank* soundbank = createSoundbankForIdentifier(identifier);
    soundbank->loadInfoFromPath(filePath);
    getRegisteredSoundbanks()->addObject(soundbank);
    gCatalogueChanged = true;
    // Must follow loadInfoFromPath: registration reads the entry's path and identifier, and a new
    // entry has neither.
    registerArchive(soundbank);
    return soundbank;
}

SVSoundbank* SVSoundbank::openSoundbankFile(GNFilePath* filePath)
{
    // A known entry goes through setFilePath, which skips the reload when the path is unchanged;
    // addSoundbankArchive would read the archive again regardless.
    if (SVSoundbank* known = findSoundbankForArchivePath(filePath)) {
        known->setFilePath(filePath);
        return known;
    }
    return addSoundbankArchive(filePath);
}

bool SVSoundbank::removeSoundbank(SVSoundbank* soundbank)
{
    GNList* catalogue = getRegisteredSoundbanks();
    // Testing membership first keeps an entry that is not listed from raising the changed flag.
    if (!soundbank || !catalogue->containsObjectIdenticalTo(soundbank))
        return false;
    // This may drop the last reference to the entry, so it is not used afterwards.
    catalogue->removeObjectIdenticalTo(soundbank);
    gCatalogueChanged = true;
    return true;
}

bool SVSoundbank::isCatalogueChanged()
{
    return gCatalogueChanged;
}

void SVSoundbank::setCatalogueChanged(bool changed)
{
    gCatalogueChanged = changed;
}

GNData* SVSoundbank::createCatalogueData()
{
    // The list itself is the root object, which is why decodeCatalogueData insists on a "GNList"
    // root.
    return GNKeyValueArchiver::create()->getDataForRootObject(getRegisteredSoundbanks());
}

void SVSoundbank::saveCatalogue()
{
    GNPreferences::getSharedPreferences()->setObjectForKey(createCatalogueData(), str("SVSoundbankPreferences"));
    // Cleared only after the data were handed over: if archiving raises, the flag stays up and the
    // next saveCatalogueIfChanged tries again.
    gCatalogueChanged = false;
}

void SVSoundbank::saveCatalogueIfChanged()
{
    if (gCatalogueChanged)
        saveCatalogue();
}

GNList* SVSoundbank::decodeCatalogueData(GNData* data)
{
    // No stored value is an ordinary state, so it ends here without the log line that damaged data
    // get.
    if (!data || data->getLength() == 0)
        return nullptr;
    GNObject* root = nullptr;
    // Tells the two kinds of failure apart: a refused entry has already been logged with its
    // index, so the general message below is left out for it.
    bool refusedEntry = false;
    GN_DURING
        GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
        // The three entry classes are those createSoundbankForIdentifier can make; a further class
        // there needs its name here as well, or stored catalogues holding it would not be
        // admitted.
        for (const char* name : { "SVSoundbank", "SVMakerSoundbank", "SVPublisherSoundbank", "GNFilePath" })
            unarchiver->allowClassname(name);
        // Anything but a list is refused whole, whatever loops it holds, and
        // so is a list with an entry that is no soundbank (itself among
        // them).
        unarchiver->setRootClassname("GNList");
        // The check captures a local by reference, which holds because the unarchiver runs it
        // within this function. Its static_cast relies on the root class set just above.
        unarchiver->setRootCheck([&refusedEntry](GNObject* catalogue) {
            auto* list = static_cast<GNList*>(catalogue);
            for (int32_t i = 0; i < list->getCount(); ++i) {
                auto* soundbank = dynamic_cast<SVSoundbank*>(list->getObjectAtIndex(i));
                // An entry without its dictionary would be no entry at all.
                if (!soundbank || !soundbank->getInfoDictionary()) {
                    // The index counts from zero, so a bad third entry is logged as entry 2. One
                    // bad entry refuses the whole list.
                    GNLog("The soundbank catalogue cannot be read: entry %i is no soundbank", i);
                    refusedEntry = true;
                    return false;
                }
            }
            return true;
        });
        root = unarchiver->getRootObjectForData(data);
    GN_HANDLER
        root = nullptr;
    GN_ENDHANDLER
    auto* list = dynamic_cast<GNList*>(root);
    if (!list && !refusedEntry)
        GNLog("The soundbank catalogue cannot be read: it is no list of soundbanks");
    return list;
}

int32_t SVSoundbank::restoreCatalogue()
{
    // A preference of some other type becomes null through the cast and is treated like a missing
    // one.
    auto* data = dynamic_cast<GNData*>(
        GNPreferences::getSharedPreferences()->getObjectForKey(str("SVSoundbankPreferences")));
    GNList* restored = decodeCatalogueData(data);
    if (!restored)
        return 0;
    GNList* catalogue = getRegisteredSoundbanks();
    // The list is emptied and refilled, not replaced, because getRegisteredSoundbanks hands out
    // this same object for the life of the process.
    catalogue->removeAllObjects();
    catalogue->addObjectsFromList(restored);
    // An entry whose file is gone stays in the catalogue; registerArchive merely passes over it.
    for (int32_t i = 0; i < catalogue->getCount(); ++i)
        registerArchive(static_cast<SVSoundbank*>(catalogue->getObjectAtIndex(i)));
    gCatalogueChanged = false;
    // Zero can also mean that a valid but empty list was stored, in which case the catalogue has
    // been emptied.
    return catalogue->getCount();
}

void SVSoundbank::setAlertFunction(AlertFunction function)
{
    gAlert.store(function);
}

void SVSoundbank::setSavePanelFunction(SavePanelFunction function)
{
    gSavePanel.store(function);
}

namespace {

int32_t ask(GNString* message, const char* button1, const char* button2)
{
    if (SVSoundbank::AlertFunction alert = gAlert.load())
        return alert(message, GNGetLocalizedString(button1), button2 ? GNGetLocalizedString(button2) : nullptr);
    // The message goes through "%s" so that a percent sign in a soundbank's title is not taken for
    // a format directive.
    GNLog("%s", message ? message->getCString() : "");
    // The last button has index 1 of two and index 0 of one. The "OK"/"Cancel" question therefore
    // answers 1, and without an alert function createArchiveFromFolder stops before anything is
    // written.
    return button2 ? 1 : 0;
}

} // namespace

GNFilePath* SVSoundbank::createArchiveFromFolder(GNFilePath* folderPath)
{
    if (!folderPath || !folderPath->isDirectory())
        return nullptr;
    GNFilePath* infoPath = folderPath->getPathToFileWithName(str("Info.plist"));
    GNDictionary* info = nullptr;
    // A linked Info.plist is refused because the packer leaves links out, and the finished archive
    // would then lack the dictionary every reader here looks for.
    if (!infoPath->isLink() && infoPath->isFile()) {
        GN_DURING
            info = GNDictionary::createWithContentsOfFile(infoPath);
        GN_HANDLER
            info = nullptr;
        GN_ENDHANDLER
    }
    if (!info)
        return nullptr;
    GNObject* title = info->getObjectForKey(str("title"));
    GNString* question = GNString::createWithFormatString(
        GNGetLocalizedString("Going to create a public domain soundbank with name %@."), title);
    // Only index 0, the "OK" button, goes on; any other answer counts as cancelling.
    if (ask(question, "OK", "Cancel") != 0)
        return nullptr;
    SavePanelFunction savePanel = gSavePanel.load();
    GNFilePath* chosen = savePanel ? savePanel(getFileType()) : nullptr;
    GNString* target = chosen ? chosen->getPosixPath() : nullptr;
    if (!target || target->getLength() == 0)
        return nullptr;

    GNArchivePacker::Rules rules;
    rules.skipsCVSFoldersAndDotFiles = true;
    rules.skipsWhatCannotBeStored = true;
    rules.logsStoredPaths = true;
    // Only the packer's own Failure is handled here; any other C++ exception passes on to the
    // caller.
    try {
        GNArchivePacker::pack(GNArchivePacker::textOf(folderPath->getPosixPath()), GNArchivePacker::textOf(target),
            rules);
    } catch (const GNArchivePacker::Failure& failure) {
        GNLog("Copy failed. %s", failure.message.c_str());
        ask(GNGetLocalizedString("Creating archive failed."), "OK", nullptr);
        return nullptr;
    }
    return chosen;
}

void SVSoundbank::loadInfoFromPath(GNFilePath* filePath)
{
    GNDictionary* info = readInfoDictionary(filePath);
    // Leaves both the path and the dictionary as they were, so an entry keeps its earlier info
    // when the new file cannot be read.
    if (!info) {
        GNLog("No Info.plist in the soundbank %s", logTextOf(filePath));
        return;
    }
    // The entries go into the existing dictionary object, so a pointer obtained from
    // getInfoDictionary keeps showing the current info.
    _infoDictionary->addEntriesFromDictionary(info);
    // Comes second so that localized texts lie over the general ones. A bank without a
    // localization is normal and is not logged.
    if (GNDictionary* localized = readLocalizedInfoDictionary(filePath))
        _infoDictionary->mergeDictionary(localized);
    // Set only once the info has been read, so the path never names an archive that failed to load
    // here.
    _filePath = filePath;
    gCatalogueChanged = true;
}

void SVSoundbank::setFilePath(GNFilePath* filePath)
{
    // Paths are compared by their text. An entry without a path has nothing to compare and always
    // loads.
    GNString* present = _filePath ? _filePath->getPosixPath() : nullptr;
    if (!filePath || (present && present->isEqual(filePath->getPosixPath())))
        return;
    loadInfoFromPath(filePath);
    // Works from the path the entry holds now, which is still the old one if the load failed.
    registerArchive(this);
}

GNString* SVSoundbank::getTitle()
{
    return stringFor(_infoDictionary, "title");
}

GNString* SVSoundbank::getIdentifier()
{
    return stringFor(_infoDictionary, "identifier");
}

// The answer for a plain entry; the method is virtual so that a subclass can name its vendor.
GNString* SVSoundbank::getVendorTitle()
{
    return GNGetLocalizedString("Unknown");
}

GNString* SVSoundbank::getHelpText()
{
    return nullptr;
}

GNString* SVSoundbank::getStatusDescription()
{
    // The disk is asked on each call, so the text follows a file that is moved away or comes back.
    // An entry without a path reads "not found".
    return namesAFile(_filePath) ? GNGetLocalizedString("OK") : GNGetLocalizedString("not found");
}

// Null means there is no site to show, here and in getProductWebPage, so callers must test for it.
GNURL* SVSoundbank::getVendorWebSite()
{
    return nullptr;
}

GNURL* SVSoundbank::getProductWebPage()
{
    return nullptr;
}
