/*
 * Keeps one display group filled from another: whenever the subject changes, the full object list
 * of the group bound to "displayGroup" is set on the group that is this association's object.
 */
#include "GNUserInterface/GNMasterSyncAssoc.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNMasterSyncAssoc, GNAssociation) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

void GNMasterSyncAssoc::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    GNAssociation::releaseObjects();
}

GNString* GNMasterSyncAssoc::getAssociationName()
{
    return str("Master Sync");
}

bool GNMasterSyncAssoc::canAssociateWithObject(GNObject* object)
{
    // A null object gives a null cast result and so is refused too.
    return dynamic_cast<GNDisplayGroup*>(object);
}

GNList* GNMasterSyncAssoc::getAspects()
{
    return GNList::createWithObjects(str("displayGroup"));
}

GNList* GNMasterSyncAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str(""));
}

void GNMasterSyncAssoc::establishConnection()
{
    auto* synchronised = dynamic_cast<GNDisplayGroup*>(getObject());
    GNDisplayGroup* bound = getDisplayGroupForAspect(str("displayGroup"));
    // The class is lent only to a group that has none, so one chosen earlier stays. It happens
    // before the base class connects, so the group has its class by then.
    if (synchronised && bound && !synchronised->getObjectClassDescription() && bound->getObjectClassDescription())
        synchronised->setObjectClassDescription(bound->getObjectClassDescription());
    GNAssociation::establishConnection();
}

void GNMasterSyncAssoc::subjectChanged()
{
    auto* synchronised = dynamic_cast<GNDisplayGroup*>(getObject());
    GNDisplayGroup* bound = getDisplayGroupForAspect(str("displayGroup"));
    // When either group is missing, the list stays as it was instead of being emptied.
    if (synchronised && bound)
        synchronised->setAllObjects(bound->getAllObjects());
}
