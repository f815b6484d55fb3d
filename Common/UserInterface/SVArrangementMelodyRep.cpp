/*
 * Turns one track's melody into the child reps of a row and paints them. The item list and the rep
 * factory below answer to the same type numbers, so a type served by one needs its counterpart in
 * the other. The row's place is not stored: top and height are asked of the lane host at each
 * call. Both paint entries set up a shared look before the inherited pass runs the note reps.
 */
#include "Common/UserInterface/SVArrangementMelodyRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/RKRepresentationView.h"
#include "Common/UserInterface/SVArrangementLaneHost.h"
#include "Common/UserInterface/SVArrangementNoteRep.h"
#include "Common/UserInterface/SVArrangementScoreNoteRep.h"
#include "Common/UserInterface/SVArrangementView.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"

#include <algorithm>

GN_DEFINE_CLASS(SVArrangementMelodyRep, SVMelodyDisplayRep) { }

void SVArrangementMelodyRep::initObject()
{
    SVMelodyDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

SVMelody* SVArrangementMelodyRep::getMelody()
{
    return dynamic_cast<SVMelody*>(getDisplayedItem());
}

SVArrangementView* SVArrangementMelodyRep::getArrangementView()
{
    return dynamic_cast<SVArrangementView*>(RKRepresentationView::getViewOfRep(this));
}

int32_t SVArrangementMelodyRep::getHeight()
{
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    return host ? host->getLaneHeight(this) : 0;
}

int32_t SVArrangementMelodyRep::getTop()
{
    SVArrangementLaneHost* host = SVArrangementLaneHost::ofRep(this);
    return host ? int32_t(host->getLaneTop(this)) : 0;
}

GNList* SVArrangementMelodyRep::getItemsForRepType(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    SVMelody* melody = getMelody();
    if (!melody)
        return GNList::create();
    if (type->getIntValue() == kNoteType)
        return melody->getNotes();
    GNList* items = GNList::create();
    // Silent and muted notes get no score note, so this list can be shorter than the one for the
    // note type. A type that is neither of the two gives an empty list.
    if (type->getIntValue() == kScoreNoteType) {
        GNList* notes = melody->getNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            if (!note->isSilent() && !note->isMuted())
                items->addObject(note);
        }
    }
    return items;
}

GNOwned<RKDisplayRep> SVArrangementMelodyRep::createChildRep(GNNumber* type)
{
    if (!type) {
        GNLog("repType does not exist!!");
        return nullptr;
    }
    if (type->getIntValue() == kNoteType)
        return SVArrangementNoteRep::allocAndInit();
    if (type->getIntValue() == kScoreNoteType)
        return SVArrangementScoreNoteRep::allocAndInit();
    return nullptr;
}

// Added or removed notes change the loudness figures the view's common gain is worked out from.
void SVArrangementMelodyRep::childRepsDidChange()
{
    if (SVArrangementView* view = getArrangementView())
        view->updateAmplitudeFactor();
}

// A score note's area ends at the next sounding note's glyph, so a change to one note can alter
// the bounds of another.
bool SVArrangementMelodyRep::childRepsDependOnNeighbours()
{
    return true;
}

void SVArrangementMelodyRep::drawInRect(GNRect rect)
{
    // Has to stay a named local: its destructor takes the shared look away again, which must not
    // happen before the pass has ended.
    const SVArrangementNoteRep::DrawingLane drawing(this);
    SVMelodyDisplayRep::drawInRect(rect);
    finishDrawing();
}

int32_t SVArrangementMelodyRep::drawIfNeeded(GNRect rect)
{
    const SVArrangementNoteRep::DrawingLane drawing(this);
    const int32_t drawn = SVMelodyDisplayRep::drawIfNeeded(rect);
    if (drawn > 0)
        finishDrawing();
    return drawn;
}
