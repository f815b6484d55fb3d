/*
 * Tests a named message port that carries requests and answers between a server and its clients
 * through a block of shared memory. A client's sendRequest places the bytes in the block, and the
 * server's handler, here answer or slowAnswer, makes the response on another thread or in a child
 * process. Each test makes its own port name and brings up a server before it expects a connection
 * to succeed. Some tests also open the block themselves and play one side by hand, to see how the
 * other side takes lengths, capacities and serials it did not write.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformEvent.h"
#include "Platform/PlatformProcessMarker.h"
#include "Platform/PlatformSharedMemory.h"
#include "Platform/PlatformThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

using MessagePortTest = PoolTest;

// One MiB, 1048576 bytes. The child's server is created with it and the parent builds its largest
// payload from it, so both sides must use this one constant.
constexpr uint32_t kCapacity = 1 << 20;

// A new autoreleased data holding the text's bytes (an empty one for "").
GNData* dataOf(const std::string& text)
{
    // The length is passed explicitly, so zero bytes inside the text survive; largestPayload
    // contains many of them.
    return GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()));
}

// The data's bytes as text; "" for null.
std::string textOf(GNData* data)
{
    // Null and empty data both become "", so a caller that must tell them apart has to look at the
    // pointer as well.
    if (!data || data->getLength() == 0)
        return std::string();
    // The bytes are copied out between lock and unlock, so the returned string does not depend on
    // the data afterwards.
    data->lock();
    std::string text(static_cast<const char*>(data->bytes()), size_t(data->getLength()));
    data->unlock();
    return text;
}

GNString* gnName(const std::string& name)
{
    return GNString::createWithCString(name.c_str());
}

// The server's answers, one per kind of request.
GNData* answer(GNMessagePort* port, GNData* request)
{
    // This comes before textOf, which would turn a null request into "" and lead to the answer
    // "echo ".
    if (!request)
        return dataOf("no request");
    std::string text = textOf(request);
    if (text == "nothing")
        return nullptr;
    if (text == "empty")
        return dataOf("");
    // One byte more than the port can carry. The capacity is widened to 64 bits before the
    // addition, so the sum cannot wrap.
    if (text == "too big")
        return GNData::createWithLength(int64_t(port->getCapacity()) + 1);
    // The cast is unchecked, so a server using this handler must be given a GNNumber or null as
    // its delegate.
    if (text == "delegate") {
        auto* number = static_cast<GNNumber*>(port->getDelegate());
        return dataOf(number ? std::to_string(number->getIntValue()) : "none");
    }
    // The comparison uses the port's own capacity, so it works for small ports too: on a 16-byte
    // port, sixteen 'b' come back as sixteen 'c'.
    if (text.size() == port->getCapacity()) {
        // The largest payload comes back whole, every byte one higher.
        for (char& byte : text)
            ++byte;
        return dataOf(text);
    }
    // The prefix adds five bytes, and the sum must stay within the capacity to come back. On an
    // 8-byte port "x" gives the six bytes "echo x".
    return dataOf("echo " + text);
}

// Body of the child process that TestChildProcess starts under this name, with the port name as
// its first argument. It exits with 2 when no port could be created and with 0 after a normal end.
GN_TEST_CHILD(PortServer)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNMessagePort* port = GNMessagePort::createServerPort(gnName(arguments.at(0)), &answer, kCapacity, 99,
        GNNumber::createWithInt(42));
    if (!port)
        return 2;
    // Sent only once the port exists. The parent waits for this line before it connects, so it
    // cannot arrive too early.
    sendLineToParent("ready");
    readLineFromParent();  // "quit", or the end when the parent is gone
    return 0;
}

// Fills the whole capacity with a pattern of step 7. Because 7 is odd, each run of 256 bytes holds
// every byte value once (0, 7, 14, and 3 at index 37, where 259 wraps), so a copy shifted by one
// byte or cut at a zero byte shows up.
std::string largestPayload()
{
    std::string payload(kCapacity, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    return payload;
}

} // namespace

TEST_F(MessagePortTest, TwoProcessesExchangeRequestsAndResponses)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("exchange");
    TestChildProcess server("PortServer", { name });
    ASSERT_EQ(server.readLine(), "ready");
    GNMessagePort* port = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->isServer());
    // The client was given nothing but the name, so this number has to come from the server's
    // side.
    EXPECT_EQ(port->getCapacity(), kCapacity);

    struct Case {
        const char* what;
        GNData* request;
        std::string response;  // "" for none
    };
    // The expected answer repeats the handler's arithmetic, including the wrap from 255 to 0.
    std::string largest = largestPayload();
    std::string largestAnswered = largest;
    for (char& byte : largestAnswered)
        ++byte;
    // The cases share one connection and run in this order. The last one has to follow the dropped
    // response, since it shows that the drop left the port usable.
    const Case cases[] = {
        { "a request and its response", dataOf("hello"), "echo hello" },
        { "an empty request reaches the handler as none", dataOf(""), "no request" },
        { "so does a null request", nullptr, "no request" },
        { "a handler answering none gives none", dataOf("nothing"), "" },
        { "a handler answering an empty data gives none", dataOf("empty"), "" },
        { "the delegate given to the server", dataOf("delegate"), "42" },
        { "the largest payload both ways", dataOf(largest), largestAnswered },
        { "a response beyond the capacity is dropped", dataOf("too big"), "" },
        { "and the port still works", dataOf("again"), "echo again" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNData* response = nullptr;
        // An exception is caught and compared below, so a failure is reported with the name of its
        // case.
        Raised raised = raisedBy([&] { response = port->sendRequest(c.request, 20.0); });
        EXPECT_EQ(raised.name, "");
        EXPECT_EQ(response == nullptr, c.response.empty());  // none is null, never an empty data
        // Compared inside EXPECT_TRUE, with only the first 40 bytes printed, because EXPECT_EQ
        // would print a whole MiB twice on a mismatch.
        EXPECT_TRUE(textOf(response) == c.response) << textOf(response).substr(0, 40);
    }
    // Ends the child's wait for a line, after which it returns 0.
    server.sendLine("quit");
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(MessagePortTest, ARequestBeyondTheCapacityIsRefusedAndChangesNothing)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("oversized");
    // Server and client share this process. The handler must then run on another thread, since the
    // calling thread is blocked in sendRequest.
    GNMessagePort* server = GNMessagePort::createServerPort(gnName(name), &answer, 16, 99, nullptr);
    ASSERT_NE(server, nullptr);
    GNMessagePort* client = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(textOf(client->sendRequest(dataOf("first"), 20.0)), "echo first");
    // Seventeen bytes, one more than the capacity. The client itself raises.
    Raised raised = raisedBy([&] { client->sendRequest(dataOf(std::string(17, 'a')), 20.0); });
    EXPECT_EQ(raised.name, "GNInvalidArgumentException");
    std::unique_ptr<PlatformSharedMemory> block(PlatformSharedMemory::open("MF" + name, 1));
    ASSERT_TRUE(block);
    // The exchange area starts with a 4-byte length, and the payload follows it. Still finding the
    // ten bytes of the previous answer there proves that the refused request wrote none of its 'a'
    // bytes.
    const uint8_t* exchange = static_cast<uint8_t*>(block->getBytes()) + GNMessagePortControl::kExchangeOffset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exchange) + 4, 10), "echo first");
    EXPECT_EQ(textOf(client->sendRequest(dataOf(std::string(16, 'b')), 20.0)), std::string(16, 'c'));  // exactly the capacity
}

TEST_F(MessagePortTest, ADeadServerGivesDisconnectAndNoNewConnection)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("dead");
    TestChildProcess server("PortServer", { name });
    ASSERT_EQ(server.readLine(), "ready");
    GNMessagePort* port = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(textOf(port->sendRequest(dataOf("alive"), 20.0)), "echo alive");
    // SIGKILL cannot be handled, so the server gets no chance to tidy up its block.
    server.kill(SIGKILL);
    // Waiting here also makes sure that the process is gone before the next request is sent. A
    // death by signal is reported as the negative signal number.
    EXPECT_EQ(server.wait(), -SIGKILL);
    Raised raised = raisedBy([&] { port->sendRequest(dataOf("anyone"), 0.2); });
    EXPECT_EQ(raised.name, "GNMessagePortDisconnectException");
    EXPECT_EQ(raised.reason, "");
    // Its block is still there, but nobody serves it.
    EXPECT_EQ(GNMessagePort::connectToPort(gnName(name)), nullptr);
    // A new server takes the name over.
    GNMessagePort* successor = GNMessagePort::createServerPort(gnName(name), &answer, 64, 99, nullptr);
    ASSERT_NE(successor, nullptr);
    // The old client still holds the dead server's block, which nobody
    // serves: disconnected, not timed out, so that it connects anew.
    raised = raisedBy([&] { port->sendRequest(dataOf("stale"), 0.2); });
    EXPECT_EQ(raised.name, "GNMessagePortDisconnectException");
    GNMessagePort* client = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(textOf(client->sendRequest(dataOf("new"), 20.0)), "echo new");
}

namespace {

// A handler that answers only when the test lets it.
PlatformEvent* gHandlerEntered;
// Both pointers refer to events on the test's stack, so the server has to be gone before that test
// returns.
PlatformEvent* gHandlerMayAnswer;

// Reports that a request has arrived, then blocks until the test signals, which lets the test
// decide when an answer is finished.
GNData* slowAnswer(GNMessagePort*, GNData* request)
{
    gHandlerEntered->signal();
    gHandlerMayAnswer->wait();
    return dataOf("answer to " + textOf(request));
}

// Carries the port to the second thread and the answer back. It lives on the test's stack, and the
// response may be read only after the join.
struct LaterRequest {
    GNMessagePort* port;
    std::string response;
};

} // namespace

// A busy server times the client out; the answer it finishes afterwards is not
// taken for the answer to the next request.
TEST_F(MessagePortTest, ABusyServerTimesOutAndItsLateAnswerIsNotTakenForTheNext)
{
    UserFoldersScope folders;
    PlatformEvent entered;
    PlatformEvent mayAnswer;
    gHandlerEntered = &entered;
    gHandlerMayAnswer = &mayAnswer;
    // The server goes with this pool, before the events its handler waits on.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    std::string name = UserFoldersScope::uniqueName("busy");
    GNMessagePort* server = GNMessagePort::createServerPort(gnName(name), &slowAnswer, 64, 99, nullptr);
    ASSERT_NE(server, nullptr);
    GNMessagePort* client = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(client, nullptr);

    Raised raised = raisedBy([&] { client->sendRequest(dataOf("first"), 0.1); });
    EXPECT_EQ(raised.name, "GNMessagePortTimeoutException");
    // Makes sure the server really took the first request. Otherwise the second could replace it
    // in the block and no late answer would exist.
    ASSERT_TRUE(entered.waitMilliseconds(20000));

    // The second request goes into the block while the first is still being answered.
    LaterRequest later { client, "" };
    // sendRequest blocks, and this thread is needed to release the handler, so the second request
    // runs on a thread with a pool of its own.
    GNThread* thread = GNThread::detachNewThread(
        [](void* argument) {
            auto* request = static_cast<LaterRequest*>(argument);
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            request->response = textOf(request->port->sendRequest(dataOf("second"), 30.0));
        },
        &later);
    ASSERT_NE(thread, nullptr);
    std::unique_ptr<PlatformSharedMemory> block(PlatformSharedMemory::open("MF" + name, 1));
    ASSERT_TRUE(block);
    auto* control = static_cast<GNMessagePortControl*>(block->getBytes());
    // The first request brought the serial to 1 and the second brings it to 2. Releasing the
    // handler sooner could finish the first answer before the second request is in the block.
    while (control->requestSerial.load() < 2)
        PlatformThread::yield();
    mayAnswer.signal();  // the first answer, now late
    // Entering again means the handler is done with the first request and has received the second.
    ASSERT_TRUE(entered.waitMilliseconds(20000));
    mayAnswer.signal();  // the second
    thread->join();
    thread->release();
    EXPECT_EQ(later.response, "answer to second");
    pool->release();
}

TEST_F(MessagePortTest, LengthsFromTheOtherProcessAreCheckedAgainstTheCapacity)
{
    UserFoldersScope folders;
    LogCapture log;
    std::string name = UserFoldersScope::uniqueName("lengths");
    GNMessagePort* server = GNMessagePort::createServerPort(gnName(name), &answer, 32, 99, nullptr);
    ASSERT_NE(server, nullptr);

    // A peer that claims a request longer than the block.
    std::unique_ptr<PlatformSharedMemory> block(PlatformSharedMemory::open("MF" + name, 1));
    ASSERT_TRUE(block);
    auto* control = static_cast<GNMessagePortControl*>(block->getBytes());
    uint8_t* exchange = static_cast<uint8_t*>(block->getBytes()) + GNMessagePortControl::kExchangeOffset;
    ASSERT_TRUE(control->writeMutex.lock(5000));
    // This is 4294967280 unsigned but -16 as a signed 32-bit number, so a signed comparison with
    // 32 would let it through.
    uint32_t hostile = 0xFFFFFFF0u;
    memcpy(exchange, &hostile, 4);
    control->requestSerial.store(control->requestSerial.load() + 1);
    // Reset before the request is signalled; done afterwards, it could wipe out a quick answer and
    // leave the wait below hanging.
    control->responseEvent.reset();
    control->requestEvent.signal();
    control->writeMutex.unlock();
    ASSERT_TRUE(control->responseEvent.wait(20000));
    // The refused length reaches the handler as a null request, and the server still answers.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exchange) + 4, 10), "no request");
    EXPECT_TRUE(log.contains("request length 4294967280 exceeds the capacity of 32 bytes"));
}

namespace {

// A server of our own making that answers every request with a length far
// beyond its block.
struct HostileServer {
    // Borrowed from the test, which keeps the block until the thread has been joined.
    PlatformSharedMemory* memory;
    GNMessagePortControl* control;
    bool stop = false;
};

} // namespace

TEST_F(MessagePortTest, AClientChecksTheLengthsAndCapacityAServerWrites)
{
    UserFoldersScope folders;
    LogCapture log;
    std::string name = UserFoldersScope::uniqueName("hostile");
    std::unique_ptr<PlatformProcessMarker> marker(PlatformProcessMarker::acquire("BR" + name, true));
    ASSERT_TRUE(marker);
    // Room for the control structure, the 4-byte length and 16 payload bytes, so 16 is the largest
    // capacity that is true for this block.
    std::unique_ptr<PlatformSharedMemory> memory(
        PlatformSharedMemory::create("MF" + name, GNMessagePortControl::kExchangeOffset + 4 + 16));
    ASSERT_TRUE(memory);
    auto* control = new (memory->getBytes()) GNMessagePortControl();
    control->writeMutex.initialise();
    control->clientMutex.initialise();
    control->version = GNMessagePortControl::kVersion;
    control->capacity = 1 << 20;  // more than the block holds
    // Stored last, when the mutexes, version and capacity are already in place.
    control->magic.store(GNMessagePortControl::kMagic);
    EXPECT_EQ(GNMessagePort::connectToPort(gnName(name)), nullptr);

    // Nothing but the capacity changes, so it alone was the reason for the refusal above.
    control->capacity = 16;
    GNMessagePort* client = GNMessagePort::connectToPort(gnName(name));
    ASSERT_NE(client, nullptr);
    HostileServer hostile { memory.get(), control };
    PlatformThread* thread = nullptr;
    ASSERT_TRUE(PlatformThread::start(
        [](void* argument) {
            auto* s = static_cast<HostileServer*>(argument);
            // Giving up after a limit lets the join below return even if no request ever arrives.
            if (!s->control->requestEvent.wait(30000))
                return;
            s->control->writeMutex.lock(-1);
            uint8_t* exchange = static_cast<uint8_t*>(s->memory->getBytes()) + GNMessagePortControl::kExchangeOffset;
            uint32_t length = 0x7FFFFFFFu;
            memcpy(exchange, &length, 4);
            // Matching the serials marks this as the answer to the current request, so that the
            // client goes on to examine the length.
            s->control->responseSerial.store(s->control->requestSerial.load());
            s->control->responseEvent.signal();
            s->control->writeMutex.unlock();
        },
        &hostile, &thread, nullptr));
    GNData* response = client->sendRequest(dataOf("hi"), 30.0);
    thread->join();
    delete thread;
    // An overlong response is dropped as null and logged; the client does not raise.
    EXPECT_EQ(response, nullptr);
    EXPECT_TRUE(log.contains("response length 2147483647 exceeds the capacity of 16 bytes"));
    PlatformSharedMemory::remove("MF" + name);
}

TEST_F(MessagePortTest, NamesAndServersThatCannotBe)
{
    UserFoldersScope folders;
    std::string name = UserFoldersScope::uniqueName("names");
    EXPECT_EQ(GNMessagePort::connectToPort(gnName(name)), nullptr);  // no server
    // 257 characters is the longest name accepted, and 258 is refused by both the server and the
    // client side.
    std::string longest(257, 'n');
    std::string tooLong(258, 'n');
    GNMessagePort* server = GNMessagePort::createServerPort(gnName(longest), &answer, 8, 99, nullptr);
    ASSERT_NE(server, nullptr);
    GNMessagePort* client = GNMessagePort::connectToPort(gnName(longest));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(textOf(client->sendRequest(dataOf("x"), 20.0)), "echo x");
    EXPECT_EQ(GNMessagePort::createServerPort(gnName(tooLong), &answer, 8, 99, nullptr), nullptr);
    EXPECT_EQ(GNMessagePort::connectToPort(gnName(tooLong)), nullptr);
    // One server per name.
    EXPECT_EQ(GNMessagePort::createServerPort(gnName(longest), &answer, 8, 99, nullptr), nullptr);
    // This name is short enough and still free, which leaves the capacity of zero as the reason
    // for the null.
    EXPECT_EQ(GNMessagePort::createServerPort(gnName(name), &answer, 0, 99, nullptr), nullptr);
}
