#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNFilePath;
class GNList;
class GNString;

// A chapter of a checklist template ("bctemplate" files): a title and, in
// order, chapter and line templates. The top chapter of a template also
// names the proposed file name of its checklists and the tested program's
// preference identifiers. User-interface thread only.
class GNBetaChecklistChapterTemplate : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklistChapterTemplate)
public:
    GNBetaChecklistChapterTemplate();
    ~GNBetaChecklistChapterTemplate() override;

    // The top chapter of a template file; null, with a log line saying why,
    // for a file that cannot be read or whose root is anything else.
    // Only template classes and values are made. Autoreleased.
    static GNBetaChecklistChapterTemplate* createWithContentsOfFile(GNFilePath* path);

    virtual void setTitle(GNString* title) { _title = title; }
    virtual GNString* getTitle() { return _title; }
    // Replaces the contents with the list's chapter and line templates.
    virtual void setSubitems(GNList* subitems);
    virtual GNList* getSubitems() { return _subitems; }
    // Appends a chapter or line template once, announcing the change.
    virtual void addSubitem(GNObject* item);
    virtual void addSubitems(GNList* items);
    // Removes it when present, announcing the change.
    virtual void removeSubitem(GNObject* item);
    virtual void removeSubitems(GNList* items);

    // Whether everything below is a chapter or line template.
    bool holdsOnlyTemplates();

    void setDefaultFileName(GNString* name) { _defaultFileName = name; }
    GNString* getDefaultFileName() { return _defaultFileName; }
    void setPrefIdentMac(GNString* identifier) { _prefIdentMac = identifier; }
    GNString* getPrefIdentMac() { return _prefIdentMac; }
    void setPrefIdentWin(GNString* path) { _prefIdentWin = path; }
    GNString* getPrefIdentWin() { return _prefIdentWin; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    GNRef<GNList> _subitems;
    GNRef<GNString> _defaultFileName;
    GNRef<GNString> _prefIdentMac;
    GNRef<GNString> _prefIdentWin;
};
