#pragma once

#include <cstdint>

// The process-wide pseudo-random numbers of the melody edits that scatter
// notes and handles (values 0 to 32767). A small generator of our own, so
// that a seeded run gives the same edits on every machine and in every
// build. User-interface thread only: the edits that draw run there.
class SVRandomGenerator {
public:
    static constexpr int32_t kLargestValue = 32767;

    // Starts the sequence anew; the same seed gives the same values.
    static void seed(uint32_t value);
    // The next value, 0 .. 32767.
    static int32_t nextValue();
    // A size between half and the whole of `amount`, with a random sign,
    // from two draws: the first decides the sign (below half the range:
    // negative), the second the size.
    static float nextScatter(float amount);

private:
    static uint32_t _state;
};
