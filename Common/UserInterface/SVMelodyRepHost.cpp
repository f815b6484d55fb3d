/*
 * Finds a rep's melody host by a run-time cast of its view; a view of another kind gives null.
 */
#include "Common/UserInterface/SVMelodyRepHost.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationHost.h"

SVMelodyRepHost* SVMelodyRepHost::ofRep(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<SVMelodyRepHost*>(rep->getView()) : nullptr;
}
