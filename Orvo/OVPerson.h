#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNEditingContext;
class GNString;

// One row of the "People" window: a name and a kind ("singer", "drummer",
// "bassist"). It lives in its window's editing context, so that every change
// made through key-value coding is one undoable step there.
// User-interface thread only.
class OVPerson : public GNObject {
    GN_DECLARE_CLASS(OVPerson)
public:
    // Autoreleased; registered in the context.
    static OVPerson* createNamed(const char* name, const char* kind, GNEditingContext* context);
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    GNString* getName() { return _name; }
    GNString* getKind() { return _kind; }

protected:
    void releaseObjects() override;

private:
    GNEditingContext* _editingContext = nullptr;  // not retained: the window's controller keeps it
    GNRef<GNString> _name;
    GNRef<GNString> _kind;
};
