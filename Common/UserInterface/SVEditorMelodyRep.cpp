/*
 * Decides, for each numbered kind of child rep, which notes of a melody get one, and makes the rep
 * objects. Some kinds take the melody's whole list of notes or rhythm notes; the others are
 * filtered note by note in noteHasRepOfType. getItemsForRepType and createChildRep share the type
 * numbers, so a new kind has to be entered on both sides.
 */
#include "Common/UserInterface/SVEditorMelodyRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVEditorNoteAmpTransRep.h"
#include "Common/UserInterface/SVEditorNoteAssignmentRep.h"
#include "Common/UserInterface/SVEditorNoteBackHandleRep.h"
#include "Common/UserInterface/SVEditorNoteFormTransRep.h"
#include "Common/UserInterface/SVEditorNotePitchTransRep.h"
#include "Common/UserInterface/SVEditorNoteFormantRep.h"
#include "Common/UserInterface/SVEditorNoteOrigRep.h"
#include "Common/UserInterface/SVEditorNoteQuantRep.h"
#include "Common/UserInterface/SVEditorNoteRep.h"
#include "Common/UserInterface/SVEditorNoteSeparatorRep.h"
#include "Common/UserInterface/SVEditorNoteTimeHandleRep.h"
#include "Common/UserInterface/SVEditorRhythmNoteRep.h"
#include "Common/UserInterface/SVEditorRhythmNoteSepaRep.h"
#include "Common/UserInterface/SVEditorSegmEndSepaRep.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"

#include <algorithm>

GN_DEFINE_CLASS(SVEditorMelodyRep, SVMelodyDisplayRep) { }

namespace {

SVMelodyNote* noteIn(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool isSilentNote(SVNote* note)
{
    return note && note->isSilent();
}

// Whether the note gets a child rep of the type whose items are a choice of
// the melody's notes.
bool noteHasRepOfType(SVMelodyNote* note, int32_t type)
{
    switch (type) {
    // Kinds 13 and 21 complement each other: a note either has a predecessor in its wave segment
    // or starts the segment, so it gets exactly one of the two.
    case 13: return note->getPreviousNoteInWaveSegment() != nullptr;
    case 14: return note->getWantsPitchTransition();
    case 15: return note->hasFormantChangeToNextNote();
    case 16: return note->hasAmplitudeChangeToNextNote();
    case 19: return !note->isSilent();
    // The end of a sounding run. In a segment of note A, note B, a silence and note C, this holds
    // for B, which the silence follows, and for C, which has no successor, but not for A or the
    // silence.
    case 20: return !note->getNextNoteInWaveSegment() || isSilentNote(note->getNextNoteInWaveSegment());
    case 21: return note->getPreviousNoteInWaveSegment() == nullptr;
    case 22: return note->getNextNoteInWaveSegment() == nullptr;
    default: return false;
    }
}

} // namespace

void SVEditorMelodyRep::initObject()
{
    SVMelodyDisplayRep::initObject();
    // Set after the base's setup, so that this class's own type is the one that stays.
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

GNList* SVEditorMelodyRep::getItemsForRepType(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    // Without a melody the answer is an empty list, whereas a missing type gives null.
    auto* melody = dynamic_cast<SVMelody*>(getDisplayedItem());
    if (!melody)
        return GNList::create();
    const int32_t number = type->getIntValue();
    switch (number) {
    case 8:
    case 9:
    case 10:
    case 12:
    case 18:
        // The melody's own lists, as they stand.
        return melody->getNotes();
    case 11:
    case 17:
        return melody->getRhythmNotes();
    default: break;
    }
    // The filtered kinds get a new list in the order of the melody's notes; a number the filter
    // does not know leaves it empty.
    GNList* items = GNList::create();
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (noteHasRepOfType(noteIn(notes, i), number))
            items->addObject(noteIn(notes, i));
    return items;
}

// A number without a case gives null and no log line, unlike a missing type. The rep is not tied
// to a note here.
GNOwned<RKDisplayRep> SVEditorMelodyRep::createChildRep(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    // The cases use the reps' own constants where getItemsForRepType has plain numbers. Both must
    // agree, as 16 does for the amplitude transition; otherwise reps would be made for the wrong
    // notes.
    switch (type->getIntValue()) {
    case SVEditorNoteOrigRep::kRepresentationType:
        return SVEditorNoteOrigRep::allocAndInit();
    case SVEditorRhythmNoteRep::kRepresentationType:
        return SVEditorRhythmNoteRep::allocAndInit();
    case SVEditorRhythmNoteSepaRep::kRepresentationType:
        return SVEditorRhythmNoteSepaRep::allocAndInit();
    case SVEditorNotePitchTransRep::kRepresentationType:
        return SVEditorNotePitchTransRep::allocAndInit();
    case SVEditorNoteSeparatorRep::kRepresentationType:
        return SVEditorNoteSeparatorRep::allocAndInit();
    case SVEditorNoteAssignmentRep::kRepresentationType:
        return SVEditorNoteAssignmentRep::allocAndInit();
    case SVEditorNoteTimeHandleRep::kRepresentationType:
        return SVEditorNoteTimeHandleRep::allocAndInit();
    case SVEditorNoteBackHandleRep::kRepresentationType:
        return SVEditorNoteBackHandleRep::allocAndInit();
    case SVEditorNoteQuantRep::kRepresentationType:
        return SVEditorNoteQuantRep::allocAndInit();
    case SVEditorNoteFormantRep::kRepresentationType:
        return SVEditorNoteFormantRep::allocAndInit();
    case SVEditorNoteFormTransRep::kRepresentationType:
        return SVEditorNoteFormTransRep::allocAndInit();
    case SVEditorNoteAmpTransRep::kRepresentationType:
        return SVEditorNoteAmpTransRep::allocAndInit();
    case SVEditorSegmStartSepaRep::kRepresentationType:
        return SVEditorSegmStartSepaRep::allocAndInit();
    case SVEditorSegmEndSepaRep::kRepresentationType:
        return SVEditorSegmEndSepaRep::allocAndInit();
    default:
        break;
    }
    if (type->getIntValue() == SVEditorNoteRep::kRepresentationType)
        return SVEditorNoteRep::allocAndInit();
    return nullptr;
}

void SVEditorMelodyRep::childRepsDidChange()
{
    // A rep without a host leaves the amplitude scale alone.
    if (SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this))
        host->updateAmplitudeScale();
}

bool SVEditorMelodyRep::childRepsDependOnNeighbours()
{
    // Kinds such as 13, 20, 21 and 22 are chosen by a note's neighbours in its segment, so
    // changing one note can add or remove a rep of the note beside it.
    return true;
}

