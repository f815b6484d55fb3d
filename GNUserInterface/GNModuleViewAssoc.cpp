/*
 * Feeds a module view from display groups: it works out the objects to show, the editing context
 * and the interface name, and hands them to the view. subjectChanged does all of this in a fixed
 * order: objects first, then the name, which the delegate may replace, then loading, then delivery
 * of the objects. Delivery comes last because the module's named display group can be looked up
 * only once the module is loaded. The delegate and the display group name are state set from
 * outside and read at each refresh.
 */
#include "GNUserInterface/GNModuleViewAssoc.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNModuleViewAssocDelegate.h"

GN_DEFINE_CLASS(GNModuleViewAssoc, GNAssociation)
{
    declaration.toOneRelationship("_delegate", &GNModuleViewAssoc::_delegate, "GNObject")
        .attribute("_displayGroupName", &GNModuleViewAssoc::_displayGroupName, "GNString");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNModuleViewAssoc::GNModuleViewAssoc() = default;

GNModuleViewAssoc::~GNModuleViewAssoc() = default;

void GNModuleViewAssoc::releaseObjects()
{
    // The delegate needs no reset here, as it is held weakly.
    _displayGroupName.reset();
    GNAssociation::releaseObjects();
}

GNString* GNModuleViewAssoc::getAssociationName()
{
    return str("ModuleView");
}

bool GNModuleViewAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNModuleView*>(object) != nullptr;
}

bool GNModuleViewAssoc::isContainerAssociation()
{
    return true;
}

GNList* GNModuleViewAssoc::getAspects()
{
    return GNList::createWithObjects(str("objects"), str("displayGroup"), str("uiName"));
}

GNList* GNModuleViewAssoc::getAspectSignatures()
{
    // The signatures match getAspects by position, so both lists must change together.
    return GNList::createWithObjects(str("1M"), GNString::getEmptyString(), str("A"));
}

void GNModuleViewAssoc::setDelegate(GNObject* delegate)
{
    // An object that does not implement the protocol clears the delegate set before.
    _delegate = dynamic_cast<GNModuleViewAssocDelegate*>(delegate) ? delegate : nullptr;
}

GNObject* GNModuleViewAssoc::getDelegate()
{
    return _delegate.get();
}

void GNModuleViewAssoc::setDisplayGroupName(GNString* name)
{
    _displayGroupName = name;
}

void GNModuleViewAssoc::subjectChanged()
{
    GNRef<GNModuleView> view(dynamic_cast<GNModuleView*>(getObject()));
    if (!view)
        return;
    // The delegate and the loading of a module run foreign code, which may drop the last reference
    // to this association.
    GNRef<GNModuleViewAssoc> keep(this);

    // The objects to show and the editing context they live in.
    GNRef<GNList> objects;
    GNEditingContext* context = nullptr;
    // A bound "objects" aspect wins over "displayGroup". With neither bound, objects and context
    // both stay null.
    if (GNDisplayGroup* group = getDisplayGroupForAspect(str("objects"))) {
        context = group->getEditingContext();
        GNString* key = getKeyForAspect(str("objects"));
        // A list is passed on as it is, a single value is wrapped in a list of one, and null
        // becomes an empty list.
        GNObject* value = key ? group->getValueForKeyOfSelectedObject(key) : group->getSelectedObjects();
        if (auto* list = dynamic_cast<GNList*>(value))
            objects = list;
        else if (value)
            objects = GNList::createWithObjects(value);
        else
            objects = GNList::create();
    } else if (GNDisplayGroup* selection = getDisplayGroupForAspect(str("displayGroup"))) {
        context = selection->getEditingContext();
        objects = selection->getSelectedObjects();
    }

    // The interface name. Without a "uiName" binding the view keeps the name
    // it has (its own, from the definition): taking null for it would unload
    // the module at every refresh.
    GNDisplayGroup* names = getDisplayGroupForAspect(str("uiName"));
    // Turns false when "uiName" gives something other than a string: the view then keeps its name
    // and the delegate is not asked.
    bool decided = true;
    GNString* name = view->getUIName();
    if (names) {
        GNObject* value = names->getValueForKeyOfSelectedObject(getKeyForAspect(str("uiName")));
        if (value && !dynamic_cast<GNString*>(value)) {
            GNLog("GNModuleViewAssoc: uiName aspect should return a string");
            decided = false;
        } else {
            name = static_cast<GNString*>(value);
        }
    }
    if (decided) {
        if (auto* delegate = dynamic_cast<GNModuleViewAssocDelegate*>(_delegate.get()))
            name = delegate->moduleViewAssocGetUIName(this, objects, name);
        // A null name is passed on even if the view has none already.
        if (!name || !name->isEqual(view->getUIName())) {
            // Holds the name while the view lets go of its old objects, which might own it.
            GNRef<GNString> keepName(name);
            view->setRequiredObjects(nullptr);
            view->setUIName(keepName);
        }
    }

    // Loading follows the naming, since the name decides what is loaded.
    if (!view->isLoaded())
        view->loadUI(context);

    if (_displayGroupName && _displayGroupName->getLength()) {
        // A target display group cannot be combined with a bound "uiName" aspect.
        if (names)
            GNRaiseNotImplemented(__LINE__, "GNModuleViewAssoc");
        GNDictionary* named = view->getNamedObjects();
        GNObject* target = named ? named->getObjectForKey(_displayGroupName) : nullptr;
        if (auto* group = dynamic_cast<GNDisplayGroup*>(target))
            group->setAllObjects(objects);
        else if (target)
            GNLog("GNModuleViewAssoc: Object named %s is not a display group.", _displayGroupName->getCString());
        else
            GNLog("GNModuleViewAssoc: No object named %s loaded.", _displayGroupName->getCString());
        return;
    }
    // Reached when no display group name is set; otherwise the required objects are left alone
    // here.
    view->setRequiredObjects(objects);
}
