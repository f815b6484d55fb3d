// Stepping the melody view's selection from note to note, and playing the
// note stepped to.

#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNList.h"

#include <algorithm>

namespace {

SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// The index of the note that holds the time, or of the last one starting
// before it; -1 before every note.
int32_t indexAtTime(GNList* notes, double seconds)
{
    // The scan goes through the whole list and keeps the highest index that fits, so the answer is
    // the latest note when the list is ordered by start.
    int32_t found = -1;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteAt(notes, i)->getStartTime() <= seconds)
            found = i;
    return found;
}

} // namespace

// Selects the next or previous note that is not silent, with the silent notes behind it, and can
// play the result. It answers the length of the chosen span in seconds, or 0 when there is nothing
// to step through.
double SVDazuView::selectAdjacentNote(bool backward, bool play, bool extend)
{
    SVMelody* melody = getCurrentMelody();
    GNList* notes = melody ? melody->getNotes() : nullptr;
    RKDisplayRep* rep = getCurrentMelodyRep();
    if (!notes || notes->getCount() == 0 || !rep)
        return 0.0;
    GNList* selected = getSelectedNotes();
    int32_t target = -1;
    if (backward) {
        // One is added so that a step back without a selection can take the note at the position
        // itself. With the position in note 3, a step back selects 3 and a step forward 4.
        int32_t from = selected->getCount() > 0 ? notes->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(0))
                                                : indexAtTime(notes, getCurrentTime()) + 1;
        for (int32_t i = from - 1; i >= 0 && target < 0; --i)
            if (!noteAt(notes, i)->isSilent())
                target = i;
    } else {
        const int32_t from = selected->getCount() > 0
            ? notes->getIndexOfObjectIdenticalTo(selected->getLastObject())
            : indexAtTime(notes, getCurrentTime());
        for (int32_t i = from + 1; i < notes->getCount() && target < 0; ++i)
            if (!noteAt(notes, i)->isSilent())
                target = i;
    }
    // With no sounding note left in either direction, the first note is taken.
    if (target < 0)
        target = 0;
    GNList* chosen = GNList::create();
    if (extend)
        chosen->addObjectsFromList(selected);
    chosen->addObject(noteAt(notes, target));
    for (int32_t i = target + 1; i < notes->getCount() && noteAt(notes, i)->isSilent(); ++i)
        chosen->addObject(noteAt(notes, i));
    // When extending, the old selection is already copied into the chosen list, so clearing it
    // here loses nothing.
    rep->deselectAllChildReps();
    rep->selectChildRepsOfItems(getHitRepTypes(), chosen);
    rep->invalidate(-1, 3);
    refreshInspectors(0);
    double start = noteAt(notes, target)->getStartTime();
    double end = start;
    for (int32_t i = 0; i < chosen->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(chosen->getObjectAtIndex(i));
        // The span covers every chosen note, so an extended selection plays and measures from its
        // earliest start to its latest end.
        start = std::min(start, note->getStartTime());
        end = std::max(end, note->getEndTime());
    }
    if (play) {
        if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication())) {
            application->stopPlayback();
            // The span plays once: the transport stops at its end.
            application->setCycleRange(start, end);
            application->startTimeManagerPlayback();
        }
    }
    return end - start;
}
