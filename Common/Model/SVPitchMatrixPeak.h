#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

// One pitch candidate of a 20 ms step of the pitch matrix: its pitch index
// (1/60 octave above 21.533203125 Hz), its periodicity before and after
// weighting, its place in the step's ranked list and its links to the
// candidates of the neighbouring steps that continue it. The step lists own
// the peaks; the links do not retain. Detection thread only.
class SVPitchMatrixPeak : public GNObject {
    GN_DECLARE_CLASS(SVPitchMatrixPeak)
public:
    static constexpr int32_t kUnranked = 1000000;

    int32_t getStep() const { return _step; }
    void setStep(int32_t step) { _step = step; }
    int32_t getPitchIndex() const { return _pitchIndex; }
    void setPitchIndex(int32_t index) { _pitchIndex = index; }
    int32_t getRank() const { return _rank; }
    void setRank(int32_t rank) { _rank = rank; }
    // The value the step's list is ordered by.
    float getWeightedValue() const { return _weightedValue; }
    void setWeightedValue(float value) { _weightedValue = value; }
    float getRawValue() const { return _rawValue; }
    void setRawValue(float value) { _rawValue = value; }
    // Whether a peak of the previous step links to this one.
    bool isLinked() const { return _linked; }
    void setLinked(bool linked) { _linked = linked; }
    SVPitchMatrixPeak* getNext() const { return _next.get(); }
    void setNext(SVPitchMatrixPeak* peak) { _next = peak; }
    SVPitchMatrixPeak* getPrevious() const { return _previous.get(); }
    void setPrevious(SVPitchMatrixPeak* peak) { _previous = peak; }

    // A list comparator (GNList::sortUsingFunction): higher weighted values first.
    static int compareValues(GNObject* first, GNObject* second, void* userData);

private:
    int32_t _step = 0;
    int32_t _pitchIndex = 0;
    int32_t _rank = kUnranked;
    float _weightedValue = 0.0f;
    float _rawValue = 0.0f;
    bool _linked = false;
    GNWeak<SVPitchMatrixPeak> _next;
    GNWeak<SVPitchMatrixPeak> _previous;
};
