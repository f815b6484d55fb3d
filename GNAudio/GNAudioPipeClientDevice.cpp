/*
 * Serves a host program that asks for audio in blocks: one thread takes the host's records and
 * queues them, a second works them one at a time and sends the rendered audio back. A record goes
 * from receive() through appendRecord() into _messages, is copied out by work(), handed on by
 * workRecord() according to its kind, and then removed. Audio blocks also carry the host's
 * transport, which becomes requests to the shared time manager when it changes. The queue is
 * shared under _messageLock, while the _last... values and the answer buffer belong to the worker.
 * loadDriver() must set up that state before the threads start, and unloadDriver() must join them
 * before it is torn down.
 */
#include "GNAudio/GNAudioPipeClientDevice.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNProcessBridge.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNAudioPipeClientDevice, GNAudioClientDevice) { }

namespace {

constexpr int32_t kTimeCritical = 63;
// One value for all devices. Relaxed access is enough, as no other data is published through it.
// The receiver's own wait uses the constant and does not follow this setting.
std::atomic<int32_t> gAnswerWaitMilliseconds { GNAudioPipeClientDevice::kAnswerWaitMilliseconds };
constexpr int32_t kWaitingRecordsBeforeDropping = 10;
// The most 4-byte samples one channel block can hold when it has an answer to itself. With a
// payload of 65536 bytes, for instance, that would be (65536 - 96 - 16) / 4 = 16356 frames.
constexpr int32_t kLargestBlockFrames = static_cast<int32_t>((GNProcessBridge::kMaximumPayload
    - GNAudioPipeClientDevice::kAnswerHeaderSize - GNAudioPipeClientDevice::kBlockHeaderSize) / 4);

// Class-wide: every rate set on a device, in the order set.
std::mutex gRatesLock;
std::vector<double> gSampleRates;

// Copies the bytes in the machine's own order, at any alignment. There is no bounds check: the
// caller guarantees that at + 4 lies within the vector.
void putInt(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

int32_t intAt(const uint8_t* record, size_t size, size_t offset)
{
    return GNAudioClientRecord::readIntAt(record, size, offset);
}

double doubleAt(const uint8_t* record, size_t size, size_t offset)
{
    return GNAudioClientRecord::readDoubleAt(record, size, offset);
}

} // namespace

GNAudioPipeClientDevice::GNAudioPipeClientDevice() = default;
GNAudioPipeClientDevice::~GNAudioPipeClientDevice() = default;

// Both threads hold a bare pointer to this device, so they have to be joined before the base class
// lets go of its objects.
void GNAudioPipeClientDevice::releaseObjects()
{
    unloadDriver();
    GNAudioClientDevice::releaseObjects();
}

// Includes the record the worker is busy with, since that one leaves the list only after it has
// been worked.
int32_t GNAudioPipeClientDevice::getWaitingRecordCount()
{
    std::lock_guard<std::mutex> guard(_messageLock);
    return static_cast<int32_t>(_messages.size());
}

// --- The driver ------------------------------------------------------------------------------

void GNAudioPipeClientDevice::loadDriver()
{
    if (isDriverLoaded())
        return;
    // isDriverLoaded() looks at the worker alone; this also catches a receiver left without one.
    GN_ASSERT_TEXT(!_worker && !_receiver, "_worker == NULL && _receiver == NULL");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    loadAndObserveClientPreferences();
    allocateDeviceBuffers();
    // Sized once to the largest payload. sendAudio() writes into it through unchecked offsets and
    // uses its size as the limit, so it must not shrink while the worker runs.
    _answer.assign(GNProcessBridge::kMaximumPayload, 0);
    // Has to exist before the worker starts, because workAudioBlock() uses it without a null
    // check.
    _outputStamp = GNAudioTimeStamp::create();
    _outputStamp->setSampleIndex(0);
    _outputStamp->setSystemTime(GNAudioGetTime());
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setCurrentTimeStamp(_outputStamp);
    manager->setSyncMode(getClientSyncMode());
    _stopFlags.store(0, std::memory_order_release);
    // Far enough in the past that the first start-up record is due at once.
    _lastStartUp = -1.0e9;
    willStartThreads();
    _worker = GNRef<GNThread>::adopt(GNThread::detachNewThread(&workerMain, this));
    _receiver = GNRef<GNThread>::adopt(GNThread::detachNewThread(&receiverMain, this));
    GN_ASSERT_TEXT(_worker && _receiver, "_worker != NULL && _receiver != NULL");
}

void GNAudioPipeClientDevice::unloadDriver()
{
    if (!_worker && !_receiver)
        return;
    // Each loop tests its flag once per turn, so a record in progress is finished first and the
    // joins below can take as long as a pending wait for the host.
    _stopFlags.store(StopWorker | StopReceiver, std::memory_order_release);
    if (_worker)
        _worker->join();
    if (_receiver)
        _receiver->join();
    _worker.reset();
    _receiver.reset();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Another device may have installed its own stamp since; only ours is taken back.
    if (_outputStamp && manager->getCurrentTimeStamp() == _outputStamp.get())
        manager->setCurrentTimeStamp(nullptr);
    _outputStamp.reset();
    {
        // Records the worker did not get to are discarded, so a later loadDriver() begins with an
        // empty queue.
        std::lock_guard<std::mutex> guard(_messageLock);
        _messages.clear();
    }
    _tempoMap.reset();
    freeDeviceBuffers();
}

bool GNAudioPipeClientDevice::isDriverLoaded()
{
    return _worker != nullptr;
}

// A rate equal to the current one is not listed. Starting at 44100, setting 48000 and then 44100
// lists 48000, 44100; setting 48000 again changes the device but adds nothing to the list.
void GNAudioPipeClientDevice::setSampleRate(double sampleRate)
{
    if (sampleRate == getSampleRate())
        return;
    {
        std::lock_guard<std::mutex> guard(gRatesLock);
        if (std::find(gSampleRates.begin(), gSampleRates.end(), sampleRate) == gSampleRates.end())
            gSampleRates.push_back(sampleRate);
    }
    GNAudioDevice::setSampleRate(sampleRate);
}

GNList* GNAudioPipeClientDevice::getSupportedSampleRates()
{
    // A new list for each call, so a caller that changes it leaves the shared rates alone.
    GNList* rates = GNList::create();
    std::lock_guard<std::mutex> guard(gRatesLock);
    for (double rate : gSampleRates)
        rates->addObject(GNNumber::createWithDouble(rate));
    return rates;
}

double GNAudioPipeClientDevice::getOutputLatency()
{
    return getPreloadOutputLatency();
}

// --- The receiver ----------------------------------------------------------------------------

void GNAudioPipeClientDevice::receiverMain(void* device)
{
    auto* self = static_cast<GNAudioPipeClientDevice*>(device);
    GNThread::getCurrentThread()->setPriority(kTimeCritical);
    GNProcessBridge bridge(true, self->getReceiverChannel());
    if (!bridge.isOpen())
        GNLog("client device: channel %s is served by another program",
            GNProcessBridge::getObjectName(self->getReceiverChannel(), "xxxx").c_str());
    self->receive(bridge);
}

void GNAudioPipeClientDevice::receive(GNProcessBridge& bridge)
{
    std::vector<uint8_t> buffer(GNProcessBridge::kMaximumPayload);
    const std::vector<uint8_t> answer = GNAudioClientRecord::makeAnswer();
    while ((_stopFlags.load(std::memory_order_acquire) & StopReceiver) == 0) {
        // A bridge that did not open yields 0, and the loop then merely sleeps until it is told to
        // stop. The limited wait keeps a silent host from holding up unloadDriver().
        const int32_t length = bridge.isOpen() ? bridge.receiveData(buffer.data(), kAnswerWaitMilliseconds) : 0;
        if (length > 0) {
            GNAudioClientRecord::Header header;
            if (GNAudioClientRecord::readHeader(buffer.data(), static_cast<size_t>(length), &header))
                appendRecord(buffer.data(), header.length);
            // Sent once the record is queued, not once it is worked, so the host does not wait
            // here for rendering. A record with an unusable header is answered too, though it is
            // not listed.
            bridge.sendData(answer.data(), static_cast<int32_t>(answer.size()));
        } else {
            PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        }
        PlatformThread::yield();
    }
}

void GNAudioPipeClientDevice::appendRecord(const uint8_t* bytes, size_t size)
{
    std::lock_guard<std::mutex> guard(_messageLock);
    // A host stop behind a queue of blocks: the blocks it stops are dropped.
    // The oldest record may be in the worker's hands and stays.
    if (dropsWaitingBlocksOnStop() && intAt(bytes, size, 0) == KindHostStopped
        && _messages.size() > static_cast<size_t>(kWaitingRecordsBeforeDropping)) {
        // Starts behind the front because removeOldestRecord() pops by position: if the front went
        // while being worked, the pop would take a record nobody has worked. Ten waiting records
        // are left alone, eleven are thinned out. Records of other kinds keep their order.
        auto waiting = _messages.begin() + 1;
        while (waiting != _messages.end()) {
            if (intAt(waiting->data(), waiting->size(), 0) == KindAudioBlock)
                waiting = _messages.erase(waiting);
            else
                ++waiting;
        }
    }
    _messages.emplace_back(bytes, bytes + size);
}

// Copies the record but leaves it listed, so the lock is held only for the copy and the receiver
// can append while the worker renders. The caller's vector keeps its capacity from one record to
// the next.
bool GNAudioPipeClientDevice::takeOldestRecord(std::vector<uint8_t>* record)
{
    std::lock_guard<std::mutex> guard(_messageLock);
    if (_messages.empty())
        return false;
    record->assign(_messages.front().begin(), _messages.front().end());
    return true;
}

void GNAudioPipeClientDevice::removeOldestRecord()
{
    std::lock_guard<std::mutex> guard(_messageLock);
    if (!_messages.empty())
        _messages.pop_front();
}

// --- The worker ------------------------------------------------------------------------------

void GNAudioPipeClientDevice::workerMain(void* device)
{
    auto* self = static_cast<GNAudioPipeClientDevice*>(device);
    GNThread::getCurrentThread()->setPriority(kTimeCritical);
    GNProcessBridge bridge(false, self->getWorkerChannel());
    self->work(bridge);
}

void GNAudioPipeClientDevice::work(GNProcessBridge& bridge)
{
    std::vector<uint8_t> record;
    record.reserve(GNProcessBridge::kMaximumPayload);
    while ((_stopFlags.load(std::memory_order_acquire) & StopWorker) == 0) {
        // One pool per turn, so the temporary objects of a record do not pile up for the life of
        // the thread.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        if (!takeOldestRecord(&record)) {
            GN_DURING
                workIdle(bridge);
            GN_HANDLER
                GNLog("client device: idle work failed: %s", localException->getName()->getCString());
            GN_ENDHANDLER
        } else {
            // An exception ends only this record. It is caught here so that the removal below
            // still happens; otherwise the same record would be taken again on every turn.
            GN_DURING
                workRecord(bridge, record.data(), record.size());
            GN_HANDLER
                GNLog("client device: record of kind %d failed: %s", intAt(record.data(), record.size(), 0),
                    localException->getName()->getCString());
            GN_ENDHANDLER
            removeOldestRecord();
        }
        PlatformThread::yield();
    }
    bridge.disconnect();
}

void GNAudioPipeClientDevice::setAnswerWaitMilliseconds(int32_t milliseconds)
{
    gAnswerWaitMilliseconds.store(milliseconds, std::memory_order_relaxed);
}

int32_t GNAudioPipeClientDevice::getAnswerWaitMilliseconds()
{
    return gAnswerWaitMilliseconds.load(std::memory_order_relaxed);
}

// Returns false alike for a host that cannot be reached, a failed send and a missing answer. The
// content of the answer is not looked at, only that bytes arrived. The worker is blocked
// meanwhile, so queued records wait.
bool GNAudioPipeClientDevice::sendAndAwait(GNProcessBridge& bridge, const uint8_t* bytes, size_t size)
{
    if (!bridge.connect())
        return false;
    if (bridge.sendData(bytes, static_cast<int32_t>(size)) <= 0)
        return false;
    uint8_t answer[GNAudioClientRecord::kAnswerSize + 4];
    return bridge.receiveData(answer, getAnswerWaitMilliseconds(), static_cast<int32_t>(sizeof answer)) > 0;
}

void GNAudioPipeClientDevice::sendStartUpWhenDue(GNProcessBridge& bridge)
{
    const double now = GNAudioGetTime();
    if (now - _lastStartUp <= kStartUpInterval) {
        PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        return;
    }
    // Noted before sending, so an unanswered record is also not repeated until the interval is
    // over. After one at 10.0 s, a call at 11.0 s still sleeps, because the difference must exceed
    // 1.0.
    _lastStartUp = now;
    const StartUpState state = getStartUpState();
    const std::vector<uint8_t> startUp = makeStartUpRecord(state.hasOpenDocument, state.stringA, state.stringB);
    if (!sendAndAwait(bridge, startUp.data(), startUp.size()))
        PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
}

void GNAudioPipeClientDevice::workRecord(GNProcessBridge& bridge, const uint8_t* record, size_t size)
{
    // A kind not listed here does nothing, and work() then removes it like any other record.
    switch (intAt(record, size, 0)) {
    case KindHostState:
        workHostState(record, size);
        // The next block that reports playing therefore counts as a change and requests the range
        // and play again.
        _lastPlaying = 0;
        break;
    case KindHostStopped: workHostStopped(); break;
    case KindAudioBlock: workAudioBlock(bridge, record, size); break;
    case KindTempoMap: workTempoMap(record, size); break;
    default: break;
    }
}

void GNAudioPipeClientDevice::workHostStopped()
{
    GNAudioTimeManager::getSharedTimeManager()->requestStop();
}

void GNAudioPipeClientDevice::workHostState(const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Host positions matter here only while playback runs in synchronous mode; otherwise the whole
    // record is ignored.
    if (!manager->isPlaying() || manager->getPlayMode() != GNAudioTimeManager::PlayModeSynchronous)
        return;
    handOverCycle(doubleAt(record, size, 40), doubleAt(record, size, 48), intAt(record, size, 56) != 0);
    GNAudioTimeStamp* start = GNAudioTimeStamp::create();
    start->setBeat(doubleAt(record, size, 16));
    manager->requestPlayRange(start, nullptr);
    const double tempo = doubleAt(record, size, 24);
    if (tempo != 0.0)
        manager->requestTempo(tempo);
}

void GNAudioPipeClientDevice::workAudioBlock(GNProcessBridge& bridge, const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const double position = doubleAt(record, size, 16);
    const double tempo = doubleAt(record, size, 24);
    const double cycleStart = doubleAt(record, size, 32);
    const double cycleEnd = doubleAt(record, size, 40);
    const double hostRate = doubleAt(record, size, 48);
    const int32_t cycleOn = intAt(record, size, 56);
    const int32_t playing = intAt(record, size, 60);
    // The transport values come with every block, so they are compared with the previous block's
    // and only differences become requests. The stored values start at 0, so a first block with
    // tempo 120 counts as a change.
    const bool cycleChanged = cycleStart != _lastCycleStart || cycleEnd != _lastCycleEnd || cycleOn != _lastCycleOn;
    const bool tempoChanged = tempo != _lastTempo;
    const bool playingChanged = playing != _lastPlaying;
    _lastCycleStart = cycleStart;
    _lastCycleEnd = cycleEnd;
    _lastCycleOn = cycleOn;
    _lastTempo = tempo;
    _lastPlaying = playing;

    GNEnterInterruptLevel();
    // The sample position advances by one buffer per request, even when nothing is rendered: with
    // 512 frames it goes 0, 512, 1024. An invalid index restarts from 0.
    const int64_t index = _outputStamp->isSampleIndexValid() ? _outputStamp->getSampleIndex() : 0;
    _outputStamp->setSampleIndex(index + getBufferSize());
    _outputStamp->setBeat(position);
    _outputStamp->setSystemTime(GNAudioGetTime());
    manager->setCurrentTimeStamp(_outputStamp);
    GNAudioProcessor* feeding = getInputProcessor();
    bool sent = false;
    if (feeding && feeding->isRunning()) {
        handOverSampleRate(hostRate);
        renderHostBlock(hostRate);
        // Asked again because the processor may have stopped during the render; the request then
        // gets the empty answer below instead of audio.
        if (feeding->isRunning()) {
            sendAudio(bridge, record, size);
            sent = true;
        }
    }
    if (!sent)
        sendEmptyAnswer(bridge, record, size);
    GNLeaveInterruptLevel();

    // Transport requests wait until the answer has gone out, so they do not delay the audio the
    // host is waiting for.
    if (cycleChanged)
        handOverCycle(cycleStart, cycleEnd, cycleOn != 0);
    // A tempo of 0 is remembered but not requested. In the sequence 120, 0, 120 the last value
    // counts as a change and is requested again.
    if (tempoChanged && tempo != 0.0)
        manager->requestTempo(tempo);
    if (playingChanged) {
        if (playing != 0) {
            // A separate stamp, because _outputStamp is overwritten by the next block.
            GNAudioTimeStamp* start = GNAudioTimeStamp::create();
            start->setBeat(_outputStamp->getBeat());
            manager->requestPlayRange(start, nullptr);
            manager->requestPlay(GNAudioTimeManager::PlayModeSynchronous);
        } else {
            manager->requestStop();
        }
    }
}

// An exception leaving this function would end the program; it would not reach the handler in
// work().
void GNAudioPipeClientDevice::renderHostBlock(double hostSampleRate) noexcept
{
    GNAudioRenderCheck check;
    processClientBlock(getBufferSize(), hostSampleRate);
}

// Carries the same two request fields, from offsets 64 and 68, as an audio answer does, but no
// channel blocks.
void GNAudioPipeClientDevice::sendEmptyAnswer(GNProcessBridge& bridge, const uint8_t* request, size_t size)
{
    std::vector<uint8_t> answer(kAnswerHeaderSize, 0);
    GNAudioClientRecord::writeHeader(answer.data(), 1, kAnswerHeaderSize);
    putInt(answer, 20, intAt(request, size, 64));
    putInt(answer, 24, intAt(request, size, 68));
    sendAndAwait(bridge, answer.data(), answer.size());
}

void GNAudioPipeClientDevice::sendAudio(GNProcessBridge& bridge, const uint8_t* request, size_t size)
{
    float** outputs = getDeviceOutputBuffers();
    ChannelBlock blocks[kMaximumChannelBlocks];
    const int32_t* trackCounts = nullptr;
    const int32_t blockCount = outputs ? collectChannelBlocks(blocks, kMaximumChannelBlocks, &trackCounts) : -1;
    if (blockCount < 0) {
        sendEmptyAnswer(bridge, request, size);
        return;
    }
    const int32_t bufferFrames = getBufferSize();
    const int32_t channelCount = GNAudioDevice::getOutputChannelCount();
    const int32_t recordsClock = GNAudioTimeManager::getSharedTimeManager()->recordsMidiClock() ? 1 : 0;
    int32_t next = 0;
    // One request may take several answers; next carries the position in blocks from one to the
    // following. With no blocks at all, the body still runs once and sends a bare header.
    do {
        // Only the header is cleared. Old bytes behind it are either overwritten by blocks or lie
        // past the length that is sent.
        std::fill(_answer.begin(), _answer.begin() + kAnswerHeaderSize, 0);
        putInt(_answer, 20, intAt(request, size, 64));
        putInt(_answer, 24, intAt(request, size, 68));
        putInt(_answer, 28, recordsClock);
        // Sixteen counts of 4 bytes fill offsets 32 to 95, exactly up to the end of the 96-byte
        // header.
        for (int32_t t = 0; trackCounts && t < 16; ++t)
            putInt(_answer, 32 + 4 * static_cast<size_t>(t), trackCounts[t]);
        size_t at = kAnswerHeaderSize;
        int32_t blocksInAnswer = 0;
        for (; next < blockCount; ++next) {
            const ChannelBlock& block = blocks[next];
            if (block.channel < 0 || block.channel >= channelCount)
                continue;
            // The range is the source's own figure: never beyond the buffers,
            // and a block always fits an answer of its own.
            const int32_t first = std::clamp(block.firstFrame, 0, bufferFrames);
            // With a buffer of 512 frames, a block starting at 500 with 64 frames is cut to 12.
            // The upper limit also ensures that the first block of an answer fits, so each pass
            // moves next forward and the loop ends.
            const int32_t frames = std::min(std::clamp(block.frameCount, 0, bufferFrames - first), kLargestBlockFrames);
            const size_t blockSize = kBlockHeaderSize + 4 * static_cast<size_t>(frames);
            // Tested before a block is added, so the fill mark may be overshot by one block.
            // Blocks of 512 frames take 2064 bytes: after 15 there are 30960 and another is let
            // in, after 16 there are 33024 and the answer is closed, payload size permitting.
            const bool answerFull = at - kAnswerHeaderSize >= static_cast<size_t>(kAnswerFill);
            if (answerFull || at + blockSize > _answer.size())
                break;
            putInt(_answer, at, static_cast<int32_t>(blockSize));
            putInt(_answer, at + 4, block.channel);
            putInt(_answer, at + 8, first);
            putInt(_answer, at + 12, frames);
            std::memcpy(_answer.data() + at + kBlockHeaderSize, outputs[block.channel] + first,
                4 * static_cast<size_t>(frames));
            at += blockSize;
            ++blocksInAnswer;
        }
        GNAudioClientRecord::writeHeader(_answer.data(), 1, static_cast<uint32_t>(at));
        putInt(_answer, 16, blocksInAnswer);
        // When one answer fails, the remaining blocks of this request are given up.
        if (!sendAndAwait(bridge, _answer.data(), at))
            return;
    } while (next < blockCount);
}

void GNAudioPipeClientDevice::workTempoMap(const uint8_t* record, size_t size)
{
    std::vector<GNAudioClientRecord::TempoEntry> entries;
    bool last = false;
    // A packet that cannot be read leaves the entries collected so far as they are.
    if (!readTempoEntries(record, size, &entries, &last)) {
        GNLog("client device: tempo map packet whose entries do not fit its record ignored");
        return;
    }
    if (!_tempoMap)
        _tempoMap = GNList::allocAndInit().get();
    for (const GNAudioClientRecord::TempoEntry& entry : entries) {
        // Each entry adds two objects, an environment followed by its stamp, hence the doubled
        // limit. Entries beyond it are dropped, but the last-packet mark below is still honoured.
        if (static_cast<size_t>(_tempoMap->getCount()) >= 2 * kMaximumTempoEntries)
            break;
        GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
        environment->setTempo(entry.tempo);
        environment->setSignature(entry.numerator, entry.denominator);
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        stamp->setBeat(entry.beat);
        if (entry.hasSystemTime)
            stamp->setSystemTime(entry.systemTime);
        if (entry.songTime != GNAudioClientRecord::kNoSongTime)
            stamp->setSongTime(entry.songTime);
        _tempoMap->addObject(environment);
        _tempoMap->addObject(stamp);
    }
    if (last) {
        if (queuesTempoMap())
            GNAudioTimeManager::getSharedTimeManager()->requestRecordedMidiClock(_tempoMap);
        // The next packet starts a new map, whether or not this one was queued.
        _tempoMap.reset();
    }
}
