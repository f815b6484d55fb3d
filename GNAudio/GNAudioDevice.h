#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <optional>

class GNList;
class GNNotification;
class GNString;

// Shows an alert and answers the index of the button pressed (0 for the
// first). A null title means the default title; unused buttons are null.
using GNAudioDeviceAlertFunction = int32_t (*)(GNString* title, GNString* message, GNString* button1,
    GNString* button2, GNString* button3);

// The base of every audio device: the hardware devices, the null device and
// the client devices that run inside a host. A device is the processor at
// the end of the engine's chain: it owns the input and output sample buffers
// its driver exchanges, knows its driver's capabilities, keeps its settings
// in the preferences, and holds the one per-buffer entry every driver
// callback calls, processDeviceBuffers. The class side keeps the registry of
// devices, the choice of the device the engine runs on, the processing lock,
// and the switches the application sets before start-up.
//
// Threads. processDeviceBuffers runs on the driver's callback thread, which
// registers with the runtime (GNThread::registerRealTimeThread) before its
// first buffer. Everything else runs on the user-interface thread, which
// changes the processor graph only between lockProcessing and
// unlockProcessing: while the lock is held every buffer is silence and
// touches nothing else. The lock count and the number of buffers in
// progress are atomics: a buffer marks itself in progress before it looks at
// the count, and a locker counts itself in before it waits for the buffers in
// progress, so one of the two always sees the other.
class GNAudioDevice : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNAudioDevice)
public:
    GNAudioDevice();
    ~GNAudioDevice() override;

    // --- Settings and the driver (user-interface thread) ----------------------
    virtual void loadDefaultSettings();
    virtual bool usesDriverSampleRate();
    virtual void saveDefaultSettings();
    // The localized "Undefined device".
    GNString* getName() override;
    virtual void loadDriver();
    virtual void unloadDriver();
    virtual bool isDriverLoaded();
    // Autoreleased lists of numbers.
    virtual GNList* getSupportedSampleRates();
    virtual bool needsDriverReloadForSampleRate();
    virtual double getDefaultSampleRate();
    virtual GNList* getSupportedBufferSizes();
    virtual void applyBufferSize(int32_t frames);
    virtual bool needsDriverReloadForBufferSize();
    virtual int32_t getDefaultBufferSize();
    virtual void showDriverControlPanel();
    virtual bool isDriverResetRequested();
    virtual bool isDriverResetPending();
    virtual bool needsDriverReset();
    // Audio thread: asked after every buffer while the transport plays.
    virtual bool requestsStop();
    virtual int32_t getMaxInputChannelCount();
    virtual int32_t getMaxOutputChannelCount();
    virtual GNList* getSupportedInputChannelCounts();
    virtual GNList* getSupportedOutputChannelCounts();
    // Limited to 0 ... the maximum; stops the device and frees its buffers.
    virtual void setInputChannelCount(int32_t count);
    virtual void setOutputChannelCount(int32_t count);
    virtual int32_t getInputChannelCount();
    virtual int32_t getOutputChannelCount();
    virtual int32_t getPreferredBufferSize();
    virtual double getOutputLatency();
    virtual double getInputLatency();
    // The load of the last buffer while running, else 0. Any thread.
    virtual float getProcessingLoad();
    // The per-buffer entry: renders one buffer of getBufferSize frames into
    // the device output buffers, or silence. Audio thread; allocates
    // nothing, takes no lock, makes no system call, never raises. A
    // processor that raises makes the buffer silent and posts
    // "GNAudioDeviceProcessingExceptionNotification" from the failing buffer,
    // which allocates: the raise already did.
    virtual void processDeviceBuffers() noexcept;
    // The preference "GNDefaultAudioIgnoreBufferUnderruns". Audio thread too.
    virtual bool shouldIgnoreBufferUnderruns();
    virtual void willBecomeCurrentDevice();
    // Whether the default choice tries this device before the registry's
    // order while the user has chosen none: the callback device, whose
    // server answers only when the user started one. False in the base.
    virtual bool isTriedFirstWithoutChoice();

    // --- Host transport (client devices) ---------------------------------------
    // The time manager hands the client device the engine runs on (sync modes
    // 1 to 3) the user's transport changes for the host; the base ignores them.
    virtual void hostPlay();
    virtual void hostStop();
    virtual void hostLocate(double beat);
    virtual void hostSetTempo(double beatsPerMinute);
    virtual void hostSetSignature(int32_t numerator, int32_t denominator);
    virtual void hostSetCycle(double startBeat, double stopBeat, bool on);
    // A bridge client plays through a second device while the host stands.
    virtual void startMirror();
    virtual void stopMirror();
    virtual bool isMirroring();
    // The host's track set-up for recording (bridge and VST pipe clients).
    virtual void setHostRecordState(int32_t active, int32_t stereo, int32_t record);

    // --- Buffers and errors ---------------------------------------------------
    // Allocate only when neither array exists; the formats follow the counts.
    void allocateDeviceBuffers();
    void freeDeviceBuffers();
    float** getDeviceInputBuffers() const { return _deviceInputBuffers; }
    float** getDeviceOutputBuffers() const { return _deviceOutputBuffers; }
    GNString* getErrorMessage() { return _errorMessage; }
    void clearErrorMessage();
    // "%s %s" of the old text and the new one, or the new text alone.
    void appendErrorMessage(GNString* text);
    void appendHardwareChangedMessage();
    // Set by a driver's thread; cleared by startChain.
    void setBufferUnderrunOccurred(bool occurred) { _bufferUnderrunOccurred.store(occurred, std::memory_order_release); }
    bool hasBufferUnderrunOccurred() const { return _bufferUnderrunOccurred.load(std::memory_order_acquire); }
    void setDriverResetRequested(bool requested) { _driverResetRequested.store(requested, std::memory_order_release); }
    bool isOverloaded() const { return _overloaded.load(std::memory_order_acquire); }

    // --- Overrides ------------------------------------------------------------
    GNString* getObjectDescription() override;
    void handleNotification(GNNotification* notification) override;
    // Stop, unload when needed, tell the chain, store, tell again, post
    // "GNAudioDeviceDidChangeConfigurationNotification", reload, restart.
    void setSampleRate(double sampleRate) override;
    void setBufferSize(int32_t frames) override;
    bool isProcessingOffline() override;
    void handleHostMidiEvent(int32_t status, int32_t parameter1, int32_t parameter2, int32_t sampleOffset,
        int32_t target) override;
    // The device input buffers, for a processor that records them. Audio thread.
    void renderOutput(float** outputs, int32_t frameCount) override;
    void willStartInChain(GNAudioProcessor* origin) override;
    void didStopInChain(GNAudioProcessor* origin) override;
    void startChain(GNAudioProcessor* origin, GNAudioProcessor* sender) override;
    void stopChain(GNAudioProcessor* origin, GNAudioProcessor* sender) override;
    bool propagatesProcessing() override;

    // --- The registry and the current device (user-interface thread) ----------
    static void registerDevice(GNAudioDevice* device);
    static GNList* getRegisteredDevices();
    // Autoreleased: the name of each registered device.
    static GNList* getRegisteredDeviceNames();
    // Any thread.
    static GNAudioDevice* getCurrentDevice();
    // Makes the device current and loads its driver when needed; with the
    // driver loaded, loads the default settings and answers true; otherwise
    // no device is current and the answer is false.
    static bool activateDevice(GNAudioDevice* device);
    // The current device, chosen on first use: the audio test backend's
    // rendering device when the environment asks for it (GN_AUDIO_RENDER);
    // else a client device when a host runs that the switches let the
    // program look for and the user (or the host) chooses it; else the
    // preferred device; without one, a device tried first without choice
    // (isTriedFirstWithoutChoice: JACK while its server answers); else the
    // first registered one that loads (ALSA, registered first); else a null
    // device.
    static GNAudioDevice* getDefaultDevice();
    // The client device of a running host, made current and loaded, or null:
    // no host runs, the user declined, or its driver did not load. Asks the
    // user through the alert function which connection to make, unless the
    // host's answer or the "/dde" argument chose the bridge.
    static GNAudioDevice* chooseClientDevice();
    // Whether a host of that family answers. Asking a bridge host makes its
    // start-up request, once per process.
    static bool isReWireHostRunning();
    static bool isBridgeHostRunning();
    static GNAudioDevice* chooseDefaultDevice();
    // The device page's choice.
    static void setCurrentDevice(GNAudioDevice* device);
    // Forgets the current device without unloading it.
    static void resetCurrentDevice();

    // --- The processing lock ----------------------------------------------------
    // Not on the audio thread inside a buffer. Waits, yielding, until no
    // buffer is in progress; buffers after it are silent until the last unlock.
    static void lockProcessing();
    static void unlockProcessing();
    // Any thread.
    static bool isProcessingLocked();

    // --- Switches ---------------------------------------------------------------
    // The preference "GNDefaultAudioIgnoreBufferUnderruns", read once and kept.
    static bool ignoresBufferUnderruns();
    // Writes the preference and the kept value.
    static void setIgnoreBufferUnderruns(bool ignore);
    static void setDetectsReWireHost(bool detects);
    static bool detectsReWireHost();
    static void setDetectsBridgeHost(bool detects);
    static bool detectsBridgeHost();
    // The audio-thread check: while it is on, every device renders its
    // buffers under the allocation tripwire (GNAudioRenderCheck), so an
    // allocation there ends the program with a report. Start-up turns it on
    // when the environment holds GN_CHECK_AUDIO_THREAD=1.
    static void setChecksAudioThread(bool checks);
    static bool checksAudioThread();
    // On exactly when GN_CHECK_AUDIO_THREAD is "1"; the start-up calls it.
    static void takeAudioThreadCheckFromEnvironment();
    static void setRestoresChannelCounts(bool restores);
    static bool restoresChannelCounts();
    // The application shows the device alerts; without a function the alert
    // goes to the log and its first button counts as pressed.
    static void setAlertFunction(GNAudioDeviceAlertFunction function);
    static GNAudioDeviceAlertFunction getAlertFunction();
    // Makes every audio class known by name, once, at start-up.
    static void registerAudioClasses();

protected:
    void initObject() override;
    void releaseObjects() override;
    // Zeroes every device output buffer. Audio thread too.
    void clearOutputBuffers(int32_t frameCount) noexcept;
    // The per-buffer entry of a client device for one block of its host, on
    // the thread that receives the block: like processDeviceBuffers, with the
    // host's frame count (at most the buffer size), but keeping no pool and
    // measuring no load. While the processing lock is held, the device is
    // stopped (its chain may be stopped, its buffers released) or mirrors,
    // the outputs are silent. Allocates nothing, takes no lock,
    // never raises; a raise inside posts as processDeviceBuffers does.
    void processHostBlock(int32_t frameCount) noexcept;
    // What a client device reads of the chain after a host block rendered
    // it (the tracks' buffers, say) it reads here: on the block's thread,
    // still inside the block, so that a stop, the processing lock or a change
    // of the chain waits for it as for the block. Called only for a block
    // that rendered the chain without a raise. The base does nothing.
    // Audio thread: allocates nothing, takes no lock, never raises.
    virtual void didRenderHostBlock(int32_t frameCount) noexcept;
    // What a driver exchanges: float buffers of the buffer size, one per
    // channel, or null. A device that makes its own takes over the members.
    void setDeviceOutputBuffers(float** buffers) { _deviceOutputBuffers = buffers; }
    void setOutputChannelCountDirectly(int32_t count) { _outputChannelCount = count; }

private:
    void renderBuffer(int32_t frameCount);
    // One buffer inside an exception frame, between the time manager's
    // willProcessBuffer and didProcessBuffer; measures the load from the
    // given start when there is one. False when a processor raised: the
    // outputs are silent.
    bool renderGuardedBuffer(int32_t frameCount, const double* loadStartTime) noexcept;
    void measureLoad(double startTime) noexcept;
    void postProcessingException() noexcept;
    bool containsNumber(GNList* numbers, double value);
    template <typename Apply>
    void reconfigure(const char* kindName, bool needsReload, bool freesBuffers, Apply apply);
    void changeChannelCount(int32_t* member, int32_t count, int32_t maximum, const char* kindName);

    float** _deviceInputBuffers = nullptr;
    float** _deviceOutputBuffers = nullptr;
    int32_t _inputChannelCount = 0;
    int32_t _outputChannelCount = 0;
    GNRef<GNString> _errorMessage;
    std::atomic<bool> _bufferUnderrunOccurred { false };
    std::atomic<bool> _driverResetRequested { false };
    // The audio thread's own, reset by startChain while the device is stopped.
    int32_t _overloadCount = 0;
    std::atomic<bool> _overloaded { false };
    double _previousEndTime = 0.0;
    std::atomic<float> _processingLoad { 0.0f };
};

// Around a device's render of one buffer: the allocation tripwire while the
// audio-thread check is on. Audio thread; allocates nothing.
class GNAudioRenderCheck {
public:
    GNAudioRenderCheck()
    {
        if (GNAudioDevice::checksAudioThread())
            _tripwire.emplace();
    }
    GNAudioRenderCheck(const GNAudioRenderCheck&) = delete;
    GNAudioRenderCheck& operator=(const GNAudioRenderCheck&) = delete;

private:
    std::optional<GNNoAllocationScope> _tripwire;
};

// One buffer in progress, for as long as the object lives: a stop, the
// processing lock and a change of the current device wait for it. A
// driver's callback that reads the current device, its running state or its
// buffers around processDeviceBuffers (copying its own ports in and out)
// makes one before it reads any of them, so that a stop that comes after the
// callback found the device running waits for the whole buffer, not only
// for its render. Audio thread; allocates nothing, takes no lock.
class GNAudioBufferInProgress {
public:
    GNAudioBufferInProgress() noexcept;
    ~GNAudioBufferInProgress() noexcept;
    GNAudioBufferInProgress(const GNAudioBufferInProgress&) = delete;
    GNAudioBufferInProgress& operator=(const GNAudioBufferInProgress&) = delete;

    // Whether the buffer may render: no processing lock was held when it
    // began. A held lock makes the buffer silent.
    bool mayRender() const noexcept { return _mayRender; }

private:
    bool _mayRender;
};

// Shows a device alert through the installed alert function; answers the
// index of the button pressed. User-interface thread.
int32_t GNAudioDeviceRunAlert(GNString* title, GNString* message, GNString* button1 = nullptr,
    GNString* button2 = nullptr, GNString* button3 = nullptr);

// A line for the audio-device log of driver details. Nothing switches that
// log on, so the lines are dropped; any thread, the audio thread included.
template <typename... Args>
inline void GNAudioDeviceLog(const char*, const Args&...) noexcept
{
}

// The names of the device notifications (object: the device).
GNString* GNAudioDeviceGetProcessingExceptionNotification();
GNString* GNAudioDeviceGetDidChangeConfigurationNotification();
GNString* GNAudioDeviceGetBufferUnderrunNotification();
GNString* GNAudioDeviceGetDefaultDeviceDidChangeNotification();
