#pragma once

#include "Platform/PlatformSharedEvent.h"
#include "Platform/PlatformSharedMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class PlatformProcessMarker;
class PlatformSharedMemory;

// The start of the named block "xxxx_QUINTARA_AUDIO_BRIDGE_MAPP" that a
// bridge's server makes and its clients map: the events and the mutex of the
// channel, then at kExchangeOffset the exchange block of 65536 bytes: the
// payload length L (u32, machine order) and 65532 payload bytes. Every length
// read from it is checked against the block and the caller's buffer.
struct GNProcessBridgeControl {
    static constexpr uint32_t kMagic = 0x42504E47;  // "GNPB"
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kExchangeOffset = 256;

    std::atomic<uint32_t> magic;  // written last by the server
    uint32_t version;
    PlatformSharedEvent exec;  // the client has put a request into the block
    PlatformSharedEvent done;  // the server has put an answer into the block
    PlatformSharedMutex free;  // one client exchange at a time
};
static_assert(sizeof(GNProcessBridgeControl) <= GNProcessBridgeControl::kExchangeOffset);

// One channel for passing blocks of bytes between two processes of one user
// with little overhead: the server side answers, the client side asks. The
// channel is four characters, lowest byte first, that begin the names of its
// objects; the objects are private to the user, and each side's marker
// "xxxxA_IS_RUNNING" (client) or "xxxxB_IS_RUNNING" (server) lives exactly as
// long as that side. A client connects lazily and disconnects when it finds
// its server gone.
//
// A client exchange: sendData (takes the channel's mutex and signals the
// request), the server's receiveData, the server's sendData, the client's
// receiveData (takes the answer and gives the mutex back). The mutex belongs to
// the thread that sent, so the same thread receives. Construct, connect and
// ask isRunning from one thread at a time.
class GNProcessBridge {
public:
    static constexpr size_t kBlockSize = 65536;
    static constexpr int32_t kMaximumPayload = 65532;
    static constexpr int64_t kFreeWaitMilliseconds = 20;

    // A server opens at once unless its channel has a running server already
    // (it then stays closed for good); a client starts closed.
    GNProcessBridge(bool isServer, uint32_t channel);
    virtual ~GNProcessBridge();
    GNProcessBridge(const GNProcessBridge&) = delete;
    GNProcessBridge& operator=(const GNProcessBridge&) = delete;

    // Whether the server side of the channel exists.
    static bool isRunning(uint32_t channel);
    // A name of the channel's objects: the template's first four characters
    // become the channel's, its "y" the side's letter ("A" client, "B" server).
    static std::string getObjectName(uint32_t channel, const char* nameTemplate, bool serverSide = false);

    // Client: opens the server's block when not open yet. Server: whether it
    // is open.
    bool connect();
    // Client only: closes the block.
    void disconnect();

    // The length sent, or 0: nothing sent, a length outside 0 .. 65532, a
    // client whose server does not run or whose channel stays busy for 20 ms.
    int32_t sendData(const void* bytes, int32_t length);
    // The length received into the buffer, or 0 after the time-out, for an
    // empty answer, and for a length beyond 65532 bytes or the buffer's
    // capacity (logged, nothing copied). A client gives the channel back
    // whatever happens.
    int32_t receiveData(void* buffer, int32_t timeoutMilliseconds, int32_t capacity = kMaximumPayload);

    bool isOpen() const { return _open; }
    bool isServer() const { return _isServer; }
    uint32_t getChannel() const { return _channel; }

private:
    uint8_t* getExchangeBlock() const;
    int32_t takePayload(void* buffer, int32_t capacity);
    void closeBlock();

    bool _open = false;
    bool _isServer = false;
    uint32_t _channel = 0;
    PlatformSharedMemory* _memory = nullptr;
    GNProcessBridgeControl* _control = nullptr;
    PlatformProcessMarker* _runningMarker = nullptr;
    int32_t _freeLocks = 0;  // how often this bridge's sends took the channel's mutex
};
