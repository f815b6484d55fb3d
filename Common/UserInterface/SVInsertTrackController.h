#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNAction;
class GNControl;
class SVArrangement;
class SVTrack;

// The modal panel that asks how many empty tracks to insert into an
// arrangement and where: at the top, before or after the reference track
// (the current row's; the top or the end without one) or at the end. OK
// inserts them as one undo step "Insert Tracks"; cancel leaves the
// arrangement as it was. One shared panel, its window loaded once from the
// interface definition "SVInsertTrackPanel"; the fields keep their values
// from one use to the next. User-interface thread only.
class SVInsertTrackController : public GNWindowController {
    GN_DECLARE_CLASS(SVInsertTrackController)
public:
    // The places of the position matrix, in its order.
    enum : int32_t { PlaceTop = 0, PlaceBeforeTrack = 1, PlaceAfterTrack = 2, PlaceEnd = 3 };

    // Made on first use and kept for the life of the program.
    static SVInsertTrackController* getSharedInstance();

    // Shows the panel modally; on OK inserts the tracks. Answers whether the
    // user chose OK. Arrangement and track are retained while it runs.
    bool runInsertTracksPanel(SVArrangement* arrangement, SVTrack* reference);
    // What OK leads to: the field's number of tracks at the matrix's place.
    // The undo step is titled only when tracks were inserted: a count below
    // 1 leaves no step.
    void insertTracks(SVArrangement* arrangement, SVTrack* reference);

    void performOK(GNAction* action);
    void performCancel(GNAction* action);

    void createWindow() override;
    GNControl* getNumberField() const { return _numberField; }
    GNControl* getPositionMatrix() const { return _positionMatrix; }

protected:
    void releaseObjects() override;

private:
    void titlePlaces();

    GNRef<GNControl> _numberField;
    GNRef<GNControl> _positionMatrix;
};
