/*
 * Ties a detail display group to the selection of a master display group through the single aspect
 * "objects". When the master changes, subjectChanged reads the aspect's value and hands it to the
 * detail group. In the other direction, adding, inserting and removing detail objects edit the
 * relationship of the selected master objects under the aspect's key. The questions about the
 * detail's class and order are answered from the relationship which that key names in the master's
 * class description.
 */
#include "GNUserInterface/GNMasterDetailAssoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNProperty.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNMasterDetailAssoc, GNAssociation) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

const char kObjectsAspect[] = "objects";

} // namespace

void GNMasterDetailAssoc::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    GNAssociation::releaseObjects();
}

GNString* GNMasterDetailAssoc::getAssociationName()
{
    return str("Master Detail");
}

bool GNMasterDetailAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNDisplayGroup*>(object);
}

GNList* GNMasterDetailAssoc::getAspects()
{
    return GNList::createWithObjects(str(kObjectsAspect));
}

GNList* GNMasterDetailAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str("1M"));
}

GNDisplayGroup* GNMasterDetailAssoc::getDetailGroup()
{
    return dynamic_cast<GNDisplayGroup*>(getObject());
}

void GNMasterDetailAssoc::establishConnection()
{
    // The link is set before the base class connects and cleared after it disconnects, so it is in
    // place for the whole time between.
    if (GNDisplayGroup* detail = getDetailGroup())
        detail->setMasterDetailAssociation(this);
    GNAssociation::establishConnection();
}

void GNMasterDetailAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    // Only a link to this association is cleared; the detail group may have been given another one
    // in the meantime.
    if (GNDisplayGroup* detail = getDetailGroup(); detail && detail->getMasterDetailAssociation() == this)
        detail->setMasterDetailAssociation(nullptr);
}

void GNMasterDetailAssoc::subjectChanged()
{
    GNDisplayGroup* detail = getDetailGroup();
    if (!detail)
        return;
    // Setting the detail's objects can set off further work that lets go of this association; the
    // local reference keeps it alive until the method ends.
    GNRef<GNMasterDetailAssoc> keep(this);
    GNObject* value = getDetailValueForAspect(str(kObjectsAspect));
    // A list supplies all the detail's objects. Any other value, null included, is passed on as a
    // single object.
    if (auto* list = dynamic_cast<GNList*>(value))
        detail->setAllObjects(list);
    else
        detail->setSingleObject(value);
}

// The editing contexts read whole objects: no recommended keys are handed
// on, so the value is the one every association reads.
GNObject* GNMasterDetailAssoc::getDetailValueForAspect(GNString* aspect)
{
    GN_ASSERT_TEXT(aspect, "aspect");
    return getValueForAspect(aspect);
}

GNList* GNMasterDetailAssoc::getMasterObjects()
{
    GNDisplayGroup* master = getDisplayGroupForAspect(str(kObjectsAspect));
    GNList* selected = master ? master->getSelectedObjects() : nullptr;
    // Hands out a separate list, so a change of selection while a caller walks it does not disturb
    // the loop. Without a master or a selection it is empty and not null, which spares the callers
    // a check.
    return selected ? GNList::createWithList(selected) : GNList::create();
}

GNObject* GNMasterDetailAssoc::addDetailObject(GNDisplayGroup*, GNObject* object)
{
    GNString* key = getKeyForAspect(str(kObjectsAspect));
    GNList* masters = getMasterObjects();
    // The object goes to each selected master: with three selected, three relationships receive
    // it. A missing key or object ends the loop before its first step, and the object is returned
    // all the same.
    for (int32_t i = 0; key && object && i < masters->getCount(); ++i)
        masters->getObjectAtIndex(i)->addObjectToRelationshipWithKey(object, key);
    return object;
}

GNObject* GNMasterDetailAssoc::insertDetailObjectAtIndex(GNDisplayGroup*, GNObject* object, int32_t index)
{
    GNString* key = getKeyForAspect(str(kObjectsAspect));
    GNList* masters = getMasterObjects();
    // The same index is used for each master, whatever the length of its own list.
    for (int32_t i = 0; key && object && i < masters->getCount(); ++i)
        masters->getObjectAtIndex(i)->insertObjectIntoRelationshipWithKeyAtIndex(object, key, index);
    return object;
}

bool GNMasterDetailAssoc::removeDetailObject(GNDisplayGroup*, GNObject* object)
{
    GNDisplayGroup* master = getDisplayGroupForAspect(str(kObjectsAspect));
    // Removal works on the one object getSelectedObject answers, where adding and inserting go
    // through the whole selection.
    GNObject* selected = master ? master->getSelectedObject() : nullptr;
    GNString* key = getKeyForAspect(str(kObjectsAspect));
    if (!selected || !key)
        return false;
    GNRef<GNMasterDetailAssoc> keep(this);
    selected->removeObjectFromRelationshipWithKey(object, key);
    // Reads the relationship again, so that the detail group drops the removed object. The
    // reference taken above covers this call as well.
    subjectChanged();
    return true;
}

GNRelationship* GNMasterDetailAssoc::getDetailRelationship()
{
    GNDisplayGroup* master = getDisplayGroupForAspect(str(kObjectsAspect));
    // A missing master, class description or key is asserted as a caller's mistake. A key that
    // names an attribute is an ordinary case and answers null.
    GN_ASSERT_TEXT(master, "getDisplayGroupForAspect(GNObjectsAspect)");
    GNClassDescription* rootCD = master->getObjectClassDescription();
    GN_ASSERT_TEXT(rootCD, "rootCD");
    GNString* keyPath = getKeyForAspect(str(kObjectsAspect));
    GN_ASSERT_TEXT(keyPath, "keyPath");
    GNRelationship* relationship = nullptr;
    // A key the class does not know answers no relationship.
    GN_DURING
        if (!rootCD->isAttributeKeyPath(keyPath) && rootCD->keyPathContainsRelationship(keyPath))
            relationship = dynamic_cast<GNRelationship*>(rootCD->getLastPropertyOfKeyPath(keyPath));
    GN_HANDLER
        relationship = nullptr;
    GN_ENDHANDLER
    return relationship;
}

GNClassDescription* GNMasterDetailAssoc::getDetailClassDescription()
{
    GNRelationship* relationship = getDetailRelationship();
    return relationship ? relationship->getDestinationClassDescription() : nullptr;
}

bool GNMasterDetailAssoc::isDetailListOrdered()
{
    GNRelationship* relationship = getDetailRelationship();
    // Without a relationship the list counts as unordered.
    return relationship && relationship->isDestinationListOrdered();
}
