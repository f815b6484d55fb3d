/*
 * Renders the audio chain in real time from a periodic timer and records the result as a sound
 * file, a table of buffer times and a list of keys. run opens the files and starts the clock; each
 * tick renders the buffers that are due and puts samples and time lines into rings, which
 * writeRenderedBuffers empties from a timer and at a stop. The two sides meet in the line ring:
 * the clock's thread advances _filledLines and the writer advances _writtenLines. The clock has to
 * stop before the files close, because a tick uses the open file.
 */
#include "GNAudio/GNAudioClockedNullDevice.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformClock.h"
#include "Platform/PlatformPeriodicTimer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

GN_DEFINE_CLASS(GNAudioClockedNullDevice, GNAudioNullDevice) { }

namespace {

constexpr int kTimeCriticalPriority = 63;
constexpr int32_t kPoolCapacity = 8192;
// How often the device's own timer writes the rings out.
constexpr double kWriteInterval = 0.1;

std::atomic<GNAudioClockedNullDevice*> gEnvironmentDevice { nullptr };

} // namespace

GNAudioClockedNullDevice::GNAudioClockedNullDevice() = default;

GNAudioClockedNullDevice::~GNAudioClockedNullDevice()
{
    delete[] _lines;
}

GNAudioClockedNullDevice* GNAudioClockedNullDevice::createWithRenderPath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "path");
    GNOwned<GNAudioClockedNullDevice> device = GNAudioClockedNullDevice::allocAndInit();
    device->_renderPath = path;
    device->setSampleRate(kSampleRate);
    device->setBufferSize(kBufferSize);
    return device.autorelease();
}

void GNAudioClockedNullDevice::registerFromEnvironment()
{
    if (gEnvironmentDevice.load(std::memory_order_acquire))
        return;
    const char* path = std::getenv("GN_AUDIO_RENDER");
    if (!path || !*path)
        return;
    GNAudioClockedNullDevice* device
        = createWithRenderPath(GNFilePath::createWithPosixPath(GNString::createWithCStringInEncoding(path,
            GNStringEncodingUTF8)));
    // Registered for the life of the process, as the hardware devices are.
    device->retain();
    registerDevice(device);
    // Published last, with release order, so that a thread that reads a pointer here finds the
    // device made, retained and registered.
    gEnvironmentDevice.store(device, std::memory_order_release);
}

GNAudioClockedNullDevice* GNAudioClockedNullDevice::getEnvironmentDevice()
{
    return gEnvironmentDevice.load(std::memory_order_acquire);
}

void GNAudioClockedNullDevice::releaseObjects()
{
    // The clock goes first: a tick still rendering would use the render file and the line ring
    // while closeFiles completes them.
    stopClock();
    closeFiles();
    _renderPath.reset();
    GNAudioNullDevice::releaseObjects();
}

GNString* GNAudioClockedNullDevice::getName()
{
    return GNString::createStaticWithConstCString("Render Clock");
}

GNList* GNAudioClockedNullDevice::getSupportedSampleRates()
{
    return GNList::createWithObjects(GNNumber::createWithDouble(kSampleRate));
}

double GNAudioClockedNullDevice::getDefaultSampleRate()
{
    return kSampleRate;
}

GNList* GNAudioClockedNullDevice::getSupportedBufferSizes()
{
    return GNList::createWithObjects(GNNumber::createWithInt(kBufferSize));
}

int32_t GNAudioClockedNullDevice::getDefaultBufferSize()
{
    return kBufferSize;
}

bool GNAudioClockedNullDevice::isProcessingOffline()
{
    return false;
}

GNFilePath* GNAudioClockedNullDevice::getTimeTablePath()
{
    if (!_renderPath)
        return nullptr;
    return GNFilePath::createWithPosixPath(GNString::createWithFormat("%@.times", _renderPath->getPosixPath()));
}

GNFilePath* GNAudioClockedNullDevice::getKeyListPath()
{
    if (!_renderPath)
        return nullptr;
    return GNFilePath::createWithPosixPath(GNString::createWithFormat("%@.keys", _renderPath->getPosixPath()));
}

void GNAudioClockedNullDevice::noteQueuedKey(int32_t key, bool down, double queuedAfter, double queuedBefore)
{
    if (!_keyList)
        return;
    char line[96];
    // Key 60 pressed between 1.25 and 1.251 seconds gives the line "60 on 1.250000000
    // 1.251000000".
    const int length = std::snprintf(line, sizeof line, "%d %s %.9f %.9f\n", static_cast<int>(key), down ? "on" : "off",
        queuedAfter, queuedBefore);
    if (length > 0)
        _keyList->writeBytes(line, length);
}

void GNAudioClockedNullDevice::unloadDriver()
{
    stop();
    closeFiles();
    GNAudioNullDevice::unloadDriver();
}

bool GNAudioClockedNullDevice::openFiles()
{
    closeFiles();
    GNSoundFile* file = nullptr;
    // An exception from the sound file becomes a null file here. The table is then not made, nor
    // the key list without a table, so the one check below covers a failure of each of the three.
    GN_DURING
        file = GNSoundFile::createForWritingAtPath(_renderPath, GNSoundFileFormatWAVE,
            GNAudioBusChannelFormatBit + getOutputChannelCount(), getSampleRate(), GNAudioSampleFormatFloat32);
    GN_HANDLER
        file = nullptr;
    GN_ENDHANDLER
    GNFile* table = file ? GNFile::createForWritingAtPath(getTimeTablePath()) : nullptr;
    GNFile* keys = table ? GNFile::createForWritingAtPath(getKeyListPath()) : nullptr;
    // Nothing has been stored in the members yet, so after a failure getRenderFile stays null and
    // the next run tries to open the files again. The key list is made last and needs no closing
    // here.
    if (!file || !table || !keys) {
        GNLog("GNAudioClockedNullDevice: Cannot write %s.", _renderPath->getPosixPath()->getUTF8String().c_str());
        if (file)
            file->close();
        if (table)
            table->close();
        return false;
    }
    setRenderFile(file);
    _timeTable = table;
    _keyList = keys;
    file->openWriteBuffers(getBufferSize(), kRingSeconds);
    // One line for each buffer the sample ring's time can hold, and one more: 48000 * 10 / 256 =
    // 1875, so 1876 lines.
    const int32_t capacity = static_cast<int32_t>(getSampleRate() * kRingSeconds / getBufferSize()) + 1;
    if (capacity != _lineCapacity) {
        delete[] _lines;
        _lines = new TimeLine[static_cast<size_t>(capacity)];
        _lineCapacity = capacity;
    }
    // Relaxed order is enough, since run calls this before it starts the clock and no other thread
    // reads the counters yet.
    _filledLines.store(0, std::memory_order_relaxed);
    _writtenLines.store(0, std::memory_order_relaxed);
    _droppedBuffers.store(0, std::memory_order_relaxed);
    _writeTimer = GNSoundFile::startRepeatingTimer(&GNAudioClockedNullDevice::writeFromTimer, this, kWriteInterval);
    return true;
}

void GNAudioClockedNullDevice::closeFiles()
{
    // The timer is stopped before anything closes, so that it cannot start another write into
    // files that are being completed.
    if (_writeTimer)
        GNSoundFile::stopRepeatingTimer(_writeTimer);
    _writeTimer.reset();
    GNSoundFile* file = getRenderFile();
    if (!file)
        return;
    writeRenderedBuffers();
    GN_DURING
        file->closeWriteBuffers();
        file->close();
    GN_HANDLER
        GNLog("GNAudioClockedNullDevice: Cannot complete the render file.");
    GN_ENDHANDLER
    if (_timeTable)
        _timeTable->close();
    _timeTable.reset();
    if (_keyList)
        _keyList->close();
    _keyList.reset();
    setRenderFile(nullptr);
}

void GNAudioClockedNullDevice::run()
{
    if (isRunning())
        return;
    if (!isDriverLoaded())
        loadDriver();
    // Files left open by an earlier stop are kept, so a second run adds its buffers after those of
    // the first instead of starting the recording again.
    if (!getRenderFile() && !openFiles())
        return;
    GNAudioNullDevice::run();
    _clocked.store(true, std::memory_order_release);
    _clock = std::make_unique<PlatformPeriodicTimer>();
    // Rounded to whole nanoseconds: 256 frames at 48000 Hz give 5333333. _clockPeriod is taken
    // from the rounded value, so that the buffers clockTick counts as due follow the timer's own
    // period and do not drift from it.
    const auto period = static_cast<int64_t>(1e9 * getBufferSize() / getSampleRate() + 0.5);
    _clockPeriod = static_cast<double>(period) * 1e-9;
    _clockBuffers = 0;
    _clockStart = PlatformClock::getMonotonicSeconds();
    if (!_clock->startWithPeriodNanoseconds(period, &GNAudioClockedNullDevice::clockTick, this, kTimeCriticalPriority,
            &GNAudioClockedNullDevice::clockThreadStarts, &GNAudioClockedNullDevice::clockThreadEnds)) {
        GNLog("GNAudioClockedNullDevice: Cannot start the clock.");
        _clock.reset();
        _clocked.store(false, std::memory_order_release);
        GNAudioNullDevice::stop();
    }
}

void GNAudioClockedNullDevice::stopClock()
{
    // Cleared before the timer is stopped, so that a tick arriving in between returns without
    // rendering.
    _clocked.store(false, std::memory_order_release);
    if (_clock)
        _clock->stop();
    _clock.reset();
}

void GNAudioClockedNullDevice::stop()
{
    stopClock();
    GNAudioNullDevice::stop();
    writeRenderedBuffers();
}

void GNAudioClockedNullDevice::clockThreadStarts(void*) noexcept
{
    GNThread::registerRealTimeThread(kPoolCapacity);
}

void GNAudioClockedNullDevice::clockThreadEnds(void*) noexcept
{
    GNThread::unregisterRealTimeThread();
}

void GNAudioClockedNullDevice::clockTick(void* device) noexcept
{
    auto* clocked = static_cast<GNAudioClockedNullDevice*>(device);
    if (!clocked->_clocked.load(std::memory_order_acquire))
        return;
    GNAudioRenderCheck check;
    // Ticks the system merged while the thread waited for the processor
    // are made up here.
    const auto due = static_cast<int64_t>((PlatformClock::getMonotonicSeconds() - clocked->_clockStart)
        / clocked->_clockPeriod);
    // Counted from the start of the run, so a late tick leaves no lasting error. With 0.1 s
    // elapsed, 18 whole periods have passed; if 10 buffers were rendered, 8 are due. A tick that
    // comes slightly early finds 0 and renders nothing.
    int64_t behind = due - clocked->_clockBuffers;
    // The buffers beyond the limit are counted as rendered without being rendered, or the next
    // tick would find them due again. With 300 due and 100 rendered, 104 are skipped and 96
    // rendered, which brings the count to 300.
    if (behind > kMaxBuffersPerTick) {
        clocked->_clockBuffers += behind - kMaxBuffersPerTick;
        behind = kMaxBuffersPerTick;
        clocked->noteUnderrun();
    }
    for (; behind > 0; --behind) {
        clocked->renderClockedBuffer();
        ++clocked->_clockBuffers;
    }
}

void GNAudioClockedNullDevice::noteUnderrun() noexcept
{
    // The preference, read by the chain's start, not the null device's
    // answer: that one keeps a slow buffer from being skipped as an
    // overload, which holds here too, but the time lost is a stall the
    // user hears.
    if (!GNAudioDevice::shouldIgnoreBufferUnderruns())
        setBufferUnderrunOccurred(true);
}

void GNAudioClockedNullDevice::renderClockedBuffer() noexcept
{
    GNAudioTimeStamp* stamp = getTimeStamp();
    GNSoundFile* file = getRenderFile();
    if (!stamp || !file || !_lines)
        return;
    GNAudioRenderCheck check;
    GNEnterInterruptLevel();
    const double now = GNAudioGetTime();
    // The index has to be read before invalidate. A stamp without a valid index counts from 0, so
    // its first buffer is stamped 256 and the next one 512.
    const int64_t frame = stamp->isSampleIndexValid() ? stamp->getSampleIndex() : 0;
    stamp->invalidate();
    stamp->setSampleIndex(frame + getBufferSize());
    stamp->setSystemTime(now);
    GNAudioTimeManager::getSharedTimeManager()->setCurrentTimeStamp(stamp);
    processDeviceBuffers();
    // The line's room first: a buffer whose line has no room is not written
    // either, so that the file and the table keep buffer for line. The line
    // holds where the buffer lies in the file, not the stamp's frame: after
    // a dropped buffer the stamp is ahead of the file.
    const int64_t filled = _filledLines.load(std::memory_order_relaxed);
    float** outputs = getDeviceOutputBuffers();
    if (!outputs || filled - _writtenLines.load(std::memory_order_acquire) >= _lineCapacity
        || !file->enqueueSamples(outputs)) {
        _droppedBuffers.fetch_add(1, std::memory_order_acq_rel);
    } else {
        _lines[filled % _lineCapacity] = TimeLine { filled * getBufferSize(), now };
        _filledLines.store(filled + 1, std::memory_order_release);
    }
    GNLeaveInterruptLevel();
}

void GNAudioClockedNullDevice::writeFromTimer(void* device)
{
    static_cast<GNAudioClockedNullDevice*>(device)->writeRenderedBuffers();
}

void GNAudioClockedNullDevice::writeRenderedBuffers()
{
    GNSoundFile* file = getRenderFile();
    if (!file)
        return;
    // The samples first: a line is written only once its buffer is.
    const int64_t filled = _filledLines.load(std::memory_order_acquire);
    // The line count was read before this flush, so a buffer queued while the flush runs keeps its
    // line for the next call.
    GN_DURING
        if (file->hasWriteBuffers())
            file->flushWriteBuffers();
    GN_HANDLER
        GNLog("GNAudioClockedNullDevice: Cannot write the render file.");
    GN_ENDHANDLER
    int64_t written = _writtenLines.load(std::memory_order_relaxed);
    char line[64];
    // The second buffer in the file, begun at 12.5 seconds, gives the line "256 12.500000000".
    for (; written < filled; ++written) {
        const TimeLine& entry = _lines[written % _lineCapacity];
        const int length = std::snprintf(line, sizeof line, "%" PRId64 " %.9f\n", entry.frame, entry.seconds);
        if (_timeTable && length > 0)
            _timeTable->writeBytes(line, length);
    }
    // Stored once after the loop: until then the clock's thread treats the slots as occupied and
    // cannot overwrite a line that is being read.
    _writtenLines.store(written, std::memory_order_release);
}
