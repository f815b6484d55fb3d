#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What a write or a wait of a stream answers.
enum class PlatformAudioResult {
    Ok,
    // The device lost what it held (it ran dry, or the system suspended it)
    // and has been made ready again: the caller fills the ring anew.
    Lost,
    Failed,
};

// One open output of the buffered audio service: a ring of periods of 16-bit
// interleaved frames that the device plays while the program writes ahead.
// One thread feeds it; stop and close come from another only after the
// feeder has finished.
class PlatformAudioStream {
public:
    virtual ~PlatformAudioStream();

    // Whether the device can play at that rate.
    virtual bool supportsSampleRate(int32_t rate) = 0;
    // The lowest and highest rate, and whether every rate between is offered.
    virtual bool getSampleRateRange(int32_t* minimum, int32_t* maximum, bool* continuous) = 0;
    // Sets the format: 16-bit frames of `channels` at `rate`, a ring of
    // `periodCount` periods of `periodFrames`. Answers 0 or an error code.
    virtual int configure(int32_t rate, int32_t channels, int32_t periodFrames, int32_t periodCount) = 0;
    // The ring and period the device took.
    virtual int32_t getBufferFrames() = 0;
    virtual int32_t getPeriodFrames() = 0;
    // Frames that can be written now without waiting; Lost or Failed in
    // `result` when the device lost its ring.
    virtual int32_t getAvailableFrames(PlatformAudioResult* result) = 0;
    // Waits until room for a period is free, at most the milliseconds given.
    virtual PlatformAudioResult waitForRoom(int32_t timeoutMilliseconds, bool* ready) = 0;
    // Writes frames that fit (see getAvailableFrames).
    virtual PlatformAudioResult write(const int16_t* frames, int32_t frameCount) = 0;
    // Starts playing what was written (a stream also starts by itself once
    // its ring is full).
    virtual PlatformAudioResult start() = 0;
    // Stops at once, dropping what was not played.
    virtual int stop() = 0;
};

// The buffered audio output of the system: ALSA PCM (which reaches PipeWire
// and PulseAudio on desktops) or, for tests, a clocked fake device. Chosen
// once at the first request: GN_AUDIO_OUTPUT=fake for the fake, else ALSA.
class PlatformAudioOutput {
public:
    static PlatformAudioOutput* getShared();
    // A test's own service; the caller keeps it alive while installed. Null
    // goes back to choosing.
    static void setShared(PlatformAudioOutput* output);

    virtual ~PlatformAudioOutput();
    // Opens the named device ("default", "null", a hardware name); null with
    // an error code on failure.
    virtual std::unique_ptr<PlatformAudioStream> openStream(const std::string& deviceName, int* error) = 0;
    virtual std::string getErrorText(int error) = 0;
};

// The ALSA PCM service.
std::unique_ptr<PlatformAudioOutput> PlatformCreateAlsaAudioOutput();
