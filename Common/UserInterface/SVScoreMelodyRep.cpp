/*
 * Chooses which notes of a melody the score shows and makes the child reps that draw them.
 * getItemsForRepType filters the displayed melody's notes into a list, and createChildRep supplies
 * a score note rep for the same type number, so the two methods have to agree on the type. Whether
 * note groups collapse is read from the view's editor at each call and is not stored here.
 */
#include "Common/UserInterface/SVScoreMelodyRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "Common/UserInterface/SVScoreNoteRep.h"
#include "Common/UserInterface/SVScoreNoteView.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"

GN_DEFINE_CLASS(SVScoreMelodyRep, SVMelodyDisplayRep) { }

void SVScoreMelodyRep::initObject()
{
    SVMelodyDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

GNList* SVScoreMelodyRep::getItemsForRepType(GNNumber* type)
{
    // A null type answers null, while an unknown type or a missing melody answers an empty list.
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    GNList* items = GNList::create();
    auto* melody = dynamic_cast<SVMelody*>(getDisplayedItem());
    if (!melody || type->getIntValue() != SVScoreNoteRep::kRepresentationType)
        return items;
    auto* view = dynamic_cast<SVScoreNoteView*>(getView());
    SVMelodyRepHost* editor = view ? view->getMelodyRepHost() : nullptr;
    const bool wholeGroups = editor && editor->selectsNoteGroupsForTool();
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        // Notes in groups leave the loop before the silent and muted test below, so a main note is
        // listed whatever its own state.
        if (wholeGroups && note->isInNoteGroup()) {
            // The group stands on the score once, by its main note.
            SVMelodyNote* main = note->getNoteGroupMainNote();
            if (main && !items->containsObject(main))
                items->addObject(main);
            continue;
        }
        if (note->isSilent() || note->isMuted())
            continue;
        items->addObject(note);
    }
    return items;
}

GNOwned<RKDisplayRep> SVScoreMelodyRep::createChildRep(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    if (type->getIntValue() == SVScoreNoteRep::kRepresentationType)
        return SVScoreNoteRep::allocAndInit();
    return nullptr;
}
