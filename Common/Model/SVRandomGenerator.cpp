#include "Common/Model/SVRandomGenerator.h"

// A linear congruential sequence; the upper bits of the state are the
// better mixed ones, so a value is bits 16 to 30.
uint32_t SVRandomGenerator::_state = 1;

void SVRandomGenerator::seed(uint32_t value)
{
    _state = value;
}

int32_t SVRandomGenerator::nextValue()
{
    _state = _state * 214013u + 2531011u;
    return static_cast<int32_t>((_state >> 16) & 0x7fffu);
}

float SVRandomGenerator::nextScatter(float amount)
{
    const double half = amount * 0.5;
    // Divided as reals: a whole-number division would give 0 for every draw
    // but the largest, so that every value would come out negative and of
    // exactly half the amount.
    const float signDraw = static_cast<float>(nextValue() / static_cast<double>(kLargestValue));
    const float sizeDraw = static_cast<float>(nextValue() / static_cast<double>(kLargestValue));
    const double sign = signDraw < 0.5f ? -1.0 : 1.0;
    return static_cast<float>((half + sizeDraw * half) * sign);
}
