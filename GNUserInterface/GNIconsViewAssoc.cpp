/*
 * Feeds a view with the icon of one bound object and answers the view's questions about drags and
 * drops. establishConnection() makes the item and installs this object as the view's delegate;
 * from then on subjectChanged() picks the object, asks the application for its icon and hands it
 * to the view in that item. A drag writes the group's selected objects to the pasteboard, and a
 * drop is matched by class before its object is stored through "value". breakConnection() takes
 * these steps back in reverse order.
 */
#include "GNUserInterface/GNIconsViewAssoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNIconsView.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"

GN_DEFINE_CLASS(GNIconsViewAssoc, GNAssociation) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

void GNIconsViewAssoc::releaseObjects()
{
    _item.reset();
    GNAssociation::releaseObjects();
}

GNString* GNIconsViewAssoc::getAssociationName()
{
    return str("IconsViews");
}

bool GNIconsViewAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNIconsView*>(object);
}

GNList* GNIconsViewAssoc::getAspects()
{
    return GNList::createWithObjects(str("displayGroup"), str("value"), str("values"));
}

GNList* GNIconsViewAssoc::getAspectSignatures()
{
    // Matched by position with getAspects(), so both lists must keep the same order and length.
    return GNList::createWithObjects(str(""), str("1"), str("M"));
}

void GNIconsViewAssoc::establishConnection()
{
    // The item starts without image and title; subjectChanged() fills it, and makes a new one if
    // it is gone.
    _item = GNIconsViewItem::createWithImage(nullptr, nullptr);
    if (auto* view = dynamic_cast<GNIconsView*>(getObject()))
        view->setDelegate(this);
    GNAssociation::establishConnection();
}

void GNIconsViewAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    // The view retains its delegate, so the reference has to be cleared to end that hold. A
    // delegate installed by someone else in the meantime is left in place.
    if (auto* view = dynamic_cast<GNIconsView*>(getObject()); view && view->getDelegate() == this)
        view->setDelegate(nullptr);
    _item.reset();
    _currentObject = nullptr;
}

void GNIconsViewAssoc::subjectChanged()
{
    auto* view = dynamic_cast<GNIconsView*>(getObject());
    if (!view)
        return;
    GNObject* current = nullptr;
    // A key bound to "value" decides alone: when its object is null the view is emptied, and the
    // selection of "displayGroup" is not tried.
    if (getKeyForAspect(str("value"))) {
        current = getValueForAspect(str("value"));
    } else if (GNDisplayGroup* group = getDisplayGroupForAspect(str("displayGroup"))) {
        current = group->getSelectedObject();
    }
    _currentObject = current;
    if (!current) {
        if (isMultipleSelectionSupported())
            GN_NOT_IMPLEMENTED();
        view->setSingleItem(nullptr);
        return;
    }
    GNApplication* application = GNApplication::getApplication();
    GNImage* icon = application ? application->getIconForObject(current, 0, 0) : nullptr;
    if (!icon) {
        GNString* description = current->getObjectDescription();
        GNLog("GNIconsViewAssoc::subjectChanged() not image for object %s",
            description ? description->getCString() : "");
    }
    if (!_item)
        _item = GNIconsViewItem::createWithImage(nullptr, nullptr);
    // Set even when the icon is null, so that an object without an icon does not appear under the
    // icon of the object before it.
    _item->setImage(icon);
    view->setSingleItem(_item);
}

GNDisplayGroup* GNIconsViewAssoc::getOperationGroup()
{
    if (GNDisplayGroup* group = getDisplayGroupForAspect(str("value")))
        return group;
    return getDisplayGroupForAspect(str("displayGroup"));
}

GNEditingContext* GNIconsViewAssoc::getDropContext()
{
    // The first of the three aspects with a group supplies the context, even if a later one has a
    // group too.
    for (const char* aspect : { "value", "values", "displayGroup" })
        if (GNDisplayGroup* group = getDisplayGroupForAspect(str(aspect)))
            return group->getEditingContext();
    return nullptr;
}

GNClassDescription* GNIconsViewAssoc::getDropClass()
{
    // With a key the class wanted is that of the key's destination, not that of the group's own
    // objects: for a key "owner" it is the owner's class.
    if (GNString* key = getKeyForAspect(str("value"))) {
        GNDisplayGroup* group = getDisplayGroupForAspect(str("value"));
        GNClassDescription* description = group ? group->getObjectClassDescription() : nullptr;
        GNClassDescription* found = nullptr;
        // A key the class does not know gives no class: nothing is dropped.
        GN_DURING
            found = description ? description->getClassDescriptionForKeyPath(key) : nullptr;
        GN_HANDLER
            found = nullptr;
        GN_ENDHANDLER
        return found;
    }
    GNDisplayGroup* group = getDisplayGroupForAspect(str("displayGroup"));
    return group ? group->getObjectClassDescription() : nullptr;
}

bool GNIconsViewAssoc::iconsViewWriteItemToPasteboard(GNIconsView*, GNPasteboard* pasteboard, int32_t)
{
    // The index passed by the view is not used: what is dragged is the whole selection of the
    // group.
    GNDisplayGroup* group = getOperationGroup();
    GNList* selected = group ? group->getSelectedObjects() : nullptr;
    if (!pasteboard || !selected || !selected->getCount())
        return false;
    pasteboard->clearContents();
    pasteboard->setObjectsForEditingContext(selected, group->getEditingContext());
    return true;
}

bool GNIconsViewAssoc::iconsViewValidateDrop(GNIconsView*, GNPasteboard* pasteboard, int32_t)
{
    GNClassDescription* description = getDropClass();
    return pasteboard && description && pasteboard->canProvideObjects(getDropContext(), description);
}

bool GNIconsViewAssoc::iconsViewAcceptDrop(GNIconsView*, GNPasteboard* pasteboard, int32_t)
{
    GNClassDescription* description = getDropClass();
    if (!pasteboard || !description)
        return false;
    GNList* objects = pasteboard->getObjectsForEditingContext(getDropContext(), description);
    // Dragged objects are read back only in the context that wrote them: one
    // that is gone by now fails the drop.
    if (!objects) {
        if (pasteboard->canProvideObjects(getDropContext(), description))
            GNLog("GNIconsViewAssoc: the dropped object is not found in this view's editing context");
        return false;
    }
    // Several objects are refused together instead of taking the first, and without a key for
    // "value" there is nowhere to store the object.
    if (objects->getCount() != 1 || !getKeyForAspect(str("value")))
        return false;
    setValueForAspect(objects->getFirstObject(), str("value"));
    return true;
}
