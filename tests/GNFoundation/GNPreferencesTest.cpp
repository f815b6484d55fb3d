/*
 * Checks how GNPreferences loads, announces, writes and protects its store, in three file forms
 * and in the registry. A case sets the class-wide path, makes a preferences object, changes
 * values, and writes either at once with writeToStore() or through the notification center's idle
 * pass; a second object on the same path then shows what was really stored. LinePreferences swaps
 * the coding for plain text, which makes damage and write counts easy to check. Paths, registry
 * backend and the list of storable classes outlast a case, so cases set them anew or put them
 * back.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Preferences whose file form is "key=value" lines of strings, standing in
// for the archive forms; it counts its writes.
class LinePreferences : public GNPreferences {
    GN_DECLARE_CLASS(LinePreferences)
public:
    // Counts encodings and not replaced files: a write that finds its bytes already in the store
    // still raises it.
    int writes = 0;

protected:
    // Fails as a whole: the first line without '=' sets the error text and answers null, and the
    // lines read before it are dropped. Empty data gives an empty dictionary. The line is split at
    // its first '=', so "a=b=c" stores "b=c" under "a".
    GNDictionary* decodeDictionaryFromData(GNData* data, std::string* error) override
    {
        GNDictionary* dictionary = GNDictionary::create();
        // The length is passed along, so the bytes need no terminator.
        std::istringstream lines(std::string(static_cast<const char*>(data->bytes()), data->getLength()));
        std::string line;
        while (std::getline(lines, line)) {
            size_t equals = line.find('=');
            if (equals == std::string::npos) {
                *error = "a line without '='";
                return nullptr;
            }
            // The value comes first and the key second. For "color=blue" the '=' is at 5, so
            // substr(6) is "blue" and substr(0, 5) is "color".
            dictionary->setObjectForKey(GNString::createWithCString(line.substr(equals + 1).c_str()),
                GNString::createWithCString(line.substr(0, equals).c_str()));
        }
        return dictionary;
    }
    // Writes a line for each key, in the order getKeys() answers them. Values go out as their
    // description, so a number 9 becomes "9" and would be read back as a string. It has no failure
    // of its own, which is why the error parameter stays unnamed.
    GNData* encodeDataFromDictionary(GNDictionary* dictionary, std::string*) override
    {
        ++writes;
        std::string text;
        GNList* keys = dictionary->getKeys();
        for (int32_t index = 0; index < keys->getCount(); ++index) {
            GNObject* key = keys->getObjectAtIndex(index);
            text += std::string(static_cast<GNString*>(key)->getCString()) + "="
                + dictionary->getObjectForKey(key)->getObjectDescription()->getCString() + "\n";
        }
        return GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()));
    }
};

GN_DEFINE_CLASS(LinePreferences, GNPreferences) { }

// Collects the key named by each notification in order of arrival, so the size of the list is the
// number of announcements. It relies on user info that holds a string under "key" and does not
// check for either.
class PreferencesObserver : public GNObject {
    GN_DECLARE_CLASS(PreferencesObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        keys.push_back(static_cast<GNString*>(notification->getUserInfo()->getObjectForKey(
                                                  GNString::createWithCString("key")))
                           ->getCString());
    }
    std::vector<std::string> keys;
};

GN_DEFINE_CLASS(PreferencesObserver, GNObject) { }

// A value that cannot be coded: it says so through its coder, or raises.
class UncodableValue : public GNObject {
    GN_DECLARE_CLASS(UncodableValue)
public:
    bool supportsKeyValueCoding() override { return false; }
    // Both ways of failing carry the same text, so one expected log line serves for both. Raising
    // leaves the method at once; the coder's error message is set only when `raises` is false.
    void encodeWithCoder(GNCoder* coder) override
    {
        if (raises)
            GNException::raiseWithFormat("GNInvalidArgumentException", "this value cannot be coded");
        coder->setErrorMessage(GNString::createWithCString("this value cannot be coded"));
    }
    bool raises = false;
};

GN_DEFINE_CLASS(UncodableValue, GNObject) { }

// A setting whose owner adds its class to the preferences' class-wide list;
// it codes its level in every form.
class ListedSetting : public GNObject {
    GN_DECLARE_CLASS(ListedSetting)
public:
    void encodeWithCoder(GNCoder* coder) override
    {
        // The base class codes its part first, and initWithCoder() reads in the same order. A
        // further field has to be added at the same place in both methods.
        GNObject::encodeWithCoder(coder);
        coder->encodeFloat(level);
    }
    void initWithCoder(GNCoder* coder) override
    {
        GNObject::initWithCoder(coder);
        level = coder->decodeFloat();
    }
    float level = 0;
};

GN_DEFINE_CLASS(ListedSetting, GNObject)
{
    // Makes the level known by name in the class description, beside the unnamed float that
    // encodeWithCoder() writes.
    declaration.attribute("level", &ListedSetting::level);
}

// The same, but nobody lists its class.
class UnlistedSetting : public GNObject {
    GN_DECLARE_CLASS(UnlistedSetting)
};

GN_DEFINE_CLASS(UnlistedSetting, GNObject) { }

namespace {

// The string belongs to the autorelease pool in place, so callers do not release it.
GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// First in the file: later cases set a path.
TEST(GNPreferencesShared, NullBeforeAPathIsSet)
{
    EXPECT_EQ(GNPreferences::getSharedPreferences(), nullptr);
}

// Gives a case a folder root and points the class-wide path at "Orvo.prefs" in it. Cases on
// another stored form set their own path on top of that.
class PreferencesFixture : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        path = folders.getRoot() + "/Orvo.prefs";
        GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(path.c_str())));
    }

    void writeFile(const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a preferences object reads it. Earlier contents are replaced.
        std::ofstream(path) << text;
    }
    // A file that cannot be opened reads as empty text, so a comparison with non-empty text also
    // proves that the file exists.
    std::string readFile(const std::string& name)
    {
        std::ifstream file(name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Call it after writeFile(), so that the stored text is there to be loaded.
    LinePreferences* makePreferences() { return LinePreferences::create(); }

    UserFoldersScope folders;
    std::string path;
};

TEST_F(PreferencesFixture, LoadsTheStoredValues)
{
    writeFile("color=blue\nlevels=30\n");
    LinePreferences* preferences = makePreferences();
    EXPECT_EQ(std::string(static_cast<GNString*>(preferences->getObjectForKey(str("color")))->getCString()), "blue");
    EXPECT_EQ(preferences->getObjectForKey(str("absent")), nullptr);
    // A missing key gives null for an object, 0 for an int and false for a bool, without an
    // exception.
    EXPECT_EQ(preferences->getIntForKey(str("absent")), 0);
    EXPECT_FALSE(preferences->getBoolForKey(str("absent")));
}

TEST_F(PreferencesFixture, AMissingFileGivesDefaultsWithoutAMessage)
{
    LogCapture log;
    LinePreferences* preferences = makePreferences();
    EXPECT_EQ(preferences->getObjectForKey(str("color")), nullptr);
    // No file yet is an ordinary start and, unlike a damaged one, is not reported.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PreferencesFixture, ADamagedFileIsKeptAsideAndNotOverwritten)
{
    // The first line is well formed and the second has no '=', so the decoder fails after it has
    // already taken in the color.
    writeFile("color=blue\ngarbage\n");
    LogCapture log;
    LinePreferences* preferences = makePreferences();
    // Nothing of a damaged store is used, not even the color that came before the bad line.
    EXPECT_EQ(preferences->getObjectForKey(str("color")), nullptr);  // defaults
    // The message is compared as it is logged, spelling included.
    EXPECT_TRUE(log.contains("Preferences could not be decodeded: a line without '='"));
    EXPECT_TRUE(log.contains("The damaged preferences were kept as"));
    // The backup holds the damaged contents; the next write makes a new file.
    std::vector<std::string> names, kept;
    ASSERT_TRUE(PlatformFileSystem::listDirectory(folders.getRoot(), &names));
    // A backup is recognised by a name that starts with the store's name and goes on after it;
    // rfind() from position 0 is a test for that prefix.
    for (const std::string& name : names)
        if (name != "Orvo.prefs" && name.rfind("Orvo.prefs", 0) == 0)
            kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(folders.getRoot() + "/" + kept[0]), "color=blue\ngarbage\n");
    preferences->setObjectForKey(str("red"), str("color"));
    preferences->writeToStore();
    // The new file holds only the value set since, and nothing taken over from the damaged one.
    EXPECT_EQ(readFile(path), "color=red\n");
    EXPECT_EQ(readFile(folders.getRoot() + "/" + kept[0]), "color=blue\ngarbage\n");
}

TEST_F(PreferencesFixture, AnUnreadableStoreIsKeptAsideInsteadOfEndingTheProgram)
{
    ASSERT_TRUE(PlatformFileSystem::createDirectory(path));  // exists, but reads as no file
    LogCapture log;
    LinePreferences* preferences = makePreferences();
    EXPECT_EQ(preferences->getObjectForKey(str("color")), nullptr);
    EXPECT_TRUE(log.contains("Cannot read preferences."));
    EXPECT_TRUE(log.contains("The damaged preferences were kept as"));
    // What stood at the path has been moved away, which leaves the name free for a new store.
    EXPECT_FALSE(PlatformFileSystem::exists(path));
}

TEST_F(PreferencesFixture, ChangesAreAnnouncedEachAndWrittenOncePerIdlePass)
{
    LinePreferences* preferences = makePreferences();
    PreferencesObserver* observer = PreferencesObserver::create();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Registered for this preferences object as sender, under the name of the change notification.
    center->addObserver(observer, GNPreferences::getDidChangeNotificationName(), preferences);
    for (int i = 0; i < 10; ++i)
        preferences->setObjectForKey(GNNumber::createWithInt(i), str("level"));
    EXPECT_TRUE(observer->keys.empty());  // nothing before the idle pass
    EXPECT_EQ(preferences->writes, 0);
    center->fireQueuedNotifications();
    // Ten changes of one key are announced ten times, but the pass writes only once, with the last
    // value, 9.
    EXPECT_EQ(observer->keys.size(), 10u);
    EXPECT_EQ(preferences->writes, 1);
    EXPECT_EQ(readFile(path), "level=9\n");
    EXPECT_EQ(preferences->getIntForKey(str("level")), 9);

    // The same value again: nothing with the if-changed form.
    preferences->setObjectForKeyIfChanged(GNNumber::createWithInt(9), str("level"));
    // Setting null for a key that is absent changes nothing either, so it must neither announce
    // nor ask for a write.
    preferences->setObjectForKeyIfChanged(nullptr, str("absent"));
    center->fireQueuedNotifications();
    EXPECT_EQ(observer->keys.size(), 10u);
    EXPECT_EQ(preferences->writes, 1);
    // The plain form does not compare: an equal value is announced and written again, taking the
    // counts from 10 to 11 and from 1 to 2.
    preferences->setObjectForKey(GNNumber::createWithInt(9), str("level"));
    center->fireQueuedNotifications();
    EXPECT_EQ(observer->keys.size(), 11u);
    EXPECT_EQ(preferences->writes, 2);
    // The default center outlives this case, so the observer is taken out of it here.
    center->removeObserver(observer, nullptr, nullptr);
}

// An unsynced write, which no change of a value may have asked for (here the
// store file went away), is synced by the next idle pass, in place.
TEST_F(PreferencesFixture, TheIdlePassSyncsAnUnsyncedWrite)
{
    LinePreferences* preferences = makePreferences();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    preferences->setObjectForKey(str("blue"), str("color"));
    center->fireQueuedNotifications();
    ASSERT_EQ(preferences->writes, 1);
    // With the file gone, the next write has to create it although no value changed, so nothing
    // but that write can have asked for the idle pass checked below.
    ASSERT_TRUE(PlatformFileSystem::removeFile(path));

    preferences->writeToStoreUnsynced();
    EXPECT_EQ(preferences->writes, 2);
    EXPECT_EQ(readFile(path), "color=blue\n");
    struct stat unsynced {};
    // Remembers the inode of the unsynced file; a write that renames a new file over it would show
    // a different one.
    ASSERT_EQ(::stat(path.c_str(), &unsynced), 0);
    center->fireQueuedNotifications();
    // The pass encodes once more, raising the count from 2 to 3, and then finds the same bytes in
    // the file.
    EXPECT_EQ(preferences->writes, 3);
    struct stat synced {};
    ASSERT_EQ(::stat(path.c_str(), &synced), 0);
    EXPECT_EQ(synced.st_ino, unsynced.st_ino);  // synced where it is, not written again
    center->fireQueuedNotifications();
    EXPECT_EQ(preferences->writes, 3);  // asked once
}


// The stored forms: the file's extension picks the form, a registry path
// takes precedence over the file. Each form keeps what is stored, and a
// ".plist" file is readable text.
TEST_F(PreferencesFixture, TheThreeFileFormsAndTheRegistryKeepTheValues)
{
    // Keeps the registry form in memory, so the case does not depend on a registry of the
    // platform.
    PlatformRegistry::useBackend("memory");
    struct FormCase {
        const char* name;
        const char* fileName;       // null: the registry form
        const char* textInFile;     // a text the file holds, or null
    };
    const FormCase cases[] = {
        { "old-style text", "Orvo.plist", "level" },
        { "XML", "Orvo.xml", "<?xml" },
        { "binary object graph", "Orvo.prefs", nullptr },
        { "registry", nullptr, nullptr },
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.fileName ? folders.getRoot() + "/" + c.fileName : std::string();
        if (c.fileName) {
            // Has to be cleared for a file form, since a registry path still set would win over
            // the file.
            GNPreferences::setPreferencesRegistryPath(nullptr);
            GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(file.c_str())));
        } else {
            // The file path of the previous form is still set here; the registry path takes
            // precedence over it.
            GNPreferences::setPreferencesRegistryPath(str("HKEY_CURRENT_USER\\Software\\Orvo\\Preferences"));
        }
        GNPreferences* writer = GNPreferences::create();
        writer->setObjectForKey(GNNumber::createWithInt(30), str("level"));
        writer->setObjectForKey(str("blue"), str("color"));
        writer->setObjectForKey(GNList::createWithObjects(str("a"), str("b")), str("recent"));
        writer->writeToStore();
        if (c.textInFile) {
            EXPECT_NE(readFile(file).find(c.textInFile), std::string::npos) << readFile(file);
        }

        // A new object, so that the values come from the store and not from the writer's memory.
        GNPreferences* reader = GNPreferences::create();
        EXPECT_EQ(reader->getIntForKey(str("level")), 30);
        // The checked cast also proves that the value came back as its own class, not merely as
        // some object.
        auto* color = dynamic_cast<GNString*>(reader->getObjectForKey(str("color")));
        ASSERT_NE(color, nullptr);
        EXPECT_STREQ(color->getCString(), "blue");
        auto* recent = dynamic_cast<GNList*>(reader->getObjectForKey(str("recent")));
        ASSERT_NE(recent, nullptr);
        EXPECT_EQ(recent->getCount(), 2);
    }
    // The path is class-wide; left set, it would send the file cases that follow to the registry.
    GNPreferences::setPreferencesRegistryPath(nullptr);
}

// The store keeps only what its readers make again: paths and the classes an
// owner lists come back in every form; a value holding any other class is
// refused with a log line and the rest of the store still reads back whole.
TEST_F(PreferencesFixture, KeepsOnlyValuesItsReadersMakeAgain)
{
    PlatformRegistry::useBackend("memory");
    // Adds to a class-wide list, so the class stays storable in the cases that run later.
    GNPreferences::allowStoredClassname("ListedSetting");
    const char* forms[] = { "Orvo.plist", "Orvo.xml", "Orvo.prefs", nullptr /* registry */ };
    for (const char* fileName : forms) {
        SCOPED_TRACE(fileName ? fileName : "registry");
        if (fileName) {
            GNPreferences::setPreferencesRegistryPath(nullptr);
            std::string file = folders.getRoot() + "/" + fileName;
            GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(file.c_str())));
        } else {
            GNPreferences::setPreferencesRegistryPath(str("HKEY_CURRENT_USER\\Software\\Orvo\\Kept"));
        }
        GNPreferences* writer = GNPreferences::create();
        ListedSetting* listed = ListedSetting::create();
        // 0.75 is exact in binary and differs from the default 0, so the reader can compare with
        // plain equality and a lost level would show.
        listed->level = 0.75f;
        EXPECT_TRUE(writer->setObjectForKey(GNFilePath::createWithPosixPath(str("/tmp/some folder")), str("path")));
        EXPECT_TRUE(writer->setObjectForKey(listed, str("listed")));
        // The check looks into containers, and a listed class passes there as it does alone.
        EXPECT_TRUE(writer->setObjectForKey(GNList::createWithObjects(str("a"), listed), str("listedInList")));

        struct Refused {
            const char* key;
            GNObject* value;
        };
        // Puts the unlisted class in each position the check must reach: by itself, in a list, as
        // a dictionary's value, as its key, and two lists deep. createWithObjectsAndKeys() takes
        // the object before its key.
        const Refused refused[] = {
            { "alone", UnlistedSetting::create() },
            { "inList", GNList::createWithObjects(str("a"), UnlistedSetting::create()) },
            { "asDictionaryValue", GNDictionary::createWithObjectsAndKeys(UnlistedSetting::create(), str("k")) },
            { "asDictionaryKey", GNDictionary::createWithObjectsAndKeys(str("v"), UnlistedSetting::create()) },
            { "deep", GNList::createWithObjects(GNList::createWithObjects(UnlistedSetting::create())) },
        };
        writer->setObjectForKey(str("kept"), str("alone"));  // a refused value leaves the old one
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.key);
            LogCapture log;
            // canStoreObject() gives the same answer beforehand that setObjectForKey() then acts
            // on.
            EXPECT_FALSE(writer->canStoreObject(r.value));
            EXPECT_FALSE(writer->setObjectForKey(r.value, str(r.key)));
            // The message names the class that is refused and not the container around it: for
            // "inList" it is UnlistedSetting, not GNList.
            EXPECT_TRUE(log.contains("The preferences cannot keep an object of class UnlistedSetting under "
                + std::string(r.key) + "; nothing is stored."));
        }
        writer->writeToStore();

        // Opened only now, so that it holds the reader's messages and none of the refusals above.
        LogCapture readLog;
        GNPreferences* reader = GNPreferences::create();
        auto* path = dynamic_cast<GNFilePath*>(reader->getObjectForKey(str("path")));
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(path->getPosixPath()->getCString(), "/tmp/some folder");
        auto* readListed = dynamic_cast<ListedSetting*>(reader->getObjectForKey(str("listed")));
        ASSERT_NE(readListed, nullptr);
        EXPECT_EQ(readListed->level, 0.75f);
        auto* list = dynamic_cast<GNList*>(reader->getObjectForKey(str("listedInList")));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->getCount(), 2);
        EXPECT_NE(dynamic_cast<ListedSetting*>(list->getObjectAtIndex(1)), nullptr);
        EXPECT_STREQ(static_cast<GNString*>(reader->getObjectForKey(str("alone")))->getCString(), "kept");
        // "alone" is left out because it still holds the older value "kept"; the other keys never
        // had one.
        for (const Refused& r : refused)
            if (std::string(r.key) != "alone")
                EXPECT_EQ(reader->getObjectForKey(str(r.key)), nullptr) << r.key;
        // One value the reader could not make again would have cost the whole store, so neither
        // the decoding message nor the one about a backup may appear.
        EXPECT_FALSE(readLog.contains("decodeded"));
        EXPECT_FALSE(readLog.contains("kept as"));
    }
    GNPreferences::setPreferencesRegistryPath(nullptr);
}

// Strings come back byte for byte, whatever white space they hold.
TEST_F(PreferencesFixture, StringsKeepTheirWhiteSpaceInEveryFileForm)
{
    // Includes strings made of white space alone, which a reader that trims would lose, and one
    // with the characters that XML gives a meaning of its own.
    const char* texts[] = { "two\nlines", "\ttabbed\t", "runs   of    spaces", "  leading and trailing  ",
        "\r\n", " ", "a\n\n\tb", "<&> \"quoted\" 'x'" };
    for (const char* fileName : { "Orvo.plist", "Orvo.xml", "Orvo.prefs" }) {
        SCOPED_TRACE(fileName);
        std::string file = folders.getRoot() + "/" + fileName;
        // Only the file path is set: this relies on the registry cases having cleared their path
        // when they ended.
        GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(file.c_str())));
        GNPreferences* writer = GNPreferences::create();
        // The index makes the key, "text 0" to "text 7", so the reader can pair each string with
        // its original.
        for (size_t i = 0; i < std::size(texts); ++i)
            writer->setObjectForKey(str(texts[i]), str(("text " + std::to_string(i)).c_str()));
        writer->writeToStore();
        GNPreferences* reader = GNPreferences::create();
        for (size_t i = 0; i < std::size(texts); ++i) {
            auto* text = dynamic_cast<GNString*>(reader->getObjectForKey(str(("text " + std::to_string(i)).c_str())));
            ASSERT_NE(text, nullptr) << i;
            EXPECT_EQ(std::string(text->getCString()), texts[i]);
        }
    }
}

// A value that cannot be encoded is logged; the store keeps what it held
// and the program goes on.
TEST_F(PreferencesFixture, AValueThatCannotBeEncodedLeavesTheStoreAsItWas)
{
    for (const char* fileName : { "Orvo.plist", "Orvo.xml", "Orvo.prefs" }) {
        for (bool raises : { false, true }) {
            SCOPED_TRACE(std::string(fileName) + (raises ? " (raises)" : " (reports)"));
            std::string file = folders.getRoot() + "/" + fileName;
            // Each form runs twice on the same file name, so the store of the first run is removed
            // before the second begins.
            std::remove(file.c_str());
            GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(file.c_str())));
            GNPreferences* preferences = GNPreferences::create();
            preferences->setObjectForKey(str("blue"), str("color"));
            preferences->writeToStore();
            const std::string stored = readFile(file);
            // readFile() answers empty text for a missing file; without this check, the later
            // comparison could pass with no store at all.
            ASSERT_FALSE(stored.empty());

            LogCapture log;
            // Without this, setObjectForKey() would refuse the value and the encoding would never
            // be tried.
            GNPreferences::allowStoredClassname("UncodableValue");  // its class may be stored; its coding fails
            UncodableValue* value = UncodableValue::create();
            value->raises = raises;
            preferences->setObjectForKey(value, str("broken"));
            preferences->writeToStore();
            EXPECT_TRUE(log.contains("Preferences cannot be encoded: this value cannot be coded"));
            // The failed write must leave the earlier bytes in place, neither cut short nor partly
            // replaced. The value stays in memory, though, so it has to be taken out before a
            // write can succeed.
            EXPECT_EQ(readFile(file), stored);

            // Without the value, writing works again.
            preferences->setObjectForKey(nullptr, str("broken"));
            preferences->setObjectForKey(str("red"), str("color"));
            preferences->writeToStore();
            GNPreferences* reader = GNPreferences::create();
            auto* color = dynamic_cast<GNString*>(reader->getObjectForKey(str("color")));
            ASSERT_NE(color, nullptr);
            EXPECT_STREQ(color->getCString(), "red");
        }
    }
}

// A write whose encoded bytes the store file already holds leaves the file
// alone: no new file is renamed over it, so its inode stays. Unsynced writes
// (repeated during a plug-in scan) replace the file like synced ones do.
TEST_F(PreferencesFixture, WritesThatChangeNothingLeaveTheStoreFileAlone)
{
    // ForeignBytes also writes synced, but only after another file has been put in the store's
    // place.
    enum Write { Unsynced, Synced, ForeignBytes };
    struct Step {
        const char* color;  // the value set before the write; null: none set
        Write write;
        // Whether the write is expected to leave a file with another inode, or the first file at
        // all.
        bool newFile;
    };
    const Step steps[] = {
        { "blue", Unsynced, true },
        { nullptr, Unsynced, false },
        { nullptr, Synced, false },  // the unsynced file is synced where it is
        { "blue", Synced, false },   // set again to an equal value
        { "red", Synced, true },
        { nullptr, Unsynced, false },
        { "green", Unsynced, true },
        { nullptr, ForeignBytes, true },  // another program wrote the file
    };
    const std::string file = folders.getRoot() + "/Orvo.xml";
    GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(str(file.c_str())));
    GNPreferences* preferences = GNPreferences::create();
    // Carries the last color set over the steps that set none, so each step has a value to compare
    // with.
    std::string color = "";
    for (size_t n = 0; n < std::size(steps); ++n) {
        const Step& step = steps[n];
        SCOPED_TRACE("step " + std::to_string(n + 1));
        if (step.color) {
            color = step.color;
            preferences->setObjectForKey(str(step.color), str("color"));
        }
        if (step.write == ForeignBytes) {
            const std::string foreign = folders.getRoot() + "/foreign";
            std::ofstream(foreign) << "not the preferences";
            // The foreign file is written next to the store and renamed over it. This happens
            // before the first stat, so the step compares against the foreign inode, and the write
            // has to replace that file although no value changed.
            ASSERT_EQ(std::rename(foreign.c_str(), file.c_str()), 0);
        }
        struct stat before {};
        // False only in step 1, where no store has been written yet.
        const bool existed = ::stat(file.c_str(), &before) == 0;
        if (step.write == Unsynced)
            preferences->writeToStoreUnsynced();
        else
            preferences->writeToStore();
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // A file that was not there before counts as new. In step 4 "blue" is set again, the
        // encoded bytes are equal and the inode has to stay; in step 5 "red" changes them and a
        // new file takes its place.
        EXPECT_EQ(!existed || after.st_ino != before.st_ino, step.newFile);
        // Whatever the write did, the file holds the values.
        auto* stored = dynamic_cast<GNString*>(GNPreferences::create()->getObjectForKey(str("color")));
        ASSERT_NE(stored, nullptr);
        // Read by a fresh object, so a skipped write is shown to have left the right contents and
        // not just the same inode.
        EXPECT_EQ(stored->getUTF8String(), color);
    }
}

}  // namespace
