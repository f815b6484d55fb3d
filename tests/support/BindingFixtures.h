#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNObjectProvider.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"

#include <string>
#include <vector>

class GNList;
class GNString;

// A small model object: a name, an age, an enabled flag and a partner.
class BindingPerson : public GNObject {
    GN_DECLARE_CLASS(BindingPerson)
public:
    static BindingPerson* createNamed(const char* name, int32_t age = 0, bool enabled = true);  // autoreleased
    GNString* getName() { return _name; }
    int32_t getAge() const { return _age; }
    BindingPerson* getPartner() { return _partner; }
    void setPartner(BindingPerson* partner) { _partner = partner; }
    // Performed by name on selected objects.
    void celebrate() { ++_age; }
    int32_t celebrations() const { return _age; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _name;
    int32_t _age = 0;
    bool _enabled = true;
    GNRef<BindingPerson> _partner;
};

// An association with the aspects "value", "enabled" and "action" that
// counts its refreshes; it supports several selected objects when asked to.
class RecordingAssociation : public GNAssociation {
    GN_DECLARE_CLASS(RecordingAssociation)
public:
    GNList* getAspects() override;
    void subjectChanged() override { ++refreshes; }
    void establishConnection() override;
    int refreshes = 0;
    // Connections established by any recording association so far.
    static int& establishments();
};

// The owner of loaded definitions in tests: records the keys of the values
// set on it (the outlets) in order.
class RecordingOwner : public GNViewController {
    GN_DECLARE_CLASS(RecordingOwner)
public:
    void setValueForKey(GNObject* value, GNString* key) override;
    std::vector<std::string> outlets;
};

// A view that notes, when it awakes, how many associations were established
// by then, and runs the hook a test may set.
class AwakeProbeView : public GNView {
    GN_DECLARE_CLASS(AwakeProbeView)
public:
    void awakeFromCoder(GNObject* coder) override;
    int establishmentsWhenAwoken = -1;
    static void (*&onAwake())(AwakeProbeView*);
};

// Writes every delegate call it gets into a list and may answer for the
// value of a selection.
class RecordingDisplayGroupDelegate : public GNObject, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(RecordingDisplayGroupDelegate)
public:
    void displayGroupDidSetObjects(GNDisplayGroup*) override { calls.push_back("didSetObjects"); }
    void displayGroupDidChangeSelection(GNDisplayGroup*) override { calls.push_back("didChangeSelection"); }
    void displayGroupDidRedisplay(GNDisplayGroup*) override { calls.push_back("didRedisplay"); }
    void displayGroupDidRedisplayKey(GNDisplayGroup*, GNString* key) override;
    void displayGroupDidSetValueForKey(GNDisplayGroup*, GNObject*, GNString* keyPath, GNObject*) override;
    void displayGroupDidDeleteObjects(GNDisplayGroup*, GNList*) override { calls.push_back("didDeleteObjects"); }
    GNObject* displayGroupGetValueForKeyOfSelection(GNDisplayGroup* group, GNList* selectedObjects, GNString* key,
        GNList* values, GNObject* commonValue) override;
    std::vector<std::string> calls;
    GNRef<GNObject> answerForSelection;
};

// Hands out a fixed list of objects and counts how often it is asked.
class CountingObjectProvider : public GNObjectProvider {
    GN_DECLARE_CLASS(CountingObjectProvider)
public:
    GNList* fetchObjects(GNString* className, GNQualifier* qualifier, GNList* recommendedKeys) override;
    GNRef<GNList> objects;
    int fetches = 0;
    std::string lastClassName;

protected:
    void releaseObjects() override;
};
