#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNList;

// The beta checklist's states as one object: what key-value coding and
// by-name calls ask for the list of verdicts a line can take. The states are
// the process's shared ones, so the pool answers them from the shared table
// every time and takes no list from outside: key-value coding reaches the
// pool only through getStates, never its stored member. User-interface
// thread only.
class GNBetaChecklistObjectPool : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistObjectPool)
public:
    GNBetaChecklistObjectPool();
    ~GNBetaChecklistObjectPool() override;

    // Autoreleased: the shared states, "ok", "cosmetic", "malfunction",
    // "crash" and the untitled one, in that order. Also by name.
    virtual GNList* getStates();

    // False: reads and writes by key go through the pool's methods only.
    bool canAccessValuesDirectly() override;

protected:
    void releaseObjects() override;

private:
    // Declared so that the class description names the relationship; the
    // answers come from the shared table, so it never holds a copy that
    // could fall behind.
    GNRef<GNList> _states;
};
