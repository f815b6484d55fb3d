#pragma once

#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <string>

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

// Autoreleased, so each case of a table can start with an empty record.
inline GNEditingContext* createEditingContext()
{
    return GNEditingContext::create();
}

inline int32_t undoCount(GNEditingContext* context)
{
    return context->getUndoInvocations()->getCount();
}

inline GNMethodInvocation* undoAt(GNEditingContext* context, int32_t index)
{
    return static_cast<GNMethodInvocation*>(context->getUndoInvocations()->getObjectAtIndex(index));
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
