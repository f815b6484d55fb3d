#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// Walks a snapshot of a collection's objects. It holds its own references, so
// the collection may change or go away while it is walked.
class GNEnumerator : public GNObject {
    GN_DECLARE_CLASS(GNEnumerator)
public:
    GNEnumerator();
    ~GNEnumerator() override;

    // Copies the pointers and retains every non-null one; objects handed
    // earlier are let go and the walk starts again.
    void setObjects(GNObject* const* objects, int32_t count);
    // The objects in order, then null from then on.
    GNObject* getNextObject();

protected:
    void releaseObjects() override;

private:
    void releaseCopiedObjects();

    int32_t _count = 0;
    int32_t _index = 0;
    GNObject** _objects = nullptr;
};
