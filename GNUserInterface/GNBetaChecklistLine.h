#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNBetaChecklist;
class GNBetaChecklistState;
class GNBugReport;
class GNList;
class GNString;

// One line of a beta checklist: the text to check (from the template), the
// tester's verdict (a shared state), notes, a to-do note, an attached bug
// report and sub-lines. The owner is the parent line or chapter (not
// retained). In archives the state is written with its own dictionary and
// read back as the shared state of the same title, so a verdict survives
// saving and reopening. User-interface thread only.
class GNBetaChecklistLine : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistLine)
public:
    GNBetaChecklistLine();
    ~GNBetaChecklistLine() override;

    // A new line with that title. Autoreleased.
    static GNBetaChecklistLine* lineWithTitle(GNString* title);

    virtual void setTitle(GNString* title) { _title = title; }
    virtual GNString* getTitle() { return _title; }
    virtual void setOwner(GNObject* owner) { _owner = owner; }
    virtual GNObject* getOwner() { return _owner.get(); }
    virtual void setState(GNBetaChecklistState* state);
    virtual GNBetaChecklistState* getState();
    virtual void setDescription(GNString* description) { _description = description; }
    virtual GNString* getDescription() { return _description; }
    // Lets go of the previous report's owner link; the line retains and
    // owns the new one.
    virtual void setBugReport(GNBugReport* report);
    virtual GNBugReport* getBugReport();

    void setTodo(GNString* todo) { _todo = todo; }
    GNString* getTodo() { return _todo; }
    // The sub-lines, in order.
    GNList* getSubitems() { return _subitems; }
    // Appends a sub-line once and becomes its owner.
    void addSubitem(GNBetaChecklistLine* line);
    // Makes this line the owner of its sub-lines, all the way down.
    void fixOwners();

    // The title for a line with sub-lines; else the checklist's file name
    // and the state's title, those there are, joined with " / ".
    // Autoreleased.
    GNString* getReportTitle();
    // The checklist above the line, or null.
    GNBetaChecklist* getCheckList();

protected:
    void initObject() override;
    void releaseObjects() override;
    void awakeFromCoder(GNObject* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;

private:
    GNRef<GNString> _title;
    GNRef<GNBetaChecklistState> _state;
    GNRef<GNString> _description;
    GNRef<GNBugReport> _bugReport;
    GNRef<GNString> _todo;
    GNRef<GNList> _subitems;
    GNWeak<GNObject> _owner;
};
