/*
 * Runs an audio device whose blocks come from a host program, and links that host's transport,
 * sample rate and input to the engine. Records enter through receiveHostRecord, which checks them
 * and runs the caller's work while processing is switched on. Audio enters through
 * processClientBlock, which renders a block and then publishes load and latency as atomics for
 * other threads. The buffer preferences are class-wide atomics filled by loadClientPreferences;
 * until it runs they hold the built-in defaults. They feed both the start-up record and the
 * preload latency.
 */
#include "GNAudio/GNAudioClientDevice.h"

#include "GNAudio/GNAudioClientRecord.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMessagePort.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(GNAudioClientDevice, GNAudioDevice) { }

namespace {

// These keys are read and written by the loaders and compared again in handleNotification, so a
// further key needs a branch there too, or its changes go unnoticed until the next full load.
constexpr const char* kBufferSizeKey = "GNAudioClientDeviceBufferSize";
constexpr const char* kBufferCountKey = "GNAudioClientDeviceBufferCount";
constexpr const char* kBufferPreloadKey = "GNAudioClientDeviceBufferPreload";

// Class-wide: written on the user-interface thread, read by the clients'
// threads when they build a record.
std::atomic<int32_t> gBufferSize { GNAudioClientDevice::kDefaultBufferSize };
std::atomic<int32_t> gBufferCount { GNAudioClientDevice::kDefaultBufferCount };
std::atomic<int32_t> gBufferPreload { GNAudioClientDevice::kDefaultBufferPreload };
std::atomic<double> gHostLatencyOffset { 0.0 };

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The preference's number, or null when it is missing or not a number.
GNNumber* preferenceNumber(const char* key)
{
    // A stored value of another type fails the cast and counts as missing, so loadPreference
    // replaces it with the default.
    GNPreferences* shared = GNPreferences::getSharedPreferences();
    return shared ? dynamic_cast<GNNumber*>(shared->getObjectForKey(staticString(key))) : nullptr;
}

// The preference's value, writing the default when the key is missing.
int32_t loadPreference(const char* key, int32_t defaultValue)
{
    if (GNNumber* number = preferenceNumber(key))
        return number->getIntValue();
    // Without shared preferences the default is still returned, only not stored.
    if (GNPreferences* shared = GNPreferences::getSharedPreferences())
        shared->setObjectForKey(GNNumber::createWithInt(defaultValue), staticString(key));
    return defaultValue;
}

} // namespace

// --- Client preferences --------------------------------------------------------------------

int32_t GNAudioClientDevice::readPreferredBufferSize()
{
    GNNumber* number = preferenceNumber(kBufferSizeKey);
    // Zero stands for a missing number, so one test covers both a missing key and a stored value
    // of zero or less. Nothing is written back here.
    const int32_t frames = number ? number->getIntValue() : 0;
    return frames > 0 ? frames : kDefaultBufferSize;
}

// Publishes the given size as it is and corrects count and preload before publishing them, so
// readers on other threads do not meet an out-of-range pair member. Corrections stay in memory: a
// stored count of 0 remains in the preferences while kDefaultBufferCount is used.
void GNAudioClientDevice::loadClientPreferences(int32_t bufferSize)
{
    gBufferSize.store(bufferSize, std::memory_order_release);
    // Called only for its effect of storing the default. The returned number is dropped because
    // the size in use is the caller's bufferSize, which may differ from the stored one.
    if (!preferenceNumber(kBufferSizeKey))
        loadPreference(kBufferSizeKey, kDefaultBufferSize);
    int32_t count = loadPreference(kBufferCountKey, kDefaultBufferCount);
    if (count < 1)
        count = kDefaultBufferCount;
    // Must follow the correction of count, which is the upper bound here. With a count of 4 and a
    // stored preload of 6 the result is min(2, 4) = 2; with a count of 1 and a preload of 5 it is
    // min(2, 1) = 1, so the fallback also stays within the count.
    int32_t preload = loadPreference(kBufferPreloadKey, kDefaultBufferPreload);
    if (preload < 0 || preload > count)
        preload = std::min(kDefaultBufferPreload, count);
    gBufferCount.store(count, std::memory_order_release);
    gBufferPreload.store(preload, std::memory_order_release);
}

int32_t GNAudioClientDevice::getClientBufferSize()
{
    return gBufferSize.load(std::memory_order_acquire);
}

int32_t GNAudioClientDevice::getClientBufferCount()
{
    return gBufferCount.load(std::memory_order_acquire);
}

int32_t GNAudioClientDevice::getClientBufferPreload()
{
    return gBufferPreload.load(std::memory_order_acquire);
}

void GNAudioClientDevice::setHostLatencyOffset(double seconds)
{
    gHostLatencyOffset.store(seconds, std::memory_order_release);
}

double GNAudioClientDevice::getHostLatencyOffset()
{
    return gHostLatencyOffset.load(std::memory_order_acquire);
}

// --- The device ------------------------------------------------------------------------------

GNAudioClientDevice::GNAudioClientDevice() = default;
GNAudioClientDevice::~GNAudioClientDevice() = default;

// Ends the observation before the base class lets go of its objects, so that no preference change
// is delivered to a half-released device. The flag makes a second call skip the removal.
void GNAudioClientDevice::releaseObjects()
{
    if (_observesPreferences) {
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, GNPreferences::getDidChangeNotificationName(),
            nullptr);
        _observesPreferences = false;
    }
    GNAudioDevice::releaseObjects();
}

void GNAudioClientDevice::run()
{
    if (_running.load(std::memory_order_acquire))
        return;
    // The chain starts before the flag is raised; the other way round, a block could be taken as
    // running while the chain is still being set up. stop undoes the two steps in reverse.
    startChain(this, this);
    _running.store(true, std::memory_order_release);
}

void GNAudioClientDevice::stop()
{
    if (!_running.load(std::memory_order_acquire))
        return;
    // The flag has to fall before the lock is taken. If it fell afterwards, a new block could
    // begin between the unlock and stopChain and render on buffers being released.
    _running.store(false, std::memory_order_release);
    // The host's thread keeps sending blocks: one it began before it saw the
    // stop finishes before the chain stops and releases its buffers.
    lockProcessing();
    unlockProcessing();
    stopChain(this, this);
}

bool GNAudioClientDevice::isRunning()
{
    return _running.load(std::memory_order_acquire);
}

GNList* GNAudioClientDevice::getSupportedBufferSizes()
{
    GNList* sizes = GNList::create();
    // Stays a list of one, so a caller that offers a choice of sizes finds just the device's own.
    sizes->addObject(GNNumber::createWithInt(getPreferredBufferSize()));
    return sizes;
}

void GNAudioClientDevice::setInputChannelCount(int32_t)
{
    GN_ASSERT_TEXT(false, "0");
}

void GNAudioClientDevice::setOutputChannelCount(int32_t)
{
    GN_ASSERT_TEXT(false, "0");
}

GNString* GNAudioClientDevice::getName()
{
    return GNGetLocalizedString("Rewire Slave");
}

int32_t GNAudioClientDevice::getMaxOutputChannelCount()
{
    // The qualified call bypasses virtual dispatch and reads the base class's count even where a
    // subclass overrides getOutputChannelCount. makeStartUpRecord does the same, so both report
    // one number.
    return GNAudioDevice::getOutputChannelCount();
}

int32_t GNAudioClientDevice::getInputChannelCount()
{
    return 0;
}

GNList* GNAudioClientDevice::getHostSampleRates()
{
    static const double kRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    GNList* rates = GNList::create();
    for (double rate : kRates)
        rates->addObject(GNNumber::createWithDouble(rate));
    return rates;
}

float GNAudioClientDevice::getProcessingLoad()
{
    // _load keeps the figure of the last measured block after a stop, hence the test for running.
    return isRunning() ? _load.load(std::memory_order_acquire) : 0.0f;
}

double GNAudioClientDevice::getOutputLatency()
{
    // The two parts are loaded separately: the offset is shared by the whole class, the mean
    // belongs to this device.
    return getHostLatencyOffset() + _meanLatency.load(std::memory_order_acquire);
}

void GNAudioClientDevice::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    // Notifications with another name go on to the base class; a preference change ends here and
    // is not passed up.
    if (!name || !name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNAudioDevice::handleNotification(notification);
        return;
    }
    GNDictionary* userInfo = notification->getUserInfo();
    auto* key = userInfo ? dynamic_cast<GNString*>(userInfo->getObjectForKey(staticString("key"))) : nullptr;
    // A change without a "key" string in its user info reloads nothing. On a reload the class-wide
    // size is taken from getBufferSize(), not from the stored size key, so editing that key alone
    // does not change the size in use.
    if (key
        && (key->isEqual(staticString(kBufferSizeKey)) || key->isEqual(staticString(kBufferCountKey))
            || key->isEqual(staticString(kBufferPreloadKey))))
        loadClientPreferences(getBufferSize());
}

void GNAudioClientDevice::loadAndObserveClientPreferences()
{
    // The values are reloaded on each call, while the observer is registered once; a second
    // registration would not be matched by the single removal in releaseObjects.
    loadClientPreferences(getBufferSize());
    if (_observesPreferences)
        return;
    GNNotificationCenter::getDefaultCenter()->addObserver(this, GNPreferences::getDidChangeNotificationName(), nullptr);
    _observesPreferences = true;
}

double GNAudioClientDevice::getPreloadOutputLatency()
{
    const double rate = getSampleRate();
    // Written as a negated comparison so that NaN is refused along with zero and negative rates,
    // before the division below.
    if (!(rate > 0.0))
        return 0.0;
    // With the defaults at 44100 Hz this is 2 * 2048 / 44100, about 0.093 s. The cast comes first,
    // so the product is formed in double and cannot overflow an int32_t.
    return static_cast<double>(getClientBufferPreload()) * getClientBufferSize() / rate;
}

std::vector<std::u16string> GNAudioClientDevice::getStartUpTrackNames(bool hasOpenDocument)
{
    std::vector<std::u16string> names;
    auto* mixer = dynamic_cast<GNAudioMixer*>(getInputProcessor());
    if (!hasOpenDocument || !mixer || !mixer->isRunning())
        return names;
    // Track i lands at position i - 1, so a mixer with 4 tracks gives 3 names. A missing track or
    // title adds an empty string instead of being skipped, which keeps the later names in their
    // places.
    for (int32_t index = 1; index < mixer->getTrackCount(); ++index) {
        GNAudioMixerTrack* track = mixer->getTrackAtIndex(index);
        GNString* title = track ? track->getTitle() : nullptr;
        names.push_back(title ? std::u16string(title->getCharacters(), static_cast<size_t>(title->getLength()))
                              : std::u16string());
    }
    return names;
}

std::vector<uint8_t> GNAudioClientDevice::makeStartUpRecord(bool hasOpenDocument, const std::u16string& stringA,
    const std::u16string& stringB)
{
    GNAudioClientRecord::StartUp startUp;
    // Count, size and preload come from the class-wide atomics rather than from this device's own
    // buffer size, so the host is told the same figures getPreloadOutputLatency works with.
    startUp.preloadCount = getClientBufferPreload();
    startUp.outputChannelCount = GNAudioDevice::getOutputChannelCount();
    startUp.bufferCount = getClientBufferCount();
    startUp.bufferSize = getClientBufferSize();
    startUp.trackNames = getStartUpTrackNames(hasOpenDocument);
    startUp.stringA = stringA;
    startUp.stringB = stringB;
    return GNAudioClientRecord::makeStartUpRecord(startUp);
}

// --- Hand-overs ------------------------------------------------------------------------------

void GNAudioClientDevice::handOverCycle(double startBeat, double endBeat, bool on)
{
    GNAudioTimeStamp* start = GNAudioTimeStamp::create();
    start->setBeat(startBeat);
    GNAudioTimeStamp* end = GNAudioTimeStamp::create();
    end->setBeat(endBeat);
    GNAudioTimeManager::getSharedTimeManager()->requestCycle(start, end, on ? 1 : 0);
}

void GNAudioClientDevice::handOverSampleRate(double hostSampleRate)
{
    // A host repeating its current rate with each block causes no request. A NaN rate fails the
    // first comparison.
    if (hostSampleRate > 0.0 && hostSampleRate != getSampleRate())
        GNAudioTimeManager::getSharedTimeManager()->requestSampleRate(hostSampleRate);
}

void GNAudioClientDevice::handOverHostInput(float** channels, int32_t frameCount, int32_t firstChannel,
    int32_t channelCount, GNAudioTimeStamp* stamp) noexcept
{
    GNAudioProcessor* input = getInputProcessor();
    if (!input || !channels || frameCount <= 0 || channelCount <= 0)
        return;
    // The function is noexcept, so an exception leaving it would end the process; it is swallowed
    // here instead.
    try {
        GNExceptionHandlerFrame frame;
        input->processHostInput(channels, frameCount, firstChannel, channelCount, stamp);
    } catch (...) {
        // The host's block is lost for the recording; the host goes on.
    }
}

// --- The processing switch ------------------------------------------------------------------

void GNAudioClientDevice::disableProcessing()
{
    // The switch goes off before the wait begins, so that records arriving during the wait are
    // turned away and cannot prolong it.
    _processingEnabled.store(false, std::memory_order_seq_cst);
    GNAudioClock* clock = GNAudioClock::getClock();
    const double start = clock->getTime();
    // The wait is bounded by kProcessingSwitchWait, so the method can return while a long record
    // is still being worked. It must not be called from within that work, where it would wait for
    // itself until the time runs out.
    while (_recordInHand.load(std::memory_order_seq_cst) && clock->getTime() - start < kProcessingSwitchWait)
        clock->waitStep();
}

void GNAudioClientDevice::enableProcessing()
{
    _processingEnabled.store(true, std::memory_order_seq_cst);
}

// --- Message ports ---------------------------------------------------------------------------

GNDictionary* GNAudioClientDevice::makePortDelegate()
{
    // getDeviceOfPort looks the device up under this same key; the two strings must change
    // together.
    return GNDictionary::createWithObjectsAndKeys(this, staticString("GNAudioDeviceKey"));
}

GNAudioClientDevice* GNAudioClientDevice::getDeviceOfPort(GNMessagePort* port)
{
    auto* delegate = port ? dynamic_cast<GNDictionary*>(port->getDelegate()) : nullptr;
    return delegate ? dynamic_cast<GNAudioClientDevice*>(delegate->getObjectForKey(staticString("GNAudioDeviceKey")))
                    : nullptr;
}

GNData* GNAudioClientDevice::sendOnMessagePort(GNMessagePort* port, GNData* data, double timeoutSeconds,
    bool* disconnected)
{
    // Stays null when the send raises. The caller tells a lost port from a time-out by
    // `disconnected` alone, which is cleared first so that it speaks for this send only.
    GNData* answer = nullptr;
    *disconnected = false;
    GN_DURING
        answer = port->sendRequest(data, timeoutSeconds);
    GN_HANDLER
        if (localException->hasName("GNMessagePortDisconnectException"))
            *disconnected = true;
        else if (!localException->hasName("GNMessagePortTimeoutException"))
            GNLog("client request failed: %s", localException->getName()->getCString());
    GN_ENDHANDLER
    return answer;
}

// The common body behind the template of the same name: `read` and `work` are plain functions that
// find the caller's two callables through `context`, which lives on the caller's stack and is
// valid only during this call.
GNData* GNAudioClientDevice::receiveHostRecord(GNData* data, const std::atomic<bool>& serving,
    std::atomic<bool>& conflictReported, GNString* conflictNotification, HostRecordReader read, HostRecordWorker work,
    void* context)
{
    if (!data || !serving.load(std::memory_order_acquire))
        return nullptr;
    // A reader that finds no rate leaves this at 0, which suppresses the rate request further
    // down.
    double sampleRate = 0.0;
    data->lock();
    const HostRecordStatus status = read(context, static_cast<const uint8_t*>(data->bytes()),
        static_cast<size_t>(data->getLength()), &sampleRate);
    data->unlock();
    if (status == HostRecordStatus::VersionConflict) {
        // exchange returns the former value, so only the first conflict finds false and posts. The
        // flag is the caller's and is not reset here, so later conflicting records are dropped
        // silently.
        if (!conflictReported.exchange(true, std::memory_order_acq_rel))
            GNDistributedNotificationCenter::getSharedCenter()->postNotificationWithName(conflictNotification, this);
        return nullptr;
    }
    if (status != HostRecordStatus::Accepted)
        return nullptr;

    GNData* answer = nullptr;
    // The mark is set before the switch is tested. Testing first would leave a gap in which
    // disableProcessing finds no record in hand although work is about to start. The destructor
    // clears the mark on the return path, whether work answered or raised.
    RecordInHand inHand(this);
    bool locked = false;
    GN_DURING
        if (isProcessingEnabled()) {
            GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
            // A rate is requested only when the manager has a device. The request precedes the
            // work, so whatever the work queues comes after it.
            if (sampleRate > 0.0 && sampleRate != manager->getSampleRate() && manager->getDevice())
                manager->requestSampleRate(sampleRate);
            // What the record holds beyond its fields stays in its bytes.
            data->lock();
            locked = true;
            answer = work(context);
            // Cleared before the unlock, so the handler unlocks only when `work` itself raised and
            // the lock is not released twice.
            locked = false;
            data->unlock();
        }
    GN_HANDLER
        if (locked)
            data->unlock();
        GNLog("client device: host record failed: %s", localException->getName()->getCString());
        answer = nullptr;
    GN_ENDHANDLER
    return answer;
}

// --- The host's transport --------------------------------------------------------------------

void GNAudioClientDevice::stopForHost()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // When host stops are queued, the request is made without looking at the play state. The
    // direct branch acts only on a transport that is playing and not already changing state, and
    // mutes the stop notice just for the two steps between.
    if (manager->queuesHostStop()) {
        manager->requestStop();
    } else if (manager->isPlaying() && !manager->isGoingToStop() && !manager->isGoingToPlay()) {
        manager->setNotifiesOnStop(false);
        manager->beginStopping();
        manager->finishStopping();
        manager->setNotifiesOnStop(true);
    }
}

void GNAudioClientDevice::startPlayingForHost(double beat, GNAudioTimeStamp* outputStamp,
    const std::atomic<bool>& serving)
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager->isPlaying())
        return;
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(beat);
    if (manager->queuesHostStart()) {
        // The range is requested ahead of the start, so that playback begins at the host's beat
        // and not at the previous range. The direct branch keeps the same order.
        manager->requestPlayRange(stamp, nullptr);
        manager->requestPlay(GNAudioTimeManager::PlayModeSynchronous);
    } else {
        manager->setNotifiesOnStart(false);
        manager->_setPlayRange(stamp, nullptr);
        manager->play(GNAudioTimeManager::PlayModeSynchronous);
        manager->finishStarting();
        manager->setNotifiesOnStart(true);
    }
    if (outputStamp)
        outputStamp->setSampleIndex(0);
    // A queued start takes effect later on another thread, so this one waits for it. The loop also
    // ends after kStartWait or when `serving` falls, and the caller is not told which happened; it
    // has to ask isPlaying itself if that matters.
    GNAudioClock* clock = GNAudioClock::getClock();
    const double start = clock->getTime();
    while (!manager->isPlaying() && clock->getTime() - start < kStartWait && serving.load(std::memory_order_acquire))
        clock->waitStep();
}

// --- One host block --------------------------------------------------------------------------

void GNAudioClientDevice::processClientBlock(int32_t frameCount, double hostSampleRate) noexcept
{
    // Taken before rendering, since the load is the time from here to the end of the block.
    // Measuring follows the render directly, which keeps the latency arithmetic out of the figure.
    const double arrival = GNAudioGetTime();
    processHostBlock(frameCount);
    measureBlock(arrival);
    addLatencyEstimate(frameCount, hostSampleRate);
}

void GNAudioClientDevice::measureBlock(double arrival) noexcept
{
    const double now = GNAudioGetTime();
    // Load is busy time over the time between two finishes. With a previous finish at 1.000 s, an
    // arrival at 1.008 and a finish at 1.010, it is 0.002 / 0.010 = 0.2. The first block has no
    // earlier finish and leaves the load alone; a clock that has not advanced is skipped to avoid
    // dividing by zero.
    if (_previousFinish != 0.0 && now > _previousFinish)
        _load.store(static_cast<float>((now - arrival) / (now - _previousFinish)), std::memory_order_release);
    _previousFinish = now;
}

void GNAudioClientDevice::addLatencyEstimate(int32_t frameCount, double hostSampleRate) noexcept
{
    if (frameCount <= 0 || !(hostSampleRate > 0.0))
        return;
    // Overwrites the oldest of the 16 slots. A block of 480 frames at 48000 Hz enters as 2 * 480 /
    // 48000 = 0.02 s.
    _latencySlots[static_cast<size_t>(_nextLatencySlot)] = 2.0 * frameCount / hostSampleRate;
    _nextLatencySlot = (_nextLatencySlot + 1) % kLatencySlotCount;
    double sum = 0.0;
    for (double slot : _latencySlots)
        sum += slot;
    // Divides by the full slot count from the start, with unused slots counting as zero: blocks of
    // 0.02 s give 0.00125 after the first and reach 0.02 at the sixteenth. Other threads see only
    // this finished mean, never the slots.
    _meanLatency.store(sum * (1.0 / kLatencySlotCount), std::memory_order_release);
}
