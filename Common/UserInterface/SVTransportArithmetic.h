#pragma once

#include <cstdint>

// The small sums of the editor's transport, kept apart from the objects that
// call them so that each is tested on its own: where a buffer starts inside
// a cycle, how scrubbing follows its target, the playback rate, the jog
// wheel's step, where a tempo tap lies, the portamento item a time checks and
// the frequency ratio a MIDI key asks for. Every function is pure; those
// marked so run on the audio thread (no allocation, no lock, no system call).
class SVTransportArithmetic {
public:
    // The start of a buffer of `increment` seconds beginning at `start` with
    // the cycle `cycleStart` to `cycleStop` on: moved back by the cycle's
    // length when the buffer would cross the cycle's end and starts less than
    // half a buffer past it; unchanged otherwise, and always for a cycle of
    // 0.01 s or less. Audio thread.
    static double wrapIntoCycle(double start, double increment, double cycleStart, double cycleStop) noexcept;

    // Whether `wrapIntoCycle` would move the start. Audio thread.
    static bool crossesCycleEnd(double start, double increment, double cycleStart, double cycleStop) noexcept;

    // What scrubbing carries from buffer to buffer.
    struct ScrubState {
        double smoothedTarget = 0.0;
        double velocity = 0.0;
        double rate = 0.0;
        double previousRate = 0.0;
    };
    // One buffer of scrubbing: the song-time increment that moves a buffer
    // starting at `start` towards `target`, smoothed, cut to 0 once a step
    // would reach or pass the target. Audio thread.
    static double stepScrub(ScrubState& state, double start, double target) noexcept;
    // The tempo the transport shows while scrubbing: the tempo at the
    // buffer's start times the smoothed rate of the increment over the
    // buffer's length, rounded to a whole number. Audio thread.
    static int32_t stepScrubTempo(ScrubState& state, double increment, double bufferSeconds,
        double tempoAtStart) noexcept;

    // The arrangement's play-tempo factor, x3 fast forward (before rewind,
    // x-3), times the speed factor; 1 without an arrangement or while the
    // original plays. Audio thread.
    static double getPlaybackRate(bool hasArrangement, bool playsOriginal, double playTempo, bool fastForward,
        bool fastRewind, double speedFactor) noexcept;

    // What the jog wheel's events carry from one to the next.
    struct JogState {
        int32_t count = 0;
        float speeds[3] = { 0.0f, 0.0f, 0.0f };
        float directions[3] = { 0.0f, 0.0f, 0.0f };
        double lastTime = 0.0;
        double factor = 1.0;
    };
    enum class JogResult {
        Ignored,        // too soon after the last event (under 0.01 s)
        Invalid,        // a scale of 0 or less or a time that is no number
        Moved,          // `delta` holds the seconds to move
    };
    // One jog event of `ticks` at `eventTime` seconds with the surface's
    // scale: the seconds it moves the position, from the smoothed speed and
    // (after three events) the median of the last three speeds and
    // directions.
    static JogResult stepJog(JogState& state, int32_t ticks, double eventTime, double scale, double* delta);

    // The song time of a tap at `tapSystemTime`, from the last processed
    // buffer's song and system times, the buffer's length in seconds and the
    // song-time increment a buffer.
    static double getTapSongTime(double lastSongTime, double lastSystemTime, double tapSystemTime,
        double bufferSeconds, double increment) noexcept;

    // The portamento item a portamento time checks: 0 "Fast" under 0.01 s,
    // 1 "Medium" under 0.05 s, else 2 "Slow".
    static int32_t getPortamentoItemIndex(double seconds) noexcept;

    // The frequency ratio of a MIDI key to key 60 (C3 = 0): 2 an octave up.
    static double getFrequencyRatioForKey(int32_t key) noexcept;
};
