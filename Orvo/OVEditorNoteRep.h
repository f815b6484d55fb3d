#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

#include <cstdint>
#include <vector>

class OVAppearance;

// One note of the phrase editor, drawn by the instrument's appearance as a
// tube one semitone high at the pitch of the note's scale step, with the
// note's amplitude outline at its own display pitch. The appearance paints
// one layer of the tube per drawing pass of the view. While the view's tool
// edits note groups as a whole, the rep of a group's main note spans the
// whole group. User-interface thread only.
class OVEditorNoteRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(OVEditorNoteRep)
public:
    static constexpr int32_t kRepresentationType = 27;
    // Below this vertical scale (pixels per cent) tubes carry no outline.
    static constexpr float kSmallestOutlinedScale = 0.05f;

    // Kept for the phrase editor view, which sets and reads it while
    // dragging.
    GNRect getOverlayRect() const { return _overlayRect; }
    void setOverlayRect(GNRect rect) { _overlayRect = rect; }
    // Drag feedback draws nothing here: the tube itself moves.
    void drawOverlayAt(float x, float y);
    // Where the amplitude outline is drawn.
    GNRect getBlobRect() const { return _blobRect; }
    // Pixels of outline half-thickness per unit of raised energy.
    float getEnvelopeScale() const { return _envelopeScale; }
    // The outline's half-thickness per pixel column, built on demand.
    const std::vector<float>& getEnvelope();

    void noteDidChange() override;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    bool recordsHitPosition() override;
    void computeBounds() override;

private:
    // The current appearance when it is the instrument's; null otherwise,
    // and the rep has neither geometry nor drawing.
    static OVAppearance* getTubeAppearance();
    // The notes the rep spans: the note's group while the view edits groups
    // as a whole, else the note alone (autoreleased).
    GNList* getSpannedNotes();

    GNRect _overlayRect {};
    GNRect _blobRect {};
    std::vector<float> _envelope;
    bool _envelopeBuilt = false;
    float _envelopeScale = 0;
};
