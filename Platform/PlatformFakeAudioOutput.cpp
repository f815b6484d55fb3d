/*
 * Simulates a playback device whose ring buffer is drained by calls to advance instead of by real
 * time. The stream adds frames to the running total _written, advance adds to _played, and the
 * difference is what the ring holds. A lost buffer sets _lostPending, which the stream reports
 * once, at its next query, wait or write. The state lives in the device under _mutex, so it can
 * still be read after the stream is gone. A stream is opened, then configured, which sets the
 * ring's size, and then written to.
 */
#include "Platform/PlatformFakeAudioOutput.h"

#include <algorithm>
#include <chrono>
#include <utility>

class PlatformFakeAudioOutput::Stream : public PlatformAudioStream {
public:
    explicit Stream(PlatformFakeAudioOutput* device)
        : _device(device)
    {
    }

    // Frees the device for the next openStream. Totals and samples stay readable; the device must
    // outlive the stream.
    ~Stream() override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        _device->_open = false;
        _device->_started = false;
    }

    bool supportsSampleRate(int32_t rate) override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        if (_device->_rateContinuous)
            return rate >= _device->_rateMinimum && rate <= _device->_rateMaximum;
        // Without a continuous range only its two ends are supported: for 44100 to 48000, a rate
        // of 46000 is refused.
        return rate == _device->_rateMinimum || rate == _device->_rateMaximum;
    }

    bool getSampleRateRange(int32_t* minimum, int32_t* maximum, bool* continuous) override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        *minimum = _device->_rateMinimum;
        *maximum = _device->_rateMaximum;
        *continuous = _device->_rateContinuous;
        return true;
    }

    int configure(int32_t rate, int32_t channels, int32_t periodFrames, int32_t periodCount) override
    {
        // supportsSampleRate locks _mutex itself, so it has to run before the lock below; the
        // mutex is not recursive.
        if (!supportsSampleRate(rate) || channels < 1 || periodFrames < 1 || periodCount < 1)
            return 22;  // EINVAL
        std::lock_guard<std::mutex> guard(_device->_mutex);
        _device->_channels = channels;
        _device->_periodFrames = periodFrames;
        // Four periods of 256 frames make a ring of 1024.
        _device->_bufferFrames = periodFrames * periodCount;
        // Equal totals mean an empty ring. Samples from before are kept until takeWrittenSamples
        // fetches them.
        _device->_written = 0;
        _device->_played = 0;
        _device->_started = false;
        return 0;
    }

    int32_t getBufferFrames() override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        return _device->_bufferFrames;
    }

    int32_t getPeriodFrames() override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        return _device->_periodFrames;
    }

    int32_t getAvailableFrames(PlatformAudioResult* result) override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        *result = takeLossLocked();
        return *result == PlatformAudioResult::Ok ? availableLocked() : 0;
    }

    PlatformAudioResult waitForRoom(int32_t timeoutMilliseconds, bool* ready) override
    {
        // A pending loss ends the wait too, so that it is reported at once and not after the
        // timeout.
        std::unique_lock<std::mutex> lock(_device->_mutex);
        *ready = _device->_changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [this] {
            return _device->_lostPending || availableLocked() >= _device->_periodFrames;
        });
        const PlatformAudioResult result = takeLossLocked();
        // The wait also answers true for a loss, which is not room to write.
        if (result != PlatformAudioResult::Ok)
            *ready = false;
        return result;
    }

    PlatformAudioResult write(const int16_t* frames, int32_t frameCount) override
    {
        {
            std::lock_guard<std::mutex> guard(_device->_mutex);
            const PlatformAudioResult result = takeLossLocked();
            if (result != PlatformAudioResult::Ok)
                return result;
            // Takes only what fits: of 256 frames with room for 100, 100 are kept. The answer is
            // Ok all the same, so callers ask for the room first.
            const int32_t count = std::min(frameCount, availableLocked());
            // Totals count frames, while _samples holds one value per channel: 100 stereo frames
            // append 200 values.
            _device->_samples.insert(_device->_samples.end(), frames, frames + count * _device->_channels);
            _device->_written += count;
            // Started by the first full ring, as a real device.
            if (availableLocked() == 0)
                _device->_started = true;
        }
        _device->_changed.notify_all();
        return PlatformAudioResult::Ok;
    }

    PlatformAudioResult start() override
    {
        std::lock_guard<std::mutex> guard(_device->_mutex);
        _device->_started = true;
        return PlatformAudioResult::Ok;
    }

    int stop() override
    {
        {
            std::lock_guard<std::mutex> guard(_device->_mutex);
            _device->_started = false;
            // Drops what is queued by counting it as played, so getPlayedFrameCount includes it.
            _device->_played = _device->_written;
        }
        _device->_changed.notify_all();
        return 0;
    }

private:
    // The caller holds _mutex. With a ring of 1024, 900 written and 400 played, 524 frames are
    // free.
    int32_t availableLocked()
    {
        return static_cast<int32_t>(_device->_bufferFrames - (_device->_written - _device->_played));
    }

    // The caller holds _mutex. Clears the loss as it reports it, and leaves the ring empty and
    // stopped: advance does nothing until start is called or a write fills the ring.
    PlatformAudioResult takeLossLocked()
    {
        if (!_device->_lostPending)
            return PlatformAudioResult::Ok;
        _device->_lostPending = false;
        _device->_played = _device->_written;
        _device->_started = false;
        return PlatformAudioResult::Lost;
    }

    PlatformFakeAudioOutput* _device;
};

PlatformFakeAudioOutput::PlatformFakeAudioOutput() = default;
PlatformFakeAudioOutput::~PlatformFakeAudioOutput() = default;

std::unique_ptr<PlatformAudioStream> PlatformFakeAudioOutput::openStream(const std::string& deviceName, int* error)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // One stream at a time: a second open fails with the same error as a device set to fail.
    if (_openFails || _open) {
        if (error)
            *error = kOpenFailedError;
        return nullptr;
    }
    _open = true;
    _deviceName = deviceName;
    _started = false;
    // A loss raised while no stream was open is not reported to the new one.
    _lostPending = false;
    return std::make_unique<Stream>(this);
}

std::string PlatformFakeAudioOutput::getErrorText(int error)
{
    return error == kOpenFailedError ? "The fake device cannot be opened." : "Invalid argument.";
}

void PlatformFakeAudioOutput::setOpenFails(bool fails)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _openFails = fails;
}

void PlatformFakeAudioOutput::setSampleRateRange(int32_t minimum, int32_t maximum, bool continuous)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _rateMinimum = minimum;
    _rateMaximum = maximum;
    _rateContinuous = continuous;
}

// Does nothing unless a stream is open and started. Playing past the written frames is a loss:
// with 1000 written and 900 played, 256 more would reach 1156, so _played stops at 1000. Reaching
// exactly 1000 is no loss.
void PlatformFakeAudioOutput::advance(int32_t frames)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!_open || !_started)
            return;
        _played += frames;
        if (_played > _written) {
            _played = _written;
            _lostPending = true;
            ++_lostCount;
        }
    }
    _changed.notify_all();
}

// Works on a stopped device too. Two calls before the stream looks count as two losses but are
// reported as one.
void PlatformFakeAudioOutput::loseBuffer()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _lostPending = true;
        ++_lostCount;
    }
    _changed.notify_all();
}

std::vector<int16_t> PlatformFakeAudioOutput::takeWrittenSamples()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Leaves the store empty, so each sample is handed out once.
    return std::exchange(_samples, {});
}

int64_t PlatformFakeAudioOutput::getWrittenFrameCount()
{
    return read(_written);
}

int64_t PlatformFakeAudioOutput::getPlayedFrameCount()
{
    return read(_played);
}

int32_t PlatformFakeAudioOutput::getLostCount()
{
    return read(_lostCount);
}

bool PlatformFakeAudioOutput::isStreamOpen()
{
    return read(_open);
}

bool PlatformFakeAudioOutput::isStreamStarted()
{
    return read(_started);
}

std::string PlatformFakeAudioOutput::getOpenedDeviceName()
{
    return read(_deviceName);
}

int32_t PlatformFakeAudioOutput::getBufferFrames()
{
    return read(_bufferFrames);
}

int32_t PlatformFakeAudioOutput::getPeriodFrames()
{
    return read(_periodFrames);
}

// Compares with the total since the last configure, not since this call, so it returns at once
// when enough is already written. False means the time ran out first.
bool PlatformFakeAudioOutput::waitForWrittenFrames(int64_t frames, int32_t timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] { return _written >= frames; });
}
