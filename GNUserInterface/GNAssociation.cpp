/*
 * Ties the aspects of an object to keys of display groups and carries values, edits and actions
 * between them. The shared state is a list of bindings, each with an aspect, a key and a group:
 * reading, writing and performing find the binding for an aspect, then let its group act on the
 * selected object or on the whole selection. Aspects and the object can be set only while the
 * association is not established, so binding comes before establishConnection and changes wait for
 * breakConnection. Bindings loaded as a dictionary become the list on demand, which is why lookups
 * go through getBindings.
 */
#include "GNUserInterface/GNAssociation.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAssociationBinding.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNAssociation, GNResponder)
{
    // The dictionary of older definitions and the established flag are not declared: the first
    // lives only while loading, the second only describes the running connection.
    declaration.toManyRelationship("_bindings", &GNAssociation::_bindings, "GNAssociationBinding")
        .sourceOwnsDestination(true)
        .toOneRelationship("_object", &GNAssociation::_object, "GNObject")
        .attribute("_isMultipleSelectionSupported", &GNAssociation::_isMultipleSelectionSupported)
        .attribute("_selector", &GNAssociation::_selector, "GNString");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNAssociation::GNAssociation() = default;

GNAssociation::~GNAssociation() = default;

void GNAssociation::initObject()
{
    GNResponder::initObject();
    _bindings = GNList::create();
}

void GNAssociation::releaseObjects()
{
    // The warning does not stop the release; breakConnection is expected to have cleared the flag
    // by now.
    if (_isEstablished)
        GNLog("Warning: releasing established assocoation %s", getObjectDescription()->getCString());
    _bindings.reset();
    _object.reset();
    _selector.reset();
    _bindingsDictionary.reset();
    GNResponder::releaseObjects();
}

// --- The kind ---------------------------------------------------------------------------

GNString* GNAssociation::getAssociationName()
{
    return str("Association");
}

// Makes a fresh object from the class description, so the result follows the receiver's described
// class. Nothing is copied: bindings, object and selector start out as init leaves them. The
// result is autoreleased, so a caller that keeps it must retain it; it is null when no object can
// be made or it is not an association.
GNAssociation* GNAssociation::createSimilarAssociation()
{
    GNObject* object = getClassDescription()->createNewObject();
    if (!object)
        return nullptr;
    object->init();
    object->autorelease();
    return dynamic_cast<GNAssociation*>(object);
}

bool GNAssociation::canAssociateWithObject(GNObject*)
{
    return true;
}

bool GNAssociation::isContainerAssociation()
{
    return false;
}

// Empty here, and bindAspectToKeyOfDisplayGroup refuses an aspect that is not in this list, so a
// kind that is to be bound has to supply its own.
GNList* GNAssociation::getAspects()
{
    return GNList::create();
}

GNList* GNAssociation::getAspectSignatures()
{
    return GNList::create();
}

bool GNAssociation::canBindAspect(GNString*, GNString*, GNDisplayGroup*)
{
    return true;
}

// --- Binding and establishing ---------------------------------------------------------------

void GNAssociation::bindAspectToKeyOfDisplayGroup(GNString* aspect, GNString* key, GNDisplayGroup* group)
{
    GN_ASSERT_TEXT(!_isEstablished, "_isEstablished == 0");
    GN_ASSERT_TEXT(aspect, "aspect");
    GN_ASSERT_TEXT(group, "displayGroup");
    if (!getAspects()->containsObject(aspect)) {
        GNLog("GNAssociation::bindAspectToKeyOfDisplayGroup(): %s does not have aspect '%s'",
            getObjectDescription()->getCString(), aspect->getCString());
        return;
    }
    // The lookup also converts a pending dictionary. It has to run before addObject, since
    // conversion happens only while the list is empty and a binding added first would shut the
    // loaded ones out.
    GNAssociationBinding* binding = getBindingForAspect(aspect);
    if (!binding) {
        binding = GNAssociationBinding::create();
        _bindings->addObject(binding);
    }
    GNDisplayGroup* old = binding->getDisplayGroup();
    // Moving an aspect from group A to group B takes this association off A and clears the group,
    // so that the last step adds it to B. Binding again to A itself skips both steps and changes
    // only the key, without a second addAssociation.
    if (old && old != group) {
        old->removeAssociation(this);
        binding->setDisplayGroup(nullptr);
    }
    binding->setKey(key);
    // The kind belongs to the former key, so it goes back to unknown whenever a key is set.
    binding->setPropertyKind(GNAssociationBinding::PropertyKindUnknown);
    binding->setAspect(aspect);
    if (!binding->getDisplayGroup()) {
        binding->setDisplayGroup(group);
        group->addAssociation(this);
    }
}

// Only raises the flag, which from here on makes bindAspectToKeyOfDisplayGroup and setObject
// assert.
void GNAssociation::establishConnection()
{
    _isEstablished = true;
}

void GNAssociation::breakConnection()
{
    _isEstablished = false;
}

bool GNAssociation::isEstablished()
{
    return _isEstablished;
}

void GNAssociation::subjectChanged() { }

bool GNAssociation::canBeginEditing()
{
    return false;
}

void GNAssociation::beginEditing() { }
void GNAssociation::didBeginEditing() { }

bool GNAssociation::isAffectedByKey(GNString*)
{
    return true;
}

// True only when this association supports several objects and the group has several selected. The
// group must not be null; callers check it first.
bool GNAssociation::selectionIsMultiple(GNDisplayGroup* group)
{
    return _isMultipleSelectionSupported && group->hasMultipleSelection();
}

// An aspect without a key or a group drops the value silently. Otherwise the value goes to every
// selected object or to the single one, as selectionIsMultiple decides.
void GNAssociation::setValueForAspect(GNObject* value, GNString* aspect)
{
    GNString* key = getKeyForAspect(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!key || !group)
        return;
    if (selectionIsMultiple(group))
        group->setValueForKeyOfSelection(value, key);
    else
        group->setValueForKeyOfSelectedObject(value, key);
}

// Asks the group whether the value may be set, without setting it. An unbound aspect accepts
// anything. For a multiple selection the first object that refuses ends the loop, and its error is
// the one reported.
bool GNAssociation::validateValueForAspect(GNObject* value, GNString* aspect, GNString** error)
{
    GNString* key = getKeyForAspect(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!key || !group)
        return true;
    if (!selectionIsMultiple(group))
        return group->shouldChangeValueForKeyOfSelectedObject(value, key, error);
    // The loop walks a copy, so a selection that changes while the group is being asked does not
    // shift the indices.
    GNRef<GNList> selected = GNList::createWithList(group->getSelectedObjects());
    for (int32_t i = 0; i < selected->getCount(); ++i)
        if (!group->shouldChangeValueForKeyOfObject(value, selected->getObjectAtIndex(i), key, error))
            return false;
    return true;
}

void GNAssociation::performActionForAspect(GNString* aspect)
{
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!group)
        return;
    // The action may drop the last other reference to the group, which is still needed for the
    // redisplay afterwards.
    GNRef<GNDisplayGroup> keep(group);
    GNString* key = getKeyForAspect(aspect);
    // The flag alone decides here, unlike in setValueForAspect: with support for multiple
    // selection, even one selected object goes through performSelectorOnSelection.
    // canPerformAction chooses the same way, so its answer matches the call made here.
    if (_isMultipleSelectionSupported)
        group->performSelectorOnSelection(_selector, key);
    else
        group->performSelectorOnSelectedObject(_selector, key);
    group->redisplay();
}

// --- Reading ---------------------------------------------------------------------------------

void GNAssociation::setObject(GNObject* object)
{
    GN_ASSERT_TEXT(!_isEstablished, "_isEstablished == 0");
    _object = object;
}

GNObject* GNAssociation::getObject()
{
    return _object;
}

GNList* GNAssociation::getBindings()
{
    convertBindingsDictionary();
    return _bindings;
}

// Fills the list from the values of the dictionary; its keys are not used, as each binding carries
// its own aspect. Does nothing once the list has members, so it can be called before every read.
// The dictionary itself stays until awakeFromCoder or unbindAll drops it.
void GNAssociation::convertBindingsDictionary()
{
    if (_bindingsDictionary && (!_bindings || !_bindings->getCount())) {
        GNList* bindings = GNList::create();
        GNList* values = _bindingsDictionary->getObjects();
        // Other objects are filtered out because the readers of the list cast its members to
        // bindings without a check.
        for (int32_t i = 0; values && i < values->getCount(); ++i)
            if (dynamic_cast<GNAssociationBinding*>(values->getObjectAtIndex(i)))
                bindings->addObject(values->getObjectAtIndex(i));
        _bindings = bindings;
    }
}

// Gives the first binding whose aspect is equal, or null when there is none or the aspect itself
// is null. Bindings without an aspect are passed over.
GNAssociationBinding* GNAssociation::getBindingForAspect(GNString* aspect)
{
    GNList* bindings = getBindings();
    for (int32_t i = 0; aspect && bindings && i < bindings->getCount(); ++i) {
        auto* binding = static_cast<GNAssociationBinding*>(bindings->getObjectAtIndex(i));
        if (binding->getAspect() && binding->getAspect()->isEqual(aspect))
            return binding;
    }
    return nullptr;
}

GNDisplayGroup* GNAssociation::getDisplayGroupForAspect(GNString* aspect)
{
    GN_ASSERT_TEXT(aspect, "aspect");
    GNAssociationBinding* binding = getBindingForAspect(aspect);
    return binding ? binding->getDisplayGroup() : nullptr;
}

// Null means either that the aspect is unbound or that its binding has no key; callers treat both
// alike.
GNString* GNAssociation::getKeyForAspect(GNString* aspect)
{
    GN_ASSERT_TEXT(aspect, "aspect");
    GNAssociationBinding* binding = getBindingForAspect(aspect);
    return binding ? binding->getKey() : nullptr;
}

GNObject* GNAssociation::getValueForAspect(GNString* aspect)
{
    GNString* key = getKeyForAspect(aspect);
    if (!key)
        return nullptr;
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!group)
        return nullptr;
    if (!selectionIsMultiple(group))
        return group->getValueForKeyOfSelectedObject(key);
    // For several objects the group merges the values itself, except for "enabled", which is
    // worked out below.
    if (!aspect->isEqualToCString("enabled"))
        return group->getValueForKeyOfSelection(key);
    GNList* selected = group->getSelectedObjects();
    GNList* displayed = group->getDisplayedObjects();
    // "enabled" holds only if it holds for every selected object. With values 1, 0 and 1 the
    // second one ends the loop with false. A missing value also counts as false, while a value
    // that is not a number counts as true.
    for (int32_t i = 0; i < selected->getCount(); ++i) {
        int32_t index = displayed ? displayed->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(i)) : -1;
        GNObject* value = group->getValueForKeyAtIndex(key, index);
        auto* number = dynamic_cast<GNNumber*>(value);
        if (!value || (number && !number->getBoolValue()))
            return GNNumber::createWithBool(false);
    }
    return GNNumber::createWithBool(true);
}

GNObject* GNAssociation::getValueForAspectAtIndex(GNString* aspect, int32_t index)
{
    GNString* key = getKeyForAspect(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    return key && group ? group->getValueForKeyAtIndex(key, index) : nullptr;
}

void GNAssociation::setValueForAspectAtIndex(GNObject* value, GNString* aspect, int32_t index)
{
    GNString* key = getKeyForAspect(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (key && group)
        group->setValueForKeyAtIndex(value, key, index);
}

// Answers true unless a group objects: an unbound aspect, an empty selection, or several objects
// without support for them all count as editable.
bool GNAssociation::isAspectEditable(GNString* aspect)
{
    GNString* key = getKeyForAspect(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!key || !group)
        return true;
    // A selected index settles the question for that object alone; the loop below is reached only
    // without one.
    if (group->getSelectedIndex() >= 0)
        return group->canEditKeyOfSelectedObject(key);
    GNList* selected = group->getSelectedObjects();
    if (!selected || !selected->getCount() || !_isMultipleSelectionSupported)
        return true;
    GNList* displayed = group->getDisplayedObjects();
    // One object that cannot be edited makes the aspect read-only for the whole selection.
    for (int32_t i = 0; i < selected->getCount(); ++i) {
        int32_t index = displayed ? displayed->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(i)) : -1;
        if (!group->canEditKeyAtIndex(key, index))
            return false;
    }
    return true;
}

bool GNAssociation::canPerformAction(GNString* aspect)
{
    GNDisplayGroup* group = getDisplayGroupForAspect(aspect);
    if (!group)
        return false;
    GNString* key = getKeyForAspect(aspect);
    if (_isMultipleSelectionSupported)
        return group->canPerformSelectorOnSelection(_selector, key);
    return group->canPerformSelectorOnSelectedObject(_selector, key);
}

// Tells whether a change at the key path can concern this association. A binding to "customer"
// answers true for "customer.name", but one to "customer.name" answers false for "customer".
bool GNAssociation::isBoundToKeyPrefixOf(GNString* keyPath)
{
    if (!keyPath)
        return false;
    GNList* bindings = getBindings();
    for (int32_t i = 0; bindings && i < bindings->getCount(); ++i) {
        GNString* key = static_cast<GNAssociationBinding*>(bindings->getObjectAtIndex(i))->getKey();
        if (key && keyPath->hasPrefix(key))
            return true;
    }
    return false;
}

// Answers true for any kind other than a property, not just for the unknown one. Without bindings
// the answer is false.
bool GNAssociation::hasBindingOfUnknownKind()
{
    GNList* bindings = getBindings();
    for (int32_t i = 0; bindings && i < bindings->getCount(); ++i) {
        auto* binding = static_cast<GNAssociationBinding*>(bindings->getObjectAtIndex(i));
        if (binding->resolvePropertyKind() != GNAssociationBinding::PropertyKindProperty)
            return true;
    }
    return false;
}

void GNAssociation::unbindAll()
{
    // The groups hold this association, so removing it from the last one could otherwise release
    // it in the middle of the loop.
    GNRef<GNAssociation> keep(this);
    GNList* bindings = getBindings();
    for (int32_t i = bindings ? bindings->getCount() - 1 : -1; i >= 0; --i) {
        auto* binding = static_cast<GNAssociationBinding*>(bindings->getObjectAtIndex(i));
        if (GNDisplayGroup* group = binding->getDisplayGroup()) {
            group->removeAssociation(this);
            binding->setDisplayGroup(nullptr);
            binding->setKey(nullptr);
            binding->setAspect(nullptr);
            binding->setPropertyKind(GNAssociationBinding::PropertyKindUnknown);
        }
    }
    if (_bindings)
        _bindings->removeAllObjects();
    // Without this the next getBindings would find the list empty and bring the loaded bindings
    // back from the dictionary.
    _bindingsDictionary.reset();
}

void GNAssociation::setSelector(GNString* selector)
{
    _selector = selector;
}

GNString* GNAssociation::getSelector()
{
    return _selector;
}

// The connection is broken first because setObject asserts while the association is established.
// The reference keeps this alive until the superclass has finished, even if letting go of the
// object drops the last other one.
void GNAssociation::disconnect()
{
    GNRef<GNAssociation> keep(this);
    breakConnection();
    setObject(nullptr);
    GNResponder::disconnect();
}

void GNAssociation::awakeFromCoder(GNObject* coder)
{
    GNResponder::awakeFromCoder(coder);
    convertBindingsDictionary();
    // The bindings list is the only form from now on. A damaged dictionary
    // may hold other objects than bindings (the display group, which holds
    // this association): kept, it would hold them for ever.
    _bindingsDictionary.reset();
}

void GNAssociation::initWithKeyValueCoder(GNCoder* coder)
{
    // Older definitions keep the bindings in a dictionary by aspect, which
    // the bindings list cannot take: it is kept aside and converted later.
    GNString* bindingsKey = str("bindings");
    if (auto* dictionary = dynamic_cast<GNDictionary*>(coder->decodeObjectForKey(bindingsKey))) {
        _bindingsDictionary = dictionary;
        GNList* keys = getKeyValueCodingKeys();
        for (int32_t i = 0; keys && i < keys->getCount(); ++i) {
            auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
            // Does by hand what the superclass would do for the remaining keys, leaving out
            // "bindings". A key the coder lacks is skipped, so its member keeps the value from
            // init.
            if (!key->isEqual(bindingsKey) && coder->hasObjectForKey(key))
                _setValueForKeyDirectly(coder->decodeObjectForKey(key), key, false);
        }
        return;
    }
    GNResponder::initWithKeyValueCoder(coder);
}

void GNAssociation::encodeWithKeyValueCoder(GNCoder* coder)
{
    // Has to come before the superclass writes the members, as the dictionary is not declared and
    // only bindings in the list are encoded.
    convertBindingsDictionary();
    GNResponder::encodeWithKeyValueCoder(coder);
}

void GNAssociation::initWithCoder(GNCoder* coder)
{
    GNResponder::initWithCoder(coder);
    // A keyed coder is done after the superclass; only the sequential form goes on. There the
    // bindings come before the object, the order in which encodeWithCoder writes them.
    if (coder->isKeyedDecoder())
        return;
    // If no list comes back, the present one stays instead of being replaced by null.
    if (auto* bindings = coder->decodeObjectOfClass<GNList>())
        _bindings = bindings;
    _object = coder->decodeObject();
}

void GNAssociation::encodeWithCoder(GNCoder* coder)
{
    GNResponder::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    convertBindingsDictionary();
    coder->encodeObject(_bindings);
    coder->encodeObject(_object);
}
