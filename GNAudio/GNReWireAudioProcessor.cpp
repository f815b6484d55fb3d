/*
 * Plays other programs' audio through the ReWire library, with one processor for each opened
 * device. Opening the subsystem builds the processors and starts an idle timer. On the audio side,
 * readChannels drives a device once per buffer with transport, requested channels and MIDI, then
 * copies out its channels. Events the device returns enter a ring that the timer empties into time
 * manager requests. The class-wide ReWire lock covers driving, buffer changes and closing, while a
 * lock in each processor covers its MIDI queues; where both are held, the ReWire lock is taken
 * first.
 */
#include "GNAudio/GNReWireAudioProcessor.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNReWireAttributes.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNReWireAudioProcessor, GNAudioProcessor) { }

GNString* GNReWireGetHasBusChangesNotification()
{
    return GNString::createStaticWithConstCString("GNReWireHasBusChangesNotification");
}

namespace {

// This program's own family: opening one of them from itself would feed the
// mixer its own output.
constexpr const char* kOwnFamilyPrefix = "Sonavire";

// The class side; the user-interface thread, except the lock, which the
// audio thread tries.
std::atomic<GNLock*> gReWireLock { nullptr };  // made once, never released
GNList* gProcessors = nullptr;                 // retained while the library is open or failed to
bool gLibraryOpen = false;
GNAudioHostTimer* gIdleTimer = nullptr;  // retained
int32_t gFrames = 0;
int32_t gSampleRate = 0;
GNList* gAllMidiChannelNames = nullptr;  // retained; null until asked or after bus changes

// Creation is a plain load and store, so two threads must not make the first call at once.
// readChannels does not use this helper; it loads the pointer and copes with null.
GNLock* reWireLock()
{
    GNLock* lock = gReWireLock.load(std::memory_order_acquire);
    if (!lock) {
        lock = GNLock::allocAndInit().detach();
        gReWireLock.store(lock, std::memory_order_release);
    }
    return lock;
}

// A name field of the library, which need not be terminated.
GNString* nameOfField(const char field[kPlatformReWireNameLength])
{
    return GNString::createWithCStringAndLength(field,
        static_cast<int32_t>(strnlen(field, kPlatformReWireNameLength)));
}

void idleTimerFired(void*)
{
    GNReWireAudioProcessor::idleReWireSubsystem();
}

int compareNames(GNObject* first, GNObject* second, void*)
{
    return first->compare(second);
}

// The inverted comparison sends NaN to 0 along with zero and negative beats. Large values stop at
// 2147483647, because converting a double outside the int32_t range is undefined. Fractions of a
// tick are dropped.
int32_t ticksOfBeat(double beat)
{
    const double ticks = beat * kPlatformReWireTicksPerBeat;
    if (!(ticks > 0.0))
        return 0;
    return ticks >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ticks);
}

GNAudioTimeStamp* stampAtTicks(int32_t ticks)
{
    GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
    stamp->setBeat(static_cast<double>(ticks) / kPlatformReWireTicksPerBeat);
    return stamp;
}

} // namespace

// --- The library --------------------------------------------------------------------

GNList* GNReWireAudioProcessor::openReWireSubsystem()
{
    // Makes the lock before any processor is opened.
    reWireLock();
    // The list also exists after a failed opening, so calling again does not retry.
    // closeReWireSubsystem must drop the list first.
    if (gProcessors)
        return gProcessors;
    gProcessors = GNList::allocAndInit().detach();
    GNAudioDevice* device = GNAudioDevice::getDefaultDevice();
    if (!device)
        return gProcessors;
    const int32_t frames = device->getBufferSize();
    const auto sampleRate = static_cast<int32_t>(device->getSampleRate());
    PlatformReWireLibrary* library = PlatformReWireLibrary::getShared();
    const int32_t result = library->open(sampleRate, frames);
    if (result != PlatformReWireSuccess) {
        if (result == PlatformReWireErrorMixerRunning)
            GNLog("Another ReWize Mixer application is already running");
        else
            GNLog("unable to open ReWire subsystem, error %d", result);
        return gProcessors;
    }
    // Set before the timer starts, because idleReWireSubsystem returns at once while this is
    // false.
    gLibraryOpen = true;
    gFrames = frames;
    gSampleRate = sampleRate;
    gIdleTimer = GNAudioHostTimer::scheduledTimerWithFunction(&idleTimerFired, nullptr, kIdleInterval);
    gIdleTimer->retain();
    int32_t count = 0;
    if (library->getDeviceCount(&count) != PlatformReWireSuccess)
        count = 0;
    // A device that is refused or fails to open is left out, and the loop goes on with the next
    // one.
    for (int32_t index = 0; index < count; ++index)
        if (GNReWireAudioProcessor* processor = openDevice(library, index, sampleRate, frames))
            gProcessors->addObject(processor);
    return gProcessors;
}

bool GNReWireAudioProcessor::isReWireSubsystemOpen()
{
    return gLibraryOpen;
}

GNReWireAudioProcessor* GNReWireAudioProcessor::openDevice(PlatformReWireLibrary* library, int32_t index,
    int32_t sampleRate, int32_t frames)
{
    PlatformReWireDeviceInfo info {};
    if (library->getDeviceInfo(index, &info) != PlatformReWireSuccess)
        return nullptr;
    GNString* name = nameOfField(info.name);
    if (name->hasPrefix(GNString::createStaticWithConstCString(kOwnFamilyPrefix)))
        return nullptr;
    // The channel count later indexes the info's name array and the output record's buffer
    // pointers, so a device outside the range is rejected before it is opened.
    if (info.channelCount < 0 || info.channelCount > kReWireAudioChannelCount) {
        GNLog("ignoring ReWireDevice '%s' with %d channels", name->getCString(), info.channelCount);
        return nullptr;
    }
    int32_t handle = 0;
    const int32_t result = library->openDevice(index, &handle);
    if (result != PlatformReWireSuccess) {
        GNLog("unable to open ReWireDevice '%s', error %d", name->getCString(), result);
        return nullptr;
    }
    // Held through the setup, because setUpFromDeviceInfo fills the drive records and allocates
    // the channel buffers that readChannels uses under the same lock.
    GNLock* lock = reWireLock();
    lock->lock();
    GNReWireAudioProcessor* processor = GNReWireAudioProcessor::create();
    processor->setUpFromDeviceInfo(info, handle, sampleRate, frames);
    lock->unlock();
    return processor;
}

bool GNReWireAudioProcessor::setUpFromDeviceInfo(const PlatformReWireDeviceInfo& info, int32_t handle,
    int32_t sampleRate, int32_t frames)
{
    _deviceHandle = handle;
    _deviceName = nameOfField(info.name);
    _deviceChannelCount = info.channelCount;
    // The base versions are called on purpose by name: this class's own setters take the ReWire
    // lock, which openDevice already holds, and would also look at the library's audio settings.
    GNAudioProcessor::setBufferSize(frames);
    GNAudioProcessor::setSampleRate(sampleRate);
    // The device supplies this number, so it is bounded before it sizes an allocation; a negative
    // one becomes 0.
    _outputEventCapacity = std::clamp(info.outputEventCapacity, 0, kMaximumOutputEventCapacity);
    // Must exist before allocateChannelBuffers runs, since that method writes the channel pointers
    // into the output record only when there is one.
    _attributes = new GNReWireAttributes(kInputEventCapacity, _outputEventCapacity);
    _isDeviceOpen = true;
    for (int32_t c = 0; c < _deviceChannelCount; ++c) {
        _channelNames->addObject(nameOfField(info.channelNames[c]));
        // One bit stands for two neighbouring channels: channels 4 and 5 both map to bit 2.
        if (PlatformReWireIsBitSet(info.stereoPairs, c / 2))
            PlatformReWireSetBit(_stereoPairs, c / 2);
    }
    allocateChannelBuffers(frames);
    PlatformReWireDriveInput& input = _attributes->input;
    input.playPosition = 0;
    input.frames = frames;
    // Tempo is carried in thousandths of a beat per minute, so this is 120. It and the 4/4
    // signature hold until process finds valid values in the time environment.
    input.tempo = 120000;
    input.signatureNumerator = 4;
    input.signatureDenominator = 4;
    input.loopStart = 0;
    input.loopEnd = 0;
    input.loopOn = 0;
    return true;
}

bool GNReWireAudioProcessor::closeReWireSubsystem()
{
    // Covers an opening that failed or found no audio device. Dropping the list lets the next
    // openReWireSubsystem try again.
    if (!gLibraryOpen) {
        if (gProcessors) {
            gProcessors->release();
            gProcessors = nullptr;
        }
        return true;
    }
    PlatformReWireLibrary* library = PlatformReWireLibrary::getShared();
    GNLock* lock = reWireLock();
    // While this is held, readChannels fails its tryLock and writes silence, so no device is
    // driven while it is being closed.
    lock->lock();
    bool closed = true;
    // Runs from the end so that removing an entry does not shift those still to be visited. If a
    // device refuses, the ones closed so far are gone from the list and the rest stay open; a
    // later call carries on from there.
    for (int32_t i = gProcessors->getCount() - 1; closed && i >= 0; --i) {
        auto* processor = static_cast<GNReWireAudioProcessor*>(gProcessors->getObjectAtIndex(i));
        if (library->isPanelAppLaunched(processor->_deviceHandle)) {
            const int32_t result = library->quitPanelApp(processor->_deviceHandle);
            if (result != PlatformReWireSuccess) {
                GNLog("unable to quit panel application, error %d", result);
                closed = false;
                break;
            }
        }
        if (!library->isCloseDeviceOK(processor->_deviceHandle)
            || library->closeDevice(processor->_deviceHandle) != PlatformReWireSuccess) {
            closed = false;
            break;
        }
        // Someone else may still retain the processor. With this cleared, process returns early
        // and readChannels delivers zeros.
        processor->_isDeviceOpen = false;
        gProcessors->removeObjectAtIndex(i);
    }
    // The library itself is closed only after every device has been closed.
    if (closed && (!library->isCloseOK() || library->close() != PlatformReWireSuccess))
        closed = false;
    lock->unlock();
    // On refusal the library still counts as open and the timer keeps running, so the remaining
    // devices are still served.
    if (!closed)
        return false;
    gLibraryOpen = false;
    if (gIdleTimer) {
        gIdleTimer->invalidate();
        gIdleTimer->release();
        gIdleTimer = nullptr;
    }
    gProcessors->release();
    gProcessors = nullptr;
    if (gAllMidiChannelNames) {
        gAllMidiChannelNames->release();
        gAllMidiChannelNames = nullptr;
    }
    return true;
}

// The timer's work in two stages. Under the ReWire lock it handles bus changes, or drives programs
// that have no enabled channel; then, with the lock released, it works the queued events. Both
// stages walk a copy of the processor list, which also keeps the processors alive until the end.
void GNReWireAudioProcessor::idleReWireSubsystem()
{
    if (!gLibraryOpen)
        return;
    PlatformReWireLibrary* library = PlatformReWireLibrary::getShared();
    library->idle();
    // The events of the processors are worked outside the lock: they become
    // requests, which never reach back into the library.
    GNRef<GNList> processors = GNList::createWithList(gProcessors);
    GNLock* lock = reWireLock();
    // If the lock is taken, this stage is skipped and tried again at the next tick; queued events
    // are worked either way.
    if (lock->tryLock()) {
        for (int32_t i = 0; i < processors->getCount(); ++i) {
            auto* processor = static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(i));
            if (processor->hasEnabledChannel()) {
                PlatformReWireEventInfo info {};
                // The flag is cleared only after the library has answered, so a failed query is
                // repeated on the next tick.
                if (processor->_busChangesPending.load(std::memory_order_acquire)
                    && library->getEventInfo(processor->_deviceHandle, &info) == PlatformReWireSuccess) {
                    processor->_busChangesPending.store(false, std::memory_order_release);
                    processor->_namesDirty.store(true, std::memory_order_release);
                    // The queues are keyed by bus and channel, which may mean something else after
                    // the change. Clients must ask for their queues again, and the notification
                    // below tells them when.
                    processor->dropMidiQueues();
                    if (gAllMidiChannelNames) {
                        gAllMidiChannelNames->release();
                        gAllMidiChannelNames = nullptr;
                    }
                    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
                        GNReWireGetHasBusChangesNotification(), processor);
                }
            } else {
                // Without a listening track the program still runs.
                processor->drive(-1, 0);
                processor->takeOutputEvents();
            }
        }
        lock->unlock();
    }
    for (int32_t i = 0; i < processors->getCount(); ++i)
        static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(i))->workPendingEvents();
}

// Builds the sorted list once and keeps it until a bus change or the closing of the subsystem.
// Only processors with an enabled channel at that time contribute. The list belongs to the class,
// so a caller that needs it longer must retain it.
GNList* GNReWireAudioProcessor::getAllMidiChannelNames()
{
    if (gAllMidiChannelNames)
        return gAllMidiChannelNames;
    GNList* names = GNList::allocAndInit().detach();
    if (gProcessors)
        for (int32_t i = 0; i < gProcessors->getCount(); ++i) {
            auto* processor = static_cast<GNReWireAudioProcessor*>(gProcessors->getObjectAtIndex(i));
            if (!processor->hasEnabledChannel())
                continue;
            GNList* values = processor->getMidiChannelNames()->getObjects();
            for (int32_t n = 0; n < values->getCount(); ++n)
                names->addObject(values->getObjectAtIndex(n));
        }
    names->sortUsingFunction(&compareNames, nullptr);
    gAllMidiChannelNames = names;
    return names;
}

// Finds the processor from the device name that ends each MIDI channel name. The longest match
// wins: with devices "Synth" and "Big Synth", a name ending in "- Big Synth" fits both, and the
// 9-character name is chosen over the 5-character one.
GNMidiQueue* GNReWireAudioProcessor::getMidiQueueForName(GNString* name)
{
    if (!name || !gProcessors)
        return nullptr;
    GNReWireAudioProcessor* best = nullptr;
    for (int32_t i = 0; i < gProcessors->getCount(); ++i) {
        auto* processor = static_cast<GNReWireAudioProcessor*>(gProcessors->getObjectAtIndex(i));
        if (!processor->hasEnabledChannel() || !processor->_deviceName || !name->hasSuffix(processor->_deviceName))
            continue;
        if (!best || processor->_deviceName->getLength() > best->_deviceName->getLength())
            best = processor;
    }
    return best ? best->queueForName(name) : nullptr;
}

// Needs an exact match and returns the first one, or null. The result is not retained for the
// caller.
GNReWireAudioProcessor* GNReWireAudioProcessor::getProcessorWithDeviceName(GNString* deviceName)
{
    if (!deviceName || !gProcessors)
        return nullptr;
    GNLock* lock = reWireLock();
    lock->lock();
    GNReWireAudioProcessor* found = nullptr;
    for (int32_t i = 0; i < gProcessors->getCount() && !found; ++i) {
        auto* processor = static_cast<GNReWireAudioProcessor*>(gProcessors->getObjectAtIndex(i));
        if (processor->_deviceName && processor->_deviceName->isEqual(deviceName))
            found = processor;
    }
    lock->unlock();
    return found;
}

// --- The processor ---------------------------------------------------------------------

GNReWireAudioProcessor::GNReWireAudioProcessor() = default;

GNReWireAudioProcessor::~GNReWireAudioProcessor()
{
    delete _attributes;
}

void GNReWireAudioProcessor::initObject()
{
    GNAudioProcessor::initObject();
    _channelNames = GNList::create();
    _processorLock = GNLock::create();
    _midiChannelNames = GNDictionary::create();
}

void GNReWireAudioProcessor::releaseObjects()
{
    // Must come before the processor lock is reset, because dropMidiQueues returns without
    // releasing anything once that lock is gone.
    dropMidiQueues();
    _midiChannelNames.reset();
    _channelNames.reset();
    _processorLock.reset();
    _deviceName.reset();
    GNAudioProcessor::releaseObjects();
}

GNString* GNReWireAudioProcessor::getName()
{
    return _deviceName ? _deviceName.get() : GNAudioProcessor::getName();
}

GNString* GNReWireAudioProcessor::getChannelName(int32_t index)
{
    if (!_channelNames || index < 0 || index >= _channelNames->getCount())
        return nullptr;
    return static_cast<GNString*>(_channelNames->getObjectAtIndex(index));
}

// The flags are packed 32 to a word: index 37 is bit 5 of word 1. The atomic or/and changes one
// bit without losing a change another thread makes to the same word.
void GNReWireAudioProcessor::setChannelEnabled(int32_t index, bool enabled)
{
    GN_ASSERT(index >= 0 && index < kReWireAudioChannelCount);
    const uint32_t bit = 1u << (index & 31);
    if (enabled)
        _enabledChannels[static_cast<size_t>(index >> 5)].fetch_or(bit, std::memory_order_acq_rel);
    else
        _enabledChannels[static_cast<size_t>(index >> 5)].fetch_and(~bit, std::memory_order_acq_rel);
}

bool GNReWireAudioProcessor::isChannelEnabled(int32_t index) const
{
    GN_ASSERT(index >= 0 && index < kReWireAudioChannelCount);
    return (_enabledChannels[static_cast<size_t>(index >> 5)].load(std::memory_order_acquire) >> (index & 31)) & 1u;
}

// Also sets bits beyond the device's own channels. That has no effect on driving, which looks only
// at indexes below _deviceChannelCount.
void GNReWireAudioProcessor::enableAllChannels(bool enabled)
{
    for (auto& word : _enabledChannels)
        word.store(enabled ? ~0u : 0u, std::memory_order_release);
}

bool GNReWireAudioProcessor::hasEnabledChannel() const
{
    for (const auto& word : _enabledChannels)
        if (word.load(std::memory_order_acquire))
            return true;
    return false;
}

// Both channels of a pair give the same answer, as the index is halved. An index outside the range
// gives false here, whereas isChannelEnabled asserts.
bool GNReWireAudioProcessor::isStereoChannelActive(int32_t index)
{
    if (index < 0 || index >= kReWireAudioChannelCount)
        return false;
    return PlatformReWireIsBitSet(_stereoPairs, index / 2);
}

bool GNReWireAudioProcessor::isPanelAppLaunched()
{
    return _isDeviceOpen && PlatformReWireLibrary::getShared()->isPanelAppLaunched(_deviceHandle);
}

void GNReWireAudioProcessor::launchPanelApp()
{
    if (!_isDeviceOpen || isPanelAppLaunched())
        return;
    const int32_t result = PlatformReWireLibrary::getShared()->launchPanelApp(_deviceHandle);
    if (result != PlatformReWireSuccess)
        GNLog("unable to launch panel application, error %d", result);
}

// Running and stopping need no work here: the device is driven from readChannels and from the idle
// timer.
void GNReWireAudioProcessor::run() { }
void GNReWireAudioProcessor::stop() { }
void GNReWireAudioProcessor::prepareToRun() { }
void GNReWireAudioProcessor::releaseBuffers() { }

// Replaces the sample storage and then renews the raw pointers in the output record, which the
// assignment may have left pointing at freed memory. Callers hold the ReWire lock, so no drive or
// copy can be using the old buffers. Entries past the device's channels become null.
void GNReWireAudioProcessor::allocateChannelBuffers(int32_t frames)
{
    frames = std::max(frames, 1);
    _channelBuffers.assign(static_cast<size_t>(_deviceChannelCount), std::vector<float>(static_cast<size_t>(frames)));
    _channelBufferFrames = frames;
    if (!_attributes)
        return;
    for (int32_t c = 0; c < kReWireAudioChannelCount; ++c)
        _attributes->output.channelBuffers[c] = c < _deviceChannelCount ? _channelBuffers[static_cast<size_t>(c)].data()
                                                                         : nullptr;
}

void GNReWireAudioProcessor::setSampleRate(double sampleRate)
{
    GNLock* lock = reWireLock();
    lock->lock();
    GNAudioProcessor::setSampleRate(sampleRate);
    const auto rate = static_cast<int32_t>(sampleRate);
    // The rate is shared by the whole library, so when several processors are given the same new
    // rate, only the first call reaches it.
    if (gLibraryOpen && rate != gSampleRate) {
        gSampleRate = rate;
        const int32_t result = PlatformReWireLibrary::getShared()->setAudioInfo(gSampleRate, gFrames);
        if (result != PlatformReWireSuccess)
            GNLog("unable to set audioInfo(sampleRate %d, sampleFrames %d), error %d", gSampleRate, gFrames, result);
    }
    lock->unlock();
}

void GNReWireAudioProcessor::setBufferSize(int32_t frames)
{
    GNLock* lock = reWireLock();
    lock->lock();
    // The second test covers buffers that are smaller than the size the base class already
    // reports.
    if (frames != getBufferSize() || frames > _channelBufferFrames) {
        GNAudioProcessor::setBufferSize(frames);
        allocateChannelBuffers(frames);
    }
    if (gLibraryOpen && frames != gFrames) {
        gFrames = frames;
        const int32_t result = PlatformReWireLibrary::getShared()->setAudioInfo(gSampleRate, gFrames);
        if (result != PlatformReWireSuccess)
            GNLog("unable to set audioInfo(sampleRate %d, sampleFrames %d), error %d", gSampleRate, gFrames, result);
    }
    lock->unlock();
}

// --- One buffer ---------------------------------------------------------------------------

void GNReWireAudioProcessor::readChannels(float* const* buffers, int32_t firstChannel, int32_t channelCount,
    int32_t frameCount) noexcept
{
    // May be null if the lock has not been made yet; the channels are then filled with zeros.
    GNLock* lock = gReWireLock.load(std::memory_order_acquire);
    // The audio thread must not wait for the user interface, so a taken lock costs one silent
    // buffer instead of a delay.
    const bool locked = lock && lock->tryLock();
    // Several calls may read different channels of one buffer. Process recognizes the repeated
    // time stamp and returns early, so they all copy from the same drive.
    if (locked)
        process(nullptr, nullptr, frameCount);
    for (int32_t c = 0; c < channelCount; ++c) {
        float* buffer = buffers[c];
        if (!buffer)
            continue;
        const int32_t channel = firstChannel + c;
        // A channel the device lacks copies nothing and is zeroed entirely. For one it has, a
        // request for 512 frames against buffers of 256 copies 256 and zeroes the other 256.
        const int32_t copied = locked && _isDeviceOpen && channel >= 0 && channel < _deviceChannelCount
            ? std::min(frameCount, _channelBufferFrames)
            : 0;
        if (copied > 0)
            std::memcpy(buffer, _channelBuffers[static_cast<size_t>(channel)].data(),
                sizeof(float) * static_cast<size_t>(copied));
        if (frameCount > copied)
            std::memset(buffer + copied, 0, sizeof(float) * static_cast<size_t>(frameCount - copied));
    }
    // Kept until the copies are done, since setBufferSize could otherwise replace the buffers
    // halfway through.
    if (locked)
        lock->unlock();
}

// Fills the input record from the time manager and drives the device once for the current time
// stamp. The buffer arguments are ignored: the result stays in _channelBuffers for readChannels to
// copy. The ReWire lock must be held.
void GNReWireAudioProcessor::process(float**, float**, int32_t frameCount)
{
    if (!_isDeviceOpen || !_attributes)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNAudioTimeStamp* stamp = manager->getCurrentTimeStamp();
    // Without a stamp there is no position to send, so old samples are cleared instead of being
    // heard again.
    if (!stamp) {
        clearChannels(_channelBufferFrames, false);
        return;
    }
    // A buffer is known by its system time and, where the device counts
    // them, its sample index: a device rendering faster than real time may
    // stamp every buffer with one system time.
    const bool hasTime = stamp->isSystemTimeValid();
    const double systemTime = hasTime ? stamp->getSystemTime() : 0.0;
    const bool hasIndex = stamp->isSampleIndexValid();
    const int64_t sampleIndex = hasIndex ? stamp->getSampleIndex() : 0;
    // Both time and index must match the previous buffer. A stamp with no valid system time does
    // not count as a repeat, so each call with one drives the device.
    if (_hasLastSystemTime && hasTime && systemTime == _lastSystemTime && hasIndex == _hasLastSampleIndex
        && sampleIndex == _lastSampleIndex)
        return;
    const int32_t frames = std::min(std::max(frameCount, 0), _channelBufferFrames);

    PlatformReWireDriveInput& input = _attributes->input;
    double beat = 0.0;
    // The beat comes from the first source that has one: the stamp, the manager's conversion of
    // the stamp, the start of the play range, and finally 0. A converted beat is written back to
    // the stamp.
    if (stamp->isBeatValid()) {
        beat = stamp->getBeat();
    } else if (manager->getBeatOfStamp(stamp, &beat)) {
        stamp->setBeat(beat);
    } else if (!manager->getBeatOfStamp(manager->getPlayRangeStart(), &beat)) {
        beat = 0.0;
    }
    const int32_t ticks = ticksOfBeat(beat);
    input.playPosition = ticks;
    if (GNAudioTimeEnvironment* environment = manager->getTimeEnvironment()) {
        // A tempo of 128.5 is sent as 128500. When the environment has no valid tempo, the
        // previous one stays in the record.
        if (environment->isTempoValid())
            input.tempo = static_cast<int32_t>(std::lround(environment->getTempo() * 1000.0));
        if (environment->isSignatureValid())
            environment->getSignature(&input.signatureNumerator, &input.signatureDenominator);
    }
    // A loop end that cannot be converted to beats keeps its value from the earlier buffer.
    double loopBeat = 0.0;
    if (manager->getBeatOfStamp(manager->getCycleStart(), &loopBeat))
        input.loopStart = ticksOfBeat(loopBeat);
    if (manager->getBeatOfStamp(manager->getCycleStop(), &loopBeat))
        input.loopEnd = ticksOfBeat(loopBeat);
    input.loopOn = manager->getCycleMode() == 1 ? 1 : 0;

    if (manager->isPlaying()) {
        // Clearing the flag makes the next drive report a fresh start, as it does after a stop.
        if (ticks < _lastPlayPosition)
            _isPlaying = false;  // a jump back: the program starts again
        drive(1, frames);
    } else {
        drive(0, frames);
    }
    takeOutputEvents();
    // Remembered only after a drive, so the early return for a missing stamp leaves the repeat
    // test unchanged.
    _lastSystemTime = systemTime;
    _hasLastSystemTime = hasTime;
    _lastSampleIndex = sampleIndex;
    _hasLastSampleIndex = hasIndex;
    _lastPlayPosition = ticks;
}

// Runs the library for one block. A playMode of 1 plays and 0 is stopped, both requesting the
// enabled channels; -1 is stopped and requests none. The caller must hold the ReWire lock, as both
// records are reused on each call.
void GNReWireAudioProcessor::drive(int32_t playMode, int32_t frames) noexcept
{
    PlatformReWireDriveInput& input = _attributes->input;
    PlatformReWireDriveOutput& output = _attributes->output;
    std::fill(std::begin(input.requestedChannels), std::end(input.requestedChannels), 0u);
    if (playMode < 1) {
        _isPlaying = false;
        input.playMode = 0;
    } else {
        // The exchange yields 2 for the first playing block after a stop or restart and 1 for
        // those that follow. It is atomic because workPendingEvents clears the flag without the
        // ReWire lock.
        input.playMode = _isPlaying.exchange(true, std::memory_order_acq_rel) ? 1 : 2;
    }
    if (playMode >= 0)
        for (int32_t c = 0; c < _deviceChannelCount; ++c)
            if (isChannelEnabled(c))
                PlatformReWireSetBit(input.requestedChannels, c);
    input.playPosition = std::max(input.playPosition, 0);
    input.loopStart = std::max(input.loopStart, 0);
    input.loopEnd = std::max(input.loopEnd, 0);
    input.frames = frames;
    input.eventCount = 0;
    // Cleared before the call so that a bit left from the last block cannot make an unserved
    // channel look filled.
    std::fill(std::begin(output.servedChannels), std::end(output.servedChannels), 0u);
    output.eventCount = 0;
    // Zero frames must not get through: collectMidiEvents clamps to frames - 1, and an upper bound
    // of -1 below the lower bound 0 is undefined for std::clamp.
    if (frames > 0)
        collectMidiEvents(frames);

    bool succeeded = false;
    // The method is noexcept, so an exception leaving the library call would end the program. It
    // is treated as a failed drive.
    try {
        succeeded = PlatformReWireLibrary::getShared()->driveAudio(_deviceHandle, &input, &output)
            == PlatformReWireSuccess;
    } catch (...) {
        succeeded = false;
    }
    // After success only channels the device did not serve are zeroed; after failure all of them
    // are, so stale audio is not repeated.
    clearChannels(_channelBufferFrames, succeeded);
    if (!succeeded)
        output.eventCount = 0;
}

// Moves due MIDI events from the queues into the input record. If the user-interface thread holds
// the processor lock, the events stay queued for a later buffer instead of making the audio thread
// wait.
void GNReWireAudioProcessor::collectMidiEvents(int32_t frames) noexcept
{
    if (!_processorLock || !_processorLock->tryLock())
        return;
    GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getCurrentTimeStamp();
    if (!_midiQueues.empty() && stamp && stamp->isSystemTimeValid()) {
        PlatformReWireDriveInput& input = _attributes->input;
        const double start = stamp->getSystemTime();
        const double rate = getSampleRate();
        for (MidiQueueEntry& entry : _midiQueues) {
            // Order is checked within one queue and one buffer, so the mark starts again at 0 for
            // each.
            entry.lastOffset = 0.0;
            // A full record leaves the rest queued for the next buffer.
            while (input.eventCount < input.eventCapacity) {
                double time = 0.0;
                GNMidiComponent* source = nullptr;
                GNMidiEvent* event = entry.queue->dequeueEventForAudioThread(&time, &source);
                if (!event)
                    break;
                // Turns the event's time into a frame of this block. At 48000 Hz an event 1/128
                // second after the start gives 375; a late one gives 0, and one beyond a 512-frame
                // block gives 511.
                const double offset = std::clamp(std::floor((time - start) * rate), 0.0, static_cast<double>(frames - 1));
                if (offset < entry.lastOffset) {
                    GNLog("ignoring midi event @ sampleframe %d lastSampleFrame %d", static_cast<int32_t>(offset),
                        static_cast<int32_t>(entry.lastOffset));
                    continue;
                }
                entry.lastOffset = offset;
                // These events have already left the queue, so they are dropped without using a
                // place in the record.
                if (event->isSystemExclusive() || event->isSystemMessage())
                    continue;
                PlatformReWireEvent& out = input.events[input.eventCount++];
                out = {};
                out.type = PlatformReWireEventMidi;
                // Undoes the key built in getMidiChannelNames: 37 is bus 2 and channel 5.
                out.bus = static_cast<uint8_t>(entry.key >> 4);
                out.channel = static_cast<uint8_t>(entry.key & 15);
                // Only the message type is kept, 0x93 becoming 0x90, because the channel is
                // determined by the queue and not by the event.
                out.status = static_cast<uint8_t>(event->getStatus() & 0xF0);
                out.data1 = event->getParameter1();
                out.data2 = event->getParameter2();
            }
        }
    }
    _processorLock->unlock();
}

// With onlyUnserved set, channels marked in the output record keep their samples. The length is
// capped at the allocated frames.
void GNReWireAudioProcessor::clearChannels(int32_t frames, bool onlyUnserved) noexcept
{
    for (int32_t c = 0; c < _deviceChannelCount; ++c) {
        if (onlyUnserved && PlatformReWireIsBitSet(_attributes->output.servedChannels, c))
            continue;
        std::memset(_channelBuffers[static_cast<size_t>(c)].data(), 0,
            sizeof(float) * static_cast<size_t>(std::min(frames, _channelBufferFrames)));
    }
}

// The writing side of the event ring. It relies on a single writer at a time, which the ReWire
// lock held by its callers provides. Bus changes bypass the ring and only raise a flag, so several
// of them merge into one.
void GNReWireAudioProcessor::takeOutputEvents() noexcept
{
    PlatformReWireDriveOutput& output = _attributes->output;
    if (!hasEnabledChannel())
        return;
    // The count comes from the device, so it is limited to the buffer's capacity before it is used
    // as a loop bound.
    const int32_t count = std::clamp(output.eventCount, 0, output.eventCapacity);
    if (count != output.eventCount)
        GNLog("ReWire device claims %d events in room for %d", output.eventCount, output.eventCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const PlatformReWireEvent& event = output.events[i];
        if (event.type == PlatformReWireEventBusesChanged) {
            _busChangesPending.store(true, std::memory_order_release);
            continue;
        }
        // The range test depends on the order of the event type constants: everything from
        // Reposition to Stop is passed on.
        if (event.type < PlatformReWireEventReposition || event.type > PlatformReWireEventStop)
            continue;
        // The indexes count upward without being reduced, and their unsigned difference is the
        // number of waiting events. It stays right across the wrap: write 3 and read 4294967294
        // give 5.
        const uint32_t write = _pendingWrite.load(std::memory_order_relaxed);
        if (write - _pendingRead.load(std::memory_order_acquire) >= kPendingEventCapacity)
            break;  // the timer has not kept up; the program sends its state again
        _pendingEvents[write % kPendingEventCapacity] = event;
        // Published only after the event is stored, so the reader does not see an index for a slot
        // that is still being filled.
        _pendingWrite.store(write + 1, std::memory_order_release);
    }
    // Emptied so that the same events are not queued a second time.
    output.eventCount = 0;
}

// The reading side of the ring, on the idle timer. It handles what was written up to the moment it
// starts; later events wait for the next tick.
void GNReWireAudioProcessor::workPendingEvents()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    uint32_t read = _pendingRead.load(std::memory_order_relaxed);
    const uint32_t write = _pendingWrite.load(std::memory_order_acquire);
    for (; read != write; ++read) {
        // Copied before the read index moves on, because the audio thread may reuse the slot from
        // then on.
        const PlatformReWireEvent event = _pendingEvents[read % kPendingEventCapacity];
        _pendingRead.store(read + 1, std::memory_order_release);
        switch (event.type) {
        case PlatformReWireEventReposition:
            // While playing, the move is made as stop, new range and play, in that order. Clearing
            // _isPlaying makes the next playing drive report a start to the program.
            if (manager->isPlaying()) {
                manager->requestStop();
                manager->requestPlayRange(stampAtTicks(std::max(event.position, 0)), nullptr);
                manager->requestPlay(GNAudioTimeManager::PlayModeAsynchronous);
                _isPlaying = false;
            } else {
                manager->requestPlayRange(stampAtTicks(std::max(event.position, 0)), nullptr);
            }
            break;
        case PlatformReWireEventSignature:
            manager->requestSignature(event.data1, event.data2);
            break;
        case PlatformReWireEventTempo:
            // Reverses the scaling used for the input record: 128500 becomes 128.5.
            manager->requestTempo(event.value / 1000.0);
            break;
        case PlatformReWireEventLoop:
            manager->requestCycle(stampAtTicks(std::max(event.position, 0)), stampAtTicks(std::max(event.value, 0)),
                event.flag ? 1 : 0);
            break;
        case PlatformReWireEventPlay:
            manager->requestPlay(GNAudioTimeManager::PlayModeAsynchronous);
            break;
        case PlatformReWireEventStop:
            manager->requestStop();
            break;
        default:
            break;
        }
    }
}

// --- MIDI names and queues (user-interface thread) -----------------------------------------------

GNDictionary* GNReWireAudioProcessor::getMidiChannelNames()
{
    // The stored names are returned while they are current, and also once the device is closed,
    // when the library can no longer be asked.
    if (!_namesDirty.load(std::memory_order_acquire) || !_isDeviceOpen)
        return _midiChannelNames;
    PlatformReWireLibrary* library = PlatformReWireLibrary::getShared();
    GNDictionary* names = GNDictionary::create();
    GNLock* lock = reWireLock();
    lock->lock();
    PlatformReWireEventInfo info {};
    if (library->getEventInfo(_deviceHandle, &info) == PlatformReWireSuccess) {
        for (int32_t bus = 0; bus < kPlatformReWireBusCount; ++bus) {
            if (!PlatformReWireIsBitSet(info.usedBuses, bus))
                continue;
            char busField[kPlatformReWireNameLength] = {};
            if (library->getEventBusName(_deviceHandle, bus, busField) != PlatformReWireSuccess)
                continue;
            GNString* busName = nameOfField(busField);
            for (int32_t channel = 0; channel < 16; ++channel) {
                char channelField[kPlatformReWireNameLength] = {};
                if (library->getEventChannelName(_deviceHandle, bus, channel, channelField) != PlatformReWireSuccess)
                    continue;
                GNString* channelName = nameOfField(channelField);
                // Channels without a name are left out, so they cannot be selected by name either.
                if (channelName->getLength() == 0)
                    continue;
                // Bus "A", channel name "Bass", channel 3 and device "Synth" give "A Bass Channel
                // 3 - Synth". The device name must stay last, since getMidiQueueForName matches on
                // the ending.
                GNString* entry = busName->getLength() > 0
                    ? GNString::createWithFormat("%s %s Channel %d - %s", busName->getCString(),
                          channelName->getCString(), channel, _deviceName->getCString())
                    : GNString::createWithFormat("%s Channel %d - %s", channelName->getCString(), channel,
                          _deviceName->getCString());
                // The shift binds before the or, so channel 5 on bus 2 gets key 37. The channel
                // takes the low four bits.
                names->setObjectForKey(entry, GNNumber::createWithInt(channel | bus << 4));
            }
        }
    }
    lock->unlock();
    _namesDirty.store(false, std::memory_order_release);
    // The ReWire lock has been released by now; this one only covers swapping in the new
    // dictionary.
    _processorLock->lock();
    _midiChannelNames = names;
    _processorLock->unlock();
    // Existing queues carry keys from the old names, so they are discarded and made again on
    // demand.
    dropMidiQueues();
    return _midiChannelNames;
}

// Looks up the key of the name and returns its queue, making one at first use. The names are
// fetched before the lock is taken, because a refresh takes the same lock itself. The queue is
// borrowed: it lasts until dropMidiQueues unless the caller retains it.
GNMidiQueue* GNReWireAudioProcessor::queueForName(GNString* name)
{
    GNDictionary* names = getMidiChannelNames();
    GNList* keys = names->getKeysForObject(name);
    if (!keys || keys->getCount() == 0)
        return nullptr;
    const int32_t key = static_cast<GNNumber*>(keys->getObjectAtIndex(0))->getIntValue();
    _processorLock->lock();
    GNMidiQueue* found = nullptr;
    for (const MidiQueueEntry& entry : _midiQueues)
        if (entry.key == key)
            found = entry.queue;
    if (!found) {
        // The entry owns the reference detached here, and dropMidiQueues releases it.
        found = GNMidiQueue::allocAndInit().detach();
        _midiQueues.push_back({ key, found, 0.0 });
    }
    _processorLock->unlock();
    return found;
}

// Takes the entries out under the lock and releases them after it, so the lock is held only for a
// swap. Since collectMidiEvents dequeues under the same lock, no queue is released while the audio
// thread is reading it.
void GNReWireAudioProcessor::dropMidiQueues()
{
    if (!_processorLock)
        return;
    std::vector<MidiQueueEntry> dropped;
    _processorLock->lock();
    dropped.swap(_midiQueues);
    _processorLock->unlock();
    for (MidiQueueEntry& entry : dropped)
        entry.queue->release();
}
