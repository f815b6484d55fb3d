/*
 * Feeds the engine's sound to a platform audio stream, one block at a time. loadDriver opens the
 * stream and works out the sample rates; run needs that stream, configures it, allocates a block
 * of 16-bit frames and starts either a feeding thread or a periodic timer. Both paths meet in
 * renderBlock, which moves the stamps on, has the engine render, converts the floats and writes
 * them out. The two sides share _feeding: run raises it before the first block, and lowering it
 * ends the feeding. The thread or timer has to end before the stream is released.
 */
#include "GNAudio/GNDirectSoundDevice.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformAudioOutput.h"
#include "Platform/PlatformPeriodicTimer.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

GN_DEFINE_CLASS(GNDirectSoundDevice, GNAudioDevice) { }

namespace {

constexpr int kTimeCriticalPriority = 63;
constexpr int32_t kPoolCapacity = 8192;
// How long the feeding thread waits for room before it looks whether it
// should stop.
constexpr int32_t kFeedingWaitMilliseconds = 50;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNObject* preference(const char* key)
{
    GNPreferences* shared = GNPreferences::getSharedPreferences();
    return shared ? shared->getObjectForKey(staticString(key)) : nullptr;
}

// The device error of a failed configuration, by the system's error number.
const char* configurationErrorText(int error)
{
    // An error outside these four gives null; run then logs the number but adds no message for the
    // user.
    switch (error) {
    case EINVAL: return "The specified wave format is not supported";
    case EBUSY: return "The request failed because resources were already in use by another caller.";
    case ENOMEM: return "Out of memory. (CreateSoundBuffer)";
    case ENOSYS: return "Internal error: The function called is not supported at this time. (CreateSoundBuffer)";
    default: return nullptr;
    }
}

// Advances a stamp by one block: sample index and the monotonic time now.
void advanceStamp(GNAudioTimeStamp* stamp, int32_t frames, double now) noexcept
{
    // The index is read before the stamp is invalidated, and a stamp without one counts from 0.
    // With blocks of 2048 frames, 4096 becomes 6144.
    const int64_t index = stamp->isSampleIndexValid() ? stamp->getSampleIndex() : 0;
    stamp->invalidate();
    stamp->setSampleIndex(index + frames);
    stamp->setSystemTime(now);
}

} // namespace

GNDirectSoundDevice::GNDirectSoundDevice() = default;

GNDirectSoundDevice::~GNDirectSoundDevice()
{
    GNFree(_frames);
}

void GNDirectSoundDevice::registerDevices()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    GNOwned<GNDirectSoundDevice> device = GNDirectSoundDevice::allocAndInit();
    registerDevice(device.get());
}

void GNDirectSoundDevice::initObject()
{
    GNAudioDevice::initObject();
    GNAudioProcessor::setSampleRate(44100.0);
    GNAudioProcessor::setBufferSize(4096);
    setOutputChannelCountDirectly(2);
    setOutputChannelFormat(GNAudioStereo);
}

void GNDirectSoundDevice::releaseObjects()
{
    // Comes first because the feeding thread and the timer use the stream and both stamps, which
    // are let go below.
    stopFeeding();
    _stream.reset();
    _supportedSampleRates.reset();
    _outputStamp.reset();
    _inputStamp.reset();
    GNAudioDevice::releaseObjects();
}

GNString* GNDirectSoundDevice::getName()
{
    return staticString("ALSA");
}

bool GNDirectSoundDevice::isRunning()
{
    // False does not mean that the thread has been joined: feed lowers the flag itself after a
    // failure, and the thread object then stays until stopFeeding.
    return _feeding.load(std::memory_order_acquire);
}

bool GNDirectSoundDevice::isDriverLoaded()
{
    return _driverLoaded;
}

GNList* GNDirectSoundDevice::getSupportedSampleRates()
{
    // The list loadDriver made stays in use after unloadDriver. Before the first successful load
    // the answer is 44100 alone.
    if (_supportedSampleRates)
        return _supportedSampleRates;
    GNList* rates = GNList::create();
    rates->addObject(GNNumber::createWithDouble(44100.0));
    return rates;
}

GNList* GNDirectSoundDevice::getSupportedBufferSizes()
{
    GNList* sizes = GNList::create();
    for (int32_t size : { 256, 512, 1024, 2048, 4096, 8192 })
        sizes->addObject(GNNumber::createWithInt(size));
    return sizes;
}

int32_t GNDirectSoundDevice::getDefaultBufferSize()
{
    return 2048;
}

int32_t GNDirectSoundDevice::getMaxOutputChannelCount()
{
    return 2;
}

double GNDirectSoundDevice::getOutputLatency()
{
    // With notifications, all blocks of the ring but one count as delay: 16 blocks of 2048 frames
    // at 44100 Hz give 15 x 2048 / 44100, about 0.70 s. In timer mode the figure is 1.75 buffers,
    // about 0.08 s for the same size.
    if (_usesNotifications)
        return (_bufferCount - 1) * static_cast<double>(getBufferSize()) / getSampleRate();
    return getPreferredBufferSize() / getSampleRate() * 1.75;
}

int32_t GNDirectSoundDevice::getTimerPeriod()
{
    // At 44100 Hz, 2048 frames last 46 ms and give a period of 23 ms; 256 frames last 5 ms, are
    // raised to 10 and give 5; 8192 frames last 185 ms, are cut to 100 and give 50.
    const auto milliseconds = static_cast<int32_t>(getPreferredBufferSize() * 1000.0 / getSampleRate());
    return std::clamp(milliseconds, 10, 100) / 2;
}

// --- Loading ----------------------------------------------------------------------------

void GNDirectSoundDevice::loadDriver()
{
    if (_driverLoaded)
        return;
    // A missing preference, or one that is not a number, leaves the feeding thread on; only a
    // number that reads as false selects the timer.
    auto* notifications = dynamic_cast<GNNumber*>(preference("GNDirectSoundUseNoficiations"));
    _usesNotifications = !notifications || notifications->getBoolValue();
    if (!_usesNotifications)
        GNLog("DirectSound: Notifications disabled.");
    if (auto* count = dynamic_cast<GNNumber*>(preference("GNDirectSoundBufferCount"))) {
        _bufferCount = std::clamp(count->getIntValue(), 2, 128);
        GNLog("DirectSound: Using %i buffers.", _bufferCount);
    } else {
        _bufferCount = kDefaultBufferCount;
    }
    clearErrorMessage();

    auto* name = dynamic_cast<GNString*>(preference("GNDirectSoundPCMName"));
    const char* deviceName = name && name->getLength() > 0 ? name->getCString() : "default";
    PlatformAudioOutput* output = PlatformAudioOutput::getShared();
    int error = 0;
    _stream = output->openStream(deviceName, &error);
    if (!_stream) {
        GNLog("DirectSoundCreate() failed. (%X)", error);
        GNLog("ALSA: Cannot open the device \"%s\": %s", deviceName, output->getErrorText(error).c_str());
        // _stream is null and _driverLoaded still false at this point, so loadDriver can be called
        // again, and run reports that no driver is selected.
        appendErrorMessage(GNString::createWithFormatString(GNGetLocalizedString("DirectSoundCreate() failed. (%i)"), error));
        return;
    }
    int32_t minimum = 0;
    int32_t maximum = 0;
    bool continuous = false;
    if (!_stream->getSampleRateRange(&minimum, &maximum, &continuous)) {
        GNLog("DirectSound: GetCaps() failed. (%X)", 0);
        // The opened stream is dropped too, so that run does not start on a device whose load was
        // not completed.
        _stream.reset();
        return;
    }
    GNOwned<GNList> rates = GNList::allocAndInit();
    // The base class's rates are copied into a list of our own, as entries are removed from it
    // below.
    rates->addObjectsFromList(GNAudioDevice::getSupportedSampleRates());
    // Runs backwards so that removing an entry does not shift those still to be checked.
    for (int32_t i = rates->getCount() - 1; i >= 0; --i) {
        const auto rate = static_cast<int32_t>(static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue());
        // A continuous range takes in both ends and all between: 8000 to 48000 keeps 44100 and
        // drops 96000. Otherwise just the two end values count as offered.
        const bool offered = continuous ? rate >= minimum && rate <= maximum : rate == minimum || rate == maximum;
        if (!offered)
            rates->removeObjectAtIndex(i);
    }
    bool has44100 = false;
    for (int32_t i = 0; i < rates->getCount(); ++i)
        has44100 = has44100 || static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue() == 44100.0;
    // 44100 is put back even when the device does not report it, so the list is not left empty.
    // Whether the device takes it is decided by configure in run.
    if (!has44100) {
        GNLog("DirectSound: Device says that it does not seem to support 44100 kHz. Ignoring.");
        GNLog("DirectSound: Min Rate: %i Max Rate: %i (%s)", minimum, maximum, continuous ? "continous" : "nothing between");
        rates->addObject(GNNumber::createWithDouble(44100.0));
    }
    _supportedSampleRates = std::move(rates);
    _driverLoaded = true;
}

void GNDirectSoundDevice::unloadDriver()
{
    if (!_driverLoaded)
        return;
    // The stream is released below, so whatever writes to it has to be stopped first.
    if (isRunning())
        stop();
    _driverLoaded = false;
    _stream.reset();
}

// --- Starting and stopping -----------------------------------------------------------------

void GNDirectSoundDevice::run()
{
    if (isRunning())
        return;
    stopFeeding();  // a feeding thread that ended by itself
    if (!_stream) {
        appendErrorMessage(GNGetLocalizedString("No driver selected. Please choose a driver in the preferences panel."));
        return;
    }
    if (!_outputStamp)
        _outputStamp = GNAudioTimeStamp::allocAndInit();
    if (!_inputStamp)
        _inputStamp = GNAudioTimeStamp::allocAndInit();
    // Both stamps start at 0, but renderBlock advances them before it renders: with a buffer of
    // 2048 frames the first block is stamped 2048.
    _outputStamp->invalidate();
    _outputStamp->setSampleIndex(0);
    _inputStamp->invalidate();
    _inputStamp->setSampleIndex(0);
    clearErrorMessage();
    // From here on the chain is started, so each way out of run that fails has to call stopChain.
    startChain(this, this);

    const int error = _stream->configure(static_cast<int32_t>(getSampleRate()), 2, getBufferSize(), _bufferCount);
    if (error != 0) {
        GNLog("CreateSoundBuffer() failed. (%i)", error);
        if (const char* text = configurationErrorText(error))
            appendErrorMessage(GNGetLocalizedString(text));
        stopChain(this, this);
        return;
    }
    // Kept for the whole run, so that conversion and writing match the memory allocated here: 2048
    // frames of two 16-bit samples take 8192 bytes.
    _blockFrames = getBufferSize();
    GNFree(_frames);
    _frames = static_cast<int16_t*>(GNMalloc(sizeof(int16_t) * 2 * static_cast<size_t>(_blockFrames)));
    _writtenBlocks = 0;
    // Has to be true before the thread or timer starts: fillRing, feed and timerStep all give up
    // when they find it false.
    _feeding.store(true, std::memory_order_release);

    if (_usesNotifications) {
        int threadError = 0;
        if (!PlatformThread::start(&GNDirectSoundDevice::feedingMain, this, &_feedingThread, &threadError)) {
            GNLog("DirectSound: SetNotificationPositions failed. (%X)", threadError);
            _feedingThread = nullptr;
            _feeding.store(false, std::memory_order_release);
            stopChain(this, this);
        }
        // Nothing is written here in this mode: the new thread fills the ring and starts the
        // stream itself.
        return;
    }

    // Timer mode: a ring of silence, playing, then a block per tick.
    PlatformAudioResult filled = PlatformAudioResult::Ok;
    // The room is asked for once and counted down: 32768 free frames take 16 silent blocks of
    // 2048. They are not counted in _writtenBlocks.
    for (int32_t available = _stream->getAvailableFrames(&filled);
         filled == PlatformAudioResult::Ok && available >= _blockFrames; available -= _blockFrames)
        writeSilentBlock();
    if (_stream->start() == PlatformAudioResult::Failed) {
        GNLog("Play failed. (%X)", 0);
        _feeding.store(false, std::memory_order_release);
        stopChain(this, this);
        return;
    }
    const int32_t period = getTimerPeriod();
    GNLog("T: %i, %i", period, period);
    _timer = std::make_unique<PlatformPeriodicTimer>();
    if (!_timer->start(period, &GNDirectSoundDevice::timerTick, this, kTimeCriticalPriority,
            &GNDirectSoundDevice::timerThreadStarts, &GNDirectSoundDevice::timerThreadEnds)) {
        GNLog("Cannot create timer.");
        _timer.reset();
        _feeding.store(false, std::memory_order_release);
        stopChain(this, this);
    }
}

void GNDirectSoundDevice::stop()
{
    // A feeding thread that ended by itself leaves isRunning false but _feedingThread set, and the
    // chain still started; stop must go on in that case to join the thread and stop the chain.
    if (!isRunning() && !_feedingThread && !_timer)
        return;
    const bool wasStarted = isRunning() || _feedingThread || _timer;
    // Feeding ends before the stream is stopped, so that the feeding thread does not write to a
    // stopped stream.
    stopFeeding();
    if (_stream && _stream->stop() != 0)
        GNLog("Stop failed. (%X)", 0);
    if (wasStarted)
        stopChain(this, this);
}

// Ends the feeding thread or the timer: the block in hand is finished first.
void GNDirectSoundDevice::stopFeeding()
{
    // Lowered before the join, or feed would go on looping and the join would not return. The
    // thread looks at the flag after each wait for room. With neither thread nor timer, the call
    // just lowers the flag.
    _feeding.store(false, std::memory_order_release);
    if (_feedingThread) {
        _feedingThread->join();
        delete _feedingThread;
        _feedingThread = nullptr;
    }
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
}

// --- Blocks (the feeding thread or the timer's) --------------------------------------------

void GNDirectSoundDevice::convertFrames(float* const* outputs, int16_t* frames, int32_t frameCount) noexcept
{
    const float* left = outputs[0];
    const float* right = outputs[1];
    for (int32_t i = 0; i < frameCount; ++i) {
        // Clipping comes before the cast, since a float outside the 16-bit range has no defined
        // result there. An input of 1.5 gives 32000, 0.5 gives 16000. Frame i takes places 2i
        // (left) and 2i + 1 (right).
        frames[2 * i] = static_cast<int16_t>(std::clamp(left[i], -1.0f, 1.0f) * kSampleScale);
        frames[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -1.0f, 1.0f) * kSampleScale);
    }
}

bool GNDirectSoundDevice::renderBlock(bool advancesStamps) noexcept
{
    _blockInProgress.store(true, std::memory_order_release);
    // Held in an optional so that it can be ended before the function returns.
    std::optional<GNAudioRenderCheck> check(std::in_place);
    GNEnterInterruptLevel();
    if (advancesStamps) {
        // One reading of the clock serves both stamps, and the manager gets them before rendering,
        // so that the engine sees this block's time while it works.
        const double now = GNAudioGetTime();
        advanceStamp(_outputStamp, getBufferSize(), now);
        advanceStamp(_inputStamp, getBufferSize(), now);
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        manager->setCurrentTimeStamp(_outputStamp);
        manager->setInputTimeStamp(_inputStamp);
    }
    processDeviceBuffers();
    float** outputs = getDeviceOutputBuffers();
    if (outputs && getOutputChannelCount() >= 2) {
        convertFrames(outputs, _frames, _blockFrames);
    } else if (outputs && getOutputChannelCount() == 1) {
        // A single channel is played on both sides.
        float* mono[2] = { outputs[0], outputs[0] };
        convertFrames(mono, _frames, _blockFrames);
    } else {
        // Without output buffers a silent block is written, so the ring keeps moving and the
        // previous block's samples are not heard again.
        std::memset(_frames, 0, sizeof(int16_t) * 2 * static_cast<size_t>(_blockFrames));
    }
    GNLeaveInterruptLevel();
    // The stream's write waits for the card: outside the check.
    check.reset();
    const PlatformAudioResult result = _stream->write(_frames, _blockFrames);
    _blockInProgress.store(false, std::memory_order_release);
    // Lost counts as success here: feed and timerStep act on it when their own queries of the
    // stream return it.
    return result != PlatformAudioResult::Failed;
}

void GNDirectSoundDevice::writeSilentBlock() noexcept
{
    // Uses the same _frames as renderBlock; run calls it before the timer exists, so the two do
    // not meet.
    std::memset(_frames, 0, sizeof(int16_t) * 2 * static_cast<size_t>(_blockFrames));
    _stream->write(_frames, _blockFrames);
}

bool GNDirectSoundDevice::fillRing() noexcept
{
    PlatformAudioResult result = PlatformAudioResult::Ok;
    int32_t available = _stream->getAvailableFrames(&result);
    if (result == PlatformAudioResult::Failed)
        return false;
    // Only whole blocks are written: 5000 free frames take two blocks of 2048 and leave 904. Being
    // told to stop midway still returns true, since it is no failure.
    for (; available >= _blockFrames && _feeding.load(std::memory_order_acquire); available -= _blockFrames)
        if (!renderBlock(true))
            return false;
    return true;
}

void GNDirectSoundDevice::feedingMain(void* device)
{
    static_cast<GNDirectSoundDevice*>(device)->feed();
}

void GNDirectSoundDevice::feed()
{
    PlatformThread::setCurrentThreadPriority(kTimeCriticalPriority);
    GNThread::registerRealTimeThread(kPoolCapacity);
    // The ring is filled before the stream starts, so that playback begins with sound already
    // waiting.
    bool ok = fillRing();
    if (ok && _stream->start() == PlatformAudioResult::Failed) {
        GNLog("Play failed. (%X)", 0);
        ok = false;
    }
    while (ok && _feeding.load(std::memory_order_acquire)) {
        bool ready = false;
        PlatformAudioResult result = _stream->waitForRoom(kFeedingWaitMilliseconds, &ready);
        // Looked at again because stop may have come during the wait; no further block is then
        // rendered.
        if (!_feeding.load(std::memory_order_acquire))
            break;
        if (result == PlatformAudioResult::Ok && ready) {
            // This query also replaces result, so a loss or failure found here is handled by the
            // branches below.
            int32_t available = _stream->getAvailableFrames(&result);
            for (; result == PlatformAudioResult::Ok && available >= _blockFrames; available -= _blockFrames) {
                if (!renderBlock(true)) {
                    GNLog("DirectSound: Lock buffer failed.");
                    ok = false;
                    break;
                }
            }
        }
        if (result == PlatformAudioResult::Lost) {
            // The device lost its ring: filled anew, then playing again.
            GNAudioDeviceLog("DirectSound: Buffer was restored.");
            ok = fillRing() && _stream->start() != PlatformAudioResult::Failed;
            if (!ok)
                GNLog("DirectSound: FillBufferWithSound failed. (%X)", 0);
        } else if (result == PlatformAudioResult::Failed) {
            GNLog("DirectSound: RestoreBuffer failed. (%X)", 0);
            ok = false;
        }
    }
    // A failed step stops the device: nothing feeds it any more.
    _feeding.store(false, std::memory_order_release);
    // The loop's exits all lead here, which keeps the registration paired. The thread object and
    // the started chain are left for stop.
    GNThread::unregisterRealTimeThread();
}

void GNDirectSoundDevice::timerThreadStarts(void*) noexcept
{
    GNThread::registerRealTimeThread(kPoolCapacity);
}

void GNDirectSoundDevice::timerThreadEnds(void*) noexcept
{
    GNThread::unregisterRealTimeThread();
}

void GNDirectSoundDevice::timerTick(void* device) noexcept
{
    static_cast<GNDirectSoundDevice*>(device)->timerStep();
}

void GNDirectSoundDevice::timerStep() noexcept
{
    // run raises the flag before it starts the timer, so a tick gets here only after the flag was
    // lowered again.
    if (!_feeding.load(std::memory_order_acquire)) {
        GNLog("Not running.");
        return;
    }
    PlatformAudioResult result = PlatformAudioResult::Ok;
    int32_t available = _stream->getAvailableFrames(&result);
    const bool lost = result == PlatformAudioResult::Lost;
    if (lost) {
        GNAudioDeviceLog("DirectSound: Buffer was lost.");
        // Asked a second time because the first count came with the loss; the new result also
        // decides whether this tick goes on.
        available = _stream->getAvailableFrames(&result);
    }
    if (result == PlatformAudioResult::Failed) {
        GNLog("DirectSound: Ignoring failure while writing to buffer. (%X)", 0);
        return;
    }
    // Everything written has been played: the device ran dry.
    if (_writtenBlocks > 0 && available >= _stream->getBufferFrames())
        setBufferUnderrunOccurred(true);
    // A tick without room for a whole block writes nothing and leaves the work to a later tick.
    if (available < _blockFrames)
        return;
    if (renderBlock(true)) {
        // Counts rendered blocks only, so an empty ring before the first of them is not taken for
        // an underrun.
        ++_writtenBlocks;
        // A ring lost and begun anew plays from its first block.
        if (lost)
            _stream->start();
    } else {
        // Unlike feed, the timer goes on after a failed write, and the next tick tries again.
        GNLog("DirectSound: Ignoring failure while writing to buffer. (%X)", 0);
    }
}
