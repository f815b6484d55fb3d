// tools/gnfa run as the build runs it: a folder tree goes into a compacted
// archive and comes back byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Each test runs the real program as a child process and judges it by its exit code, its two
// output streams and the files it leaves. A fixture gives every test a fresh temporary folder that
// holds the source trees, the archives and the captured output. Trees are built first, then the
// program is started and waited for, and then the results are read back as whole strings of bytes.
// Packing is checked by extracting and comparing trees, by decoding record fields straight from
// the archive bytes, and by comparing archives made under different environments.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    // Holds the program's own exit code, or the negated signal number if a signal ended it, so
    // signal 11 gives -11. It stays -1 if the program could not be started, so none of these
    // failures can match an expected 0, 1 or 2.
    int exitCode = -1;
    std::string output;
    std::string errors;
};

std::string readText(const fs::path& path)
{
    // Binary mode and stream buffer iterators keep every byte, including whitespace and NUL. A
    // file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A
    // program started afterwards sees the complete file.
    std::ofstream(path, std::ios::binary) << bytes;
}

class GnfaToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must be a writable array, because mkdtemp replaces the six X characters in place;
        // the finished name is then copied into _folder.
        char pattern[] = "/tmp/gnfa-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override { fs::remove_all(_folder); }

    // Starts the program with an argument vector, its output in files.
    ProgramRun gnfa(std::vector<std::string> arguments) { return gnfaWith({}, std::move(arguments)); }

    // The same with the variables of `environment` ("NAME=value", or "NAME"
    // to remove one) changed for the program.
    ProgramRun gnfaWith(const std::vector<std::string>& environment, std::vector<std::string> arguments)
    {
        // The child's environment is built in two passes: inherited variables that no change names
        // are kept, then the new values are appended. This way no changed name appears twice,
        // which would leave it open which value the program sees.
        std::vector<std::string> variables;
        for (char** at = environ; *at; ++at) {
            const std::string variable = *at;
            bool replaced = false;
            // The name is cut at the "=" and gets one back, so "TZ=UTC" and a bare "TZ" both look
            // for the prefix "TZ=". That matches "TZ=Europe/Rome" but not "TZDIR=/x". Without an
            // "=", find gives npos and substr keeps the whole string.
            for (const std::string& change : environment)
                replaced = replaced || variable.rfind(change.substr(0, change.find('=')) + "=", 0) == 0;
            if (!replaced)
                variables.push_back(variable);
        }
        // A bare "NAME" has done its work in the pass above and is not added, so the variable is
        // absent for the program, not empty.
        for (const std::string& change : environment)
            if (change.find('=') != std::string::npos)
                variables.push_back(change);
        // These pointers lead into the strings of `variables`, which must not grow or change from
        // here until the program has been started. The closing null marks the end of the list.
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // The program path goes in before any pointer is taken, because inserting at the front
        // moves the strings. It becomes argv[0], which is also the path given to posix_spawn.
        arguments.insert(arguments.begin(), GN_GNFA_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Both files lie in the test's folder and are reused by each run. O_TRUNC drops what an
        // earlier run wrote, so a shorter output has no old tail.
        fs::path out = _folder / "stdout";
        fs::path err = _folder / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        ProgramRun run;
        if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            // Waiting for the end comes before reading the files; otherwise the output could still
            // be incomplete.
            waitpid(child, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.output = readText(out);
        run.errors = readText(err);
        return run;
    }

    // Every file below the folder, by relative path, with its bytes; folders
    // with an empty marker.
    std::map<std::string, std::string> contentsOf(const fs::path& root)
    {
        // The map sorts by relative path, so two trees compare equal whatever order the
        // directories are walked in and wherever their roots lie. The folder marker makes a lost
        // empty folder show up as a difference.
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string relative = fs::relative(entry.path(), root).string();
            contents[relative] = entry.is_directory() ? std::string("<folder>") : readText(entry.path());
        }
        return contents;
    }

    // Builds ten entries, five files and five folders, which other tests rely on for their counts
    // and listings. They cover an empty folder, a name outside ASCII, the same file name at two
    // levels and content with NUL and 0xFF bytes.
    void makeTree(const fs::path& root)
    {
        std::string binary;
        // The bytes run 7, 138, 13 and so on. As 131 is odd, every run of 256 steps holds each
        // byte value once, so a changed or dropped byte value cannot go unnoticed.
        for (int i = 0; i < 70000; ++i)
            binary.push_back(static_cast<char>((i * 131 + 7) % 256));
        writeText(root / "Info.plist", "<plist version=\"1.0\"/>");
        writeText(root / "Skins" / "Default" / "Background.png", binary);
        writeText(root / "Skins" / "Default" / "Sch\xC3\xB6n Klang.txt", "umlaut in the name");
        writeText(root / "Skins" / "Dark" / "Info.plist", "dark");
        // The explicit length is needed because the content starts with NUL; without it the string
        // would be empty.
        writeText(root / "Phrases" / "0001.phr", std::string("\0\x01\x02\xFF", 4));
        fs::create_directories(root / "Empty folder");
    }

    // Root of everything a test writes, removed with all its contents in TearDown.
    fs::path _folder;
};

TEST_F(GnfaToolTest, PacksAFolderTreeAndExtractsItByteForByte)
{
    makeTree(_folder / "source");
    ProgramRun pack = gnfa({ "pack", (_folder / "source").string(), (_folder / "packet.gnfa").string() });
    ASSERT_EQ(pack.exitCode, 0) << pack.errors;
    // A compacted archive: "GNFA", header length 20, version 0, compact 1.
    std::string archive = readText(_folder / "packet.gnfa");
    ASSERT_GE(archive.size(), 20u);
    // The length 16 keeps the NUL bytes of the literal in the comparison. The entry count that
    // follows at offset 16 is left out.
    EXPECT_EQ(archive.substr(0, 16), std::string("GNFA\0\0\0\x14\0\0\0\0\0\0\0\x01", 16));

    ProgramRun extract = gnfa({ "extract", (_folder / "packet.gnfa").string(), (_folder / "copy").string() });
    ASSERT_EQ(extract.exitCode, 0) << extract.errors;
    EXPECT_EQ(contentsOf(_folder / "copy"), contentsOf(_folder / "source"));
}

// The record times of a compacted archive: the big-endian 64-bit field at
// offset 548 of each 556-byte record after the 20-byte header.
std::vector<int64_t> recordTimes(const std::string& archive)
{
    std::vector<int64_t> times;
    // The entry count is big-endian at offsets 16 to 19, so the caller must pass at least 20
    // bytes. The casts to uint8_t come first because char may be signed, and a byte such as 0xFF
    // would otherwise spread ones over the higher bits.
    const uint32_t count = (uint32_t(uint8_t(archive[16])) << 24) | (uint32_t(uint8_t(archive[17])) << 16)
        | (uint32_t(uint8_t(archive[18])) << 8) | uint32_t(uint8_t(archive[19]));
    // Stops at the first record that does not fit completely: the first needs 576 bytes, ten need
    // 5580. A cut archive therefore gives fewer times than its count claims, which the caller can
    // detect by the size.
    for (uint32_t i = 0; i < count && 20 + (i + 1) * 556 <= archive.size(); ++i) {
        uint64_t value = 0;
        // Shifts in the highest byte first: 00 00 00 00 65 53 F1 00 becomes 1700000000.
        for (int b = 0; b < 8; ++b)
            value = (value << 8) | uint8_t(archive[20 + i * 556 + 548 + b]);
        times.push_back(static_cast<int64_t>(value));
    }
    return times;
}

// A build packs the same bytes wherever and whenever it runs: entries in
// name order whatever order the files were made in, and every record
// stamped with SOURCE_DATE_EPOCH, else 0, in any time zone.
TEST_F(GnfaToolTest, PackingGivesTheSameBytesInAnyTimeZoneWithAFixedRecordTime)
{
    makeTree(_folder / "source");
    // The same tree made in the opposite order.
    writeText(_folder / "reversed" / "Skins" / "Dark" / "Info.plist", "dark");
    fs::create_directories(_folder / "reversed" / "Empty folder");
    writeText(_folder / "reversed" / "Phrases" / "0001.phr", std::string("\0\x01\x02\xFF", 4));
    writeText(_folder / "reversed" / "Skins" / "Default" / "Sch\xC3\xB6n Klang.txt", "umlaut in the name");
    // copy_file does not create folders, so this has to follow the text file above, whose writing
    // created "Default".
    fs::copy_file(_folder / "source" / "Skins" / "Default" / "Background.png",
        _folder / "reversed" / "Skins" / "Default" / "Background.png");
    writeText(_folder / "reversed" / "Info.plist", "<plist version=\"1.0\"/>");

    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> environment;
        int64_t recordTime;
    };
    // A bare SOURCE_DATE_EPOCH removes any value inherited from the build, which would otherwise
    // change the cases that expect 0.
    const Case cases[] = {
        { "no epoch, UTC", "source", { "TZ=UTC", "SOURCE_DATE_EPOCH" }, 0 },
        { "no epoch, Auckland", "source", { "TZ=Pacific/Auckland", "SOURCE_DATE_EPOCH" }, 0 },
        { "files made in another order", "reversed", { "TZ=UTC", "SOURCE_DATE_EPOCH" }, 0 },
        { "an epoch, UTC", "source", { "TZ=UTC", "SOURCE_DATE_EPOCH=1700000000" }, 1700000000 },
        { "an epoch, New York", "source", { "TZ=America/New_York", "SOURCE_DATE_EPOCH=1700000000" }, 1700000000 },
        { "an epoch that is no number", "source", { "TZ=UTC", "SOURCE_DATE_EPOCH=yesterday" }, 0 },
    };
    // Keeps the first archive seen for each record time. The cases with 0 are all compared with
    // the first one, and the New York case with the UTC case of the same epoch.
    std::map<int64_t, std::string> packedAt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case packs to the same path, so from the second on an existing archive has to be
        // replaced completely.
        const fs::path archive = _folder / "packet.gnfa";
        ProgramRun pack = gnfaWith(c.environment, { "pack", (_folder / c.source).string(), archive.string() });
        ASSERT_EQ(pack.exitCode, 0) << pack.errors;
        const std::string bytes = readText(archive);
        const std::vector<int64_t> times = recordTimes(bytes);
        // Guards the loop below, which would pass without checking anything if no times were
        // found.
        ASSERT_EQ(times.size(), 10u);
        for (int64_t time : times)
            EXPECT_EQ(time, c.recordTime);
        if (packedAt.count(c.recordTime))
            EXPECT_TRUE(bytes == packedAt[c.recordTime]) << "the bytes differ from the first packing";
        else
            packedAt[c.recordTime] = bytes;
    }
}

TEST_F(GnfaToolTest, ListsExtractsByNameAndRemovesEntries)
{
    makeTree(_folder / "source");
    fs::path archive = _folder / "packet.gnfa";
    ASSERT_EQ(gnfa({ "pack", (_folder / "source").string(), archive.string() }).exitCode, 0);

    ProgramRun list = gnfa({ "list", archive.string() });
    ASSERT_EQ(list.exitCode, 0) << list.errors;
    // Folders end in a slash and have no size; files have a tab and their size in bytes. The order
    // is by name at each level, so "Dark" precedes "Default".
    EXPECT_EQ(list.output,
        "/Empty folder/\n"
        "/Info.plist\t22\n"
        "/Phrases/\n"
        "/Phrases/0001.phr\t4\n"
        "/Skins/\n"
        "/Skins/Dark/\n"
        "/Skins/Dark/Info.plist\t4\n"
        "/Skins/Default/\n"
        "/Skins/Default/Background.png\t70000\n"
        "/Skins/Default/Sch\xC3\xB6n Klang.txt\t18\n");

    ProgramRun one = gnfa({ "extract", archive.string(), (_folder / "one").string(), "/Skins/Dark" });
    ASSERT_EQ(one.exitCode, 0) << one.errors;
    // The chosen folder lands directly under the target by its last name, without "Skins" above
    // it.
    EXPECT_EQ(readText(_folder / "one" / "Dark" / "Info.plist"), "dark");
    EXPECT_FALSE(fs::exists(_folder / "one" / "Info.plist"));

    // One call removes a folder with its two files and a single file. "/Info.plist" is a full
    // path, so the file of the same name in "/Skins/Dark" must stay.
    ProgramRun removed = gnfa({ "remove", archive.string(), "/Skins/Default", "/Info.plist" });
    ASSERT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(gnfa({ "list", archive.string() }).output,
        "/Empty folder/\n"
        "/Phrases/\n"
        "/Phrases/0001.phr\t4\n"
        "/Skins/\n"
        "/Skins/Dark/\n"
        "/Skins/Dark/Info.plist\t4\n");
    // Nothing is left beside the archive.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(_folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing. "stdout"
    // and "stderr" are the captured output of the runs.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "one", "packet.gnfa", "source", "stderr", "stdout" }));
}

// One failing call: `message` needs to occur somewhere in the error output, so paths that vary
// from run to run can follow it. Exit code 2 goes with the usage text, 1 with a command that
// failed.
struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;  // "@" stands for the test's folder
    int exitCode;
    const char* message;
};

TEST_F(GnfaToolTest, ReportsErrorsClearly)
{
    makeTree(_folder / "source");
    writeText(_folder / "with-empty" / "empty.txt", "");
    fs::create_directories(_folder / "with-link");
    fs::create_symlink("/etc", _folder / "with-link" / "outside");
    // A valid 16-byte start followed by the count 0xFFFFFFFF and no records, so the header claims
    // 4294967295 entries that the file cannot hold.
    writeText(_folder / "damaged.gnfa", std::string("GNFA\0\0\0\x14\0\0\0\0\0\0\0\x01\xFF\xFF\xFF\xFF", 20));
    const ErrorCase cases[] = {
        { "no arguments", {}, 2, "usage: gnfa pack FOLDER ARCHIVE" },
        { "unknown command", { "unpack", "x" }, 2, "usage:" },
        { "missing folder", { "pack", "@/nothing", "@/a.gnfa" }, 1, "gnfa: no folder at " },
        { "empty file", { "pack", "@/with-empty", "@/a.gnfa" }, 1, "cannot pack the empty file " },
        { "symbolic link", { "pack", "@/with-link", "@/a.gnfa" }, 1, "cannot pack the symbolic link " },
        { "missing archive", { "list", "@/nothing.gnfa" }, 1, "gnfa: no archive at " },
        { "damaged archive", { "list", "@/damaged.gnfa" }, 1, "cannot read the archive " },
        { "missing entry", { "remove", "@/damaged.gnfa", "/x" }, 1, "cannot read the archive" },
        { "relative entry", { "extract", "@/damaged.gnfa", "@/out", "x" }, 1, "cannot read the archive" },
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        // Taken by value because the table is const. Only a leading "@" is replaced, so "@/a.gnfa"
        // becomes the test folder's path followed by "/a.gnfa", while "/x" is passed on unchanged.
        for (std::string argument : c.arguments) {
            if (argument[0] == '@')
                argument = _folder.string() + argument.substr(1);
            arguments.push_back(argument);
        }
        ProgramRun run = gnfa(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    }
    // Three of the cases try to pack to this path, and none of the failures may leave an archive
    // there.
    EXPECT_FALSE(fs::exists(_folder / "a.gnfa"));
}

} // namespace
