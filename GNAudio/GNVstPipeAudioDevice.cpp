#include "GNAudio/GNVstPipeAudioDevice.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNVstPipeRecord.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNProcessBridge.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNVstPipeAudioDevice, GNAudioClientDevice) { }

namespace {

constexpr int32_t kTimeCritical = 63;
constexpr int32_t kLargestBlockFrames = static_cast<int32_t>(
    (GNProcessBridge::kMaximumPayload - GNVstPipeAudioDevice::kAnswerHeaderSize - GNVstPipeRecord::kBlockHeaderSize) / 4);

// Class-wide: every rate set on a device, in the order set.
std::mutex gRatesLock;
std::vector<double> gSampleRates;

std::u16string unicodeOf(GNString* text)
{
    return text ? std::u16string(text->getCharacters(), static_cast<size_t>(text->getLength())) : std::u16string();
}

void putInt(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace

bool GNVstPipeAudioDevice::isHostRunning()
{
    return GNProcessBridge::isRunning(kWorkerChannel);
}

GNVstPipeAudioDevice::GNVstPipeAudioDevice() = default;
GNVstPipeAudioDevice::~GNVstPipeAudioDevice() = default;

void GNVstPipeAudioDevice::initObject()
{
    GNAudioClientDevice::initObject();
    GNAudioProcessor::setBufferSize(readPreferredBufferSize());
    setOutputChannelCountDirectly(kChannelCount);
}

void GNVstPipeAudioDevice::releaseObjects()
{
    unloadDriver();
    GNAudioClientDevice::releaseObjects();
}

void GNVstPipeAudioDevice::setDocumentPath(GNString* path)
{
    std::u16string text = unicodeOf(path);
    std::lock_guard<std::mutex> guard(_messageLock);
    if (text != _documentPath)
        _documentPath = text;
}

// --- The driver ------------------------------------------------------------------------------

void GNVstPipeAudioDevice::loadDriver()
{
    if (isDriverLoaded())
        return;
    GN_ASSERT_TEXT(!_worker && !_receiver, "_worker == NULL && _receiver == NULL");
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    loadAndObserveClientPreferences();
    allocateDeviceBuffers();
    _answer.assign(GNProcessBridge::kMaximumPayload, 0);
    _outputStamp = GNAudioTimeStamp::create();
    _outputStamp->setSampleIndex(0);
    _outputStamp->setSystemTime(GNAudioGetTime());
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    manager->setCurrentTimeStamp(_outputStamp);
    manager->setSyncMode(GNAudioTimeManager::SyncModeBridgeClient);
    _stopFlags.store(0, std::memory_order_release);
    _acknowledgedOwnPlayback = false;
    _lastStartUp = -1.0e9;
    const std::string program = PlatformProcess::getProgramPath();
    _executablePath = unicodeOf(GNString::createWithBytesAndEncoding(program.data(),
        static_cast<int32_t>(program.size()), GNStringEncodingUTF8));
    _worker = GNRef<GNThread>::adopt(GNThread::detachNewThread(&workerMain, this));
    _receiver = GNRef<GNThread>::adopt(GNThread::detachNewThread(&receiverMain, this));
    GN_ASSERT_TEXT(_worker && _receiver, "_worker != NULL && _receiver != NULL");
}

void GNVstPipeAudioDevice::unloadDriver()
{
    if (!_worker && !_receiver)
        return;
    _stopFlags.store(StopWorker | StopReceiver, std::memory_order_release);
    if (_worker)
        _worker->join();
    if (_receiver)
        _receiver->join();
    _worker.reset();
    _receiver.reset();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (_outputStamp && manager->getCurrentTimeStamp() == _outputStamp.get())
        manager->setCurrentTimeStamp(nullptr);
    _outputStamp.reset();
    {
        std::lock_guard<std::mutex> guard(_messageLock);
        _messages.clear();
    }
    _tempoMap.reset();
    freeDeviceBuffers();
}

bool GNVstPipeAudioDevice::isDriverLoaded()
{
    return _worker != nullptr;
}

void GNVstPipeAudioDevice::setSampleRate(double sampleRate)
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

GNList* GNVstPipeAudioDevice::getSupportedSampleRates()
{
    GNList* rates = GNList::create();
    std::lock_guard<std::mutex> guard(gRatesLock);
    for (double rate : gSampleRates)
        rates->addObject(GNNumber::createWithDouble(rate));
    return rates;
}

bool GNVstPipeAudioDevice::bypassesMixerInput()
{
    return true;
}

double GNVstPipeAudioDevice::getOutputLatency()
{
    return getPreloadOutputLatency();
}

double GNVstPipeAudioDevice::getInputLatency()
{
    return GNAudioDevice::getInputLatency();
}

GNString* GNVstPipeAudioDevice::getName()
{
    return GNGetLocalizedString("VST Bridge");
}

int32_t GNVstPipeAudioDevice::getMaxOutputChannelCount()
{
    return kChannelCount;
}

int32_t GNVstPipeAudioDevice::getInputChannelCount()
{
    return 0;
}

int32_t GNVstPipeAudioDevice::getOutputChannelCount()
{
    return kChannelCount;
}

int32_t GNVstPipeAudioDevice::getWaitingRecordCount()
{
    std::lock_guard<std::mutex> guard(_messageLock);
    return static_cast<int32_t>(_messages.size());
}

// --- The receiver ----------------------------------------------------------------------------

void GNVstPipeAudioDevice::receiverMain(void* device)
{
    auto* self = static_cast<GNVstPipeAudioDevice*>(device);
    GNThread::getCurrentThread()->setPriority(kTimeCritical);
    GNProcessBridge bridge(true, kReceiverChannel);
    if (!bridge.isOpen())
        GNLog("VST pipe: channel cbmc is served by another program");
    self->receive(bridge);
}

void GNVstPipeAudioDevice::receive(GNProcessBridge& bridge)
{
    std::vector<uint8_t> buffer(GNProcessBridge::kMaximumPayload);
    const std::vector<uint8_t> answer = GNAudioClientRecord::makeAnswer();
    while ((_stopFlags.load(std::memory_order_acquire) & StopReceiver) == 0) {
        const int32_t length = bridge.isOpen() ? bridge.receiveData(buffer.data(), kAnswerWaitMilliseconds) : 0;
        if (length > 0) {
            GNAudioClientRecord::Header header;
            if (GNAudioClientRecord::readHeader(buffer.data(), static_cast<size_t>(length), &header))
                appendRecord(buffer.data(), header.length);
            bridge.sendData(answer.data(), static_cast<int32_t>(answer.size()));
        } else {
            PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        }
        PlatformThread::yield();
    }
}

void GNVstPipeAudioDevice::appendRecord(const uint8_t* bytes, size_t size)
{
    GNAudioClientRecord::Header header;
    GNAudioClientRecord::readHeader(bytes, size, &header);
    std::lock_guard<std::mutex> guard(_messageLock);
    // A host stop behind a queue of blocks: the blocks it stops are dropped.
    // The oldest record may be in the worker's hands and stays.
    if (header.kind == GNVstPipeRecord::KindHostStopped
        && _messages.size() > static_cast<size_t>(kWaitingRecordsBeforeDropping)) {
        auto waiting = _messages.begin() + 1;
        while (waiting != _messages.end()) {
            if (GNVstPipeRecord::intAt(waiting->data(), waiting->size(), 0) == GNVstPipeRecord::KindAudioBlock)
                waiting = _messages.erase(waiting);
            else
                ++waiting;
        }
    }
    _messages.emplace_back(bytes, bytes + size);
}

bool GNVstPipeAudioDevice::takeOldestRecord(std::vector<uint8_t>* record)
{
    std::lock_guard<std::mutex> guard(_messageLock);
    if (_messages.empty())
        return false;
    record->assign(_messages.front().begin(), _messages.front().end());
    return true;
}

void GNVstPipeAudioDevice::removeOldestRecord()
{
    std::lock_guard<std::mutex> guard(_messageLock);
    if (!_messages.empty())
        _messages.pop_front();
}

// --- The worker ------------------------------------------------------------------------------

void GNVstPipeAudioDevice::workerMain(void* device)
{
    auto* self = static_cast<GNVstPipeAudioDevice*>(device);
    GNThread::getCurrentThread()->setPriority(kTimeCritical);
    GNProcessBridge bridge(false, kWorkerChannel);
    self->work(bridge);
}

void GNVstPipeAudioDevice::work(GNProcessBridge& bridge)
{
    std::vector<uint8_t> record;
    record.reserve(GNProcessBridge::kMaximumPayload);
    while ((_stopFlags.load(std::memory_order_acquire) & StopWorker) == 0) {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        if (!takeOldestRecord(&record)) {
            workIdle(bridge);
            continue;
        }
        GN_DURING
            workRecord(bridge, record);
        GN_HANDLER
            GNLog("VST pipe record failed: %s", localException->getName()->getCString());
        GN_ENDHANDLER
        removeOldestRecord();
        PlatformThread::yield();
    }
    bridge.disconnect();
}

bool GNVstPipeAudioDevice::sendAndAwait(GNProcessBridge& bridge, const uint8_t* bytes, size_t size)
{
    if (!bridge.connect())
        return false;
    if (bridge.sendData(bytes, static_cast<int32_t>(size)) <= 0)
        return false;
    uint8_t answer[GNAudioClientRecord::kAnswerSize + 4];
    return bridge.receiveData(answer, kAnswerWaitMilliseconds, static_cast<int32_t>(sizeof answer)) > 0;
}

void GNVstPipeAudioDevice::workIdle(GNProcessBridge& bridge)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool ownPlayback
        = manager->isPlaying() && manager->getPlayMode() != GNAudioTimeManager::PlayModeSynchronous;
    if (ownPlayback != _acknowledgedOwnPlayback) {
        std::vector<uint8_t> notice(GNAudioClientRecord::kShortRecordSize, 0);
        GNAudioClientRecord::writeHeader(notice.data(), 1, static_cast<uint32_t>(notice.size()));
        putInt(notice, 20, ownPlayback ? 1 : 0);
        if (sendAndAwait(bridge, notice.data(), notice.size()))
            _acknowledgedOwnPlayback = ownPlayback;
        else
            PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        return;
    }
    const double now = GNAudioGetTime();
    if (now - _lastStartUp <= kStartUpInterval) {
        PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
        return;
    }
    _lastStartUp = now;
    std::u16string documentPath;
    {
        std::lock_guard<std::mutex> guard(_messageLock);
        documentPath = _documentPath;
    }
    const std::vector<uint8_t> startUp
        = makeStartUpRecord(_hasOpenDocument.load(std::memory_order_acquire), documentPath, _executablePath);
    if (!sendAndAwait(bridge, startUp.data(), startUp.size()))
        PlatformThread::sleepMilliseconds(kIdleSleepMilliseconds);
}

void GNVstPipeAudioDevice::workRecord(GNProcessBridge& bridge, const std::vector<uint8_t>& record)
{
    const uint8_t* bytes = record.data();
    const size_t size = record.size();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    switch (GNVstPipeRecord::intAt(bytes, size, 0)) {
    case GNVstPipeRecord::KindHostState:
        workHostState(bytes, size);
        _lastPlaying = 0;
        break;
    case GNVstPipeRecord::KindHostStopped:
        _lastPlaying = 0;
        manager->setTransportLocked(true);
        manager->requestStop();
        break;
    case GNVstPipeRecord::KindAudioBlock:
        manager->setTransportLocked(false);
        workAudioBlock(bridge, bytes, size);
        break;
    case GNVstPipeRecord::KindTrackInput:
        manager->setTransportLocked(false);
        workTrackInput(bytes, size);
        break;
    case GNVstPipeRecord::KindTrackSetUp: workTrackSetUp(bytes, size); break;
    case GNVstPipeRecord::KindTempoMap: workTempoMap(bytes, size); break;
    default: break;
    }
}

void GNVstPipeAudioDevice::workHostState(const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (!manager->isPlaying() || manager->getPlayMode() != GNAudioTimeManager::PlayModeSynchronous)
        return;
    handOverCycle(GNVstPipeRecord::doubleAt(record, size, 40), GNVstPipeRecord::doubleAt(record, size, 48),
        GNVstPipeRecord::intAt(record, size, 56) != 0);
    GNAudioTimeStamp* start = GNAudioTimeStamp::create();
    start->setBeat(GNVstPipeRecord::doubleAt(record, size, 16));
    manager->requestPlayRange(start, nullptr);
    const double tempo = GNVstPipeRecord::doubleAt(record, size, 24);
    if (tempo != 0.0)
        manager->requestTempo(tempo);
}

void GNVstPipeAudioDevice::workAudioBlock(GNProcessBridge& bridge, const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const double position = GNVstPipeRecord::doubleAt(record, size, 16);
    const double tempo = GNVstPipeRecord::doubleAt(record, size, 24);
    const double cycleStart = GNVstPipeRecord::doubleAt(record, size, 32);
    const double cycleEnd = GNVstPipeRecord::doubleAt(record, size, 40);
    const double hostRate = GNVstPipeRecord::doubleAt(record, size, 48);
    const int32_t cycleOn = GNVstPipeRecord::intAt(record, size, 56);
    const int32_t playing = GNVstPipeRecord::intAt(record, size, 60);
    const bool cycleChanged = cycleStart != _lastCycleStart || cycleEnd != _lastCycleEnd || cycleOn != _lastCycleOn;
    const bool tempoChanged = tempo != _lastTempo;
    const bool playingChanged = playing != _lastPlaying;
    _lastCycleStart = cycleStart;
    _lastCycleEnd = cycleEnd;
    _lastCycleOn = cycleOn;
    _lastTempo = tempo;
    _lastPlaying = playing;

    GNEnterInterruptLevel();
    const int64_t index = _outputStamp->isSampleIndexValid() ? _outputStamp->getSampleIndex() : 0;
    _outputStamp->setSampleIndex(index + getBufferSize());
    _outputStamp->setBeat(position);
    _outputStamp->setSystemTime(GNAudioGetTime());
    manager->setCurrentTimeStamp(_outputStamp);
    GNAudioProcessor* feeding = getInputProcessor();
    bool sent = false;
    if (feeding && feeding->isRunning()) {
        handOverSampleRate(hostRate);
        if (renderBlock(hostRate) && feeding->isRunning()) {
            sendAudio(bridge, record, size);
            sent = true;
        }
    }
    if (!sent)
        sendEmptyAnswer(bridge, record, size);
    GNLeaveInterruptLevel();

    if (cycleChanged)
        handOverCycle(cycleStart, cycleEnd, cycleOn != 0);
    if (tempoChanged && tempo != 0.0)
        manager->requestTempo(tempo);
    if (playingChanged) {
        if (playing != 0) {
            GNAudioTimeStamp* start = GNAudioTimeStamp::create();
            start->setBeat(_outputStamp->getBeat());
            manager->requestPlayRange(start, nullptr);
            manager->requestPlay(GNAudioTimeManager::PlayModeSynchronous);
        } else {
            manager->requestStop();
        }
    }
}

bool GNVstPipeAudioDevice::renderBlock(double hostSampleRate) noexcept
{
    GNAudioRenderCheck check;
    processClientBlock(getBufferSize(), hostSampleRate);
    return true;
}

void GNVstPipeAudioDevice::sendEmptyAnswer(GNProcessBridge& bridge, const uint8_t* request, size_t size)
{
    std::vector<uint8_t> answer(kAnswerHeaderSize, 0);
    GNAudioClientRecord::writeHeader(answer.data(), 1, kAnswerHeaderSize);
    putInt(answer, 20, GNVstPipeRecord::intAt(request, size, 64));
    putInt(answer, 24, GNVstPipeRecord::intAt(request, size, 68));
    sendAndAwait(bridge, answer.data(), answer.size());
}

void GNVstPipeAudioDevice::sendAudio(GNProcessBridge& bridge, const uint8_t* request, size_t size)
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    float** outputs = getDeviceOutputBuffers();
    if (!mixer || !outputs) {
        sendEmptyAnswer(bridge, request, size);
        return;
    }
    // Each track's output channels while it exists and is not muted.
    struct TrackChannels {
        GNAudioMixerTrack* track = nullptr;
        int32_t first = 0;
        int32_t count = 0;
    };
    TrackChannels tracks[kTrackLimit + 1] = {};
    const int32_t trackCount = std::min(mixer->getTrackCount(), kTrackLimit + 1);
    for (int32_t index = 1; index < trackCount; ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track || track->isMuted())
            continue;
        tracks[index] = { track, track->getOutChannel(), track->getOutChannelCount() };
    }
    const int32_t bufferFrames = getBufferSize();
    const int32_t recordsClock = GNAudioTimeManager::getSharedTimeManager()->recordsMidiClock() ? 1 : 0;
    int32_t index = 1;
    int32_t channel = 0;
    do {
        std::fill(_answer.begin(), _answer.begin() + kAnswerHeaderSize, 0);
        putInt(_answer, 20, GNVstPipeRecord::intAt(request, size, 64));
        putInt(_answer, 24, GNVstPipeRecord::intAt(request, size, 68));
        putInt(_answer, 28, recordsClock);
        for (int32_t t = 1; t <= kCountedTracks && t < trackCount; ++t)
            putInt(_answer, 32 + 4 * static_cast<size_t>(t - 1), tracks[t].count);
        size_t at = kAnswerHeaderSize;
        int32_t blocks = 0;
        for (; index < trackCount; ++index, channel = 0) {
            const TrackChannels& entry = tracks[index];
            int32_t first = 0;
            int32_t frames = bufferFrames;
            if (entry.track)
                if (GNAudioProcessor* source = entry.track->getSourceProcessor())
                    source->getProcessingRange(&first, &frames);
            // The source's range is its own figure: never beyond the buffers.
            first = std::clamp(first, 0, bufferFrames);
            frames = std::clamp(frames, 0, bufferFrames - first);
            // A block always fits an answer of its own.
            frames = std::min(frames, kLargestBlockFrames);
            for (; channel < entry.count; ++channel) {
                const int32_t deviceChannel = entry.first + channel;
                if (deviceChannel < 0 || deviceChannel >= kChannelCount)
                    continue;
                const size_t blockSize = GNVstPipeRecord::kBlockHeaderSize + 4 * static_cast<size_t>(frames);
                const bool answerFull = at - kAnswerHeaderSize >= static_cast<size_t>(kAnswerFill);
                if (answerFull || at + blockSize > _answer.size())
                    goto send;
                putInt(_answer, at, static_cast<int32_t>(blockSize));
                putInt(_answer, at + 4, deviceChannel);
                putInt(_answer, at + 8, first);
                putInt(_answer, at + 12, frames);
                std::memcpy(_answer.data() + at + GNVstPipeRecord::kBlockHeaderSize, outputs[deviceChannel] + first,
                    4 * static_cast<size_t>(frames));
                at += blockSize;
                ++blocks;
            }
        }
    send:
        GNAudioClientRecord::writeHeader(_answer.data(), 1, static_cast<uint32_t>(at));
        putInt(_answer, 16, blocks);
        if (!sendAndAwait(bridge, _answer.data(), at))
            return;
    } while (index < trackCount);
}

void GNVstPipeAudioDevice::workTrackInput(const uint8_t* record, size_t size)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    if (!mixer || !mixer->isRunning() || _lastPlaying == 0 || !manager->isPlaying())
        return;
    GNAudioMixerTrack* track = mixer->getTrackAtIndex(GNVstPipeRecord::intAt(record, size, 52) + 1);
    if (!track)
        return;
    const float* samples[kChannelCount];
    int32_t blockCount = 0;
    int32_t frames = 0;
    if (!GNVstPipeRecord::readInputBlocks(record, size, kChannelCount, getBufferSize(), samples, &blockCount, &frames)) {
        GNLog("VST pipe: track input whose blocks do not fit its record ignored");
        return;
    }
    handOverSampleRate(GNVstPipeRecord::doubleAt(record, size, 40));
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(GNVstPipeRecord::doubleAt(record, size, 16));
    const double songTime = GNVstPipeRecord::doubleAt(record, size, 32);
    if (songTime != GNVstPipeRecord::kNoSongTime)
        stamp->setSongTime(songTime);
    handOverHostInput(const_cast<float**>(samples), frames, track->getOutChannel(), blockCount, stamp);
}

void GNVstPipeAudioDevice::workTrackSetUp(const uint8_t* record, size_t size)
{
    int32_t active = 0;
    int32_t stereo = 0;
    for (int32_t t = 0; t < 32; ++t) {
        const uint8_t byte = 16 + static_cast<size_t>(t) < size ? record[16 + t] : 0;
        if (byte != 0)
            active |= 1 << t;
        if (byte > 1)
            stereo |= 1 << t;
    }
    GNAudioTimeManager::getSharedTimeManager()->requestBridgeRecordState(active, stereo,
        GNVstPipeRecord::intAt(record, size, 80));
}

void GNVstPipeAudioDevice::workTempoMap(const uint8_t* record, size_t size)
{
    std::vector<GNVstPipeRecord::TempoEntry> entries;
    bool last = false;
    if (!GNVstPipeRecord::readTempoEntries(record, size, &entries, &last)) {
        GNLog("VST pipe: tempo map packet whose entries do not fit its record ignored");
        return;
    }
    if (!_tempoMap)
        _tempoMap = GNList::allocAndInit().get();
    for (const GNVstPipeRecord::TempoEntry& entry : entries) {
        if (static_cast<size_t>(_tempoMap->getCount()) >= 2 * kMaximumTempoEntries)
            break;
        GNAudioTimeEnvironment* environment = GNAudioTimeEnvironment::create();
        environment->setTempo(entry.tempo);
        environment->setSignature(entry.numerator, entry.denominator);
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        stamp->setBeat(entry.beat);
        stamp->setSystemTime(entry.systemTime);
        if (entry.songTime != GNVstPipeRecord::kNoSongTime)
            stamp->setSongTime(entry.songTime);
        _tempoMap->addObject(environment);
        _tempoMap->addObject(stamp);
    }
    if (last) {
        GNAudioTimeManager::getSharedTimeManager()->requestRecordedMidiClock(_tempoMap);
        _tempoMap.reset();
    }
}

// --- The plug-in's track set-up (user-interface thread) ---------------------------------------

void GNVstPipeAudioDevice::setHostRecordState(int32_t active, int32_t stereo, int32_t record)
{
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    if (!mixer || !mixer->isRunning() || !_hasOpenDocument.load(std::memory_order_acquire))
        return;
    const int32_t trackCount = std::min(mixer->getTrackCount(), 32 + 1);
    int32_t next = 0;
    bool anyRecords = false;
    auto withoutUndo = [](GNAudioMixerTrack* track, auto change) {
        GNUndoManager* undoManager = track->getUndoManager();
        if (undoManager)
            undoManager->disableUndoRegistration();
        change();
        if (undoManager)
            undoManager->enableUndoRegistration();
    };
    // Stereo tracks first, then mono ones, each while channels are left.
    for (const bool stereoPass : { true, false }) {
        const int32_t width = stereoPass ? 2 : 1;
        const int32_t limit = stereoPass ? 30 : 31;
        for (int32_t index = 1; index < trackCount; ++index) {
            const int32_t bit = 1 << (index - 1);
            if ((active & bit) == 0 || ((stereo & bit) != 0) != stereoPass)
                continue;
            GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
            if (!track)
                continue;
            if (next >= limit) {
                active &= ~bit;
                continue;
            }
            const bool records = (record & bit) != 0;
            withoutUndo(track, [&] {
                track->setIsMuted(false);
                if (track->getOutChannel() != next || track->getOutChannelCount() != width)
                    track->setOutChannels(next, width);
                if (track->getInChannel() != next || track->getInChannelCount() != width)
                    track->setInChannels(next, width);
                track->setChannelFormat(stereoPass ? GNAudioStereo : GNAudioMono);
                track->setIsRecording(records);
            });
            anyRecords = anyRecords || records;
            next += width;
        }
    }
    for (int32_t index = 1; index < trackCount; ++index) {
        if ((active & (1 << (index - 1))) != 0)
            continue;
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        if (!track)
            continue;
        withoutUndo(track, [&] {
            track->setOutChannels(next, 1);
            if (!track->isMuted()) {
                track->setIsMuted(true);
                track->setIsRecording(false);
            }
        });
    }
    const int32_t mode = anyRecords ? GNAudioMixerRecordTrackInputs : GNAudioMixerRecordingOff;
    if (mixer->getRecordingMode() != mode)
        mixer->setRecordingMode(mode);
}
