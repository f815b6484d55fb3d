#pragma once

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/RKBezierPointBatch.h"
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <vector>

// The small note operations the melody's time edits share (moves, time
// stretches, quantizing): neighbours, the compressed and stretched tests,
// and the handle moves that the time curve may refuse. For the melody's own
// source files only.
namespace SVTimeEditSupport {

// A note's start or duration counts as changed beyond this, seconds.
inline constexpr double kChangeTolerance = 0.00001;
// A move that fell short by this much or more did not reach its target.
inline constexpr double kShortfall = 0.000001;
// A neighbour of another segment closer than this follows a compressed note.
inline constexpr double kCloseGap = 0.1;

// Open for the whole of a time edit: its handle moves (about four points per
// moved note) undo as one call on the melody, SVMelody::_restoreHandlePoints,
// instead of one call by name per point.
class HandlePointUndo : public RKBezierPointBatch {
public:
    explicit HandlePointUndo(GNModelObject* melody)
        : RKBezierPointBatch(melody, "_restoreHandlePoints")
    {
    }
};

inline SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

inline SVMelodyNote* lastNoteIn(GNList* notes)
{
    return noteIn(notes, notes->getCount() - 1);
}

inline SVMelodyNote* nextInSegment(SVMelodyNote* note)
{
    return static_cast<SVMelodyNote*>(note->getNextNoteInWaveSegment());
}

inline SVMelodyNote* previousInSegment(SVMelodyNote* note)
{
    return static_cast<SVMelodyNote*>(note->getPreviousNoteInWaveSegment());
}

inline SVMelodyNote* nextInMelody(SVMelodyNote* note)
{
    return static_cast<SVMelodyNote*>(note->getNextNote());
}

inline SVMelodyNote* previousInMelody(SVMelodyNote* note)
{
    return static_cast<SVMelodyNote*>(note->getPreviousNote());
}

inline bool isSilentOrNoise(SVMelodyNote* note)
{
    return note && note->isSilentOrNoise();
}

inline bool inSameSegment(SVMelodyNote* one, SVMelodyNote* other)
{
    return one->getWaveSegment() == other->getWaveSegment();
}

// Segments play their source at its own speed: no speed factor of their
// own stretches them.
inline double speedFactorOf(SVWaveSegment*)
{
    return 1.0;
}

// Played faster than its source, measured against a segment's speed.
inline bool isCompressed(SVMelodyNote* note, SVWaveSegment* segment)
{
    return note->getTimeHandle()->getStretchFactor() < 1.0 / speedFactorOf(segment);
}

inline bool isStretched(SVMelodyNote* note, SVWaveSegment* segment)
{
    return note->getTimeHandle()->getStretchFactor() > 1.0 / speedFactorOf(segment);
}

// The start point of the note's handle (the end of the note before it in
// its segment); false, nothing moved, when the curve refuses.
inline bool moveStart(SVMelodyNote* note, double seconds)
{
    return note->moveTimeAnchorBy(seconds);
}

// The next note's start in the segment, or the handle's own end.
inline bool moveEnd(SVMelodyNote* note, double seconds)
{
    return note->moveNoteEndTimeBy(seconds);
}

// A new autoreleased list without the silence and noise notes at its end.
inline GNList* withoutTrailingSilences(GNList* notes)
{
    GNList* kept = GNList::createWithList(notes ? notes : GNList::create());
    while (kept->getCount() > 0 && isSilentOrNoise(lastNoteIn(kept)))
        kept->removeLastObject();
    return kept;
}

// The start and end times of a list of notes, read segment by segment in
// one pass each (SVWaveSegment::getTimesOfNotes) rather than by a walk over
// the segment's handles per time: the same values as getStartTime and
// getEndTime, until a handle moves. Asked by the note's place in the list.
class NoteTimes {
public:
    explicit NoteTimes(GNList* notes)
    {
        const int32_t count = notes ? notes->getCount() : 0;
        _starts.assign(static_cast<size_t>(count), 0.0);
        _ends.assign(static_cast<size_t>(count), 0.0);
        std::vector<bool> known(static_cast<size_t>(count), false);
        std::vector<double> starts;
        std::vector<double> ends;
        for (int32_t i = 0; i < count; ++i) {
            if (known[static_cast<size_t>(i)])
                continue;
            SVMelodyNote* note = noteIn(notes, i);
            SVWaveSegment* segment = note->getWaveSegment();
            GNList* ofSegment = segment ? segment->getNotes() : nullptr;
            const int32_t first = ofSegment ? ofSegment->getIndexOfObjectIdenticalTo(note) : -1;
            if (first < 0) {
                _starts[static_cast<size_t>(i)] = note->getStartTime();
                _ends[static_cast<size_t>(i)] = note->getEndTime();
                known[static_cast<size_t>(i)] = true;
                continue;
            }
            // The segment's notes from this one on, where they follow in the
            // list; this is the first of the segment the list holds.
            segment->getTimesOfNotes(starts, ends);
            for (int32_t k = first, at = i; k < ofSegment->getCount() && at < count; ++k, ++at) {
                if (ofSegment->getObjectAtIndex(k) != notes->getObjectAtIndex(at))
                    break;
                _starts[static_cast<size_t>(at)] = starts[static_cast<size_t>(k)];
                _ends[static_cast<size_t>(at)] = ends[static_cast<size_t>(k)];
                known[static_cast<size_t>(at)] = true;
            }
        }
    }

    double startAt(int32_t index) const { return _starts[static_cast<size_t>(index)]; }
    double endAt(int32_t index) const { return _ends[static_cast<size_t>(index)]; }

private:
    std::vector<double> _starts;
    std::vector<double> _ends;
};

// Cuts the notes into runs of notes that follow each other in the melody;
// each run new and autoreleased.
template <typename Action>
bool forEachRun(GNList* notes, Action action)
{
    for (int32_t i = 0; i < notes->getCount();) {
        GNList* run = GNList::createWithObjects(noteIn(notes, i++));
        while (i < notes->getCount() && nextInMelody(lastNoteIn(run)) == noteIn(notes, i))
            run->addObject(noteIn(notes, i++));
        if (!action(run))
            return false;
    }
    return true;
}

} // namespace SVTimeEditSupport
