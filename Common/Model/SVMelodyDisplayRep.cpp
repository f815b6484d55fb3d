#include "Common/Model/SVMelodyDisplayRep.h"

#include "Common/Model/RKRepresentationTypes.h"

GN_DEFINE_CLASS(SVMelodyDisplayRep, RKDisplayRep) { }

void SVMelodyDisplayRep::initObject()
{
    RKDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}
