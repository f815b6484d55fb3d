/*
 * Exchanges audio and transport changes with a ReWire 2 host over two message ports. loadDriver
 * makes the stamp and the answer buffers first, then serves the client port, connects to the
 * host's and asks for its state. Host records pass on the server thread through serveHostRecord
 * and handleHostRecord to workHostRecord, which hands transport changes to the shared time manager
 * and answers start and block records through exchangeBlock. Changes made on this side leave
 * through sendRequest. The channel count, the remembered host answer and the waiting flag belong
 * to the class, not to one device.
 */
#include "GNAudio/GNReWire2AudioDevice.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNAudioClientRecord.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNReWire2AudioDevice, GNAudioClientDevice) { }

namespace {

// Kept apart from 0 and 1, the two answers isHostRunning can remember.
constexpr int32_t kHostAnswerUnknown = -1;

// Class-wide, read and written by the user-interface thread and the port's
// server thread.
std::atomic<int32_t> gChannelCount { GNReWire2AudioDevice::kDefaultChannelCount };
std::atomic<int32_t> gHostRunning { kHostAnswerUnknown };
// Raised by queryHostState and cleared by the host's locate on the server thread, or by
// queryHostState itself once its wait is over.
std::atomic<bool> gWaitingForHostState { false };
std::atomic<bool> gVersionConflictReported { false };

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The bytes of a frame count's answer: per channel 0, the frame count and
// the frames.
size_t answerSize(int32_t frames, int32_t channels)
{
    // For 512 frames and 8 channels this is (512 + 2) * 8 * 4 = 16448 bytes; the 2 stands for the
    // two header words of each channel.
    return (static_cast<size_t>(frames) + 2) * static_cast<size_t>(channels) * 4;
}

// Waits on the engine clock while `waiting` holds, at most `seconds`.
template <typename Waiting>
void waitWhile(double seconds, Waiting waiting)
{
    // The condition is tested before each step, so a flag cleared by the server thread ends the
    // wait early.
    GNAudioClock* clock = GNAudioClock::getClock();
    const double start = clock->getTime();
    while (waiting() && clock->getTime() - start < seconds)
        clock->waitStep();
}

} // namespace

GNString* GNReWire2AudioDeviceGetLoadedNotification()
{
    return staticString("GNReWire2AudioDeviceLoadedNotification");
}

GNString* GNReWire2AudioDeviceGetVersionConflictNotification()
{
    return staticString("GNReWire2AudioDeviceVersionConflictNotification");
}

// --- Class-wide ------------------------------------------------------------------------------

void GNReWire2AudioDevice::setChannelCount(int32_t count)
{
    // The count names the ports and sizes every answer: one the host could
    // not serve is not taken.
    if (count >= 1 && count <= 256)
        gChannelCount.store(count, std::memory_order_release);
}

int32_t GNReWire2AudioDevice::getChannelCount()
{
    return gChannelCount.load(std::memory_order_acquire);
}

void GNReWire2AudioDevice::setHostLatencyMilliseconds(double milliseconds)
{
    setHostLatencyOffset(milliseconds / 1000.0);
}

bool GNReWire2AudioDevice::isWaitingForHostState()
{
    return gWaitingForHostState.load(std::memory_order_acquire);
}

GNString* GNReWire2AudioDevice::getClientPortName()
{
    // Host and client meet by name alone, so both must use the same channel count: with 8 the name
    // ends in Client8.
    return GNString::createWithFormat("GNReWire2AudioDeviceClient%d", getChannelCount());
}

GNString* GNReWire2AudioDevice::getHostPortName()
{
    return GNString::createWithFormat("GNReWire2AudioDeviceHost%d_0", getChannelCount());
}

bool GNReWire2AudioDevice::isHostRunning()
{
    const int32_t known = gHostRunning.load(std::memory_order_acquire);
    if (known != kHostAnswerUnknown)
        return known != 0;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // A port that accepts a connection counts as a running host. The connection is not kept, but
    // the answer is, until forgetHostAnswer.
    const bool running = GNMessagePort::connectToPort(getHostPortName()) != nullptr;
    gHostRunning.store(running ? 1 : 0, std::memory_order_release);
    return running;
}

void GNReWire2AudioDevice::forgetHostAnswer()
{
    gHostRunning.store(kHostAnswerUnknown, std::memory_order_release);
}

// --- The device ------------------------------------------------------------------------------

GNReWire2AudioDevice::GNReWire2AudioDevice() = default;
GNReWire2AudioDevice::~GNReWire2AudioDevice() = default;

void GNReWire2AudioDevice::initObject()
{
    GNAudioClientDevice::initObject();
    GNAudioProcessor::setBufferSize(kDefaultBufferSize);
    setOutputChannelCountDirectly(getChannelCount());
}

void GNReWire2AudioDevice::releaseObjects()
{
    // Comes before the base's release, while the ports, the stamp and the buffers it takes down
    // are still there.
    unloadDriver();
    GNAudioClientDevice::releaseObjects();
}

void GNReWire2AudioDevice::run()
{
    gVersionConflictReported.store(false, std::memory_order_release);
    GNAudioClientDevice::run();
}

void GNReWire2AudioDevice::loadDriver()
{
    if (isDriverLoaded())
        return;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const int32_t channels = GNAudioDevice::getOutputChannelCount();
    _outputStamp = GNAudioTimeStamp::create();
    _outputStamp->setSampleIndex(0);
    _outputStamp->setSystemTime(GNAudioGetTime());
    // Two blocks of the same size, that of the largest answer: _answerBytes takes the rendering,
    // _answer is the data handed to the port.
    _answer = GNData::createWithLength(static_cast<int64_t>(answerSize(getBufferSize(), channels)));
    _answerBytes.assign(answerSize(getBufferSize(), channels), 0);
    allocateDeviceBuffers();
    loadAndObserveClientPreferences();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setSyncMode(GNAudioTimeManager::SyncModeReWire2Client);
    // Raised before the port exists, because the first record may arrive as soon as the port is
    // served, and this flag is passed along with each one.
    _serving.store(true, std::memory_order_release);
    // A block of the whole buffer always fits the port.
    const uint32_t capacity = std::max<uint32_t>(kPortCapacity, static_cast<uint32_t>(_answerBytes.size()));
    // With 8 channels and a 2048-frame buffer an answer takes 65600 bytes, more than the 65536 of
    // kPortCapacity, so the larger figure is used.
    _clientPort = GNMessagePort::createServerPort(getClientPortName(), &serveHostRecord, capacity, kServerPriority,
        makePortDelegate());
    {
        std::lock_guard<std::mutex> guard(_requestLock);
        _hostPort = GNMessagePort::connectToPort(getHostPortName());
    }
    // One port alone is of no use: requests leave by one and the host's state comes back by the
    // other. unloadDriver also takes down whichever was made.
    if (!_clientPort || !_hostPort) {
        GNLog("unable to connect to the ReWire 2 host: %s", _clientPort ? "no host port" : "the client port is served");
        unloadDriver();
        return;
    }
    queryHostState();
    // Follows the query, so that a play range requested by the host's locate or by the fallback is
    // already with the manager, and precedes the notification, so that observers hear of the
    // device afterwards.
    manager->processRequests();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(GNReWire2AudioDeviceGetLoadedNotification(),
        this);
}

// Blocks the caller for the settle time and then until a locate record arrives, at most 0.5 + 10
// seconds besides the time the two requests take.
void GNReWire2AudioDevice::queryHostState()
{
    sendRequest(GNReWire2Record::makeTransportRequest(false));
    // The condition always holds, so the full settle time passes before the state is asked for.
    waitWhile(kStopSettleTime, [] { return true; });
    // Must be raised before the request goes out: the locate may arrive while sendRequest is still
    // running, and raising the flag afterwards would undo its clearing and sit out the whole wait.
    gWaitingForHostState.store(true, std::memory_order_release);
    sendRequest(GNReWire2Record::makeHostStateRequest());
    waitWhile(kHostStateWait, [] { return gWaitingForHostState.load(std::memory_order_acquire); });
    // Still raised means no locate came in time; playing is then set to start at beat 0 with no
    // stop.
    if (gWaitingForHostState.load(std::memory_order_acquire)) {
        GNLog("Cannot query host state");
        GNAudioTimeStamp* start = GNAudioTimeStamp::create();
        start->setBeat(0.0);
        start->setSongTime(0.0);
        GNAudioTimeManager::getSharedTimeManager()->requestPlayRange(start, nullptr);
    }
    // Has to fall after a timeout too, since start and block records get no answer while it is
    // raised.
    gWaitingForHostState.store(false, std::memory_order_release);
}

void GNReWire2AudioDevice::unloadDriver()
{
    // The serving flag falls first, then the client port ends with its thread, and only then go
    // the stamp, the answer and the buffers which that thread works on.
    _serving.store(false, std::memory_order_release);
    // The port's thread ends before the port goes; its delegate held us.
    _clientPort.reset();
    {
        std::lock_guard<std::mutex> guard(_requestLock);
        _hostPort.reset();
    }
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The manager may still hold this device's stamp as the current time from the last block; it
    // is taken away before the stamp is released.
    if (_outputStamp && manager->getCurrentTimeStamp() == _outputStamp.get())
        manager->setCurrentTimeStamp(nullptr);
    _outputStamp.reset();
    _answer.reset();
    freeDeviceBuffers();
}

bool GNReWire2AudioDevice::isDriverLoaded()
{
    // The host port does not count: sendRequest may drop it and connect anew while the device
    // stays loaded.
    return _clientPort && _answer;
}

void GNReWire2AudioDevice::setSampleRate(double sampleRate)
{
    if (sampleRate != getSampleRate())
        GNAudioDevice::setSampleRate(sampleRate);
}

GNList* GNReWire2AudioDevice::getSupportedSampleRates()
{
    return getHostSampleRates();
}

int32_t GNReWire2AudioDevice::getDefaultBufferSize()
{
    return kDefaultBufferSize;
}

// --- Requests to the host --------------------------------------------------------------------

bool GNReWire2AudioDevice::sendRequest(const std::vector<uint8_t>& request)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNData* data = GNData::createWithBytes(request.data(), static_cast<int64_t>(request.size()));
    // Held over both tries, so the port cannot be replaced in the middle of a request. Another
    // sender may therefore wait through two timeouts.
    std::lock_guard<std::mutex> guard(_requestLock);
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        // Covers both a port dropped by an earlier failed request and the second try of this one.
        if (!_hostPort)
            _hostPort = GNMessagePort::connectToPort(getHostPortName());
        if (!_hostPort)
            break;
        bool failed = false;
        // An exception from the port becomes a flag here, so that the loop can go on to its second
        // try and the caller only sees false.
        GN_DURING
            _hostPort->sendRequest(data, kRequestTimeout);
        GN_HANDLER
            failed = true;
        GN_ENDHANDLER
        if (!failed)
            return true;
        // A host that went away or hangs: connect anew and try once more.
        _hostPort.reset();
    }
    GNLog("ReWire 2 request of kind %d dropped: the host does not answer", GNAudioClientRecord::readIntAt(
        request.data(), request.size(), 0));
    return false;
}

void GNReWire2AudioDevice::hostPlay()
{
    sendRequest(GNReWire2Record::makeTransportRequest(true));
}

void GNReWire2AudioDevice::hostStop()
{
    sendRequest(GNReWire2Record::makeTransportRequest(false));
}

void GNReWire2AudioDevice::hostLocate(double beat)
{
    sendRequest(GNReWire2Record::makeLocateRequest(beat));
    // The local range is moved here without waiting for the host to report back; its stop is kept.
    if (beat < 0.0) {
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        GNAudioTimeStamp* start = GNAudioTimeStamp::create();
        start->setBeat(0.0);
        manager->requestPlayRange(start, manager->getPlayRangeStop());
    }
}

void GNReWire2AudioDevice::hostSetTempo(double beatsPerMinute)
{
    sendRequest(GNReWire2Record::makeTempoRequest(beatsPerMinute));
}

void GNReWire2AudioDevice::hostSetSignature(int32_t numerator, int32_t denominator)
{
    sendRequest(GNReWire2Record::makeSignatureRequest(numerator, denominator));
}

void GNReWire2AudioDevice::hostSetCycle(double startBeat, double stopBeat, bool on)
{
    sendRequest(GNReWire2Record::makeCycleRequest(startBeat, stopBeat, on));
}

// --- Records of the host (the port's server thread) ----------------------------------------

GNData* GNReWire2AudioDevice::serveHostRecord(GNMessagePort* port, GNData* record)
{
    // The cast yields null when the port has no device or one of another class, and the record
    // then goes unanswered.
    auto* device = dynamic_cast<GNReWire2AudioDevice*>(getDeviceOfPort(port));
    return device ? device->handleHostRecord(record) : nullptr;
}

GNData* GNReWire2AudioDevice::handleHostRecord(GNData* data)
{
    // Shared by the two functions below: the first fills it from the bytes, the second works what
    // was read, so it has to outlive both.
    GNReWire2Record::HostRecord record;
    return receiveHostRecord(data, _serving, gVersionConflictReported,
        GNReWire2AudioDeviceGetVersionConflictNotification(),
        [&](const uint8_t* bytes, size_t size, double* sampleRate) {
            const auto status = GNReWire2Record::readHostRecord(bytes, size, &record);
            *sampleRate = record.sampleRate;
            return status == GNReWire2Record::Status::Accepted  ? HostRecordStatus::Accepted
                : status == GNReWire2Record::Status::VersionConflict ? HostRecordStatus::VersionConflict
                                                                      : HostRecordStatus::Ignored;
        },
        [&] { return workHostRecord(record); });
}

GNData* GNReWire2AudioDevice::workHostRecord(const GNReWire2Record::HostRecord& record)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Read once for the whole record. Stop, signature, tempo, cycle and locate are taken even
    // while loading waits; start and block records are not.
    const bool waiting = gWaitingForHostState.load(std::memory_order_acquire);
    switch (record.kind) {
    case GNReWire2Record::HostStopped: stopForHost(); break;
    case GNReWire2Record::HostSignature: manager->requestSignature(record.numerator, record.denominator); break;
    case GNReWire2Record::HostTempo: manager->requestTempo(record.tempo); break;
    case GNReWire2Record::HostCycle: handOverCycle(record.cycleStart, record.cycleEnd, record.cycleOn != 0); break;
    case GNReWire2Record::HostLocate: {
        GNAudioTimeStamp* start = GNAudioTimeStamp::create();
        start->setBeat(record.position);
        manager->requestPlayRange(start, manager->getPlayRangeStop());
        // Cleared only after the play range is requested, so the loading thread finds the request
        // in place when its wait ends.
        gWaitingForHostState.store(false, std::memory_order_release);
        break;
    }
    case GNReWire2Record::HostStart:
        if (waiting)
            break;
        startPlaying(record);
        // A start record also stands for the first block, so it is rendered and answered like an
        // audio block.
        return exchangeBlock(record);
    case GNReWire2Record::HostAudioBlock:
        if (waiting)
            break;
        return exchangeBlock(record);
    default: break;
    }
    return nullptr;
}

void GNReWire2AudioDevice::startPlaying(const GNReWire2Record::HostRecord& record)
{
    // A start that arrives while already playing changes nothing here; its block is still
    // exchanged by the caller.
    if (GNAudioTimeManager::getSharedTimeManager()->isPlaying())
        return;
    gWaitingForHostState.store(false, std::memory_order_release);
    startPlayingForHost(record.position, _outputStamp, _serving);
}

// Renders into _answerBytes at interrupt level and turns to the answer data only after leaving it,
// because resizing the data may allocate.
GNData* GNReWire2AudioDevice::exchangeBlock(const GNReWire2Record::HostRecord& record)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // The host's figure: never beyond the device's buffers.
    const int32_t frames = std::clamp(record.frameCount, 0, getBufferSize());
    const int32_t channels = GNAudioDevice::getOutputChannelCount();
    GNAudioProcessor* feeding = getInputProcessor();
    GNData* answer = nullptr;
    GNEnterInterruptLevel();
    // The stamp is set and made current before rendering, so that processors asking the manager
    // for the time get the position of this very block.
    _outputStamp->setBeat(record.position);
    _outputStamp->setSystemTime(GNAudioGetTime());
    manager->setCurrentTimeStamp(_outputStamp);
    const bool renders = feeding && feeding->isRunning();
    if (renders)
        renderIntoAnswer(frames, record.sampleRate);
    GNLeaveInterruptLevel();
    if (renders) {
        const size_t size = answerSize(frames, channels);
        // Resized only when the frame count differs from the last rendered block, so a host with
        // steady blocks causes no resizing.
        if (_answer->getLength() != static_cast<int64_t>(size))
            _answer->setLength(static_cast<int64_t>(size));
        _answer->lock();
        std::memcpy(_answer->bytes(), _answerBytes.data(), size);
        _answer->unlock();
        answer = _answer;
    } else {
        // With nothing to render the answer has the size of a 0-frame one: two header words of 4
        // bytes per channel, 64 bytes for 8 channels.
        answer = GNData::createWithLength(static_cast<int64_t>(channels) * 8);
    }
    // Advanced after rendering, so the index seen during a block is that of its first frame. An
    // index not yet valid counts as 0: after a first block of 512 frames it is 512.
    if (manager->isPlaying() && manager->getPlayMode() == GNAudioTimeManager::PlayModeSynchronous) {
        const int64_t index = _outputStamp->isSampleIndexValid() ? _outputStamp->getSampleIndex() : 0;
        _outputStamp->setSampleIndex(index + frames);
    }
    return answer;
}

// Expects frames already held to the buffer size, as exchangeBlock does; _answerBytes is never
// enlarged here, and more frames would run past its end.
void GNReWire2AudioDevice::renderIntoAnswer(int32_t frames, double hostSampleRate) noexcept
{
    GNAudioRenderCheck check;
    processClientBlock(frames, hostSampleRate);
    float** outputs = getDeviceOutputBuffers();
    const int32_t channels = GNAudioDevice::getOutputChannelCount();
    uint8_t* at = _answerBytes.data();
    // Channels follow one another, each behind its own header. With 256 frames a channel takes 8 +
    // 1024 = 1032 bytes, so the second header starts at byte 1032.
    const int32_t header[2] = { 0, frames };
    for (int32_t channel = 0; channel < channels; ++channel) {
        std::memcpy(at, header, sizeof header);
        at += sizeof header;
        // A channel without a buffer is written as silence: skipping it would shift later channels
        // or leave samples of an earlier block.
        if (outputs && outputs[channel])
            std::memcpy(at, outputs[channel], 4 * static_cast<size_t>(frames));
        else
            std::memset(at, 0, 4 * static_cast<size_t>(frames));
        at += 4 * static_cast<size_t>(frames);
    }
}
