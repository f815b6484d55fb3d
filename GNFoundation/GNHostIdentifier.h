#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNList;
class GNString;

// Names the machine: one identifier made from the processor's description
// and one per network adapter from its hardware address, processor first.
// The list is built on first use and kept for the life of the process.
class GNHostIdentifier : public GNObject {
    GN_DECLARE_CLASS(GNHostIdentifier)
public:
    static GNHostIdentifier* createWithTitleAndIdentifier(GNString* title, GNString* identifier);  // autoreleased

    // The machine's identifiers; owned by the process.
    static GNList* getHostIdentifiers();
    // The first identifier (asserts "_identifiers->getCount() > 0").
    static GNHostIdentifier* getCurrentHostIdentifier();
    // Builds the list as getHostIdentifiers does, from what the platform
    // layer reports; autoreleased.
    static GNList* createIdentifiersFromPlatform();

    GNString* getTitle();
    GNString* getIdentifier();

    // Identical, or the other's identifier string is equal.
    bool isEqual(GNObject* other) override;

    // Binary coding: the title, then the identifier.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNString> _identifier;
};
