#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNString;

// Names a kind of change ("sampleRateChangeKind") that a model object
// announces and its receivers compare with the kinds they know. Each class
// makes its kinds once and keeps them for the life of the process.
class GNModelObjectChangeKind : public GNObject {
    GN_DECLARE_CLASS(GNModelObjectChangeKind)
public:
    // Owned by the caller (+1), predefined: kept in a class-wide variable.
    static GNOwned<GNModelObjectChangeKind> createWithName(const char* name);

    void setName(GNString* name);
    GNString* getName();
    bool isPredefined() const { return _predefined; }

    // Predefined kinds are equal only to themselves; otherwise two kinds
    // with equal names are equal.
    bool isEqual(GNObject* other) override;
    GNString* getObjectDescription() override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    bool _predefined = false;
};
