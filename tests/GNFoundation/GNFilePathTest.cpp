/*
 * Checks file paths from two sides: pure text work such as joining, naming and comparing, and real
 * disk work such as listing, copying, deleting and changing rights. Text tests open their own
 * autorelease pool, while disk tests use a fixture that gives each one a fresh folder under /tmp
 * and removes it afterwards. Expected results are mostly kept in tables that a loop runs through,
 * with a trace naming the failing row. Disk effects are often confirmed through std::filesystem,
 * so the path class is not its own only witness. The trash and the special folders are checked
 * against test backends instead of the user's own desktop.
 */
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformShell.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

GNFilePath* pathOf(const std::string& text)
{
    return GNFilePath::createWithPosixPath(str(text));
}

// Turns a listing into plain names in the order received, so a comparison also checks the sorting.
// A null list gives an empty vector, which means a test that must tell null from empty has to look
// at the list itself.
std::vector<std::string> namesIn(GNList* paths)
{
    std::vector<std::string> names;
    for (int32_t i = 0; paths && i < paths->getCount(); ++i)
        names.push_back(textOf(static_cast<GNFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()));
    return names;
}

// Gives each disk test its own folder. The base is set up first and torn down last, so the
// folder's whole life lies inside the base's.
class GNFilePathTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/gn-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        // remove_all deletes symbolic links themselves and does not enter their targets, so tests
        // may leave links, pipes and sockets behind.
        fs::remove_all(_folder);
        PoolTest::TearDown();
    }
    // An empty name yields the folder with a trailing slash, which several tests use to name the
    // folder itself.
    GNFilePath* at(const std::string& name) { return pathOf(_folder + "/" + name); }
    // Creates missing parent folders first, so "C/inner.txt" also makes C. The default content is
    // one byte, and the folder size test counts on that. An existing file is overwritten.
    void make(const std::string& name, const std::string& bytes = "x")
    {
        fs::create_directories(fs::path(_folder + "/" + name).parent_path());
        // The stream is a temporary, so it is closed and its bytes are written out when this
        // statement ends, before a test looks at the file.
        std::ofstream(_folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string _folder;
};

struct RelativeCase {
    const char* base;
    const char* relative;
    const char* expected;  // null: no path
};

TEST(GNFilePath, RelativePathsAreWalkedFromTheFront)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // In the first row ".." removes B, "." adds nothing, and E and d.wav are appended to /D:/A. An
    // empty component, as in "Songs//Take.arr", is skipped. From /a the first ".." reaches the top
    // and the second would pass it, so there is no path at all instead of one clamped to "/".
    const RelativeCase cases[] = {
        { "/D:/A/B", "../E/./d.wav", "/D:/A/E/d.wav" },
        { "/home/user", "Songs//Take.arr", "/home/user/Songs/Take.arr" },
        { "/home/user", "/etc/../tmp/x", "/tmp/x" },  // an absolute relative path stands alone
        { "/home/user", "/../x", nullptr },           // ".." above the top
        { "/a", "../../b", nullptr },
        { "/a/b", "..", "/a" },
    };
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        GNFilePath* result = pathOf(c.base)->getPathForRelativePath(str(c.relative));
        if (!c.expected)
            EXPECT_EQ(result, nullptr);
        else
            EXPECT_EQ(textOf(result ? result->getPosixPath() : nullptr), c.expected);
    }
}

TEST(GNFilePath, NamesTypesAndValidNames)
{
    // Two extensions are registered in a fixed order because both matter: either one counts as
    // already present, but only the last is used when one has to be added. So Take.aif gains
    // ".wave" after its foreign extension, while Take.wav stays as it is.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFileType* wave = GNFileType::create();
    wave->setIdentifier(str("com.microsoft.waveform-audio"));
    wave->addExtension(str("wav"));
    wave->addExtension(str("wave"));
    GNFilePath* folder = pathOf("/Audio");
    // The type's default extension is its last one.
    EXPECT_EQ(textOf(folder->getPathToFileWithNameAndFileType(str("Take.aif"), wave)->getPosixPath()),
        "/Audio/Take.aif.wave");
    EXPECT_EQ(textOf(folder->getPathToFileWithNameAndFileType(str("Take.wav"), wave)->getPosixPath()),
        "/Audio/Take.wav");
    // A name keeps its form only if it ends in a dot plus the extension. "Take.xwav" ends in the
    // letters wav but without a dot right before them, so it gets a second extension.
    const struct {
        const char* name;
        const char* path;
    } named[] = {
        { "Take", "/Audio/Take.wav" },
        { "Take.WAV", "/Audio/Take.WAV" },      // the extension in either case
        { "Takewav", "/Audio/Takewav.wav" },    // no dot before it: not an extension
        { "wav", "/Audio/wav.wav" },
        { "Take.xwav", "/Audio/Take.xwav.wav" },
    };
    for (const auto& c : named) {
        // The folder is given once with a trailing slash and once without, and both must lead to
        // the same path with no doubled slash.
        EXPECT_EQ(textOf(pathOf("/Audio/")->getPathToFileWithNameAndType(str(c.name), str("wav"))->getPosixPath()),
            c.path);
        EXPECT_EQ(textOf(folder->getPathToFileWithNameAndType(str(c.name), str("wav"))->getPosixPath()), c.path);
    }

    GNString* clean = str("Take 1.wav");
    // This compares pointers: a name with nothing to remove comes back as the same object, not as
    // an equal copy.
    EXPECT_EQ(GNCreateValidFileName(clean), clean);
    // Slash, backslash and colon are dropped, not replaced, so the letters around them close up.
    EXPECT_EQ(textOf(GNCreateValidFileName(str("a/b\\c:d.wav"))), "abcd.wav");

    // Backslashes become slashes, but no leading slash is put before the drive letter.
    EXPECT_EQ(textOf(pathOf("D:\\Audio\\Take.wav")->getPosixPath()), "D:/Audio/Take.wav");
    EXPECT_EQ(textOf(pathOf("/Audio")->getDirectory()->getPosixPath()), "/");
    EXPECT_TRUE(pathOf("/Audio")->getDirectory()->isDirectory());
    // Neither the root nor a bare name has a parent, so callers that climb with getDirectory()
    // must expect null.
    EXPECT_EQ(pathOf("/")->getDirectory(), nullptr);
    EXPECT_EQ(pathOf("Take.wav")->getDirectory(), nullptr);
    EXPECT_EQ(textOf(pathOf("/a/b/c")->getTopDirectory()->getPosixPath()), "/");
    EXPECT_EQ(textOf(pathOf("/Audio/Take.wav")->getObjectDescription()), "Path to Take.wav");
    EXPECT_TRUE(pathOf("/x/y")->isEqual(pathOf("/x/y")));
    EXPECT_FALSE(pathOf("/x/y")->isEqual(pathOf("/x/z")));

    // Made by name, a file path is a disk path.
    GNRef<GNObject> byName = GNRef<GNObject>::adopt(createObjectWithClassName("GNFilePath"));
    EXPECT_NE(dynamic_cast<GNLinuxFilePath*>(byName.get()), nullptr);
}

TEST_F(GNFilePathTest, BackupNamesCountUpWhenAskedForUnusedOnes)
{
    make("Song.arr");
    // Without the request for an unused name the answer is simply the name plus "~".
    EXPECT_EQ(textOf(at("Song.arr")->getBackupFilePath(0, false)->getLastPathComponent()), "Song.arr~");
    make("Song.arr~");
    make("Song.arr~1");
    // Both "~" and "~1" are taken by now, so counting goes on to 2.
    EXPECT_EQ(textOf(at("Song.arr")->getBackupFilePath(0, true)->getLastPathComponent()), "Song.arr~2");
}

TEST_F(GNFilePathTest, FileTestsNoticeFilesMadeLater)
{
    // The same object is asked before and after the file appears, so an earlier "no" must not be
    // remembered as the final answer.
    GNFilePath* path = at("later.txt");
    EXPECT_FALSE(path->isFile());
    make("later.txt", "12345");
    EXPECT_TRUE(path->isFile());
    EXPECT_FALSE(path->isDirectory());
    EXPECT_EQ(path->getFileSize(), 5);
    EXPECT_TRUE(at("")->isDirectory());
    ASSERT_TRUE(path->setModificationDate(GNDate::createWithSecondsSince1970(1600000000)));
    EXPECT_EQ(path->getModificationDate()->getSecondsSince1970(), 1600000000);
    // No settable birth time: the base's answer.
    LogCapture log;
    // The refusal is both a false result and a log line, and the log line names the base class
    // method.
    EXPECT_FALSE(path->setCreationDate(GNDate::createWithSecondsSince1970(1)));
    EXPECT_TRUE(log.contains("GNFilePath::setCreationDate() should be implemented by all concrete subclasses"));
}

TEST_F(GNFilePathTest, OnlyRegularFilesAndLinksToThemAreFiles)
{
    make("take.wav");
    make("Takes/one.wav");
    // Opening a pipe for reading can block until a writer comes, which is why it must not pass for
    // a file even when it is reached through a link.
    ASSERT_EQ(mkfifo((_folder + "/pipe").c_str(), 0600), 0);
    fs::create_symlink(_folder + "/take.wav", _folder + "/link.wav");
    fs::create_symlink(_folder + "/pipe", _folder + "/link-to-pipe");
    fs::create_symlink(_folder + "/Takes", _folder + "/link-to-folder");
    // The target is never created, so the link exists while what it names does not.
    fs::create_symlink(_folder + "/gone.wav", _folder + "/dangling");
    // A listening socket, as a running program leaves one.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = _folder + "/socket";
    // Strictly less, because the copy below also takes the terminating zero.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // bind alone creates the entry in the folder, and that entry is what the questions below are
    // asked about.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // inFolder tells whether the name is joined to the test's folder or used as it stands, as
    // /dev/null is.
    struct Case {
        const char* path;
        bool inFolder;
        bool isFile;
        bool isDirectory;
    };
    const Case cases[] = {
        { "take.wav", true, true, false },
        { "link.wav", true, true, false },
        { "pipe", true, false, false },
        { "link-to-pipe", true, false, false },
        { "/dev/null", false, false, false },
        { "socket", true, false, false },
        { "Takes", true, false, true },
        { "link-to-folder", true, false, true },
        { "dangling", true, false, false },
        { "missing", true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each question alone, so neither answers from the other's cache.
        EXPECT_EQ((c.inFolder ? at(c.path) : pathOf(c.path))->isFile(), c.isFile);
        EXPECT_EQ((c.inFolder ? at(c.path) : pathOf(c.path))->isDirectory(), c.isDirectory);
        // Here one object answers both questions, the folder question first, so whatever it keeps
        // from the first answer must not spoil the second.
        GNFilePath* both = c.inFolder ? at(c.path) : pathOf(c.path);
        EXPECT_EQ(both->isDirectory(), c.isDirectory);
        EXPECT_EQ(both->isFile(), c.isFile);
    }
    // Closing the descriptor leaves the socket's name on disk, and TearDown removes it with the
    // folder.
    close(listener);
}

TEST_F(GNFilePathTest, ListingsAreSortedAndFoldersAreMadeAndRemoved)
{
    // The files are made out of order on purpose, so a listing in order of creation would fail.
    make("b.txt");
    make("a.txt");
    make("C/inner.txt");
    EXPECT_EQ(namesIn(at("")->getDirectoryContent()), (std::vector<std::string> { "C", "a.txt", "b.txt" }));
    // A file has no listing: the answer is null, not an empty list.
    EXPECT_EQ(at("a.txt")->getDirectoryContent(), nullptr);
    // The size is the sum of the bytes inside, here the single default byte of inner.txt.
    EXPECT_EQ(at("C")->getDirectorySize(), 1);

    EXPECT_TRUE(at("New/Deeper/Deepest")->createDirectoryPath());
    EXPECT_TRUE(at("New/Deeper/Deepest")->isDirectory());
    LogCapture log;
    // Two different failures follow. If the path itself is a file, that is reported directly. If a
    // parent is a file, the log names the component where the work stopped, a.txt, and not the
    // full path asked for.
    EXPECT_FALSE(at("a.txt")->createDirectoryPath());
    EXPECT_TRUE(log.contains("GNFilePath::createDirectoryPath() failed because path is a file!"));
    EXPECT_FALSE(at("a.txt/below/it")->createDirectoryPath());
    EXPECT_TRUE(log.contains("createDirectory() of path:'" + _folder + "/a.txt' failed!"));
    // The free function takes text, accepts backslashes as separators and also creates the last
    // component as a folder. Text with no separator at all is refused.
    EXPECT_TRUE(GNCreateDirectoriesForPath(str(_folder + "\\Made\\By\\Backslashes")));
    EXPECT_TRUE(fs::is_directory(_folder + "/Made/By/Backslashes"));
    EXPECT_FALSE(GNCreateDirectoriesForPath(str(_folder + "/a.txt/x")));
    EXPECT_FALSE(GNCreateDirectoriesForPath(str("no-slash-anywhere")));

    // C still holds inner.txt, and only an empty folder can be deleted. Emptying it first is
    // therefore a required step, not an optional one.
    EXPECT_FALSE(at("C")->deleteDirectory());
    EXPECT_TRUE(log.contains("deleteFile failed for file '" + _folder + "/C' error"));
    EXPECT_TRUE(at("C")->deleteDirectoryContent());
    EXPECT_TRUE(at("C")->deleteDirectory());
    EXPECT_FALSE(at("C")->isDirectory());
}

TEST_F(GNFilePathTest, DeletingAFoldersContentNeverFollowsALinkOutOfTheTree)
{
    make("outside/precious.txt", "keep me");
    make("tree/own.txt");
    make("tree/sub/own.txt");
    // One link names a folder and sits at the top, the other names a file and sits one level down,
    // so both kinds are met, and at different depths.
    fs::create_directory_symlink(_folder + "/outside", _folder + "/tree/link-to-folder");
    fs::create_symlink(_folder + "/outside/precious.txt", _folder + "/tree/sub/link-to-file");
    // Everything inside goes, links included, but the folder itself stays and what the links point
    // to is untouched.
    EXPECT_TRUE(at("tree")->deleteDirectoryContent());
    EXPECT_TRUE(fs::is_empty(_folder + "/tree"));
    EXPECT_EQ(namesIn(at("outside")->getDirectoryContent()), std::vector<std::string> { "precious.txt" });
    EXPECT_TRUE(at("outside/precious.txt")->isFile());
    // The folder's own size does not follow links either.
    fs::create_directory_symlink(_folder, _folder + "/outside/loop");
    // The 7 bytes are "keep me". The loop link points to a folder that contains this one, so
    // following it would lead round in circles, and the link adds nothing of its own to the sum.
    EXPECT_EQ(at("outside")->getDirectorySize(), 7);
    // A link to a folder is no folder to empty.
    EXPECT_FALSE(at("outside/loop")->deleteDirectoryContent());
}

TEST_F(GNFilePathTest, CopyMoveFindAndRecycle)
{
    make("a.txt", "alpha");
    // The file serves only to make the dest folder exist before anything is copied into it.
    make("dest/.keep");
    EXPECT_TRUE(at("a.txt")->copyToDirectory(at("dest")));
    EXPECT_TRUE(at("dest/a.txt")->isFile());
    EXPECT_FALSE(at("dest")->copyToDirectory(at("")));  // folders are not copied this way
    // The object is kept because a successful move changes the path it holds. dest/b.txt is not an
    // existing folder, so it is taken as the new full name and the file is renamed on the way.
    GNFilePath* moving = at("a.txt");
    EXPECT_TRUE(moving->moveToDirectory(at("dest/b.txt")));
    EXPECT_EQ(textOf(moving->getPosixPath()), _folder + "/dest/b.txt");
    EXPECT_FALSE(at("a.txt")->isFile());
    // Only the last component of the first path is used, looked up in the folder of the second.
    // The folder x does not exist and does not need to.
    EXPECT_EQ(textOf(at("x/a.txt")->findFileNextTo(at("dest/b.txt"))->getPosixPath()), _folder + "/dest/a.txt");
    EXPECT_EQ(at("x/zzz.txt")->findFileNextTo(at("dest/b.txt")), nullptr);

    // Earlier tests may have recorded calls too, and the comparison below expects exactly one.
    PlatformShell::get()->clearRecordedCalls();
    EXPECT_TRUE(at("dest/b.txt")->moveToRecycler());
    EXPECT_EQ(PlatformShell::get()->getRecordedCalls(),
        (std::vector<PlatformShell::Call> { { "moveToTrash", _folder + "/dest/b.txt" } }));
}

TEST_F(GNFilePathTest, AttributesComeFromThePermissionBits)
{
    make("song.arr");
    // 0754 is rwx for the owner, r-x for the group and r-- for others, so the owner and Everyone
    // must come out different.
    fs::permissions(_folder + "/song.arr", fs::perms(0754));
    GNDictionary* attributes = at("song.arr")->getFileAttributes();
    ASSERT_NE(attributes, nullptr);
    // The owner's name is read from the result and then used as the key into the rights, so the
    // test works under whichever account runs it.
    GNString* owner = static_cast<GNString*>(attributes->getObjectForKey(str("GNWindowsFileOwnerKey")));
    auto* rights = static_cast<GNDictionary*>(attributes->getObjectForKey(str("GNWindowsFileRightsKey")));
    EXPECT_EQ(static_cast<GNNumber*>(attributes->getObjectForKey(str("GNWindowsFileHidden")))->getIntValue(), 0);
    EXPECT_EQ(static_cast<GNNumber*>(rights->getObjectForKey(owner))->getIntValue(), 1 | 2 | 4 | 8);  // rwx
    EXPECT_EQ(static_cast<GNNumber*>(rights->getObjectForKey(str("Everyone")))->getIntValue(), 8);   // r--

    GNDictionary* change = GNDictionary::create();
    GNDictionary* newRights = GNDictionary::create();
    // 8 is read and 4 is write, so the last octal digit goes from 4 to 6. Owner and group are not
    // named in the change and keep 7 and 5, which gives 0756.
    newRights->setObjectForKey(GNNumber::createWithInt(8 | 4), str("Everyone"));
    change->setObjectForKey(newRights, str("GNWindowsFileRightsKey"));
    EXPECT_TRUE(at("song.arr")->setFileAttributes(change));
    EXPECT_EQ(fs::status(_folder + "/song.arr").permissions(), fs::perms(0756));
    newRights->setObjectForKey(GNNumber::createWithInt(8), str("nobody-has-this-name"));
    // A name that belongs to no account makes the whole call answer false, even beside the valid
    // Everyone entry.
    EXPECT_FALSE(at("song.arr")->setFileAttributes(change));
}

// A damaged archive can give a path's dictionary objects of its own graph,
// even the one holding the path; a read path keeps only the plain entries, so
// that the graph is let go once nobody holds it.
TEST(GNFilePath, ArchivedDictionariesKeepOnlyPlainEntries)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNList* holder = GNList::create();
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(GNString::createWithCString("/tmp/take.wav"), GNString::createWithCString("posixPath"));
    dictionary->setObjectForKey(GNNumber::createWithInt(3), GNString::createWithCString("volume"));
    // The list goes in once as a value and once as a key, because a reader that filtered only the
    // values would still keep the graph tied together through the key.
    dictionary->setObjectForKey(holder, GNString::createWithCString("holder"));
    dictionary->setObjectForKey(GNString::createWithCString("x"), holder);
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString("/tmp/take.wav"));
    path->initWithFilePathDictionary(dictionary);
    // This closes the ring: list to path, path to dictionary, dictionary back to list.
    holder->addObject(path);
    GNData* data = GNArchiver::create()->getDataForRootObject(holder);
    // Once the bytes are made, emptying the list breaks the ring among the originals, which would
    // otherwise keep one another alive.
    holder->removeAllObjects();
    ASSERT_NE(data, nullptr);

    LogCapture log;
    GNUnarchiver* reader = GNUnarchiver::create();
    for (const char* name : { "GNList", "GNDictionary", "GNString", "GNNumber" })
        reader->allowClassname(name);
    // Subclasses are allowed as well because a path made by the factory is really a platform
    // subclass, and that is the class the reader meets.
    reader->allowClassnameAndSubclasses("GNFilePath");
    auto* read = dynamic_cast<GNList*>(reader->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getCount(), 1);
    auto* readPath = dynamic_cast<GNFilePath*>(read->getObjectAtIndex(0));
    ASSERT_NE(readPath, nullptr);
    GNDictionary* kept = readPath->getFilePathDictionary();
    // The two plain entries, posixPath and volume, survive out of four.
    EXPECT_EQ(kept->getCount(), 2);
    EXPECT_EQ(kept->getObjectForKey(GNString::createWithCString("holder")), nullptr);
    // The list just read stands where the original holder stood, so this looks for the entry that
    // had the list as its key.
    EXPECT_EQ(kept->getObjectForKey(read), nullptr);
    EXPECT_STREQ(readPath->getPosixPath()->getCString(), "/tmp/take.wav");
    const std::vector<std::string> lines = log.lines();
    // Both dropped entries are reported together in one line, not one line each.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("2 entries other than strings, data and numbers"), std::string::npos) << lines[0];
}

TEST(GNFilePath, LookupKeysAreSharedByEqualPathsOnly)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    auto path = [](const char* text) { return GNFilePath::createWithPosixPath(GNString::createWithCString(text)); };
    struct KeyCase {
        const char* first;
        const char* second;
    };
    const KeyCase cases[] = {
        { "/music/take.wav", "/music/take.wav" },  // equal: one key
        { "/music/take.wav", "/music/Take.wav" },  // case counts
        { "/music/take.wav", "/music/take.wav/" },  //
        { "/", "/" },
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " ~ " + c.second);
        GNFilePath* first = path(c.first);
        GNFilePath* second = path(c.second);
        // No row states a fixed answer: the rule is that two keys agree exactly when isEqual()
        // does, whatever it says about case or a trailing slash.
        EXPECT_EQ(first->getLookupKey() == second->getLookupKey(), first->isEqual(second));
    }
}

TEST(GNFilePath, SpecialFoldersAndDrivesComeFromTheTestBackend)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    std::string root = PlatformFileSystem::getTestRoot();
    // Without the test backend there is no root to compare with, so the test stops here before it
    // asks for real folders.
    ASSERT_FALSE(root.empty()) << "the tests run with GN_FILESYSTEM=test";
    EXPECT_EQ(textOf(GNFilePath::getTemporaryDirectory()->getPosixPath()), root + "/tmp");
    EXPECT_EQ(textOf(GNFilePath::getDocumentsDirectory()->getPosixPath()), root + "/home/Documents");
    EXPECT_EQ(textOf(GNLinuxFilePath::getConfigurationDirectory()->getPosixPath()), root + "/config");
    struct DriveCase {
        int32_t mask;
        std::vector<std::string> paths;
    };
    // Single bits pick one kind each and can be combined, and 0 means every kind. 79 is 64 + 8 + 4
    // + 2 + 1: bit 64 switches to the browser's list, where the 8 no longer brings in /mnt/share.
    // With 64 | 4 home and "/" are still listed although bit 1 is off.
    const DriveCase cases[] = {
        { 0, { "/", "/run", "/media/cdrom", "/media/USB Stick", "/mnt/share" } },
        { 1, { "/" } },
        { 2, { "/media/cdrom" } },
        { 4, { "/media/USB Stick" } },
        { 8, { "/mnt/share" } },
        { 16, { "/run" } },
        { 1 | 8, { "/", "/mnt/share" } },
        // a browser's roots: home, the volumes under /media by name (case
        // ignored: "cdrom" before "USB Stick"), "/" last; /mnt is no volume
        { 79, { root + "/home", "/media/cdrom", "/media/USB Stick", "/" } },
        // only the removable kind among the volumes
        { 64 | 4, { root + "/home", "/media/USB Stick", "/" } },
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.mask);
        GNList* drives = GNFilePath::getDrivePaths(c.mask);
        std::vector<std::string> paths;
        for (int32_t i = 0; i < drives->getCount(); ++i)
            paths.push_back(textOf(static_cast<GNFilePath*>(drives->getObjectAtIndex(i))->getPosixPath()));
        // Vectors compare element by element, so the order of the drives is checked as well as
        // their presence.
        EXPECT_EQ(paths, c.paths);
    }
}

} // namespace
