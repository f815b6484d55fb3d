// Buffered output over ALSA PCM: signed 16-bit interleaved frames written
// ahead into the device's ring, non-blocking, with a lost ring (an underrun
// or a suspend) recovered in place and reported.
#include "Platform/PlatformAudioOutput.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

namespace {

// Owns one PCM handle from construction to destruction. configure() comes before any writing, as
// it sets the ring sizes and the sample stride the other methods use. ALSA's negative codes become
// positive in configure() and stop(), while the feeding methods pass them through recover().
class AlsaStream : public PlatformAudioStream {
public:
    explicit AlsaStream(snd_pcm_t* pcm)
        : _pcm(pcm)
    {
    }
    ~AlsaStream() override { snd_pcm_close(_pcm); }

    bool supportsSampleRate(int32_t rate) override
    {
        // The parameter block lies on the stack and goes when the method returns, so no path has
        // to free it.
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        if (snd_pcm_hw_params_any(_pcm, params) < 0)
            return false;
        // Tests against everything the device offers without setting anything; the final 0 asks
        // for exactly this rate, not one near it.
        return snd_pcm_hw_params_test_rate(_pcm, params, static_cast<unsigned int>(rate), 0) == 0;
    }

    bool getSampleRateRange(int32_t* minimum, int32_t* maximum, bool* continuous) override
    {
        snd_pcm_hw_params_t* params;
        snd_pcm_hw_params_alloca(&params);
        unsigned int low = 0;
        unsigned int high = 0;
        int direction = 0;
        // When the limits cannot be read, the caller's three values stay untouched.
        if (snd_pcm_hw_params_any(_pcm, params) < 0 || snd_pcm_hw_params_get_rate_min(params, &low, &direction) < 0
            || snd_pcm_hw_params_get_rate_max(params, &high, &direction) < 0)
            return false;
        // A device without limits (the null device) answers the largest
        // unsigned number.
        constexpr unsigned int kLargest = 0x7FFFFFFF;
        *minimum = static_cast<int32_t>(std::min(low, kLargest));
        *maximum = static_cast<int32_t>(std::min(high, kLargest));
        // A device that offers the rate half way offers the range.
        const unsigned int middle = low + (high - low) / 2;
        *continuous = low == high || snd_pcm_hw_params_test_rate(_pcm, params, middle, 0) == 0;
        return true;
    }

    int configure(int32_t rate, int32_t channels, int32_t periodFrames, int32_t periodCount) override
    {
        _channels = channels;
        snd_pcm_hw_params_t* hardware;
        snd_pcm_hw_params_alloca(&hardware);
        // Each step runs only if the one before succeeded, so the first error code is kept up to
        // the check below.
        int result = snd_pcm_hw_params_any(_pcm, hardware);
        if (result >= 0)
            result = snd_pcm_hw_params_set_access(_pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (result >= 0)
            result = snd_pcm_hw_params_set_format(_pcm, hardware, SND_PCM_FORMAT_S16);
        if (result >= 0)
            result = snd_pcm_hw_params_set_channels(_pcm, hardware, static_cast<unsigned int>(channels));
        if (result >= 0)
            result = snd_pcm_hw_params_set_rate(_pcm, hardware, static_cast<unsigned int>(rate), 0);
        // The rate must match exactly, but period size and count are only wishes: the device may
        // take the nearest it has.
        snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(periodFrames);
        int direction = 0;
        if (result >= 0)
            result = snd_pcm_hw_params_set_period_size_near(_pcm, hardware, &period, &direction);
        unsigned int periods = static_cast<unsigned int>(periodCount);
        if (result >= 0)
            result = snd_pcm_hw_params_set_periods_near(_pcm, hardware, &periods, &direction);
        if (result >= 0)
            result = snd_pcm_hw_params(_pcm, hardware);
        if (result < 0)
            return -result;
        // Reads back what was really taken. If 4 periods of 512 frames are accepted, the ring is
        // 2048 frames; callers must go by the getters, not by what they asked for.
        snd_pcm_uframes_t buffer = 0;
        snd_pcm_hw_params_get_buffer_size(hardware, &buffer);
        snd_pcm_hw_params_get_period_size(hardware, &period, &direction);
        _bufferFrames = static_cast<int32_t>(buffer);
        _periodFrames = static_cast<int32_t>(period);

        snd_pcm_sw_params_t* software;
        snd_pcm_sw_params_alloca(&software);
        result = snd_pcm_sw_params_current(_pcm, software);
        // Makes snd_pcm_wait() in waitForRoom() wake only once a whole period is free.
        if (result >= 0)
            result = snd_pcm_sw_params_set_avail_min(_pcm, software, period);
        // Started by the first full ring, or explicitly.
        if (result >= 0)
            result = snd_pcm_sw_params_set_start_threshold(_pcm, software, buffer);
        if (result >= 0)
            result = snd_pcm_sw_params(_pcm, software);
        // write() depends on this mode: a full ring then answers -EAGAIN instead of blocking the
        // feeder.
        if (result >= 0)
            result = snd_pcm_nonblock(_pcm, 1);
        return result < 0 ? -result : 0;
    }

    int32_t getBufferFrames() override { return _bufferFrames; }
    int32_t getPeriodFrames() override { return _periodFrames; }

    int32_t getAvailableFrames(PlatformAudioResult* result) override
    {
        const snd_pcm_sframes_t available = snd_pcm_avail_update(_pcm);
        if (available >= 0) {
            *result = PlatformAudioResult::Ok;
            // Never more than the ring holds, whatever the device reports.
            return static_cast<int32_t>(std::min<snd_pcm_sframes_t>(available, _bufferFrames));
        }
        *result = recover(static_cast<int>(available));
        return 0;
    }

    PlatformAudioResult waitForRoom(int32_t timeoutMilliseconds, bool* ready) override
    {
        *ready = false;
        // Answers 0 when the time runs out, which is no error: the result is Ok and `ready` stays
        // false.
        const int result = snd_pcm_wait(_pcm, timeoutMilliseconds);
        if (result < 0)
            return recover(result);
        *ready = result > 0;
        return PlatformAudioResult::Ok;
    }

    PlatformAudioResult write(const int16_t* frames, int32_t frameCount) override
    {
        // The device may take only part of the frames, so the loop goes on with the rest until all
        // are written or there is no room.
        while (frameCount > 0) {
            const snd_pcm_sframes_t written = snd_pcm_writei(_pcm, frames, static_cast<snd_pcm_uframes_t>(frameCount));
            if (written == -EAGAIN)
                return PlatformAudioResult::Ok;  // no room: the rest is the caller's to write later
            if (written < 0)
                return recover(static_cast<int>(written));
            frameCount -= static_cast<int32_t>(written);
            // Counts in samples, not frames: 256 stereo frames move the pointer by 512.
            frames += written * _channels;
        }
        return PlatformAudioResult::Ok;
    }

    PlatformAudioResult start() override
    {
        // A full ring may already have started the stream, and starting it again would be an error
        // that recover() reports as Failed. In any state but prepared this therefore does nothing.
        if (snd_pcm_state(_pcm) != SND_PCM_STATE_PREPARED)
            return PlatformAudioResult::Ok;
        const int result = snd_pcm_start(_pcm);
        return result < 0 ? recover(result) : PlatformAudioResult::Ok;
    }

    int stop() override
    {
        // Leaves the stream unprepared, so start() has no effect until it is prepared again, as
        // configure() does.
        const int result = snd_pcm_drop(_pcm);
        return result < 0 ? -result : 0;
    }

private:
    // An underrun (-EPIPE) or a suspend (-ESTRPIPE) loses the ring: the
    // stream is prepared again and the loss reported.
    PlatformAudioResult recover(int error)
    {
        if (error != -EPIPE && error != -ESTRPIPE)
            return PlatformAudioResult::Failed;
        // The 1 keeps ALSA from printing a message of its own. Even a successful recovery answers
        // Lost, because the caller has to fill the ring again.
        return snd_pcm_recover(_pcm, error, 1) < 0 ? PlatformAudioResult::Failed : PlatformAudioResult::Lost;
    }

    snd_pcm_t* _pcm;
    // Both are what the device took, not what was asked for, and 0 until configure() has set the
    // hardware.
    int32_t _bufferFrames = 0;
    int32_t _periodFrames = 0;
    int32_t _channels = 2;
};

class AlsaAudioOutput : public PlatformAudioOutput {
public:
    std::unique_ptr<PlatformAudioStream> openStream(const std::string& deviceName, int* error) override
    {
        snd_pcm_t* pcm = nullptr;
        // Opening in non-blocking mode makes a device in use elsewhere fail at once instead of
        // waiting for it.
        const int result = snd_pcm_open(&pcm, deviceName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (result < 0) {
            if (error)
                *error = -result;
            return nullptr;
        }
        return std::make_unique<AlsaStream>(pcm);
    }

    // Turns the positive codes given out by this service back into ALSA's negative ones.
    std::string getErrorText(int error) override { return snd_strerror(-error); }
};

} // namespace

std::unique_ptr<PlatformAudioOutput> PlatformCreateAlsaAudioOutput()
{
    return std::make_unique<AlsaAudioOutput>();
}
