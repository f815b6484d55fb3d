#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

#include <vector>

// The scale step a note is assigned to, in the note editor: a band one
// semitone high over the note's time span at the step's pitch, with the
// note's loudness outlined inside. The pitch-assignment tool drags it from
// step to step. User-interface thread only.
class SVEditorNoteAssignmentRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteAssignmentRep)
public:
    static constexpr int32_t kRepresentationType = 18;

    // Drag feedback: the shape without its background at (x, y); nothing
    // for a silent note.
    void drawShapeAt(float x, float y);
    void noteDidChange() override;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
    // The loudness outline inside the shape, one half-height per column of
    // the frame, from the note's start at the view's horizontal scale.
    virtual std::vector<float> buildShapeEnvelope(int32_t columns);
    // Drops the outline and takes the scale for a new one.
    void resetEnvelope(float scale);
    float getEnvelopeScale() const { return _envelopeScale; }

private:
    void drawShape(bool withBackground);

    std::vector<float> _envelope;
    bool _envelopeBuilt = false;
    float _envelopeScale = 0;
};
