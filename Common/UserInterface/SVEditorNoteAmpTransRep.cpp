/*
 * Turns the formant-transition rep into one for amplitude by overriding what differs: the
 * transition's length, its pitch shift, and the tests for a change and for a curve.
 */
#include "Common/UserInterface/SVEditorNoteAmpTransRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelodyNote.h"

GN_DEFINE_CLASS(SVEditorNoteAmpTransRep, SVEditorNoteFormTransRep) { }

void SVEditorNoteAmpTransRep::initObject()
{
    SVEditorNoteFormTransRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}

float SVEditorNoteAmpTransRep::getTransitionLength(SVMelodyNote* note)
{
    return note->getAmpTransition();
}

float SVEditorNoteAmpTransRep::getPitchShift(SVMelodyNote*)
{
    return 0;
}

bool SVEditorNoteAmpTransRep::hasChangeToNext(SVMelodyNote* note)
{
    return note->hasAmplitudeChangeToNextNote();
}

// Neither note is looked at, so this test does not rule out a curve.
bool SVEditorNoteAmpTransRep::drawsCurveTo(SVMelodyNote*, SVMelodyNote*)
{
    return true;
}
