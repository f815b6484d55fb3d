/*
 * Turns the program into an audio device driven by a plug-in in a host, which talks to it over two
 * message ports. Records arrive on the served port's own thread and run through handleHostRecord
 * and workHostRecord; requests such as the document path or the track names go out through
 * sendRequest. An audio block first passes on the host's transport, then renders the chain, copies
 * the selected tracks' samples into a table of entries, and answers with as many entries as fit.
 * The table and its position stay between records, so a request for more audio continues where the
 * last answer ended. loadDriver has to make the stamp and the table before the port opens, and
 * unloadDriver closes the port before it drops the stamp.
 */
#include "GNAudio/GNBridgeAudioDevice.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNBridgeAudioDevice, GNAudioClientDevice) { }

// This side connects to the first name and serves the second, so the two directions never share a
// port.
const char* const GNBridgeAudioDevice::kHostPortName = "SonavireBridge2HostKey";
const char* const GNBridgeAudioDevice::kClientPortName = "SonavireBridge2ClientKey";

namespace {

constexpr int32_t kServerPriority = 63;
// Neither 0 nor 1, so that isHostRunning can tell "not asked yet" from a stored no.
constexpr int32_t kHostAnswerUnknown = -1;

// Class-wide, read and written by the user-interface thread and the port's
// server thread.
std::atomic<int32_t> gHostRunning { kHostAnswerUnknown };
std::atomic<bool> gHostAcceptsClient { false };
std::atomic<bool> gHostWantsDocument { false };
std::atomic<bool> gLocalPlayback { false };
// Set by each audio block that says the host plays, taken back by checkNewState when it sends the
// request: many playing blocks lead to one request.
std::atomic<bool> gNewStatePending { false };
std::atomic<double> gLastBlockArrival { 0.0 };
// How many blocks of a stopped host are still to be answered with nothing; hostStopped sets it,
// exchangeAudioBlock counts it down.
std::atomic<int32_t> gAfterStopCountdown { 0 };

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The request block: 0x30001, the archive's length, the archive; null when
// the archive does not fit.
GNData* makeRequestBlock(GNObject* request)
{
    GNDictionary* root = GNDictionary::createWithObjectsAndKeys(request, staticString("key"));
    GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
    GNData* archive = archiver->getDataForRootObject(root);
    // Checked before the block is made: the block has one fixed size, and the copy below relies on
    // the archive fitting behind the two leading words.
    if (!archive || archive->getLength() > GNBridgeAudioDevice::kRequestArchiveRoom)
        return nullptr;
    GNData* block = GNData::createWithLength(GNBridgeAudioDevice::kRequestBlockSize);
    const uint32_t version = GNBridgeHostRecord::kVersion;
    // Because the block is as long for a short archive as for a long one, this number is what
    // marks the archive's end: 300 bytes of archive take up bytes 8 to 307.
    const uint32_t length = static_cast<uint32_t>(archive->getLength());
    block->lock();
    archive->lock();
    auto* bytes = static_cast<uint8_t*>(block->bytes());
    std::memcpy(bytes, &version, 4);
    std::memcpy(bytes + 4, &length, 4);
    std::memcpy(bytes + 8, archive->bytes(), length);
    archive->unlock();
    block->unlock();
    return block;
}

// The 32-bit value of a 4-byte answer, or 0.
int32_t answerValue(GNData* answer)
{
    // A missing answer and one of another length both count as 0, which isHostRunning reads as a
    // host that neither accepts the client nor wants a document.
    if (!answer || answer->getLength() != 4)
        return 0;
    int32_t value = 0;
    answer->lock();
    std::memcpy(&value, answer->bytes(), 4);
    answer->unlock();
    return value;
}

void writeWord(uint8_t* at, int32_t value)
{
    // Copied rather than stored through an int pointer, so `at` needs no alignment; the word has
    // the machine's own byte order.
    std::memcpy(at, &value, 4);
}

} // namespace

GNString* GNBridgeAudioDeviceGetNeedTrackNamesNotification()
{
    return staticString("GNBridgeAudioDeviceNeedTrackNamesNotification");
}

GNString* GNBridgeAudioDeviceGetVersionConflictNotification()
{
    return staticString("GNBridgeAudioDeviceVersionConflictNotification");
}

// --- The host --------------------------------------------------------------------------------

bool GNBridgeAudioDevice::isHostRunning()
{
    // The host is asked once and the outcome kept, a no included, until forgetHostAnswer. The
    // start-up request uses a connection of its own, not a device's _hostPort, since no device
    // need exist yet.
    const int32_t known = gHostRunning.load(std::memory_order_acquire);
    if (known != kHostAnswerUnknown)
        return known != 0;
    GNMessagePort* port = GNMessagePort::connectToPort(staticString(kHostPortName));
    if (port) {
        bool disconnected = false;
        GNData* block = makeRequestBlock(staticString("GNBridge2ClientRequestStartup"));
        // Answer 1 means the client is accepted, 2 that it is accepted and a document is wanted as
        // well. Without a usable answer both flags become false, yet the host still counts as
        // running because its port could be reached.
        const int32_t answer = answerValue(sendOnMessagePort(port, block, kRequestTimeout, &disconnected));
        gHostAcceptsClient.store(answer == 1 || answer == 2, std::memory_order_release);
        gHostWantsDocument.store(answer == 2, std::memory_order_release);
    }
    // Stored after the two flags: a thread that reads the known answer with acquire then also sees
    // the flags that belong to it.
    gHostRunning.store(port ? 1 : 0, std::memory_order_release);
    return port != nullptr;
}

bool GNBridgeAudioDevice::hostAcceptsClient()
{
    return gHostAcceptsClient.load(std::memory_order_acquire);
}

bool GNBridgeAudioDevice::hostWantsDocument()
{
    return gHostWantsDocument.load(std::memory_order_acquire);
}

void GNBridgeAudioDevice::forgetHostAnswer()
{
    // The next isHostRunning connects and sends the start-up request again; until then the host
    // counts as neither accepting nor wanting a document.
    gHostRunning.store(kHostAnswerUnknown, std::memory_order_release);
    gHostAcceptsClient.store(false, std::memory_order_release);
    gHostWantsDocument.store(false, std::memory_order_release);
}

void GNBridgeAudioDevice::setLocalPlayback(bool on)
{
    gLocalPlayback.store(on, std::memory_order_release);
}

bool GNBridgeAudioDevice::playsLocally()
{
    return gLocalPlayback.load(std::memory_order_acquire);
}

GNList* GNBridgeAudioDevice::getTrackTitles(GNAudioMixer* mixer)
{
    GNList* titles = GNList::create();
    if (!mixer)
        return titles;
    // Index 0 is left out throughout the exchange with the host, hence the minus 1: a mixer with 9
    // tracks offers the titles of tracks 1 to 8. With no tracks the count is -1 and the loop does
    // not run.
    const int32_t count = std::min(mixer->getTrackCount() - 1, kHostTrackCount);
    for (int32_t index = 1; index <= count; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (GNString* title = track ? track->getTitle() : nullptr)
            titles->addObject(title);
    }
    return titles;
}

// --- The device ------------------------------------------------------------------------------

GNBridgeAudioDevice::GNBridgeAudioDevice() = default;
GNBridgeAudioDevice::~GNBridgeAudioDevice() = default;

void GNBridgeAudioDevice::initObject()
{
    GNAudioClientDevice::initObject();
    // The qualified call goes straight to the base version, so no override of setBufferSize takes
    // part while the object is still being set up.
    GNAudioProcessor::setBufferSize(kDefaultBufferSize);
    setOutputChannelCountDirectly(kChannelCount);
    _requestLock = GNLock::allocAndInit().get();
}

void GNBridgeAudioDevice::releaseObjects()
{
    // Comes first because it needs the request lock, released further down, and because it ends
    // the port's thread before the mirror is taken apart.
    unloadDriver();
    stopMirror();
    _mirror.reset();
    _requestLock.reset();
    GNAudioClientDevice::releaseObjects();
}

void GNBridgeAudioDevice::run()
{
    // Only a mark: the state itself is used while records are handled, so the next audio block
    // clears it there and hands the host's tempo, signature and cycle over afresh.
    _forgetsHostState.store(true, std::memory_order_release);
    _versionConflictReported.store(false, std::memory_order_release);
    GNAudioClientDevice::run();
}

void GNBridgeAudioDevice::loadDriver()
{
    if (isDriverLoaded())
        return;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    _outputStamp = GNAudioTimeStamp::create();
    _outputStamp->setSampleIndex(0);
    _outputStamp->setSystemTime(GNAudioGetTime());
    // The buffer size is fixed here for the table's rows, one row per entry. collectEntries takes
    // the smaller of this and the current size, so a larger buffer set later cannot run over a
    // row.
    _entryFrames = getBufferSize();
    _entrySamples.assign(static_cast<size_t>(kMaximumEntries) * static_cast<size_t>(_entryFrames), 0.0f);
    allocateDeviceBuffers();
    loadAndObserveClientPreferences();
    gNewStatePending.store(false, std::memory_order_release);
    gAfterStopCountdown.store(0, std::memory_order_release);
    // Raised before the port exists, as the first record can arrive on the port's thread as soon
    // as it does. For the same reason the stamp, the table and the buffers are made above.
    _serving.store(true, std::memory_order_release);
    _clientPort = GNMessagePort::createServerPort(staticString(kClientPortName), &serveHostRecord,
        static_cast<uint32_t>(kAnswerCapacity), kServerPriority, makePortDelegate());
    // Without a port isDriverLoaded stays false, so a later loadDriver makes the attempt again.
    if (!_clientPort) {
        GNLog("unable to serve the bridge port %s", kClientPortName);
        _serving.store(false, std::memory_order_release);
        return;
    }
    GNAudioTimeManager::getSharedTimeManager()->setSyncMode(GNAudioTimeManager::SyncModeBridgeClient);
    _newStateTimer = GNAudioHostTimer::scheduledTimerWithFunction(&fireNewStateTimer, this, kNewStateInterval);
}

void GNBridgeAudioDevice::unloadDriver()
{
    _serving.store(false, std::memory_order_release);
    // The timer was given a bare pointer to this device, so it has to be stopped before the device
    // can go.
    if (_newStateTimer) {
        _newStateTimer->invalidate();
        _newStateTimer.reset();
    }
    // The port's thread ends before the port goes; its delegate held us.
    _clientPort.reset();
    if (_requestLock) {
        // Taking the lock waits for a request in progress on another thread, which is still using
        // the host port.
        _requestLock->lock();
        _hostPort.reset();
        _requestLock->unlock();
    }
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // renderAndCollect leaves this stamp set as the current one. It is withdrawn only while it is
    // still ours, so a stamp set by someone else stays.
    if (_outputStamp && manager->getCurrentTimeStamp() == _outputStamp.get())
        manager->setCurrentTimeStamp(nullptr);
    _outputStamp.reset();
    freeDeviceBuffers();
}

bool GNBridgeAudioDevice::isDriverLoaded()
{
    return _clientPort && !_entrySamples.empty();
}

void GNBridgeAudioDevice::setSampleRate(double sampleRate)
{
    // Setting the rate already in use ends here and does not reach the base device.
    if (sampleRate != getSampleRate())
        GNAudioDevice::setSampleRate(sampleRate);
}

GNList* GNBridgeAudioDevice::getSupportedSampleRates()
{
    return getHostSampleRates();
}

int32_t GNBridgeAudioDevice::getDefaultBufferSize()
{
    return kDefaultBufferSize;
}

int32_t GNBridgeAudioDevice::getMaxOutputChannelCount()
{
    return kChannelCount;
}

int32_t GNBridgeAudioDevice::getOutputChannelCount()
{
    return kChannelCount;
}

int32_t GNBridgeAudioDevice::getInputChannelCount()
{
    return 0;
}

// --- Requests --------------------------------------------------------------------------------

GNData* GNBridgeAudioDevice::sendRequestOnce(GNData* block, bool* disconnected)
{
    *disconnected = false;
    // The caller holds the request lock. The connection is made on first use and kept for later
    // requests; a broken one is dropped below, so the next call connects anew.
    if (!_hostPort)
        _hostPort = GNMessagePort::connectToPort(staticString(kHostPortName));
    if (!_hostPort)
        return nullptr;
    GNData* answer = sendOnMessagePort(_hostPort, block, kRequestTimeout, disconnected);
    if (*disconnected)
        _hostPort.reset();
    return answer;
}

GNData* GNBridgeAudioDevice::sendRequest(GNObject* request)
{
    GNData* block = makeRequestBlock(request);
    if (!block) {
        GNLog("bridge request too long for its block, not sent");
        return nullptr;
    }
    GNLock* lock = _requestLock;
    lock->lock();
    GNData* answer = nullptr;
    GN_DURING
        const bool wasConnected = _hostPort;
        bool disconnected = false;
        answer = sendRequestOnce(block, &disconnected);
        // A second try is made only when the connection was an older one. If the host was
        // restarted since the last request, the first send finds the old port dead and drops it,
        // and the second connects to the new host. A connection made just now that fails is not
        // repeated.
        if (disconnected && wasConnected)
            answer = sendRequestOnce(block, &disconnected);
    GN_HANDLER
        lock->unlock();
        // The exception goes on to the caller, but only after the lock is free; otherwise the next
        // request and unloadDriver would wait forever.
        localException->raise();
    GN_ENDHANDLER
    lock->unlock();
    return answer;
}

void GNBridgeAudioDevice::sendDocumentPath(GNString* path)
{
    // A document without a path is open too, so the flag is set in both cases; setHostRecordState
    // does nothing while it is false.
    _hasOpenDocument.store(true, std::memory_order_release);
    sendRequest(path && path->getLength() > 0 ? static_cast<GNObject*>(path)
                                               : staticString("GNBridge2ClientRequestNoPath"));
}

void GNBridgeAudioDevice::sendNoDocument()
{
    _hasOpenDocument.store(false, std::memory_order_release);
    sendRequest(staticString("GNBridge2ClientRequestNoDoc"));
}

void GNBridgeAudioDevice::sendTrackCount()
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    // Counts as getTrackTitles does, without index 0: a mixer with 1 track reports 0, and so does
    // an input that is no mixer.
    const int32_t count = mixer ? std::clamp(mixer->getTrackCount() - 1, 0, kHostTrackCount) : 0;
    sendRequest(GNNumber::createWithInt(count));
}

void GNBridgeAudioDevice::sendTrackNames()
{
    GNList* titles = getTrackTitles(dynamic_cast<GNAudioMixer*>(getInputProcessor()));
    // The titles that fit into one block go; the rest is logged.
    int32_t left = 0;
    // Whether a list fits is known only by archiving it, so each turn builds a trial block and
    // takes one title off the end. The titles that remain keep their places: if 40 do not fit but
    // 37 do, the first 37 go out.
    while (titles->getCount() > 0 && !makeRequestBlock(titles)) {
        titles->removeObjectAtIndex(titles->getCount() - 1);
        ++left;
    }
    if (left > 0)
        GNLog("bridge track names: %d titles left out, they do not fit into a request", left);
    sendRequest(titles);
}

void GNBridgeAudioDevice::sendNewState()
{
    sendRequest(staticString("GNBridge2ClientRequestNewState"));
}

void GNBridgeAudioDevice::checkNewState()
{
    if (!gNewStatePending.load(std::memory_order_acquire))
        return;
    // Any audio block or host input moves the arrival time on, so the request waits until the host
    // has been quiet for longer than kNewStateQuietTime.
    if (GNAudioGetTime() - gLastBlockArrival.load(std::memory_order_acquire) <= kNewStateQuietTime)
        return;
    // Cleared before sending: a playing block that arrives during the request sets it again and is
    // not lost.
    gNewStatePending.store(false, std::memory_order_release);
    sendNewState();
}

void GNBridgeAudioDevice::fireNewStateTimer(void* device)
{
    static_cast<GNBridgeAudioDevice*>(device)->checkNewState();
}

// --- The mirror ------------------------------------------------------------------------------

void GNBridgeAudioDevice::startMirror()
{
    if (!isProcessingEnabled() || _mirroring.load(std::memory_order_acquire))
        return;
    if (!_mirror) {
        GNList* devices = getRegisteredDevices();
        // Takes the first registered device other than this one whose driver is or can be loaded.
        // The choice is kept in _mirror, so later starts skip the search.
        for (int32_t i = 0; i < devices->getCount() && !_mirror; ++i) {
            auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
            if (device == this)
                continue;
            if (!device->isDriverLoaded())
                device->loadDriver();
            if (device->isDriverLoaded()) {
                device->loadDefaultSettings();
                _mirror = device;
            }
        }
        if (!_mirror)
            return;
    }
    // Size and connection are settled before run, since the mirror may call process from its own
    // thread once it runs.
    _mirror->setBufferSize(getPreferredBufferSize());
    GNAudioProcessorConnect(this, _mirror);
    _mirror->run();
    _mirroring.store(true, std::memory_order_release);
}

void GNBridgeAudioDevice::stopMirror()
{
    if (!isProcessingEnabled() || !_mirror || !_mirroring.load(std::memory_order_acquire))
        return;
    // The mirror loses its input before it stops, so it no longer pulls audio through this device.
    // The object is kept for the next startMirror.
    _mirror->setInputProcessor(nullptr);
    _mirror->stop();
    _mirroring.store(false, std::memory_order_release);
}

bool GNBridgeAudioDevice::isMirroring()
{
    return _mirroring.load(std::memory_order_acquire);
}

void GNBridgeAudioDevice::process(float**, float** outputs, int32_t frameCount)
{
    if (!outputs || !outputs[0] || !isProcessingEnabled())
        return;
    GNAudioProcessor* input = getInputProcessor();
    if (!input)
        return;
    // The mirror has two channels; a device with one gets both halves on it.
    float* second = _mirror && _mirror->getOutputChannelCount() > 1 && outputs[1] ? outputs[1] : outputs[0];
    float* channels[kChannelCount];
    // The chain is given kChannelCount pointers although only one or two buffers lie behind them:
    // channels 0, 2, 4 go to the first, 1, 3, 5 to the second. The same pointers serve as input
    // and output.
    for (int32_t c = 0; c < kChannelCount; ++c)
        channels[c] = c % 2 == 0 ? outputs[0] : second;
    input->process(channels, channels, frameCount);
}

void GNBridgeAudioDevice::renderOutput(float** outputs, int32_t frameCount)
{
    process(outputs, outputs, frameCount);
}

// --- Records of the plug-in (the port's server thread) -------------------------------------

GNData* GNBridgeAudioDevice::serveHostRecord(GNMessagePort* port, GNData* record)
{
    auto* device = dynamic_cast<GNBridgeAudioDevice*>(getDeviceOfPort(port));
    return device ? device->handleHostRecord(record) : nullptr;
}

GNData* GNBridgeAudioDevice::handleHostRecord(GNData* data)
{
    // Shared by the two functions below: the first reads the bytes into it, the second works with
    // what was read. It lives here so that it outlasts both.
    GNBridgeHostRecord record;
    return receiveHostRecord(data, _serving, _versionConflictReported, GNBridgeAudioDeviceGetVersionConflictNotification(),
        [&](const uint8_t* bytes, size_t size, double* sampleRate) {
            const auto status = GNBridgeHostRecord::read(bytes, size, getBufferSize(), &record);
            *sampleRate = record.sampleRate;
            return status == GNBridgeHostRecord::Status::Accepted  ? HostRecordStatus::Accepted
                : status == GNBridgeHostRecord::Status::VersionConflict ? HostRecordStatus::VersionConflict
                                                                         : HostRecordStatus::Ignored;
        },
        [&] { return workHostRecord(record); });
}

GNData* GNBridgeAudioDevice::workHostRecord(const GNBridgeHostRecord& record)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNData* answer = nullptr;
    // Only the audio block and the request for more audio can give an answer; every other kind
    // returns null.
    switch (record.kind) {
    case GNBridgeHostRecord::KindHostStopped: hostStopped(); break;
    case GNBridgeHostRecord::KindAudioBlock:
        gLastBlockArrival.store(GNAudioGetTime(), std::memory_order_release);
        if (record.hostPlaying != 0)
            gNewStatePending.store(true, std::memory_order_release);
        answer = exchangeAudioBlock(record);
        break;
    // Renders nothing: it sends the next entries of the block rendered last.
    case GNBridgeHostRecord::KindMoreAudio: answer = makeNextAnswer(); break;
    case GNBridgeHostRecord::KindTrackSetUp:
        manager->requestBridgeRecordState(record.trackMask, record.stereoTrackMask, record.recordTrackMask);
        break;
    case GNBridgeHostRecord::KindHostInput:
        gLastBlockArrival.store(GNAudioGetTime(), std::memory_order_release);
        // Host input reaches the tracks only while the program plays, but its arrival has already
        // been noted and holds back the new-state request either way.
        if (manager->isPlaying())
            handOverHostInputToTracks(record);
        break;
    case GNBridgeHostRecord::KindNeedsTrackNames:
        GNDistributedNotificationCenter::getSharedCenter()->postNotificationWithName(
            GNBridgeAudioDeviceGetNeedTrackNamesNotification(), this);
        break;
    default: break;
    }
    return answer;
}

void GNBridgeAudioDevice::hostStopped()
{
    gAfterStopCountdown.store(kAfterStopBlocks, std::memory_order_release);
    stopForHost();
}

GNAudioProcessor* GNBridgeAudioDevice::getFeedingProcessorInWindow(bool* known) noexcept
{
    // Inside a block window: the mixer's change of device holds the
    // processing lock, which waits for the window; while the lock is held
    // the processor is not known.
    GNAudioBufferInProgress window;
    *known = window.mayRender();
    // The window closes on return, so the mixer's device may change right afterwards. The caller
    // therefore only compares this pointer and does not call through it.
    return *known ? getInputProcessor() : nullptr;
}

void GNBridgeAudioDevice::forgetHostStateIfAsked()
{
    bool known = false;
    GNAudioProcessor* feeding = getFeedingProcessorInWindow(&known);
    // The exchange stands first so that the mark is used up even when another condition would have
    // been enough. An unknown processor does not count as a change. If the state is renewed while
    // it is unknown, null is noted, and the next block that finds a processor renews the state
    // once more.
    if (_forgetsHostState.exchange(false, std::memory_order_acq_rel) || !_hostStateValid
        || (known && _hostState.processor != feeding)) {
        _hostState = HostState();
        _hostState.processor = feeding;
        _hostStateValid = true;
    }
}

void GNBridgeAudioDevice::handOverHostTransport(const GNBridgeHostRecord& record)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    forgetHostStateIfAsked();
    // Each value is compared with the host's previous one, not with the program's own, so a steady
    // host does not request it again with every block. A tempo of 0 is remembered but not
    // requested; a signature with a 0 in either part is treated alike.
    if (record.tempo != _hostState.tempo) {
        if (record.tempo != 0.0)
            manager->requestTempo(record.tempo);
        _hostState.tempo = record.tempo;
    }
    if (record.signatureNumerator != _hostState.numerator || record.signatureDenominator != _hostState.denominator) {
        if (record.signatureNumerator != 0 && record.signatureDenominator != 0)
            manager->requestSignature(record.signatureNumerator, record.signatureDenominator);
        _hostState.numerator = record.signatureNumerator;
        _hostState.denominator = record.signatureDenominator;
    }
    if (record.cycleOn != _hostState.cycleOn || record.cycleStart != _hostState.cycleStart
        || record.cycleEnd != _hostState.cycleEnd) {
        // Only three zeros count as a host without a cycle. Off with a range of 4 to 8 hands over
        // that range, switched off; all zeros after it leave the program's current range in place.
        if (record.cycleOn != 0 || record.cycleStart != 0.0 || record.cycleEnd != 0.0) {
            handOverCycle(record.cycleStart, record.cycleEnd, record.cycleOn != 0);
        } else {
            // A host without a cycle keeps the current range, switched off.
            double start = 0.0;
            double end = 0.0;
            GNAudioTimeStamp* cycleStart = manager->getCycleStart();
            GNAudioTimeStamp* cycleStop = manager->getCycleStop();
            if (cycleStart && cycleStart->isBeatValid())
                start = cycleStart->getBeat();
            if (cycleStop && cycleStop->isBeatValid())
                end = cycleStop->getBeat();
            handOverCycle(start, end, false);
        }
        _hostState.cycleOn = record.cycleOn;
        _hostState.cycleStart = record.cycleStart;
        _hostState.cycleEnd = record.cycleEnd;
    }
}

GNData* GNBridgeAudioDevice::exchangeAudioBlock(const GNBridgeHostRecord& record)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const int32_t frames = std::clamp(record.frameCount, 0, getBufferSize());
    handOverHostTransport(record);
    if (record.hostPlaying == 0) {
        int32_t countdown = gAfterStopCountdown.load(std::memory_order_acquire);
        // Returns before the stamp is moved or anything is rendered. With a countdown of 2 the
        // first two stopped blocks get no answer and the third goes on; a playing block does not
        // touch the countdown.
        if (countdown > 0) {
            gAfterStopCountdown.store(countdown - 1, std::memory_order_release);
            return nullptr;
        }
    }
    if (record.hostPlaying != 0 && !manager->isPlaying()) {
        startPlayingForHost(record.position, _outputStamp, _serving);
    } else {
        const int64_t index = _outputStamp->isSampleIndexValid() ? _outputStamp->getSampleIndex() : 0;
        _outputStamp->setSampleIndex(index + frames);
    }
    _outputStamp->setBeat(record.position);
    _outputStamp->setSystemTime(GNAudioGetTime());
    // Drops what is left of the block before, fetched or not, so a later request for more audio
    // cannot be answered with old samples.
    _entryCount = 0;
    _nextEntry = 0;
    // Whether a processor feeds the device is asked inside the block
    // (didRenderHostBlock): a block without one collects nothing.
    if (!manager->isPlaying())
        return nullptr;
    if (!renderAndCollect(record))
        return nullptr;
    return makeNextAnswer();
}

bool GNBridgeAudioDevice::renderAndCollect(const GNBridgeHostRecord& record) noexcept
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const int32_t frames = std::clamp(record.frameCount, 0, getBufferSize());
    // didRenderHostBlock runs inside processClientBlock and takes only a frame count, so the mask
    // goes in and the result comes back through these members. _collected stays false when the
    // chain was not rendered.
    _collectMask = record.trackMask;
    _collected = false;
    _collectedTooMany = false;
    GNEnterInterruptLevel();
    {
        GNAudioRenderCheck check;
        _outputStamp->setBeat(record.position);
        _outputStamp->setSystemTime(GNAudioGetTime());
        manager->setCurrentTimeStamp(_outputStamp);
        // A block that renders the chain collects the entries inside itself
        // (didRenderHostBlock); a silent one collects nothing. While the
        // mirror plays the mixer on its own thread, the tracks' buffers are
        // the mirror's: the block is silent and the host gets nothing.
        processClientBlock(frames, record.sampleRate > 0.0 ? record.sampleRate : getSampleRate());
    }
    GNLeaveInterruptLevel();
    // The log waits until the interrupt level has been left. The mark is touched only on an
    // overflow, so the message appears once per device and not with every block.
    if (_collectedTooMany && !_tooManyEntriesLogged.exchange(true, std::memory_order_acq_rel))
        GNLog("bridge answer: the selected tracks have more than %d channels, the first %d are sent",
            kMaximumEntries, kMaximumEntries);
    return _collected;
}

void GNBridgeAudioDevice::didRenderHostBlock(int32_t) noexcept
{
    GNAudioProcessor* feeding = getInputProcessor();
    if (!feeding || !feeding->isRunning())
        return;
    // A feeding processor that is no mixer gives no entries but still counts as collected;
    // makeNextAnswer then finds nothing to send and returns null.
    _collectedTooMany = collectEntries(dynamic_cast<GNAudioMixer*>(feeding), _collectMask);
    _collected = true;
}

bool GNBridgeAudioDevice::collectEntries(GNAudioMixer* mixer, int32_t trackMask) noexcept
{
    const int32_t bufferFrames = std::min(getBufferSize(), _entryFrames);
    const int32_t trackCount = mixer ? std::min(mixer->getTrackCount() - 1, kHostTrackCount) : 0;
    for (int32_t index = 1; index <= trackCount; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        // Track 1 is bit 0 of the mask, so track 3 is sent when the mask holds the value 4.
        if (!track || track->isMuted() || (trackMask & (1 << (index - 1))) == 0)
            continue;
        int32_t first = 0;
        int32_t count = bufferFrames;
        if (GNAudioProcessor* source = track->getSourceProcessor())
            source->getProcessingRange(&first, &count);
        // The source's range is its own figure: never beyond the buffers.
        first = std::clamp(first, 0, bufferFrames);
        // With buffers of 512 frames, a source that claims 64 frames from 500 on is cut to 12,
        // which keeps the copy inside both the track's buffer and the table's row.
        count = std::clamp(count, 0, bufferFrames - first);
        track->applyGainAndPan(0, bufferFrames);
        float* const* buffers = track->getTrackBuffers();
        const int32_t channels = track->getChannelFormat() == GNAudioStereo ? 2 : 1;
        for (int32_t channel = 0; channel < channels && count >= 1; ++channel) {
            // Tested before an entry is written, so true means that at least one channel was left
            // out; a table filled exactly by the last channel still gives false.
            if (_entryCount == kMaximumEntries)
                return true;
            Entry& entry = _entries[static_cast<size_t>(_entryCount)];
            entry.track = index - 1;
            entry.channel = channel;
            entry.firstFrame = first;
            entry.frameCount = count;
            float* samples = _entrySamples.data() + static_cast<size_t>(_entryCount) * static_cast<size_t>(_entryFrames);
            // A channel without a buffer is sent as silence, so the host still gets every channel
            // of the track.
            if (buffers && buffers[channel])
                std::memcpy(samples, buffers[channel] + first, sizeof(float) * static_cast<size_t>(count));
            else
                std::fill(samples, samples + count, 0.0f);
            ++_entryCount;
        }
    }
    return false;
}

GNData* GNBridgeAudioDevice::makeNextAnswer()
{
    int32_t bytes = 0;
    int32_t last = _nextEntry;
    while (last < _entryCount) {
        // An entry is sent whole or left for the next answer, never split. One of 512 frames takes
        // its header and 2048 bytes of samples.
        const int32_t size = kEntryHeaderSize + 4 * _entries[static_cast<size_t>(last)].frameCount;
        if (bytes + size > kAnswerCapacity)
            break;
        bytes += size;
        ++last;
    }
    if (bytes == 0)
        return nullptr;
    GNData* answer = GNData::createWithLength(bytes);
    answer->lock();
    auto* at = static_cast<uint8_t*>(answer->bytes());
    for (; _nextEntry < last; ++_nextEntry) {
        const Entry& entry = _entries[static_cast<size_t>(_nextEntry)];
        // The number of entries still to come after this one, counted over the whole block: five
        // entries carry 4, 3, 2, 1, 0. When the last entry of an answer has a number above 0, the
        // host can ask for more audio.
        writeWord(at, _entryCount - _nextEntry - 1);
        writeWord(at + 4, entry.track);
        writeWord(at + 8, entry.channel);
        writeWord(at + 12, entry.firstFrame);
        writeWord(at + 16, entry.frameCount);
        at += kEntryHeaderSize;
        const float* samples = _entrySamples.data() + static_cast<size_t>(_nextEntry) * static_cast<size_t>(_entryFrames);
        std::memcpy(at, samples, sizeof(float) * static_cast<size_t>(entry.frameCount));
        at += 4 * entry.frameCount;
    }
    answer->unlock();
    return answer;
}

void GNBridgeAudioDevice::handOverHostInputToTracks(const GNBridgeHostRecord& record)
{
    if (!record.inputSamples)
        return;
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(record.position);
    // The mixer is read and handed the input inside a block window: its
    // change of device holds the processing lock, which waits for the window.
    GNAudioBufferInProgress window;
    auto* mixer = window.mayRender() ? dynamic_cast<GNAudioMixer*>(getInputProcessor()) : nullptr;
    if (!mixer)
        return;
    const int32_t frames = record.frameCount;
    auto* first = const_cast<float*>(record.inputSamples);
    // The channels lie one after the other, not interleaved: with 512 frames the second starts at
    // sample 512. A mono input stands in for both channels of a stereo track.
    float* second = record.inputChannelCount == 2 ? first + frames : first;
    const int32_t trackCount = std::min(mixer->getTrackCount() - 1, kHostTrackCount);
    for (int32_t index = 1; index <= trackCount; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track || (record.recordTrackMask & (1 << (index - 1))) == 0)
            continue;
        const int32_t channels = track->getChannelFormat() == GNAudioStereo ? 2 : 1;
        float* pointers[2] = { first, record.inputChannelCount < 2 ? first : second };
        handOverHostInput(pointers, frames, track->getInChannel(), channels, stamp);
    }
}

// --- The host's track set-up (user-interface thread) ------------------------------------------

void GNBridgeAudioDevice::setHostRecordState(int32_t active, int32_t stereo, int32_t record)
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    // The set-up is dropped, not kept for later, when no running mixer feeds the device or no
    // document is open.
    if (!mixer || !mixer->isRunning() || !hasOpenDocument())
        return;
    bool anyRecords = false;
    int32_t nextChannel = 0;
    const int32_t last = std::min(mixer->getTrackCount() - 1, kHostTrackCount - 1);
    for (int32_t index = 1; index <= last; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track)
            continue;
        const int32_t bit = 1 << (index - 1);
        // The host's set-up is not the user's edit.
        GNUndoManager* undoManager = track->getUndoManager();
        if (undoManager)
            undoManager->disableUndoRegistration();
        // The format comes first because the width read from the track below decides how many
        // input channels it takes.
        track->setChannelFormat((stereo & bit) != 0 ? GNAudioStereo : GNAudioMono);
        if ((active & bit) != 0 && (record & bit) != 0) {
            const int32_t width = track->getChannelFormat() == GNAudioStereo ? 2 : 1;
            track->setIsRecording(true);
            // Recording tracks take consecutive input channels in track order: stereo, mono,
            // stereo start at 0, 2 and 3. Tracks that do not record take none.
            track->setInChannels(nextChannel, width);
            nextChannel += width;
            anyRecords = true;
        } else {
            track->setIsRecording(false);
        }
        // Switched back on for each track within the same turn, so every disable is matched before
        // the next track begins.
        if (undoManager)
            undoManager->enableUndoRegistration();
    }
    const int32_t mode = anyRecords ? GNAudioMixerRecordTrackInputs : GNAudioMixerRecordingOff;
    // The mode is set only when it differs, so a repeated set-up from the host leaves the mixer's
    // recording mode untouched.
    if (mixer->getRecordingMode() != mode)
        mixer->setRecordingMode(mode);
}
