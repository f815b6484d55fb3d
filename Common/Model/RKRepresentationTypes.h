#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <map>

class GNNumber;

// The registered representation types of the note editor: one shared
// GNNumber per type number, so that types compare by identity.
// User-interface thread only.
class RKRepresentationTypes : public GNObject {
    GN_DECLARE_CLASS(RKRepresentationTypes)
public:
    static RKRepresentationTypes* getSharedInstance();
    // Owned by the registry; the same object for the same number.
    GNNumber* getType(int32_t number);

protected:
    void releaseObjects() override;

private:
    std::map<int32_t, GNNumber*> _types;  // each retained once
};
