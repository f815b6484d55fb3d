#pragma once

#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GNAudioTimeStamp;
class GNList;
class PlatformAudioStream;
class PlatformPeriodicTimer;
class PlatformThread;

// The buffered output device, named "ALSA": it plays the engine's first two
// output channels as 16-bit stereo through the platform's buffered audio
// output (ALSA PCM, the device named by the preference
// "GNDirectSoundPCMName", "default" when unset). It has no inputs. The ring
// holds "GNDirectSoundBufferCount" blocks (16 by default, 2 to 128) of the
// buffer size. A feeding thread of time-critical priority refills it block
// by block as the device frees room (the default), or a periodic timer on
// the system's timer writes one block per tick when
// "GNDirectSoundUseNoficiations" is off. Each block runs the per-buffer
// entry and converts the floats, clipped to -1..1, times 32000. A ring the
// device lost (an underrun, a suspend) is filled anew in place. There is one
// device of this class, registered first.
//
// Threads: load, unload, run and stop on the user-interface thread; the
// blocks on the feeding thread or the timer's thread, which register with
// the runtime before their first block and allocate nothing after.
class GNDirectSoundDevice : public GNAudioDevice {
    GN_DECLARE_CLASS(GNDirectSoundDevice)
public:
    static constexpr int32_t kDefaultBufferCount = 16;
    static constexpr float kSampleScale = 32000.0f;

    GNDirectSoundDevice();
    ~GNDirectSoundDevice() override;

    // Makes the one device and registers it, once. User-interface thread.
    static void registerDevices();

    void run() override;
    void stop() override;
    bool isRunning() override;
    // "ALSA".
    GNString* getName() override;
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    GNList* getSupportedSampleRates() override;
    // 256 ... 8192.
    GNList* getSupportedBufferSizes() override;
    int32_t getDefaultBufferSize() override;
    int32_t getMaxOutputChannelCount() override;
    double getOutputLatency() override;

    int32_t getBufferCount() const { return _bufferCount; }
    bool usesNotifications() const { return _usesNotifications; }
    // Timer mode: the buffer's milliseconds, truncated, clamped to 10 ... 100
    // and halved.
    int32_t getTimerPeriod();
    // Interleaved 16-bit frames of output buffers 0 and 1: clipped to -1..1,
    // times 32000, truncated. Audio thread; allocates nothing.
    static void convertFrames(float* const* outputs, int16_t* frames, int32_t frameCount) noexcept;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void feedingMain(void* device);
    static void timerTick(void* device) noexcept;
    static void timerThreadStarts(void* device) noexcept;
    static void timerThreadEnds(void* device) noexcept;

    void feed();
    // Renders one block and writes it. Audio thread; allocates nothing.
    bool renderBlock(bool advancesStamps) noexcept;
    // Renders blocks until the ring is full.
    bool fillRing() noexcept;
    void writeSilentBlock() noexcept;
    void timerStep() noexcept;
    void stopFeeding();

    bool _driverLoaded = false;
    std::atomic<bool> _feeding { false };
    std::unique_ptr<PlatformAudioStream> _stream;
    std::unique_ptr<PlatformPeriodicTimer> _timer;
    PlatformThread* _feedingThread = nullptr;  // owned while feeding
    GNRef<GNList> _supportedSampleRates;
    int32_t _bufferCount = kDefaultBufferCount;
    bool _usesNotifications = true;
    int16_t* _frames = nullptr;  // one block of interleaved frames; owned
    int32_t _blockFrames = 0;
    int64_t _writtenBlocks = 0;  // the timer's, since the start
    std::atomic<bool> _blockInProgress { false };
    GNRef<GNAudioTimeStamp> _outputStamp;
    GNRef<GNAudioTimeStamp> _inputStamp;
};
