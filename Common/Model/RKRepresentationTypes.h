#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNList;
class GNNumber;

// The process-wide registry of representation-type numbers. A type tells a
// display rep which kind of child reps to build; reps keep lists of the
// registered type objects and compare them by identity, so there is one
// object per number. The application's start-up registers the numbers.
// User-interface thread only.
class RKRepresentationTypes : public GNObject {
    GN_DECLARE_CLASS(RKRepresentationTypes)
public:
    // Created on first use and kept for the life of the process.
    static RKRepresentationTypes* getSharedInstance();
    // The registered object of the number (owned by the registry), or null
    // for a number never registered.
    GNNumber* getType(int32_t number);
    // Appends the number unless it is registered; there is no removal.
    void registerType(int32_t number);
    bool hasType(int32_t number) { return getType(number) != nullptr; }
    // The numbers in the order they were registered.
    std::vector<int32_t> getTypeNumbers();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _types;
};
