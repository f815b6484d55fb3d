#pragma once

#include "Common/Model/RKBezierCurve.h"

#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNList;
class SVWaveSegment;

// A wave segment's map from play time (x) to source time (y): the identity
// until the notes are known, then the chain of the notes' time-handle
// segments in note order. The segments are shared with the handles, so an
// edit of a handle changes this curve directly. From it the modifier fills
// the segment's inverse time table: for every frame i of the stretch, the
// normalised play position (x(y_i) - x0) / D at which source time
// y_i = offset + i D / N sounds. User-interface thread only.
class SVBezierTimeModifier : public RKBezierCurve {
    GN_DECLARE_CLASS(SVBezierTimeModifier)
public:
    SVWaveSegment* getWaveSegment() const { return _waveSegment.get(); }
    // The owner, not retained; resets the curve to the identity over the
    // owner's duration.
    void attachToSegment(SVWaveSegment* segment);
    // Chains the notes' time-handle segments (taking each out of any curve it
    // was in) and computes their coefficients. Null for an empty list or a
    // first note without wave segment.
    SVBezierTimeModifier* takeTimeHandlesOfNotes(GNList* notes);
    // Fills the entries of the owner's inverse time table that the notes and
    // their two neighbours influence, and reports the written range. The
    // whole table (0 .. N) when an end of the segment is involved, and also
    // when a note's segment is not in this curve (the chain has not been
    // taken yet). The identity while the source wave's detection has not
    // finished. Leaves the curve as it found it.
    void fillInverseTimeTable(GNList* notes, int32_t* firstIndex, int32_t* lastIndex);

private:
    GNWeak<SVWaveSegment> _waveSegment;
};
