#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNMethodInvocation;
class GNString;

// One undo step: the inverse edits registered between two closings, in the
// order they were registered, and the step's title. Used by one thread.
class GNUndoStackFrame : public GNObject {
    GN_DECLARE_CLASS(GNUndoStackFrame)
public:

    void addInvocation(GNMethodInvocation* invocation);
    void setTitle(GNString* title);
    GNString* getTitle();
    GNList* getMethodInvocations();
    int32_t getInvocationCount();
    // Removes invocations from the end while more than `count` remain.
    void truncateToCount(int32_t count);

    // Binary coding: the list of calls, then the title. A list that holds
    // anything but calls by name is refused as damage once the graph is read.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    void awakeFromUnarchiver(GNObject* unarchiver) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _invocations;
    GNRef<GNString> _title;
};
