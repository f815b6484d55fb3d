#pragma once

#include "GNAudio/GNAudioPipeClientDevice.h"

#include <atomic>
#include <cstdint>

// The client device of a program that a ReWire host runs as a ReWire
// application. A component on the host's side sends transport state and
// audio block requests over the process bridge 'crec', which the receiver
// thread serves; the worker thread answers each block on 'cres' with the
// device's eight output channels and sends the host the transport changes
// the user makes in the program: play or stop, locate, tempo, signature
// and cycle, each until the host answers it.
//
// The host is another program: its records are read through
// GNAudioClientRecord's header check, every field with a bounds check.
//
// Threads: those of GNAudioPipeClientDevice. The transport notices are
// class-wide; the user-interface thread sets them through the host
// transport hooks and the worker sends and clears them, without a lock:
// each is a request count and its values in atomics. A notice set again
// while it is being sent is sent once more only when its values changed.
class GNReWireAudioDevice : public GNAudioPipeClientDevice {
    GN_DECLARE_CLASS(GNReWireAudioDevice)
public:
    static constexpr uint32_t kReceiverChannel = 0x63726563;  // 'crec'
    static constexpr uint32_t kWorkerChannel = 0x63726573;    // 'cres'
    static constexpr int32_t kChannelCount = 8;
    // Kinds and offsets of the transport notices, 72-byte short records.
    enum NoticeKind : int32_t {
        NoticeTransport = 1,
        NoticeLocate = 2,
        NoticeTempo = 4,
        NoticeCycle = 8,
        NoticeSignature = 16,
    };
    // The host's tempo map packets: 40-byte entries from offset 40.
    static constexpr GNAudioClientRecord::TempoLayout kTempoLayout { 40, 40, false };

    // Whether the host's side of 'cres' runs.
    static bool isHostRunning();

    GNReWireAudioDevice();
    ~GNReWireAudioDevice() override;

    // --- Host transport (user-interface thread) --------------------------------
    // Each stores its values for the worker to send. Play and stop are one
    // notice: the later wins. A tempo of 0 is never sent.
    void hostPlay() override;
    void hostStop() override;
    void hostLocate(double beat) override;
    void hostSetTempo(double beatsPerMinute) override;
    void hostSetSignature(int32_t numerator, int32_t denominator) override;
    void hostSetCycle(double startBeat, double stopBeat, bool on) override;
    // Whether a notice waits to be sent or answered. Any thread.
    static bool hasPendingNotices();

protected:
    void initObject() override;

    // --- GNAudioPipeClientDevice ---------------------------------------------------
    uint32_t getReceiverChannel() const override { return kReceiverChannel; }
    uint32_t getWorkerChannel() const override { return kWorkerChannel; }
    int32_t getClientSyncMode() const override;
    // The first waiting notice in the order transport, locate, tempo,
    // signature, cycle; with none, the start-up record once a second.
    void workIdle(GNProcessBridge& bridge) override;
    // The device's output channels, each over the whole buffer.
    int32_t collectChannelBlocks(ChannelBlock* blocks, int32_t room, const int32_t** trackCounts) override;
    bool readTempoEntries(const uint8_t* record, size_t size, std::vector<GNAudioClientRecord::TempoEntry>* entries,
        bool* last) override;
    // Only while the time manager records the MIDI clock.
    bool queuesTempoMap() override;
};
