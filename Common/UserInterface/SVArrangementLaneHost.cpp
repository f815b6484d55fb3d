/*
 * Finds a rep's lane host by casting its view; null when either is missing.
 */
#include "Common/UserInterface/SVArrangementLaneHost.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationHost.h"

SVArrangementLaneHost* SVArrangementLaneHost::ofRep(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<SVArrangementLaneHost*>(rep->getView()) : nullptr;
}
