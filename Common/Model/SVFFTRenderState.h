#pragma once

#include "Common/Model/SVRenderKernels.h"

#include <array>
#include <cstdint>

// What the FFT render mode keeps of one play segment between buffers: per
// channel the synthesis buffer its output is read from and the spectra and
// phasors of its phase vocoder, the bin counters, and the scalar state of
// the current stretch of playback. Sized for the largest transform (4096);
// a transform of size N uses the first N (complex arrays: N floats, N/2
// bins) of each. Made zeroed on the user-interface thread with the
// segment's ring buffers; the audio thread alone writes it afterwards.
struct SVFFTRenderState {
    static constexpr int32_t kLargestSize = 4096;
    static constexpr int32_t kCounterCount = 1024;

    struct Channel {
        // Element 0 is a guard sample; the synthesis view starts at 1.
        float synthesis[kLargestSize + 1];
        float magnitudes[kLargestSize / 2];
        float onsetMagnitudes[kLargestSize / 2];
        // Complex arrays of N/2 bins: (re, im) pairs.
        float upperSpectrum[kLargestSize];
        float analysedPhasors[kLargestSize];
        float synthesisPhasors[kLargestSize];
        float phaseAdvances[kLargestSize];
        float onsetPhaseAdvances[kLargestSize];
    };
    std::array<Channel, 2> channels;
    uint8_t counters[kCounterCount];

    // --- The stretch of playback -------------------------------------------------------
    double sourcePosition = 0.0;   // source samples, absolute in the file
    double sourceIncrement = 0.0;  // per output frame
    double readPosition = 0.0;     // in the synthesis view
    double readStep = 0.0;
    double readStepStep = 0.0;     // per output frame
    float gain = 0.0f;
    float gainStep = 0.0f;
    SVRenderKernels::Glide glide;
    int32_t blockFramesLeft = 0;
    int32_t noteIndex = 0;
    double noteStart = 0.0;        // song seconds
    double nextNoteStart = 0.0;    // song seconds
    int32_t marksNote = -1;        // the note whose marks apply; -1 for none
    int64_t gridBase = 0;
    int64_t lastAnalysed = 0;
    int64_t restartPoint = -1;     // the new note's onset, source samples; -1 at a start
    int64_t onsetPosition = 0;     // the following note's onset, source samples
    bool propagating = false;
    bool propagatingAtLastHop = false;
    bool previousValid = false;
    bool currentValid = false;
    bool synthesisValid = false;
    bool onsetPending = false;
    bool lookAheadArmed = false;
    bool noteChangePending = false;
    bool countersSettled = false;
    // Since the segment was made: transforms run (what the mode's cost
    // follows), forward and inverse, and restarts at onsets.
    int64_t forwardTransforms = 0;
    int64_t inverseTransforms = 0;
    int64_t restarts = 0;
};

// The FFT render mode's scratch, one per engine: per channel an analysis
// spectrum, two phasor arrays, a frame and the 100 samples a restart
// cross-fades from; one array of magnitudes. Made with the engine.
struct SVFFTWorkBuffers {
    struct Channel {
        float spectrum[SVFFTRenderState::kLargestSize];
        float previousPhasors[SVFFTRenderState::kLargestSize];
        float workingPhasors[SVFFTRenderState::kLargestSize];
        float frame[SVFFTRenderState::kLargestSize];
        float crossFade[100];
    };
    std::array<Channel, 2> channels;
    float magnitudes[SVFFTRenderState::kLargestSize / 2];
};
