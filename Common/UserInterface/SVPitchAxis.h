#pragma once

#include <cstdint>

class RKToneScale;

// The pitch axis of a note view, as the pitch ruler beside it reads and
// edits it: the view's own tone scale, its vertical scale and origin, its
// pitch-snap and pitch-assignment states, and the key change that a click on
// the ruler's key buttons asks for. The note editor implements it; the
// ruler finds it on its client view. User-interface thread only.
class SVPitchAxis {
public:
    virtual ~SVPitchAxis() = default;

    // The 12-step scale whose note names and step cents the ruler shows.
    virtual RKToneScale* getEditorToneScale() = 0;
    virtual float getPixelsPerCent() = 0;
    // Whole pixels of one octave.
    virtual float getOctaveHeight() = 0;
    // The y at which the lowest shown octave's pitch class 0 starts (its
    // lower edge), in the view's coordinates.
    virtual float getPitchOriginY() = 0;
    // A pitch-snap mode other than none.
    virtual bool isPitchSnapping() = 0;
    virtual bool isPitchAssignmentActive() = 0;
    // Cents above the view's lowest pitch at the y.
    virtual float getPitchForY(float y) = 0;
    // Makes the pitch class the key of the view's tone scale; extend is the
    // Shift key of the click.
    virtual void changeToneScaleKey(int32_t pitchClass, bool extend) = 0;
};
