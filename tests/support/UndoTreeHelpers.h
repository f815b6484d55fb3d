#pragma once

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"

#include <cstdint>

// A model class whose objects are the root of an undo tree: their undo
// registrations go to the given manager's current frame, which a test reads.
template <typename Base>
class InUndoTree : public Base {
public:
    // Owned by the caller (+1). The manager is not retained: it must outlive
    // the object's edits.
    static InUndoTree* allocAndInitInTree(GNUndoManager* manager)
    {
        auto* object = GNAllocAndInit<InUndoTree>().detach();
        object->_undoManager = manager;
        return object;
    }

    GNUndoManager* getUndoManager() override { return _undoManager; }

private:
    GNUndoManager* _undoManager = nullptr;
};

// The registrations of the manager's open frame, in registration order.
inline int32_t undoCount(GNUndoManager* manager)
{
    return manager->getCurrentFrameInvocationCount();
}

inline GNMethodInvocation* undoAt(GNUndoManager* manager, int32_t index)
{
    return static_cast<GNMethodInvocation*>(manager->getCurrentFrame()->getMethodInvocations()->getObjectAtIndex(index));
}
