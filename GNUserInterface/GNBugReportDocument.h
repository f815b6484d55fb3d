#pragma once

#include "GNUserInterface/GNDocument.h"

#include <ctime>

class GNBugReport;
class GNFileType;

// A bug report as a document of its own ("gnbr" files): its display group
// holds the one report. Saving writes the report file atomically and
// answers whether the write succeeded, so a failed save keeps the old
// file and the document edited. User-interface thread only.
class GNBugReportDocument : public GNDocument {
    GN_DECLARE_CLASS(GNBugReportDocument)
public:
    GNBugReportDocument();
    ~GNBugReportDocument() override;

    // "BugReport File Format" ("com.quintara.bugreport", "gnbr").
    static GNFileType* getBugReportFileType();
    // "BugReport Windows CrashLog" ("com.quintara.bugreportwincrashlog", "dmp").
    static GNFileType* getCrashDumpFileType();
    // "<program>_<YYYYMMDD>_<HHMM>.gnbr" for the given local time.
    static GNString* getProposedFileName(GNString* programName, time_t now);

    // The display group's single object, or null.
    GNBugReport* getReport();
    // Makes the report the display group's single object, registered with
    // the document's editing context.
    void setReport(GNBugReport* report);

    // A report file, compressed or not; false for anything else.
    bool readFromData(GNData* data, GNObject* context) override;
    // The compressed archive of the report; false when it cannot be made.
    bool writeToData(GNData* data, GNObject* context) override;
    // Remembers the path under "lastSavedBugReport", then writes.
    bool writeToFile(GNFilePath* path) override;
    // The window of the definition "GNBugReportWindowController" showing
    // the report, unless the document has one.
    void makeWindowControllers() override;
    GNFileType* getFileType() override;
    bool addsToRecentFiles() override;
    // Without a path the save panel starts at the proposed name.
    void saveDocumentAs() override;

    // The product's info-dictionary key "GNBugReportAddress" when it is a
    // plain mail address; null when it is empty or missing, and null with a
    // log line when it is anything else.
    static GNString* getMailRecipient();
    // "Send by Mail…": saves first (asking for a path when there is none);
    // once saved, an alert names the recipient, the subject and the file
    // with its size, and only its "Open Mail Program" hands the file to the
    // user's mail program. The program itself never sends anything.
    void sendByMail();
    // "sendByMail".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // The application's "newBugReport" and "newBugReportWithCrashLog": a
    // new report of this machine (with the last crash's log) in a document
    // of its own, shown with the intro text. Autoreleased.
    static GNBugReportDocument* openNewReport(bool withCrashLog);
    // The application's "openBugReport": the open panel, starting at the
    // last saved report; one document per chosen file.
    static void openReportsChosenByUser();

protected:
    void initObject() override;

private:
    bool _lastWriteSucceeded = false;
};
