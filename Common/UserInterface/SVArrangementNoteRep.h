#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>
#include <vector>

// One note in a melody lane of the arrangement view: a small amplitude
// envelope placed in the lane by pitch (the melody's lowest note at the
// lane's bottom, its highest above) when the melody's pitches are placed,
// on the lane's middle line otherwise (sound not all detected); always at
// least a pixel high and a pixel inside the lane. Its parent is the lane's
// SVArrangementMelodyRep; it reads the lane's geometry through the view's
// SVArrangementLaneHost. User-interface thread only.
class SVArrangementNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVArrangementNoteRep)
public:
    static constexpr int32_t kRepresentationType = 7;
    // Lightness of unselected notes when the preference is not set.
    static constexpr float kDefaultLightness = 0.9f;

    // The size at which drag feedback draws the note; the view sets and
    // reads it while dragging.
    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    float getEnvelopeScale() const { return _envelopeScale; }

    // Drag feedback: the note's outline, without glow, with its top-left
    // corner at (x, y).
    void drawOverlayAt(float x, float y);

    // Where on the note colour table the note's glow starts and how far it
    // runs: full colour for selected notes (half the span while the lane
    // shows no score notes) and for every note of a selected lane without
    // score notes; the unselected lightness (the preference
    // "SVUnselectedNoteLightness") for the others.
    static void getColorPosition(bool showsScoreNotes, bool noteSelected, bool laneSelected, float lightness,
        float* position, float* span);

    void noteDidChange() override;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    bool recordsHitPosition() override;
    void computeBounds() override;

private:
    // One value per pixel column of the frame; rebuilt after the envelope
    // was invalidated or the frame's width changed.
    void buildEnvelopeIfNeeded();

    std::vector<float> _envelope;
    float _envelopeScale = 0;
    GNRect _overlayRect {};
};
