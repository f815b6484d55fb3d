// The platform layer's file system, registry store and shell.
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformRegistry.h"
#include "Platform/PlatformShell.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads in binary so that the bytes come back unchanged. A file that cannot be opened gives an
// empty string, so an empty result alone does not prove that the file exists.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a new folder of its own under /tmp and removes it with all its content
// afterwards.
class PlatformFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/gn-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    // Links inside the folder are removed as links; what they point to is not followed.
    void TearDown() override { fs::remove_all(_folder); }
    std::string _folder;
};

TEST_F(PlatformFilesTest, ListingsAreSortedAndLinksAreSeenAsLinks)
{
    // Each file holds its own name, so "a" is one byte long, which the size check through the link
    // relies on.
    for (const char* name : { "b", "B", "a", "_", "10", "9" })
        std::ofstream(_folder + "/" + name) << name;
    fs::create_symlink(_folder + "/a", _folder + "/link");
    std::vector<std::string> names;
    ASSERT_TRUE(PlatformFileSystem::listDirectory(_folder, &names));
    // The order is by byte value: digits, capitals, underscore, small letters. "10" comes before
    // "9" because the names are compared as text and not as numbers.
    EXPECT_EQ(names, (std::vector<std::string> { "10", "9", "B", "_", "a", "b", "link" }));
    PlatformFileInfo info;
    // The last argument chooses whether a link is followed: false describes the link itself, true
    // the file behind it.
    ASSERT_TRUE(PlatformFileSystem::getInfo(_folder + "/link", &info, false));
    EXPECT_TRUE(info.isLink);
    ASSERT_TRUE(PlatformFileSystem::getInfo(_folder + "/link", &info, true));
    EXPECT_TRUE(info.isFile);
    EXPECT_EQ(info.size, 1);
    int error = 0;
    EXPECT_FALSE(PlatformFileSystem::getInfo(_folder + "/missing", &info, true, &error));
    // The error code is what lets a caller tell an item that is not there from one that could not
    // be examined.
    EXPECT_TRUE(PlatformFileSystem::isMissingError(error));
}

TEST_F(PlatformFilesTest, AtomicSavesReplaceWholeOrNotAtAll)
{
    std::string target = _folder + "/prefs";
    // The mode is given explicitly, and the saved file must end up with it: 0600 is read and write
    // for the owner alone.
    ASSERT_TRUE(PlatformFileSystem::writeFileAtomically(target, "first", 5, nullptr, 0600));
    EXPECT_EQ(readText(target), "first");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
    // Makes the next atomic write fail with EIO. It works once, so the empty save further down
    // goes through again.
    PlatformFileSystem::failNextAtomicWriteForTesting(EIO);
    int error = 0;
    EXPECT_FALSE(PlatformFileSystem::writeFileAtomically(target, "second", 6, &error));
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(readText(target), "first");
    // A null pointer is accepted together with length zero and must still replace the old content
    // with an empty file.
    ASSERT_TRUE(PlatformFileSystem::writeFileAtomically(target, nullptr, 0));
    EXPECT_EQ(readText(target), "");
    std::vector<std::string> names;
    PlatformFileSystem::listDirectory(_folder, &names);
    // The listing proves two things: the empty target exists, and neither the successful saves nor
    // the failed one left a temporary file beside it.
    EXPECT_EQ(names, std::vector<std::string> { "prefs" });
}

TEST_F(PlatformFilesTest, RealPathsResolveLinksAndDots)
{
    fs::create_directories(_folder + "/docs/sub");
    std::ofstream(_folder + "/docs/Manual.pdf") << "%PDF";
    fs::create_symlink(_folder + "/docs/Manual.pdf", _folder + "/link.pdf");
    // This link's text is relative, so it has to be resolved against the folder that holds the
    // link and not against the working directory.
    fs::create_symlink("docs", _folder + "/folderLink");
    const std::string manual = _folder + "/docs/Manual.pdf";
    struct Case {
        std::string path;
        std::string resolved;  // empty: no such item
    };
    // The expected paths begin with _folder as mkdtemp gave it, so they presume that /tmp itself
    // is not a link.
    const Case cases[] = {
        { manual, manual },                                  // already real
        { _folder + "/link.pdf", manual },                   // a link to a file
        { _folder + "/folderLink/Manual.pdf", manual },      // a link to its folder
        { _folder + "/docs/sub/../Manual.pdf", manual },     // ".." is resolved
        { _folder + "/docs/./Manual.pdf", manual },          // "." too
        { _folder + "/docs/Missing.pdf", "" },
        { _folder + "/docs/Manual.pdf/inside", "" },         // a file is no folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string resolved = "untouched";
        int error = 0;
        bool found = PlatformFileSystem::getRealPath(c.path, &resolved, &error);
        // An empty expectation stands for failure. In that case only a nonzero error is required,
        // and the output string is not looked at.
        EXPECT_EQ(found, !c.resolved.empty());
        if (found)
            EXPECT_EQ(resolved, c.resolved);
        else
            EXPECT_NE(error, 0);
    }
}

TEST(PlatformFileSystem, MountTablesAreParsedWithTheirEscapes)
{
    // The table escapes a space as a backslash and three octal digits: 040 is 4 * 8 = 32, the code
    // of a space. The last line lacks the fields of a mount and is skipped without spoiling the
    // lines before it.
    std::vector<PlatformMount> mounts = PlatformFileSystem::parseMountTable(
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/My\\040Disk vfat rw 0 0\nbroken-line\n");
    // Has to stop the test on failure, because the second entry is indexed next.
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].path, "/media/My Disk");
    EXPECT_EQ(mounts[1].type, "vfat");
}

namespace {

// Gives the nine permission bits only. A path that cannot be examined gives 0, which never equals
// the 0700 the tests expect, so a missing folder fails the comparison too.
uint32_t modeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

TEST(PlatformFileSystem, TheProgramsFoldersFollowTheEnvironmentAndArePrivate)
{
    UserFoldersScope folders;
    const std::string base = folders.getRoot();
    struct Case {
        const char* what;
        const char* cache;    // XDG_CACHE_HOME, null for unset
        const char* runtime;  // XDG_RUNTIME_DIR
        std::string expectedCache;
        std::string expectedRuntime;
    };
    const std::string cache = base + "/xdg-cache";
    const std::string runtime = base + "/xdg-run";
    // The cases keep raw pointers into these strings, so the strings have to live until the loop
    // is done.
    const std::string cacheWithSeparator = cache + "/";
    const std::string runtimeWithSeparators = runtime + "//";
    const Case cases[] = {
        { "both folders set", cache.c_str(), runtime.c_str(), cache + "/orvo", runtime + "/orvo" },
        { "no runtime folder: markers live in the cache folder", cache.c_str(), nullptr, cache + "/orvo",
            cache + "/orvo/run" },
        { "a relative runtime folder does not count", cache.c_str(), "relative/run", cache + "/orvo",
            cache + "/orvo/run" },
        { "no cache folder: the one below home", nullptr, runtime.c_str(), base + "/home/.cache/orvo",
            runtime + "/orvo" },
        { "a trailing separator is not doubled", cacheWithSeparator.c_str(), runtimeWithSeparators.c_str(), cache + "/orvo",
            runtime + "/orvo" },
    };
    PlatformFileSystem::useBackend("system");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home = base + "/home";
        // Holds for one round of the loop. HOME is set each time because it decides the cache
        // folder when XDG_CACHE_HOME is unset.
        ScopedEnvironment environment { { "HOME", home.c_str() }, { "XDG_CACHE_HOME", c.cache },
            { "XDG_RUNTIME_DIR", c.runtime } };
        EXPECT_EQ(PlatformFileSystem::getApplicationCacheDirectory(), c.expectedCache);
        EXPECT_EQ(PlatformFileSystem::getApplicationRuntimeDirectory(), c.expectedRuntime);
        // Asking for the folders also creates them, so the modes can be checked only after the two
        // calls above. 0700 keeps other users out.
        EXPECT_EQ(modeOf(c.expectedCache), 0700u);
        EXPECT_EQ(modeOf(c.expectedRuntime), 0700u);
    }
    // Goes back to the test root, where the scope's own folders must be used again.
    PlatformFileSystem::useTestRoot(base);
    EXPECT_EQ(PlatformFileSystem::getApplicationCacheDirectory(), folders.getCacheHome() + "/orvo");
    EXPECT_EQ(PlatformFileSystem::getApplicationRuntimeDirectory(), folders.getRuntimeHome() + "/orvo");
}

TEST(PlatformFileSystem, TheProgramsFoldersAreNeverReachedThroughALinkOrAFile)
{
    UserFoldersScope folders;
    std::string elsewhere = folders.getRoot() + "/elsewhere";
    ASSERT_TRUE(fs::create_directory(elsewhere));
    // A link in place of the cache folder's "orvo"; a file in place of the runtime folder.
    fs::create_directory_symlink(elsewhere, folders.getCacheHome() + "/orvo");
    // The runtime folder has to go before a file can take its name; fs::remove takes away a folder
    // only when it is empty.
    fs::remove(folders.getRuntimeHome());
    std::ofstream(folders.getRuntimeHome()) << "not a folder";
    // An empty string is how both functions report that no acceptable folder could be had.
    EXPECT_EQ(PlatformFileSystem::getApplicationCacheDirectory(), "");
    EXPECT_EQ(PlatformFileSystem::getApplicationRuntimeDirectory(), "");
    EXPECT_FALSE(PlatformFileSystem::makePrivateDirectory("relative/folder"));
    // Nothing may have been created behind the link, even though the cache folder was refused only
    // after it was asked for.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(PlatformRegistry, TreesHoldKeysAndValuesAndTheMachineTreeIsReadOnly)
{
    PlatformRegistry::useBackend("memory");
    PlatformRegistry* registry = PlatformRegistry::get();
    using Root = PlatformRegistryRoot;
    PlatformRegistryValue text { PlatformRegistryValue::String, "C:/Program Files/Orvo", 0, {} };
    PlatformRegistryValue number { PlatformRegistryValue::Number, "", 42, {} };
    EXPECT_TRUE(registry->setValue(Root::CurrentUser, "Software\\Orvo\\Settings", "Path", text));
    // Slashes and backslashes separate keys alike: this value lands in the same key as "Path"
    // above, as the listing of value names shows.
    EXPECT_TRUE(registry->setValue(Root::CurrentUser, "Software/Orvo/Settings", "Count", number));
    EXPECT_TRUE(registry->createKey(Root::CurrentUser, "Software\\Orvo\\Alpha"));
    PlatformRegistryValue read;
    ASSERT_TRUE(registry->readValue(Root::CurrentUser, "Software\\Orvo\\Settings", "Path", &read));
    EXPECT_EQ(read, text);
    std::vector<std::string> names;
    ASSERT_TRUE(registry->getSubkeys(Root::CurrentUser, "Software\\Orvo", &names));
    // Names come back sorted and not in the order of creation: "Alpha" was made after "Settings"
    // but is listed first.
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "Settings" }));
    ASSERT_TRUE(registry->getValueNames(Root::CurrentUser, "Software\\Orvo\\Settings", &names));
    EXPECT_EQ(names, (std::vector<std::string> { "Count", "Path" }));
    // Takes the parent and the name of the child, and removes the child with everything below it,
    // so the value under "Settings" is gone as well.
    EXPECT_TRUE(registry->deleteKey(Root::CurrentUser, "Software", "Orvo"));
    EXPECT_FALSE(registry->readValue(Root::CurrentUser, "Software\\Orvo\\Settings", "Path", &read));

    // The machine tree is filled through this separate call, since setValue and deleteKey refuse
    // that root.
    registry->setMachineValue("Software\\Vendor", "Installed", number);
    EXPECT_TRUE(registry->readValue(Root::LocalMachine, "Software\\Vendor", "Installed", &read));
    EXPECT_FALSE(registry->setValue(Root::LocalMachine, "Software\\Vendor", "Installed", text));
    EXPECT_FALSE(registry->deleteKey(Root::LocalMachine, "Software", "Vendor"));
    // A key that does not exist is a failure and not an empty list.
    EXPECT_FALSE(registry->getSubkeys(Root::LocalMachine, "Missing", &names));
}

TEST(PlatformRegistry, TheFileBackendWritesOneFileAtomicallyAndRefusesDamage)
{
    // The file backend writes into the configuration directory. Stopping here without a test root
    // keeps the test from writing into the user's own.
    ASSERT_FALSE(PlatformFileSystem::getTestRoot().empty());
    PlatformRegistry::useBackend("files");
    PlatformRegistry* registry = PlatformRegistry::get();
    using Root = PlatformRegistryRoot;
    PlatformRegistryValue binary { PlatformRegistryValue::Binary, "", 0, { 0, 1, 0xFF } };
    // A space, a percent sign and a line break are characters that a line-based text file must
    // encode to give them back unchanged. The binary value does the same for a zero byte and 0xFF.
    PlatformRegistryValue spaced { PlatformRegistryValue::String, "a b%c\nd", 0, {} };
    EXPECT_TRUE(registry->setValue(Root::CurrentUser, "Software\\Orvo", "Window Frame", binary));
    EXPECT_TRUE(registry->setValue(Root::CurrentUser, "Software\\Orvo", "Title", spaced));
    std::string file = PlatformFileSystem::getConfigurationDirectory() + "/Orvo/CurrentUser.registry";
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    PlatformRegistry::Tree tree;
    // Parses the file on its own, so the check does not depend on what the registry may hold in
    // memory.
    ASSERT_TRUE(PlatformRegistry::parseTree(readText(file), &tree));
    EXPECT_EQ(tree.keys["Software\\Orvo"]["Title"], spaced);
    PlatformRegistryValue read;
    ASSERT_TRUE(registry->readValue(Root::CurrentUser, "Software\\Orvo", "Window Frame", &read));
    EXPECT_EQ(read, binary);

    // A damaged file is neither read nor overwritten.
    std::string damaged = readText(file).substr(0, 30);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the registry looks at the file.
    std::ofstream(file, std::ios::binary) << damaged;
    EXPECT_FALSE(registry->readValue(Root::CurrentUser, "Software\\Orvo", "Title", &read));
    // Writing would mean replacing the whole file and losing whatever could still be rescued from
    // it, so the registry must refuse.
    EXPECT_FALSE(registry->setValue(Root::CurrentUser, "Software\\Orvo", "Title", spaced));
    EXPECT_EQ(readText(file), damaged);
    // The registry is shared by the tests of this program, so the damaged file and the file
    // backend must not outlast this one.
    fs::remove(file);
    PlatformRegistry::useBackend("memory");
}

TEST(PlatformShell, TheTrashKeepsWhereAndWhenAndNeverOverwrites)
{
    std::string root = PlatformFileSystem::getTestRoot();
    ASSERT_FALSE(root.empty());
    std::string trash = root + "/data/Trash";
    // The same name goes to the trash twice, with "0" and then "1" as content, so that the two
    // files can be told apart afterwards.
    for (int round = 0; round < 2; ++round) {
        std::ofstream(root + "/home/Old Take.wav") << round;
        ASSERT_TRUE(PlatformShell::moveToTrashFolder(root + "/home/Old Take.wav", trash, 1700000000));
    }
    EXPECT_FALSE(fs::exists(root + "/home/Old Take.wav"));
    EXPECT_EQ(readText(trash + "/files/Old Take.wav"), "0");
    // The number is put after the whole name, behind the extension, and the first file keeps its
    // name and content.
    EXPECT_EQ(readText(trash + "/files/Old Take.wav 2"), "1");
    // The path is written with its space as %20 and its slashes kept. 1700000000 seconds after the
    // start of 1970 is 2023-11-14 22:13:20 in UTC.
    EXPECT_EQ(readText(trash + "/info/Old Take.wav.trashinfo"),
        "[Trash Info]\nPath=" + root + "/home/Old%20Take.wav\nDeletionDate=2023-11-14T22:13:20\n");
    EXPECT_FALSE(PlatformShell::moveToTrashFolder(root + "/home/missing", trash, 0));
    EXPECT_FALSE(PlatformShell::moveToTrashFolder("relative/path", trash, 0));
}

TEST(PlatformShell, OnlyAllowedAddressesAreOpenedAndTheTestBackendRecords)
{
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        { "https://example.org/help", true },
        { "http://example.org", true },
        { "mailto:support@example.org", true },
        { "file:///home/user/Manual.pdf", true },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "ftp://example.org", false },
        { "https://example.org/\nsecond line", false },
        { "https://", false },
    };
    PlatformShell::useBackend("test");
    PlatformShell* shell = PlatformShell::get();
    // The recording shell keeps calls from earlier tests, which would upset the count and the
    // first entry checked below.
    shell->clearRecordedCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(PlatformShell::isAllowedAddress(c.address), c.allowed);
        EXPECT_EQ(shell->openAddress(c.address), c.allowed);
    }
    // Refused addresses are recorded too, so the count equals the number of cases and not the
    // number of allowed ones.
    EXPECT_EQ(shell->getRecordedCalls().size(), std::size(cases));
    EXPECT_EQ(shell->getRecordedCalls()[0], (PlatformShell::Call { "openAddress", "https://example.org/help" }));
}

TEST(PlatformShell, FileAddressesGiveLocalPathsAndBack)
{
    struct Case {
        const char* address;
        bool decode;
        const char* path;  // null: refused
    };
    // Escapes are decoded byte by byte with hex digits in either case, so %c3%bc becomes the two
    // UTF-8 bytes of one letter. Without decoding, a lone percent sign is kept; with decoding it
    // makes the address invalid.
    const Case cases[] = {
        { "file://localhost/Docs/help.html", true, "/Docs/help.html" },   // the program's own form
        { "file:///Docs/help.html", true, "/Docs/help.html" },            // the empty host
        { "FILE://LOCALHOST/Docs/a.pdf", true, "/Docs/a.pdf" },           // scheme and host in any case
        { "file:///Docs/My%20Manual.pdf", true, "/Docs/My Manual.pdf" },  // escapes decoded
        { "file:///Docs/M%c3%bcller.pdf", true, "/Docs/M\xc3\xbcller.pdf" },
        { "file:///Docs/My%20Manual.pdf", false, "/Docs/My%20Manual.pdf" },  // or kept
        { "file:///Docs/100%.pdf", false, "/Docs/100%.pdf" },
        { "file:///Docs/100%.pdf", true, nullptr },                      // a malformed escape
        { "file:///Docs/a%2", true, nullptr },                           // cut off
        { "file:///Docs/a%00.pdf", true, nullptr },                      // an escaped NUL
        { "file://server/share/a.pdf", true, nullptr },                  // another host
        { "file://localhostile/a.pdf", true, nullptr },
        { "file:Docs/a.pdf", true, nullptr },                            // not absolute
        { "https://example.org/a.pdf", true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string path = "untouched";
        EXPECT_EQ(PlatformShell::getPathOfFileAddress(c.address, c.decode, &path), c.path != nullptr);
        // On refusal the output must keep the value it had before the call.
        EXPECT_EQ(path, c.path ? c.path : "untouched");
    }

    // Any path comes back from the address made of it.
    const char* const paths[] = { "/Docs/My Manual.pdf", "/Docs/100%.pdf", "/Docs/a#b?c.html", "/Docs/M\xc3\xbcller.pdf" };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::string address = PlatformShell::makeFileAddress(path);
        // A bare "#" or "?" would start a fragment or a query and cut the path short. The percent
        // sign must be escaped as well, or "100%.pdf" would be refused on the way back.
        EXPECT_EQ(address.find_first_of(" #?"), std::string::npos) << address;
        std::string back;
        EXPECT_TRUE(PlatformShell::getPathOfFileAddress(address, true, &back));
        EXPECT_EQ(back, path);
    }
}

// A stand-in for a desktop program that writes the count of its arguments
// and each argument, NUL-terminated, into a named pipe in the folder.
std::string makeRecordingProgram(const std::string& folder, const std::string& name, std::string* pipe)
{
    *pipe = folder + "/" + name + ".arguments";
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_EQ(mkfifo(pipe->c_str(), 0600), 0);
    const std::string program = folder + "/" + name;
    // The shell's printf repeats its format for each argument, so the count and the arguments each
    // end in a NUL. The pipe's path stands in single quotes and so must not hold one. The
    // temporary stream is closed here, before the script is run.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" << *pipe << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// What the stand-in wrote in one run. Its write waits for this read end; a
// reader that comes afresh for each run never sees the end of the run before.
std::string argumentsWrittenInto(const std::string& pipe)
{
    std::string received;
    // Opening without blocking succeeds even when no writer is there yet; a blocking open would
    // hang for good if the program never started.
    int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return received;
    pollfd ready { fd, POLLIN, 0 };
    // Waits at most 20 seconds for each piece, so a program that never writes gives an empty or
    // partial string instead of a hang.
    while (::poll(&ready, 1, 20000) > 0) {
        char buffer[256];
        // A length of zero means that the writer has closed its end, which completes the run.
        // EAGAIN only means that nothing is there yet, so the loop polls again.
        ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length > 0)
            received.append(buffer, static_cast<size_t>(length));
        else if (length == 0 || errno != EAGAIN)
            break;
    }
    ::close(fd);
    return received;
}

// The system backend starts a stand-in for xdg-open that writes the count of
// its arguments and each argument, NUL-terminated, into a named pipe.
TEST_F(PlatformFilesTest, TheDesktopOpenerGetsTheAddressAsOneArgument)
{
    std::string pipe;
    const std::string opener = makeRecordingProgram(_folder, "opener", &pipe);
    PlatformShell::setOpenerForTesting(opener);
    PlatformShell::useBackend("system");

    auto argumentsReceived = [&pipe] { return argumentsWrittenInto(pipe); };

    // Whatever a shell would read in it reaches the opener untouched.
    const std::string address = "https://example.org/a b;touch x|cat $(id) `id` \"q\" 'q' &>/dev/null*";
    // The call has to return while the opener is still running: the script waits for a reader of
    // the pipe, which comes only with the next check.
    ASSERT_TRUE(PlatformShell::get()->openAddress(address));
    // Built from pieces because a NUL inside a literal would end it. The leading "1" is the
    // argument count, which shows that the address was not split at its spaces.
    EXPECT_EQ(argumentsReceived(), std::string("1") + '\0' + address + '\0');

    // A refused address starts nothing: the next opener run is the allowed one.
    EXPECT_FALSE(PlatformShell::get()->openAddress("--help"));
    EXPECT_FALSE(PlatformShell::get()->openAddress("ftp://example.org"));
    ASSERT_TRUE(PlatformShell::get()->openAddress("https://example.org/next"));
    // Had a refused address started the opener, its arguments would have come into the pipe as
    // well.
    EXPECT_EQ(argumentsReceived(), std::string("1") + '\0' + "https://example.org/next" + '\0');

    // A missing opener is a failure, not a success.
    PlatformShell::setOpenerForTesting(_folder + "/missing");
    EXPECT_FALSE(PlatformShell::get()->openAddress("https://example.org/"));

    // The opener and the backend are global settings, so they are put back for the tests that
    // follow.
    PlatformShell::setOpenerForTesting("");
    PlatformShell::useBackend("test");
}

TEST_F(PlatformFilesTest, OnlyPlainMailAddressesAreAccepted)
{
    struct Case {
        const char* address;
        bool plain;
    };
    // The whole string must be one address and nothing else, so a trailing line break or an added
    // option refuses it just as a missing host does.
    const Case cases[] = {
        { "bugs@example.org", true },
        { "first.last+tag@mail.example-host.org", true },
        { "", false },                          // nobody
        { "bugs", false },                      // no host
        { "bugs@localhost", false },            // a host without a dot
        { "-bugs@example.org", false },         // would read as an option
        { "bugs@example.org --attach=/etc/passwd", false },
        { "a@b@example.org", false },           // two at signs
        { "bugs@example..org", false },         // an empty host label
        { "Bugs <bugs@example.org>", false },   // a display name
        { "bugs@example.org\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(PlatformShell::isPlainMailAddress(c.address), c.plain);
    }
}

// A stand-in for xdg-email records its arguments: the subject and the
// attached file arrive as single arguments whatever they hold, with no
// recipient when there is none.
TEST_F(PlatformFilesTest, TheMailProgramGetsSubjectAndAttachmentAsSingleArguments)
{
    std::string pipe;
    const std::string mailer = makeRecordingProgram(_folder, "xdg-email", &pipe);
    PlatformShell::setMailerForTesting(mailer);
    PlatformShell::useBackend("system");

    const std::string subject = "Bug report: \"quoted\" 'and' $(id) `id`; a b";
    const std::string attachment = _folder + "/My Report \"1\" 'x'.gnbr";
    // An empty recipient is accepted here although isPlainMailAddress refuses an empty string: it
    // means a mail whose recipient is left open.
    ASSERT_TRUE(PlatformShell::get()->composeMail("", subject, attachment));
    // A string of one NUL, made by count, since a literal "\0" would turn into an empty string.
    const std::string nul(1, '\0');
    // Five arguments: the encoding flag, two option names and their two values. Quotes and spaces
    // in the subject and the file name must not add to the count.
    EXPECT_EQ(argumentsWrittenInto(pipe),
        "5" + nul + "--utf8" + nul + "--subject" + nul + subject + nul + "--attach" + nul + attachment + nul);

    ASSERT_TRUE(PlatformShell::get()->composeMail("bugs@example.org", "s", "/tmp/r.gnbr"));
    // With a recipient the count grows to six, and the address comes last, after the options.
    EXPECT_EQ(argumentsWrittenInto(pipe), "6" + nul + "--utf8" + nul + "--subject" + nul + "s" + nul + "--attach"
            + nul + "/tmp/r.gnbr" + nul + "bugs@example.org" + nul);

    // Refused before anything starts: the next run is the accepted one.
    EXPECT_FALSE(PlatformShell::get()->composeMail("--help", "s", "/tmp/r.gnbr"));
    // The attachment needs an absolute path; a relative one is refused even without a recipient.
    EXPECT_FALSE(PlatformShell::get()->composeMail("", "s", "relative.gnbr"));
    ASSERT_TRUE(PlatformShell::get()->composeMail("", "next", "/tmp/n.gnbr"));
    EXPECT_EQ(argumentsWrittenInto(pipe),
        "5" + nul + "--utf8" + nul + "--subject" + nul + "next" + nul + "--attach" + nul + "/tmp/n.gnbr" + nul);

    PlatformShell::setMailerForTesting(_folder + "/missing");
    // A mailer that cannot be started must be reported to the caller, just as with the opener.
    EXPECT_FALSE(PlatformShell::get()->composeMail("", "s", "/tmp/r.gnbr"));

    PlatformShell::setMailerForTesting("");
    PlatformShell::useBackend("test");
}

} // namespace
