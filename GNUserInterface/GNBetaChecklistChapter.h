#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNBetaChecklist;
class GNBetaChecklistChapterTemplate;
class GNList;
class GNString;

// A chapter of a beta checklist: a title and, in order, the chapters and
// lines it owns. Its owner (not retained) is the parent chapter or, for the
// checklist's invisible top chapter, the checklist. User-interface thread
// only.
class GNBetaChecklistChapter : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistChapter)
public:
    GNBetaChecklistChapter();
    ~GNBetaChecklistChapter() override;

    // A new chapter with the template's title and, in the template's order,
    // a chapter for each chapter template and a line for each line
    // template; each owned by the chapter above it. Autoreleased.
    static GNBetaChecklistChapter* chapterFromTemplate(GNBetaChecklistChapterTemplate* chapterTemplate);

    virtual void setTitle(GNString* title) { _title = title; }
    virtual GNString* getTitle() { return _title; }
    virtual void setOwner(GNObject* owner) { _owner = owner; }
    virtual GNObject* getOwner() { return _owner.get(); }
    // Replaces the contents with the list's chapters and lines.
    virtual void setSubitems(GNList* subitems);
    virtual GNList* getSubitems() { return _subitems; }
    // Ignores null, objects already here and anything but chapters and
    // lines; appends and becomes the owner.
    virtual void addSubitem(GNObject* item);
    virtual void addSubitems(GNList* items);
    // When present: clears its owner and removes it.
    virtual void removeSubitem(GNObject* item);
    virtual void removeSubitems(GNList* items);

    // Whether everything below is a chapter or a line, as a file read
    // must be.
    bool holdsOnlyChaptersAndLines();
    // Every chapter and line below gets its parent as owner.
    void fixOwners();
    // The title. Autoreleased.
    GNString* getReportTitle();
    // The checklist above the chapter, or null.
    GNBetaChecklist* getCheckList();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNList> _subitems;
    GNWeak<GNObject> _owner;
};
