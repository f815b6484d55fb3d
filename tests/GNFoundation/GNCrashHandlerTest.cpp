/*
 * Crashes child processes on purpose and checks from the parent what the crash handler leaves
 * behind: a dump in the cache folder and a block of messages in the log file. The parent prepares
 * the folders, starts the child with a mode and a log path, waits for its end and only then reads
 * the files. The child installs the handler and dies in the way its mode asks for. The last test
 * needs no child, as it writes a report without any crash.
 */
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNCrashHandler.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformMidiLoopback.h"
#include "Platform/PlatformPeriodicTimer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CrashingChildren.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using CrashHandlerTest = PoolTest;

// The log block's first and last lines are compared whole, so the number of dashes counts too.
const char* const kBeginLine = "-- begin callstack ----------------------------------------------------------";
const char* const kEndLine = "-- end callstack ------------------------------------------------------------";

// Plays a handler that the program had before ours. It runs inside a signal, so it keeps to write
// and _exit, which are allowed there. Exit code 42 tells the parent that this handler ended the
// process and not the signal's default action.
void previousHandler(int)
{
    static const char line[] = "previous handler\n";
    // Descriptor 3 leads to the parent, which picks this text up with readLine. sizeof counts the
    // closing zero, hence the minus 1.
    ssize_t ignored = write(3, line, sizeof line - 1);
    (void)ignored;
    _exit(42);
}

// Crashes as its first argument says, with the log file of its second.
GN_TEST_CHILD(Crash)
{
    const std::string mode = arguments.at(0);
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(arguments.at(1).c_str())));
    if (mode == "previous handler") {
        // Has to be in place before GNInstallCrashHandler runs, or it would replace our handler
        // instead of being the one found by it. The empty braces zero sa_flags, which selects the
        // handler form with a single int.
        struct sigaction action {};
        action.sa_handler = &previousHandler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
    }
    // Exit codes 3, 4 and 5 mark a failed preparation. The parent expects none of them, so such a
    // failure cannot pass for the crash under test.
    if (!GNInstallCrashHandler())
        return 3;
    if (GNInstallCrashHandler())
        return 4;  // installs once
    // Done after the installation, so that the handler meets the missing folder only at the crash.
    // rmdir removes the folder only while it is empty.
    if (mode == "folder gone")
        rmdir(PlatformFileSystem::getApplicationCacheDirectory().c_str());
    if (mode == "stack overflow on a started thread") {
        GNThread* thread = GNThread::detachNewThread([](void*) { overflowTheStack(nullptr); }, nullptr);
        if (!thread)
            return 5;
        // Keeps this thread out of the way until the other one brings the process down. Without it
        // the main thread would run on to the bad write at the end and could leave a dump of the
        // wrong crash with the same signal.
        pause();
    }
    // Threads of the platform layer that run our code without the runtime
    // ever meeting them: each overflows in its first callback.
    if (mode == "stack overflow on a timer's thread") {
        // Static, like the loopback and the audio server further down, so that the object does not
        // end with this block while its thread still uses it.
        static PlatformPeriodicTimer timer;
        if (!timer.start(1, [](void*) noexcept { overflowTheStack(nullptr); }, nullptr, 0))
            return 5;
        pause();
    }
    if (mode == "stack overflow on the MIDI input thread") {
        static PlatformMidiLoopback midi({ "Keys" });
        int error = 0;
        if (!midi.openSource(0, [](void*, const PlatformMidiInputMessage&) noexcept { overflowTheStack(nullptr); },
                nullptr, &error))
            return 5;
        // A complete note-on message: the status for channel 1, note 60, velocity 100. Receiving
        // it is what makes the input callback run.
        const uint8_t noteOn[] = { 0x90, 60, 100 };
        midi.receive(0, noteOn, 3);
        pause();
    }
    if (mode == "stack overflow in a cycle of the audio server's thread") {
        static PlatformFakeAudioDriver server;
        static std::unique_ptr<PlatformAudioClient> client = server.openClient("crash", nullptr);
        PlatformAudioDriverCallbacks callbacks;
        callbacks.process = [](void*, float* const*, float* const*, int32_t, uint64_t) noexcept {
            overflowTheStack(nullptr);
        };
        if (!client || !client->registerPorts(0, 2))
            return 5;
        // The callbacks are set before activation, and the cycle is asked for last, so that it
        // finds process in place.
        client->setCallbacks(callbacks);
        if (client->activate() != 0)
            return 5;
        server.runCycle();
        pause();
    }
    if (mode == "stack overflow on a registered thread") {
        pthread_t thread;
        // Made with pthread_create and not by GNThread, so getCurrentThread has to come before the
        // overflow; it is the first contact between the runtime and this thread.
        pthread_create(&thread, nullptr, [](void*) -> void* {
            GNThread::getCurrentThread();  // the runtime meets the thread
            overflowTheStack(nullptr);
            return nullptr;
        }, nullptr);
        pause();
    }
    // A page that may not be touched: the fault has a known address.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // "0x" and 16 zero-padded digits give 18 characters whatever the address is. The parent checks
    // that length and looks for the same text in the dump.
    char address[32];
    snprintf(address, sizeof address, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(page)));
    // Sent before the fault, since the child does not get another chance afterwards.
    sendLineToParent(address);
    GNLogFlush();
    // An abort has no faulting address, which is why the parent skips the address check for this
    // mode.
    if (mode == "abort")
        abort();
    *static_cast<volatile int*>(page) = 1;
    // Reached only if the write did not fault. The parent expects no exit code 0, so that shows as
    // a failure; volatile keeps the compiler from dropping the write.
    return 0;
}

// A file that cannot be opened gives an empty text, so a missing dump fails the comparisons and
// does not stop the test program.
std::string contentsOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The messages of a log file, without their header lines.
std::vector<std::string> messagesOf(const std::string& path)
{
    std::vector<std::string> messages;
    std::stringstream text(contentsOf(path));
    std::string line;
    while (std::getline(text, line)) {
        // getline takes off only the line feed; a carriage return before it would spoil the
        // comparison.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind with position 0 looks at the start of the line only, so stars further in do not
        // make a header.
        if (line.rfind("********** ", 0) != 0)
            messages.push_back(line);
    }
    return messages;
}

} // namespace

TEST_F(CrashHandlerTest, ACrashLeavesTheDumpAndTheLogBlock)
{
    struct Case {
        const char* what;
        const char* mode;
        // Runs when the folder exists and the child has not started yet. Null means that nothing
        // is to be prepared.
        void (*prepare)(const std::string& folder);
        // As wait reports it: minus the signal's number for a child killed by a signal, so -11 for
        // SIGSEGV, otherwise the plain exit code.
        int exitCode;
        bool dump;
        const char* signalLine;
    };
    const Case cases[] = {
        { "a segmentation fault", "segmentation fault", nullptr, -SIGSEGV, true, "signal 11 SIGSEGV" },
        { "an abort", "abort", nullptr, -SIGABRT, true, "signal 6 SIGABRT" },
        { "an earlier dump is replaced", "segmentation fault",
            [](const std::string& folder) { std::ofstream(folder + "/gnminidump.dmp") << "earlier dump"; },
            -SIGSEGV, true, "signal 11 SIGSEGV" },
        { "a link in place of the dump is not followed", "segmentation fault",
            [](const std::string& folder) {
                std::ofstream(folder + "/victim") << "victim";
                symlink((folder + "/victim").c_str(), (folder + "/gnminidump.dmp").c_str());
            },
            -SIGSEGV, true, "signal 11 SIGSEGV" },
        { "the handler installed before has its turn", "previous handler", nullptr, 42, true,
            "signal 11 SIGSEGV" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserFoldersScope folders;
        std::string folder = folders.getCacheHome() + "/orvo";
        ASSERT_TRUE(PlatformFileSystem::makePrivateDirectory(folder));
        if (c.prepare)
            c.prepare(folder);
        std::string logPath = folders.getRoot() + "/crash.log";
        TestChildProcess child("Crash", { c.mode, logPath }, crashEnvironment());
        std::string address = child.readLine();
        // An empty line here means that the child ended before it reached its fault, so going on
        // would only hide the cause.
        ASSERT_EQ(address.size(), 18u);
        if (c.exitCode == 42) {
            EXPECT_EQ(child.readLine(), "previous handler");
        }
        EXPECT_EQ(child.wait(), c.exitCode);

        std::string dumpPath = folder + "/gnminidump.dmp";
        struct stat info;
        // lstat does not follow links, so a dump that was still a link would fail the check for a
        // regular file.
        ASSERT_EQ(lstat(dumpPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // Only the owner may read the dump, which holds registers, stack and memory map.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::string dump = contentsOf(dumpPath);
        EXPECT_EQ(dump.rfind("gnminidump 1\n", 0), 0u);
        EXPECT_NE(dump.find(std::string(c.signalLine) + "\n"), std::string::npos);
        if (std::string(c.mode) != "abort") {
            EXPECT_NE(dump.find("\naddress " + address + "\n"), std::string::npos) << address;
        }
        EXPECT_NE(dump.find("\nregisters\n"), std::string::npos);
        EXPECT_NE(dump.find("\nstack\n"), std::string::npos);
        EXPECT_NE(dump.find("\nmemory map\n"), std::string::npos);
        EXPECT_NE(dump.find("[stack]"), std::string::npos);  // a line of the map
        EXPECT_EQ(dump.find("earlier dump"), std::string::npos);
        if (access((folder + "/victim").c_str(), F_OK) == 0) {
            EXPECT_EQ(contentsOf(folder + "/victim"), "victim");  // the link's target is untouched
        }

        // The whole list is compared, so one more message from the child fails the case as surely
        // as a missing one.
        std::vector<std::string> expected = { kBeginLine, "Writing " + dumpPath + " succeeded", kEndLine };
        EXPECT_EQ(messagesOf(logPath), expected);
    }
}

// A stack overflow on a thread other than the one that installed the handler
// still leaves the dump and the log block: every thread the runtime starts
// or meets, and every thread of the platform layer that calls our code back
// (a timer's, the MIDI input's, an audio server's), has an alternate signal
// stack of its own. The sanitizer's own alternate stacks are turned off, so
// that only ours can catch it.
TEST_F(CrashHandlerTest, AStackOverflowAwayFromTheInstallerIsReported)
{
    for (const char* mode : { "stack overflow on a started thread", "stack overflow on a registered thread",
             "stack overflow on a timer's thread", "stack overflow on the MIDI input thread",
             "stack overflow in a cycle of the audio server's thread" }) {
        SCOPED_TRACE(mode);
        UserFoldersScope folders;
        std::string folder = folders.getCacheHome() + "/orvo";
        ASSERT_TRUE(PlatformFileSystem::makePrivateDirectory(folder));
        std::string logPath = folders.getRoot() + "/crash.log";
        TestChildProcess child("Crash", { mode, logPath }, crashEnvironment({}, true));
        // No address is read first: these modes stop in pause and never come to the line that
        // sends one.
        EXPECT_EQ(child.wait(), -SIGSEGV);
        std::string dump = contentsOf(folder + "/gnminidump.dmp");
        EXPECT_EQ(dump.rfind("gnminidump 1\n", 0), 0u) << "no dump";
        EXPECT_NE(dump.find("signal 11 SIGSEGV\n"), std::string::npos);
        std::vector<std::string> expected = { kBeginLine, "Writing " + folder + "/gnminidump.dmp succeeded", kEndLine };
        EXPECT_EQ(messagesOf(logPath), expected);
    }
}

TEST_F(CrashHandlerTest, WithoutItsFolderTheCrashIsOnlyLogged)
{
    struct Case {
        const char* what;
        const char* mode;
        bool withoutCacheFolder;
        // In the case of the vanished folder this is only the start; the folder's path is known at
        // run time and is added then.
        const char* message;
    };
    const Case cases[] = {
        { "the folder vanished after installation", "folder gone", false, "No Temp Dir @ " },
        { "no cache folder to be had", "segmentation fault", true, "No Temp Dir" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserFoldersScope folders;
        std::string logPath = folders.getRoot() + "/crash.log";
        if (c.withoutCacheFolder) {
            // A file where the cache folder should be: no folder can be made in it.
            ASSERT_EQ(rmdir(folders.getCacheHome().c_str()), 0);
            std::ofstream(folders.getCacheHome()) << "not a folder";
        }
        TestChildProcess child("Crash", { c.mode, logPath }, crashEnvironment());
        // The address line also shows that the installation succeeded without a usable folder, as
        // a refusal would have ended the child with code 3 before it.
        EXPECT_EQ(child.readLine().size(), 18u);
        EXPECT_EQ(child.wait(), -SIGSEGV);
        std::string message = c.message;
        if (!c.withoutCacheFolder)
            message += folders.getCacheHome() + "/orvo";
        std::vector<std::string> expected = { kBeginLine, message, kEndLine };
        EXPECT_EQ(messagesOf(logPath), expected);
        // The handler must not bring the folder back while it reports.
        EXPECT_NE(access((folders.getCacheHome() + "/orvo").c_str(), F_OK), 0);
    }
}

TEST_F(CrashHandlerTest, AReportWithoutACrashSaysSo)
{
    UserFoldersScope folders;
    std::string logPath = folders.getRoot() + "/report.log";
    GNFilePath* previous = GNGetLogFilePath();
    // Setting another path may drop the last reference to the old one, so it is held until it has
    // been put back. The release further down balances this.
    if (previous)
        previous->retain();
    GNSetLogFilePath(GNFilePath::createWithPosixPath(GNString::createWithCString(logPath.c_str())));
    GNWriteCrashReport(nullptr);
    GNSetLogFilePath(previous);
    if (previous)
        previous->release();
    std::vector<std::string> expected = { kBeginLine, "no real crash", kEndLine };
    EXPECT_EQ(messagesOf(logPath), expected);
}
