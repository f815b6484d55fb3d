#include "GNFoundation/GNEditingContext.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNEditingContext, GNObject) { }

GNEditingContext::GNEditingContext() = default;
GNEditingContext::~GNEditingContext() = default;

void GNEditingContext::initObject()
{
    GNObject::initObject();
    _undoInvocations = GNList::allocAndInit();
    _updatedObjects = GNList::allocAndInit();
    _changeObjects = GNList::allocAndInit();
}

void GNEditingContext::releaseObjects()
{
    _changes.clear();
    _changeObjects.reset();
    _undoInvocations.reset();
    _updatedObjects.reset();
    GNObject::releaseObjects();
}

void GNEditingContext::registerUndoWithInvocation(GNMethodInvocation* invocation)
{
    if (invocation && _undoInvocations)
        _undoInvocations->addObject(invocation);
}

GNList* GNEditingContext::getUndoInvocations()
{
    return _undoInvocations;
}

void GNEditingContext::recordChange(ChangeKind kind, GNObject* object, GNString* key, GNObject* value,
    int32_t index, char type)
{
    if (!_changeObjects)
        return;
    for (GNObject* kept : { object, static_cast<GNObject*>(key), value })
        if (kept)
            _changeObjects->addObject(kept);
    _changes.push_back({ kind, object, key, value, index, type });
}

void GNEditingContext::setValueForKeyOfObject(GNObject* object, GNString* key, const void*, const char* type)
{
    markObjectUpdated(object);
    recordChange(ChangeKind::SetValue, object, key, nullptr, -1, type ? type[0] : 0);
}

void GNEditingContext::setRelationshipValueForKeyOfObject(GNObject* object, GNString* key, GNObject* value)
{
    markObjectUpdated(object);
    recordChange(ChangeKind::SetRelationshipValue, object, key, value, -1, 0);
}

void GNEditingContext::addObjectToRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination)
{
    markObjectUpdated(object);
    recordChange(ChangeKind::AddObjectToRelationship, object, key, destination, -1, 0);
}

void GNEditingContext::insertObjectIntoRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination,
    int32_t index)
{
    markObjectUpdated(object);
    recordChange(ChangeKind::InsertObjectIntoRelationship, object, key, destination, index, 0);
}

void GNEditingContext::removeObjectFromRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination)
{
    markObjectUpdated(object);
    recordChange(ChangeKind::RemoveObjectFromRelationship, object, key, destination, -1, 0);
}

void GNEditingContext::markObjectUpdated(GNObject* object)
{
    if (object && _updatedObjects && !_updatedObjects->containsObject(object))
        _updatedObjects->addObject(object);
}

GNList* GNEditingContext::getUpdatedObjects()
{
    return _updatedObjects;
}
