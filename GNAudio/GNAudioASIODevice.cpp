/*
 * Connects the process to a JACK server and presents it as an audio device. loadDriver() opens a
 * client, copies the server's size, rate and port counts into one process-wide DriverState and
 * activates it; from then on the server's thread calls processCycle(). A cycle renders only while
 * run() has set the running flag and no reset is pending, and otherwise writes silence. The
 * server's change callbacks merely raise the pending flag and post a notification, which
 * handleNotification() turns into a timer and resetDriver() into an unload and a fresh load.
 */
#include "GNAudio/GNAudioASIODevice.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNDistributedNotificationCenter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformAudioDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

GN_DEFINE_CLASS(GNAudioASIODevice, GNAudioDevice) { }

namespace {

// The most ports registered in each direction. With 80 physical inputs, inputChannels stays 80
// while inputBuffers becomes 64, and processCycle() copies no more than the registered ones.
constexpr int32_t kMaximumBuffers = 64;
constexpr int32_t kPoolCapacity = 8192;
// The timer it starts repeats, but resetDriver() stops it on the first tick, so this acts as a
// single delay.
constexpr double kResetDelay = 0.01;
// The sample type every port of the callback driver has: 32-bit float.
constexpr int kFloat32Format = 19;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The driver of the process: one client at a time.
struct DriverState {
    // Set while _driverLoaded is true: loadDriver() stores it just before raising the flag and
    // unloadDriver() resets it just after lowering the flag. The capability getters rely on this
    // when they use the client without a null check.
    std::unique_ptr<PlatformAudioClient> client;
    // The server's physical port counts, not limited by kMaximumBuffers; the getters for the
    // maximum channel counts report these.
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
    int32_t minSize = 0;
    int32_t maxSize = 0;
    int32_t preferredSize = 0;
    int32_t granularity = 0;
    // The size adopted at the last load. The server may already call with another size before the
    // reset has run, so processCycle() compares each cycle with it.
    int32_t bufferSize = 0;
    double sampleRate = 0.0;
    bool postOutput = false;
    // Asked of the server once the client is active and connected, while its
    // cycles already read them.
    std::atomic<int32_t> inputLatency { 0 };
    std::atomic<int32_t> outputLatency { 0 };
    // The ports actually registered, hence the lengths of the arrays a cycle receives.
    int32_t inputBuffers = 0;
    int32_t outputBuffers = 0;
    // The last cycle's, written by the driver's thread.
    double samples = 0.0;
    double tcSamples = 0.0;
    // Milliseconds cut to 32 bits, so the value wraps after about 49.7 days.
    uint32_t sysRefTime = 0;
    // Raised by requestReset() on one of the server's threads and lowered by loadDriver(). While
    // it is set, cycles return before they look at the device.
    std::atomic<bool> resetPending { false };
    int64_t blockCounter = 0;
    // Created by the first device, for the life of the process.
    GNAudioTimeStamp* outputStamp = nullptr;
    GNAudioTimeStamp* inputStamp = nullptr;
};

// The state is reached through a function so that it exists at first use, whichever thread asks.
// It is not deleted, so a cycle that runs while the process exits still finds it.
DriverState& driver()
{
    static DriverState* state = new DriverState();  // kept for the life of the process
    return *state;
}

// Ports may be null and are skipped. A count of zero or less writes nothing.
void silence(float* const* outputs, int32_t count, int32_t frames) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (outputs[i])
            std::memset(outputs[i], 0, sizeof(float) * static_cast<size_t>(frames));
}

// Null when there is no current device or when it is of another class; both callers then go on
// without a device.
GNAudioASIODevice* currentASIODevice()
{
    return dynamic_cast<GNAudioASIODevice*>(GNAudioDevice::getCurrentDevice());
}

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// --- The driver's callbacks ----------------------------------------------------------------

thread_local bool tRegistered = false;

// One cycle: the buffer switch.
void processCycle(void*, float* const* inputs, float* const* outputs, int32_t frames, uint64_t frameTime) noexcept
{
    // The order matters: register the thread, leave early if a reset waits, stamp the time,
    // announce the cycle, and only then look at the device. Whichever way it leaves, the outputs
    // have been written, since the server plays whatever the port buffers hold.
    DriverState& state = driver();
    const int32_t outputCount = state.outputBuffers;
    try {
        // The flag is per thread, so a new server thread after a reload registers itself again.
        if (!tRegistered) {
            // The server's thread, at its first cycle: the only allocation.
            GNThread::registerRealTimeThread(kPoolCapacity);
            tRegistered = true;
        }
        // Tested before the stamps and the device are touched: between the request and the reload,
        // the size and rate in the state may no longer match the server's.
        if (state.resetPending.load(std::memory_order_acquire)) {
            silence(outputs, outputCount, frames);
            return;
        }
        GNAudioRenderCheck check;
        GNEnterInterruptLevel();
        // The same two stamp objects are rewritten in each cycle that gets this far, which spares
        // the real-time thread an allocation. A holder of the pointer sees the next cycle's
        // values.
        GNAudioTimeStamp* output = state.outputStamp;
        GNAudioTimeStamp* input = state.inputStamp;
        output->invalidate();
        input->invalidate();
        // Rounded down to a whole millisecond: 12.34567 becomes 12.345.
        const double now = std::floor(GNAudioGetTime() * 1000.0) / 1000.0;
        // The fallback keeps the divisions below from dividing by zero before a rate is known.
        const double rate = state.sampleRate > 0 ? state.sampleRate : 44100.0;
        const int32_t inputLatency = state.inputLatency.load(std::memory_order_acquire);
        const int32_t outputLatency = state.outputLatency.load(std::memory_order_acquire);
        // The moment this cycle's samples are heard, which is later than now by the output
        // latency: 512 frames at 48000 Hz add about 10.7 ms.
        output->setSystemTime(now + outputLatency / rate);
        state.samples = static_cast<double>(frameTime);
        output->setSampleIndex(static_cast<int64_t>(frameTime));
        const int32_t roundTrip = inputLatency + outputLatency;
        // Going back the whole round trip from the output stamp lands at now minus the input
        // latency. With 256 frames in and 512 out at 48000 Hz, the output is now + 10.67 ms, the
        // round trip 16 ms, and the input now - 5.33 ms; its sample index is 768 below the
        // output's.
        input->setSystemTime(output->getSystemTime() - roundTrip / rate);
        input->setSampleIndex(output->getSampleIndex() - roundTrip);
        state.tcSamples = 0.0;
        // Converted through a 64-bit integer because turning a double beyond the 32-bit range
        // directly into uint32_t is undefined, whereas narrowing the integer wraps.
        state.sysRefTime = static_cast<uint32_t>(static_cast<int64_t>(now * 1000.0));

        // In progress before the device, its running state and its buffers
        // are read: a stop or a change of the device that comes after waits
        // for the whole cycle, its ports copied in and out included.
        GNAudioBufferInProgress cycle;
        GNAudioASIODevice* device = cycle.mayRender() ? currentASIODevice() : nullptr;
        // A cycle of another size than the device's waits for the reset.
        if (device && device->isRunning() && frames == state.bufferSize && frames == device->getBufferSize()) {
            // Inputs are copied before processDeviceBuffers() so that the chain works on this
            // cycle's recording and not on the last one's.
            float** deviceInputs = device->getDeviceInputBuffers();
            // The device may have more channels than there are ports, or fewer; the smaller number
            // keeps both arrays in range.
            const int32_t inputCount = std::min(device->getInputChannelCount(), state.inputBuffers);
            for (int32_t i = 0; deviceInputs && i < inputCount; ++i)
                if (inputs[i] && deviceInputs[i])
                    std::memcpy(deviceInputs[i], inputs[i], sizeof(float) * static_cast<size_t>(frames));
            // The stamp is handed over before rendering, so the chain renders against the time of
            // this cycle.
            GNAudioTimeManager::getSharedTimeManager()->setCurrentTimeStamp(output);
            device->processDeviceBuffers();
            float** deviceOutputs = device->getDeviceOutputBuffers();
            // Zero when the device has no output buffers; the silence() call below then covers all
            // the ports.
            const int32_t taken = deviceOutputs ? std::min(device->getOutputChannelCount(), outputCount) : 0;
            for (int32_t i = 0; i < taken; ++i) {
                if (!outputs[i])
                    continue;
                // The device's own buffers stay unclipped; only the copy handed to the server is
                // held within -1 to 1, so 1.3 leaves as 1.0.
                for (int32_t f = 0; f < frames; ++f)
                    outputs[i][f] = std::clamp(deviceOutputs[i][f], -1.0f, 1.0f);
            }
            // Ports beyond the device's channels would otherwise keep old samples. With 8 ports
            // and a stereo device, ports 2 to 7 are cleared here.
            silence(outputs + taken, outputCount - taken, frames);
        } else {
            silence(outputs, outputCount, frames);
        }
        state.blockCounter += frames;
        GNLeaveInterruptLevel();
    } catch (...) {
        // Nothing crosses into the driver: the cycle is silent instead.
        silence(outputs, outputCount, frames);
    }
}

// A reset request: cycles go silent now; the user-interface thread reloads.
void requestReset() noexcept
{
    // Runs on the server's threads, so it changes no driver object and leaves the reload to the
    // notification's receiver. The callers are noexcept, which is why exceptions end here.
    try {
        GNAudioASIODevice* device = currentASIODevice();
        if (device)
            device->setDriverResetRequested(true);
        GNAudioDeviceLog("ASIO: Reset request received.");
        // Raised before the notification is posted and even without a current device, so the
        // silence does not depend on anyone receiving the message.
        driver().resetPending.store(true, std::memory_order_release);
        if (device) {
            GNExceptionHandlerFrame frame;
            // Coalescing on name and sender merges requests still waiting: a size and a rate
            // change in quick succession can arrive as one notification.
            GNDistributedNotificationCenter::getSharedCenter()->postNotification(
                GNAudioASIODeviceGetResetRequestNotification(), device, nullptr, GNPostWhenIdle,
                GNCoalesceOnName | GNCoalesceOnSender);
        }
    } catch (...) {
        GNLog("ASIO: the reset request could not reach the user-interface thread.");
    }
}

// The new size is only logged. The reload asks the client for it again, so no value has to travel
// between threads.
void bufferSizeChanged(void*, int32_t frames) noexcept
{
    GNLog("JACK: the server's buffer size is now %i frames.", frames);
    requestReset();
}

// Logs the device's old rate beside the new one; as with the size, loadDriver() later reads the
// rate from the client.
void sampleRateChanged(void*, double rate) noexcept
{
    if (GNAudioDevice* device = GNAudioDevice::getCurrentDevice())
        GNLog("ASIO: Sample rate changed from %f hz to %f hz.", device->getSampleRate(), rate);
    else
        GNLog("ASIO: Sample rate changed.");
    requestReset();
}

// Takes the same path as a change of size. resetDriver() unloads the dead client, and if the load
// then fails, the device stays unloaded.
void serverShutDown(void*, const char* reason) noexcept
{
    GNLog("JACK: the server has shut the client down: %s", reason);
    requestReset();
}

} // namespace

GNString* GNAudioASIODeviceGetResetRequestNotification()
{
    return staticString("GNAudioASIODeviceResetRequestNotification");
}

// --- Class side ---------------------------------------------------------------------------

GNList* GNAudioASIODevice::getDriverNames()
{
    GNList* names = GNList::create();
    names->addObject(staticString("JACK"));
    return names;
}

GNAudioASIODevice* GNAudioASIODevice::createWithDriverName(GNString* driverName)
{
    GNAudioASIODevice* device = GNAudioASIODevice::create();
    device->_driverName = driverName;
    return device;
}

void GNAudioASIODevice::registerDevices()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before any work, so a call made from an observer of the notification below returns at
    // once and registers nothing twice.
    registered = true;
    GNDictionary* userInfo
        = GNDictionary::createWithObjectsAndKeys(staticString("Searching for ASIO Hardware"), staticString("message"));
    // The start-up panel shows the message; without an application here the
    // sender is the class.
    GNNotificationCenter::getDefaultCenter()->postNotification(staticString("GNApplicationLaunchingNotification"),
        GNAudioASIODevice::classDescription(), userInfo, GNPostNow, 0);
    GNList* names = getDriverNames();
    for (int32_t i = 0; i < names->getCount(); ++i)
        registerDevice(createWithDriverName(static_cast<GNString*>(names->getObjectAtIndex(i))));
    if (!preferences())
        GNAudioDeviceRunAlert(staticString("ASIO"), GNGetLocalizedString("Preferences not loaded"));
}

// --- The device -----------------------------------------------------------------------------

GNAudioASIODevice::GNAudioASIODevice() = default;
GNAudioASIODevice::~GNAudioASIODevice() = default;

// Gives the device provisional values until a load replaces them, and creates the shared stamps if
// this is the first device.
void GNAudioASIODevice::initObject()
{
    GNAudioDevice::initObject();
    GNAudioProcessor::setSampleRate(44100.0);
    GNAudioProcessor::setBufferSize(4096);
    // Zero marks the count as not chosen: loadDriver() then takes all the physical outputs.
    setOutputChannelCountDirectly(0);
    DriverState& state = driver();
    // Later devices find the stamps and share them. They are made here so that cycles never have
    // to.
    if (!state.outputStamp) {
        state.outputStamp = GNAudioTimeStamp::allocAndInit().detach();
        state.inputStamp = GNAudioTimeStamp::allocAndInit().detach();
    }
    // Reset requests come from the driver's threads through the distributed
    // center, to this thread.
    GNDistributedNotificationCenter::getSharedCenter()->addObserver(this, GNAudioASIODeviceGetResetRequestNotification(),
        this);
}

void GNAudioASIODevice::releaseObjects()
{
    // Removed first, so that a late reset request cannot start a new timer on a device being torn
    // down.
    GNDistributedNotificationCenter::getSharedCenter()->removeObserver(this, nullptr, nullptr);
    if (_resetTimer) {
        // The timer holds this device as a plain pointer; left running, it would call
        // resetFromTimer() with a dangling one.
        GNSoundFile::stopRepeatingTimer(_resetTimer);
        _resetTimer.reset();
    }
    _driverName.reset();
    _sampleRateCache.reset();
    GNAudioDevice::releaseObjects();
}

GNString* GNAudioASIODevice::getName()
{
    GN_ASSERT_TEXT(_driverName, "_driverName");
    return _driverName;
}

bool GNAudioASIODevice::isRunning()
{
    // The acquire pairs with the release in run(): a cycle that sees true also sees the chain that
    // was started before it.
    return _running.load(std::memory_order_acquire);
}

// Turns off the silent adoption of the server's rate at the next load. The chosen rate still gives
// way there if it differs from the server's, but the log then says so. loadDriver() calls the
// GNAudioProcessor version directly so that its own changes leave the flag alone.
void GNAudioASIODevice::setSampleRate(double sampleRate)
{
    _takesDriverSampleRate = false;
    GNAudioDevice::setSampleRate(sampleRate);
}

bool GNAudioASIODevice::usesDriverSampleRate()
{
    return true;
}

bool GNAudioASIODevice::isDriverLoaded()
{
    return _driverLoaded;
}

bool GNAudioASIODevice::isTriedFirstWithoutChoice()
{
    return true;
}

void GNAudioASIODevice::willBecomeCurrentDevice()
{
    // Undoes what an earlier setSampleRate() did: once chosen anew, the device takes over the
    // server's rate at the next load.
    _takesDriverSampleRate = true;
    // The user's choice tries a driver whose load failed once more: the
    // JACK server may have been started since.
    _loadAttempted = false;
}

bool GNAudioASIODevice::isDriverResetPending()
{
    return driver().resetPending.load(std::memory_order_acquire);
}

bool GNAudioASIODevice::needsDriverReset()
{
    return isDriverResetPending();
}

bool GNAudioASIODevice::requestsStop()
{
    return isOverloaded();
}

float GNAudioASIODevice::getProcessingLoad()
{
    return GNAudioDevice::getProcessingLoad();
}

// --- Loading ----------------------------------------------------------------------------

void GNAudioASIODevice::loadDriver()
{
    // Done even when the early return below is taken, so a request does not outlive the attempt to
    // answer it.
    setDriverResetRequested(false);
    if (_loadAttempted)
        return;
    // Latched before the attempt. The getters below call loadDriver() whenever no driver is
    // loaded, and without this each of them would try to reach a missing server and add another
    // error message.
    _loadAttempted = true;
    if (!_driverName) {
        appendErrorMessage(GNGetLocalizedString("No driver selected. Please choose a driver in the preferences panel."));
        return;
    }
    DriverState& state = driver();
    PlatformAudioDriver* system = PlatformAudioDriver::getShared();
    int error = 0;
    // Held locally until the ports are registered: on the early returns before that, the client is
    // destroyed here and the shared state never holds a half-prepared one.
    std::unique_ptr<PlatformAudioClient> client = system->openClient(_driverName->getCString(), &error);
    if (!client) {
        GNLog("GNAudioASIODevice::loadDriver(): Cannot load ASIO driver.");
        GNLog("JACK: %s", system->getErrorText(error).c_str());
        appendErrorMessage(GNGetLocalizedString("Cannot load ASIO driver."));
        return;
    }
    GNLog("ASIO Initialized: version %d driver version %d name %s.", 2, 1, _driverName->getCString());

    // The device runs at the server's size.
    state.bufferSize = client->getBufferSize();
    // The old device buffers have the old length. Freeing them keeps a later cycle from copying,
    // say, 1024 frames into room for 512.
    if (state.bufferSize != getBufferSize()) {
        GNAudioProcessor::setBufferSize(state.bufferSize);
        freeDeviceBuffers();
    }
    // A rate of zero or less is not adopted here.
    const double serverRate = client->getSampleRate();
    if (_takesDriverSampleRate && serverRate > 0)
        GNAudioProcessor::setSampleRate(serverRate);
    state.sampleRate = getSampleRate();
    state.resetPending.store(false, std::memory_order_release);

    GNLog("ASIO: Cannot input monitor.");
    state.inputChannels = client->getPhysicalInputCount();
    state.outputChannels = client->getPhysicalOutputCount();
    GNLog("ASIO: Channels (inputs: %d, outputs: %d);", state.inputChannels, state.outputChannels);
    // The server offers exactly one size, so the three limits coincide and there is no step
    // between them.
    state.minSize = state.maxSize = state.preferredSize = state.bufferSize;
    state.granularity = 0;
    GNLog("ASIO: BufferSize (min: %d, max: %d, preferred: %d, granularity: %d);", state.minSize, state.maxSize,
        state.preferredSize, state.granularity);
    // The rates differ if the device kept a rate of its own: with 44100 chosen and a server at
    // 48000, the else branch logs the refusal and both the device and the state end at 48000.
    if (state.sampleRate == serverRate) {
        GNLog("ASIO: SetSampleRate(%f) done.", state.sampleRate);
    } else {
        // The server's rate is the server's: the device follows it.
        GNLog("ASIO: Cannot set sample rate to %f.", state.sampleRate);
        GNLog("ASIO: GetSampleRate (sampleRate: %f)", serverRate);
        GNAudioProcessor::setSampleRate(serverRate);
        state.sampleRate = serverRate;
    }
    state.postOutput = false;
    GNLog("ASIO: OutputReady is %s", "not supported");

    state.inputBuffers = std::min(state.inputChannels, kMaximumBuffers);
    state.outputBuffers = std::min(state.outputChannels, kMaximumBuffers);
    PlatformAudioDriverCallbacks callbacks;
    callbacks.process = &processCycle;
    callbacks.bufferSizeChanged = &bufferSizeChanged;
    callbacks.sampleRateChanged = &sampleRateChanged;
    callbacks.shutdown = &serverShutDown;
    // Installed before the activation, so the first cycle already finds its function.
    client->setCallbacks(callbacks);
    if (!client->registerPorts(state.inputBuffers, state.outputBuffers)) {
        appendErrorMessage(GNGetLocalizedString("Cannot create ASIO buffers."));
        GNLog("GNAudioASIODevice::loadDriver(): Cannot create ASIO buffers.");
        return;
    }

    // From here the driver counts as loaded. Client and flag are set together, before the channel
    // counts, because the getters for the maximum counts would start another load if the flag were
    // still false.
    state.client = std::move(client);
    _driverLoaded = true;
    // Success clears the latch, so that a load after unloadDriver(), as in a reset, is really
    // tried.
    _loadAttempted = false;
    // A count already chosen survives if the hardware can serve it: with 2 physical inputs, 1
    // stays 1, while 0 and 8 both become 2.
    if (getInputChannelCount() == 0 || getInputChannelCount() > state.inputChannels)
        setInputChannelCount(state.inputChannels);
    if (getOutputChannelCount() == 0 || getOutputChannelCount() > state.outputChannels)
        setOutputChannelCount(state.outputChannels);

    // Must be down before the activation, since cycles stay silent as long as it is up.
    state.resetPending.store(false, std::memory_order_release);
    if (state.client->activate() != 0) {
        appendErrorMessage(GNGetLocalizedString("Cannot Start ASIO Driver"));
        GNLog("GNAudioASIODevice::loadDriver(): Cannot Start ASIO Driver");
        return;
    }
    GNPreferences* shared = preferences();
    // A missing preference or one that is not a number counts as yes; only a stored false leaves
    // the ports unconnected.
    auto* connects = shared ? dynamic_cast<GNNumber*>(shared->getObjectForKey(
                                  staticString("GNAudioASIOConnectsPhysicalPorts")))
                            : nullptr;
    if (!connects || connects->getBoolValue())
        state.client->connectToPhysicalPorts();
    // Asked after connecting, because a port's latency depends on what it is connected to. Cycles
    // that run before these stores use the previous values.
    state.inputLatency.store(state.client->getInputLatency(), std::memory_order_release);
    state.outputLatency.store(state.client->getOutputLatency(), std::memory_order_release);
}

void GNAudioASIODevice::unloadDriver()
{
    // The chain is stopped first, while the client still exists; then the client is deactivated,
    // and only after that destroyed.
    if (isRunning())
        stop();
    DriverState& state = driver();
    if (state.client)
        state.client->deactivate();
    _driverLoaded = false;
    state.client.reset();
}

// --- Capabilities -------------------------------------------------------------------------

GNList* GNAudioASIODevice::getSupportedSampleRates()
{
    // Built once by filtering the base class's list down to the server's current rate, loading the
    // driver if need be. With the server at 48000, only the 48000 entry passes.
    if (!_sampleRateCache) {
        _sampleRateCache = GNList::allocAndInit();
        if (!isDriverLoaded())
            loadDriver();
        if (isDriverLoaded()) {
            GNList* rates = GNAudioDevice::getSupportedSampleRates();
            for (int32_t i = 0; i < rates->getCount(); ++i) {
                auto* rate = static_cast<GNNumber*>(rates->getObjectAtIndex(i));
                if (rate->getDoubleValue() == driver().client->getSampleRate())
                    _sampleRateCache->addObject(rate);
            }
        }
    }
    return _sampleRateCache;
}

double GNAudioASIODevice::getDefaultSampleRate()
{
    // Works from the cache alone and loads nothing, so it gives the fallback until
    // getSupportedSampleRates() has filled the list.
    GNList* rates = _sampleRateCache;
    if (!rates || rates->getCount() == 0) {
        GNAudioDeviceLog("ASIO: No default sample rate available. Using 44100.");
        return 44100.0;
    }
    for (int32_t i = 0; i < rates->getCount(); ++i)
        if (static_cast<GNNumber*>(rates->getObjectAtIndex(i))->getDoubleValue() == 44100.0)
            return 44100.0;
    return static_cast<GNNumber*>(rates->getLastObject())->getDoubleValue();
}

GNList* GNAudioASIODevice::getSupportedBufferSizes()
{
    // The answer is the server's single size, or an empty list when no driver can be loaded. A
    // load that failed before is not repeated here, thanks to the latch in loadDriver().
    if (!isDriverLoaded())
        loadDriver();
    GNList* sizes = GNList::create();
    if (!isDriverLoaded()) {
        GNLog("ASIO: Cannot load driver to get available buffer sizes");
        return sizes;
    }
    sizes->addObject(GNNumber::createWithInt(driver().client->getBufferSize()));
    return sizes;
}

int32_t GNAudioASIODevice::getDefaultBufferSize()
{
    if (!isDriverLoaded())
        loadDriver();
    if (!isDriverLoaded()) {
        GNLog("ASIO: Cannot load driver to get default buffer");
        return 0;
    }
    const int32_t preferred = driver().client->getBufferSize();
    // Accepts 1 to 16384: 16384 is returned as it is, while 0 and 16385 give 512. The 0 returned
    // above instead means that there is no driver.
    if (preferred < 1 || preferred > 16384) {
        GNLog("ASIO: ASIOGetBufferSize() returned %i as preferred buffer size. Using 512.", preferred);
        return 512;
    }
    return preferred;
}

void GNAudioASIODevice::showDriverControlPanel()
{
    if (!isDriverLoaded())
        loadDriver();
    if (!isDriverLoaded())
        return;
    // The server has no control panel of its own.
    GNLog("Running the ASIO control panel failed. (%i)", -1000);
}

int32_t GNAudioASIODevice::getMaxInputChannelCount()
{
    // May load the driver as a side effect. The counts in the state outlive an unload, so the
    // loaded flag decides whether they still hold.
    if (!isDriverLoaded())
        loadDriver();
    return isDriverLoaded() ? driver().inputChannels : 0;
}

int32_t GNAudioASIODevice::getMaxOutputChannelCount()
{
    if (!isDriverLoaded())
        loadDriver();
    return isDriverLoaded() ? driver().outputChannels : 0;
}

double GNAudioASIODevice::getOutputLatency()
{
    if (!isRunning())
        return GNAudioDevice::getOutputLatency();
    // The server counts latency in frames; dividing by the rate gives seconds, so 512 frames at
    // 48000 Hz are about 0.0107.
    return driver().outputLatency.load(std::memory_order_acquire) / getSampleRate();
}

double GNAudioASIODevice::getInputLatency()
{
    if (!isRunning())
        return GNAudioDevice::getInputLatency();
    return driver().inputLatency.load(std::memory_order_acquire) / getSampleRate();
}

// --- Running ------------------------------------------------------------------------------

void GNAudioASIODevice::run()
{
    // The client is already active since the load, so running only means starting the chain and
    // letting the cycles use it.
    if (!isDriverLoaded())
        return;
    if (isRunning()) {
        GNLog("GNAudioASIODevice::run(): already running.");
        return;
    }
    DriverState& state = driver();
    for (int32_t i = 0; i < state.inputBuffers; ++i)
        GNAudioDeviceLog("ASIO: Initializing %s buffer %i with format %i", "input", i, kFloat32Format);
    // Outputs are numbered on from the inputs: with 2 inputs, the first output is logged as buffer
    // 2.
    for (int32_t i = 0; i < state.outputBuffers; ++i)
        GNAudioDeviceLog("ASIO: Initializing %s buffer %i with format %i", "output", state.inputBuffers + i,
            kFloat32Format);
    // The chain starts before the flag rises; the other way round, a cycle could render through a
    // chain not yet started.
    startChain(this, this);
    _running.store(true, std::memory_order_release);
}

void GNAudioASIODevice::stop()
{
    if (!isRunning())
        return;
    // Lowered first, so that cycles beginning from now on are silent. Taking and releasing the
    // lock then waits for one that had already seen true.
    _running.store(false, std::memory_order_release);
    // The driver keeps calling: a cycle in progress finishes before the
    // chain stops under it.
    lockProcessing();
    unlockProcessing();
    stopChain(this, this);
}

// --- The reset ------------------------------------------------------------------------------

void GNAudioASIODevice::handleNotification(GNNotification* notification)
{
    // Handles the device's own reset request and passes other notifications on to the base class.
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqual(GNAudioASIODeviceGetResetRequestNotification())) {
        // A timer already waiting serves this request as well, since the reset reads the server's
        // values only when it runs.
        if (!_resetTimer)
            _resetTimer = GNSoundFile::startRepeatingTimer(&GNAudioASIODevice::resetFromTimer, this, kResetDelay);
        if (!_resetTimer)
            GNLog("ASIO: No timer for the reset: the driver stays silent until it is loaded again.");
        return;
    }
    GNAudioDevice::handleNotification(notification);
}

void GNAudioASIODevice::resetFromTimer(void* device)
{
    static_cast<GNAudioASIODevice*>(device)->resetDriver();
}

void GNAudioASIODevice::resetDriver()
{
    // Stopping the transport or notifying observers may drop the last other reference; this one
    // keeps the device alive until the end.
    GNRef<GNAudioASIODevice> kept = this;
    // A one-shot timer.
    if (_resetTimer) {
        // Stopped before the work, as the timer repeats and would otherwise start a second reset.
        GNSoundFile::stopRepeatingTimer(_resetTimer);
        _resetTimer.reset();
    }
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Remembered before anything stops. Teardown runs from the transport down to the device and
    // the client, and the restart in the opposite order.
    const bool wasPlaying = manager->isPlaying();
    if (wasPlaying)
        manager->stop();
    const bool wasLoaded = isDriverLoaded();
    // Asked after the transport has stopped, so run() is called below only for a device that was
    // still running at this point.
    const bool wasRunning = isRunning();
    if (wasRunning)
        stop();
    if (wasLoaded)
        unloadDriver();
    // A device that was not loaded is not loaded here either; for it the reset comes down to the
    // notification below.
    if (wasLoaded && !isDriverLoaded())
        loadDriver();
    if (isDriverLoaded() && wasRunning)
        run();
    if (isDriverLoaded() && wasPlaying)
        manager->startPlayback();
    // Sent whether or not the reload succeeded, so observers must ask the device for its state.
    GNNotificationCenter::getDefaultCenter()->postNotification(GNAudioDeviceGetDidChangeConfigurationNotification(),
        this, nullptr, GNPostNow, 0);
    pool->drain();
}
