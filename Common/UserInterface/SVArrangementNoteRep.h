#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "GNFoundation/GNGeometry.h"

#include <cstdint>
#include <vector>

// One note in a melody lane of the arrangement view: a small amplitude
// envelope placed in the lane by pitch (the lowest note at the lane's
// bottom, the highest at its top) when the melody's pitches are placed, on
// the lane's middle line otherwise; always at least a pixel high and a
// pixel inside the lane. Reads the lane through the view's
// SVArrangementLaneHost; its parent is the lane's melody rep.
// User-interface thread only.
class SVArrangementNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVArrangementNoteRep)
public:
    static constexpr int32_t kRepresentationType = 7;
    // Lightness of unselected notes when the preference is not set.
    static constexpr float kDefaultLightness = 0.9f;

    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    float getEnvelopeScale() const { return _envelopeScale; }

    // The envelope's outline at the point: the arrangement view's drag
    // feedback.
    void drawOverlayAt(float x, float y);

    // Where on the note colour table the note's glow starts and how far it
    // runs: full colour for selected notes (half the span while the lane
    // shows no score notes), and the unselected lightness (the preference
    // "SVUnselectedNoteLightness") for the others.
    static void getColorPosition(bool showsScoreNotes, bool noteSelected, bool laneSelected, float lightness,
        float* position, float* span);

    void noteDidChange() override;

protected:
    void initObject() override;
    bool recordsHitPosition() override;
    void computeBounds() override;
    void drawInRect(GNRect rect) override;

private:
    void buildEnvelopeIfNeeded();

    std::vector<float> _envelope;
    float _envelopeScale = 0;
    GNRect _overlayRect {};
};
