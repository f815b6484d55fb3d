/*
 * Carries requests and responses between processes through one shared memory block per port name.
 * A server takes the name's marker, builds the block and starts a thread; a client checks the
 * marker and opens the same block. sendRequest writes a request under the write mutex, signals the
 * server's thread and waits, while that thread copies the request out, runs the handler and writes
 * the answer back in its place. The client mutex admits one exchange at a time, and serial numbers
 * tie a response to its request.
 */
#include "GNFoundation/GNMessagePort.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformProcessMarker.h"
#include "Platform/PlatformSharedMemory.h"

#include <cmath>
#include <cstring>
#include <new>

GN_DEFINE_CLASS(GNMessagePort, GNObject)
{
    declaration.instanceVariable("_delegate", &GNMessagePort::_delegate);
}

namespace {

std::string objectName(const char* prefix, const std::string& name)
{
    return prefix + name;
}

// The port's name as the operating system sees it, or empty when it is too long.
std::string portNameOf(GNString* name)
{
    if (!name || name->getLength() > GNMessagePort::kMaximumNameLength)
        return std::string();
    return name->getUTF8String();
}

// The exchange block starts with the payload's byte count and the payload follows at offset 4, for
// requests and responses alike.
uint32_t readLength(const uint8_t* block)
{
    uint32_t length;
    memcpy(&length, block, sizeof length);
    return length;
}

void writeLength(uint8_t* block, uint32_t length)
{
    memcpy(block, &length, sizeof length);
}

// Rounds down to whole milliseconds: 0.0015 s gives 1 and 0.0004 s gives 0. The negated comparison
// also sends NaN to 0, and the cap keeps huge or infinite times within the range of the cast.
int64_t millisecondsOf(double seconds)
{
    if (!(seconds > 0))
        return 0;
    double milliseconds = std::floor(seconds * 1000.0);
    return milliseconds > 1e12 ? int64_t(1e12) : static_cast<int64_t>(milliseconds);
}

} // namespace

GNMessagePort::GNMessagePort() = default;

GNMessagePort::~GNMessagePort() = default;

// Null when an argument is unusable or the marker, block or thread cannot be had. Until the port
// exists, each failure must free by hand what was made so far; afterwards releasing the port does
// it.
GNMessagePort* GNMessagePort::createServerPort(GNString* name, Handler handler, uint32_t size, int priority,
    GNObject* delegate)
{
    std::string portName = portNameOf(name);
    if (portName.empty() || !handler || size == 0 || size > kMaximumCapacity)
        return nullptr;
    // The marker decides which server owns the name; a block left behind by
    // a server that died is then known to be stale and is replaced.
    PlatformProcessMarker* marker = PlatformProcessMarker::acquire(objectName("BR", portName), true);
    if (!marker)
        return nullptr;
    std::string blockName = objectName("MF", portName);
    PlatformSharedMemory::remove(blockName);
    PlatformSharedMemory* memory
        = PlatformSharedMemory::create(blockName, GNMessagePortControl::kExchangeOffset + 4 + size_t(size));
    if (!memory) {
        delete marker;
        return nullptr;
    }
    auto* control = new (memory->getBytes()) GNMessagePortControl();
    if (!control->writeMutex.initialise() || !control->clientMutex.initialise()) {
        delete memory;
        // The name is removed while the marker is still held, since without it another server
        // could already have put a new block there.
        PlatformSharedMemory::remove(blockName);
        delete marker;
        return nullptr;
    }
    control->version = GNMessagePortControl::kVersion;
    control->capacity = size;
    // Stored last, once the mutexes, version and capacity are set: a client that opens a
    // half-built block finds no magic and gets null.
    control->magic.store(GNMessagePortControl::kMagic, std::memory_order_release);

    // From here the port owns the objects and closes them when it goes.
    GNOwned<GNMessagePort> port = GNMessagePort::allocAndInit();
    port->_name = portName;
    port->_capacity = size;
    port->_isServer = true;
    port->_memory = memory;
    port->_control = control;
    port->_serverMarker = marker;
    port->_handler = handler;
    port->_delegate = delegate;
    // The thread reads the control block, capacity and handler straight away, so they are set
    // before it starts. It gets a plain pointer without a retain; releaseObjects joins it before
    // the port's memory goes.
    GNThread* thread = GNThread::detachNewThread(&GNMessagePort::serverThreadMain, port.get());
    if (!thread)
        return nullptr;
    port->_serverThread = GNRef<GNThread>::adopt(thread);
    thread->setPriority(priority);
    return port.autorelease();
}

GNMessagePort* GNMessagePort::connectToPort(GNString* name)
{
    std::string portName = portNameOf(name);
    if (portName.empty())
        return nullptr;
    // A block can outlive the server that made it, so finding one proves nothing until the marker
    // shows a live server.
    if (!PlatformProcessMarker::isHeld(objectName("BR", portName)))
        return nullptr;
    PlatformSharedMemory* memory
        = PlatformSharedMemory::open(objectName("MF", portName), GNMessagePortControl::kExchangeOffset + 4);
    if (!memory)
        return nullptr;
    auto* control = static_cast<GNMessagePortControl*>(memory->getBytes());
    // The capacity comes from the other process: it must describe this block.
    uint32_t capacity = control->capacity;
    if (control->magic.load(std::memory_order_acquire) != GNMessagePortControl::kMagic
        || control->version != GNMessagePortControl::kVersion || capacity == 0 || capacity > kMaximumCapacity
        || memory->getSize() < GNMessagePortControl::kExchangeOffset + 4 + size_t(capacity)) {
        delete memory;
        return nullptr;
    }
    GNOwned<GNMessagePort> port = GNMessagePort::allocAndInit();
    port->_name = portName;
    port->_capacity = capacity;
    port->_memory = memory;
    port->_control = control;
    return port.autorelease();
}

uint8_t* GNMessagePort::getExchangeBlock() const
{
    return static_cast<uint8_t*>(_memory->getBytes()) + GNMessagePortControl::kExchangeOffset;
}

GNObject* GNMessagePort::getDelegate()
{
    return _delegate.get();
}

void GNMessagePort::raiseTimeout()
{
    // A client whose server was restarted holds the old block, which nobody
    // serves any more, while the new server's marker is held: it is as
    // disconnected as the client of a server that ended.
    const bool ownBlockServed = _isServer || !_memory || _memory->isNamed(objectName("MF", _name));
    if (ownBlockServed && PlatformProcessMarker::isHeld(objectName("BR", _name)))
        GNException::raiseWithName("GNMessagePortTimeoutException");
    else
        GNException::raiseWithName("GNMessagePortDisconnectException");
}

// The timeout applies to each of four waits in turn (client mutex, write mutex, response, write
// mutex again), so 2 s can become almost 8 s. Null means an empty, mismatched or oversized
// response. Mutexes are given back before raising, or later clients would stay locked out.
GNData* GNMessagePort::sendRequest(GNData* request, double timeoutSeconds)
{
    if (!_control)
        return nullptr;
    const int64_t requestLength = request ? request->getLength() : 0;
    if (requestLength > int64_t(_capacity)) {
        GNException::raiseWithFormat("GNInvalidArgumentException",
            "Request of %lld bytes exceeds the capacity of %u bytes of message port %s",
            static_cast<long long>(requestLength), _capacity, _name.c_str());
        return nullptr;
    }
    const int64_t timeout = millisecondsOf(timeoutSeconds);
    GNMessagePortControl* control = _control;
    uint8_t* block = getExchangeBlock();

    if (!control->clientMutex.lock(timeout)) {
        raiseTimeout();
        return nullptr;
    }
    if (!control->writeMutex.lock(timeout)) {
        control->clientMutex.unlock();
        raiseTimeout();
        return nullptr;
    }
    uint64_t serial = control->requestSerial.load(std::memory_order_relaxed) + 1;
    control->requestSerial.store(serial, std::memory_order_relaxed);
    writeLength(block, static_cast<uint32_t>(requestLength));
    if (requestLength > 0) {
        request->lock();
        memcpy(block + 4, request->bytes(), size_t(requestLength));
        request->unlock();
    }
    // A late answer to a client that gave up may have left this event set. It is cleared while the
    // write mutex still keeps the server from signalling the new answer.
    control->responseEvent.reset();
    control->requestEvent.signal();
    control->writeMutex.unlock();

    if (!control->responseEvent.wait(timeout) || !control->writeMutex.lock(timeout)) {
        control->clientMutex.unlock();
        raiseTimeout();
        return nullptr;
    }
    GNData* response = nullptr;
    uint32_t length = readLength(block);
    if (control->responseSerial.load(std::memory_order_relaxed) != serial) {
        GNLog("GNMessagePort %s: the response does not answer the request sent", _name.c_str());
    } else if (length > _capacity) {
        GNLog("GNMessagePort %s: response length %u exceeds the capacity of %u bytes", _name.c_str(), length,
            _capacity);
    } else if (length > 0) {
        response = GNData::createWithBytes(block + 4, length);
    }
    control->writeMutex.unlock();
    control->clientMutex.unlock();
    return response;
}

// --- Server thread -------------------------------------------------------------

void GNMessagePort::serverThreadMain(void* port)
{
    static_cast<GNMessagePort*>(port)->serveRequests();
}

void GNMessagePort::serveRequests()
{
    while (!_stop.load(std::memory_order_acquire)) {
        // The wait is bounded so that the stop flag is looked at regularly, and the flag is tested
        // again after waking because releaseObjects signals this same event without any request.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();  // drained after every cycle
        if (_control->requestEvent.wait(kServerRequestWaitMilliseconds) && !_stop.load(std::memory_order_acquire))
            serveOneRequest();
    }
}

void GNMessagePort::serveOneRequest()
{
    GNMessagePortControl* control = _control;
    uint8_t* block = getExchangeBlock();
    // The request is copied out under the write mutex, so that a client
    // that gave up and a new one cannot change it while it is read.
    if (!control->writeMutex.lock(kServerWriteWaitMilliseconds))
        return;
    uint64_t serial = control->requestSerial.load(std::memory_order_relaxed);
    uint32_t length = readLength(block);
    GNData* request = nullptr;
    if (length > _capacity)
        GNLog("GNMessagePort %s: request length %u exceeds the capacity of %u bytes", _name.c_str(), length,
            _capacity);
    else if (length > 0)
        request = GNData::createWithBytes(block + 4, length);
    control->writeMutex.unlock();

    // The handler runs with no mutex held, so a slow one does not block the exchange block. If
    // request 7 times out meanwhile and another client writes request 8, the serials differ below:
    // the answer to 7 is discarded and the signal for 8 is left alone. An empty or oversized
    // request arrives here as null.
    GNData* response = _handler(this, request);
    int64_t responseLength = response ? response->getLength() : 0;
    if (responseLength > int64_t(_capacity)) {
        GNLog("GNMessagePort %s: response of %lld bytes exceeds the capacity of %u bytes and is dropped",
            _name.c_str(), static_cast<long long>(responseLength), _capacity);
        responseLength = 0;
    }

    if (!control->writeMutex.lock(kServerWriteWaitMilliseconds))
        return;  // the response is dropped
    // A newer request in the block means this one's client has given up.
    if (control->requestSerial.load(std::memory_order_relaxed) == serial) {
        writeLength(block, static_cast<uint32_t>(responseLength));
        if (responseLength > 0) {
            response->lock();
            memcpy(block + 4, response->bytes(), size_t(responseLength));
            response->unlock();
        }
        control->responseSerial.store(serial, std::memory_order_relaxed);
        // Clients signal a request only under the write mutex, which is held here, so this reset
        // cannot wipe out the signal of a newer request.
        control->requestEvent.reset();
        control->responseEvent.signal();
    }
    control->writeMutex.unlock();
}

void GNMessagePort::releaseObjects()
{
    if (_serverThread) {
        _stop.store(true, std::memory_order_release);
        // Wakes the thread from its wait; it finds the stop flag and ends.
        _control->requestEvent.signal();
        // The thread uses the control block and the delegate's port until it ends, so the join
        // must come before anything below is freed.
        _serverThread->join();
        _serverThread.reset();
    }
    _delegate.reset();
    if (_memory) {
        delete _memory;
        _memory = nullptr;
        _control = nullptr;
        if (_isServer)
            PlatformSharedMemory::remove(objectName("MF", _name));
    }
    // The marker goes last: giving it up before the block's name is removed would let a new server
    // create its block and then lose that name to this removal.
    delete _serverMarker;
    _serverMarker = nullptr;
    GNObject::releaseObjects();
}
