#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

#include <vector>

// Where a note lay musically as recorded, in the definition editor's beat
// assignment: its start and end in the sound become positions on the tempo
// map the sound was recorded to, and those positions are placed on the
// constant tempo the view shows. The note's outline is squeezed or
// stretched to that span. Nothing without a recorded tempo map.
// User-interface thread only.
class SVEditorNoteOrigRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteOrigRep)
public:
    static constexpr int32_t kRepresentationType = 10;

    float getEnvelopeStretch() const { return _envelopeStretch; }
    float getEnvelopeScale() const { return _envelopeScale; }
    // The outline's half-height per pixel column of the frame, built on
    // demand.
    const std::vector<float>& getEnvelope();

    void noteDidChange() override;
    // The outline filled, in the selected style, or pale for a sounding
    // note that is not selected; a silent one unselected is not drawn.
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    void computeBounds() override;

private:
    std::vector<float> _envelope;
    bool _envelopeBuilt = false;
    float _envelopeScale = 0;
    float _envelopeStretch = 1.0f;
};
