#pragma once

#include "GNUserInterface/GNDocument.h"

class GNBetaChecklist;
class GNBetaChecklistChapterTemplate;
class GNFileType;
class GNString;

// A beta checklist as a document ("gnbc" files): its display group holds the
// one checklist. Saving refreshes the checklist's machine description, the
// program's info and preferences, then replaces the file atomically and
// answers whether that worked, so a failed save keeps the old file and the
// document edited. User-interface thread only.
class GNBetaChecklistDocument : public GNDocument {
    GN_DECLARE_CLASS(GNBetaChecklistDocument)
public:
    GNBetaChecklistDocument();
    ~GNBetaChecklistDocument() override;

    // "Beta Checklist File Format" ("com.quintara.betachecklist", "gnbc").
    static GNFileType* getChecklistFileType();
    // "Beta Checklist File Template Format"
    // ("com.quintara.betachecklisttemplate", "bctemplate").
    static GNFileType* getTemplateFileType();

    // The display group's single object, or null.
    GNBetaChecklist* getChecklist();
    // Makes the checklist the display group's single object, registered
    // with the document's editing context.
    void setChecklist(GNBetaChecklist* checklist);

    // A checklist file, compressed or not; false for anything else.
    bool readFromData(GNData* data, GNObject* context) override;
    // The uncompressed archive of the checklist; false without one.
    bool writeToData(GNData* data, GNObject* context) override;
    // Refreshes the checklist's descriptions, remembers the path under
    // "lastSavedBetaCheckList" and writes; the undo history is emptied only
    // when the write succeeded.
    bool writeToFile(GNFilePath* path) override;
    void makeWindowControllers() override;
    // True while a window has uncommitted editing or there is no file yet;
    // else the changes since the save mark.
    bool isDocumentEdited() override;
    GNFileType* getFileType() override;
    bool addsToRecentFiles() override;
    // Without a path the save panel starts at the proposed name.
    void saveDocumentAs() override;

    // The template's proposed name with "gnbc", else
    // "<program>_<version without spaces>.gnbc". Autoreleased.
    static GNString* getProposedFileName(GNBetaChecklist* checklist, GNString* programName, GNString* version);

    // The application's resource named after its title with the template
    // extension, or null when there is no such file.
    static GNFilePath* getTemplatePath();
    // The application's "newBetaCheckList": the application's resource named
    // after its title with the template extension; when it exists and holds
    // a template, a new checklist made from it in a document of its own,
    // saved at once under a chosen name. Null (nothing happens) otherwise.
    static GNBetaChecklistDocument* openNewChecklist();
    // The same from a given template file. Autoreleased.
    static GNBetaChecklistDocument* openNewChecklistFromTemplateFile(GNFilePath* path);
    // The application's "openBetaCheckList": the open panel, starting at the
    // last saved checklist; one document per chosen file.
    static void openChecklistsChosenByUser();

protected:
    void initObject() override;
};
