#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <map>
#include <vector>

class GNNumber;

// The registered representation types of the note editor: one shared
// GNNumber per type number, so that types compare by identity.
// User-interface thread only.
class RKRepresentationTypes : public GNObject {
    GN_DECLARE_CLASS(RKRepresentationTypes)
public:
    static RKRepresentationTypes* getSharedInstance();
    // Owned by the registry; the same object for the same number (made on
    // first use).
    GNNumber* getType(int32_t number);
    // Registers the number unless it is registered; the application's
    // start-up registers every type the views use.
    void registerType(int32_t number);
    bool hasType(int32_t number) const { return _types.count(number) != 0; }
    // The numbers in the order they were first registered or asked for.
    const std::vector<int32_t>& getTypeNumbers() const { return _order; }

protected:
    void releaseObjects() override;

private:
    std::map<int32_t, GNNumber*> _types;  // each retained once
    std::vector<int32_t> _order;
};
