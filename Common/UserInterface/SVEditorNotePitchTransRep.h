#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

#include <vector>

// The pitch transition from a note to the next note of its wave segment in
// the note editor: the glide the segment's transition weights make between
// the two notes' steadiest positions, drawn from the note's pitch to the
// next one's, or a 10-pixel marker where a silent note leaves nothing to
// glide. User-interface thread only.
class SVEditorNotePitchTransRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNotePitchTransRep)
public:
    static constexpr int32_t kRepresentationType = 14;

    bool isRising() const { return _rising; }
    void drawInRect(GNRect rect) override;
    void pitchCurveDidChange() override;
    // The points of the glide's path in a curve of width w and height g
    // (pixels) from the transition values of the frames f0 .. f1 (the
    // running sum, times scale, reaching 1 at the glide's end): a point
    // per column once the curve has left its start by a pixel, and only
    // where it moved by more than half a pixel since the column before.
    // Empty when it never leaves its start.
    static std::vector<GNPoint> getGlidePoints(const float* values, int32_t f0, int32_t f1, float scale, float w,
        float g);

protected:
    void initObject() override;
    void computeBounds() override;

private:
    // The glide's path in view coordinates, from the play data at the last
    // layout; empty when nothing is drawn.
    void computeGlide();

    bool _rising = false;
    std::vector<GNPoint> _glide;
};
