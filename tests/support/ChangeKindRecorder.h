#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <string>
#include <vector>

// The top of a model tree for tests: its undo registrations go to the given
// manager, and it records the names of the change kinds its subobjects
// announce to it, in order.
class ChangeKindRecorder : public GNModelObject {
public:
    // Owned by the caller (+1). The manager is not retained and may be null.
    static ChangeKindRecorder* allocAndInitWithManager(GNUndoManager* manager)
    {
        auto* recorder = GNAllocAndInit<ChangeKindRecorder>().detach();
        recorder->_undoManager = manager;
        return recorder;
    }

    GNUndoManager* getUndoManager() override { return _undoManager; }
    void modelObjectDidChange(GNModelObject*, GNModelObjectChangeKind* kind) override
    {
        kinds.push_back(kind && kind->getName() ? kind->getName()->getCString() : "");
    }

    std::vector<std::string> kinds;

private:
    GNUndoManager* _undoManager = nullptr;
};
