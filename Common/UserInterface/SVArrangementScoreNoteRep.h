#pragma once

#include "Common/UserInterface/SVScoreNoteRep.h"

// A score note inside a melody lane of the arrangement view: laid out as in
// the note editor's strip, with the arrangement view's scale, on a staff
// near the lane's bottom (read through the view's SVArrangementLaneHost),
// its area reaching to the next sounding note's glyph (100 pixels beyond
// the first and the last note) so that the staff under it is drawn with
// it; the staff shows while the lane is selected. User-interface thread
// only.
class SVArrangementScoreNoteRep : public SVScoreNoteRep {
    GN_DECLARE_CLASS(SVArrangementScoreNoteRep)
public:
    static constexpr int32_t kRepresentationType = 24;
    // The staff keeps this much of the lane below its reference at most.
    static constexpr float kLargestStaffLift = 40;

protected:
    bool getStaff(bool tonalMeaning, Staff* staff) override;
    void initObject() override;
    void computeBounds() override;
    void drawInRect(GNRect rect) override;
};
