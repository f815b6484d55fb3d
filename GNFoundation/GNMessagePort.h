#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "Platform/PlatformSharedEvent.h"
#include "Platform/PlatformSharedMutex.h"

#include <atomic>
#include <cstdint>
#include <string>

class GNData;
class GNString;
class GNThread;
class PlatformProcessMarker;
class PlatformSharedMemory;

// The start of the named block "MF" + N that a port's server makes and its
// clients map: the port's mutexes and events, then at kExchangeOffset the
// exchange block: the payload length L (u32, machine order) followed by the
// capacity S of payload bytes. Every length read from it is checked against S.
struct GNMessagePortControl {
    static constexpr uint32_t kMagic = 0x504D4E47;  // "GNMP"
    static constexpr uint32_t kVersion = 1;
    static constexpr size_t kExchangeOffset = 256;

    std::atomic<uint32_t> magic;     // written last by the server
    uint32_t version;
    uint32_t capacity;               // S
    uint32_t reserved;
    // Which request the block holds, and which request the response in it
    // answers: a response the server finishes after its client gave up is
    // never taken for the answer to a later request.
    std::atomic<uint64_t> requestSerial;
    std::atomic<uint64_t> responseSerial;
    PlatformSharedMutex writeMutex;   // "MW": guards writing of the exchange block
    PlatformSharedMutex clientMutex;  // "MS": one client request at a time
    PlatformSharedEvent requestEvent;   // "RQ": a request is in the block
    PlatformSharedEvent responseEvent;  // "RE": a response is in the block
};
static_assert(sizeof(GNMessagePortControl) <= GNMessagePortControl::kExchangeOffset);

// A request and response channel between two processes of one user. One
// process makes the server side with a handler that a thread of the port
// calls for every request; other processes connect as clients and send a
// request, waiting up to a time-out for the response. The named objects are
// private to the user; the server's marker "BR" + N lives as long as the
// server does.
//
// Requests and responses are data buffers of at most the port's capacity; an
// empty one stands for none (null), as the exchange block cannot tell them
// apart.
class GNMessagePort : public GNObject {
    GN_DECLARE_CLASS(GNMessagePort)
public:
    // Runs on the server thread, inside its autorelease pool: gets the
    // request (null for an empty one) and answers the response, autoreleased,
    // or null for none.
    using Handler = GNData* (*)(GNMessagePort* port, GNData* request);

    static constexpr int32_t kMaximumNameLength = 257;
    static constexpr uint32_t kMaximumCapacity = 0x7FFFFFFF;
    // How long the server thread waits for a request before it looks at its
    // stop flag, and for the write mutex before it drops a response.
    static constexpr int64_t kServerRequestWaitMilliseconds = 2000;
    static constexpr int64_t kServerWriteWaitMilliseconds = 10000;

    // Autoreleased, or null when the name is longer than 257 characters, a
    // server of that name runs, or an object cannot be made. `size` is the
    // payload capacity S (1 .. kMaximumCapacity); `priority` a thread
    // priority code of GNThread. The delegate is retained.
    static GNMessagePort* createServerPort(GNString* name, Handler handler, uint32_t size, int priority,
        GNObject* delegate);
    // Autoreleased, or null when no server of that name runs.
    static GNMessagePort* connectToPort(GNString* name);

    GNMessagePort();
    ~GNMessagePort() override;

    // Sends the request (null or empty for none) and waits for the response,
    // each of the three waits (for the port, for the block, for the response)
    // up to the time-out; answers an autoreleased copy of the response, or
    // null for none. A time-out raises "GNMessagePortTimeoutException" while
    // the server runs, else "GNMessagePortDisconnectException". A request
    // longer than the capacity raises "GNInvalidArgumentException" and leaves
    // the block unchanged; a response whose length exceeds the capacity is
    // logged and read as none.
    virtual GNData* sendRequest(GNData* request, double timeoutSeconds);

    virtual GNObject* getDelegate();
    uint32_t getCapacity() const { return _capacity; }
    bool isServer() const { return _isServer; }

protected:
    // Stops the server thread (waking it), then closes the named objects; a
    // server also removes its block's name.
    void releaseObjects() override;

private:
    static void serverThreadMain(void* port);
    void serveRequests();
    void serveOneRequest();
    uint8_t* getExchangeBlock() const;
    // Raises the exception that fits a wait that timed out.
    void raiseTimeout();

    std::string _name;
    uint32_t _capacity = 0;
    bool _isServer = false;
    PlatformSharedMemory* _memory = nullptr;
    GNMessagePortControl* _control = nullptr;
    PlatformProcessMarker* _serverMarker = nullptr;  // server only: "BR" + N
    GNRef<GNThread> _serverThread;
    Handler _handler = nullptr;
    std::atomic<bool> _stop { false };
    GNRef<GNObject> _delegate;
};
