// How the melody's notes belong together: note groups with their main note,
// the rhythm separation state that divides the rhythm notes, and the wish
// of each note for a pitch transition into the next.
#include "Common/Model/SVMelody.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVMelodyTimeEditSupport.h"
#include "Common/Model/SVRhythmNote.h"

#include "GNFoundation/GNList.h"

#include <algorithm>

using namespace SVTimeEditSupport;

namespace {

// Drops the silence notes at the list's end; whether two notes are left.
bool keepsTwoWithoutTrailingSilences(GNList* notes)
{
    if (!notes || notes->getCount() < 2)
        return false;
    // Trims the caller's own list, even when the answer is then false. Silences before the last
    // sounding note stay.
    while (notes->getCount() > 0 && lastNoteIn(notes)->isSilent())
        notes->removeLastObject();
    return notes->getCount() >= 2;
}

// The list's removal treats a missing object as a fault of the caller.
void removeIfListed(GNList* notes, SVMelodyNote* note)
{
    if (notes->containsObjectIdenticalTo(note))
        notes->removeObjectIdenticalTo(note);
}

// Null counts as not tonal, so the result of nextInSegment can be passed in unchecked.
bool isTonal(SVNote* note)
{
    return note && !note->isSilentOrNoise();
}

} // namespace

bool SVMelody::makeNoteGroup(GNList* notes)
{
    if (!keepsTwoWithoutTrailingSilences(notes))
        return false;
    // The link is kept in the earlier note of a pair, so without this a group ending just before
    // would run on into the new one.
    if (SVMelodyNote* before = previousInMelody(noteIn(notes, 0)))
        before->_setIsGroupedWithNextNote(false);
    const int32_t count = notes->getCount();
    SVMelodyNote* main = nullptr;
    double longest = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        // The last note's link is cleared too, which ends the group there.
        note->_setIsGroupedWithNextNote(i < count - 1);
        const double duration = note->getDurationInSourceWave();
        // Strictly longer, so the earliest of equals wins: with 0.2, 0.5 and 0.5 seconds the
        // second note becomes the main one. If no duration is above zero, the group gets no main
        // note.
        if (duration > longest) {
            longest = duration;
            main = note;
        }
    }
    for (int32_t i = 0; i < count; ++i)
        noteIn(notes, i)->_setIsNoteGroupMainNote(noteIn(notes, i) == main);
    notesDidChange(notes, NoteChangeStructure, UpdateDisplay);
    return true;
}

bool SVMelody::canUngroupNotes(GNList* notes)
{
    if (!keepsTwoWithoutTrailingSilences(notes))
        return false;
    // One linked note is enough; the list may mix grouped and single notes.
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteIn(notes, i)->getIsGroupedWithNextNote())
            return true;
    return false;
}

// Empties the caller's list: each pass dissolves the group of the first note left and strikes its
// members out, so no group is visited twice.
bool SVMelody::ungroupNotes(GNList* notes)
{
    if (!notes)
        return false;
    GNList* members = GNList::create();
    bool dissolved = false;
    while (notes->getCount() > 0) {
        // The loop ends only because the group contains the note it was asked of; a single note
        // has to come back as a group of one.
        GNList* group = noteIn(notes, 0)->getNotesOfGroup();
        for (int32_t i = 0; i < group->getCount(); ++i) {
            SVMelodyNote* member = noteIn(group, i);
            members->addObject(member);
            member->_setIsGroupedWithNextNote(false);
            member->_setIsNoteGroupMainNote(false);
            removeIfListed(notes, member);
        }
        dissolved = dissolved || group->getCount() > 1;
    }
    // The change is posted for the collected members, since the given list is empty by now.
    if (dissolved)
        notesDidChange(members, NoteChangeStructure, UpdateDisplay);
    return dissolved;
}

// Uses up the given list as ungroupNotes does, but leaves the groups intact. Null gives an empty
// list.
GNList* SVMelody::getNotesOfGroups(GNList* notes)
{
    GNList* members = GNList::create();
    while (notes && notes->getCount() > 0) {
        GNList* group = noteIn(notes, 0)->getNotesOfGroup();
        for (int32_t i = 0; i < group->getCount(); ++i) {
            members->addObject(group->getObjectAtIndex(i));
            removeIfListed(notes, noteIn(group, i));
        }
    }
    return members;
}

bool SVMelody::setNoteToGroupMainNote(SVMelodyNote* note)
{
    if (!note || !note->isInNoteGroup())
        return false;
    GNList* group = note->getNotesOfGroup();
    for (int32_t i = 0; i < group->getCount(); ++i)
        noteIn(group, i)->_setIsNoteGroupMainNote(false);
    note->_setIsNoteGroupMainNote(true);
    return true;
}

bool SVMelody::setRhythmSeparationStateOfNotes(GNList* notes, int32_t state)
{
    // The state concerns the boundary to the note before, so the first note needs a predecessor in
    // its segment.
    if (!notes || notes->getCount() == 0 || !previousInSegment(noteIn(notes, 0)))
        return false;
    for (int32_t i = notes->getCount() - 1; i >= 0; --i)
        noteIn(notes, i)->_setRhythmSeparationState(state);
    const int32_t from = getIndexOfNote(noteIn(notes, 0)) - 1;
    SVMelodyNote* last = lastNoteIn(notes);
    int32_t to = getIndexOfNote(last);
    // The last note's rhythm note may reach past the selection; the range is extended to its final
    // member.
    if (SVRhythmNote* rhythmNote = last->getRhythmNote())
        if (GNList* members = rhythmNote->getMelodyNotes(); members->getCount() > 0)
            to = getIndexOfNote(lastNoteIn(members));
    splitRhythmNotes(from, to + 1);
    notesDidChange(notes, NoteChangeRhythmSeparation, InvalidatePlayData | UpdateDisplay);
    return true;
}

// Cuts wherever two neighbours share a rhythm note. With first note 5 and last member 8 the caller
// passes 4 and 9, and the pairs 3-4 up to 8-9 are checked. A shared A B C becomes A and B C, then
// the next step parts B from C.
void SVMelody::splitRhythmNotes(int32_t from, int32_t to)
{
    from = from > 0 ? from - 1 : 0;
    // Keeps i + 1 within the melody.
    to = std::min(to, _notes->getCount() - 1);
    for (int32_t i = from; i < to; ++i) {
        SVMelodyNote* first = noteIn(_notes, i);
        SVMelodyNote* second = noteIn(_notes, i + 1);
        SVRhythmNote* shared = first->getRhythmNote();
        if (!shared || shared != second->getRhythmNote())
            continue;
        GNRef<SVRhythmNote> keepShared(shared);
        const int32_t sharedIndex = _rhythmNotes->getIndexOfObjectIdenticalTo(shared);
        SVRhythmNote* added = SVRhythmNote::allocAndInit().autorelease();
        // Placed right behind the shared one to keep the rhythm notes in order, or at the front if
        // that one is not listed.
        _insertRhythmNoteAtIndex(added, sharedIndex < 0 ? 0 : sharedIndex + 1);
        GNList* members = shared->getMelodyNotes();
        // Taking from the end and inserting at the front preserves the members' order.
        while (members->getCount() > 0 && lastNoteIn(members) != first) {
            // Holds the note while it belongs to neither rhythm note.
            GNRef<SVMelodyNote> moved(lastNoteIn(members));
            shared->_removeMelodyNote(moved);
            added->_insertMelodyNoteAtIndex(moved, 0);
        }
        if (members->getCount() == 0)
            shared->dismantle();
    }
    for (int32_t i = 0; i < _rhythmNotes->getCount(); ++i)
        static_cast<SVRhythmNote*>(_rhythmNotes->getObjectAtIndex(i))->updateMainNote();
}

void SVMelody::setWantsPitchTransitionForNotesToEdit(bool wants)
{
    // A copy, because the following note is appended below.
    GNList* notes = GNList::createWithList(getNotesToEdit(true));
    if (notes->getCount() == 0)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteIn(notes, i)->_setWantsPitchTransition(wants);
    // The incoming transition of the note after the last changes too.
    if (SVMelodyNote* next = nextInSegment(lastNoteIn(notes)))
        notes->addObject(next);
    notesDidChange(notes, NoteChangeStructure, InvalidatePlayData | UpdateDisplay);
}

// Returns -1 for no notes, 0 or 1 for a common wish, 2 for a mixed one.
int32_t SVMelody::getWantsPitchTransitionStateOfNotesToEdit()
{
    GNList* notes = getNotesToEdit(true);
    if (notes->getCount() == 0)
        return -1;
    const bool reference = noteIn(notes, 0)->getWantsPitchTransition();
    for (int32_t i = 1; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteIn(notes, i);
        // A differing wish counts only between two tonal notes, so a note before a silence or at
        // its segment's end cannot make the state mixed.
        if (isTonal(note) && isTonal(nextInSegment(note)) && note->getWantsPitchTransition() != reference)
            return 2;
    }
    return reference ? 1 : 0;
}
