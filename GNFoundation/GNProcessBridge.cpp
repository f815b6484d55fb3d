#include "GNFoundation/GNProcessBridge.h"

#include "GNFoundation/GNLog.h"
#include "Platform/PlatformProcessMarker.h"
#include "Platform/PlatformSharedMemory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr const char* kRunningTemplate = "xxxxy_IS_RUNNING";
constexpr const char* kMappingTemplate = "xxxx_QUINTARA_AUDIO_BRIDGE_MAPP";

constexpr size_t kMappingSize = GNProcessBridgeControl::kExchangeOffset + GNProcessBridge::kBlockSize;

// Blocks closed while another thread still held their mutex, kept mapped
// (and reachable) until the process ends.
std::mutex gAbandonedMutex;
std::vector<PlatformSharedMemory*>* gAbandonedBlocks = nullptr;

} // namespace

std::string GNProcessBridge::getObjectName(uint32_t channel, const char* nameTemplate, bool serverSide)
{
    std::string name(nameTemplate);
    for (size_t i = 0; i < 4 && i < name.size(); ++i)
        name[i] = static_cast<char>((channel >> (8 * i)) & 0xFF);
    size_t side = name.find('y', 4);
    if (side != std::string::npos)
        name[side] = serverSide ? 'B' : 'A';
    return name;
}

bool GNProcessBridge::isRunning(uint32_t channel)
{
    return PlatformProcessMarker::isHeld(getObjectName(channel, kRunningTemplate, true));
}

GNProcessBridge::GNProcessBridge(bool isServer, uint32_t channel)
    : _isServer(isServer)
    , _channel(channel)
{
    if (!isServer) {
        _runningMarker = PlatformProcessMarker::acquire(getObjectName(channel, kRunningTemplate, false), false);
        return;
    }
    // The server's marker is taken first and exclusively: of two servers
    // starting together only one gets the channel, and a block found under
    // the marker's protection was left by a server that died.
    _runningMarker = PlatformProcessMarker::acquire(getObjectName(channel, kRunningTemplate, true), true);
    if (!_runningMarker)
        return;
    std::string mappingName = getObjectName(channel, kMappingTemplate);
    PlatformSharedMemory::remove(mappingName);
    _memory = PlatformSharedMemory::create(mappingName, kMappingSize);
    if (!_memory) {
        delete _runningMarker;
        _runningMarker = nullptr;
        return;
    }
    _control = new (_memory->getBytes()) GNProcessBridgeControl();
    if (!_control->free.initialise()) {
        closeBlock();
        PlatformSharedMemory::remove(mappingName);
        delete _runningMarker;
        _runningMarker = nullptr;
        return;
    }
    _control->version = GNProcessBridgeControl::kVersion;
    _control->magic.store(GNProcessBridgeControl::kMagic, std::memory_order_release);
    _open = true;
}

GNProcessBridge::~GNProcessBridge()
{
    if (_isServer) {
        if (_memory) {
            closeBlock();
            PlatformSharedMemory::remove(getObjectName(_channel, kMappingTemplate));
        }
    } else {
        disconnect();
    }
    // Last, so that no new server takes the channel while this one's block still has its name.
    delete _runningMarker;
}

void GNProcessBridge::closeBlock()
{
    // A send whose answer was never received still holds the channel's mutex,
    // which lives in the block: it is given back before the block goes, or
    // the channel stays busy for every other client, and the sending
    // thread's list of held process-shared mutexes keeps an entry in unmapped
    // memory that its next lock of any such mutex writes to.
    bool givenBack = true;
    for (; _freeLocks > 0; --_freeLocks) {
        if (!_control->free.unlock()) {
            givenBack = false;
            break;
        }
    }
    _freeLocks = 0;
    if (givenBack) {
        delete _memory;
    } else {
        // Only the sending thread can give the mutex back; for that thread's
        // sake the block stays mapped for the rest of the run.
        GNLog("GNProcessBridge: channel closed on a thread that did not send; its block stays mapped");
        std::lock_guard<std::mutex> guard(gAbandonedMutex);
        if (!gAbandonedBlocks)
            gAbandonedBlocks = new std::vector<PlatformSharedMemory*>();
        gAbandonedBlocks->push_back(_memory);
    }
    _memory = nullptr;
    _control = nullptr;
    _open = false;
}

uint8_t* GNProcessBridge::getExchangeBlock() const
{
    return static_cast<uint8_t*>(_memory->getBytes()) + GNProcessBridgeControl::kExchangeOffset;
}

bool GNProcessBridge::connect()
{
    if (_isServer)
        return _open;
    std::string name = getObjectName(_channel, kMappingTemplate);
    if (_open) {
        // A server that died and came back has a new block under the old name.
        if (_memory->isNamed(name))
            return true;
        disconnect();
    }
    // A client only opens the block of a running server; it never makes one.
    PlatformSharedMemory* memory = PlatformSharedMemory::open(name, kMappingSize);
    if (!memory)
        return false;
    auto* control = static_cast<GNProcessBridgeControl*>(memory->getBytes());
    if (control->magic.load(std::memory_order_acquire) != GNProcessBridgeControl::kMagic
        || control->version != GNProcessBridgeControl::kVersion) {
        delete memory;
        return false;
    }
    _memory = memory;
    _control = control;
    _open = true;
    return true;
}

void GNProcessBridge::disconnect()
{
    if (_isServer || !_memory)
        return;
    closeBlock();
}

int32_t GNProcessBridge::sendData(const void* bytes, int32_t length)
{
    if (length < 0 || length > kMaximumPayload || (length > 0 && !bytes))
        return 0;
    if (!_isServer && !isRunning(_channel)) {
        disconnect();
        return 0;
    }
    int32_t sent = 0;
    if (connect()) {
        uint8_t* block = getExchangeBlock();
        uint32_t payloadLength = static_cast<uint32_t>(length);
        if (_isServer) {
            if (length > 0)
                memcpy(block + 4, bytes, static_cast<size_t>(length));
            memcpy(block, &payloadLength, 4);
            _control->done.signal();
            sent = length;
        } else if (_control->free.lock(kFreeWaitMilliseconds)) {
            // The mutex stays with this thread until the answer has been received.
            ++_freeLocks;
            if (length > 0)
                memcpy(block + 4, bytes, static_cast<size_t>(length));
            memcpy(block, &payloadLength, 4);
            _control->done.reset();
            _control->exec.signal();
            sent = length;
        }
        if (sent != 0)
            return sent;
    }
    if (!_isServer && !isRunning(_channel))
        disconnect();
    return 0;
}

int32_t GNProcessBridge::takePayload(void* buffer, int32_t capacity)
{
    const uint8_t* block = getExchangeBlock();
    uint32_t length;
    memcpy(&length, block, 4);  // read once: the peer may change it meanwhile
    if (length == 0)
        return 0;
    if (length > uint32_t(kMaximumPayload) || capacity < 0 || length > uint32_t(capacity) || !buffer) {
        GNLog("GNProcessBridge: payload length %u exceeds the block or the buffer of %d bytes", length, capacity);
        return 0;
    }
    memcpy(buffer, block + 4, length);
    return static_cast<int32_t>(length);
}

int32_t GNProcessBridge::receiveData(void* buffer, int32_t timeoutMilliseconds, int32_t capacity)
{
    int32_t received = 0;
    if (connect()) {
        if (_isServer) {
            if (_control->exec.wait(timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds))
                received = takePayload(buffer, capacity);
        } else {
            if (_control->done.wait(timeoutMilliseconds < 0 ? 0 : timeoutMilliseconds))
                received = takePayload(buffer, capacity);
            // Given back whatever happened.
            if (_freeLocks > 0) {
                --_freeLocks;
                _control->free.unlock();
            }
        }
        if (received != 0)
            return received;
    }
    if (!_isServer && !isRunning(_channel))
        disconnect();
    return 0;
}
