#pragma once

#include "GNAudio/GNAudioPipeClientDevice.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <string>

class GNList;
class GNProcessBridge;
class GNString;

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
// Threads: those of GNAudioPipeClientDevice. The document path is written
// by the user-interface thread and read by the worker under the list's lock.
class GNVstPipeAudioDevice : public GNAudioPipeClientDevice {
    GN_DECLARE_CLASS(GNVstPipeAudioDevice)
public:
    static constexpr uint32_t kReceiverChannel = 0x63626d63;  // 'cbmc'
    static constexpr uint32_t kWorkerChannel = 0x63626d73;    // 'cbms'
    static constexpr int32_t kChannelCount = 32;
    static constexpr int32_t kTrackLimit = 31;
    static constexpr int32_t kCountedTracks = 16;

    // Whether the plug-in's side of 'cbms' runs.
    static bool isHostRunning();

    GNVstPipeAudioDevice();
    ~GNVstPipeAudioDevice() override;

    // The application's document path, string A of the start-up record; an
    // equal path keeps the one held. User-interface thread.
    void setDocumentPath(GNString* path);

    // --- GNAudioDevice -------------------------------------------------------------
    bool bypassesMixerInput() override;
    double getInputLatency() override;
    GNString* getName() override;
    // With a mixer that runs and a document open: stereo tracks, then mono
    // tracks, of `active` get consecutive output and input channels (up to
    // 30 and 31), the ones without room leave the set; every other track is
    // muted on channel `next`; the mixer records track inputs while any
    // track records.
    void setHostRecordState(int32_t active, int32_t stereo, int32_t record) override;

protected:
    void initObject() override;

    // --- GNAudioPipeClientDevice ---------------------------------------------------
    uint32_t getReceiverChannel() const override { return kReceiverChannel; }
    uint32_t getWorkerChannel() const override { return kWorkerChannel; }
    int32_t getClientSyncMode() const override;
    void willStartThreads() override;
    bool dropsWaitingBlocksOnStop() const override { return true; }
    // The own-playback notice until answered, else the start-up record.
    void workIdle(GNProcessBridge& bridge) override;
    // The document's path as string A, the program's as string B.
    StartUpState getStartUpState() override;
    // Also a track's input and the track set-up; the transport stays locked
    // from the host's stop to its next block.
    void workRecord(GNProcessBridge& bridge, const uint8_t* record, size_t size) override;
    void workHostStopped() override;
    // The output channels of mixer tracks 1 ... 31 that exist and are not
    // muted, over their sources' processing ranges; none without a mixer.
    int32_t collectChannelBlocks(ChannelBlock* blocks, int32_t room, const int32_t** trackCounts) override;
    bool readTempoEntries(const uint8_t* record, size_t size, std::vector<GNAudioClientRecord::TempoEntry>* entries,
        bool* last) override;

private:
    void workTrackInput(const uint8_t* record, size_t size);
    void workTrackSetUp(const uint8_t* record, size_t size);

    std::u16string _documentPath;  // under the message lock
    // String B of the start-up record: the program's own path, taken at load.
    std::u16string _executablePath;
    // The worker's own.
    bool _acknowledgedOwnPlayback = false;
    int32_t _trackCounts[kCountedTracks] = {};
};
