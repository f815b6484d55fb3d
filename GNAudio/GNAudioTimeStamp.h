#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// One moment in up to four clocks at once: system time (seconds of the
// monotonic clock), song time (seconds from the start of the song), sample
// index (frames) and beat (quarter notes from the start of the song), each
// with its own validity bit, so that a moment known in one clock can be
// filled in for another later. A new stamp holds no valid value. Stamps are
// filled and read on the audio thread; they are not shared between threads.
class GNAudioTimeStamp : public GNObject {
    GN_DECLARE_CLASS(GNAudioTimeStamp)
public:
    enum : uint32_t {
        SystemTimeValid = 1u << 0,
        SongTimeValid = 1u << 1,
        SampleIndexValid = 1u << 2,
        BeatValid = 1u << 3,
    };

    // Autoreleased; holds only the song time.
    static GNAudioTimeStamp* timeStampWithSongTime(double seconds);

    // Audio thread; allocate nothing.
    void setSystemTime(double seconds) noexcept;
    void setSongTime(double seconds) noexcept;
    void setSampleIndex(int64_t frames) noexcept;
    void setBeat(double quarterNotes) noexcept;
    void invalidate() noexcept;
    // Copies the values and the validity bits.
    void setWithTimeStamp(GNAudioTimeStamp* other) noexcept;

    // Each raises "GNAssertionException" when its value is not valid.
    double getSystemTime();
    double getSongTime();
    int64_t getSampleIndex();
    double getBeat();

    bool isSystemTimeValid() const { return _validity & SystemTimeValid; }
    bool isSongTimeValid() const { return _validity & SongTimeValid; }
    bool isSampleIndexValid() const { return _validity & SampleIndexValid; }
    bool isBeatValid() const { return _validity & BeatValid; }
    uint32_t getValidity() const { return _validity; }

private:
    double _systemTime = 0.0;
    double _songTime = 0.0;
    int64_t _sampleIndex = 0;
    double _beat = 0.0;
    uint32_t _validity = 0;
};
