#include "GNFoundation/GNProcessBridge.h"
#include "Platform/PlatformSharedMemory.h"
#include "Platform/PlatformThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using ProcessBridgeTest = PoolTest;

// A channel of its own for each test and process: a letter and three bytes
// of the process id.
uint32_t channelFor(char letter)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letter)) | (static_cast<uint32_t>(getpid() & 0xFFFFFF) << 8);
}

std::string mappingName(uint32_t channel)
{
    return GNProcessBridge::getObjectName(channel, "xxxx_QUINTARA_AUDIO_BRIDGE_MAPP");
}

// Runs `body` on a new thread, whose list of held process-shared mutexes
// starts empty, and waits for it.
void runOnAThreadOfItsOwn(const std::function<void()>& body)
{
    PlatformThread* thread = nullptr;
    ASSERT_TRUE(PlatformThread::start(
        [](void* argument) { (*static_cast<const std::function<void()>*>(argument))(); },
        const_cast<std::function<void()>*>(&body), &thread, nullptr));
    thread->join();
    delete thread;
}

int32_t sendText(GNProcessBridge& bridge, const std::string& text)
{
    return bridge.sendData(text.data(), static_cast<int32_t>(text.size()));
}

std::string receiveText(GNProcessBridge& bridge, int32_t timeout)
{
    Bytes buffer(GNProcessBridge::kMaximumPayload);
    int32_t length = bridge.receiveData(buffer.data(), timeout);
    return std::string(buffer.begin(), buffer.begin() + length);
}

Bytes largestPayload()
{
    Bytes payload(GNProcessBridge::kMaximumPayload);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 13);
    return payload;
}

GN_TEST_CHILD(BridgeServer)
{
    GNProcessBridge server(true, static_cast<uint32_t>(std::stoul(arguments.at(0))));
    sendLineToParent(server.isOpen() ? "ready" : "closed");
    Bytes buffer(GNProcessBridge::kMaximumPayload);
    for (;;) {
        int32_t length = server.receiveData(buffer.data(), 1000);
        if (length == 0)
            continue;
        std::string text(buffer.begin(), buffer.begin() + length);
        if (text == "quit")
            return 0;
        if (text == "empty") {
            server.sendData(nullptr, 0);
        } else if (length == GNProcessBridge::kMaximumPayload) {
            for (int32_t i = 0; i < length; ++i)
                ++buffer[size_t(i)];
            server.sendData(buffer.data(), length);
        } else {
            sendText(server, "echo " + text);
        }
    }
}

} // namespace

TEST_F(ProcessBridgeTest, TwoProcessesExchangeThroughTheBridge)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('X');
    EXPECT_FALSE(GNProcessBridge::isRunning(channel));
    TestChildProcess child("BridgeServer", { std::to_string(channel) });
    ASSERT_EQ(child.readLine(), "ready");
    EXPECT_TRUE(GNProcessBridge::isRunning(channel));

    GNProcessBridge client(false, channel);
    EXPECT_FALSE(client.isOpen());  // connects on first use
    EXPECT_EQ(sendText(client, "hello"), 5);
    EXPECT_TRUE(client.isOpen());
    EXPECT_EQ(receiveText(client, 20000), "echo hello");

    // The largest payload both ways.
    Bytes largest = largestPayload();
    EXPECT_EQ(client.sendData(largest.data(), GNProcessBridge::kMaximumPayload), GNProcessBridge::kMaximumPayload);
    Bytes answer(GNProcessBridge::kMaximumPayload);
    ASSERT_EQ(client.receiveData(answer.data(), 20000), GNProcessBridge::kMaximumPayload);
    for (size_t i = 0; i < answer.size(); ++i)
        ASSERT_EQ(answer[i], static_cast<uint8_t>(largest[i] + 1)) << i;

    // An empty answer reads as 0 and keeps the connection.
    EXPECT_EQ(sendText(client, "empty"), 5);
    EXPECT_EQ(receiveText(client, 20000), "");
    EXPECT_TRUE(client.isOpen());

    // Beyond the block nothing is sent, and the channel stays free.
    Bytes tooLarge(GNProcessBridge::kMaximumPayload + 1, 1);
    EXPECT_EQ(client.sendData(tooLarge.data(), static_cast<int32_t>(tooLarge.size())), 0);
    EXPECT_EQ(client.sendData(largest.data(), -1), 0);
    EXPECT_EQ(sendText(client, "again"), 5);
    EXPECT_EQ(receiveText(client, 20000), "echo again");

    EXPECT_EQ(sendText(client, "quit"), 4);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(GNProcessBridge::isRunning(channel));
}

TEST_F(ProcessBridgeTest, AClientWithoutServerSendsNothingAndMakesNoBlock)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('N');
    GNProcessBridge client(false, channel);
    EXPECT_EQ(sendText(client, "anyone?"), 0);
    EXPECT_FALSE(client.isOpen());
    Bytes buffer(16);
    EXPECT_EQ(client.receiveData(buffer.data(), 0, 16), 0);
    PlatformSharedMemory::Status status;
    EXPECT_EQ(PlatformSharedMemory::open(mappingName(channel), 1, &status), nullptr);
    EXPECT_EQ(status, PlatformSharedMemory::Status::Missing);
}

TEST_F(ProcessBridgeTest, ASecondServerOnAChannelIsNeverOpen)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('S');
    GNProcessBridge first(true, channel);
    ASSERT_TRUE(first.isOpen());
    {
        GNProcessBridge second(true, channel);
        EXPECT_FALSE(second.isOpen());
        EXPECT_FALSE(second.connect());
        EXPECT_EQ(sendText(second, "x"), 0);
        Bytes buffer(8);
        EXPECT_EQ(second.receiveData(buffer.data(), 0, 8), 0);
    }
    // The first still owns the channel.
    EXPECT_TRUE(GNProcessBridge::isRunning(channel));
    GNProcessBridge client(false, channel);
    EXPECT_EQ(sendText(client, "ping"), 4);
    EXPECT_EQ(receiveText(first, 20000), "ping");
    EXPECT_EQ(sendText(first, "pong"), 4);
    EXPECT_EQ(receiveText(client, 20000), "pong");
}

GN_TEST_CHILD(BridgeClientHolding)
{
    GNProcessBridge client(false, static_cast<uint32_t>(std::stoul(arguments.at(0))));
    if (sendText(client, "hold") != 4)
        return 2;
    sendLineToParent("sent");
    readLineFromParent();
    sendLineToParent("received " + receiveText(client, 20000));
    return 0;
}

TEST_F(ProcessBridgeTest, AClientFindingTheChannelBusyFor20MillisecondsSendsNothing)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('B');
    GNProcessBridge server(true, channel);
    ASSERT_TRUE(server.isOpen());
    TestChildProcess other("BridgeClientHolding", { std::to_string(channel) });
    ASSERT_EQ(other.readLine(), "sent");
    GNProcessBridge client(false, channel);
    EXPECT_EQ(sendText(client, "me too"), 0);
    EXPECT_TRUE(client.isOpen());  // busy, not gone

    EXPECT_EQ(receiveText(server, 20000), "hold");
    EXPECT_EQ(sendText(server, "done"), 4);
    other.sendLine("receive");
    EXPECT_EQ(other.readLine(), "received done");
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(sendText(client, "me too"), 6);
}

TEST_F(ProcessBridgeTest, AnExpiredReceiveGivesTheChannelBack)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('R');
    GNProcessBridge server(true, channel);
    GNProcessBridge first(false, channel);
    EXPECT_EQ(sendText(first, "unanswered"), 10);
    EXPECT_EQ(receiveText(first, 10), "");
    EXPECT_TRUE(first.isOpen());

    // Another thread's client can take the channel now.
    int32_t sent = -1;
    runOnAThreadOfItsOwn([&] {
        GNProcessBridge second(false, channel);
        sent = sendText(second, "next");
        second.receiveData(nullptr, 0, 0);  // gives the channel back
    });
    EXPECT_EQ(sent, 4);
}

// A client that goes away, or loses its block, between its request and the
// answer still holds the channel's mutex, which sits in the block it unmaps.
// It gives the mutex back first: otherwise the channel stays busy for every
// other client, and the thread's list of held process-shared mutexes keeps
// an entry in unmapped memory, which its next lock of any such mutex writes to.
TEST_F(ProcessBridgeTest, AClientLeavingBeforeItsAnswerGivesTheChannelBack)
{
    UserFoldersScope folders;
    struct Leaving {
        const char* what;
        std::function<void(std::unique_ptr<GNProcessBridge>& client, std::unique_ptr<GNProcessBridge>& server)> leave;
    };
    const Leaving ways[] = {
        { "the client is destroyed",
            [](std::unique_ptr<GNProcessBridge>& client, std::unique_ptr<GNProcessBridge>&) { client.reset(); } },
        { "the client disconnects",
            [](std::unique_ptr<GNProcessBridge>& client, std::unique_ptr<GNProcessBridge>&) { client->disconnect(); } },
        { "the server goes and the client's next send finds it gone",
            [](std::unique_ptr<GNProcessBridge>& client, std::unique_ptr<GNProcessBridge>& server) {
                server.reset();
                EXPECT_EQ(sendText(*client, "anyone?"), 0);
                EXPECT_FALSE(client->isOpen());
            } },
    };
    char letter = 'a';
    for (const Leaving& way : ways) {
        SCOPED_TRACE(way.what);
        const uint32_t channel = channelFor(letter++);
        const uint32_t otherChannel = channelFor(letter++);
        int32_t sent = -1;
        int32_t otherSent = -1;
        auto server = std::make_unique<GNProcessBridge>(true, channel);
        GNProcessBridge otherServer(true, otherChannel);
        ASSERT_TRUE(server->isOpen());
        ASSERT_TRUE(otherServer.isOpen());
        // A thread of its own: its list of held mutexes starts empty.
        runOnAThreadOfItsOwn([&] {
            auto client = std::make_unique<GNProcessBridge>(false, channel);
            sent = sendText(*client, "unanswered");
            way.leave(client, server);
            // The same thread exchanges on another channel afterwards.
            GNProcessBridge other(false, otherChannel);
            otherSent = sendText(other, "other");
            other.receiveData(nullptr, 0, 0);  // gives the channel back
        });
        EXPECT_EQ(sent, 10);
        EXPECT_EQ(otherSent, 5);
        EXPECT_EQ(receiveText(otherServer, 20000), "other");
        if (server) {
            // The channel is free for the next client.
            GNProcessBridge next(false, channel);
            EXPECT_EQ(sendText(next, "next"), 4);
        }
    }
}

TEST_F(ProcessBridgeTest, AClientWhoseServerDiedDisconnects)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('D');
    TestChildProcess child("BridgeServer", { std::to_string(channel) });
    ASSERT_EQ(child.readLine(), "ready");
    GNProcessBridge client(false, channel);
    EXPECT_EQ(sendText(client, "alive?"), 6);
    EXPECT_EQ(receiveText(client, 20000), "echo alive?");
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), -SIGKILL);
    EXPECT_FALSE(GNProcessBridge::isRunning(channel));
    EXPECT_EQ(sendText(client, "alive?"), 0);
    EXPECT_FALSE(client.isOpen());

    // A new server on the channel serves the same client again.
    auto successor = std::make_unique<GNProcessBridge>(true, channel);
    ASSERT_TRUE(successor->isOpen());
    EXPECT_EQ(sendText(client, "back"), 4);
    EXPECT_EQ(receiveText(*successor, 20000), "back");
    EXPECT_EQ(sendText(*successor, "welcome"), 7);
    EXPECT_EQ(receiveText(client, 20000), "welcome");

    // Also when the server is replaced between two calls of the client.
    successor = std::make_unique<GNProcessBridge>(false, channel);  // the old one goes first
    GNProcessBridge third(true, channel);
    ASSERT_TRUE(third.isOpen());
    EXPECT_EQ(sendText(client, "third"), 5);
    EXPECT_EQ(receiveText(third, 20000), "third");
}

GN_TEST_CHILD(StartsBridgeServerAndCrashes)
{
    TestChildProcess server("BridgeServer", { arguments.at(0) });
    if (server.readLine() != "ready")
        return 2;
    sendLineToParent(std::to_string(server.getPid()));
    raise(SIGKILL);  // no destructor runs
    return 3;
}

// A helper serving a channel runs until told to quit; when the program that
// started it crashes, nobody tells it. It ends with its parent.
TEST_F(ProcessBridgeTest, AServerChildEndsWithTheProgramThatStartedIt)
{
    UserFoldersScope folders;
    uint32_t channel = channelFor('P');
    // Both descendants inherit the writing end: its end of file says both are gone.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Above the descriptors a child's lines to and from its parent take.
    int inherited = fcntl(ends[1], F_DUPFD, 10);
    close(ends[1]);
    ASSERT_GE(inherited, 10);
    TestChildProcess parent("StartsBridgeServerAndCrashes", { std::to_string(channel) });
    close(inherited);
    const std::string server = parent.readLine();
    EXPECT_EQ(parent.wait(), -SIGKILL);
    // Closed whatever happens below.
    std::unique_ptr<int, void (*)(int*)> reading(&ends[0], [](int* fd) { close(*fd); });
    pollfd gone { ends[0], POLLIN, 0 };
    int ready;
    do
        ready = poll(&gone, 1, 30000);
    while (ready < 0 && errno == EINTR);
    char byte;
    if (ready != 1 && !server.empty())
        kill(static_cast<pid_t>(std::stol(server)), SIGKILL);  // the server still runs: this test ends it
    ASSERT_EQ(ready, 1) << "a descendant still runs";
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    // An ending process closes its descriptors one by one: the pipe's end of
    // file can come a moment before the server's marker is given back.
    bool running = true;
    for (int round = 0; round < 10000 && running; ++round) {
        running = GNProcessBridge::isRunning(channel);
        if (running)
            usleep(1000);
    }
    EXPECT_FALSE(running);
}

TEST_F(ProcessBridgeTest, LengthsFromThePeerAreCheckedAgainstTheBlockAndTheBuffer)
{
    UserFoldersScope folders;
    LogCapture log;
    uint32_t channel = channelFor('L');
    GNProcessBridge server(true, channel);
    GNProcessBridge client(false, channel);
    ASSERT_TRUE(client.connect());
    std::unique_ptr<PlatformSharedMemory> peer(PlatformSharedMemory::open(mappingName(channel), 1));
    ASSERT_TRUE(peer);
    auto* control = static_cast<GNProcessBridgeControl*>(peer->getBytes());
    uint8_t* block = static_cast<uint8_t*>(peer->getBytes()) + GNProcessBridgeControl::kExchangeOffset;

    struct Case {
        const char* what;
        bool toServer;
        uint32_t length;
        int32_t capacity;
    };
    const Case cases[] = {
        { "an answer longer than the block", false, 0xFFFFFFFFu, GNProcessBridge::kMaximumPayload },
        { "an answer one byte beyond the payload", false, 65533, GNProcessBridge::kMaximumPayload },
        { "an answer longer than the caller's buffer", false, 100, 50 },
        { "a request longer than the block", true, 70000, GNProcessBridge::kMaximumPayload },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes buffer(size_t(c.capacity) + 16, 0xEE);
        memcpy(block, &c.length, 4);
        int32_t received;
        if (c.toServer) {
            control->exec.signal();
            received = server.receiveData(buffer.data(), 20000, c.capacity);
        } else {
            control->done.signal();
            received = client.receiveData(buffer.data(), 20000, c.capacity);
        }
        EXPECT_EQ(received, 0);
        EXPECT_EQ(buffer, Bytes(size_t(c.capacity) + 16, 0xEE));  // nothing copied
        EXPECT_TRUE(log.contains("payload length " + std::to_string(c.length) + " exceeds"));
    }
    EXPECT_TRUE(client.isOpen());
}
