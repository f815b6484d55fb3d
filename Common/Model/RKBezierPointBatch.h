#pragma once

#include "Common/Model/RKBezierSegment.h"

#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNData;
class GNList;
class GNModelObject;
class GNUndoManager;

// Gathers the undo of many point moves into one call. While a batch is open
// on the calling thread, the point setters of a segment under the batch's
// undo manager register no call of their own: the batch keeps each changed
// segment's four points from before its first change and, when it closes,
// registers one call on its owner, `owner->restoreSelector(segments, points)`,
// which hands both to restorePointsOfSegments. A time edit moves about four
// points per note; a call by name per point cost more than the edit itself.
// Undo still gives every point back bit for bit: only the setters change
// points, and each segment gets the values it had before the batch.
//
// Batches nest: an inner one adds to the outermost, which registers.
// Segments whose points end where they began are left out. A batch opened
// while its manager takes no registrations keeps and registers nothing.
// User-interface thread only.
class RKBezierPointBatch {
public:
    // The owner must answer `restoreSelector` with signature "v@@" (a list of
    // segments, their points) and stay alive while the batch is open.
    RKBezierPointBatch(GNModelObject* owner, const char* restoreSelector);
    ~RKBezierPointBatch();
    RKBezierPointBatch(const RKBezierPointBatch&) = delete;
    RKBezierPointBatch& operator=(const RKBezierPointBatch&) = delete;

    // Asked by a segment before it changes a point: true when an open batch
    // took over the change's undo (on the segment's first change its points
    // are kept), so the segment registers nothing itself.
    static bool takesUndoOf(RKBezierSegment* segment);

    // Puts every segment's four points (start, start control, end control,
    // end; x then y, as 64-bit floats) back through its undoable setters,
    // within a batch of `owner` so that the way back is one call again. A
    // list and points that do not match (a damaged archive) change nothing
    // and are logged.
    static void restorePointsOfSegments(GNModelObject* owner, const char* restoreSelector, GNList* segments,
        GNData* points);

private:
    struct Kept {
        GNRef<RKBezierSegment> segment;
        RKBezierPoint points[4];
    };

    void registerUndo();
    // The outermost batch's list, handed from batch to batch with its room:
    // a time edit opens one per call.
    static std::vector<Kept>& spareKept();

    GNModelObject* _owner;
    const char* _restoreSelector;
    GNUndoManager* _manager = nullptr;
    // The manager took no registrations when the batch opened: nothing kept.
    bool _drops = false;
    RKBezierPointBatch* _outer;
    uint64_t _mark = 0;
    std::vector<Kept> _kept;
};
