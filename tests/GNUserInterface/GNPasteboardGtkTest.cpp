/*
 * Checks how the general pasteboard trades data with another X client, using real xclip processes
 * against a virtual X server and the gtk backend. In one direction a test fills the pasteboard and
 * compares what xclip prints; in the other it puts a placeholder on the clipboard, waits until
 * xclip has displaced it, then reads through the pasteboard. The test thread must itself answer
 * xclip's requests, so waiting on the child goes through a helper that keeps dispatching messages.
 * The fixture brings up the server, the backend and the application in that order before a test
 * body runs.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNPasteboard.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* utf8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// Gives the first of the two paths that is executable, or an empty string, which SetUp turns into
// a failure.
std::string findXclip()
{
    for (const char* path : { "/usr/bin/xclip", "/usr/local/bin/xclip" }) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// Keeps the user-interface thread's loop (and with it GTK, which answers
// the other program's requests) running until the condition holds or the
// time-out passes; answers the condition.
bool runLoopUntil(const std::function<bool()>& condition, double timeoutSeconds = 20)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // time-out.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The wait is short because some conditions, such as a child's exit, may change without a
        // message arriving to wake the loop.
        queue->waitForMessage(0.02);
        PlatformMessage message;
        while (queue->peek(&message, true))
            GNApplication::dispatchMessage(message);
    }
    return true;
}

// Another program: xclip with the arguments, fed the input on its standard
// input; the output it writes is collected while the loop runs.
class Xclip {
public:
    Xclip(const std::string& program, const std::vector<std::string>& arguments, const std::string& input = "")
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the child from inheriting the parent's pipe ends; if it held a copy
        // of in[1], it would never see end of file on its input. The copies made by adddup2 onto 0
        // and 1 stay open in the child.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv { const_cast<char*>(program.c_str()) };
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            _pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            _pid = _pid > 0 ? _pid : -1;
        // Closing the write end is what tells xclip that its input is complete, so it has to
        // follow the write.
        close(in[1]);
        _out = out[0];
        // A blocking read would halt the loop that has to answer xclip's request, and each side
        // would wait for the other.
        fcntl(_out, F_SETFL, O_NONBLOCK);
    }

    ~Xclip()
    {
        // Once finish() has reaped the child its pid may belong to another process, so it is no
        // longer signalled. SIGCONT goes first because a stopped process does not act on SIGTERM
        // until it continues, and waitpid would hang.
        if (_pid > 0 && !_ended) {
            kill(_pid, SIGCONT);
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0)
            close(_out);
    }

    bool isStarted() const { return _pid > 0; }
    // Stops the program where it is (it answers nothing more) or lets it go on.
    void setStopped(bool stopped) { kill(_pid, stopped ? SIGSTOP : SIGCONT); }

    // Runs the loop until the program has ended; its output, or "(no end)".
    std::string finish()
    {
        int status = 0;
        bool ended = runLoopUntil([&] {
            // Emptying the pipe on every round keeps the child from blocking on a full one and so
            // never exiting.
            drain();
            _ended = _ended || waitpid(_pid, &status, WNOHANG) == _pid;
            return _ended;
        });
        // Collects what the child wrote between the last drain and its exit.
        drain();
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? _output : "(no end)";
    }

private:
    void drain()
    {
        char buffer[4096];
        ssize_t count;
        // Ends on 0 at end of file and on -1 when the non-blocking pipe is empty for now.
        while ((count = read(_out, buffer, sizeof buffer)) > 0)
            _output.append(buffer, static_cast<size_t>(count));
    }

    pid_t _pid = -1;
    int _out = -1;
    bool _ended = false;
    std::string _output;
};

// Splits at newlines without adding an empty last line: "ab\ncd\n" gives "ab" (start moves to 3),
// then "cd" (start moves to 6, the size). Without a final newline, end is npos and substr stops at
// the end of the text.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// What another program reads of the clipboard, and what it offers us.
class PasteboardGtkTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why the pointers
    // start as null and are checked there.
    void SetUp() override
    {
        std::string xvfb = VirtualXServer::findProgram();
        ASSERT_FALSE(xvfb.empty()) << "Xvfb is not installed (scripts/install-deps installs it)";
        xclip = findXclip();
        ASSERT_FALSE(xclip.empty()) << "xclip is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(server.start(xvfb));
        pool = GNAutoreleasePool::allocAndInit().detach();
        GNThread::getCurrentThread()->setMainThread(true);
        ASSERT_NE(PlatformDisplay::useBackend("gtk"), nullptr);
        // The application's own start-up connects the pasteboards.
        application = GNApplication::allocAndInit().detach();
        GNApplicationInitialize(application, 1);
        general = GNPasteboard::getGeneralPasteboard();
    }

    void TearDown() override
    {
        if (general)
            general->clearContents();
        if (application)
            application->release();
        if (pool)
            pool->release();
        // The server member is destroyed only after TearDown, so the backend is switched while the
        // X server still exists.
        PlatformDisplay::useBackend("headless");
        GNPasteboard::connectToDisplay();
    }

    // Another program takes the clipboard with the bytes under the target;
    // answers once our own contents are let go.
    void offerFromElsewhere(Xclip& other)
    {
        ASSERT_TRUE(other.isStarted());
        // Our outgoing data object serves as the probe, so copyPlaceholder() must come first; with
        // nothing of ours held, the wait would end before xclip had taken over.
        ASSERT_TRUE(runLoopUntil([&] { return !PlatformClipboard::get()->holds(general->getOutgoingDataObject().get()); }))
            << "xclip never took the clipboard";
    }

    // Our contents on the clipboard, so that another program's taking it shows.
    void copyPlaceholder()
    {
        general->clearContents();
        general->setObject(str("placeholder"), str("GNStringPboardType"), 0);
        ASSERT_TRUE(PlatformClipboard::get()->holds(general->getOutgoingDataObject().get()));
    }

    VirtualXServer server;
    std::string xclip;
    GNAutoreleasePool* pool = nullptr;
    GNApplication* application = nullptr;
    GNPasteboard* general = nullptr;
};

TEST_F(PasteboardGtkTest, TextCopiedHereIsReadElsewhereAndOnlyOurSharedFormatsAreListed)
{
    EXPECT_STREQ(PlatformClipboard::get()->getName(), "gtk");
    // The literal is split because a hex escape takes in every hex digit after it, and the "e"
    // would join \x9F.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e aus Orvo \xE2\x82\xAC";
    general->clearContents();
    general->setObject(utf8(text), str("GNStringPboardType"), 0);
    general->setData(GNData::createWithBytes("shared", 6), str("GNSharedPboardType"), 0);
    general->setData(GNData::createWithBytes("local", 5), str("GNLocalPboardType"), GNPasteboardLocal);
    general->setObjectReference(GNList::create(), str("GNObjectReferencePboardType"));

    Xclip read(xclip, { "-o", "-selection", "clipboard" });
    EXPECT_EQ(read.finish(), text);
    Xclip eightBit(xclip, { "-o", "-selection", "clipboard", "-t", "STRING" });
    // STRING is Latin-1: C3 BC becomes FC and C3 9F becomes DF, while the euro sign has no code
    // there and is expected as "?".
    EXPECT_EQ(eightBit.finish(), "Gr\xFC\xDF" "e aus Orvo ?");
    Xclip shared(xclip, { "-o", "-selection", "clipboard", "-t", "application/x-gn-GNSharedPboardType" });
    EXPECT_EQ(shared.finish(), "shared");

    Xclip targets(xclip, { "-o", "-selection", "clipboard", "-t", "TARGETS" });
    std::vector<std::string> listed = linesOf(targets.finish());
    std::vector<std::string> ours;
    for (const std::string& target : listed) {
        // These targets belong to the selection protocol and carry no contents, so they are left
        // out of the comparison.
        if (target != "TARGETS" && target != "TIMESTAMP" && target != "MULTIPLE" && target != "SAVE_TARGETS")
            ours.push_back(target);
    }
    // Byte order puts capitals before small letters, as in the expected list.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string> { "STRING", "UTF8_STRING", "application/x-gn-GNSharedPboardType",
                        "text/plain;charset=utf-8" }));
}

TEST_F(PasteboardGtkTest, TextAndOurFormatsOfferedElsewhereAreReadHere)
{
    copyPlaceholder();
    // With -quiet xclip stays in the foreground, so the pid we hold is that of the clipboard's
    // owner.
    Xclip text(xclip, { "-i", "-selection", "clipboard", "-quiet" }, "from xclip \xC3\xA9t\xC3\xA9");
    offerFromElsewhere(text);
    auto* read = dynamic_cast<GNString*>(general->getObject(str("GNStringPboardType")));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getUTF8String(), "from xclip \xC3\xA9t\xC3\xA9");
    GNList* types = general->getTypes();
    ASSERT_NE(types, nullptr);
    EXPECT_TRUE(types->containsObject(str("GNStringPboardType")));

    copyPlaceholder();
    Xclip shared(xclip, { "-i", "-selection", "clipboard", "-quiet", "-t", "application/x-gn-GNSharedPboardType" },
        "their bytes");
    offerFromElsewhere(shared);
    GNData* data = general->getData(str("GNSharedPboardType"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength())),
        "their bytes");

    // A program that stops answering is given up after the read time-out.
    copyPlaceholder();
    Xclip stalled(xclip, { "-i", "-selection", "clipboard", "-quiet" }, "never read");
    offerFromElsewhere(stalled);
    // Stopped only after it owns the clipboard; stopped sooner, it could not have taken it.
    stalled.setStopped(true);
    PlatformClipboard::get()->setReadTimeout(0.3);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(general->getObject(str("GNStringPboardType")), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    stalled.setStopped(false);
}

TEST_F(PasteboardGtkTest, AnotherProgramsObjectReferencesReadAsNothing)
{
    // Bytes that would name a live object of ours, were they believed.
    GNList* live = GNList::create();
    uint64_t handle = GNHandleTable::registerObject(live);
    std::string bytes;
    // Writes the handle with its highest byte first: the shift runs from 56 down to 0, so 0x0102
    // gives six zero bytes, then 01 and 02. The zeros survive because the input is passed on by
    // size.
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(handle >> (56 - 8 * i));
    for (const char* type : { "GNObjectReferencePboardType", "GNEditingContextReferencePboardType" }) {
        SCOPED_TRACE(type);
        copyPlaceholder();
        Xclip forged(xclip, { "-i", "-selection", "clipboard", "-quiet", "-t", std::string("application/x-gn-") + type },
            bytes);
        offerFromElsewhere(forged);
        EXPECT_EQ(general->getObjectReference(str(type)), nullptr);
        EXPECT_EQ(general->getData(str(type)), nullptr);
        GNList* types = general->getTypes();
        // No type list at all is as good as one without this type.
        EXPECT_FALSE(types && types->containsObject(str(type)));
        EXPECT_FALSE(general->canProvideObjects(GNEditingContext::create(), nullptr));
        EXPECT_EQ(general->getObjectsForEditingContext(nullptr, nullptr), nullptr);
    }
    // The handle stays registered through both rounds, so a null result cannot be put down to a
    // stale handle.
    GNHandleTable::unregisterHandle(handle);
}

} // namespace
