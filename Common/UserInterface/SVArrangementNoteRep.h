#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

#include <cstdint>
#include <vector>

class SVArrangementMelodyRep;

// One note in a row of the arrangement view: a small amplitude envelope
// placed in the row by pitch, the melody's lowest note at the row's bottom
// and its highest above, always one pixel inside the row. A melody whose
// notes' pitches are not placed (sound not all detected) has its notes on
// the row's middle line. User-interface thread only.
class SVArrangementNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVArrangementNoteRep)
public:
    static constexpr int32_t kRepresentationType = 7;

    // The size at which drag feedback draws the note; the view sets and
    // reads it while dragging.
    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    // Drag feedback: the note's outline, without glow, with its top-left
    // corner at (x, y).
    void drawOverlayAt(float x, float y);

    // The envelope's half-height per pixel column of the frame, built on
    // demand.
    const std::vector<float>& getEnvelope();
    float getEnvelopeScale() const { return _envelopeScale; }
    // Where the note's colours start on the note colour table and how far
    // its glow runs: selected notes (and, without score notes, every note of
    // the current row) in full colour, the others lighter.
    void getColourRange(float& position, float& span);

    void noteDidChange() override;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    bool recordsHitPosition() override;
    void computeBounds() override;

private:
    SVArrangementMelodyRep* getLaneRep();

    std::vector<float> _envelope;
    bool _envelopeBuilt = false;
    float _envelopeScale = 0;
    GNRect _overlayRect {};
};
