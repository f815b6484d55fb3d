#pragma once

#include "Platform/PlatformAudioOutput.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// The clocked fake device of the buffered audio service, for tests: one
// stream at a time, whose play position moves only when the test advances
// the device's clock. What is written is kept for the test to read; the test
// makes the ring get lost (an underrun or a suspend), opening fail, and sets
// the rates the device offers. The stream's waits end when the test frees
// room (or after their time-out, in real milliseconds).
class PlatformFakeAudioOutput : public PlatformAudioOutput {
public:
    PlatformFakeAudioOutput();
    ~PlatformFakeAudioOutput() override;

    std::unique_ptr<PlatformAudioStream> openStream(const std::string& deviceName, int* error) override;
    std::string getErrorText(int error) override;

    // --- What a test controls and reads ----------------------------------------
    static constexpr int kOpenFailedError = 2;
    void setOpenFails(bool fails);
    void setSampleRateRange(int32_t minimum, int32_t maximum, bool continuous);
    // Plays frames of a started stream; playing past what was written loses
    // the ring, as a real device runs dry.
    void advance(int32_t frames);
    // The stream's next call answers Lost, with the ring empty.
    void loseBuffer();
    // The interleaved samples written since the last call.
    std::vector<int16_t> takeWrittenSamples();
    int64_t getWrittenFrameCount();
    int64_t getPlayedFrameCount();
    int32_t getLostCount();
    bool isStreamOpen();
    bool isStreamStarted();
    std::string getOpenedDeviceName();
    int32_t getBufferFrames();
    int32_t getPeriodFrames();
    // Waits until at least `frames` have been written in all, at most the
    // real milliseconds given; answers whether they were.
    bool waitForWrittenFrames(int64_t frames, int32_t timeoutMilliseconds);

private:
    class Stream;
    friend class Stream;

    template <typename T>
    T read(const T& field)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return field;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _openFails = false;
    int32_t _rateMinimum = 8000;
    int32_t _rateMaximum = 192000;
    bool _rateContinuous = true;
    bool _open = false;
    std::string _deviceName;
    bool _started = false;
    int32_t _channels = 2;
    int32_t _periodFrames = 0;
    int32_t _bufferFrames = 0;
    int64_t _written = 0;
    int64_t _played = 0;
    bool _lostPending = false;
    int32_t _lostCount = 0;
    std::vector<int16_t> _samples;
};
