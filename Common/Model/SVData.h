#pragma once

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>

// The storage of every per-frame array a wave segment keeps for the play
// engine: a byte buffer that also knows the size of one element (a unit) and
// which run of units is out of date. Editing a note marks units invalid; the
// next recalculation pass recomputes only the arrays whose range is not empty
// and validates them. The invalid range is one run, grown by union, so marking
// costs constant time and a pass redoes the whole hull of all marks.
//
// The byte length and the unit count are separate: an array of N frames holds
// N + 1 units but counts N, so invalidating all of it covers units 0 .. N-1
// while a range may reach unit N.
//
// Validity changes on the user-interface thread only; the audio thread locks
// and reads the bytes and never looks at the range.
class SVData : public GNData {
    GN_DECLARE_CLASS(SVData)
public:
    // Resizes, then counts length / unit size units. Callers with a unit size
    // other than 1 call setUnitSize right after it.
    void setLength(int64_t length) override;
    // The unit count becomes `count`, or the byte length / unit size when it is 0.
    void setUnitSize(int32_t unitSize, int32_t count);
    int32_t getUnitSize() const { return _unitSize; }
    int32_t getUnitCount() const { return _unitCount; }

    // (0, unit count).
    void invalidateAll();
    // Raises "GNAssertionException" ("range.location >= 0", or
    // "range.location+range.length <= (getLength() / _unitSize)") for a range
    // outside the bytes, leaving the invalid range as it was. A valid data
    // takes the range as it is, even an empty one; otherwise the invalid range
    // becomes the hull of both.
    void invalidateRange(GNRange range);
    void validate();
    // Whether the invalid range's location is -1.
    bool isValid() const;
    // (-1, 0) while valid.
    GNRange getInvalidRange() const { return _invalidRange; }
    // Invalid over exactly (0, unit count).
    bool isCompletelyInvalid() const;

    // The data's archive, then the invalid range's location and length, the
    // unit size and the unit count (32-bit integers; no class version). A
    // unit size below 1, a negative count or a range outside the bytes is
    // damage: the coder is told and the data keeps its new state.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;

private:
    GNRange _invalidRange { -1, 0 };
    int32_t _unitSize = 1;
    int32_t _unitCount = 1;
};
