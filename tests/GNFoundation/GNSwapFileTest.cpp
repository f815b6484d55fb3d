/*
 * Moves blocks of data out to a swap file and back, and checks where the file is made, which
 * positions blocks get, and what is counted and logged. A data has to be registered before SwapOut
 * can write it; locking it or otherwise reaching its bytes reads it back and frees its place. How
 * far one SwapOut goes depends on the platform's answer to whether it needs room, which the tests
 * set: it visits one block and then one more for each yes, and -1 takes it once round the list. A
 * pass starts where the last one stopped, so the order of registrations and passes decides the
 * expected positions. The shared swap file and the room setting belong to the whole process, so
 * the fixture resets them around each test.
 */
#include "GNFoundation/GNSwapFile.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kSwapFileName = "Tolvark VM.TKVM";

// Each test in its own folders, with no shared swap file yet (one an earlier
// test made lives in that test's folders), and the platform asking for no
// room unless the test says otherwise.
class SwapFileTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // Drops a shared file left by an earlier test, so that the next request makes one inside
        // the folders created below.
        GNSwapFile::releaseSharedSwapFileForTesting();
        _folders = std::make_unique<UserFoldersScope>();
    }
    void TearDown() override
    {
        // The setting is global and would otherwise decide how much the next test writes out.
        PlatformMemory::setNeedsRoomForTesting(0);
        GNSwapFile::releaseSharedSwapFileForTesting();
        // The program's preferences outlive the test; a path chosen in them goes with the test's folders.
        if (GNPreferences::getPreferencesFilePath())
            useTestPreferences()->setObjectForKey(nullptr, GNString::createWithCString("GNDefaultSwapFilePath"));
        PoolTest::TearDown();
        // The folders go last, after the shared swap file whose path may lie in them has been
        // released.
        _folders.reset();
    }

    // A new swap file of the test's own, so that block positions start at 0.
    GNSwapFile* newSwapFile()
    {
        // Lies apart from the default path, so this is not the shared swap file. The result can be
        // null, and callers check it before use.
        std::string path = _folders->getRoot() + "/tmp/test.swap";
        unlink(path.c_str());
        return GNSwapFile::createAtPath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
    }

    // The expected default place, put together from the cache folder so that the path the class
    // reports is compared with one it did not work out itself.
    std::string swapPath() const { return _folders->getCacheHome() + "/orvo/" + kSwapFileName; }

    std::unique_ptr<UserFoldersScope> _folders;
};

// `length` bytes from a fixed seed: no two blocks alike.
std::string patternOf(int64_t length, uint32_t seed)
{
    // The generator's sequence is fixed by the C++ standard, so tests work out the expected bytes
    // again and need not keep them. It draws once for each byte, which makes a shorter pattern the
    // beginning of a longer one with the same seed; the tests that shorten a block use this.
    std::mt19937 generator(seed);
    std::string bytes(static_cast<size_t>(length), '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

GNData* dataWith(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The bytes, read between lock and unlock.
std::string bytesOf(GNData* data)
{
    // The lock reads a swapped-out block back and keeps it in memory. The pointer from bytes() may
    // be used only until unlock(), so the copy is made in between.
    data->lock();
    std::string bytes;
    if (data->getLength() > 0)
        bytes.assign(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    data->unlock();
    return bytes;
}

// Reads the file by its path, independently of the swap file's own handle. A file that cannot be
// opened reads as empty text.
std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// --- Where the file is made ------------------------------------------------------------

TEST_F(SwapFileTest, TheFileIsNewPrivateAndInTheUsersOwnFolder)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> prepare;
        bool made;
    };
    // The target of the link in the third row. Its text must be the same at the end, which shows
    // that making and writing the swap file did not go through the link.
    const std::string victim = _folders->getRoot() + "/victim";
    const Case cases[] = {
        { "nothing there yet", [](const std::string&) {}, true },
        { "a file an earlier run left is replaced",
            [](const std::string& path) {
                std::ofstream(path) << "earlier swap";
                chmod(path.c_str(), 0644);
            },
            true },
        { "a link in its place is removed, never followed",
            [&victim](const std::string& path) {
                std::ofstream(victim) << "victim";
                // On failure this leaves only the lambda; the test goes on and fails on its later
                // checks.
                ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
            },
            true },
        { "a folder in its place is not removed", [](const std::string& path) { mkdir(path.c_str(), 0700); },
            false },
    };
    GNFilePath* path = GNSwapFile::getDefaultSwapFilePath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(textOf(path->getPosixPath()), swapPath());
    // The mode is the file's own, whatever the umask.
    mode_t umaskBefore = umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pool for each row, so that one row's swap file is gone before the next row prepares
        // the same path.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        c.prepare(swapPath());
        LogCapture log;
        GNSwapFile* file = GNSwapFile::createAtPath(path);
        EXPECT_EQ(file != nullptr, c.made);
        struct stat info;
        // lstat looks at the link itself; stat would follow it and report the file behind it as a
        // regular one.
        ASSERT_EQ(lstat(swapPath().c_str(), &info), 0);
        if (c.made) {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(info.st_size, 0);
            EXPECT_TRUE(file->writeBytes("swapped", 7));
            // Reading by path what was written through the object shows that the open file is the
            // one lying at that path.
            EXPECT_EQ(contentsOf(swapPath()), "swapped");
            // The next row makes its own link or folder here, which fails while something is still
            // in the way.
            unlink(swapPath().c_str());
        } else {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_TRUE(log.contains("Could not open file '" + swapPath() + "'"));
            rmdir(swapPath().c_str());
        }
    }
    // The umask belongs to the whole process, so later tests would otherwise create files with
    // open modes.
    umask(umaskBefore);
    EXPECT_EQ(contentsOf(victim), "victim");
}

TEST_F(SwapFileTest, TheSharedFileIsMadeOnceAtTheDefaultPath)
{
    GNSwapFile* shared = GNSwapFile::getSharedSwapFile();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GNSwapFile::getSharedSwapFile(), shared);
    EXPECT_EQ(textOf(shared->getFilePath()->getPosixPath()), swapPath());
    // Data registers with it, and a data going away leaves it.
    {
        // The data belongs to this inner pool and goes away at the closing brace, where it has to
        // take itself off the shared file's list.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNData* data = dataWith("registered");
        EXPECT_TRUE(shared->registerData(data));
        EXPECT_EQ(shared->getRegisteredCount(), 1);
    }
    EXPECT_EQ(shared->getRegisteredCount(), 0);
}

TEST_F(SwapFileTest, TheSharedFileGoesWhereThePreferenceSays)
{
    std::string chosen = _folders->pathOf("chosen.swap");
    // Set before the first request for the shared file, since the path is taken when the file is
    // made. TearDown removes the preference again.
    useTestPreferences()->setObjectForKey(GNFilePath::createWithPosixPath(GNString::createWithCString(chosen.c_str())),
        GNString::createWithCString("GNDefaultSwapFilePath"));
    GNSwapFile* shared = GNSwapFile::getSharedSwapFile();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(textOf(shared->getFilePath()->getPosixPath()), chosen);
    // Made once: a later change of the preference moves it nowhere.
    useTestPreferences()->setObjectForKey(
        GNFilePath::createWithPosixPath(GNString::createWithCString(_folders->pathOf("later.swap").c_str())),
        GNString::createWithCString("GNDefaultSwapFilePath"));
    EXPECT_EQ(GNSwapFile::getSharedSwapFile(), shared);
    EXPECT_EQ(textOf(shared->getFilePath()->getPosixPath()), chosen);
}

// The hook between tests leaves no block behind in a file that goes.
TEST_F(SwapFileTest, ReleasingTheSharedFileBetweenTestsGivesItsBlocksBack)
{
    GNData* data = dataWith(patternOf(64, 5));
    GNSwapFile* shared = GNSwapFile::getSharedSwapFile();
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(shared->registerData(data));
    // With the room setting at 0 a pass visits a single block, which is enough for the one
    // registered here.
    shared->SwapOut();
    ASSERT_TRUE(data->isSwappedOut());
    GNSwapFile::releaseSharedSwapFileForTesting();
    EXPECT_FALSE(data->isRegisteredWithSwapFile());
    // The file has been released by now, so the bytes can only be right if they were read back
    // before it went.
    EXPECT_EQ(bytesOf(data), patternOf(64, 5));
    GNSwapFile* next = GNSwapFile::getSharedSwapFile();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getRegisteredCount(), 0);
}

// Puts a plain file where the cache folder should be, so no folder for the swap file can be made
// below it. createAtPath reports failure with null, but the shared file ends the process instead.
// The folders are made inside the child process, so this test does without the fixture.
TEST(GNSwapFileDeathTest, WithoutAFolderForItTheSharedFileIsAFatalError)
{
    installFatalErrorEcho();
    EXPECT_EXIT(
        {
            UserFoldersScope folders;
            rmdir(folders.getCacheHome().c_str());
            std::ofstream(folders.getCacheHome()) << "not a folder";
            GNSwapFile::getSharedSwapFile();
        },
        ::testing::ExitedWithCode(1), "Cannot create swap file.");
}

// --- Where blocks go ---------------------------------------------------------------------

TEST_F(SwapFileTest, BlocksGoToTheFirstGapThatHoldsThem)
{
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    GNData* blocks[] = { dataWith(patternOf(100, 1)), dataWith(patternOf(50, 2)), dataWith(patternOf(80, 3)),
        dataWith(patternOf(120, 4)) };
    GNData* a = blocks[0];
    struct Step {
        const char* what;
        std::function<void()> act;
        int64_t positions[4];  // of the four blocks; −1 in memory
        // The bytes out at this moment, not the size of the file: after the second step it is 50
        // although the file once held 150.
        int64_t swappedSize;
        int32_t extents;
    };
    // Blocks of 100 and 50 bytes take 0 to 100 and 100 to 150. When the first returns, its gap
    // takes the 80 bytes and keeps 20 free, too few for 120 bytes, which go to 150. The block cut
    // to 20 bytes then fits exactly at 80, and the total is 20 + 50 + 80 + 120 = 270.
    const Step steps[] = {
        { "100 and 50 bytes written out go to 0 and 100",
            [&] {
                file->registerData(blocks[0]);
                file->registerData(blocks[1]);
                PlatformMemory::setNeedsRoomForTesting(1);
                file->SwapOut();
            },
            { 0, 100, -1, -1 }, 150, 2 },
        { "the first comes back", [&] { a->lock(); },  // and stays locked for the next step
            { -1, 100, -1, -1 }, 50, 1 },
        { "80 bytes go to 0 again and 120 bytes to 150",
            [&] {
                file->registerData(blocks[2]);
                file->registerData(blocks[3]);
                PlatformMemory::setNeedsRoomForTesting(2);  // the cursor is at the second block, already out
                file->SwapOut();
                a->unlock();
            },
            { -1, 100, 0, 150 }, 250, 3 },
        { "a block 20 bytes long fits the gap between 80 and 100",
            [&] {
                a->setLength(20);
                PlatformMemory::setNeedsRoomForTesting(1);  // the cursor is at the last block, already out
                file->SwapOut();
            },
            { 80, 100, 0, 150 }, 270, 4 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // All four positions are checked after each step, so a block that moved without being
        // asked to would show.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(file->getFilePositionOfData(blocks[i]), step.positions[i]) << "block " << i;
        EXPECT_EQ(file->getSwappedOutSize(), step.swappedSize);
        EXPECT_EQ(file->getSwappedOutCount(), step.extents);
    }
    // Reading the blocks brings them all back, which is why the size and the count below are 0.
    // Block i was filled from seed i + 1, and the first has kept only its first 20 bytes.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytesOf(blocks[i]), i == 0 ? patternOf(100, 1).substr(0, 20) : patternOf(blocks[i]->getLength(), i + 1));
    EXPECT_EQ(file->getSwappedOutSize(), 0);
    EXPECT_EQ(file->getSwappedOutCount(), 0);
}

TEST_F(SwapFileTest, SwapOutCountsWhatItFindsAndLogsOnlyWhenItWrote)
{
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    GNData* locked = dataWith(patternOf(10, 1));
    GNData* empty = GNData::createWithLength(0);
    GNData* first = dataWith(patternOf(30, 2));
    GNData* second = dataWith(patternOf(40, 3));
    // The order of registration is the order in which a pass visits the blocks, and so it also
    // decides their positions in the file.
    for (GNData* data : { locked, empty, first, second })
        ASSERT_TRUE(file->registerData(data));
    EXPECT_FALSE(file->registerData(first));  // once
    locked->lock();

    struct Round {
        const char* what;
        int roomAskedFor;  // answers of yes after the first block; −1 always
        std::vector<std::string> log;
        int64_t swappedSize;
    };
    // The first pass visits only the locked block. The second visits all four, skips the locked
    // and the empty one and writes 30 + 40 = 70 bytes. The third finds both of these already out,
    // so it writes and logs nothing.
    const Round rounds[] = {
        { "the cursor at a locked block: nothing written, nothing logged", 0, {}, 0 },
        { "room asked for all the time: once round the list", -1,
            { "SwapOut: Registered: 4.", "         Swapped:    0.", "         Locked:     1.",
                "         Empty:      1.", "         Written:    2 (70 bytes)." },
            70 },
        { "nothing left to write: nothing logged", -1, {}, 70 },
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        // A new capture for each round; the whole log is compared, so a line left from the round
        // before would count as an error.
        LogCapture log;
        PlatformMemory::setNeedsRoomForTesting(round.roomAskedFor);
        file->SwapOut();
        EXPECT_EQ(log.lines(), round.log);
        EXPECT_EQ(file->getSwappedOutSize(), round.swappedSize);
    }
    EXPECT_EQ(file->getFilePositionOfData(first), 0);
    EXPECT_EQ(file->getFilePositionOfData(second), 30);

    locked->unlock();
    LogCapture log;
    // Reading brings back only this block: the log names its 30 bytes, and the other 40 stay in
    // the file.
    EXPECT_EQ(bytesOf(first), patternOf(30, 2));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "SwapIn:  Read:       1 (30 bytes)." });
    EXPECT_EQ(file->getSwappedOutSize(), 40);
    EXPECT_EQ(file->getSwappedOutCount(), 1);
}

// --- Bytes out and back ------------------------------------------------------------------------

TEST_F(SwapFileTest, LargeBuffersComeBackWithTheirBytesIntact)
{
    // 4 MiB, so the five blocks together take 20 MiB of the file.
    constexpr int64_t kLength = 4 << 20;
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    std::vector<GNData*> blocks;
    for (uint32_t seed = 0; seed < 5; ++seed) {
        blocks.push_back(dataWith(patternOf(kLength, seed)));
        file->registerData(blocks.back());
    }
    PlatformMemory::setNeedsRoomForTesting(-1);
    file->SwapOut();
    PlatformMemory::setNeedsRoomForTesting(0);
    ASSERT_EQ(file->getSwappedOutSize(), 5 * kLength);
    struct stat info;
    ASSERT_EQ(fstat(file->getHandle(), &info), 0);
    // The size of the file equals the sum of the blocks, so they lie one behind the other without
    // gaps.
    EXPECT_EQ(info.st_size, 5 * kLength);
    for (GNData* data : blocks) {
        EXPECT_TRUE(data->isSwappedOut());
        EXPECT_EQ(data->getMemoryHandle()->size, 4);  // out of memory
        EXPECT_EQ(data->getLength(), kLength);       // yet its length is known
    }

    // Every way of reaching the bytes brings them back first.
    struct Way {
        const char* what;
        std::function<std::string(GNData*)> read;
        std::string expected;
    };
    // Row i works on block i, which was filled from seed i. Each way needs a block of its own,
    // because the first access already brings the bytes back. The shortened block is compared with
    // a 10-byte pattern, the beginning of the long one.
    const Way ways[] = {
        { "locking", [](GNData* data) { return bytesOf(data); }, patternOf(kLength, 0) },
        { "a copy", [](GNData* data) { return bytesOf(GNData::createWithData(data)); }, patternOf(kLength, 1) },
        { "a shorter length",
            [](GNData* data) {
                data->setLength(10);
                return bytesOf(data);
            },
            patternOf(10, 2) },
        { "appending",
            [](GNData* data) {
                data->appendBytes("+", 1);
                return bytesOf(data);
            },
            patternOf(kLength, 3) + "+" },
        { "archiving as base64",
            [](GNData* data) {
                GNData* decoded = GNData::createWithBase64String(data->getBase64String());
                return bytesOf(decoded);
            },
            patternOf(kLength, 4) },
    };
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(ways[i].what);
        // A plain truth check, so that a mismatch does not print megabytes of both texts.
        EXPECT_TRUE(ways[i].read(blocks[i]) == ways[i].expected);
        EXPECT_FALSE(blocks[i]->isSwappedOut());
    }
    EXPECT_EQ(file->getSwappedOutSize(), 0);
    EXPECT_EQ(file->getSwappedOutCount(), 0);
}

TEST_F(SwapFileTest, ADataThatGoesAwayLeavesItsRoomToOthers)
{
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    // Made outside the inner pool, so it lives on when the other data goes.
    GNData* kept = dataWith(patternOf(50, 2));
    // Opened before the inner pool, so it also catches what is logged while the pool lets its data
    // go.
    LogCapture log;
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNData* leaving = dataWith(patternOf(100, 1));
        file->registerData(leaving);
        file->registerData(kept);
        PlatformMemory::setNeedsRoomForTesting(1);
        file->SwapOut();
        EXPECT_EQ(file->getSwappedOutSize(), 150);
    }
    EXPECT_FALSE(log.contains("SwapIn"));  // the bytes of a data that goes are not read back
    EXPECT_EQ(file->getRegisteredCount(), 1);
    EXPECT_EQ(file->getSwappedOutCount(), 1);
    EXPECT_EQ(file->getSwappedOutSize(), 50);
    // As long as the block that left, so it fits exactly into the gap from 0 to 100. The kept
    // block stays at 100 although it has moved up in the list.
    GNData* next = dataWith(patternOf(100, 3));
    file->registerData(next);
    PlatformMemory::setNeedsRoomForTesting(1);  // the cursor is back at the start of the shorter list
    file->SwapOut();
    EXPECT_EQ(file->getFilePositionOfData(kept), 100);
    EXPECT_EQ(file->getFilePositionOfData(next), 0);
    // A data the file does not know gives -1; the second one in the list, below, gives 1.
    EXPECT_EQ(file->unregisterData(GNData::createWithLength(1)), -1);
    EXPECT_EQ(bytesOf(kept), patternOf(50, 2));
    // A data that lives on and leaves the file takes its bytes with it.
    EXPECT_EQ(file->unregisterData(next), 1);
    EXPECT_FALSE(next->isRegisteredWithSwapFile());
    EXPECT_FALSE(next->isSwappedOut());
    EXPECT_EQ(file->getSwappedOutSize(), 0);
    EXPECT_EQ(file->getSwappedOutCount(), 0);
    EXPECT_EQ(bytesOf(next), patternOf(100, 3));
}

TEST_F(SwapFileTest, ReleasingTheFileGivesEveryBlockBack)
{
    // Made outside the inner pool, while the swap file is made inside it. The file therefore goes
    // first, with the block still swapped out, and has to read the bytes back before it does.
    GNData* data = dataWith(patternOf(64, 9));
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNSwapFile* file = newSwapFile();
        ASSERT_NE(file, nullptr);
        file->registerData(data);
        file->SwapOut();
        EXPECT_TRUE(data->isSwappedOut());
    }
    EXPECT_FALSE(data->isRegisteredWithSwapFile());
    EXPECT_EQ(bytesOf(data), patternOf(64, 9));
}

TEST_F(SwapFileTest, ABlockThatCannotBeWrittenStaysInMemory)
{
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    // Two blocks of 100 bytes against a limit of 150: the first ends at 100 and fits, the second
    // would end at 200 and fails.
    GNData* first = dataWith(patternOf(100, 1));
    GNData* second = dataWith(patternOf(100, 2));
    file->registerData(first);
    file->registerData(second);
    // A disk that is full after 150 bytes.
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit full = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    full.rlim_cur = 150;
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error that the swap file can handle.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    LogCapture log;
    PlatformMemory::setNeedsRoomForTesting(1);
    file->SwapOut();
    // Restored before any check, because the limit holds for every file this process writes and a
    // failed check above this line would leave it in place.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(log.contains("GNSwapFile: Cannot write data to file."));
    EXPECT_FALSE(log.contains("Written:    2"));
    EXPECT_TRUE(first->isSwappedOut());
    EXPECT_FALSE(second->isSwappedOut());
    EXPECT_EQ(file->getFilePositionOfData(second), -1);
    // Only the block that was written whole counts; the failed one has no position and keeps its
    // bytes in memory.
    EXPECT_EQ(file->getSwappedOutSize(), 100);
    EXPECT_EQ(bytesOf(second), patternOf(100, 2));
    EXPECT_EQ(bytesOf(first), patternOf(100, 1));
}

// Cuts the file to 60 bytes under a block of 100, so reading it back comes up short. The bytes
// exist nowhere else by then, hence the fatal error. If the file cannot be cut, the child ends
// without that error and the test fails.
TEST(GNSwapFileDeathTest, ABlockThatCannotBeReadBackIsAFatalError)
{
    installFatalErrorEcho();
    EXPECT_EXIT(
        {
            UserFoldersScope folders;
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            std::string path = folders.getRoot() + "/tmp/test.swap";
            GNSwapFile* file
                = GNSwapFile::createAtPath(GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str())));
            GNData* data = dataWith(patternOf(100, 1));
            file->registerData(data);
            file->SwapOut();
            if (ftruncate(file->getHandle(), 60) == 0)
                data->lock();
        },
        ::testing::ExitedWithCode(1), "GNSwapFile: Cannot read data from file.");
}

// --- Threads -----------------------------------------------------------------------------------

namespace {

// Also the final length of the growing block: it starts with one byte and gains one in each of the
// rounds 1 to 999.
constexpr int kRounds = 1000;

// What the two threads share. The lists are filled before the worker starts and do not change
// while it runs. The worker reports through the two atomics, and the test thread reads them.
struct Reader {
    std::vector<GNData*> blocks;
    std::vector<std::string> expected;
    GNData* growing = nullptr;  // grows by one byte a round on the other thread
    std::atomic<int> damaged { 0 };
    std::atomic<bool> done { false };
};

} // namespace

// Swapping in and growing a block on a thread while the user-interface thread
// swaps out: the shared file position and lists stay whole, a block is never
// written out between its test and its lock, nor while its length changes.
TEST_F(SwapFileTest, SwappingInAndGrowingOnAnotherThreadWhileSwappingOut)
{
    GNSwapFile* file = newSwapFile();
    ASSERT_NE(file, nullptr);
    Reader reader;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        // Lengths run from 4096 to 4796 in steps of 100, so a block does not simply fit the gap
        // another one left.
        reader.expected.push_back(patternOf(4096 + seed * 100, seed));
        reader.blocks.push_back(dataWith(reader.expected.back()));
        file->registerData(reader.blocks.back());
    }
    const std::string grown = patternOf(kRounds, 99);
    reader.growing = dataWith(grown.substr(0, 1));
    file->registerData(reader.growing);
    PlatformMemory::setNeedsRoomForTesting(-1);
    // The lambda captures nothing and reaches its state through the argument, so the reader must
    // live until the thread has been joined.
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* r = static_cast<Reader*>(argument);
            const std::string grown = patternOf(kRounds, 99);
            for (int round = 1; round < kRounds; ++round) {
                // 5 and 8 have no common factor, so the index passes through all eight blocks
                // before it repeats: 5, 2, 7, 4, 1, 6, 3, 0.
                size_t index = static_cast<size_t>(round * 5) % r->blocks.size();
                if (bytesOf(r->blocks[index]) != r->expected[index])
                    r->damaged.fetch_add(1);
                // Odd rounds add one byte and even rounds replace the whole content. Either way
                // the block holds round + 1 bytes afterwards, so both kinds of change meet the
                // passes of the other thread.
                if (round % 2)
                    r->growing->appendBytes(&grown[static_cast<size_t>(round)], 1);
                else
                    r->growing->setBytes(grown.data(), round + 1);
            }
            // The release store pairs with the acquire load in the loop below: once the loop sees
            // it, it also sees the worker's earlier writes.
            r->done.store(true, std::memory_order_release);
        },
        &reader);
    // Without a thread nothing would set the flag, and the loop below would not end.
    ASSERT_NE(thread, nullptr);
    // Swapping out for as long as the other thread works.
    while (!reader.done.load(std::memory_order_acquire))
        file->SwapOut();
    // Joined before the reader is looked at and goes out of scope, and before the reference to the
    // thread is released.
    thread->join();
    thread->release();
    EXPECT_EQ(reader.damaged.load(), 0);
    // Passes may have written blocks out after the worker last read them, so the content is
    // checked once more from this thread.
    for (size_t i = 0; i < reader.blocks.size(); ++i)
        EXPECT_TRUE(bytesOf(reader.blocks[i]) == reader.expected[i]) << i;
    EXPECT_TRUE(bytesOf(reader.growing) == grown);
}
