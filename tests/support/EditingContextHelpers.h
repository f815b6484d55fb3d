#pragma once

#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"

#include <cstdint>
#include <string>
#include <vector>

// Any framework class whose objects keep an editing-context member of their
// own, as model objects do: their undo registrations and change notifications
// reach a context the test reads. The class description stays the base's.
template <typename Base>
class InEditingContext : public Base {
public:
    // Owned by the caller (+1). The context is not retained, as a context's
    // members never are: it must outlive the object's edits.
    static InEditingContext* allocAndInitInContext(GNEditingContext* context)
    {
        auto* object = GNAllocAndInit<InEditingContext>().detach();
        object->_editingContext = context;
        return object;
    }

    GNEditingContext** getEditingContextReference() override { return &_editingContext; }

private:
    GNEditingContext* _editingContext = nullptr;
};

// An editing context that also keeps a record of every change notification
// it hears, in order, before handling it as any context does. The class
// description stays the base's.
class RecordingEditingContext : public GNEditingContext {
public:
    enum class ChangeKind {
        SetValue,
        SetRelationshipValue,
        AddObjectToRelationship,
        InsertObjectIntoRelationship,
        RemoveObjectFromRelationship,
    };

    // One change notification; `value` is the new value or the destination.
    struct Change {
        ChangeKind kind;
        GNObject* object;
        GNString* key;
        GNObject* value;
        int32_t index;
        char type;  // the type code of a scalar value, else 0
    };

    static RecordingEditingContext* create() { return GNAllocAndInit<RecordingEditingContext>().autorelease(); }

    const std::vector<Change>& getChanges() const { return _changes; }

    void setValueForKeyOfObject(GNObject* object, GNString* key, const void* value, const char* type) override
    {
        record(ChangeKind::SetValue, object, key, nullptr, -1, type ? type[0] : 0);
        GNEditingContext::setValueForKeyOfObject(object, key, value, type);
    }
    void setRelationshipValueForKeyOfObject(GNObject* object, GNString* key, GNObject* value) override
    {
        record(ChangeKind::SetRelationshipValue, object, key, value, -1, 0);
        GNEditingContext::setRelationshipValueForKeyOfObject(object, key, value);
    }
    void addObjectToRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination) override
    {
        record(ChangeKind::AddObjectToRelationship, object, key, destination, -1, 0);
        GNEditingContext::addObjectToRelationshipOfObject(object, key, destination);
    }
    void insertObjectIntoRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination,
        int32_t index) override
    {
        record(ChangeKind::InsertObjectIntoRelationship, object, key, destination, index, 0);
        GNEditingContext::insertObjectIntoRelationshipOfObject(object, key, destination, index);
    }
    void removeObjectFromRelationshipOfObject(GNObject* object, GNString* key, GNObject* destination) override
    {
        record(ChangeKind::RemoveObjectFromRelationship, object, key, destination, -1, 0);
        GNEditingContext::removeObjectFromRelationshipOfObject(object, key, destination);
    }

protected:
    void releaseObjects() override
    {
        _changes.clear();
        _kept.reset();
        GNEditingContext::releaseObjects();
    }

private:
    void record(ChangeKind kind, GNObject* object, GNString* key, GNObject* value, int32_t index, char type)
    {
        if (!_kept)
            _kept = GNList::allocAndInit();
        // Keeps what the records point at alive for as long as the context.
        for (GNObject* kept : { object, static_cast<GNObject*>(key), value })
            if (kept)
                _kept->addObject(kept);
        _changes.push_back({ kind, object, key, value, index, type });
    }

    std::vector<Change> _changes;
    GNRef<GNList> _kept;
};

// Autoreleased, so each case of a table can start with an empty record.
inline RecordingEditingContext* createEditingContext()
{
    return RecordingEditingContext::create();
}

// The calls recorded in the context's current undo step, in order.
inline GNList* undoInvocations(GNEditingContext* context)
{
    return context->getUndoManager()->getCurrentFrame()->getMethodInvocations();
}

inline int32_t undoCount(GNEditingContext* context)
{
    return undoInvocations(context)->getCount();
}

inline GNMethodInvocation* undoAt(GNEditingContext* context, int32_t index)
{
    return static_cast<GNMethodInvocation*>(undoInvocations(context)->getObjectAtIndex(index));
}

inline std::string selectorOf(GNMethodInvocation* invocation)
{
    return invocation->getSelector() ? invocation->getSelector() : "";
}

inline std::string signatureOf(GNMethodInvocation* invocation)
{
    return invocation->getMethodSignature() ? invocation->getMethodSignature() : "";
}

// Argument `index` of a registered invocation (1 is the first argument).
template <typename T>
T undoArgument(GNMethodInvocation* invocation, int32_t index)
{
    return GNGetMethodInvocationArgument<T>(invocation->getArguments(), index);
}
