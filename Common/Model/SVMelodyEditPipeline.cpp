// The melody's edit pipeline: the selection queries every edit starts from,
// notesDidChange with which every edit ends, and the change bookkeeping that
// runs the same invalidation once after an undo or redo.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVNoteDisplayRep.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioTimeManager.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

// Minus one has every bit set, so it covers each representation flag.
constexpr int32_t kAllKinds = -1;
// The display representations' shape flag.
constexpr int32_t kShape = 2;

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// A missing name on either side matches nothing.
bool nameIs(GNString* name, GNString* other)
{
    return name && other && name->isEqual(other);
}

bool kindIs(GNModelObjectChangeKind* kind, SVMelodyNote::ChangeKind which)
{
    // Kinds are compared by address, so this relies on getChangeKind returning the same object for
    // a kind each time.
    return kind == SVMelodyNote::getChangeKind(which);
}

// With keepOne the last remaining note stays even if it is silent: two silent notes leave the
// second. Without it the list can end up empty.
void removeLeadingSilence(GNList* notes, bool keepOne)
{
    while (notes->getCount() > (keepOne ? 1 : 0) && noteIn(notes, 0)->isSilentOrNoise())
        notes->removeObjectAtIndex(0);
}

} // namespace

// --- Selection queries ---------------------------------------------------------------

GNList* SVMelody::getSelectedNotes()
{
    // The same list is refilled and returned on each call, so a result holds only until the next
    // selection query. Callers that need it longer copy it.
    _selectedNotesCache->removeAllObjects();
    RKDisplayRep* current = getCurrentDisplayRep();
    GNList* selected = current ? current->getSelectedChildReps() : nullptr;
    if (!selected || selected->getCount() == 0)
        return _selectedNotesCache;
    // The notes in the melody's order. A few selected in a long melody (a
    // drag's, at every step) are found by their places in the melody's
    // list, which looks them up in its index, and sorted: no walk over every
    // note.
    if (static_cast<int64_t>(selected->getCount()) * 3 < _notes->getCount()) {
        // Taken when fewer than a third of the melody's notes are selected: 10 of 31 come here, 10
        // of 30 do not. The product is formed in 64 bits so that it cannot overflow.
        std::vector<int32_t> places;
        places.reserve(static_cast<size_t>(selected->getCount()));
        for (int32_t i = 0; i < selected->getCount(); ++i) {
            GNObject* item = static_cast<RKDisplayRep*>(selected->getObjectAtIndex(i))->getDisplayedItem();
            // A shown item that is not in the melody's list has a negative place and is left out.
            if (const int32_t place = _notes->getIndexOfObjectIdenticalTo(item); place >= 0)
                places.push_back(place);
        }
        // Sorting restores the melody's order and brings equal places together, which unique needs
        // in order to remove them. A note selected through two reps is thus listed once.
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (int32_t place : places)
            _selectedNotesCache->addObject(_notes->getObjectAtIndex(place));
        return _selectedNotesCache;
    }
    // Else a set of the shown items answers for each note, so that a
    // selection in a long melody costs one look-up a note.
    std::unordered_set<const GNObject*> items;
    items.reserve(static_cast<size_t>(selected->getCount()));
    for (int32_t i = 0; i < selected->getCount(); ++i)
        items.insert(static_cast<RKDisplayRep*>(selected->getObjectAtIndex(i))->getDisplayedItem());
    // Walking the melody rather than the selection gives the same order and freedom from
    // duplicates as the path above.
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (items.count(_notes->getObjectAtIndex(i)))
            _selectedNotesCache->addObject(_notes->getObjectAtIndex(i));
    return _selectedNotesCache;
}

// The result is getSelectedNotes' own list, trimmed and extended in place, so the next selection
// query overwrites it. An edit that keeps it while calling back into the melody must copy it.
GNList* SVMelody::getNotesToEdit(bool withFollowers)
{
    _notesToEditCache->removeAllObjects();
    GNList* notes = getSelectedNotes();
    // Leading silence is dropped only while it has a previous note in its wave segment. Silence
    // that opens a segment stays and ends the trimming.
    while (notes->getCount() > 0 && noteIn(notes, 0)->isSilentOrNoise()
        && noteIn(notes, 0)->getPreviousNoteInWaveSegment())
        notes->removeObjectAtIndex(0);
    if (notes->getCount() == 0 || !withFollowers)
        return notes;
    // Adds the silence right after the last selected note, up to the next tonal one: note 4
    // selected, 5 and 6 silent, 7 tonal gives 4, 5, 6. Silence between selected notes is not
    // filled in.
    for (int32_t i = getIndexOfNote(noteIn(notes, notes->getCount() - 1)) + 1; i < _notes->getCount(); ++i) {
        SVMelodyNote* follower = noteIn(_notes, i);
        if (!follower->isSilentOrNoise())
            break;
        notes->addObject(follower);
    }
    return notes;
}

GNList* SVMelody::getNotesToDelete()
{
    _notesToEditCache->removeAllObjects();
    GNList* notes = getSelectedNotes();
    // Unlike getNotesToEdit, this drops leading silence whether or not it has a previous note, but
    // keeps one note, so a selection of silence alone can still be deleted.
    removeLeadingSilence(notes, true);
    return notes;
}

SVMelodyNote* SVMelody::getFirstNoteToEdit()
{
    // Without a note to edit the melody's first note stands in; null is returned only for a melody
    // without notes.
    GNList* notes = getNotesToEdit(false);
    if (notes->getCount() > 0)
        return noteIn(notes, 0);
    return _notes->getCount() > 0 ? noteIn(_notes, 0) : nullptr;
}

GNList* SVMelody::_getMelodyNotesInSelectionRange(bool keepEdges)
{
    _notesToEditCache->removeAllObjects();
    GNList* selected = getSelectedNotes();
    if (selected->getCount() == 0)
        return selected;
    // Fills the gaps of the selection: notes 3 and 7 selected give 3 to 7. The result lives in
    // _notesToEditCache, which getNotesToEdit and getNotesToDelete empty.
    GNList* range = getAllNotesEnclosedByNotes(selected);
    _notesToEditCache->addObjectsFromList(range);
    // Trimming both ends may leave nothing when the range holds only silence or noise.
    if (!keepEdges) {
        removeLeadingSilence(_notesToEditCache, false);
        while (_notesToEditCache->getCount() > 0
            && noteIn(_notesToEditCache, _notesToEditCache->getCount() - 1)->isSilentOrNoise())
            _notesToEditCache->removeLastObject();
    }
    return _notesToEditCache;
}

void SVMelody::getSelectionTimeRange(double* start, double* end)
{
    *start = 0.0;
    *end = 0.0;
    RKDisplayRep* current = getCurrentDisplayRep();
    GNList* selected = current ? current->getSelectedChildReps() : nullptr;
    if (!selected || selected->getCount() == 0)
        return;
    // The extremes are found by place in the melody's list, not by time, so the result relies on
    // the list being in time order.
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = -1;
    for (int32_t i = 0; i < selected->getCount(); ++i) {
        RKDisplayedItem* item = static_cast<RKDisplayRep*>(selected->getObjectAtIndex(i))->getDisplayedItem();
        const int32_t index = _notes->getIndexOfObjectIdenticalTo(item);
        // One selected item that is not a note of this melody ends the query with both times still
        // 0.
        if (index < 0)
            return;
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    *start = noteIn(_notes, lowest)->getStartTime();
    *end = noteIn(_notes, highest)->getEndTime();
}

GNList* SVMelody::getAllNotesEnclosedByNotes(GNList* notes)
{
    GNList* enclosed = GNList::create();
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = -1;
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        const int32_t index = _notes->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i));
        // A foreign note is logged and passed over; the others still span the range.
        if (index < 0) {
            GNLog("SVMelody::getAllNotesEnclosedByNotes(): Note %d not in this Melody!! %s", i,
                _name ? _name->getCString() : "");
            continue;
        }
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    // When no note was found, lowest is still the largest integer and highest is -1, so the loop
    // does not run and the list stays empty.
    for (int32_t i = lowest; i <= highest; ++i)
        enclosed->addObject(_notes->getObjectAtIndex(i));
    return enclosed;
}

GNList* SVMelody::getNotesOverlappingTimeRangeTrimmed(double from, double to)
{
    GNList* notes = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        // Touching is not overlapping: a note from 1 to 2 is outside a range from 2 to 3.
        if (from < note->getEndTime() && to > note->getStartTime())
            notes->addObject(note);
    }
    // At most one silent note is taken off each end. The count is checked again for the second, as
    // the first removal may have emptied the list.
    if (notes->getCount() > 0 && noteIn(notes, 0)->isSilent())
        notes->removeObjectAtIndex(0);
    if (notes->getCount() > 0 && noteIn(notes, notes->getCount() - 1)->isSilent())
        notes->removeLastObject();
    return notes;
}

GNList* SVMelody::getNotesInTimeRange(double from, double to, double margin)
{
    GNList* notes = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        // The margin is a fraction of the note's own length. With 0.25, a note from 2 to 3 must
        // end later than the range's start plus 0.25: a range from 2.7 to 5 takes it, one from 2.8
        // does not.
        const double overlap = margin * note->getDuration();
        if (note->getEndTime() > from + overlap && note->getStartTime() < to - overlap)
            notes->addObject(note);
    }
    if (notes->getCount() > 0 && noteIn(notes, 0)->isSilentOrNoise())
        notes->removeObjectAtIndex(0);
    if (notes->getCount() > 0 && noteIn(notes, notes->getCount() - 1)->isSilentOrNoise())
        notes->removeLastObject();
    return notes;
}

GNList* SVMelody::getNotesOfWaveSegmentsOfNotes(GNList* notes)
{
    // A null list stands for the notes to edit. The result holds the whole segments those notes
    // belong to, so it usually has more notes than went in.
    GNList* segments = getWaveSegmentsOfNotes(notes ? notes : getNotesToEdit(false));
    GNList* result = GNList::create();
    for (int32_t i = 0; i < segments->getCount(); ++i)
        result->addObjectsFromList(static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i))->getNotes());
    return result;
}

GNList* SVMelody::getUnselectedNotes()
{
    // Followers count as edited here, so silence behind the last selected note is not reported as
    // unselected.
    GNList* edited = getNotesToEdit(true);
    GNList* result = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        if (!edited->containsObjectIdenticalTo(_notes->getObjectAtIndex(i)))
            result->addObject(_notes->getObjectAtIndex(i));
    return result;
}

namespace {

// The tonal notes of the list for which the condition holds; autoreleased.
template <typename Condition>
GNList* tonalNotesWhere(GNList* notes, Condition condition)
{
    GNList* found = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        if (!note->isSilentOrNoise() && condition(note))
            found->addObject(note);
    }
    return found;
}

// Steps counted from the scale's lowest one; pitch centre plus offset.
constexpr int32_t kScaleStepMode = 0;
// Pitch classes compare steps modulo this, whatever the scale's steps.
constexpr int32_t kStepsPerPitchClass = 12;

int32_t pitchClassOf(int32_t step)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second one:
    // step -1 gives -1, then 11, and step 14 gives 2.
    return ((step % kStepsPerPitchClass) + kStepsPerPitchClass) % kStepsPerPitchClass;
}

} // namespace

GNList* SVMelody::getNotesInQuantaRange(int32_t from, int32_t to)
{
    return tonalNotesWhere(_notes, [from, to](SVMelodyNote* note) {
        const int32_t position = note->getCurrentScorePositionQuanta();
        // A note lasts up to the next one here, with both ends open: position 8 with 4 quanta to
        // the next note overlaps a range from 11 but not one from 12.
        return from < position + note->getQuantaToNextNote(false) && position < to;
    });
}

GNList* SVMelody::getNotesStartingInQuantaRange(int32_t from, int32_t to)
{
    return tonalNotesWhere(_notes, [from, to](SVMelodyNote* note) {
        const int32_t position = note->getCurrentScorePositionQuanta();
        // Only the start counts, and the range is half open, so adjoining ranges never share a
        // note.
        return from <= position && position < to;
    });
}

GNList* SVMelody::getNotesWithSameScaleStep()
{
    GNList* edited = getNotesToEdit(false);
    // The answer needs exactly one reference note. Null means there was none, which differs from
    // an empty list of matches.
    if (edited->getCount() != 1)
        return nullptr;
    RKToneScale* scale = getToneScale();
    const int32_t step = noteIn(edited, 0)->getScaleStepIndex(kScaleStepMode, scale);
    return tonalNotesWhere(_notes,
        [scale, step](SVMelodyNote* note) { return note->getScaleStepIndex(kScaleStepMode, scale) == step; });
}

GNList* SVMelody::getNotesWithSamePitchClass()
{
    GNList* edited = getNotesToEdit(false);
    if (edited->getCount() == 0)
        return nullptr;
    RKToneScale* scale = getToneScale();
    // With several notes to edit the first one sets the pitch class, unlike
    // getNotesWithSameScaleStep, which then gives null.
    const int32_t pitchClass = pitchClassOf(noteIn(edited, 0)->getScaleStepIndex(kScaleStepMode, scale));
    return tonalNotesWhere(_notes, [scale, pitchClass](SVMelodyNote* note) {
        return pitchClassOf(note->getScaleStepIndex(kScaleStepMode, scale)) == pitchClass;
    });
}

GNList* SVMelody::getNotesAtSamePositionInBar()
{
    GNList* edited = GNList::createWithList(getNotesToEdit(false));
    if (edited->getCount() == 0)
        return nullptr;
    // Collects one position for each tonal note to edit, and a note matching any of them is taken.
    // If the notes are all silent or noise, the result is an empty list, not null.
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < edited->getCount(); ++i)
        if (!noteIn(edited, i)->isSilentOrNoise())
            positions.push_back(noteIn(edited, i)->getCurrentQuantaPositionInBar());
    return tonalNotesWhere(_notes, [&positions](SVMelodyNote* note) {
        return std::find(positions.begin(), positions.end(), note->getCurrentQuantaPositionInBar()) != positions.end();
    });
}

// --- Change pipeline ------------------------------------------------------------------

void SVMelody::prependPreviousNote(GNList* notes)
{
    if (notes->getCount() == 0)
        return;
    // Stays within the wave segment: the first note of a segment has no previous one, and the list
    // is left alone. The caller's list itself is changed.
    if (SVNote* previous = noteIn(notes, 0)->getPreviousNoteInWaveSegment())
        notes->insertObjectAtIndex(previous, 0);
}

void SVMelody::appendNextNote(GNList* notes)
{
    if (notes->getCount() == 0)
        return;
    if (SVNote* next = noteIn(notes, notes->getCount() - 1)->getNextNoteInWaveSegment())
        notes->addObject(next);
}

void SVMelody::notesDidChange(GNList* notes, int32_t kind, int32_t flags)
{
    if (!notes || notes->getCount() == 0)
        return;
    // A new list that also holds unedited notes lying between the edited ones. It is widened by
    // the note before, so the play data of that neighbour is invalidated as well.
    GNList* enclosed = getAllNotesEnclosedByNotes(notes);
    prependPreviousNote(enclosed);
    // With this kind invalidateMidiData marks the events stale and returns before its loop over
    // the segments.
    if (kind != NoteChangeFormant)
        invalidateMidiData(NoteChangePitchCentre);
    // Play data comes before the display because the display step may append a further note to the
    // enclosed list.
    if (flags & InvalidatePlayData)
        invalidatePlayDataOfRuns(enclosed, kind);
    if ((flags & UpdateDisplay) && !_suppressDisplayRefresh)
        updateDisplayForChange(notes, enclosed, kind);
    invalidateRepresentationsWithoutChildren();
}

void SVMelody::invalidatePlayDataOfRuns(GNList* notes, int32_t kind)
{
    // The run does not retain: the melody holds every note.
    GNRef<GNList> run = GNList::allocAndInit();
    run->disableRetaining();
    SVWaveSegment* segment = nullptr;
    // Runs one step past the end so that the last run is handed over too. Segments A, A, B give a
    // run of two at i = 2 and a run of one at i = 3; A, B, A gives three runs.
    for (int32_t i = 0; i <= notes->getCount(); ++i) {
        SVWaveSegment* next = i < notes->getCount() ? noteIn(notes, i)->getWaveSegment() : nullptr;
        if (run->getCount() > 0 && (next != segment || i == notes->getCount())) {
            // Notes without a segment form a run that is simply dropped. The list is emptied right
            // after the call and used again for the next run.
            if (segment)
                segment->invalidatePlayDataForChangeKind(kind, run);
            run->removeAllObjects();
        }
        if (i < notes->getCount()) {
            segment = next;
            run->addObject(noteIn(notes, i));
        }
    }
}

void SVMelody::updateDisplayForChange(GNList* notes, GNList* enclosed, int32_t kind)
{
    // Depends on the numeric order of the kinds, so a kind moved in the enumeration may join or
    // leave this range. The insertion changes the list passed to notesDidChange, which is why
    // callers hand over copies.
    if (kind >= NoteChangePitch && kind <= NoteChangeFormant)
        prependPreviousNote(notes);
    auto eachNote = [notes](int32_t kinds, bool withChildren) {
        for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
            if (withChildren)
                noteIn(notes, i)->invalidateRepresentationsAndChildren(kinds);
            else
                noteIn(notes, i)->invalidateRepresentations(kinds);
        }
    };
    // The edited notes' reps are invalidated according to the kind, while the curve caches are
    // dropped for the wider enclosed list. A kind without a case changes nothing here.
    switch (kind) {
    case NoteChangeAll:
        _pitchRangeIsFixed = false;
        invalidateRepresentationsAndChildren(kAllKinds);
        refreshRepresentations();
        break;
    case NoteChangeOriginalPitch:
        eachNote(kAllKinds, true);
        _pitchRangeIsFixed = false;
        dropNoteCurveCaches(enclosed);
        break;
    case NoteChangeStructure:
        eachNote(kAllKinds, false);
        dropNoteCurveCaches(enclosed);
        refreshRepresentations();
        break;
    case NoteChangeSeparation:
        eachNote(kAllKinds, false);
        dropNoteCurveCaches(enclosed);
        break;
    case NoteChangeRhythmSeparation:
        eachNote(kAllKinds, false);
        refreshRepresentations();
        break;
    case NoteChangePitch:
        eachNote(kAllKinds, false);
        _pitchRangeIsFixed = false;
        dropNoteCurveCaches(enclosed);
        break;
    case NoteChangeAmplitude:
    case NoteChangeMute:
        eachNote(kAllKinds, false);
        // Goes through noteDidChange instead of pitchCurveDidChange, and also reaches the
        // neighbours on both sides of the edit.
        invalidateNoteRepsCompletely(enclosed);
        refreshRepresentations();
        break;
    case NoteChangeFormant:
        eachNote(kShape, false);
        refreshRepresentations();
        break;
    case NoteChangePitchTransition:
        eachNote(kShape, false);
        dropNoteCurveCaches(enclosed);
        refreshRepresentations();
        break;
    case NoteChangeNoteCurveAlign:
    case NoteChangePitchCentre:
        eachNote(kShape, false);
        dropNoteCurveCaches(enclosed);
        break;
    case NoteChangeTime:
        invalidateRepresentations(kAllKinds);
        // A time change covers the enclosed notes with their children, not just the edited ones,
        // so unedited notes in between are redrawn too.
        for (int32_t i = enclosed->getCount() - 1; i >= 0; --i)
            noteIn(enclosed, i)->invalidateRepresentationsAndChildren(kAllKinds);
        break;
    case NoteChangeSegmentTiming:
        invalidateRepresentations(kShape);
        for (int32_t i = enclosed->getCount() - 1; i >= 0; --i)
            noteIn(enclosed, i)->invalidateRepresentationsAndChildren(kShape);
        break;
    default: break;
    }
}

namespace {

// Every note rep of the notes, last note first.
template <typename Action>
void forEachRepOfNotesBackwards(GNList* notes, Action action)
{
    for (int32_t i = notes->getCount() - 1; i >= 0; --i) {
        GNList* reps = noteIn(notes, i)->getDisplayReps();
        // A note may have no reps, and reps of other classes are passed over.
        for (int32_t r = 0; reps && r < reps->getCount(); ++r)
            if (auto* rep = dynamic_cast<SVNoteDisplayRep*>(static_cast<GNObject*>(reps->getObjectAtIndex(r))))
                action(rep);
    }
}

} // namespace

void SVMelody::dropNoteCurveCaches(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    // Widens the caller's list by the following note, since the enclosed list already starts one
    // note early: an edit of notes 4 and 5 in one segment reaches 3 to 6.
    appendNextNote(notes);
    forEachRepOfNotesBackwards(notes, [](SVNoteDisplayRep* rep) { rep->pitchCurveDidChange(); });
}

void SVMelody::invalidateNoteRepsCompletely(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return;
    appendNextNote(notes);
    forEachRepOfNotesBackwards(notes, [](SVNoteDisplayRep* rep) { rep->noteDidChange(); });
}

void SVMelody::invalidateMidiData(int32_t kind)
{
    markMidiEventsStale();
    // The events are stale for any kind, but just these three go on to the segments' data:
    // amplitude to the envelope, the other two to the pitch bend.
    if (kind != NoteChangeAmplitude && kind != NoteChangePitchTransition && kind != NoteChangeNoteCurveAlign)
        return;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
        auto* segment = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i));
        if (kind == NoteChangeAmplitude)
            segment->invalidateEnvelopeData(nullptr);
        else
            segment->invalidatePitchBendData(nullptr);
    }
}

int32_t SVMelody::checkNoteSequence()
{
    int32_t found = 0;
    for (int32_t i = 1; i < _notes->getCount(); ++i) {
        // Equal start times are in order. Starts of 0, 2, 1, 3 count as one break, at note 2.
        if (noteIn(_notes, i)->getStartTime() < noteIn(_notes, i - 1)->getStartTime()) {
            GNLog("    Note sequence inconsistency at note  %d", i);
            ++found;
        }
    }
    if (found == 0)
        return 0;
    // The whole list is logged only when a break was found. Nothing is sorted or repaired.
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(_notes, i);
        GNLog("%d  %f  %f      %d", i, note->getStartTime(), note->getTimeAnchorInSourceWave(),
            static_cast<int32_t>(note->getHash()));
    }
    return found;
}

// --- Change bookkeeping during undo and redo ------------------------------------------

GNList* SVMelody::getSubobjects()
{
    return _notes;
}

void SVMelody::didChange(GNModelObjectChangeKind* kind)
{
    // The flag is set outside an undo step as well; startCollectingChanges clears it, so that only
    // changes made during the step count.
    if (kind == getNoteListDidChangeKind() || kind == getWaveSegmentListDidChangeKind())
        _structureChanged = true;
    RKDisplayedItem::didChange(kind);
}

void SVMelody::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // The list exists only between the start and end of an undo step. Outside one, a change is
    // just passed on to the base class.
    if (_changedNotes) {
        // An undo step sets several values of one note after another: the
        // note told last is the one most often told again. A changed object
        // is looked for by identity, without asking each listed one.
        if (object && _changedNotes->getLastObject() != object && !_changedNotes->containsObjectIdenticalTo(object))
            _changedNotes->addObject(object);
        if (kind && _changedKinds->getLastObject() != kind)
            _changedKinds->addObjectIfAbsent(kind);
    }
    RKDisplayedItem::modelObjectDidChange(object, kind);
}

void SVMelody::handleNotification(GNNotification* notification)
{
    // Undo and redo are bracketed by the first two names: collecting starts before the step and is
    // evaluated before it finishes. By the time of the third the work is done, so that one is
    // deliberately swallowed.
    GNString* name = notification->getName();
    if (nameIs(name, GNUndoManager::getWillPerformNotificationName()))
        startCollectingChanges();
    else if (nameIs(name, GNUndoManager::getWillFinishPerformingNotificationName()))
        finishCollectingChanges();
    else if (nameIs(name, GNUndoManager::getDidPerformNotificationName()))
        return;
    else if (nameIs(name, GNAudioTimeManagerGetDidStopPlayingNotification()))
        _previewFrequency = -1.0f;
    else
        RKDisplayedItem::handleNotification(notification);
}

void SVMelody::startCollectingChanges()
{
    // Steps must not nest: a second start would throw away what the first has collected.
    GN_ASSERT_TEXT(!_changedNotes, "_changedNotes == 0");
    _changedNotes = GNList::allocAndInit();
    _changedKinds = GNList::allocAndInit();
    _structureChanged = false;
}

void SVMelody::finishCollectingChanges()
{
    if (!_changedNotes)
        return;
    // Taken out first: the invalidations below may announce changes again.
    GNRef<GNList> changedNotes = std::move(_changedNotes);
    GNRef<GNList> changedKinds = std::move(_changedKinds);
    GNList* working = GNList::create();
    // Objects the step has taken out of the melody, or that are not its notes, are dropped here.
    for (int32_t i = 0; i < changedNotes->getCount(); ++i)
        if (_notes->containsObjectIdenticalTo(changedNotes->getObjectAtIndex(i)))
            working->addObject(changedNotes->getObjectAtIndex(i));
    // The reps are brought in line with the changed lists first, so that the invalidation of the
    // notes meets the current child reps. This happens even if no changed note is left.
    if (_structureChanged) {
        GNList* reps = getDisplayReps();
        for (int32_t i = 0; reps && i < reps->getCount(); ++i) {
            auto* rep = static_cast<RKDisplayRep*>(reps->getObjectAtIndex(i));
            if (rep->getChildReps())
                rep->updateChildRepsOfAllTypes();
            else
                rep->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward);
        }
        notesDidChange(GNList::createWithList(working), NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
        checkNoteSequence();
    }
    struct Mapping {
        SVMelodyNote::ChangeKind named;
        int32_t kind;
    };
    // The calls follow the order of this table. A kind missing from it causes no invalidation
    // after undo, so a new undoable note value needs an entry.
    static constexpr Mapping kMappings[] = {
        { SVMelodyNote::ChangeKind::Pitch, NoteChangePitch },
        { SVMelodyNote::ChangeKind::OriginalPitch, NoteChangeOriginalPitch },
        { SVMelodyNote::ChangeKind::Amp, NoteChangeAmplitude },
        { SVMelodyNote::ChangeKind::MuteState, NoteChangeMute },
        { SVMelodyNote::ChangeKind::Formant, NoteChangeFormant },
        { SVMelodyNote::ChangeKind::PitchTransition, NoteChangePitchTransition },
        { SVMelodyNote::ChangeKind::NoteCurveAlign, NoteChangeNoteCurveAlign },
        { SVMelodyNote::ChangeKind::WantsTransition, NoteChangeStructure },
        { SVMelodyNote::ChangeKind::NoteTime, NoteChangeTime },
    };
    for (const Mapping& mapping : kMappings) {
        bool present = false;
        for (int32_t i = 0; i < changedKinds->getCount() && !present; ++i)
            present = kindIs(static_cast<GNModelObjectChangeKind*>(changedKinds->getObjectAtIndex(i)), mapping.named);
        if (!present)
            continue;
        // A fresh copy for each kind, since notesDidChange may add a note to it. Objects and kinds
        // were collected separately, so each kind is applied to all changed notes: a pitch change
        // on one and a mute on another invalidate both notes twice.
        GNList* notes = GNList::createWithList(working);
        // The following note is told as well when a note's wish for a transition changes.
        if (mapping.named == SVMelodyNote::ChangeKind::WantsTransition)
            appendNextNote(notes);
        notesDidChange(notes, mapping.kind, InvalidatePlayData | UpdateDisplay);
    }
    // Cleared again because the invalidations above may have announced list changes of their own.
    _structureChanged = false;
}
