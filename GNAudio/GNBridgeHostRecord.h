#pragma once

#include <cstddef>
#include <cstdint>

// A record the bridge plug-in sends the bridge client device through its
// message port: a first word 0x30001, the kind, then fixed fields up to
// offset 92, where the host's input samples follow. The plug-in is another
// program: read only decides what the record may be used for, and the
// fields a record too short to hold them read as 0. Plain data; any thread.
struct GNBridgeHostRecord {
    static constexpr uint32_t kVersion = 0x30001;
    static constexpr size_t kMaximumSize = 65696;
    static constexpr size_t kFixedSize = 92;
    static constexpr size_t kInputOffset = 92;

    enum Kind : int32_t {
        KindHostStopped = 0,
        KindAudioBlock = 1,
        KindMoreAudio = 2,
        KindTrackSetUp = 3,
        KindHostInput = 4,
        KindNeedsTrackNames = 5,
    };
    enum class Status {
        Accepted,
        // Longer than kMaximumSize: ignored.
        TooLong,
        // Fewer than the two words every record opens with: ignored.
        TooShort,
        // A first word other than kVersion: reported once per run.
        VersionConflict,
    };

    int32_t kind = 0;
    int32_t stereoTrackMask = 0;      // 8, kind 3
    int32_t recordTrackMask = 0;      // 12, kind 3 record mask; kind 4 track mask
    double sampleRate = 0.0;          // 16; 0 = not given
    double position = 0.0;            // 24, beats
    int32_t trackMask = 0;            // 32, kind 1 track mask; kind 3 active mask
    int32_t frameCount = 0;           // 36
    int32_t inputChannelCount = 0;    // 40, kind 4
    int32_t hostPlaying = 0;          // 44
    int32_t cycleOn = 0;              // 48
    double cycleStart = 0.0;          // 52, beats
    double cycleEnd = 0.0;            // 60, beats
    double tempo = 0.0;               // 68; 0 = not given
    int32_t signatureDenominator = 0; // 84
    int32_t signatureNumerator = 0;   // 88
    // Kind 4: the host's samples, channel 0 then channel 1, or null when the
    // record does not hold frameCount x inputChannelCount of them (or the
    // figures are out of range: 1 .. maximumFrames frames, 1 or 2 channels).
    // Points into the bytes read.
    const float* inputSamples = nullptr;

    // The record's fields; inputSamples only when the record is of kind 4 and
    // holds all of its samples within `size` bytes. Samples are read in
    // place, so `bytes` must be aligned for floats.
    static Status read(const uint8_t* bytes, size_t size, int32_t maximumFrames, GNBridgeHostRecord* record);
};
