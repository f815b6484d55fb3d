#include "Common/Model/RKBezierPointBatch.h"

#include "Common/Model/SVLockedValues.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNUndoManager.h"

#include <cstring>

namespace {

// Four points of two doubles each per segment.
constexpr int64_t kBytesPerSegment = 8 * static_cast<int64_t>(sizeof(double));
static_assert(sizeof(RKBezierPoint) == 2 * sizeof(double), "points are kept as pairs of doubles");
// GNData's element code for 64-bit floats, so that archives read on any machine.
constexpr int32_t kDoubleSwapEncoding = 4;

// The outermost open batch of this thread; the model is edited on the
// user-interface thread, but a test thread editing its own model must not
// see another thread's batch.
thread_local RKBezierPointBatch* openBatch = nullptr;
// Marks tell a batch's segments from those of earlier batches without a search.
uint64_t lastMark = 0;

bool samePoints(const RKBezierPoint* a, const RKBezierPoint* b)
{
    // Bit for bit: -0.0 and 0.0 differ in an archive.
    return std::memcmp(a, b, 4 * sizeof(RKBezierPoint)) == 0;
}

} // namespace

RKBezierPointBatch::RKBezierPointBatch(GNModelObject* owner, const char* restoreSelector)
    : _owner(owner)
    , _restoreSelector(restoreSelector)
    , _outer(openBatch)
{
    if (_outer)
        return;
    _manager = owner ? owner->getUndoManager() : nullptr;
    // A manager that drops what it is given (an undo that builds no redo)
    // would drop the segments' own registrations too: the batch takes them
    // over and keeps nothing, which spared undoing a correction of many
    // notes a retained copy of every segment and a list and points to throw
    // away.
    _drops = _manager && _manager->isUndoRegistrationDisabled();
    // A time edit of a hundred notes changes about as many segments. The
    // room of the last batch is taken over: a new list per batch cost a
    // search of a fragmented heap.
    if (_manager && !_drops) {
        _kept.swap(spareKept());
        _kept.reserve(128);
    }
    _mark = ++lastMark;
    openBatch = this;
}

RKBezierPointBatch::~RKBezierPointBatch()
{
    if (_outer)
        return;
    openBatch = nullptr;
    if (!_kept.empty())
        registerUndo();
    // Emptied (the segments released) and handed on.
    _kept.clear();
    if (_kept.capacity() > spareKept().capacity())
        spareKept().swap(_kept);
}

std::vector<RKBezierPointBatch::Kept>& RKBezierPointBatch::spareKept()
{
    thread_local std::vector<Kept> spare;
    return spare;
}

bool RKBezierPointBatch::takesUndoOf(RKBezierSegment* segment)
{
    RKBezierPointBatch* batch = openBatch;
    if (!batch || !batch->_manager)
        return false;
    if (segment->_pointBatchMark == batch->_mark)
        return true;
    // A segment of another tree registers with its own manager, as before.
    if (segment->getUndoManager() != batch->_manager)
        return false;
    segment->_pointBatchMark = batch->_mark;
    if (batch->_drops)
        return true;
    // Made in place: one retain, none for a temporary.
    Kept& kept = batch->_kept.emplace_back();
    kept.segment = segment;
    kept.points[RKBezierSegment::StartPoint] = segment->_startPoint;
    kept.points[RKBezierSegment::StartControlPoint] = segment->_startControlPoint;
    kept.points[RKBezierSegment::EndControlPoint] = segment->_endControlPoint;
    kept.points[RKBezierSegment::EndPoint] = segment->_endPoint;
    return true;
}

void RKBezierPointBatch::registerUndo()
{
    GNList* segments = GNList::create();
    for (Kept& kept : _kept) {
        kept.segment->_pointBatchMark = 0;
        RKBezierPoint now[4];
        for (int32_t index = RKBezierSegment::StartPoint; index <= RKBezierSegment::EndPoint; ++index)
            now[index] = kept.segment->getPointAtIndex(index);
        if (!samePoints(now, kept.points))
            segments->addObject(kept.segment.get());
    }
    const int32_t count = segments->getCount();
    if (count == 0)
        return;
    // Sized once and filled in place: growing the data per segment
    // reallocated it every time.
    GNData* points = GNData::create();
    points->setSwapEncoding(kDoubleSwapEncoding);
    points->setLength(count * kBytesPerSegment);
    points->lock();
    auto* out = static_cast<char*>(points->bytes());
    int32_t written = 0;
    for (const Kept& kept : _kept) {
        if (written < count && kept.segment.get() == segments->getObjectAtIndex(written))
            std::memcpy(out + written++ * kBytesPerSegment, kept.points, kBytesPerSegment);
    }
    points->unlock();
    _owner->registerUndoWithSelector(_restoreSelector, "v@@", segments, points);
}

void RKBezierPointBatch::restorePointsOfSegments(GNModelObject* owner, const char* restoreSelector,
    GNList* segments, GNData* points)
{
    const int32_t count = segments ? segments->getCount() : 0;
    if (!points || points->getLength() != count * kBytesPerSegment) {
        GNLog("RKBezierPointBatch: %d segments do not match %lld bytes of points; nothing restored.", count,
            points ? static_cast<long long>(points->getLength()) : 0LL);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!dynamic_cast<RKBezierSegment*>(segments->getObjectAtIndex(i))) {
            GNLog("RKBezierPointBatch: member %d of the segments is no bezier segment; nothing restored.", i);
            return;
        }
    }
    // Read in place: the undo call that runs this holds the points. A copy
    // was an allocation of the size of the segments on every undo.
    const SVLockedValues<const RKBezierPoint> kept(count > 0 ? points : nullptr);
    RKBezierPointBatch batch(owner, restoreSelector);
    for (int32_t i = 0; i < count; ++i) {
        auto* segment = static_cast<RKBezierSegment*>(segments->getObjectAtIndex(i));
        const RKBezierPoint* p = &kept[static_cast<int64_t>(i) * 4];
        segment->_setStartPoint(p[0].x, p[0].y);
        segment->_setStartControlPoint(p[1].x, p[1].y);
        segment->_setEndControlPoint(p[2].x, p[2].y);
        segment->_setEndPoint(p[3].x, p[3].y);
    }
}
