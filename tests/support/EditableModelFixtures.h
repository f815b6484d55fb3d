#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"

#include <cstdint>

class GNEditingContext;
class GNList;
class GNString;

// Model objects that live in an editing context, so that every change made
// through key-value coding is recorded by the context's undo manager: the
// edits controls make through their associations can be undone.
class EditablePerson : public GNObject {
    GN_DECLARE_CLASS(EditablePerson)
public:
    // Autoreleased; registered in the context when one is given.
    static EditablePerson* createNamed(const char* name, const char* city, int32_t kind,
        GNEditingContext* context = nullptr);
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    GNString* getName() { return _name; }
    GNString* getCity() { return _city; }
    int32_t getKind() const { return _kind; }
    EditablePerson* getPartner() { return _partner; }

protected:
    void releaseObjects() override;

private:
    GNEditingContext* _editingContext = nullptr;
    GNRef<GNString> _name;
    GNRef<GNString> _city;
    int32_t _kind = 0;
    bool _isActive = true;
    GNRef<EditablePerson> _partner;
};

// A team lists members it does not own and names one of them its captain.
class EditableTeam : public GNObject {
    GN_DECLARE_CLASS(EditableTeam)
public:
    static EditableTeam* createNamed(const char* title, GNList* members, GNEditingContext* context = nullptr);
    GNEditingContext** getEditingContextReference() override { return &_editingContext; }
    GNList* getMembers() { return _members; }
    EditablePerson* getCaptain() { return _captain; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNEditingContext* _editingContext = nullptr;
    GNRef<GNString> _title;
    GNRef<GNList> _members;
    GNRef<EditablePerson> _captain;
};

// Refuses every string value that does not begin with a capital letter,
// with a message, as a model's validation would, and every method whose
// name begins with "forbidden".
class ModelRulesDelegate : public GNObject, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(ModelRulesDelegate)
public:
    static const char* message() { return "A name begins with a capital letter."; }
    bool displayGroupShouldChangeValueForKey(GNDisplayGroup* group, GNObject* object, GNString* key, GNObject* value,
        GNString** error) override;
    bool displayGroupCanPerformSelectorOnObject(GNDisplayGroup* group, GNObject* object, GNString* selector) override;
    int refusals = 0;
};
