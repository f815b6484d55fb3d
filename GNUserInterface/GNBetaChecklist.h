#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

class GNBetaChecklistChapter;
class GNBetaChecklistChapterTemplate;
class GNData;
class GNString;

// A tester's beta checklist: an invisible top chapter whose chapters and
// lines come from a template, the test machine's description, the
// program's info and the tested program's preferences as text. Its file
// ("gnbc") is an uncompressed key-value archive with the checklist as root;
// a compressed one reads as well. User-interface thread only.
class GNBetaChecklist : public GNObject {
    GN_DECLARE_CLASS(GNBetaChecklist)
public:
    GNBetaChecklist();
    ~GNBetaChecklist() override;

    // Lets go of the old top chapter's owner link; owns the new one.
    void setRootChapter(GNBetaChecklistChapter* chapter);
    GNBetaChecklistChapter* getRootChapter() { return _rootChapter; }
    // Takes the template's proposed file name and preference identifiers
    // and builds the chapters and lines from it, owners set throughout.
    void setFromTemplate(GNBetaChecklistChapterTemplate* rootTemplate);

    // The shared test environment's description lines.
    void updateSystemDescription();
    // The program's info and, when the template names a registry path that
    // exists, the preferences stored there; otherwise (logged as "error
    // reading preferences file" when a path was named) the program's own
    // preferences. Reading never creates the path.
    void updateAppDataAndPreferences();

    GNString* getSystemDescription() { return _systemDescription; }
    GNString* getAppData() { return _appData; }
    GNString* getPreferences() { return _preferences; }
    void setFileName(GNString* name) { _fileName = name; }
    GNString* getFileName() { return _fileName; }
    GNString* getDefaultFileName() { return _defaultFileName; }
    GNString* getPrefIdentMac() { return _prefIdentMac; }
    void setPrefIdentWin(GNString* path) { _prefIdentWin = path; }
    GNString* getPrefIdentWin() { return _prefIdentWin; }

    // The checklist above a chapter or line: up through the owners to the
    // top chapter, whose owner it must be; null otherwise.
    static GNBetaChecklist* checklistAbove(GNObject* item);

    // The bytes of a checklist file: the key-value archive, uncompressed;
    // null when it cannot be made. Autoreleased.
    static GNData* createFileDataForChecklist(GNBetaChecklist* checklist);
    // A checklist read from the bytes of a checklist file, compressed or
    // not, its owners set throughout. Only checklists, chapters, lines,
    // states, bug reports and values are made; anything else, or another
    // root, reads as null with a log line saying why. Autoreleased.
    static GNBetaChecklist* createChecklistWithFileData(GNData* data);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNBetaChecklistChapter> _rootChapter;
    GNRef<GNString> _systemDescription;
    GNRef<GNString> _appData;
    GNRef<GNString> _preferences;
    GNRef<GNString> _fileName;
    GNRef<GNString> _defaultFileName;
    GNRef<GNString> _prefIdentMac;
    GNRef<GNString> _prefIdentWin;
};
