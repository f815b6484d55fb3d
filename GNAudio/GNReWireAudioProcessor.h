#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"
#include "Platform/PlatformReWire.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioHostTimer;
class GNDictionary;
class GNList;
class GNLock;
class GNMidiQueue;
class GNReWireAttributes;
class GNString;

// One other audio program opened through the ReWire library as a sound
// source of the mixer: its audio channels are this processor's outputs,
// which type-3 mixer tracks read. Each buffer drives the program once with
// the transport (position, tempo, signature, loop), the channels the tracks
// want and the MIDI queued for it; the transport changes it sends back
// become time-manager requests. The class side opens the library and every
// program found, idles the library on a timer and closes it again.
//
// Threads. Opening, closing, the idle timer, names and queues run on the
// user-interface thread; readChannels on the audio thread. The ReWire lock
// keeps the two apart around every library call: the audio thread only
// tries it, and a buffer that finds it taken is silent. The processor lock
// guards the MIDI queues and the names; the audio thread only tries it too,
// and MIDI it cannot take now stays queued for the next buffer.
//
// The library and the programs are another party: every count, name and
// event they hand back is checked against the records it lands in.
class GNReWireAudioProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNReWireAudioProcessor)
public:
    static constexpr int32_t kReWireAudioChannelCount = kPlatformReWireChannelCount;
    static constexpr int32_t kInputEventCapacity = 1000;
    // Room for the events a program may hand back per buffer, whatever it
    // claims to need.
    static constexpr int32_t kMaximumOutputEventCapacity = 4096;
    static constexpr double kIdleInterval = 0.092;

    // --- The library (user-interface thread) -------------------------------------
    // The open processors (the list itself, not a copy), opening the library
    // and every program in it on first use; empty when the library cannot
    // open.
    static GNList* openReWireSubsystem();
    // Quits panels, closes every program and then the library; false when
    // the library or a program refuses, leaving the rest open.
    static bool closeReWireSubsystem();
    static bool isReWireSubsystemOpen();
    // The timer's work: idles the library, hands on what the programs sent
    // and drives the programs no track listens to with 0 frames.
    static void idleReWireSubsystem();
    // The MIDI channel names of every program with an enabled channel,
    // sorted; kept until bus changes arrive.
    static GNList* getAllMidiChannelNames();
    // The queue feeding the named MIDI channel of the program whose name
    // ends the given name (the longest such), made on first use; null when
    // no program has that channel.
    static GNMidiQueue* getMidiQueueForName(GNString* name);
    // The open processor of that program, or null.
    static GNReWireAudioProcessor* getProcessorWithDeviceName(GNString* deviceName);

    GNReWireAudioProcessor();
    ~GNReWireAudioProcessor() override;

    GNString* getDeviceName() const { return _deviceName; }
    GNString* getChannelName(int32_t index);
    // The channels the program offers.
    int32_t getDeviceChannelCount() const { return _deviceChannelCount; }
    // Channels 0 ... 255; others raise "GNAssertionException". Any thread.
    void setChannelEnabled(int32_t index, bool enabled);
    bool isChannelEnabled(int32_t index) const;
    void enableAllChannels(bool enabled);
    bool hasEnabledChannel() const;
    // Whether the pair holding the channel is one stereo channel.
    virtual bool isStereoChannelActive(int32_t index);

    bool isPanelAppLaunched();
    void launchPanelApp();

    // Keys are (channel | bus << 4) as numbers, values the names.
    GNDictionary* getMidiChannelNames();

    // Drives the program for the buffer once (a second call with the same
    // stamp only copies) and copies `channelCount` channels from the first
    // into the buffers. Audio thread; allocates nothing.
    virtual void readChannels(float* const* buffers, int32_t firstChannel, int32_t channelCount,
        int32_t frameCount) noexcept;

    // --- GNAudioProcessor ------------------------------------------------------
    // The program runs as long as it is open: these do nothing.
    void run() override;
    void stop() override;
    void prepareToRun() override;
    void releaseBuffers() override;
    // Any time, under the ReWire lock; the library hears of a new rate or size.
    void setSampleRate(double sampleRate) override;
    void setBufferSize(int32_t frames) override;
    GNString* getName() override;
    // Audio thread; allocates nothing.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct MidiQueueEntry {
        int32_t key;
        GNMidiQueue* queue;  // retained
        double lastOffset;
    };
    static constexpr int32_t kPendingEventCapacity = 256;

    static GNReWireAudioProcessor* openDevice(PlatformReWireLibrary* library, int32_t index, int32_t sampleRate,
        int32_t frames);
    bool setUpFromDeviceInfo(const PlatformReWireDeviceInfo& info, int32_t handle, int32_t sampleRate,
        int32_t frames);
    void allocateChannelBuffers(int32_t frames);
    // Audio thread or, for programs no track listens to, the timer.
    void drive(int32_t playMode, int32_t frames) noexcept;
    void collectMidiEvents(int32_t frames) noexcept;
    void takeOutputEvents() noexcept;
    void workPendingEvents();
    void dropMidiQueues();
    GNMidiQueue* queueForName(GNString* name);
    void clearChannels(int32_t frames, bool onlyUnserved) noexcept;

    std::array<std::atomic<uint32_t>, kReWireAudioChannelCount / 32> _enabledChannels {};
    uint32_t _stereoPairs[kReWireAudioChannelCount / 2 / 32] = {};
    int32_t _deviceHandle = 0;
    int32_t _outputEventCapacity = 0;
    double _lastSystemTime = -1.0;
    bool _hasLastSystemTime = false;
    int64_t _lastSampleIndex = 0;
    bool _hasLastSampleIndex = false;
    std::atomic<bool> _isPlaying { false };  // the timer clears it on a reposition
    bool _isDeviceOpen = false;
    int32_t _lastPlayPosition = 0;
    int32_t _deviceChannelCount = 0;
    int32_t _channelBufferFrames = 0;
    std::vector<std::vector<float>> _channelBuffers;
    GNReWireAttributes* _attributes = nullptr;  // owned
    std::atomic<bool> _namesDirty { true };
    std::atomic<bool> _busChangesPending { false };
    GNRef<GNDictionary> _midiChannelNames;
    std::vector<MidiQueueEntry> _midiQueues;
    GNRef<GNLock> _processorLock;
    GNRef<GNString> _deviceName;
    GNRef<GNList> _channelNames;
    // Transport events of the program, from the audio thread to the timer.
    std::array<PlatformReWireEvent, kPendingEventCapacity> _pendingEvents {};
    std::atomic<uint32_t> _pendingWrite { 0 };
    std::atomic<uint32_t> _pendingRead { 0 };
};

// "GNReWireHasBusChangesNotification", made once.
GNString* GNReWireGetHasBusChangesNotification();
