/*
 * Renders buffers through the processor chain on behalf of the audio devices, changes their
 * settings around a stopped driver, and keeps the registry and the one current device. A driver or
 * a host enters through processDeviceBuffers or processHostBlock; both announce the buffer with
 * GNAudioBufferInProgress and render it under an exception guard. Settings go through reconfigure
 * or changeChannelCount, which stop the device and tell the chain before and after the change. The
 * user-interface thread and the audio threads meet in two counters, the lock count and the buffers
 * in progress, which lockProcessing and storeCurrentDevice wait on.
 */
#include "GNAudio/GNAudioDevice.h"

#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNDirectSoundDevice.h"
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNAudio/GNLoShelfEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNReWireAudioDevice.h"
#include "GNAudio/GNSimpleLimiter.h"
#include "GNAudio/GNSimpleReverb.h"
#include "GNAudio/GNVstPipeAudioDevice.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDeclaration.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

GN_DEFINE_CLASS(GNAudioDevice, GNAudioProcessor) { }

namespace {

// With GN_AUDIO_RENDER_OFFERED=1 the rendering test device is one choice
// among the registered devices, as the machine's sound card would be: a
// start takes it only when the user chose it, so that a start whose other
// devices fail finds no usable device, as such a machine does.
bool isOnlyOfferedRenderDevice(GNAudioDevice* device)
{
    if (!device || device != GNAudioClockedNullDevice::getEnvironmentDevice())
        return false;
    // Only the exact text "1" counts. Unset, empty or anything else leaves the rendering device
    // the one getDefaultDevice takes before the others.
    const char* offered = std::getenv("GN_AUDIO_RENDER_OFFERED");
    return offered && std::strcmp(offered, "1") == 0;
}

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The processing lock and the buffers in progress, shared by every device:
// a buffer counts itself in progress before it reads the lock count, and a
// locker counts itself in before it reads the buffers in progress.
std::atomic<int32_t> gProcessingLockCount { 0 };
// Counts the refused buffers too, the ones that found the lock taken, since they still clear the
// device's buffers.
std::atomic<int32_t> gBuffersInProgress { 0 };

// Retained; read from any thread, replaced on the user-interface thread.
std::atomic<GNAudioDevice*> gCurrentDevice { nullptr };

// -1 unread, else the preference's value.
std::atomic<int32_t> gIgnoresBufferUnderruns { -1 };
// Off until the program switches it on. While this and gDetectsBridgeHost are both off,
// chooseClientDevice queries no host and shows no question.
std::atomic<bool> gDetectsReWireHost { false };
std::atomic<bool> gChecksAudioThread { false };
std::atomic<bool> gDetectsBridgeHost { false };
std::atomic<bool> gRestoresChannelCounts { false };
std::atomic<GNAudioDeviceAlertFunction> gAlertFunction { nullptr };

constexpr int32_t kFirstPoolCapacity = 8192;
// The share of the time between two buffer ends that rendering may take. At 256 frames and 48000
// Hz a buffer has about 5.33 ms, so the limit is reached at about 5.07 ms.
constexpr float kOverloadLoad = 0.95f;

GNString* preferenceKey(const char* key)
{
    return staticString(key);
}

// Gives back the same object for the same name, so that receivers can compare kinds by pointer. A
// name that matches none of the first three yields the output channel kind, so a new kind needs
// its own comparison here.
GNModelObjectChangeKind* changeKind(const char* name)
{
    // Made once each, for the life of the process.
    static GNModelObjectChangeKind* const sampleRate = GNModelObjectChangeKind::createWithName("sampleRateChangeKind").detach();
    static GNModelObjectChangeKind* const bufferSize = GNModelObjectChangeKind::createWithName("bufferSizeChangeKind").detach();
    static GNModelObjectChangeKind* const inputs
        = GNModelObjectChangeKind::createWithName("inputChannelCountChangeKind").detach();
    static GNModelObjectChangeKind* const outputs
        = GNModelObjectChangeKind::createWithName("outputChannelCountChangeKind").detach();
    if (std::strcmp(name, "sampleRateChangeKind") == 0)
        return sampleRate;
    if (std::strcmp(name, "bufferSizeChangeKind") == 0)
        return bufferSize;
    if (std::strcmp(name, "inputChannelCountChangeKind") == 0)
        return inputs;
    return outputs;
}

GNList* numberList(std::initializer_list<double> values)
{
    GNList* list = GNList::create();
    for (double value : values)
        list->addObject(GNNumber::createWithDouble(value));
    return list;
}

GNList* intList(std::initializer_list<int32_t> values)
{
    GNList* list = GNList::create();
    for (int32_t value : values)
        list->addObject(GNNumber::createWithInt(value));
    return list;
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// The preference's number, or null when it is not a number.
GNNumber* preferenceNumber(const char* key)
{
    GNPreferences* shared = preferences();
    return shared ? dynamic_cast<GNNumber*>(shared->getObjectForKey(preferenceKey(key))) : nullptr;
}

void setPreference(GNObject* value, const char* key)
{
    if (GNPreferences* shared = preferences())
        shared->setObjectForKey(value, preferenceKey(key));
}

// A null device and a device without a message both yield the general text, so the alerts can take
// its C string without a check.
GNString* errorTextOf(GNAudioDevice* device)
{
    GNString* error = device ? device->getErrorMessage() : nullptr;
    return error ? error : GNGetLocalizedString("No specific error.");
}

void postNotificationNow(GNString* name, GNObject* sender)
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->postNotification(name, sender, nullptr, GNPostNow, 0);
}

// Replaces the current device (retained). The old one goes once no buffer can
// be reading it.
void storeCurrentDevice(GNAudioDevice* device)
{
    // Retained before the exchange, because the new device may be the old one: releasing first
    // could destroy it while it is being installed.
    if (device)
        device->retain();
    GNAudioDevice* old = gCurrentDevice.exchange(device, std::memory_order_seq_cst);
    if (!old)
        return;
    // The pointer is already replaced, so a buffer that starts now reads the new device; one that
    // started earlier may still use the old one. The wait therefore comes between the exchange and
    // the release. Called from inside a buffer it would wait for itself without end.
    GNAudioClock* clock = GNAudioClock::getClock();
    while (gBuffersInProgress.load(std::memory_order_seq_cst) != 0)
        clock->waitStep();
    old->release();
}

} // namespace

GNString* GNAudioDeviceGetProcessingExceptionNotification()
{
    return staticString("GNAudioDeviceProcessingExceptionNotification");
}

GNString* GNAudioDeviceGetDidChangeConfigurationNotification()
{
    return staticString("GNAudioDeviceDidChangeConfigurationNotification");
}

GNString* GNAudioDeviceGetBufferUnderrunNotification()
{
    return staticString("GNAudioDeviceBufferUnderrunNotification");
}

GNString* GNAudioDeviceGetDefaultDeviceDidChangeNotification()
{
    return staticString("GNDefaultAudioDeviceDidChangeNotification");
}

int32_t GNAudioDeviceRunAlert(GNString* title, GNString* message, GNString* button1, GNString* button2,
    GNString* button3)
{
    // Without an installed function the text goes to the log and the answer is 0, the same as the
    // first button. Callers that ask a question thus continue as if the first choice had been
    // made.
    if (GNAudioDeviceAlertFunction function = gAlertFunction.load(std::memory_order_acquire))
        return function(title, message, button1, button2, button3);
    // The log takes no objects: the texts go in as C strings.
    GNLog("%s: %s", title ? title->getCString() : "Alert", message ? message->getCString() : "");
    return 0;
}

GNAudioDevice::GNAudioDevice() = default;

GNAudioDevice::~GNAudioDevice()
{
    if (_deviceInputBuffers)
        GNAudioDeleteChannelBuffers(_deviceInputBuffers);
    if (_deviceOutputBuffers)
        GNAudioDeleteChannelBuffers(_deviceOutputBuffers);
}

void GNAudioDevice::initObject()
{
    GNAudioProcessor::initObject();
    // The qualified calls pass by this class's own setters, which would go through reconfigure and
    // stop drivers, notify the chain and post a change for an object that is still being set up.
    GNAudioProcessor::setSampleRate(44100.0);
    GNAudioProcessor::setBufferSize(1024);
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter()) {
        center->addObserver(this, staticString("GNApplicationWillTerminateNotification"), nullptr);
        center->addObserver(this, staticString("GNProcessWillExitOnErrorNotification"), nullptr);
    }
    // Asked for here, on the thread that makes the device, so that a first request does not fall
    // to a buffer on the audio thread.
    GNAudioTimeManager::getSharedTimeManager();
}

void GNAudioDevice::releaseObjects()
{
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    _errorMessage.reset();
    GNAudioProcessor::releaseObjects();
}

// --- Settings and the driver -------------------------------------------------------------

void GNAudioDevice::loadDefaultSettings()
{
    // A device whose driver dictates the rate is left alone. Otherwise the saved rate is used only
    // when this device supports it, since it may have been saved for another device; if not, the
    // device's default is taken.
    if (!usesDriverSampleRate()) {
        GNNumber* rate = preferenceNumber("GNDefaultAudioSampleRate");
        if (rate && containsNumber(getSupportedSampleRates(), rate->getDoubleValue()))
            setSampleRate(rate->getDoubleValue());
        else
            setSampleRate(getDefaultSampleRate());
    }
    GNNumber* size = preferenceNumber("GNDefaultAudioBufferSize");
    if (size && containsNumber(getSupportedBufferSizes(), size->getIntValue()))
        applyBufferSize(size->getIntValue());
    else
        applyBufferSize(getDefaultBufferSize());
    // The saved counts are not checked here, because the setters clamp them: a saved count of 8 on
    // a device with at most 2 channels becomes 2. Without a saved count, or with restoring
    // switched off, the maximum is used.
    GNNumber* inputs = restoresChannelCounts() ? preferenceNumber("GNDefaultAudioInputChannelCount") : nullptr;
    setInputChannelCount(inputs ? inputs->getIntValue() : getMaxInputChannelCount());
    GNNumber* outputs = restoresChannelCounts() ? preferenceNumber("GNDefaultAudioOutputChannelCount") : nullptr;
    setOutputChannelCount(outputs ? outputs->getIntValue() : getMaxOutputChannelCount());
}

bool GNAudioDevice::usesDriverSampleRate()
{
    return false;
}

void GNAudioDevice::saveDefaultSettings()
{
    setPreference(getName(), "GNDefaultAudioDeviceName");
    setPreference(GNNumber::createWithDouble(getSampleRate()), "GNDefaultAudioSampleRate");
    setPreference(GNNumber::createWithInt(getBufferSize()), "GNDefaultAudioBufferSize");
    if (restoresChannelCounts()) {
        setPreference(GNNumber::createWithInt(getInputChannelCount()), "GNDefaultAudioInputChannelCount");
        setPreference(GNNumber::createWithInt(getOutputChannelCount()), "GNDefaultAudioOutputChannelCount");
    }
}

GNString* GNAudioDevice::getName()
{
    return GNGetLocalizedString("Undefined device");
}

void GNAudioDevice::loadDriver() { }

void GNAudioDevice::unloadDriver() { }

bool GNAudioDevice::isDriverLoaded()
{
    return true;
}

GNList* GNAudioDevice::getSupportedSampleRates()
{
    return numberList({ 22050, 44100, 48000, 88200, 96000, 192000 });
}

bool GNAudioDevice::needsDriverReloadForSampleRate()
{
    return true;
}

double GNAudioDevice::getDefaultSampleRate()
{
    return 44100.0;
}

GNList* GNAudioDevice::getSupportedBufferSizes()
{
    return intList({ 64, 128, 256, 512, 1024, 2048, 4096, 8192 });
}

void GNAudioDevice::applyBufferSize(int32_t frames)
{
    setBufferSize(frames);
}

bool GNAudioDevice::needsDriverReloadForBufferSize()
{
    return true;
}

int32_t GNAudioDevice::getDefaultBufferSize()
{
    return 4096;
}

void GNAudioDevice::showDriverControlPanel() { }

bool GNAudioDevice::isDriverResetRequested()
{
    return _driverResetRequested.load(std::memory_order_acquire);
}

bool GNAudioDevice::isDriverResetPending()
{
    return false;
}

bool GNAudioDevice::needsDriverReset()
{
    return false;
}

bool GNAudioDevice::requestsStop()
{
    return false;
}

int32_t GNAudioDevice::getMaxInputChannelCount()
{
    return 0;
}

int32_t GNAudioDevice::getMaxOutputChannelCount()
{
    return 0;
}

GNList* GNAudioDevice::getSupportedInputChannelCounts()
{
    // Steps by one up to 4 and by two after that, so a maximum of 8 gives 0, 1, 2, 3, 4, 6 and 8.
    GNList* counts = GNList::create();
    const int32_t maximum = getMaxInputChannelCount();
    for (int32_t n = 0; n <= maximum; n += n < 4 ? 1 : 2)
        counts->addObject(GNNumber::createWithInt(n));
    return counts;
}

GNList* GNAudioDevice::getSupportedOutputChannelCounts()
{
    const int32_t maximum = getMaxOutputChannelCount();
    if (maximum == 0)
        return intList({ 0 });
    // Outputs are offered in pairs: a maximum of 6 gives 2, 4 and 6. Zero is offered only by a
    // device that has no outputs, in the branch above.
    GNList* counts = GNList::create();
    for (int32_t n = 2; n <= maximum; n += 2)
        counts->addObject(GNNumber::createWithInt(n));
    return counts;
}

// Sets one of the two channel counts through a pointer to its member, so that inputs and outputs
// share the same order of steps. The count is clamped first: 5 with a maximum of 2 becomes 2, and
// -1 becomes 0. A device that was running stays stopped afterwards, unlike after reconfigure;
// starting it again is left to the caller.
void GNAudioDevice::changeChannelCount(int32_t* member, int32_t count, int32_t maximum, const char* kindName)
{
    count = std::max(0, std::min(count, maximum));
    if (count == *member)
        return;
    if (isRunning())
        stop();
    GNModelObjectChangeKind* kind = changeKind(kindName);
    propagateWillChangeConfiguration(this, this, kind);
    // Freed before the count changes, since the loops over the channels take the count from the
    // member and the arrays were made for the old one. Going from 2 to 8 with the old arrays kept,
    // clearOutputBuffers would read six pointers past the end.
    freeDeviceBuffers();
    *member = count;
    propagateDidChangeConfiguration(this, this, kind);
    // Freed once more, so that buffers made by a receiver of the change do not outlive it; the
    // next startChain makes them again.
    freeDeviceBuffers();
}

void GNAudioDevice::setInputChannelCount(int32_t count)
{
    changeChannelCount(&_inputChannelCount, count, getMaxInputChannelCount(), "inputChannelCountChangeKind");
}

void GNAudioDevice::setOutputChannelCount(int32_t count)
{
    changeChannelCount(&_outputChannelCount, count, getMaxOutputChannelCount(), "outputChannelCountChangeKind");
}

int32_t GNAudioDevice::getInputChannelCount()
{
    return _inputChannelCount;
}

int32_t GNAudioDevice::getOutputChannelCount()
{
    return _outputChannelCount;
}

int32_t GNAudioDevice::getPreferredBufferSize()
{
    return getBufferSize();
}

double GNAudioDevice::getOutputLatency()
{
    // One buffer's duration in seconds, a figure for devices that do not know better: 1024 frames
    // at 44100 Hz give about 0.023. The rate is a double, so the division keeps its fraction.
    return getBufferSize() / getSampleRate();
}

double GNAudioDevice::getInputLatency()
{
    return getBufferSize() / getSampleRate();
}

float GNAudioDevice::getProcessingLoad()
{
    return isRunning() ? _processingLoad.load(std::memory_order_acquire) : 0.0f;
}

bool GNAudioDevice::shouldIgnoreBufferUnderruns()
{
    // The audio thread never reads the preferences: startChain reads them first.
    return gIgnoresBufferUnderruns.load(std::memory_order_acquire) == 1;
}

void GNAudioDevice::willBecomeCurrentDevice() { }

bool GNAudioDevice::isTriedFirstWithoutChoice()
{
    return false;
}

// --- Host transport ------------------------------------------------------------------------

void GNAudioDevice::hostPlay() { }
void GNAudioDevice::hostStop() { }
void GNAudioDevice::hostLocate(double) { }
void GNAudioDevice::hostSetTempo(double) { }
void GNAudioDevice::hostSetSignature(int32_t, int32_t) { }
void GNAudioDevice::hostSetCycle(double, double, bool) { }
void GNAudioDevice::startMirror() { }
void GNAudioDevice::stopMirror() { }

bool GNAudioDevice::isMirroring()
{
    return false;
}

void GNAudioDevice::setHostRecordState(int32_t, int32_t, int32_t) { }

// --- The per-buffer entry --------------------------------------------------------------------

void GNAudioDevice::clearOutputBuffers(int32_t frameCount) noexcept
{
    if (!_deviceOutputBuffers)
        return;
    for (int32_t channel = 0; channel < _outputChannelCount; ++channel)
        if (float* buffer = _deviceOutputBuffers[channel])
            std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frameCount));
}

void GNAudioDevice::renderBuffer(int32_t frameCount)
{
    // The output side is processed first, then the input side renders into the device's output
    // buffers. After an overload both are left out and the buffer is silent, which gives the
    // thread time to catch up.
    GNAudioProcessor* output = getOutputProcessor();
    GNAudioProcessor* input = getInputProcessor();
    const bool overloaded = _overloaded.load(std::memory_order_relaxed);
    if (output && !overloaded && output->propagatesProcessing())
        output->processFromEndOfChain(frameCount, getSampleRate(), getInputChannelFormat(), this);
    if (input && !overloaded) {
        // A processor that skips the buffer leaves silence, never the last buffer.
        clearOutputBuffers(frameCount);
        if (input->acceptsDeviceInput())
            input->processDeviceInput(_deviceInputBuffers, frameCount, getSampleRate(), getInputChannelFormat(), this);
        input->renderOutput(_deviceOutputBuffers, frameCount);
    } else {
        clearOutputBuffers(frameCount);
    }
}

void GNAudioDevice::measureLoad(double startTime) noexcept
{
    const double now = GNAudioGetTime();
    // The load is the rendering time divided by the time since the previous buffer ended: 4 ms of
    // work with 5 ms between the ends gives 0.8. The first buffer after startChain has no previous
    // end, so it only records its own and the load stays 0.
    if (_previousEndTime != 0.0 && now > _previousEndTime)
        _processingLoad.store(static_cast<float>((now - startTime) / (now - _previousEndTime)),
            std::memory_order_release);
    _previousEndTime = now;
    if (!shouldIgnoreBufferUnderruns() && _processingLoad.load(std::memory_order_relaxed) >= kOverloadLoad)
        ++_overloadCount;
    else
        _overloadCount = 0;
    // One slow buffer is tolerated; a second in a row makes renderBuffer skip the next. Loads of
    // 0.97 and 0.98 bring the count to 2, the third buffer is silent and cheap, its low load
    // resets the count to 0, and the fourth is rendered again.
    _overloaded.store(_overloadCount > 1, std::memory_order_release);
}

void GNAudioDevice::postProcessingException() noexcept
{
    try {
        GNExceptionHandlerFrame frame;
        GNDistributedNotificationCenter::getSharedCenter()->postNotificationWithUserInfo(
            GNAudioDeviceGetProcessingExceptionNotification(), this, GNDictionary::create());
    } catch (...) {
        // Nothing more to tell: the buffer is silent already.
    }
}

// Renders one buffer so that no exception leaves it, because the callers are noexcept and an
// escaping one would end the process. A null start time leaves out the load measurement, as for a
// host's blocks. Returns false when the buffer was given up and silenced.
bool GNAudioDevice::renderGuardedBuffer(int32_t frameCount, const double* loadStartTime) noexcept
{
    GNAudioTimeManager* timeManager = GNAudioTimeManager::getSharedTimeManager();
    bool raised = false;
    try {
        GNExceptionHandlerFrame frame;
        timeManager->willProcessBuffer(frameCount);
        renderBuffer(frameCount);
        if (loadStartTime)
            measureLoad(*loadStartTime);
        timeManager->didProcessBuffer();
    } catch (...) {
        raised = true;
    }
    // Handled after the catch block has ended, so the cleanup runs with the first exception
    // already finished.
    if (raised) {
        try {
            GNExceptionHandlerFrame frame;
            // The exception may have come before willProcessBuffer had opened the buffer or after
            // didProcessBuffer had closed it, so the time manager is asked first. A buffer left
            // open would carry over into the next one.
            if (timeManager->isInsideBuffer())
                timeManager->didProcessBuffer();
        } catch (...) {
            // Dropped: the buffer is given up either way.
        }
        clearOutputBuffers(frameCount);
        postProcessingException();
    }
    return !raised;
}

void GNAudioDevice::processHostBlock(int32_t frameCount) noexcept
{
    // The host names the block's frames; the device buffers hold the buffer
    // size, and no more is ever rendered into them.
    const int32_t frames = std::clamp(frameCount, 0, getBufferSize());
    // In progress first, then the lock and the running state: a stop that
    // locks after this point waits for this block before it stops the chain.
    GNAudioBufferInProgress block;
    // A locked, stopped or mirroring device hands the host silence instead of old samples.
    // didRenderHostBlock is called only for a block that was rendered to its end without an
    // exception.
    if (!block.mayRender() || !isRunning() || isMirroring())
        clearOutputBuffers(frames);
    else if (renderGuardedBuffer(frames, nullptr))
        didRenderHostBlock(frames);
}

void GNAudioDevice::didRenderHostBlock(int32_t) noexcept { }

void GNAudioDevice::processDeviceBuffers() noexcept
{
    const int32_t frameCount = getBufferSize();

    // In progress first, then the lock: a locker that counted itself in
    // before this point is seen here, one that comes later waits for us.
    GNAudioBufferInProgress buffer;
    if (!buffer.mayRender()) {
        clearOutputBuffers(frameCount);
        return;
    }

    GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool();
    if (!pool) {
        // A thread that did not register is registered now: it keeps this
        // pool from now on, and its end empties and releases it.
        pool = GNThread::registerRealTimeThread(kFirstPoolCapacity);
    }

    const double startTime = GNAudioGetTime();
    renderGuardedBuffer(frameCount, &startTime);

    // The pool is emptied after each buffer so that a thread that never returns to a run loop does
    // not pile up objects. On the main thread the current pool may hold objects that code further
    // up the stack still uses, so it is left alone.
    GNThread* thread = GNThread::getCurrentThread();
    if (!thread || !thread->isMainThread())
        pool->drain();
}

GNAudioBufferInProgress::GNAudioBufferInProgress() noexcept
{
    // Sequentially consistent order is needed on both sides: each writes its own counter and then
    // reads the other's, so at least one sees the other. With acquire and release alone, both
    // could read old values and a buffer would render while the locker believes it is alone.
    gBuffersInProgress.fetch_add(1, std::memory_order_seq_cst);
    _mayRender = gProcessingLockCount.load(std::memory_order_seq_cst) == 0;
}

GNAudioBufferInProgress::~GNAudioBufferInProgress() noexcept
{
    gBuffersInProgress.fetch_sub(1, std::memory_order_seq_cst);
}

// --- Buffers and errors ----------------------------------------------------------------------

void GNAudioDevice::allocateDeviceBuffers()
{
    // Either array being present counts as both being made, so the two have to be freed together,
    // as freeDeviceBuffers does. The size is that of this moment, which is why setBufferSize has
    // them freed after a change.
    if (_deviceOutputBuffers || _deviceInputBuffers)
        return;
    const int32_t frames = getBufferSize();
    if (_outputChannelCount > 0) {
        _deviceOutputBuffers = GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, frames,
            GNAudioBusChannelFormatBit + _outputChannelCount);
        GN_ASSERT_TEXT(_deviceOutputBuffers, "_deviceOutputBuffers");
        setOutputChannelFormat(GNAudioBusChannelFormatBit + _outputChannelCount);
    } else {
        // A side without channels gets format 0 and no array, so code that uses the arrays has to
        // check for null first.
        setOutputChannelFormat(0);
    }
    if (_inputChannelCount > 0) {
        _deviceInputBuffers = GNAudioNewChannelBuffers(GNAudioSampleFormatFloat32, frames,
            GNAudioBusChannelFormatBit + _inputChannelCount);
        GN_ASSERT_TEXT(_deviceInputBuffers, "_deviceInputBuffers");
        setInputChannelFormat(GNAudioBusChannelFormatBit + _inputChannelCount);
    } else {
        setInputChannelFormat(0);
    }
}

void GNAudioDevice::freeDeviceBuffers()
{
    if (_deviceInputBuffers) {
        GNAudioDeleteChannelBuffers(_deviceInputBuffers);
        _deviceInputBuffers = nullptr;
    }
    if (_deviceOutputBuffers) {
        GNAudioDeleteChannelBuffers(_deviceOutputBuffers);
        _deviceOutputBuffers = nullptr;
    }
}

void GNAudioDevice::clearErrorMessage()
{
    _errorMessage.reset();
}

void GNAudioDevice::appendErrorMessage(GNString* text)
{
    if (!text)
        return;
    // Messages add up in the order they arrive, separated by a space, until clearErrorMessage. A
    // driver can report a general failure and then its detail, and the alert shows both.
    if (_errorMessage)
        _errorMessage = GNString::createWithFormat("%s %s", _errorMessage->getCString(), text->getCString());
    else
        _errorMessage = text;
}

void GNAudioDevice::appendHardwareChangedMessage()
{
    appendErrorMessage(
        GNGetLocalizedString("The hardware configuration has changed. Please restart the application."));
}

// --- Overrides -----------------------------------------------------------------------------

GNString* GNAudioDevice::getObjectDescription()
{
    return getName();
}

void GNAudioDevice::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (!name)
        return;
    if (name->isEqual(staticString("GNApplicationWillTerminateNotification"))
        || name->isEqual(staticString("GNProcessWillExitOnErrorNotification"))) {
        // Stopped before the driver is unloaded, so that no buffer is asked for while the driver
        // goes away. Both notifications can arrive in one exit; the checks make the second pass do
        // nothing once the device is stopped and unloaded.
        if (isRunning())
            stop();
        if (isDriverLoaded())
            unloadDriver();
    }
}

bool GNAudioDevice::containsNumber(GNList* values, double value)
{
    const int32_t count = values ? values->getCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* number = dynamic_cast<GNNumber*>(values->getObjectAtIndex(i));
        // Compared exactly, without tolerance. The whole-number rates and sizes the lists hold are
        // exact as doubles, but a rate such as 44099.99 read from a driver would not match 44100.
        if (number && number->getDoubleValue() == value)
            return true;
    }
    return false;
}

// Stops the device, unloads the driver when the change needs it, tells the
// chain before and after `apply`, posts the change, reloads and restarts.
template <typename Apply>
void GNAudioDevice::reconfigure(const char* kindName, bool needsReload, bool freesBuffers, Apply apply)
{
    // Both states are noted before anything changes, because stop and unloadDriver alter them and
    // the end of this method has to bring back what was there.
    const bool wasRunning = isRunning();
    const bool wasLoaded = isDriverLoaded();
    if (wasRunning)
        stop();
    if (isDriverLoaded() && needsReload)
        unloadDriver();
    GNModelObjectChangeKind* kind = changeKind(kindName);
    propagateWillChangeConfiguration(this, this, kind);
    apply();
    propagateDidChangeConfiguration(this, this, kind);
    // Made again at the next start, in the new size; a driver loaded before
    // is loaded again even when it stayed loaded.
    if (freesBuffers)
        freeDeviceBuffers();
    postNotificationNow(GNAudioDeviceGetDidChangeConfigurationNotification(), this);
    // A driver that was not loaded before stays unloaded. After a change of rate the driver is
    // loaded only if it was unloaded; after a change of buffer size loadDriver is called in either
    // case. When loading fails, the run below is left out and the device stays stopped.
    if (wasLoaded && (freesBuffers || !isDriverLoaded()))
        loadDriver();
    if (isDriverLoaded() && wasRunning)
        run();
}

void GNAudioDevice::setSampleRate(double sampleRate)
{
    if (sampleRate == getSampleRate())
        return;
    // An unsupported rate becomes the default instead of an error. The second comparison is needed
    // for that case: with 44100 set and as the default, a request for 50000 becomes 44100 and must
    // not stop and restart the device for nothing.
    if (!containsNumber(getSupportedSampleRates(), sampleRate))
        sampleRate = getDefaultSampleRate();
    if (sampleRate == getSampleRate())
        return;
    reconfigure("sampleRateChangeKind", needsDriverReloadForSampleRate(), false,
        [this, sampleRate] { GNAudioProcessor::setSampleRate(sampleRate); });
}

void GNAudioDevice::setBufferSize(int32_t frames)
{
    if (frames == getBufferSize())
        return;
    // Sizes follow the same rule as rates: with the base class's list, 300 frames become the
    // default of 4096. Only this change frees the device buffers, since their length depends on
    // the size and not on the rate.
    if (!containsNumber(getSupportedBufferSizes(), frames))
        frames = getDefaultBufferSize();
    if (frames == getBufferSize())
        return;
    reconfigure("bufferSizeChangeKind", needsDriverReloadForBufferSize(), true,
        [this, frames] { GNAudioProcessor::setBufferSize(frames); });
}

bool GNAudioDevice::isProcessingOffline()
{
    return false;
}

void GNAudioDevice::handleHostMidiEvent(int32_t status, int32_t parameter1, int32_t parameter2,
    int32_t sampleOffset, int32_t target)
{
    if (GNAudioProcessor* input = getInputProcessor())
        input->handleHostMidiEvent(status, parameter1, parameter2, sampleOffset, target);
}

void GNAudioDevice::renderOutput(float** outputs, int32_t frameCount)
{
    // Makes the device a source for the chain by copying out what it recorded. The caller's array
    // needs an entry, which may be null, for each input channel; null channels are skipped and
    // keep what they held.
    if (!outputs || !_deviceInputBuffers)
        return;
    for (int32_t channel = 0; channel < _inputChannelCount; ++channel)
        if (outputs[channel] && _deviceInputBuffers[channel])
            std::memcpy(outputs[channel], _deviceInputBuffers[channel], sizeof(float) * static_cast<size_t>(frameCount));
}

void GNAudioDevice::willStartInChain(GNAudioProcessor*) { }

void GNAudioDevice::didStopInChain(GNAudioProcessor*) { }

void GNAudioDevice::startChain(GNAudioProcessor* origin, GNAudioProcessor* sender)
{
    // All of the last run's figures are cleared before the chain starts, since a buffer may come
    // as soon as it does. An end time left from before a pause would make the first load far too
    // small.
    _previousEndTime = 0.0;
    _processingLoad.store(0.0f, std::memory_order_release);
    _overloadCount = 0;
    _overloaded.store(false, std::memory_order_release);
    _bufferUnderrunOccurred.store(false, std::memory_order_release);
    // Read here, on the user-interface thread, for the buffers to come.
    ignoresBufferUnderruns();
    // Buffers made here start silent. Buffers kept from before belong to the
    // thread that fills them: a client device's worker renders the host's
    // blocks into them while the driver is loaded, started or not, so they are
    // not touched from this thread. Every buffer clears its outputs before it
    // renders, and the device fills its inputs before the chain reads them.
    allocateDeviceBuffers();
    GNAudioProcessor::startChain(origin, sender);
}

void GNAudioDevice::stopChain(GNAudioProcessor* origin, GNAudioProcessor* sender)
{
    GNAudioProcessor::stopChain(origin, sender);
    // The audio thread only sets the flag; the notification is posted here, after the chain has
    // stopped, once per run however many underruns there were. The flag stays set until the next
    // startChain.
    if (hasBufferUnderrunOccurred())
        postNotificationNow(GNAudioDeviceGetBufferUnderrunNotification(), this);
}

bool GNAudioDevice::propagatesProcessing()
{
    return false;
}

// --- The registry and the current device ------------------------------------------------------

GNList* GNAudioDevice::getRegisteredDevices()
{
    // Made at the first call and detached, so the list and the devices it holds last for the life
    // of the process.
    static GNList* const devices = GNList::allocAndInit().detach();
    return devices;
}

void GNAudioDevice::registerDevice(GNAudioDevice* device)
{
    GN_ASSERT(device);
    getRegisteredDevices()->addObject(device);
}

GNList* GNAudioDevice::getRegisteredDeviceNames()
{
    GNList* devices = getRegisteredDevices();
    GNList* names = GNList::create();
    for (int32_t i = 0; i < devices->getCount(); ++i)
        names->addObject(static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i))->getName());
    return names;
}

GNAudioDevice* GNAudioDevice::getCurrentDevice()
{
    return gCurrentDevice.load(std::memory_order_seq_cst);
}

void GNAudioDevice::resetCurrentDevice()
{
    storeCurrentDevice(nullptr);
}

bool GNAudioDevice::activateDevice(GNAudioDevice* device)
{
    GN_ASSERT(device);
    // Installed before the driver loads, so that code run by loadDriver already finds this device
    // as the current one. If the driver does not load, the current device is set to null, not to
    // the one that was there before.
    storeCurrentDevice(device);
    if (!device->isDriverLoaded())
        device->loadDriver();
    if (!device->isDriverLoaded()) {
        storeCurrentDevice(nullptr);
        return false;
    }
    device->loadDefaultSettings();
    return true;
}

GNAudioDevice* GNAudioDevice::getDefaultDevice()
{
    if (GNAudioDevice* current = getCurrentDevice())
        return current;
    // The test backend's device stands for the sound card, whatever the user
    // chose in an earlier run.
    GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice();
    // Taken ahead of any host and of the saved choice. When it is merely offered, or its driver
    // does not load, the search goes on with the client devices and then the registry.
    if (rendering && !isOnlyOfferedRenderDevice(rendering) && activateDevice(rendering))
        return rendering;
    if (GNAudioDevice* client = chooseClientDevice())
        return client;
    return chooseDefaultDevice();
}

bool GNAudioDevice::isReWireHostRunning()
{
    return GNReWire2AudioDevice::isHostRunning() || GNReWireAudioDevice::isHostRunning();
}

bool GNAudioDevice::isBridgeHostRunning()
{
    return GNVstPipeAudioDevice::isHostRunning() || GNBridgeAudioDevice::isHostRunning();
}

GNAudioDevice* GNAudioDevice::chooseClientDevice()
{
    const bool reWire = detectsReWireHost() && isReWireHostRunning();
    const bool bridgeHost = detectsBridgeHost() && isBridgeHostRunning();
    // A host counts only when its detection is switched on and it is running. With neither, the
    // search goes on in chooseDefaultDevice without a question.
    if (!reWire && !bridgeHost)
        return nullptr;
    // The plug-in's start-up answer is asked once per process; it may ask
    // for the bridge itself, as does a start through its "/dde" command.
    GNBridgeAudioDevice::isHostRunning();
    bool bridge = GNBridgeAudioDevice::hostAcceptsClient();
    if (GNProcessInfo* process = GNProcessInfo::getProcessInfo())
        bridge = bridge || process->hasArgument(staticString("/dde"));
    bool useReWire = false;
    // With only ReWire detection switched on there is nothing to choose between, so a plain yes or
    // no is asked and a bridge request is dropped. In the other cases a bridge request already
    // made settles the matter without a question.
    if (detectsReWireHost() && !detectsBridgeHost() && reWire) {
        useReWire = GNAudioDeviceRunAlert(nullptr, GNGetLocalizedString("Running as ReWire Client"),
                        GNGetLocalizedString("Yes"), GNGetLocalizedString("No"))
            == 0;
        bridge = false;
    } else if (!bridge) {
        GNString* program = GNProcessInfo::getProcessInfo() ? GNProcessInfo::getProcessInfo()->getProgramName() : nullptr;
        const int32_t answer = GNAudioDeviceRunAlert(GNGetLocalizedString("Audio IO"),
            GNString::createWithFormatString(
                GNGetLocalizedString("How would you like to connect %@ to the running host application."),
                program ? program : staticString("")),
            staticString("SonavireBridge"), GNGetLocalizedString("ReWire"), GNGetLocalizedString("Don't connect"));
        // The answers are the button positions: 0 is the bridge, 1 is ReWire, and 2 leaves both
        // false, so that the program falls back to an ordinary device.
        bridge = answer == 0;
        useReWire = answer == 1;
    }
    if (!useReWire && !bridge)
        return nullptr;
    // ReWire: the second scheme's device when its host serves its port.
    // Bridge: the bridge plug-in's device when it serves its port, else the
    // VST plug-in's.
    GNOwned<GNAudioDevice> device;
    if (useReWire)
        device = GNReWire2AudioDevice::isHostRunning() ? GNOwned<GNAudioDevice>(GNReWire2AudioDevice::allocAndInit())
                                                       : GNOwned<GNAudioDevice>(GNReWireAudioDevice::allocAndInit());
    else
        device = GNBridgeAudioDevice::isHostRunning() ? GNOwned<GNAudioDevice>(GNBridgeAudioDevice::allocAndInit())
                                                      : GNOwned<GNAudioDevice>(GNVstPipeAudioDevice::allocAndInit());
    // This also takes the reference that outlives the method: the local owner lets go at the
    // return, and the raw pointer handed back stays valid because the current-device slot holds
    // it.
    storeCurrentDevice(device);
    device->loadDriver();
    if (device->isDriverLoaded())
        return device;
    storeCurrentDevice(nullptr);
    return nullptr;
}

GNAudioDevice* GNAudioDevice::chooseDefaultDevice()
{
    GNList* devices = getRegisteredDevices();
    GNPreferences* shared = preferences();
    auto* preferredName = shared ? dynamic_cast<GNString*>(shared->getObjectForKey(preferenceKey("GNDefaultAudioDeviceName")))
                                 : nullptr;
    // Filled only when the chosen device was found but its driver did not load. A preferred name
    // that matches no registered device leaves both null, and the replacement is then taken
    // without an alert.
    GNRef<GNString> failedName;
    GNRef<GNString> failedError;
    if (preferredName) {
        for (int32_t i = 0; i < devices->getCount(); ++i) {
            auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
            if (!device->getName()->isEqual(preferredName))
                continue;
            // A driver that is loaded already keeps its present settings; the saved ones are
            // applied only after this method has loaded the driver itself.
            if (device->isDriverLoaded()) {
                storeCurrentDevice(device);
                return device;
            }
            device->clearErrorMessage();
            device->loadDriver();
            if (device->isDriverLoaded()) {
                storeCurrentDevice(device);
                device->loadDefaultSettings();
                return device;
            }
            // The loop goes on, so another device of the same name still gets its turn. If that
            // one fails as well, its error replaces this one.
            failedName = preferredName;
            failedError = errorTextOf(device);
        }
    }
    // Without a choice of the user's, a device whose server the user
    // started is taken before the registry's order; one whose server does
    // not answer is passed over silently.
    if (!preferredName) {
        for (int32_t i = 0; i < devices->getCount(); ++i) {
            auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
            if (!device->isTriedFirstWithoutChoice())
                continue;
            if (!device->isDriverLoaded()) {
                device->clearErrorMessage();
                device->loadDriver();
            }
            if (!device->isDriverLoaded())
                continue;
            storeCurrentDevice(device);
            device->loadDefaultSettings();
            return device;
        }
    }
    for (int32_t i = 0; i < devices->getCount(); ++i) {
        auto* device = static_cast<GNAudioDevice*>(devices->getObjectAtIndex(i));
        // These devices had their turn in the pass above and failed, so they are not tried twice.
        // With a preferred name that pass did not run, and they take part here in their registered
        // order.
        if (!preferredName && device->isTriedFirstWithoutChoice())
            continue;
        if (isOnlyOfferedRenderDevice(device))
            continue;
        if (device->isDriverLoaded()) {
            storeCurrentDevice(device);
            return device;
        }
        device->loadDriver();
        if (!device->isDriverLoaded())
            continue;
        storeCurrentDevice(device);
        device->loadDefaultSettings();
        // Told only after a replacement has loaded, because the message names it. For a chosen
        // device "A" that failed and a "B" that loaded, it reads: Device A cannot be used:
        // followed by the error, then Using B instead.
        if (failedName)
            GNAudioDeviceRunAlert(GNGetLocalizedString("Audio Device"),
                GNString::createWithFormatString(GNGetLocalizedString("Device %s cannot be used: %s Using %s instead."),
                    failedName->getCString(), failedError->getCString(), device->getName()->getCString()));
        return device;
    }
    // The last resort when no registered driver loads, so that the program still has a device to
    // run its chain on. It is not registered, and the current-device slot keeps it alive after
    // this method returns.
    GNOwned<GNAudioNullDevice> nullDevice = GNAudioNullDevice::allocAndInit();
    activateDevice(nullDevice);
    GNAudioDeviceRunAlert(GNGetLocalizedString("Audio Device"), GNGetLocalizedString("No device available."));
    GNLog("No driver for registered audio devices loadable.");
    return getCurrentDevice();
}

void GNAudioDevice::setCurrentDevice(GNAudioDevice* device)
{
    GN_ASSERT_TEXT(device, "device");
    GN_ASSERT_TEXT(!device->isRunning(), "device->isRunning() == 0");
    // Saved before the change is tried: if the old driver cannot be unloaded or the new one cannot
    // be loaded, the user's choice is still tried first at the next start.
    setPreference(device->getName(), "GNDefaultAudioDeviceName");
    if (GNAudioDevice* current = getCurrentDevice()) {
        current->clearErrorMessage();
        if (current->isDriverLoaded())
            current->unloadDriver();
        // Whether unloading worked is read from the driver's state, since unloadDriver returns
        // nothing. On failure the old device stays current and no change notification is posted.
        if (current->isDriverLoaded()) {
            GNAudioDeviceRunAlert(GNGetLocalizedString("Audio Device"),
                GNString::createWithFormatString(GNGetLocalizedString("Cannot unload the current driver: %s"),
                    errorTextOf(current)->getCString()));
            return;
        }
    }
    device->willBecomeCurrentDevice();
    storeCurrentDevice(device);
    device->clearErrorMessage();
    device->loadDriver();
    // The device's own rate, size and counts are written to the preferences here, not read from
    // them as activateDevice does. A device whose driver fails stays current all the same, and the
    // notification below is posted either way.
    if (device->isDriverLoaded())
        device->saveDefaultSettings();
    else
        GNAudioDeviceRunAlert(GNGetLocalizedString("Audio Device"),
            GNString::createWithFormatString(GNGetLocalizedString("Cannot use %s: %s"), device->getName()->getCString(),
                errorTextOf(device)->getCString()));
    postNotificationNow(GNAudioDeviceGetDefaultDeviceDidChangeNotification(), getCurrentDevice());
}

// --- The processing lock ------------------------------------------------------------------------

void GNAudioDevice::lockProcessing()
{
    // Every locker waits, not only the first: a buffer that began before the
    // first locker counted itself in may still be running.
    gProcessingLockCount.fetch_add(1, std::memory_order_seq_cst);
    // The count is raised before the wait, so buffers that begin from now on are refused and only
    // those already under way are waited for. A thread that is itself inside a buffer must not
    // lock, as it would wait for its own buffer. Locks nest, and each needs its own
    // unlockProcessing.
    GNAudioClock* clock = GNAudioClock::getClock();
    while (gBuffersInProgress.load(std::memory_order_seq_cst) != 0)
        clock->waitStep();
}

void GNAudioDevice::unlockProcessing()
{
    const int32_t previous = gProcessingLockCount.fetch_sub(1, std::memory_order_seq_cst);
    // An unlock without a lock is undone before the assertion is raised. Buffers are allowed only
    // while the count is exactly 0, so a count left at -1 would silence them all, and the next
    // lock would bring it to 0 and lock nothing.
    if (previous <= 0) {
        gProcessingLockCount.fetch_add(1, std::memory_order_seq_cst);
        GN_ASSERT_TEXT(previous > 0, "_processingLockCount > 0");
    }
}

bool GNAudioDevice::isProcessingLocked()
{
    return gProcessingLockCount.load(std::memory_order_seq_cst) != 0;
}

// --- Switches ---------------------------------------------------------------------------------

bool GNAudioDevice::ignoresBufferUnderruns()
{
    // The preference is read once, when the value is still -1, and kept after that. A later change
    // made directly in the preferences is not noticed; setIgnoreBufferUnderruns changes both the
    // preference and the kept value.
    int32_t value = gIgnoresBufferUnderruns.load(std::memory_order_acquire);
    if (value < 0) {
        GNPreferences* shared = preferences();
        value = shared && shared->getBoolForKey(preferenceKey("GNDefaultAudioIgnoreBufferUnderruns")) ? 1 : 0;
        gIgnoresBufferUnderruns.store(value, std::memory_order_release);
    }
    return value == 1;
}

void GNAudioDevice::setIgnoreBufferUnderruns(bool ignore)
{
    setPreference(GNNumber::createWithBool(ignore), "GNDefaultAudioIgnoreBufferUnderruns");
    gIgnoresBufferUnderruns.store(ignore ? 1 : 0, std::memory_order_release);
}

void GNAudioDevice::setChecksAudioThread(bool checks)
{
    gChecksAudioThread.store(checks, std::memory_order_release);
}

bool GNAudioDevice::checksAudioThread()
{
    return gChecksAudioThread.load(std::memory_order_acquire);
}

void GNAudioDevice::takeAudioThreadCheckFromEnvironment()
{
    const char* value = std::getenv("GN_CHECK_AUDIO_THREAD");
    // The variable decides in both directions: if it is unset or holds anything but "1", a check
    // that was switched on before is switched off.
    setChecksAudioThread(value && std::strcmp(value, "1") == 0);
}

void GNAudioDevice::setDetectsReWireHost(bool detects)
{
    gDetectsReWireHost.store(detects, std::memory_order_release);
}

bool GNAudioDevice::detectsReWireHost()
{
    return gDetectsReWireHost.load(std::memory_order_acquire);
}

void GNAudioDevice::setDetectsBridgeHost(bool detects)
{
    gDetectsBridgeHost.store(detects, std::memory_order_release);
}

bool GNAudioDevice::detectsBridgeHost()
{
    return gDetectsBridgeHost.load(std::memory_order_acquire);
}

void GNAudioDevice::setRestoresChannelCounts(bool restores)
{
    gRestoresChannelCounts.store(restores, std::memory_order_release);
}

bool GNAudioDevice::restoresChannelCounts()
{
    return gRestoresChannelCounts.load(std::memory_order_acquire);
}

void GNAudioDevice::setAlertFunction(GNAudioDeviceAlertFunction function)
{
    gAlertFunction.store(function, std::memory_order_release);
}

GNAudioDeviceAlertFunction GNAudioDevice::getAlertFunction()
{
    return gAlertFunction.load(std::memory_order_acquire);
}

void GNAudioDevice::registerAudioClasses()
{
    // The classes linked into the program register under their names, in
    // this order; then the hardware device classes register their devices.
    static const char* const kClasses[] = { "GNAudioProcessor", "GNSystemLoadPanel", "GNAudioMixer",
        "GNAudioMixerTrack", "GNAudioMixerAux", "GNAudioMixerInsert", "GNAudioMixerEqualizer", "GNSimpleReverb",
        "GNSimpleLimiter", "GNDirectSoundDevice", "GNAudioASIODevice", "GNVstPipeAudioDevice",
        "GNBridgeAudioDevice", "GNReWireAudioDevice", "GNMidiDevice", "GNMidiControllerDevice", "GNMidiControllerBank",
        "GNMidiControllerMapping" };
    // A name with no registrar is passed over, so a program that does not link one of these
    // classes still starts. The device classes register their devices only afterwards, further
    // down.
    for (const char* name : kClasses)
        if (const GNClassRegistrar* registrar = GNClassRegistrar::find(name))
            registrar->registerClass();
    // The built-in effects, named here so that the program links them: the
    // mixer window, archives and the plug-in list create them by name.
    GNSimpleReverb::classDescription();
    GNSimpleLimiter::classDescription();
    GNParametricEqualizer::classDescription();
    GNPeakingEqualizer::classDescription();
    GNLoShelfEqualizer::classDescription();
    GNHiShelfEqualizer::classDescription();
    // The buffered device first: the default-device choice tries it first.
    GNDirectSoundDevice::registerDevices();
    GNAudioASIODevice::registerDevices();
    // The audio test backend's rendering device, when the environment asks
    // for it (GN_AUDIO_RENDER), comes last.
    GNAudioClockedNullDevice::registerFromEnvironment();
}
