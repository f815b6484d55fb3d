/*
 * Keeps the process-wide list of known plug-ins and implements its single entries. The first call
 * to getKnownPlugIns reads the list from the preferences, compares it with the binaries found on
 * disk, tests the new and changed ones and stores the outcome; later calls return the same list.
 * The effect and instrument lists and their menu trees are caches derived from it, which have to
 * be dropped when it changes. All this state sits in one registry without locks. A usable entry is
 * turned into a running processor by createProcessor.
 */
#include "GNAudio/GNAudioPlugInDescription.h"

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInChannelFormat.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <cctype>
#include <string>

GN_DEFINE_CLASS(GNAudioPlugInDescription, GNObject)
{
    // The same ten fields that encodeWithCoder writes; _log is in neither, so a test's output does
    // not outlive the process.
    declaration.version(2)
        .toOneRelationship("_binary", &GNAudioPlugInDescription::_binary, "GNAudioPlugInBinary")
        .attribute("_title", &GNAudioPlugInDescription::_title, "GNString")
        .attribute("_identifier", &GNAudioPlugInDescription::_identifier, "GNString")
        .attribute("_manufacturer", &GNAudioPlugInDescription::_manufacturer, "GNString")
        .attribute("_userDictionary", &GNAudioPlugInDescription::_userDictionary, "GNDictionary")
        .attribute("_isEnabled", &GNAudioPlugInDescription::_isEnabled)
        .attribute("_kind", &GNAudioPlugInDescription::_kind)
        .attribute("_type", &GNAudioPlugInDescription::_type)
        .attribute("_validationState", &GNAudioPlugInDescription::_validationState)
        .toManyRelationship("_supportedChannelFormats", &GNAudioPlugInDescription::_supportedChannelFormats,
            "GNAudioPlugInChannelFormat");
}

namespace {

// The known list lives in the preferences: their store reads these classes,
// from the program's start on.
[[maybe_unused]] const bool gRegistryClassesStored = [] {
    for (const char* name : { "GNAudioPlugInDescription", "GNAudioPlugInBinary", "GNAudioPlugInChannelFormat" })
        GNPreferences::allowStoredClassname(name);
    // The value itself carries nothing: initialising the constant is what runs the loop above.
    return true;
}();

// The registry (user-interface thread).
struct Registry {
    // Null means not read yet. The two lists and two trees below are made from this one and are
    // null until somebody asks for them.
    GNRef<GNList> known;
    GNRef<GNList> effects;
    GNRef<GNList> instruments;
    GNRef<GNDictionary> effectTree;
    GNRef<GNDictionary> instrumentTree;
    GNRef<GNList> additionalBinaries;
    // Not owned: whoever sets it has to keep it alive until another one, or null, is set.
    GNAudioPlugInScanProgress* progress = nullptr;
};
Registry& registry()
{
    // Since the registry is not destroyed at exit, its references are not released while other
    // static objects are being torn down.
    static Registry* const instance = new Registry;  // kept for the life of the process
    return *instance;
}

// The lists and menus made from the known list, made again on their next use.
void dropTypeLists()
{
    registry().effects.reset();
    registry().instruments.reset();
    registry().effectTree.reset();
    registry().instrumentTree.reset();
}

GNAudioPlugInScanProgress& progressOrQuiet()
{
    // Stands in while no progress is set, so the scans can report without a null check. Being
    // static, it stays valid for as long as a caller holds the reference.
    static GNAudioPlugInScanProgress quiet;
    return registry().progress ? *registry().progress : quiet;
}

GNString* text(const char* characters)
{
    return GNString::createStaticWithConstCString(characters);
}

// Both tables are indexed by kind, so their order has to follow the Kind constants from KindVST to
// KindRTAS. The first serves getObjectDescription; the second holds the keys that getKindName
// looks up for the user's language.
const char* const kKindTexts[] = { "VST", "AudioUnit", "DirectX", "Internal", "???" };
const char* const kKindNames[] = { "VST", "Audio Unit", "DirectX", "Internal", "RTAS" };
// One entry shorter than the tables above: it ends at KindInternal, and getEnabledPreferenceKey
// has to check for that smaller range before indexing.
const char* const kEnabledKeys[] = { "GNAudioVSTPlugInsEnabled", "GNAudioAudioUnitsPlugInsEnabled",
    "GNAudioDirectXPlugInsEnabled", "GNAudioInternalPlugInsEnabled" };

// ASCII case folded.
int compareTitles(GNObject* a, GNObject* b, void*)
{
    // A missing description or title counts as an empty text, which sorts before every other
    // title.
    auto titleOf = [](GNObject* object) {
        auto* description = static_cast<GNAudioPlugInDescription*>(object);
        return description && description->getTitle() ? std::string(description->getTitle()->getCString())
                                                       : std::string();
    };
    const std::string x = titleOf(a);
    const std::string y = titleOf(b);
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, and a plain char above 127
        // may be negative, hence the cast.
        const int cx = std::tolower(static_cast<unsigned char>(x[i]));
        const int cy = std::tolower(static_cast<unsigned char>(y[i]));
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    // One title is a prefix of the other here, and the shorter goes first: "Reverb" against
    // "reverb 2" agrees on six characters, then 6 < 8 gives -1.
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int compareNames(GNObject* a, GNObject* b, void*)
{
    std::string x = static_cast<GNString*>(a)->getCString();
    std::string y = static_cast<GNString*>(b)->getCString();
    // Only the local copies are folded; the names shown in the menu keep their case. Both
    // arguments must be strings, which holds because menuTree collects no null manufacturer.
    for (auto* s : { &x, &y })
        for (char& c : *s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
    return x < y ? -1 : (x == y ? 0 : 1);
}

bool equalTexts(GNString* a, GNString* b)
{
    // Null equals nothing, not even another null. Binaries without a title or identifier are
    // therefore not taken for duplicates of each other.
    return a && b && a->isEqual(b);
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// The store gets a list of its own: were it handed the working list, every
// later change would already be "stored", and no write would follow it.
void storeKnownList(GNList* known)
{
    if (GNPreferences* store = preferences())
        store->setObjectForKeyIfChanged(GNList::createWithList(known), GNAudioPlugInDescription::getKnownPlugInsKey());
}

GNAudioPlugInBinary* makeReverbBinary()
{
    // The identifier is the class name by which createProcessor finds the class, so it has to
    // match that class exactly. The null version does no harm, as the update compares versions for
    // VST and Audio Unit entries alone.
    return GNAudioPlugInBinary::createWithKind(GNAudioPlugInDescription::KindInternal, text("GNSimpleReverb"),
        text("Reverb"), nullptr);
}

GNAudioPlugInDescription* makeReverbDescription(GNAudioPlugInBinary* binary)
{
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::create();
    description->setBinary(binary);
    description->setIdentifier(text("Quintara Reverb"));
    description->setTitle(text("Reverb"));
    description->setManufacturer(text("Quintara"));
    description->setKind(GNAudioPlugInDescription::KindInternal);
    description->setType(GNAudioPlugInDescription::TypeEffect);
    description->addSupportedChannelFormat(1, 2);
    // No test runs for the built-in reverb, so its state is set by hand. createProcessor would
    // refuse it otherwise, and each update would replace the entry.
    description->setValidationState(GNAudioPlugInDescription::StateOK);
    description->setEnabledQuietly(true);
    return description;
}

GNString* progressMessage(GNAudioPlugInBinary* binary, int32_t position, int32_t count)
{
    // A translation has to keep the three arguments in this order: title, position, count. The
    // third of twelve binaries reads "(3 of 12)".
    GNString* format = GNGetLocalizedString("Analysing: %@ (%d of %d)");
    return GNString::createWithFormatString(format, binary->getTitle(), position, count);
}

// The first-use update of the known list from the plug-in folders.
void updateKnownPlugIns(GNList* known)
{
    GNAudioPlugInScanProgress& progress = progressOrQuiet();
    // The work list. It first takes what the folders hold, then the additional binaries, then
    // loses those whose known entry is still good; what remains is tested.
    GNOwned<GNList> collected = GNList::allocAndInit();
    if (GNAudioPlugInDescription::isKindEnabled(GNAudioPlugInDescription::KindVST)) {
        GNList* folders = GNAudioVSTPlugIn::getPlugInFolders();
        for (int32_t f = 0; f < folders->getCount(); ++f) {
            // An exception while one folder is read costs the rest of that folder only: the
            // handler is empty, and the loop goes on to the next folder with what was collected so
            // far.
            GN_DURING
            {
                GNList* found = GNAudioVSTPlugIn::findBinariesInFolder(
                    static_cast<GNString*>(folders->getObjectAtIndex(f))->getUTF8String());
                for (int32_t i = 0; i < found->getCount(); ++i) {
                    auto* binary = static_cast<GNAudioPlugInBinary*>(found->getObjectAtIndex(i));
                    // The first binary with a given title wins, so the order of the folders
                    // decides which of two equally named plug-ins is used.
                    bool titleTaken = false;
                    for (int32_t j = 0; j < collected->getCount() && !titleTaken; ++j)
                        titleTaken = equalTexts(
                            static_cast<GNAudioPlugInBinary*>(collected->getObjectAtIndex(j))->getTitle(),
                            binary->getTitle());
                    if (!titleTaken)
                        collected->addObject(binary);
                }
            }
            GN_HANDLER
            {
            }
            GN_ENDHANDLER
        }
    }
    // An additional binary replaces a collected one with the same identifier. The same object then
    // stays in the list, which lets the test loop below recognise it by identity.
    GNList* additional = registry().additionalBinaries;
    for (int32_t a = 0; additional && a < additional->getCount(); ++a) {
        auto* binary = static_cast<GNAudioPlugInBinary*>(additional->getObjectAtIndex(a));
        for (int32_t j = collected->getCount() - 1; j >= 0; --j)
            if (equalTexts(static_cast<GNAudioPlugInBinary*>(collected->getObjectAtIndex(j))->getIdentifier(),
                    binary->getIdentifier()))
                collected->removeObjectAtIndex(j);
        collected->addObject(binary);
    }

    // Known descriptions against the collected binaries.
    GNOwned<GNList> unchanged = GNList::allocAndInit();
    // Runs backwards because entries are removed on the way: a removal at i shifts only entries
    // already visited.
    for (int32_t i = known->getCount() - 1; i >= 0; --i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        // Built-in and other kinds are not looked for on disk, so they count as found and keep
        // their state.
        if (description->getKind() != GNAudioPlugInDescription::KindVST
            && description->getKind() != GNAudioPlugInDescription::KindAudioUnit) {
            description->setFound(true);
            continue;
        }
        description->setFound(false);
        GNAudioPlugInBinary* own = description->getBinary();
        for (int32_t j = collected->getCount() - 1; j >= 0; --j) {
            auto* binary = static_cast<GNAudioPlugInBinary*>(collected->getObjectAtIndex(j));
            if (!own || !equalTexts(binary->getIdentifier(), own->getIdentifier()))
                continue;
            description->setFound(true);
            // Comparing the pointers first makes two missing versions equal, which equalTexts
            // would deny. One missing version against a present one counts as a change.
            const bool versionsDiffer = !(own->getVersion() == binary->getVersion()
                || equalTexts(own->getVersion(), binary->getVersion()));
            // Dropping the entry leaves its binary in the work list, so it is tested anew. This
            // covers a changed library and also one that had gone and is back, even with its old
            // version.
            if (versionsDiffer || description->getValidationState() == GNAudioPlugInDescription::StateNotInstalled)
                known->removeObjectAtIndex(i);
            else
                unchanged->addObjectIfAbsent(binary);
            break;
        }
    }
    for (int32_t i = 0; i < unchanged->getCount(); ++i)
        collected->removeObjectIdenticalTo(unchanged->getObjectAtIndex(i));
    // Once this reaches the store, the dropped entries are gone from it too. Should the host end
    // midway, the next update finds their binaries without a description and tests them.
    storeKnownList(known);
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        // Entries whose binary is missing stay in the list, switched off, so that they can still
        // be looked up by identifier.
        if (!description->isFound()) {
            description->setValidationState(GNAudioPlugInDescription::StateNotInstalled);
            description->setEnabledQuietly(false);
        }
    }

    // Each new or changed binary is tested, all by one test program.
    GNAudioPlugInBinary::TestSession session;
    bool cancelled = false;
    bool panelOpened = false;
    bool storedUnsynced = false;
    const int32_t count = collected->getCount();
    for (int32_t n = 0; n < count; ++n) {
        auto* binary = static_cast<GNAudioPlugInBinary*>(collected->getObjectAtIndex(n));
        GNString* message = progressMessage(binary, n + 1, count);
        progress.showStartupMessage(message);
        // After a cancel the remaining binaries are entered untested. With an unchanged version
        // the next update treats them as known, so it takes rescanBinaries or a new version to
        // have them tested.
        if (cancelled) {
            known->addObject(GNAudioPlugInDescription::createWithBinary(binary));
            continue;
        }
        // The list gathered so far survives a crash of the host. No plug-in
        // code runs in the host, so the page cache, which outlives the
        // process, is enough here: the store at the end is synced.
        storeKnownList(known);
        if (GNPreferences* store = preferences()) {
            store->writeToStoreUnsynced();
            storedUnsynced = true;
        }
        progress.storePreferences();
        const bool isAdditional = additional && additional->containsObjectIdenticalTo(binary);
        // Additional binaries are tested with no progress at all: the panel is hidden and
        // createDescriptions gets null. The others share one panel, opened at the first that needs
        // it.
        GNAudioPlugInScanProgress* panel = nullptr;
        if (isAdditional) {
            if (progress.isPanelVisible())
                progress.hidePanel();
        } else {
            if (!progress.isPanelVisible()) {
                progress.openPanel(true);
                panelOpened = true;
            }
            progress.showMessage(message);
            panel = &progress;
        }
        // A binary whose test gives no descriptions still yields one that holds the log, so a
        // failed plug-in also leaves an entry in the known list.
        GNList* descriptions = binary->createDescriptions(panel, &cancelled);
        known->addObjectsFromList(descriptions);
    }
    if (panelOpened)
        progress.closePanel();

    // The built-in reverb, while the Internal kind is on; a rebuild with the
    // kind off leaves it out.
    GNAudioPlugInBinary* reverb = makeReverbBinary();
    // This goes back through getKnownPlugIns and gets the list being updated, as that was put in
    // the registry before the update began.
    GNList* existing = GNAudioPlugInDescription::findDescriptionsForBinary(reverb);
    if (GNAudioPlugInDescription::isKindEnabled(GNAudioPlugInDescription::KindInternal)) {
        // Index 0 is valid whenever the list is not null, because findDescriptionsForBinary makes
        // a list only for its first match.
        auto* first = existing ? static_cast<GNAudioPlugInDescription*>(existing->getObjectAtIndex(0)) : nullptr;
        if (!first || first->getValidationState() != GNAudioPlugInDescription::StateOK) {
            if (first)
                known->removeObjectIdenticalTo(first);
            known->addObject(makeReverbDescription(reverb));
        }
    } else {
        // The matches are in a list of their own, so removing them from the known list does not
        // disturb this loop.
        for (int32_t i = 0; existing && i < existing->getCount(); ++i)
            known->removeObjectIdenticalTo(existing->getObjectAtIndex(i));
    }
    known->sortUsingFunction(compareTitles, nullptr);
    // The scan's progress handles the user interface's messages between the
    // tests, and what they run may have asked for the effects, the
    // instruments or their menus: lists made from the part tested by then,
    // which would go on showing without the plug-ins tested later.
    dropTypeLists();
    storeKnownList(known);
    // The whole list reaches the store now, left in the page cache like the
    // tests' writes: the preferences' next idle pass syncs it, as it syncs
    // every change, so the scan does not wait for the disk.
    if (GNPreferences* store = preferences(); store && storedUnsynced)
        store->writeToStoreUnsynced();
}

GNList* typeList(int32_t type)
{
    // May run the whole first scan if nobody has asked for the known list yet. Switched-off
    // plug-ins are included; menuTree is what filters them. An entry of any other type lands in
    // neither list.
    GNList* known = GNAudioPlugInDescription::getKnownPlugIns();
    GNList* list = GNList::create();
    for (int32_t i = 0; i < known->getCount(); ++i)
        if (static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i))->getType() == type)
            list->addObject(known->getObjectAtIndex(i));
    return list;
}

GNDictionary* menuTree(GNList* typeDescriptions)
{
    // Three levels deep: kind name, manufacturer, title, and there the description. The built-in
    // reverb is reached through the Internal name, its manufacturer and "Reverb".
    GNDictionary* tree = GNDictionary::create();
    GNList* sorted = typeDescriptions->getSortedListUsingFunction(compareTitles, nullptr);
    for (int32_t kind : { GNAudioPlugInDescription::KindVST, GNAudioPlugInDescription::KindAudioUnit,
             GNAudioPlugInDescription::KindInternal }) {
        GNDictionary* kindTree = GNDictionary::create();
        // Entered before anything is known about its contents, so a kind without enabled plug-ins
        // still has an empty branch.
        tree->setObjectForKey(kindTree, GNAudioPlugInDescription::getKindName(kind));
        GNList* collected = GNList::create();
        GNList* manufacturers = GNList::create();
        bool withoutManufacturer = false;
        for (int32_t i = 0; i < sorted->getCount(); ++i) {
            auto* description = static_cast<GNAudioPlugInDescription*>(sorted->getObjectAtIndex(i));
            if (description->getKind() != kind || !description->isEnabled())
                continue;
            collected->addObject(description);
            if (description->getManufacturer())
                manufacturers->addObjectIfAbsent(description->getManufacturer());
            else
                withoutManufacturer = true;
        }
        manufacturers->sortUsingFunction(compareNames, nullptr);
        GNString* others = GNGetLocalizedString("Others");
        for (int32_t m = 0; m < manufacturers->getCount(); ++m) {
            auto* name = static_cast<GNString*>(manufacturers->getObjectAtIndex(m));
            GNDictionary* entries = GNDictionary::create();
            for (int32_t i = 0; i < collected->getCount(); ++i) {
                auto* description = static_cast<GNAudioPlugInDescription*>(collected->getObjectAtIndex(i));
                // An entry without a title has no key and is left out. Two with the same title and
                // manufacturer share one key, so the later one replaces the earlier.
                if (equalTexts(description->getManufacturer(), name) && description->getTitle())
                    entries->setObjectForKey(description, description->getTitle());
            }
            kindTree->setObjectForKey(entries, name);
        }
        // The branch for entries without a manufacturer is made only when there are some, and
        // after the sorted names.
        if (withoutManufacturer) {
            GNDictionary* entries = GNDictionary::create();
            for (int32_t i = 0; i < collected->getCount(); ++i) {
                auto* description = static_cast<GNAudioPlugInDescription*>(collected->getObjectAtIndex(i));
                if (!description->getManufacturer() && description->getTitle())
                    entries->setObjectForKey(description, description->getTitle());
            }
            kindTree->setObjectForKey(entries, others);
        }
    }
    return tree;
}

}  // namespace

// --- The registry --------------------------------------------------------------------------------------------

GNString* GNAudioPlugInDescription::getKnownPlugInsKey()
{
    return text("GNAudioKnownPlugIns2");
}

void GNAudioPlugInDescription::storeKnownPlugIns()
{
    // If the list has not been read yet, this runs the first update before it stores anything.
    storeKnownList(getKnownPlugIns());
}

GNList* GNAudioPlugInDescription::getKnownPlugIns()
{
    Registry& state = registry();
    if (state.known)
        return state.known;
    GNOwned<GNList> known = GNList::allocAndInit();
    if (GNPreferences* store = preferences()) {
        GNObject* stored = store->getObjectForKey(getKnownPlugInsKey());
        auto* list = dynamic_cast<GNList*>(stored);
        if (stored && !list)
            GNLog("The preference GNAudioKnownPlugIns2 holds no list of plug-ins; it is ignored.");
        for (int32_t i = 0; list && i < list->getCount(); ++i) {
            auto* description = dynamic_cast<GNAudioPlugInDescription*>(list->getObjectAtIndex(i));
            // An entry without a binary is refused here because encodeWithCoder asserts that there
            // is one. A damaged entry costs only itself, not the list.
            if (description && description->getBinary())
                known->addObject(description);
            else
                GNLog("The preference GNAudioKnownPlugIns2 holds an entry that is no plug-in; it is ignored.");
        }
    }
    // Must come before the update, which calls findDescriptionsForBinary and so getKnownPlugIns
    // again: with the registry still empty, that call would start a second scan inside the first.
    state.known = known.get();
    updateKnownPlugIns(known.get());
    return state.known;
}

GNList* GNAudioPlugInDescription::getEffectPlugIns()
{
    // Made once and then handed out as it is, so code that adds to or removes from the known list
    // has to call dropTypeLists for the change to show here.
    if (!registry().effects)
        registry().effects = typeList(TypeEffect);
    return registry().effects;
}

GNList* GNAudioPlugInDescription::getInstrumentPlugIns()
{
    if (!registry().instruments)
        registry().instruments = typeList(TypeInstrument);
    return registry().instruments;
}

GNDictionary* GNAudioPlugInDescription::getEffectMenuTree()
{
    if (!registry().effectTree)
        registry().effectTree = menuTree(getEffectPlugIns());
    return registry().effectTree;
}

GNDictionary* GNAudioPlugInDescription::getInstrumentMenuTree()
{
    if (!registry().instrumentTree)
        registry().instrumentTree = menuTree(getInstrumentPlugIns());
    return registry().instrumentTree;
}

GNAudioPlugInDescription* GNAudioPlugInDescription::findDescriptionWithIdentifier(GNString* identifier)
{
    GNList* known = getKnownPlugIns();
    // Several entries may carry one identifier, for example a plug-in that was moved: the old one
    // not installed, the new one OK. The usable one is returned whatever their order; within each
    // group the last match wins.
    GNAudioPlugInDescription* usable = nullptr;
    GNAudioPlugInDescription* other = nullptr;
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        if (!identifier || !description->_identifier || !description->_identifier->isEqual(identifier))
            continue;
        if (description->_validationState == StateInvalid || description->_validationState == StateOK)
            usable = description;
        else
            other = description;
    }
    return usable ? usable : other;
}

GNList* GNAudioPlugInDescription::findDescriptionsForBinary(GNAudioPlugInBinary* binary)
{
    if (!binary)
        return nullptr;
    GNList* known = getKnownPlugIns();
    GNList* found = nullptr;
    for (int32_t i = 0; i < known->getCount(); ++i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        GNAudioPlugInBinary* own = description->_binary;
        // The version is left out on purpose of the match: a rescan has to find the entries of the
        // older library in order to replace them. No match gives null, not an empty list.
        if (own && own->getKind() == binary->getKind() && equalTexts(own->getIdentifier(), binary->getIdentifier())) {
            if (!found)
                found = GNList::create();
            found->addObject(description);
        }
    }
    return found;
}

GNString* GNAudioPlugInDescription::getKindName(int32_t kind)
{
    // The range check guards the table: a kind read from an archive can be any number.
    const char* key = kind >= KindVST && kind <= KindRTAS ? kKindNames[kind] : "Undefined PlugIn Type";
    return GNGetLocalizedString(key);
}

GNString* GNAudioPlugInDescription::getEnabledPreferenceKey(int32_t kind)
{
    // Null for RTAS and unknown kinds, which have no switch: isKindEnabled then answers false and
    // setKindEnabled does nothing.
    return kind >= KindVST && kind <= KindInternal ? text(kEnabledKeys[kind]) : nullptr;
}

bool GNAudioPlugInDescription::isKindEnabled(int32_t kind)
{
    GNString* key = getEnabledPreferenceKey(kind);
    GNPreferences* store = preferences();
    GNObject* value = key && store ? store->getObjectForKey(key) : nullptr;
    // With nothing stored, or no store at all, the built-in processors are on and every other kind
    // is off.
    if (!value)
        return kind == KindInternal;
    return store->getBoolForKey(key);
}

void GNAudioPlugInDescription::setKindEnabled(int32_t kind, bool enabled)
{
    GNString* key = getEnabledPreferenceKey(kind);
    if (!key)
        return;
    if (GNPreferences* store = preferences())
        store->setObjectForKey(GNNumber::createWithBool(enabled), key);
    // Switching a kind on adds nothing to the list; its plug-ins come with the next rebuild.
    // Switching off VST or Audio Unit removes their entries at once.
    if (enabled || (kind != KindVST && kind != KindAudioUnit))
        return;
    // The preference is already written at this point, so if this call triggers the first scan,
    // that scan sees the kind as off.
    GNList* known = getKnownPlugIns();
    for (int32_t i = known->getCount() - 1; i >= 0; --i) {
        auto* description = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
        if (description->_kind == kind || (description->_binary && description->_binary->getKind() == kind))
            known->removeObjectAtIndex(i);
    }
}

void GNAudioPlugInDescription::setAdditionalBinaries(GNList* binaries)
{
    // Nothing is scanned here. The list is read by the next update, so call this before the first
    // getKnownPlugIns or follow it with rebuildKnownPlugIns.
    registry().additionalBinaries = binaries;
}

void GNAudioPlugInDescription::rebuildKnownPlugIns()
{
    // The next read starts from the preferences, so an entry added since the last store is not in
    // it; storeKnownPlugIns has to come first to keep it.
    registry().known.reset();
    dropTypeLists();
    getKnownPlugIns();
    progressOrQuiet().showStartupMessage(nullptr);
}

void GNAudioPlugInDescription::rescanBinaries(GNList* binaries)
{
    if (!binaries)
        return;
    GNList* unique = GNList::create();
    for (int32_t i = 0; i < binaries->getCount(); ++i) {
        auto* binary = static_cast<GNAudioPlugInBinary*>(binaries->getObjectAtIndex(i));
        // Each identifier is tested once, and the first binary that carries it is the one used.
        bool seen = false;
        for (int32_t j = 0; j < unique->getCount() && !seen; ++j)
            seen = equalTexts(static_cast<GNAudioPlugInBinary*>(unique->getObjectAtIndex(j))->getIdentifier(),
                binary->getIdentifier());
        if (!seen)
            unique->addObject(binary);
    }
    dropTypeLists();
    GNAudioPlugInScanProgress& progress = progressOrQuiet();
    GNList* known = getKnownPlugIns();
    GNAudioPlugInBinary::TestSession session;
    bool opened = false;
    for (int32_t n = 0; n < unique->getCount(); ++n) {
        auto* binary = static_cast<GNAudioPlugInBinary*>(unique->getObjectAtIndex(n));
        if (binary->getKind() == KindInternal)
            continue;
        // The panel opens at the first binary that needs a test, so a call with nothing but
        // built-in processors shows none.
        if (!opened) {
            progress.openPanel(false);
            opened = true;
        }
        progress.showMessage(progressMessage(binary, n, binaries->getCount()));
        // Looked up before the test but removed only after it, so the old entries remain usable
        // while the test runs.
        GNList* old = findDescriptionsForBinary(binary);
        bool cancelled = false;
        GNList* descriptions = binary->createDescriptions(&progress, &cancelled);
        // A cancel leaves this binary's old entries in place and the rest untouched, unlike the
        // update, which enters untested ones. What was finished before stays.
        if (cancelled)
            break;
        for (int32_t i = 0; old && i < old->getCount(); ++i)
            known->removeObjectIdenticalTo(old->getObjectAtIndex(i));
        known->addObjectsFromList(descriptions);
        // Sorted after every binary rather than once at the end, so the list is in order when
        // others read it between tests and after a cancel.
        known->sortUsingFunction(compareTitles, nullptr);
    }
    // Lists made between the tests, while the progress handled the user
    // interface's messages, miss the descriptions that came later.
    dropTypeLists();
    if (opened)
        progress.closePanel();
}

void GNAudioPlugInDescription::setScanProgress(GNAudioPlugInScanProgress* progress)
{
    registry().progress = progress;
}

GNAudioPlugInScanProgress* GNAudioPlugInDescription::getScanProgress()
{
    return registry().progress;
}

// --- One description ---------------------------------------------------------------------------------------

GNAudioPlugInDescription* GNAudioPlugInDescription::createWithBinary(GNAudioPlugInBinary* binary)
{
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::create();
    description->_binary = binary;
    description->_title = binary ? binary->getTitle() : nullptr;
    description->_manufacturer = text("Unkown");
    description->_kind = binary ? binary->getKind() : 0;
    // Marks an entry that was not tested: createProcessor returns null for this state. No
    // identifier is set either, so findDescriptionWithIdentifier does not find it.
    description->_validationState = StateNotAvailable;
    description->_isEnabled = false;
    return description;
}

void GNAudioPlugInDescription::initObject()
{
    GNObject::initObject();
    _supportedChannelFormats = GNList::allocAndInit();
    _userDictionary = GNDictionary::allocAndInit();
}

void GNAudioPlugInDescription::setBinary(GNAudioPlugInBinary* binary)
{
    _binary = binary;
}

void GNAudioPlugInDescription::setIdentifier(GNString* identifier)
{
    _identifier = identifier;
}

void GNAudioPlugInDescription::setTitle(GNString* title)
{
    _title = title;
}

void GNAudioPlugInDescription::setManufacturer(GNString* manufacturer)
{
    _manufacturer = manufacturer;
}

void GNAudioPlugInDescription::setLog(GNString* log)
{
    _log = log;
}

void GNAudioPlugInDescription::setEnabled(bool enabled)
{
    // Setting the same value again stops here, so it neither discards the menus nor posts a
    // notification.
    if (_isEnabled == enabled)
        return;
    _isEnabled = enabled;
    // Only the trees depend on this switch. The effect and instrument lists hold switched-off
    // plug-ins too and stay valid.
    registry().effectTree.reset();
    registry().instrumentTree.reset();
    // Posted when idle and merged by name and sender, so several quick changes may arrive as one
    // notification. Receivers should read the current state, not count the changes.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->postNotification(text("GNAudioPlugInEnabledNotification"), this, nullptr, GNPostWhenIdle,
            GNCoalesceOnName | GNCoalesceOnSender);
}

void GNAudioPlugInDescription::addSupportedChannelFormat(int32_t input, int32_t output)
{
    // The list can be missing after initWithCoder, when the archive held something else in its
    // place.
    if (!_supportedChannelFormats)
        _supportedChannelFormats = GNList::allocAndInit();
    _supportedChannelFormats->addObject(GNAudioPlugInChannelFormat::createWithFormats(input, output));
}

bool GNAudioPlugInDescription::supportsChannelFormat(int32_t input, int32_t output)
{
    for (int32_t i = 0; _supportedChannelFormats && i < _supportedChannelFormats->getCount(); ++i) {
        // Decoding checks that this is a list but not what is in it, so foreign entries are
        // skipped here. The pair has to match exactly: the reverb's (1, 2) does not answer for (2,
        // 1).
        auto* format = dynamic_cast<GNAudioPlugInChannelFormat*>(_supportedChannelFormats->getObjectAtIndex(i));
        if (format && format->getInputChannelFormat() == input && format->getOutputChannelFormat() == output)
            return true;
    }
    return false;
}

GNAudioProcessor* GNAudioPlugInDescription::createProcessor()
{
    // StateInvalid is let through as well as StateOK, the same two states that
    // findDescriptionWithIdentifier prefers.
    if (_validationState != StateInvalid && _validationState != StateOK)
        return nullptr;
    if (_kind == KindVST)
        return GNAudioVSTPlugIn::loadPlugIn(this);
    // Audio Unit, DirectX and RTAS entries end here with null; the rest of the method makes
    // built-in processors by class name.
    if (_kind != KindInternal || !_binary || !_binary->getIdentifier())
        return nullptr;
    GNClassDescription* description = getClassDescriptionWithName(_binary->getIdentifier());
    GNObject* object = description ? description->createNewObject() : nullptr;
    if (!object)
        return nullptr;
    auto* processor = dynamic_cast<GNAudioProcessor*>(object);
    // Initialised and autoreleased through the base pointer even if the cast failed, so an object
    // that is no processor is still released and the caller gets null.
    object->initWithOwner(this);
    object->autorelease();
    if (processor)
        processor->setPlugInDescription(this);
    return processor;
}

bool GNAudioPlugInDescription::isEqual(GNObject* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    auto* description = dynamic_cast<GNAudioPlugInDescription*>(other);
    // The identifier alone decides between two descriptions of the same class; title, version and
    // state do not count. Without an identifier, a description equals only itself.
    return description && description->getClassDescription() == getClassDescription() && _identifier
        && description->_identifier && _identifier->isEqual(description->_identifier);
}

GNString* GNAudioPlugInDescription::getObjectDescription()
{
    const char* kind = _kind >= KindVST && _kind <= KindRTAS ? kKindTexts[_kind] : "???";
    const char* type = _type == TypeEffect ? "Effect" : (_type == TypeInstrument ? "Instrument" : "???");
    // The built-in reverb gives "Internal Effect: Reverb" followed by its manufacturer in
    // brackets.
    return GNString::createWithFormat("%s %s: %@ (%@)", kind, type, _title.get(), _manufacturer.get());
}

void GNAudioPlugInDescription::encodeWithCoder(GNCoder* coder)
{
    // The values are written without names, so initWithCoder has to read them in exactly this
    // order and with the same types; a new field needs a change in both.
    GNObject::encodeWithCoder(coder);
    GN_ASSERT(_binary);
    coder->encodeObject(_binary);
    coder->encodeObject(_title);
    coder->encodeObject(_identifier);
    coder->encodeObject(_userDictionary);
    coder->encodeObject(_manufacturer);
    coder->encodeBool(_isEnabled);
    coder->encodeInt(_kind);
    coder->encodeInt(_type);
    coder->encodeObject(_supportedChannelFormats);
    coder->encodeInt(_validationState);
}

void GNAudioPlugInDescription::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    _binary = dynamic_cast<GNAudioPlugInBinary*>(coder->decodeObject());
    GN_ASSERT(_binary);
    // An object of another class turns into null instead of being used as the wrong type. Code
    // that reads these fields therefore has to expect null; only the binary is asserted.
    _title = dynamic_cast<GNString*>(coder->decodeObject());
    _identifier = dynamic_cast<GNString*>(coder->decodeObject());
    _userDictionary = dynamic_cast<GNDictionary*>(coder->decodeObject());
    _manufacturer = dynamic_cast<GNString*>(coder->decodeObject());
    _isEnabled = coder->decodeBool();
    _kind = coder->decodeInt();
    _type = coder->decodeInt();
    _supportedChannelFormats = dynamic_cast<GNList*>(coder->decodeObject());
    _validationState = coder->decodeInt();
}

void GNAudioPlugInDescription::releaseObjects()
{
    // Descriptions of one binary can share it, so this gives up a reference and does not end the
    // binary for the others.
    _binary.reset();
    _log.reset();
    _supportedChannelFormats.reset();
    _title.reset();
    _identifier.reset();
    _manufacturer.reset();
    _userDictionary.reset();
    // The base class comes last, after this class has let go of its own objects.
    GNObject::releaseObjects();
}
