#pragma once

#include "GNAudio/GNAudioClientDevice.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class GNAudioMixer;
class GNAudioTimeStamp;
class GNList;
class GNProcessBridge;
class GNString;
class GNThread;

// The client device of a program that runs behind a VST plug-in ("VST
// Bridge") in a host. The plug-in sends its records over the process bridge
// 'cbmc', which the receiver thread serves; the worker thread acts on them
// and sends on 'cbms' the audio of up to 31 mixer tracks with their own
// channels, the start-up record and whether the program plays on its own.
// The plug-in can set up which tracks record its input and hand input audio
// to one track.
//
// The plug-in is another program: its records are read through
// GNAudioClientRecord's header check and GNVstPipeRecord, and no count it
// sends makes the device read or write past a buffer.
//
// Threads. The receiver only appends to the record list; the worker works
// the oldest record and then removes it, rendering the host's blocks (which
// allocates nothing) and building the answers. Both run at time-critical
// priority. The document path is written by the user-interface thread and
// read by the worker under the list's lock.
class GNVstPipeAudioDevice : public GNAudioClientDevice {
    GN_DECLARE_CLASS(GNVstPipeAudioDevice)
public:
    static constexpr uint32_t kReceiverChannel = 0x63626d63;  // 'cbmc'
    static constexpr uint32_t kWorkerChannel = 0x63626d73;    // 'cbms'
    static constexpr int32_t kChannelCount = 32;
    static constexpr int32_t kTrackLimit = 31;
    static constexpr int32_t kCountedTracks = 16;
    static constexpr int32_t kAnswerHeaderSize = 96;
    static constexpr int32_t kAnswerFill = 0x8000;
    static constexpr int32_t kWaitingRecordsBeforeDropping = 10;
    static constexpr int32_t kAnswerWaitMilliseconds = 200;
    static constexpr int32_t kIdleSleepMilliseconds = 5;
    static constexpr double kStartUpInterval = 1.0;
    // A plug-in that never marks a tempo map packet the last one cannot make
    // the map grow without end.
    static constexpr size_t kMaximumTempoEntries = 100000;

    // Whether the plug-in's side of 'cbms' runs.
    static bool isHostRunning();

    GNVstPipeAudioDevice();
    ~GNVstPipeAudioDevice() override;

    // The application's document path, string A of the start-up record; an
    // equal path keeps the one held. User-interface thread.
    void setDocumentPath(GNString* path);

    // --- GNAudioDevice -------------------------------------------------------------
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    // A rate that differs is added to the class-wide list of rates.
    void setSampleRate(double sampleRate) override;
    GNList* getSupportedSampleRates() override;
    bool bypassesMixerInput() override;
    double getOutputLatency() override;
    double getInputLatency() override;
    GNString* getName() override;
    int32_t getMaxOutputChannelCount() override;
    int32_t getInputChannelCount() override;
    int32_t getOutputChannelCount() override;
    // With a mixer that runs and a document open: stereo tracks, then mono
    // tracks, of `active` get consecutive output and input channels (up to
    // 30 and 31), the ones without room leave the set; every other track is
    // muted on channel `next`; the mixer records track inputs while any
    // track records.
    void setHostRecordState(int32_t active, int32_t stereo, int32_t record) override;
    // Whether the application has a document open: the track set-up needs one.
    void setHasOpenDocument(bool open) { _hasOpenDocument.store(open, std::memory_order_release); }

    // The records waiting for the worker. Any thread.
    int32_t getWaitingRecordCount();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void receiverMain(void* device);
    static void workerMain(void* device);
    void receive(GNProcessBridge& bridge);
    void work(GNProcessBridge& bridge);
    void appendRecord(const uint8_t* bytes, size_t size);
    bool takeOldestRecord(std::vector<uint8_t>* record);
    void removeOldestRecord();
    // Sends the bytes and waits for the plug-in's answer; whether it came.
    bool sendAndAwait(GNProcessBridge& bridge, const uint8_t* bytes, size_t size);
    void workIdle(GNProcessBridge& bridge);
    void workRecord(GNProcessBridge& bridge, const std::vector<uint8_t>& record);
    void workHostState(const uint8_t* record, size_t size);
    void workAudioBlock(GNProcessBridge& bridge, const uint8_t* record, size_t size);
    void workTrackInput(const uint8_t* record, size_t size);
    void workTrackSetUp(const uint8_t* record, size_t size);
    void workTempoMap(const uint8_t* record, size_t size);
    // Renders the block. Allocates nothing.
    bool renderBlock(double hostSampleRate) noexcept;
    void sendAudio(GNProcessBridge& bridge, const uint8_t* request, size_t size);
    void sendEmptyAnswer(GNProcessBridge& bridge, const uint8_t* request, size_t size);

    GNRef<GNAudioTimeStamp> _outputStamp;
    GNRef<GNThread> _receiver;
    GNRef<GNThread> _worker;
    std::mutex _messageLock;
    std::deque<std::vector<uint8_t>> _messages;
    std::u16string _documentPath;  // under _messageLock
    // String B of the start-up record: the program's own path, taken at load.
    std::u16string _executablePath;
    enum : int32_t { StopWorker = 1, StopReceiver = 2 };
    std::atomic<int32_t> _stopFlags { 0 };
    std::atomic<bool> _hasOpenDocument { false };
    // The worker's own.
    bool _acknowledgedOwnPlayback = false;
    double _lastStartUp = -1.0e9;
    int32_t _lastPlaying = 0;
    double _lastTempo = 0.0;
    double _lastCycleStart = 0.0;
    double _lastCycleEnd = 0.0;
    int32_t _lastCycleOn = 0;
    GNRef<GNList> _tempoMap;
    std::vector<uint8_t> _answer;
};
