#pragma once

#include "Common/Model/RKDisplayRep.h"

#include <cstdint>
#include <vector>

class SVMelodyNote;
class SVWaveSegment;

// The base of every rep that shows one note. The melody tells the reps of
// the notes it edited (and of the next note in the segment of the last,
// whose shape follows its neighbour) what changed: the pitch curve only, or
// the note as a whole. The base ignores both; concrete reps drop what they
// cached and invalidate themselves. User-interface thread only.
class SVNoteDisplayRep : public RKDisplayRep {
    GN_DECLARE_CLASS(SVNoteDisplayRep)
public:
    static constexpr int32_t kRepresentationType = 6;

    virtual void pitchCurveDidChange();
    virtual void noteDidChange();

    // The note shown, or null when the item is none.
    SVMelodyNote* getNote();

    // Horizontal placing of a span of source times at a horizontal scale:
    // each end goes to its segment time at the nearest source frame, then to
    // x = pixelsPerSecond x time + originX, rounded half away from zero; the
    // width takes in both end columns and is at least 1.
    struct Columns {
        float x;
        float width;
    };
    static Columns columnsForSourceSpan(SVWaveSegment* segment, double sourceStart, double sourceEnd,
        float pixelsPerSecond, float originX);

    // One value per pixel column from the segment time of the source time
    // start, each column one 1 / pixelsPerSecond step long: the segment's
    // mean source energy over the step, raised to the exponent, times the
    // scale. A muted note shows what it would sound like at its amplitude
    // (the energy unweighted, the scale times the amplitude); any other
    // shows the energy as the segment's amplitude data weight it.
    static std::vector<float> buildEnvelope(SVMelodyNote* note, SVWaveSegment* segment, double sourceStart,
        int32_t columns, float pixelsPerSecond, float exponent, float scale);
    // buildEnvelope over the rep's frame from the note's start, one value per
    // whole pixel column; empty without a note or a wave segment.
    std::vector<float> buildFrameEnvelope(float pixelsPerSecond, float scale);

protected:
    void initObject() override;
};

// Rounded half away from zero.
float SVRoundedPixel(float value);
// The whole part of value + 0.5.
float SVTruncatedPixel(float value);
