#pragma once

#include "Common/Model/SVMelodyDisplayRep.h"

#include <cstdint>

class GNList;
class GNNumber;
class SVArrangementView;
class SVMelody;

// The root rep of one row of the arrangement view: the notes of one track's
// melody, laid out in the row the view keeps for the track (its top and its
// height). It has no area of its own; its note reps place themselves in the
// row by pitch. User-interface thread only.
class SVArrangementMelodyRep : public SVMelodyDisplayRep {
    GN_DECLARE_CLASS(SVArrangementMelodyRep)
public:
    static constexpr int32_t kRepresentationType = 3;
    static constexpr int32_t kNoteType = 7;
    static constexpr int32_t kScoreNoteType = 24;

    SVMelody* getMelody();
    // The arrangement view the rep is shown in, or null.
    SVArrangementView* getArrangementView();
    // The row's height, whole pixels; 0 outside a view's rows.
    int32_t getHeight();
    // The row's top, with the offset of a row drag under way; 0 outside a
    // view's rows.
    int32_t getTop();
    bool showsScoreNotes() const { return _showsScoreNotes; }
    void setShowsScoreNotes(bool shows) { _showsScoreNotes = shows; }

    void drawInRect(GNRect rect) override;
    int32_t drawIfNeeded(GNRect rect) override;

protected:
    void initObject() override;
    GNList* getItemsForRepType(GNNumber* type) override;
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override;
    void childRepsDidChange() override;
    bool childRepsDependOnNeighbours() override;

private:
    bool _showsScoreNotes = false;
};
