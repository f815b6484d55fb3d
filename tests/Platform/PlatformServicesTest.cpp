/*
 * Exercises the platform layer on a running Linux system, with real threads, files, pipes and
 * child processes. Where code runs on another thread, a captureless callback gets a pointer to
 * data on the test's stack, and the test waits for a join, a delivery or a condition variable
 * before it reads what was stored there. That data therefore has to outlive the thread or open
 * source writing to it. Changes to process-wide state are kept short: an environment variable is
 * unset right after use, and rights are given up only in a child process.
 */
#include "Platform/PlatformClock.h"
#include "Platform/PlatformEvent.h"
#include "Platform/PlatformLogFile.h"
#include "Platform/PlatformMemory.h"
#include "Platform/PlatformMidiLoopback.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformRecursiveMutex.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(PlatformThread, StartedThreadsRunWithTheIdGivenAtStart)
{
    // The start value 0 is no valid thread id, as the next test checks, so a thread that never ran
    // cannot pass for one that stored its id.
    struct Shared {
        std::atomic<uint64_t> seenId { 0 };
    } shared;
    PlatformThread* thread = nullptr;
    ASSERT_TRUE(PlatformThread::start(
        [](void* argument) {
            static_cast<Shared*>(argument)->seenId = PlatformThread::getCurrentThreadId();
        },
        &shared, &thread, nullptr));
    // Taken before the join, while the thread may still be running; the comparison has to wait
    // until after it, when seenId is sure to be written.
    uint64_t id = thread->getThreadId();
    EXPECT_TRUE(thread->join());
    EXPECT_EQ(shared.seenId.load(), id);
    EXPECT_NE(id, PlatformThread::getCurrentThreadId());
    // Joining does not free the object: the caller owns it and deletes it after the join.
    delete thread;
}

TEST(PlatformThread, ThreadIdsStayTheSameWithinAThread)
{
    EXPECT_EQ(PlatformThread::getCurrentThreadId(), PlatformThread::getCurrentThreadId());
    EXPECT_NE(PlatformThread::getCurrentThreadId(), 0u);
}

// A note on stamped by the MIDI input thread must reach the callback before
// the audio thread (time critical) has moved on; under load a thread of
// normal priority is descheduled in between. The callback reads the
// priority its thread asked for and the policy it got; where the system
// refuses a real-time policy the thread must still deliver, as before.
TEST(PlatformMidiLoopback, TheInputThreadRunsAtTimeCriticalPriorityWhereTheSystemGrantsIt)
{
    bool systemGrants = false;
    // The probe runs in a thread of its own because a granted request changes the policy of the
    // thread that asks; the test's thread keeps its normal one. The lowest real-time priority is
    // enough to learn whether the policy is granted.
    std::thread([&] {
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        systemGrants = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();

    // The start values differ from every value expected below, so a field the callback never wrote
    // cannot look like a result.
    struct Seen {
        std::atomic<bool> delivered { false };
        std::atomic<int> askedPriority { -2 };
        std::atomic<int> policy { -1 };
    } seen;
    // Declared after seen and so destroyed before it, even when a failed ASSERT leaves the test
    // with the source still open.
    PlatformMidiLoopback midi({ "Priority" });
    const PlatformMidiHandle input = midi.openSource(
        0,
        [](void* context, const PlatformMidiInputMessage&) noexcept {
            auto* s = static_cast<Seen*>(context);
            int policy = -1;
            sched_param param {};
            // On failure policy stays -1, which lets the test tell a failed query from a thread at
            // the wrong policy.
            if (pthread_getschedparam(pthread_self(), &policy, &param) == 0)
                s->policy = policy;
            s->askedPriority = PlatformThread::getCurrentThreadAppliedPriority();
            // Stored last: whoever reads true here also sees the two values stored before it.
            s->delivered = true;
        },
        &seen, nullptr);
    ASSERT_NE(input, 0u);
    // Note on, channel 1, key 60, velocity 100; the test needs just one valid message to make the
    // input thread run the callback.
    const uint8_t noteOn[] = { 0x90, 0x3C, 0x64 };
    midi.receive(0, noteOn, 3);
    midi.waitUntilDelivered();
    ASSERT_TRUE(seen.delivered.load()) << "the input thread delivered nothing: its priority could not be observed";
    ASSERT_NE(seen.policy.load(), -1) << "pthread_getschedparam failed on the input thread";
    EXPECT_EQ(seen.askedPriority.load(), 63) << "the input thread did not ask for time-critical priority";
    // Either outcome is right, depending on the machine, so the expectation follows what the probe
    // found.
    if (systemGrants)
        EXPECT_EQ(seen.policy.load(), SCHED_FIFO) << "the system grants a real-time policy, the input thread lacks it";
    else
        EXPECT_EQ(seen.policy.load(), SCHED_OTHER) << "refused a real-time policy, the thread must run as before";
    // Puts into the test report which of the two branches this machine could check.
    RecordProperty("realTimePolicy", systemGrants ? "granted" : "refused by the system");
    midi.closeSource(input);
}

// Without the rights for a real-time policy (no CAP_SYS_NICE, no real-time
// limit) every input thread still delivers at the policy it had, and the
// refusal is logged once for the process, not once per thread.
TEST(PlatformMidiLoopback, InputThreadsRefusedARealTimePolicyDeliverAsBeforeAndItIsLoggedOnce)
{
    // Runs in the child process of EXPECT_EXIT, so the lost rights and the redirected standard
    // error do not reach the other tests. Each way out is an _Exit whose code tells the parent
    // which step failed.
    const auto withoutRights = [] {
        // Version 3 of the capability interface spreads the 64 bits of a set over two structs,
        // hence the array of two. The pid 0 means the calling thread.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};
        if (syscall(SYS_capget, &header, data) != 0)
            std::_Exit(10);
        for (__user_cap_data_struct& set : data)
            set.effective = set.permitted = set.inheritable = 0;
        // Without CAP_SYS_NICE a thread may still go real-time up to this limit, so both have to
        // go. A hard limit of 0 cannot be raised again once the capabilities are dropped. Threads
        // started later inherit the reduced capabilities, so this must come before the first input
        // thread.
        const rlimit none { 0, 0 };
        if (syscall(SYS_capset, &header, data) != 0 || setrlimit(RLIMIT_RTPRIO, &none) != 0)
            std::_Exit(11);
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            std::_Exit(12);  // the rights are still there
        // Replacing the descriptor itself catches the message whether it is written through stderr
        // or straight to descriptor 2.
        std::FILE* log = std::tmpfile();
        if (!log || dup2(fileno(log), STDERR_FILENO) < 0)
            std::_Exit(13);
        // Two loop-backs in one process mean two refusals, which is the least that can show a
        // message logged per thread.
        for (int thread = 0; thread < 2; ++thread) {
            std::atomic<int> policy { -1 };
            PlatformMidiLoopback midi({ "Refused" });
            const PlatformMidiHandle input = midi.openSource(
                0,
                [](void* context, const PlatformMidiInputMessage&) noexcept {
                    int got = -1;
                    sched_param param {};
                    // The result needs no check: if the call fails, got stays -1 and the
                    // comparison with SCHED_OTHER below fails.
                    pthread_getschedparam(pthread_self(), &got, &param);
                    *static_cast<std::atomic<int>*>(context) = got;
                },
                &policy, nullptr);
            const uint8_t noteOn[] = { 0x90, 0x3C, 0x64 };
            midi.receive(0, noteOn, 3);
            midi.waitUntilDelivered();
            if (policy.load() != SCHED_OTHER)
                std::_Exit(20 + thread);  // not delivered (-1), or a real-time policy after all
            midi.closeSource(input);
        }
        // The text must be in the file before it is read back. The duplicated descriptor shares
        // its offset with log, which therefore stands behind the last write and has to be rewound.
        std::fflush(stderr);
        std::rewind(log);
        std::string logged;
        // An int, since a char could not tell EOF from a byte 0xFF.
        for (int c; (c = std::fgetc(log)) != EOF;)
            logged += static_cast<char>(c);
        size_t count = 0;
        // Stepping one past each match keeps find from returning it again: a single match at 10
        // resumes at 11, finds nothing more and leaves count at 1.
        for (size_t at = 0; (at = logged.find("runs at normal priority", at)) != std::string::npos; ++at)
            ++count;
        // The count is capped so the codes stay within 30 to 39: no message gives 30, two give 32,
        // and nine or more give 39.
        std::_Exit(count == 1 ? 0 : 30 + static_cast<int>(std::min<size_t>(count, 9)));
    };
    // 10-13: the child could not give up its rights; 20-21: a thread did
    // not deliver at normal priority; 30+n: logged n times.
    EXPECT_EXIT(withoutRights(), testing::ExitedWithCode(0), "");
}

// A program under test takes MIDI input from a test outside it through a
// file: bytes appended to it, in several writes and after the file's end was
// reached, come in at the loop-back source as messages, in order.
TEST(PlatformMidiLoopback, BytesAppendedToTheFeedFileComeInAtTheSource)
{
    // The process id keeps test runs at the same time apart. A leftover file is removed, as its
    // old bytes could come in ahead of the new ones.
    const std::string path = "/tmp/gn-midi-feed-" + std::to_string(getpid());
    std::remove(path.c_str());
    // The callback fills messages on another thread while the test waits, so both hold the mutex
    // to touch it.
    struct Seen {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::vector<uint8_t>> messages;  // short messages' three bytes
    } seen;
    {
        PlatformMidiLoopback midi({ "Fed" });
        // The file does not exist yet at this point; the first append creates it.
        midi.feedSourceFromFile(0, path);
        // The stream is closed on return, which flushes it, so each call puts its bytes into the
        // file as a separate write.
        const auto append = [&path](std::vector<uint8_t> bytes) {
            std::ofstream file(path, std::ios::binary | std::ios::app);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        // Counts all messages since the start, so those that came in before the call count too.
        // Returns false if they are still too few after 10 seconds.
        const auto waitFor = [&seen](size_t count) {
            std::unique_lock<std::mutex> lock(seen.mutex);
            return seen.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return seen.messages.size() >= count; });
        };
        const PlatformMidiHandle input = midi.openSource(
            0,
            [](void* context, const PlatformMidiInputMessage& message) noexcept {
                auto* s = static_cast<Seen*>(context);
                std::lock_guard<std::mutex> guard(s->mutex);
                // The status byte is lowest: 0x414AB2 unpacks to B2, 4A, 41.
                const uint32_t packed = message.shortMessage;
                s->messages.push_back({ static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                    static_cast<uint8_t>(packed >> 16) });
                s->arrived.notify_all();
            },
            &seen, nullptr);
        ASSERT_NE(input, 0u);
        // Control change 74 on channel 3 in two writes, then a note off by
        // running status.
        append({ 0xB2, 0x4A });
        // Completes the message begun by the write before. Waiting for it here makes sure the next
        // bytes are appended after these were consumed.
        append({ 0x41 });
        ASSERT_TRUE(waitFor(1));
        // The pair 3E 00 has no status byte and takes over 0x80, so five bytes make two messages
        // and the total rises from one to three.
        append({ 0x80, 0x3C, 0x00, 0x3E, 0x00 });
        ASSERT_TRUE(waitFor(3));
        midi.closeSource(input);
    }
    std::remove(path.c_str());
    // Read without the mutex: the source is closed and the loop-back destroyed by the end of the
    // block above.
    EXPECT_EQ(seen.messages, (std::vector<std::vector<uint8_t>> { { 0xB2, 0x4A, 0x41 }, { 0x80, 0x3C, 0x00 },
                                 { 0x80, 0x3E, 0x00 } }));
}

// GN_MIDI_FEED adds the port "Feed" beside "Loop-back": what a test outside
// the program writes into the FIFO comes in at Feed's source, and a FIFO no
// one has opened for writing yet holds nothing up.
TEST(PlatformMidiLoopback, TheFeedFifoOfTheEnvironmentFeedsThePortFeed)
{
    const std::string path = "/tmp/gn-midi-fifo-" + std::to_string(getpid());
    std::remove(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Set only around the call that reads it, so that later tests in this process get no feed
    // port.
    setenv("GN_MIDI_FEED", path.c_str(), 1);
    std::unique_ptr<PlatformMidiLoopback> midi = PlatformCreateLoopbackMidiFromEnvironment();
    unsetenv("GN_MIDI_FEED");
    ASSERT_EQ(midi->getSourceCount(), 2);
    std::string names[2];
    ASSERT_TRUE(midi->getSourceName(0, &names[0]));
    ASSERT_TRUE(midi->getSourceName(1, &names[1]));
    EXPECT_EQ(names[0], "Loop-back");
    EXPECT_EQ(names[1], "Feed");
    struct Seen {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<uint32_t> messages;
    } seen;
    const PlatformMidiHandle input = midi->openSource(
        1,
        [](void* context, const PlatformMidiInputMessage& message) noexcept {
            auto* s = static_cast<Seen*>(context);
            std::lock_guard<std::mutex> guard(s->mutex);
            s->messages.push_back(message.shortMessage);
            s->arrived.notify_all();
        },
        &seen, nullptr);
    ASSERT_NE(input, 0u);
    {
        // Opening a FIFO for writing blocks until someone has it open for reading, so this line
        // also depends on the feed's reader being there. The end of the block closes the stream
        // and thereby flushes the three bytes.
        std::ofstream fifo(path, std::ios::binary);
        const char bytes[] = { char(0xE0), char(0x70), char(0x7F) };
        fifo.write(bytes, sizeof bytes);
    }
    {
        std::unique_lock<std::mutex> lock(seen.mutex);
        ASSERT_TRUE(seen.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.messages.empty(); }));
        // E0 + (70 << 8) + (7F << 16), in hexadecimal: the status byte is lowest again.
        EXPECT_EQ(seen.messages[0], 0x7F70E0u);
    }
    midi->closeSource(input);
    // Destroys the loop-back while seen still exists; at the end of the test seen, declared later,
    // would go first.
    midi.reset();
    std::remove(path.c_str());
}

TEST(PlatformThreadLocal, EachThreadSeesItsOwnValue)
{
    PlatformThreadLocal* slot = PlatformThreadLocal::allocate();
    ASSERT_NE(slot, nullptr);
    int mine = 1;
    slot->set(&mine);
    // Starts out non-null, so the null expected below can only come from the other thread's get.
    void* seenByOther = &mine;
    PlatformThread* thread = nullptr;
    struct Shared {
        PlatformThreadLocal* slot;
        void** seen;
    } shared { slot, &seenByOther };
    ASSERT_TRUE(PlatformThread::start(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            *s->seen = s->slot->get();
        },
        &shared, &thread, nullptr));
    thread->join();
    delete thread;
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(slot->get(), &mine);
    delete slot;
}

TEST(PlatformRecursiveMutex, OwnerMayTakeItAgainOthersMayNot)
{
    PlatformRecursiveMutex mutex;
    ASSERT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.tryLock());
    // Starts as true, so only a refused tryLock on the other thread can turn it false. As tryLock
    // does not wait, the join returns although this thread still holds the mutex.
    std::atomic<bool> otherGotIt { true };
    PlatformThread* thread = nullptr;
    struct Shared {
        PlatformRecursiveMutex* mutex;
        std::atomic<bool>* got;
    } shared { &mutex, &otherGotIt };
    ASSERT_TRUE(PlatformThread::start(
        [](void* argument) {
            auto* s = static_cast<Shared*>(argument);
            *s->got = s->mutex->tryLock();
        },
        &shared, &thread, nullptr));
    thread->join();
    delete thread;
    EXPECT_FALSE(otherGotIt.load());
    // One unlock for each of the two successful takes; with only one, the mutex would be destroyed
    // while held.
    mutex.unlock();
    mutex.unlock();
}

TEST(PlatformEvent, IsBinaryAndResetsAfterEachWait)
{
    PlatformEvent event;
    EXPECT_FALSE(event.waitMilliseconds(5));
    event.signal();
    // A second signal before any wait must not add up: the first wait below uses up both, and the
    // one after it times out.
    event.signal();
    EXPECT_TRUE(event.waitMilliseconds(0));
    EXPECT_FALSE(event.waitMilliseconds(5));
}

TEST(PlatformMemory, ReadsTotalAndAvailableFromMeminfo)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        uint64_t total;
        uint64_t available;
    };
    // Figures are in kB and results in bytes: 16000 kB becomes 16,384,000. The first case has free
    // and available memory differ, to show that MemAvailable wins; the second falls back to
    // MemFree.
    const Case cases[] = {
        { "modern kernel", "MemTotal:       16000 kB\nMemFree:    100 kB\nMemAvailable:    8000 kB\n", true,
            16000 * 1024, 8000 * 1024 },
        { "no available figure", "MemTotal: 2000 kB\nMemFree: 500 kB\n", true, 2000 * 1024, 500 * 1024 },
        { "no total", "MemFree: 500 kB\n", false, 0, 0 },
        { "garbage", "MemTotal: lots\n", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformMemory::Status status;
        EXPECT_EQ(PlatformMemory::parseMeminfo(c.text, &status), c.ok);
        // After a failed parse the contents of status are not looked at.
        if (c.ok) {
            EXPECT_EQ(status.total, c.total);
            EXPECT_EQ(status.available, c.available);
        }
    }
    // The machine's own figures are unknown, so only relations that hold everywhere are checked.
    PlatformMemory::Status real;
    ASSERT_TRUE(PlatformMemory::getStatus(&real));
    EXPECT_GT(real.total, 0u);
    EXPECT_LE(real.available, real.total);
}

TEST(PlatformLogFile, AppendsAndCreatesPrivateFiles)
{
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // six X's.
    char pattern[] = "/tmp/gnplatformXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/app.log";
    EXPECT_TRUE(PlatformLogFile::append(path.c_str(), "one\r\n", 5));
    EXPECT_TRUE(PlatformLogFile::append(path.c_str(), "two\r\n", 5));
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    EXPECT_EQ(contents.str(), "one\r\ntwo\r\n");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Missing folders are not created: the append reports failure instead.
    EXPECT_FALSE(PlatformLogFile::append((std::string(pattern) + "/no/such/dir.log").c_str(), "x", 1));
    // The file goes first, as rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(pattern);
}

TEST(PlatformClock, IsMonotonic)
{
    double previous = PlatformClock::getMonotonicSeconds();
    for (int i = 0; i < 1000; ++i) {
        double now = PlatformClock::getMonotonicSeconds();
        // Equal readings are allowed, since two calls may fall within one tick of the clock.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(PlatformProcess, ACapturedRunEndsWithItsChildNotAtTheNextPoll)
{
    // The child closes both streams and lives on a little; the poll interval
    // is far longer than the whole run may take.
    const auto start = std::chrono::steady_clock::now();
    // Both streams reach their end about 0.2 s before the shell exits, so the end of output alone
    // must not be taken for the end of the child: its status 3 is known only later.
    const PlatformProcess::CapturedRun run = PlatformProcess::runCapturing("/bin/sh",
        { "sh", "-c", "echo out; echo err >&2; exec >&- 2>&-; sleep 0.2; exit 3" }, 300.0, 120.0, 1024, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.error, "err\n");
    // The bound lies well below both 120 and 300, so a run that sat out either time would fail,
    // while a slow machine still has plenty of room.
    EXPECT_LT(seconds, 60.0);
}
