#pragma once

#include "Common/Model/SVRenderKernels.h"

#include <array>
#include <cstdint>

// Points of the grain window, a raised cosine (0 at both ends, 1 in the
// middle) that a grain's window index runs through.
constexpr int32_t kGrainWindowSize = 16384;

// One grain of the grain-queue mode: a windowed stretch of the source read
// at the formant rate while its window index runs from 0 to the window's end.
// The window rises over the grain's own half-length and falls over the next
// grain's, so that the two cross over the same frames: where the period
// changes, grains of unequal lengths still add up to the source's level.
struct SVGrainSlot {
    bool active = false;
    double readPosition = 0.0;   // source samples, absolute in the file
    double readIncrement = 0.0;  // source samples per output frame
    float windowIndex = 0.0f;    // into the grain window, 0 .. kGrainWindowSize
    float windowStep = 0.0f;     // per output frame, up to the window's middle
    float fallingStep = 0.0f;    // per output frame, from the window's middle on

    // The output frames the grain still sounds. Audio thread.
    double getFramesLeft() const noexcept
    {
        constexpr float middle = kGrainWindowSize / 2;
        if (windowIndex >= middle)
            return (kGrainWindowSize - windowIndex) / fallingStep;
        return (middle - windowIndex) / windowStep + middle / fallingStep;
    }
};

// What the grain render modes keep in their segment between buffers, beside
// the segment time, source position and increment, gain and control block
// of SVSegmentRenderState. The audio thread alone writes it, while the
// segment runs; a mode that starts a stretch of playback sets it up anew.
// Periods are in source samples; times of the grain clock in source samples
// of output time (source rate / output rate per output frame).
struct SVGrainRenderState {
    static constexpr int32_t kSlotCount = 4;

    // The pitch and formant factors of the current note, gliding.
    SVRenderKernels::Glide glide;
    int32_t glideFramesLeft = 0;  // frames until the glide's next step
    // The current note of the segment's note list, and where it and the
    // next one start (song seconds).
    int32_t noteIndex = 0;
    float noteFrequency = 0.0f;
    double noteStart = 0.0;
    double nextNoteTime = 0.0;

    // Target period P_t, source period P_s, formant period F and the
    // window's half-length (W of the periodic mode, L of the grain queue),
    // each with its step per output frame.
    float targetPeriod = 0.0f;
    float targetPeriodStep = 0.0f;
    float sourcePeriod = 0.0f;
    float sourcePeriodStep = 0.0f;
    float formantPeriod = 0.0f;
    float formantPeriodStep = 0.0f;
    float halfLength = 0.0f;
    float halfLengthStep = 0.0f;

    // The periodic mode: the age of the current grain, and the grain anchor
    // that the source position keeps within one period of.
    double grainAge = 0.0;
    double anchor = 0.0;

    // The grain queue: its grains, the slot used last, the grain clock, and
    // the grain prepared to start next.
    std::array<SVGrainSlot, kSlotCount> slots {};
    int32_t lastSlot = kSlotCount - 1;
    double outputTime = 0.0;
    double nextGrainStart = 0.0;
    double accumulatedTime = 0.0;  // where the next grain's centre falls
    double nextReadPosition = 0.0;
    double nextReadIncrement = 0.0;
    float nextWindowStep = 0.0f;
    // Grains that started while their slot still sounded (cut short).
    int64_t grainsCutShort = 0;
};
