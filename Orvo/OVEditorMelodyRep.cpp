/*
 * Chooses which notes of the shown melody get a child rep and makes those reps. Both steps answer
 * to a single type, the tube of OVEditorNoteRep: for another type the item list stays empty and no
 * rep is made. The host's group mode decides whether a group is listed note by note or through its
 * main note, so the list goes stale when that mode flips, and OVEditorView's zoom invalidates the
 * reps at that moment.
 */
#include "Orvo/OVEditorMelodyRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVMelodyRepHost.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "Orvo/OVEditorNoteRep.h"

GN_DEFINE_CLASS(OVEditorMelodyRep, SVMelodyDisplayRep) { }

void OVEditorMelodyRep::initObject()
{
    SVMelodyDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

GNList* OVEditorMelodyRep::getItemsForRepType(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    GNList* items = GNList::create();
    auto* melody = dynamic_cast<SVMelody*>(getDisplayedItem());
    if (type->getIntValue() != OVEditorNoteRep::kRepresentationType || !melody)
        return items;
    SVMelodyRepHost* host = SVMelodyRepHost::ofRep(this);
    const bool wholeGroups = host && host->selectsNoteGroupsForTool();
    GNList* notes = melody->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (note->isSilent())
            continue;
        if (wholeGroups && note->isInNoteGroup()) {
            // The group's main note stands for it; the rest of it is skipped.
            GNList* group = note->getNotesOfGroup();
            items->addObject(note->getNoteGroupMainNote());
            // Skipping works on direct neighbours, so it counts on a group's notes standing side
            // by side in the melody. With notes A, B1, B2, C and B1, B2 grouped, the list becomes
            // A, the main note of the B group, C.
            while (i + 1 < notes->getCount() && group->containsObjectIdenticalTo(notes->getObjectAtIndex(i + 1)))
                ++i;
            continue;
        }
        items->addObject(note);
    }
    return items;
}

GNOwned<RKDisplayRep> OVEditorMelodyRep::createChildRep(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    if (type->getIntValue() == OVEditorNoteRep::kRepresentationType)
        return OVEditorNoteRep::allocAndInit();
    return nullptr;
}

bool OVEditorMelodyRep::childRepsDependOnNeighbours()
{
    return true;
}
