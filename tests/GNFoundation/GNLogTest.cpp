/*
 * Checks that log messages are formatted, queued and written whole and in order, and that logging
 * does not allocate on the calling thread. A message passes from GNLog through a queue to a
 * writer, which hands it to a LogCapture and, once a path is set, to a file. The path is shared by
 * the whole process, so each test that wants a file sets its own and TearDown clears it. The file
 * may be read only after a flush. The last tests cover GNNoAllocationScope itself, with its pauses
 * and the way it ends the process.
 */
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test a fresh folder and the path of a log file in it. The file is not used until the
// test passes the path to GNSetLogFilePath.
class GNLogTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/gnlogtestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
        _path = _folder + "/Test.log";
    }
    void TearDown() override
    {
        // File logging is turned off before the file goes away, so that no later message is sent
        // to this path.
        GNSetLogFilePath(nullptr);
        // The file goes first, since rmdir removes only empty folders. In tests that wrote no
        // file, unlink just fails and its result is ignored.
        unlink(_path.c_str());
        rmdir(_folder.c_str());
        PoolTest::TearDown();
    }

    std::string readLogFile()
    {
        // Messages are written after GNLog returns, so without the flush the last ones could be
        // absent from what is read.
        GNLogFlush();
        std::ifstream file(_path, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        return contents.str();
    }

    std::string _folder;
    std::string _path;
};

// Ten stars, a date and a time to the minute. Only the shape is checked, and regex_match allows
// nothing before or after it.
const std::regex kHeader(R"(\*{10} \d\d\.\d\d\.\d{4} \d\d:\d\d)");

} // namespace

TEST_F(GNLogTest, FormatsWithPrintfRules)
{
    struct Case {
        std::string expected;
        std::string logged;
    };
    LogCapture log;
    GNLog("%d files", 3);
    // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit; width 5 with zeros then
    // gives "002.2".
    GNLog("%s and %05.1f", "text", 2.25);
    GNLog("%x", static_cast<int32_t>(-1));
    // Without arguments the text is still treated as a format, so "%%" becomes one percent sign.
    GNLog("plain 100%% sure");
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "3 files");
    EXPECT_EQ(lines[1], "text and 002.2");
    EXPECT_EQ(lines[2], "ffffffff");
    EXPECT_EQ(lines[3], "plain 100% sure");
}

TEST_F(GNLogTest, FormatsThatDoNotFitTheirArgumentsAreWrittenAsTheyAre)
{
    struct Case {
        const char* what;
        std::string format;
        // The arguments differ in number and type, so each case carries its own call.
        std::function<void(const char*)> log;
    };
    // In each case the format itself must be the logged line. "%*d" is refused even though printf
    // would accept these two ints.
    const Case cases[] = {
        { "string conversion given an int", "value %s", [](const char* f) { GNLog(f, 5); } },
        { "missing argument", "%d and %d", [](const char* f) { GNLog(f, 1); } },
        { "write-back conversion", "count%n", [](const char* f) { GNLog(f, 1); } },
        { "star width", "%*d", [](const char* f) { GNLog(f, 3, 4); } },
        { "object conversion", "%@", [](const char* f) { GNLog(f, nullptr); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        c.log(c.format.c_str());
        std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.format);
    }
}

TEST_F(GNLogTest, LongFormatsAreWrittenUnformatted)
{
    LogCapture log;
    std::string format(8192, 'a');
    // Two characters are replaced by two, so the length stays 8192. Had the text been formatted, a
    // 7 would stand at position 10 and the line would be one character shorter.
    format.replace(10, 2, "%d");
    GNLog(format.c_str(), 7);
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], format);
}

TEST_F(GNLogTest, FileGetsAHeaderLineBeforeEveryMessage)
{
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(_path.c_str())));
    EXPECT_STREQ(GNGetLogFilePath()->getPosixPath()->getCString(), _path.c_str());
    GNLog("first %d", 3);
    GNLog("second");
    std::string contents = readLogFile();
    std::vector<std::string> lines;
    size_t start = 0;
    // After each line, start moves past its CR LF. For "ab\r\ncd\r\n" it goes 0, 4, 8 and ends at
    // the size; text without a line end would leave it short of that.
    for (size_t end; (end = contents.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(contents.substr(start, end - start));
    EXPECT_EQ(start, contents.size()) << "every line ends in CR LF";
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], kHeader)) << lines[0];
    EXPECT_EQ(lines[1], "first 3");
    EXPECT_TRUE(std::regex_match(lines[2], kHeader)) << lines[2];
    EXPECT_EQ(lines[3], "second");
}

TEST_F(GNLogTest, AnUnwritableFileLosesOnlyTheFileCopy)
{
    // The folders in this path do not exist, so the file cannot be opened, while the captured copy
    // must still arrive.
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString((_folder + "/missing/folder/Test.log").c_str())));
    LogCapture log;
    GNLog("still logged");
    EXPECT_TRUE(log.contains("still logged"));
}

TEST_F(GNLogTest, MessagesFromManyThreadsAllArriveWhole)
{
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(_path.c_str())));
    LogCapture log;
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                GNLog("thread %d message %d %s", t, i, "payload-payload-payload-payload-payload");
        });
    }
    for (auto& thread : threads)
        thread.join();

    // Every message exactly once, intact, and each thread's in its own order.
    std::map<int, int> next;
    std::regex message(R"(thread (\d+) message (\d+) payload-payload-payload-payload-payload)");
    int seen = 0;
    for (const std::string& line : log.lines()) {
        std::smatch match;
        // The whole line must match, so two messages mixed into one fail here.
        ASSERT_TRUE(std::regex_match(line, match, message)) << line;
        int thread = std::stoi(match[1]);
        // A new entry in next starts at 0, so each thread must deliver 0, 1, 2 and so on; a
        // repeated, skipped or swapped message breaks the count.
        EXPECT_EQ(std::stoi(match[2]), next[thread]++);
        ++seen;
    }
    // Messages lost at the end of a thread leave no gap in its numbers, so the total of 8 * 400 =
    // 3200 is needed as well.
    EXPECT_EQ(seen, kThreads * kMessages);

    std::string contents = readLogFile();
    size_t headers = 0;
    // Stepping over all ten stars counts each header once; the payload has no stars that could add
    // to it.
    for (size_t at = 0; (at = contents.find("**********", at)) != std::string::npos; at += 10)
        ++headers;
    EXPECT_EQ(headers, static_cast<size_t>(kThreads * kMessages));
}

TEST_F(GNLogTest, MoreThanTheQueueHoldsWaitsInsteadOfBeingDropped)
{
    LogCapture log;
    // Large messages fill the queue quickly: 600 of them come to about 3.6 million characters.
    // They contain no percent sign, so they pass through formatting unchanged.
    const std::string chunk(6000, 'x');
    constexpr int kMessages = 600;  // several times what the queue holds at once
    for (int i = 0; i < kMessages; ++i)
        GNLog((std::to_string(i) + " " + chunk).c_str());
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        // Message 12, for example, must have 2 + 1 + 6000 = 6003 characters, so a shortened one is
        // noticed; the number in front shows the order.
        ASSERT_EQ(lines[i].size(), std::to_string(i).size() + 1 + chunk.size()) << "message " << i;
        ASSERT_EQ(lines[i].compare(0, std::to_string(i).size() + 1, std::to_string(i) + " "), 0);
    }
}

TEST_F(GNLogTest, LoggingAllocatesNothingOnTheCallersThread)
{
    LogCapture log;
    // Logged before the scope exists, so that whatever starting the writer needs is not done under
    // the tripwire.
    GNLog("the writer is running");
    std::thread realTime([] {
        // The scope watches only its own thread, and it begins inside that thread, so creating the
        // thread is not covered.
        GNNoAllocationScope tripwire;
        GNLog("buffer %d of %s took %f ms", 7, "audio", 1.25);
        // The path for a format that does not fit must do without allocation too, not only the
        // normal one.
        GNLog("a format that does not fit %s", 3);
    });
    realTime.join();
    EXPECT_TRUE(log.contains("buffer 7 of audio took 1.250000 ms"));
    EXPECT_TRUE(log.contains("a format that does not fit %s"));
}

// A pause lifts every scope of its thread, however deep, and only while it
// lives: the scopes around it watch again afterwards, and other threads
// stay watched meanwhile.
TEST(GNNoAllocationScope, APauseLiftsTheTripwireOfItsThreadWhileItLives)
{
    // No scope, one scope and nested scopes: a pause must also be harmless where there is nothing
    // to lift.
    for (int depth : { 0, 1, 3 }) {
        SCOPED_TRACE(depth);
        // Read while scopes watch, checked after they end: nothing under a
        // scope may allocate, the checks' messages included.
        bool watchedBefore = false;
        // Starts as the opposite of what is expected, so the check cannot pass unless the value
        // was really read.
        bool watchedDuring = true;
        bool otherThreadWatched = false;
        bool watchedAfter = false;
        {
            // Optionals in an array let the loop choose the number of scopes at run time without
            // heap memory, which would be forbidden from the first scope on.
            std::optional<GNNoAllocationScope> scopes[3];
            for (int i = 0; i < depth; ++i)
                scopes[i].emplace();
            watchedBefore = GNNoAllocationScope::isAllocationForbidden();
            {
                GNNoAllocationScope::Pause offline;
                watchedDuring = GNNoAllocationScope::isAllocationForbidden();
                void* block = ::operator new(16);  // would end the process unpaused
                ::operator delete(block);
                // Starting a thread may allocate, which the pause allows here. The new thread has
                // a scope of its own that this pause must not lift.
                std::thread([&] {
                    GNNoAllocationScope tripwire;
                    otherThreadWatched = GNNoAllocationScope::isAllocationForbidden();
                }).join();
            }
            // The pause has ended but the scopes have not, so they must be watching again.
            watchedAfter = GNNoAllocationScope::isAllocationForbidden();
            // The last scope made ends first, as nested local scopes would.
            for (int i = depth - 1; i >= 0; --i)
                scopes[i].reset();
        }
        EXPECT_EQ(watchedBefore, depth > 0);
        EXPECT_FALSE(watchedDuring);
        EXPECT_TRUE(otherThreadWatched);
        EXPECT_EQ(watchedAfter, depth > 0);
        EXPECT_FALSE(GNNoAllocationScope::isAllocationForbidden());
    }
}

TEST(GNNoAllocationScopeDeathTest, AnAllocationUnderTheTripwireEndsTheProcess)
{
    // EXPECT_DEATH runs the block in a child process, so the test run survives, and looks for the
    // message in what the child writes to stderr.
    EXPECT_DEATH(
        {
            GNNoAllocationScope tripwire;
            // Called directly: a new-expression could be elided by the compiler.
            void* block = ::operator new(16);
            ::operator delete(block);
        },
        "Allocation on a thread that must not allocate: operator new");
}
