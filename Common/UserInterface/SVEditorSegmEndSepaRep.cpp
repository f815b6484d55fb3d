/*
 * Gives the end separator its own representation type; the inherited code places and draws it,
 * mirrored through marksEnd.
 */
#include "Common/UserInterface/SVEditorSegmEndSepaRep.h"

#include "Common/Model/RKRepresentationTypes.h"

GN_DEFINE_CLASS(SVEditorSegmEndSepaRep, SVEditorSegmStartSepaRep) { }

void SVEditorSegmEndSepaRep::initObject()
{
    SVEditorSegmStartSepaRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}
