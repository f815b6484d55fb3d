#pragma once

#include "GNAudio/GNAudioNullDevice.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GNFile;
class GNFilePath;
class GNList;
class GNObject;
class PlatformPeriodicTimer;

// The audio test backend's device: a null device that a clock renders in
// real time, 256 frames at 48 kHz, the way a sound card calls back, so that
// a program runs as it would on hardware while every buffer it plays goes
// into a WAVE file (32-bit float, stereo). Beside the file, under its name
// followed by ".times", a time table gets one line per buffer: the index of
// the buffer's first frame in the file (a dropped buffer takes no line and
// no frames) and the time the buffer began, in seconds of the
// engine's clock (the monotonic clock, CLOCK_MONOTONIC), "%lld %.9f".
// Under its name followed by ".keys", a key list gets one line per key a
// player pressed or let go on the instrument it plays: the key (128 for a
// preview, which plays none: an audition or a file player's start and
// stop; 129 for the transport, "on" as it starts
// playing and "off" as it stops), "on" or "off", and the engine's time before
// and after the key was queued for the next buffer, "%d %s %.9f %.9f". The
// two files together tell which buffers may have taken a key, however late
// the window system handed it over.
// Start-up registers it last and makes it the default device when the
// environment holds GN_AUDIO_RENDER=<path of the WAVE file>; with
// GN_AUDIO_RENDER_OFFERED=1 as well it is only offered, taken when the
// user chose it (GNAudioDevice's default-device choice).
//
// Both files are made afresh at the first run after the driver loaded and
// completed when the driver unloads (the WAVE header's sizes are written
// then, as the program ends or another device is chosen).
//
// Threads: the clock's own thread renders; it is an audio thread,
// registered with the runtime before its first buffer. Per tick it waits
// for the clock, renders the buffers due since the run began (one, or more
// after a late tick, so that the file keeps pace with the clock), and per
// buffer reads the time, runs the per-buffer entry and hands
// the buffer and its line to rings made before the first buffer: it
// allocates nothing, takes no lock and makes no system call besides the
// timed wait. The files are written on the user-interface thread: by the
// sound file's flush timer and a timer of the device's own (both through
// GNSoundFile's timer hooks, which the application installs), and
// whenever the device stops. Everything else runs on the user-interface
// thread.
class GNAudioClockedNullDevice : public GNAudioNullDevice {
    GN_DECLARE_CLASS(GNAudioClockedNullDevice)
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr int32_t kBufferSize = 256;
    // How many seconds of buffers the rings hold before the writer must
    // have taken them.
    static constexpr double kRingSeconds = 10.0;
    // A tick that comes late renders every buffer due since the run
    // began, up to this many (half a second: a loaded machine that held
    // the clock's thread back loses nothing of the file); a longer stall
    // loses the time beyond them and is an underrun, reported as a sound
    // card's driver reports one (the application hears of it when the
    // device stops) unless the preference
    // "GNDefaultAudioIgnoreBufferUnderruns" is set.
    static constexpr int32_t kMaxBuffersPerTick = 96;
    // The key list's key for a preview, which plays no key: an instrument's
    // audition, a file player's start ("on") and stop ("off").
    static constexpr int32_t kPreviewKey = 128;
    // The key list's key for the transport's start and stop.
    static constexpr int32_t kTransportKey = 129;

    GNAudioClockedNullDevice();
    ~GNAudioClockedNullDevice() override;

    // Autoreleased, rendering into the file at the path.
    static GNAudioClockedNullDevice* createWithRenderPath(GNFilePath* path);
    // With GN_AUDIO_RENDER set and not empty: makes the device for that
    // path and registers it, once. The start-up's registration calls it.
    static void registerFromEnvironment();
    // The device registerFromEnvironment made, or null. Any thread.
    static GNAudioClockedNullDevice* getEnvironmentDevice();

    // "Render Clock".
    GNString* getName() override;
    // Only 48000; only 256 frames.
    GNList* getSupportedSampleRates() override;
    double getDefaultSampleRate() override;
    GNList* getSupportedBufferSizes() override;
    int32_t getDefaultBufferSize() override;
    // Completes the files.
    void unloadDriver() override;
    // Starts the chain, opens the files when they are not open, and starts
    // the clock; false running state when the clock cannot start.
    void run() override;
    // Stops the clock, then the chain, and writes what the rings hold.
    void stop() override;
    // Real time: the clock calls back, no one asks for buffers.
    bool isProcessingOffline() override;

    GNFilePath* getRenderPath() const { return _renderPath; }
    // The path of the time table: the render path followed by ".times".
    GNFilePath* getTimeTablePath();
    // The path of the key list: the render path followed by ".keys".
    GNFilePath* getKeyListPath();
    // Writes the key's line to the key list while the files are open;
    // `queuedAfter` and `queuedBefore` bound the moment it was queued, in
    // seconds of the engine's clock. User-interface thread.
    void noteQueuedKey(int32_t key, bool down, double queuedAfter, double queuedBefore);
    // One buffer as the clock's tick renders it: advances the stamp to the
    // time now, runs the per-buffer entry and hands the buffer and its
    // line to the rings. A buffer the rings have no room for is dropped
    // and counted. Audio thread; allocates nothing, takes no lock, makes
    // no system call.
    void renderClockedBuffer() noexcept;
    // Writes what the rings hold to the two files. User-interface thread.
    void writeRenderedBuffers();
    // Buffers dropped because the writer fell behind, since the files opened.
    int64_t getDroppedBufferCount() const { return _droppedBuffers.load(std::memory_order_acquire); }

protected:
    void releaseObjects() override;

private:
    struct TimeLine {
        int64_t frame;
        double seconds;
    };

    static void clockTick(void* device) noexcept;
    static void clockThreadStarts(void* device) noexcept;
    static void clockThreadEnds(void* device) noexcept;
    static void writeFromTimer(void* device);
    // A tick that came too late to make up the time it lost: marks the
    // buffer underrun unless the preference ignores underruns. Audio
    // thread; allocates nothing, takes no lock, makes no system call.
    void noteUnderrun() noexcept;

    bool openFiles();
    void closeFiles();
    void stopClock();

    GNRef<GNFilePath> _renderPath;
    GNRef<GNFile> _timeTable;
    GNRef<GNFile> _keyList;
    GNRef<GNObject> _writeTimer;
    std::unique_ptr<PlatformPeriodicTimer> _clock;
    // The time ring: filled by the clock's thread, emptied by the writer.
    TimeLine* _lines = nullptr;  // owned
    int32_t _lineCapacity = 0;
    std::atomic<int64_t> _filledLines { 0 };
    std::atomic<int64_t> _writtenLines { 0 };
    std::atomic<int64_t> _droppedBuffers { 0 };
    std::atomic<bool> _clocked { false };
    // The clock's schedule: set before the clock starts, then the clock
    // thread's own.
    double _clockStart = 0.0;
    double _clockPeriod = 0.0;
    int64_t _clockBuffers = 0;
};
