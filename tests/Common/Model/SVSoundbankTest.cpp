// The engine's soundbank catalogue: entries read from "GNFA" archives with
// their localized titles, vendor kinds by identifier, registration with the
// source-wave pool once per identifier, the catalogue kept in the
// preferences (also across a restart of the program) and damaged stored
// catalogues refused without a change.
#include "Common/Model/SVMakerSoundbank.h"
#include "Common/Model/SVPublisherSoundbank.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNArchivePacker.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

// Notes the entries that the registration announces.
class RegisteredArchiveNotices : public GNObject {
    GN_DECLARE_CLASS(RegisteredArchiveNotices)
public:
    // The senders are kept as plain pointers, without a reference, so they serve for comparing
    // identity with an entry that the test still holds.
    void handleNotification(GNNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(RegisteredArchiveNotices, GNObject) { }

namespace {

namespace fs = std::filesystem;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The text, "(null)" for none.
std::string textOrNull(GNString* text)
{
    // Null becomes a text of its own, so that one EXPECT_EQ can compare missing and present texts
    // and a missing one fails the check instead of being dereferenced.
    return text ? text->getUTF8String() : std::string("(null)");
}

GNFilePath* pathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.c_str()));
}

using Info = std::map<std::string, std::string>;

void writeInfo(const fs::path& file, const Info& info)
{
    // The parent is created here because a nested file such as "German.lproj/Info.plist" has no
    // folder yet.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Keys and values go into the XML without escaping, so a test must not use "&" or "<" in them.
    for (const auto& [key, value] : info)
        out << "<key>" << key << "</key><string>" << value << "</string>\n";
    out << "</dict>\n</plist>\n";
}

// A folder packed into a bank: "/Info.plist" (when info is given), a
// German one when given, and a phrase file.
fs::path packBank(const TemporaryFolder& folder, const std::string& name, const Info* info,
    const Info* germanInfo = nullptr)
{
    // The content folder takes its name from the bank, so two banks of one test need different
    // names, as "once" and "once-again" do. With the same name the second would be packed from the
    // first one's files and replace its archive.
    const fs::path content = folder / (name + "-content");
    fs::create_directories(content);
    if (info)
        writeInfo(content / "Info.plist", *info);
    if (germanInfo)
        writeInfo(content / "German.lproj" / "Info.plist", *germanInfo);
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the packer reads the folder.
    std::ofstream(content / "phrase.txt") << "a phrase";
    const fs::path bank = folder / (name + ".svl");
    GNArchivePacker::pack(content.string(), bank.string());
    return bank;
}

GNLocale* localeNamed(const char* language)
{
    // A null language gives a null locale, which the title test passes on to mean that no current
    // locale is set.
    if (!language)
        return nullptr;
    // detach takes the reference from the temporary holder and autorelease gives it to the current
    // pool, so callers use the result without releasing it.
    GNLocale* locale = GNLocale::allocAndInit().detach();
    locale->autorelease();
    locale->initWithLanguageAndDictionary(str(language), GNDictionary::create());
    return locale;
}

// The registered list, the changed flag and the notification center are shared by the whole
// process, so this fixture resets what it uses around each test. The shared wave pool is not
// emptied: an identifier once registered stays known there, and a test that expects a first
// registration needs an identifier that no other test adds.
class SVSoundbankCatalogue : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        SVSoundbank::setCatalogueChanged(false);
        center = GNNotificationCenter::getDefaultCenter();
        // Announcements still queued from earlier are fired before the observer is added, so they
        // cannot turn up among this test's senders.
        center->fireQueuedNotifications();
        notices = RegisteredArchiveNotices::allocAndInit();
        // No sender is named, because the entries to be announced do not exist yet. The handler
        // tells them apart afterwards by their pointers.
        center->addObserver(notices, str("SVSoundbankRegisteredArchiveNotification"), nullptr);
    }
    void TearDown() override
    {
        // Some tests switch the current locale; without this the next test would start in the
        // language of the last one.
        GNLocale::setCurrentLocale(nullptr);
        // The observer is taken off the center while the notices object still exists, since the
        // center outlives this fixture.
        center->removeObserver(notices, nullptr, nullptr);
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        PoolTest::TearDown();
    }

    // The entries announced since the last call.
    std::vector<GNObject*> announced()
    {
        // An announcement may still wait in the queue, so the queue is fired before the list is
        // read. The exchange leaves an empty list behind, and a second call right after the first
        // returns nothing.
        center->fireQueuedNotifications();
        return std::exchange(notices->senders, {});
    }

    TemporaryFolder folder;
    GNNotificationCenter* center = nullptr;
    GNRef<RegisteredArchiveNotices> notices;
};

TEST_F(SVSoundbankCatalogue, TitleFollowsTheCurrentLanguage)
{
    const Info info = { { "identifier", "org.example.strings" }, { "title", "Strings" }, { "tempo", "90" } };
    // The German dictionary holds a title alone. The identifier and the tempo must therefore come
    // through from the plain one, and a loader that replaced the dictionary instead of merging it
    // would fail those checks in the German row.
    const Info german = { { "title", "Streicher" } };
    const fs::path bank = packBank(folder, "strings", &info, &german);
    struct Case {
        const char* language;
        const char* title;
    };
    const Case cases[] = {
        { nullptr, "Strings" },      // no current locale: the plain title
        { "English", "Strings" },    // no English dictionary in the bank
        { "German", "Streicher" },   // the German dictionary merged over the plain one
        { "French", "Strings" },     // another language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "none");
        // The locale is set before a new entry loads the bank, so no text chosen for the previous
        // row's language can remain.
        GNLocale::setCurrentLocale(localeNamed(c.language));
        GNRef<SVSoundbank> entry = SVSoundbank::allocAndInit();
        entry->loadInfoFromPath(pathOf(bank));
        EXPECT_EQ(textOrNull(entry->getTitle()), c.title);
        EXPECT_EQ(textOrNull(entry->getIdentifier()), "org.example.strings");
        // Keys the catalogue does not read are kept as they are.
        EXPECT_EQ(textOrNull(dynamic_cast<GNString*>(entry->getInfoDictionary()->getObjectForKey(str("tempo")))), "90");
        EXPECT_EQ(textOrNull(entry->getFilePath()->getPosixPath()), bank.string());
    }
}

TEST_F(SVSoundbankCatalogue, IdentifierPrefixSelectsTheVendorKind)
{
    struct Case {
        const char* identifier;
        const char* className;
        const char* vendor;
        const char* language;
        const char* productPage;  // null: none
        bool hasWebSite;
    };
    // In the rows with a product page the id is "svl_" and the last part of the identifier:
    // "com.quintara.soundbank.funkguitars" and "com.quintara.brass" give "svl_funkguitars" and
    // "svl_brass". L follows the current language, and Dutch gets the same 0 as English.
    const Case cases[] = {
        { "com.quintara.soundbank.funkguitars", "SVMakerSoundbank", "Quintara Software", "English",
            "https://www.example.org/soundbanks/product.php?id=svl_funkguitars&L=0", false },
        { "com.quintara.soundbank.funkguitars", "SVMakerSoundbank", "Quintara Software", "German",
            "https://www.example.org/soundbanks/product.php?id=svl_funkguitars&L=1", false },
        { "com.quintara.brass", "SVMakerSoundbank", "Quintara Software", "Swedish",
            "https://www.example.org/soundbanks/product.php?id=svl_brass&L=6", false },
        { "com.quintara.brass", "SVMakerSoundbank", "Quintara Software", "Japanese",
            "https://www.example.org/soundbanks/product.php?id=svl_brass&L=4", false },
        { "com.quintara.brass", "SVMakerSoundbank", "Quintara Software", "Dutch",
            "https://www.example.org/soundbanks/product.php?id=svl_brass&L=0", false },
        { "com.fernquist.drums", "SVPublisherSoundbank", "Fernquist", "English", nullptr, true },
        { "org.example.drums", "SVSoundbank", "Unknown", "German", nullptr, false },
        // The prefix counts, not a name somewhere inside.
        { "org.com.quintara", "SVSoundbank", "Unknown", "English", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " " + c.language);
        GNLocale::setCurrentLocale(localeNamed(c.language));
        SVSoundbank* entry = SVSoundbank::createSoundbankForIdentifier(str(c.identifier));
        // No archive is loaded here, so the identifier is put into the info dictionary by hand.
        // The maker's product page depends on it, as the entry without one shows after the loop.
        entry->getInfoDictionary()->setObjectForKey(str(c.identifier), str("identifier"));
        EXPECT_TRUE(entry->isMemberOfClassWithName(c.className));
        EXPECT_EQ(textOrNull(entry->getVendorTitle()), c.vendor);
        GNURL* page = entry->getProductWebPage();
        // A missing page is written as "none" on both sides, so rows with and without a page share
        // one comparison.
        EXPECT_EQ(page ? textOrNull(page->getString()) : std::string("none"), c.productPage ? c.productPage : "none");
        GNURL* site = entry->getVendorWebSite();
        EXPECT_EQ(site != nullptr, c.hasWebSite);
        EXPECT_EQ(entry->getHelpText(), nullptr);
    }
    // A maker's entry without an identifier has no product page.
    GNRef<SVMakerSoundbank> bare = SVMakerSoundbank::allocAndInit();
    EXPECT_EQ(bare->getProductWebPage(), nullptr);
}

TEST_F(SVSoundbankCatalogue, ArchivesWithoutAnIdentifierAreNotAdded)
{
    const Info noIdentifier = { { "title", "Nameless" } };
    const fs::path plain = folder / "plain.svl";
    std::ofstream(plain) << "not an archive";
    // Opening the stream for output creates the file, and the temporary closes at once, which
    // leaves it at zero bytes.
    std::ofstream(folder / "empty.svl");
    struct Case {
        const char* what;
        fs::path file;
    };
    const Case cases[] = {
        { "no Info.plist", packBank(folder, "bare", nullptr) },
        { "no identifier", packBank(folder, "nameless", &noIdentifier) },
        { "no archive", plain },
        { "empty file", folder / "empty.svl" },
        { "missing file", folder / "missing.svl" },
        { "a folder", folder.path() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the row "no identifier" has a readable dictionary, so there the refusal must come
        // from the missing identifier and not from a failed read. The row is recognised by its
        // text, which has to change here too if it is renamed.
        EXPECT_EQ(SVSoundbank::readInfoDictionary(pathOf(c.file)) != nullptr, std::string(c.what) == "no identifier");
        EXPECT_EQ(SVSoundbank::addSoundbankArchive(pathOf(c.file)), nullptr);
        EXPECT_EQ(SVSoundbank::openSoundbankFile(pathOf(c.file)), nullptr);
        // A refusal must leave no trace: neither an entry in the list nor a changed flag that
        // would cause a needless save.
        EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 0);
        EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
    }
    // One check after the loop is enough, because the senders add up over all rows until
    // announced() takes them.
    EXPECT_TRUE(announced().empty());
}

TEST_F(SVSoundbankCatalogue, AnArchiveIsRegisteredWithThePoolOnce)
{
    const Info info = { { "identifier", "org.example.once" }, { "title", "Once" } };
    const fs::path bank = packBank(folder, "once", &info);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    // If the pool already knew the identifier, the checks below could pass on the older archive
    // without any registration taking place.
    ASSERT_EQ(pool->getArchiveForIdentifier(str("org.example.once")), nullptr);

    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(bank));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(SVSoundbank::isCatalogueChanged());
    GNFileArchive* archive = pool->getArchiveForIdentifier(str("org.example.once"));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(textOrNull(archive->getFilePath()->getPosixPath()), bank.string());
    // Adding the archive has already registered it, with exactly one announcement. This call also
    // empties the list, so the later checks see only what follows.
    EXPECT_EQ(announced(), std::vector<GNObject*> { entry });

    // Already in the pool: not registered again, nothing announced.
    SVSoundbank::registerArchive(entry);
    EXPECT_EQ(pool->getArchiveForIdentifier(str("org.example.once")), archive);
    EXPECT_TRUE(announced().empty());
    // A second entry of the same identifier is not registered either.
    GNRef<SVSoundbank> other = SVSoundbank::allocAndInit();
    // This bank is another file with the same identifier, so the pool has to decide by identifier
    // and not by path.
    other->loadInfoFromPath(pathOf(packBank(folder, "once-again", &info)));
    SVSoundbank::registerArchive(other);
    // The pool must still return the very object of the first registration, hence the comparison
    // of pointers.
    EXPECT_EQ(pool->getArchiveForIdentifier(str("org.example.once")), archive);
    EXPECT_TRUE(announced().empty());
}

TEST_F(SVSoundbankCatalogue, AKnownIdentifierUpdatesItsEntry)
{
    const Info first = { { "identifier", "org.example.update" }, { "title", "First" } };
    const Info second = { { "identifier", "org.example.update" }, { "title", "Second" } };
    const fs::path one = packBank(folder, "update-one", &first);
    const fs::path two = packBank(folder, "update-two", &second);
    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(one));
    ASSERT_NE(entry, nullptr);

    struct Case {
        const char* how;
        SVSoundbank* (*add)(GNFilePath*);
        fs::path file;
        const char* title;
    };
    // The order matters. The entry starts at the first bank, the first row moves it to the second
    // and the second row moves it back, so each row brings a new path. With the rows swapped, the
    // first would set the path the entry already has, which does not mark the catalogue as
    // changed.
    const Case cases[] = {
        { "dropped", &SVSoundbank::addSoundbankArchive, two, "Second" },
        { "opened", &SVSoundbank::openSoundbankFile, one, "First" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SVSoundbank::setCatalogueChanged(false);
        // Both ways of adding must return the existing object with its new path and title, so
        // pointers to it that are held elsewhere stay current.
        EXPECT_EQ(c.add(pathOf(c.file)), entry);
        EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 1);
        EXPECT_EQ(textOrNull(entry->getFilePath()->getPosixPath()), c.file.string());
        EXPECT_EQ(textOrNull(entry->getTitle()), c.title);
        EXPECT_TRUE(SVSoundbank::isCatalogueChanged());
        EXPECT_EQ(SVSoundbank::findSoundbankForArchivePath(pathOf(c.file)), entry);
    }
}

TEST_F(SVSoundbankCatalogue, SettingThePresentPathDoesNothing)
{
    const Info info = { { "identifier", "org.example.samepath" }, { "title", "Same" } };
    const fs::path bank = packBank(folder, "same", &info);
    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(bank));
    ASSERT_NE(entry, nullptr);
    // The edited title serves as a marker: if the file were read again, "Same" would come back
    // from its Info.plist.
    entry->getInfoDictionary()->setObjectForKey(str("Edited"), str("title"));
    // Adding the bank set the flag, so it is cleared before the calls that must not set it.
    SVSoundbank::setCatalogueChanged(false);

    entry->setFilePath(pathOf(bank));  // another path object, the same path
    // A null path is ignored; the entry keeps both its path and its dictionary.
    entry->setFilePath(nullptr);
    EXPECT_EQ(textOrNull(entry->getTitle()), "Edited");
    EXPECT_FALSE(SVSoundbank::isCatalogueChanged());

    const fs::path moved = folder / "moved.svl";
    // The copy has the same content under a different path. Setting it must read the dictionary
    // again, which is seen by the edited title giving way to "Same".
    fs::copy_file(bank, moved);
    entry->setFilePath(pathOf(moved));
    EXPECT_EQ(textOrNull(entry->getTitle()), "Same");
    EXPECT_EQ(textOrNull(entry->getFilePath()->getPosixPath()), moved.string());
    EXPECT_TRUE(SVSoundbank::isCatalogueChanged());
}

TEST_F(SVSoundbankCatalogue, StatusAndTableColumnsByName)
{
    const Info info = { { "identifier", "com.fernquist.status" }, { "title", "Status" } };
    const fs::path bank = packBank(folder, "status", &info);
    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(bank));
    ASSERT_NE(entry, nullptr);
    struct Column {
        const char* selector;
        std::string expected;
    };
    // Only the status depends on whether the file is there. The other columns come from what the
    // entry has already loaded and must stay the same once the bank is gone.
    const auto columns = [&](const char* status) {
        return std::vector<Column> { { "getTitle", "Status" }, { "getIdentifier", "com.fernquist.status" },
            { "getVendorTitle", "Fernquist" }, { "getHelpText", "(null)" }, { "getStatusDescription", status } };
    };
    // "OK" has to come first, because the pass for "not found" deletes the bank and nothing brings
    // it back.
    for (const char* status : { "OK", "not found" }) {
        SCOPED_TRACE(status);
        if (std::string(status) == "not found")
            fs::remove(bank);
        for (const Column& column : columns(status)) {
            SCOPED_TRACE(column.selector);
            // The getter is called by its name, as text, with no further arguments. Its result is
            // read below from slot 0 of the invocation's arguments.
            GNMethodInvocation* call
                = GNMethodInvocation::createWithTargetSelectorAndSignature(entry, column.selector, "@", nullptr);
            // A fatal check, since after a failed call slot 0 would hold no result to read.
            ASSERT_TRUE(call->invoke());
            EXPECT_EQ(textOrNull(GNGetMethodInvocationArgument<GNString*>(call->getArguments(), 0)), column.expected);
        }
    }
}

TEST_F(SVSoundbankCatalogue, RemovingAnEntryMarksTheCatalogueChanged)
{
    const Info info = { { "identifier", "org.example.removed" }, { "title", "Removed" } };
    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(packBank(folder, "removed", &info)));
    ASSERT_NE(entry, nullptr);
    // This entry was never added to the catalogue, so removing it must report false and leave the
    // flag alone.
    GNRef<SVSoundbank> stranger = SVSoundbank::allocAndInit();
    SVSoundbank::setCatalogueChanged(false);
    EXPECT_FALSE(SVSoundbank::removeSoundbank(stranger));
    EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
    // The entry is not used after this line, since the catalogue may have held the last reference
    // to it.
    EXPECT_TRUE(SVSoundbank::removeSoundbank(entry));
    EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 0);
    EXPECT_TRUE(SVSoundbank::isCatalogueChanged());
}

TEST_F(SVSoundbankCatalogue, SavedCatalogueIsWrittenOnlyAfterAChange)
{
    GNPreferences* preferences = useTestPreferences();
    GNString* key = str("SVSoundbankPreferences");
    // Storing null clears the key. A value left over from before would make the check for an
    // unwritten catalogue fail.
    preferences->setObjectForKey(nullptr, key);
    const Info info = { { "identifier", "org.example.saved" }, { "title", "Saved" } };
    SVSoundbank::addSoundbankArchive(pathOf(packBank(folder, "saved", &info)));

    // Adding the bank marked the catalogue as changed. Clearing the flag while the entry stays
    // shows that saving goes by the flag and not by whether there are entries.
    SVSoundbank::setCatalogueChanged(false);
    SVSoundbank::saveCatalogueIfChanged();
    EXPECT_EQ(preferences->getObjectForKey(key), nullptr);
    SVSoundbank::setCatalogueChanged(true);
    SVSoundbank::saveCatalogueIfChanged();
    // A successful save clears the flag itself, so a second call would have nothing to write.
    EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
    auto* stored = dynamic_cast<GNData*>(preferences->getObjectForKey(key));
    ASSERT_NE(stored, nullptr);
    GNList* decoded = SVSoundbank::decodeCatalogueData(stored);
    ASSERT_NE(decoded, nullptr);
    // Fatal, because the next line takes the element at index 0.
    ASSERT_EQ(decoded->getCount(), 1);
    auto* entry = static_cast<SVSoundbank*>(decoded->getObjectAtIndex(0));
    EXPECT_EQ(textOrNull(entry->getTitle()), "Saved");
    EXPECT_EQ(textOrNull(entry->getFilePath()->getPosixPath()), (folder / "saved.svl").string());
    preferences->setObjectForKey(nullptr, key);
}

TEST_F(SVSoundbankCatalogue, DamagedStoredCataloguesChangeNothing)
{
    GNPreferences* preferences = useTestPreferences();
    GNString* key = str("SVSoundbankPreferences");
    const Info info = { { "identifier", "org.example.kept" }, { "title", "Kept" } };
    // This one entry must come through each row untouched, as the same object and not as an equal
    // copy.
    SVSoundbank* kept = SVSoundbank::addSoundbankArchive(pathOf(packBank(folder, "kept", &info)));
    // This makes well-formed archives with the wrong content, so that those rows are refused for
    // the type of what they hold and not for unreadable bytes.
    const auto dataOf = [](GNObject* root) { return GNKeyValueArchiver::create()->getDataForRootObject(root); };
    GNData* good = SVSoundbank::createCatalogueData();
    GNList* withStranger = GNList::create();
    withStranger->addObject(GNUndoManager::allocAndInit().get());
    GNList* withString = GNList::create();
    withString->addObject(str("not a soundbank"));
    struct Case {
        const char* what;
        GNObject* stored;
        const char* logged;
    };
    // The garbage is 9 bytes long: two control bytes and the seven letters of "garbage". The log
    // texts tell two refusals apart: a root that gives no list at all, and a list that can be read
    // but whose first element is of another kind. In the first two rows the log is not checked.
    const Case cases[] = {
        { "nothing stored", nullptr, nullptr },
        { "a string", str("catalogue"), nullptr },
        { "garbage bytes", GNData::createWithBytes("\x01\x02garbage", 9), "no list of soundbanks" },
        { "cut in half", GNData::createWithBytes(good->bytes(), good->getLength() / 2), "no list of soundbanks" },
        { "a foreign class", dataOf(withStranger), "no list of soundbanks" },
        { "a list of strings", dataOf(withString), "entry 0 is no soundbank" },
        { "a dictionary", dataOf(GNDictionary::create()), "no list of soundbanks" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A capture for each row, so that a message from an earlier row cannot satisfy this one's
        // check.
        LogCapture log;
        preferences->setObjectForKey(c.stored, key);
        SVSoundbank::setCatalogueChanged(false);
        EXPECT_EQ(SVSoundbank::restoreCatalogue(), 0);
        // Fatal, so that index 0 is read only when the list still has its entry.
        ASSERT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 1);
        EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getObjectAtIndex(0), kept);
        EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
    }
    preferences->setObjectForKey(nullptr, key);
}

// The first run adds a bank and saves the catalogue into the preferences
// file named by the argument; the second, a new process, restores it and
// tells what the pool finds.
GN_TEST_CHILD(SoundbankCatalogueRun)
{
    // The child runs without the fixture and needs an autorelease pool of its own. Declared first,
    // it is destroyed last, after the other locals.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The path is set before the shared preferences are first fetched, so that they work on the
    // test's file.
    GNPreferences::setPreferencesFilePath(pathOf(arguments.at(1)));
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (arguments.at(0) == "save") {
        SVSoundbank* entry = SVSoundbank::addSoundbankArchive(pathOf(arguments.at(2)));
        // An exit code of its own for a bank that could not be added; the parent expects 0.
        if (!entry)
            return 2;
        SVSoundbank::saveCatalogueIfChanged();
        // The file must hold the catalogue before this process ends, since the second run shares
        // nothing else with it.
        preferences->writeToStore();
        return 0;
    }
    // From here on the third argument is an identifier, while the "save" run takes the path of the
    // bank there. This process has registered nothing itself, so an archive found in the pool can
    // only come from the restored catalogue.
    const int32_t restored = SVSoundbank::restoreCatalogue();
    GNFileArchive* archive = SVSourceWavePool::getSharedInstance()->getArchiveForIdentifier(str(arguments.at(2).c_str()));
    SVSoundbank* entry = SVSoundbank::findSoundbankWithIdentifier(str(arguments.at(2).c_str()));
    // One line with the count, the archive's path, the title and the kind, separated by spaces,
    // with "-" for each text that is missing. A full success ends in "Restart maker".
    sendLineToParent(std::to_string(restored) + " " + (archive ? textOrNull(archive->getFilePath()->getPosixPath()) : "-")
        + " " + (entry ? textOrNull(entry->getTitle()) : "-") + " " + (entry && entry->isMemberOfClassWithName("SVMakerSoundbank") ? "maker" : "-"));
    return 0;
}

TEST_F(SVSoundbankCatalogue, RegisteredArchivesAreFoundAfterARestart)
{
    // The identifier has the maker's prefix, so the test also shows that the entry's class
    // survives the restart and not only its texts.
    const Info info = { { "identifier", "com.quintara.restart" }, { "title", "Restart" } };
    const fs::path bank = packBank(folder, "restart", &info);
    const fs::path preferences = folder / "Preferences.plist";
    {
        TestChildProcess save("SoundbankCatalogueRun", { "save", preferences.string(), bank.string() });
        // The first process must have ended before the second starts, or the preferences file
        // could be read before it is written.
        EXPECT_EQ(save.wait(), 0);
    }
    ASSERT_TRUE(fs::exists(preferences));
    TestChildProcess restore("SoundbankCatalogueRun", { "restore", preferences.string(), "com.quintara.restart" });
    EXPECT_EQ(restore.readLine(), "1 " + bank.string() + " Restart maker");
    EXPECT_EQ(restore.wait(), 0);
}

// Building an archive from a folder, with the alert and the save panel
// answered by script.
struct BuildScript {
    int32_t alertAnswer = 0;       // 0 "OK", 1 "Cancel"
    std::string chosenPath;        // empty: the save panel is cancelled
    std::vector<std::string> alerts;
    int savePanels = 0;
};

// The alert and the save panel are set as plain function pointers that carry no context, so they
// reach the running test's script through this global. It is null outside a building test, and the
// two functions must not be called then.
BuildScript* gScript = nullptr;

int32_t scriptedAlert(GNString* message, GNString* button1, GNString* button2)
{
    // The buttons are noted with the message, so an alert with a single button shows as
    // "[OK|(null)]".
    gScript->alerts.push_back(textOrNull(message) + " [" + textOrNull(button1) + "|" + textOrNull(button2) + "]");
    // An alert without a second button can only be answered with 0, whatever the script says. The
    // failure message is therefore never cancelled.
    return button2 ? gScript->alertAnswer : 0;
}

GNFilePath* scriptedSavePanel(GNFileType* fileType)
{
    // Counted before the answer, so a cancelled panel counts as shown.
    ++gScript->savePanels;
    EXPECT_EQ(fileType, SVSoundbank::getFileType());
    return gScript->chosenPath.empty() ? nullptr : pathOf(gScript->chosenPath);
}

class SVSoundbankArchiveBuilding : public SVSoundbankCatalogue {
protected:
    void SetUp() override
    {
        SVSoundbankCatalogue::SetUp();
        // The pointer goes to the member itself, so a test may assign a whole new script to it
        // between rows and the functions see the new values.
        gScript = &script;
        SVSoundbank::setAlertFunction(&scriptedAlert);
        SVSoundbank::setSavePanelFunction(&scriptedSavePanel);
        content = folder / "Funk Phrases";
        writeInfo(content / "Info.plist", { { "identifier", "org.example.built" }, { "title", "Funk Phrases" } });
        fs::create_directories(content / "Bass");
        // The length is given because the text contains a zero byte: without it only the 4 bytes
        // of "RIFF" would be written. The full 12 are "RIFF", three binary bytes, a space and
        // "bass", which shows whether binary content is packed unchanged.
        std::ofstream(content / "Bass" / "slap.wav", std::ios::binary) << std::string("RIFF\0\x01\xff bass", 12);
        std::ofstream(content / "Bass" / "slap.svd", std::ios::binary) << "notes";
        std::ofstream(content / "readme.txt") << "free to use";
    }
    void TearDown() override
    {
        // The functions are reset along with the global they depend on, so no later test can reach
        // this fixture's script.
        SVSoundbank::setAlertFunction(nullptr);
        SVSoundbank::setSavePanelFunction(nullptr);
        gScript = nullptr;
        SVSoundbankCatalogue::TearDown();
    }

    // The files of a folder with their bytes, by path below it.
    static std::map<std::string, std::string> filesBelow(const fs::path& root)
    {
        std::map<std::string, std::string> files;
        // Only regular files count, so an empty folder leaves no mark in the map. The keys are
        // relative, as in "Bass/slap.wav", which lets trees in different places be compared
        // directly.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files[fs::relative(entry.path(), root).string()]
                    = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return files;
    }

    // Everything in the folder of the built archive, by name.
    std::vector<std::string> namesBeside(const fs::path& archive)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(archive.parent_path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    BuildScript script;
    fs::path content;
};

TEST_F(SVSoundbankArchiveBuilding, ArchiveHoldsTheFolderAndReadsBackWithGnfa)
{
    // Taken before the unwanted files are added, so it holds exactly what the archive should
    // contain.
    const auto expected = filesBelow(content);
    // Left out: the version-control folder, a dot-file, a link out of the
    // folder, a pipe and an empty file.
    fs::create_directories(content / "CVS");
    std::ofstream(content / "CVS" / "Entries") << "/slap.wav/1.1/";
    std::ofstream(content / "Bass" / ".DS_Store") << "finder";
    std::ofstream(folder / "secret.txt") << "outside";
    fs::create_symlink(folder / "secret.txt", content / "Bass" / "outside.txt");
    // This link leads to the folder that holds the content folder itself, so a packer that
    // followed it would come back to its own source again and again.
    fs::create_directory_symlink(folder.path(), content / "up");
    // Nobody writes to the pipe, so a packer that opened it like a file would wait for ever.
    ASSERT_EQ(mkfifo((content / "pipe").c_str(), 0600), 0);
    std::ofstream(content / "empty.txt");
    // The archive gets a folder to itself, so the listing of names beside it shows any work file
    // left over from the build.
    fs::create_directories(folder / "out");
    script.chosenPath = (folder / "out" / "Funk Phrases.svl").string();

    LogCapture log;
    GNFilePath* built = SVSoundbank::createArchiveFromFolder(pathOf(content));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(textOrNull(built->getPosixPath()), script.chosenPath);
    EXPECT_EQ(script.alerts,
        std::vector<std::string> { "Going to create a public domain soundbank with name Funk Phrases. [OK|Cancel]" });
    EXPECT_EQ(namesBeside(script.chosenPath), std::vector<std::string> { "Funk Phrases.svl" });
    EXPECT_TRUE(log.contains("/Bass/slap.wav"));
    const std::string links = "Skipped: cannot pack the symbolic link ";
    for (const std::string& skipped : { links + (content / "Bass" / "outside.txt").string(),
             links + (content / "up").string(), "Skipped: cannot pack " + (content / "pipe").string() + ": not a file",
             "Skipped: cannot pack the empty file " + (content / "empty.txt").string() }) {
        EXPECT_TRUE(log.contains(skipped)) << skipped;
    }

    // The archive is read by the separate command-line program, so the result does not rest only
    // on the process that wrote it.
    const ProgramRun listed = runProgram({ GN_GNFA_PROGRAM, "list", script.chosenPath });
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const char* path : { "/Info.plist", "/Bass/slap.wav", "/Bass/slap.svd", "/readme.txt" })
        EXPECT_NE(listed.output.find(path), std::string::npos) << path;
    // These parts are looked for in the whole output, so no file that is meant to be packed may
    // have one of them in its name.
    for (const char* path : { "CVS", "DS_Store", "outside", "secret", "pipe", "empty" })
        EXPECT_EQ(listed.output.find(path), std::string::npos) << path;
    const fs::path extracted = folder / "extracted";
    const ProgramRun extract = runProgram({ GN_GNFA_PROGRAM, "extract", script.chosenPath, extracted.string() });
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    // Comparing the whole maps finds lost files, extra files and changed bytes alike.
    EXPECT_EQ(filesBelow(extracted), expected);

    // The catalogue reads the bank's Info.plist and adds it.
    GNDictionary* info = SVSoundbank::readInfoDictionary(built);
    ASSERT_NE(info, nullptr);
    SVSoundbank* entry = SVSoundbank::addSoundbankArchive(built);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(textOrNull(entry->getTitle()), "Funk Phrases");
    EXPECT_EQ(textOrNull(entry->getIdentifier()), "org.example.built");
}

TEST_F(SVSoundbankArchiveBuilding, CancelOrFailureWritesNothing)
{
    const fs::path target = folder / "out" / "bank.svl";
    fs::create_directories(target.parent_path());
    // The target already exists, so a build that writes to it too early is caught by its content.
    std::ofstream(target) << "an older file";
    struct Case {
        const char* what;
        int32_t alertAnswer;
        std::string chosenPath;
        const char* badName;  // a file whose name no archive entry can take
        int savePanels;
        size_t alerts;
    };
    // The first alert is the question before the build and the second reports a failure. A cancel
    // at the question thus gives 1 alert and no panel, a cancel at the panel 1 and 1, and a failed
    // build 2 alerts after 1 panel.
    const Case cases[] = {
        { "Cancel at the alert", 1, target.string(), nullptr, 0, 1 },
        { "Cancel at the save panel", 0, "", nullptr, 1, 1 },
        { "a name no entry takes", 0, target.string(), "back\\slash", 1, 2 },
        { "a folder that does not exist", 0, (folder / "missing" / "bank.svl").string(), nullptr, 1, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The values go by the order of the members: answer, path, no alerts yet, no panels yet.
        // The counts therefore start at zero in each row.
        script = BuildScript { c.alertAnswer, c.chosenPath, {}, 0 };
        // A backslash is an ordinary character in a POSIX file name, so the file can be created
        // although the archive refuses its name.
        if (c.badName)
            std::ofstream(content / c.badName) << "bytes";
        LogCapture log;
        EXPECT_EQ(SVSoundbank::createArchiveFromFolder(pathOf(content)), nullptr);
        EXPECT_EQ(script.savePanels, c.savePanels);
        // Fatal, because the second alert is read by its index below.
        ASSERT_EQ(script.alerts.size(), c.alerts);
        if (c.alerts == 2) {
            EXPECT_EQ(script.alerts[1], "Creating archive failed. [OK|(null)]");
            EXPECT_TRUE(log.contains("Copy failed."));
        }
        // The older file stays whole, and no work file is left beside it.
        EXPECT_EQ(namesBeside(target), std::vector<std::string> { "bank.svl" });
        EXPECT_EQ(filesBelow(target.parent_path()).at("bank.svl"), "an older file");
        // The missing target folder must not be created as a side effect of the failed build.
        EXPECT_FALSE(fs::exists(folder / "missing"));
        // Removed again, so that the next row fails for its own reason and not because of this
        // name.
        if (c.badName)
            fs::remove(content / c.badName);
    }
}

TEST_F(SVSoundbankArchiveBuilding, FolderWithoutInfoAsksNothing)
{
    // A usable path is ready, so if the panel were asked after all, an archive could be written
    // and the last check would find it.
    script.chosenPath = (folder / "bank.svl").string();
    const fs::path bare = folder / "bare";
    fs::create_directories(bare);
    std::ofstream(bare / "phrase.wav") << "bytes";
    const fs::path damaged = folder / "damaged";
    fs::create_directories(damaged);
    std::ofstream(damaged / "Info.plist") << "<plist><dict><key>title";
    const fs::path linked = folder / "linked";
    fs::create_directories(linked);
    // The link leads to a valid Info.plist, so the refusal shows that the link itself is not
    // accepted.
    fs::create_symlink(content / "Info.plist", linked / "Info.plist");
    // The last two sources are a path that does not exist and a plain file in place of a folder.
    for (const fs::path& source : { bare, damaged, linked, folder / "missing", content / "readme.txt" }) {
        SCOPED_TRACE(source.string());
        EXPECT_EQ(SVSoundbank::createArchiveFromFolder(pathOf(source)), nullptr);
    }
    // Checked once after the loop, since nothing resets the script between the sources: a single
    // question for one of them would show here.
    EXPECT_TRUE(script.alerts.empty());
    EXPECT_EQ(script.savePanels, 0);
    EXPECT_FALSE(fs::exists(folder / "bank.svl"));
}

} // namespace
