#pragma once

#include "GNFoundation/GNObject.h"

#include <algorithm>
#include <cstdint>

// The two 1024-entry tables that shape every transition between notes: a
// raised-cosine ramp from 0 towards 1, which blends amplitude, formant and
// synthesized pitch from one note into the next and draws transitions in the
// note editor, and a sine half-wave. One instance, made on first use and kept
// for the life of the process; the tables never change after construction,
// so any thread may read them.
//
// A transition of L frames weighs frame j (0 .. L-1) with the ramp entry at
// index (1024 / L) x j, the quotient taken in single precision and the index
// truncated; the blended value is old x (1 - weight) + new x weight.
class SVSupportingTables : public GNObject {
    GN_DECLARE_CLASS(SVSupportingTables)
public:
    static constexpr int32_t kTableSize = 1024;

    // Made and initialised on first use (user-interface thread), never released.
    static SVSupportingTables* getSharedInstance();

    SVSupportingTables();
    ~SVSupportingTables() override;

    // Entry i is (1 - cos(pi i / 1024)) / 2: 0 at 0, 0.5 at 512, just below 1 at 1023.
    const float* getRampTable() const { return _rampTable; }
    int32_t getRampTableSize() const { return _rampTableSize; }
    // The ramp's weight of frame j of a transition of `length` frames. Inline:
    // the curve builders ask it for every frame of every transition.
    float getRampWeight(int32_t j, int32_t length) const
    {
        const auto index = static_cast<int32_t>((1024.0f / static_cast<float>(length)) * static_cast<float>(j));
        return _rampTable[std::clamp(index, 0, _rampTableSize - 1)];
    }
    // Entry i is sin(pi i / 1024): 0 at 0, 1 at 512.
    const float* getSineTable() const { return _sineTable; }
    int32_t getSineTableSize() const { return _sineTableSize; }

protected:
    void initObject() override;

private:
    float* _rampTable = nullptr;
    float* _sineTable = nullptr;
    int32_t _rampTableSize = 0;
    int32_t _sineTableSize = 0;
};
