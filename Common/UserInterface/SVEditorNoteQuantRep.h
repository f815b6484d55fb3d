#pragma once

#include "Common/UserInterface/SVEditorNoteAssignmentRep.h"

// Where a note will land when quantised, in the note editor: the note's
// outline squeezed or stretched from its quantised time to the next note's
// (or its handle's length past it), at least a semitone high. The move tool
// shows it. Drawn as the assignment rep's shape. User-interface thread only.
class SVEditorNoteQuantRep : public SVEditorNoteAssignmentRep {
    GN_DECLARE_CLASS(SVEditorNoteQuantRep)
public:
    static constexpr int32_t kRepresentationType = 9;

    float getEnvelopeStretch() const { return _envelopeStretch; }

protected:
    void initObject() override;
    void computeBounds() override;
    std::vector<float> buildShapeEnvelope(int32_t columns) override;

private:
    float _envelopeStretch = 1.0f;
};
