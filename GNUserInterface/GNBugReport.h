#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class GNData;
class GNFilePath;
class GNString;

// One problem report: the user's text, whether it can be reproduced, the
// test machine's description, the program's info and preferences and,
// after a crash, the call stacks the crash handler logged and the dump it
// left. Every member is reachable by key-value coding under its name
// without the underscore, which is how the report window and the archive
// see it. User-interface thread only.
class GNBugReport : public GNObject {
    GN_DECLARE_CLASS(GNBugReport)
public:
    GNBugReport();
    ~GNBugReport() override;

    // The report text new reports start with (retained); null for none.
    static void setDefaultReportText(GNString* text);
    static GNString* getDefaultReportText();

    // Fills the empty fields of the shared test environment from the
    // system, then takes its description lines.
    void collectSystemDescription();
    // Reads the dump the crash handler writes into the program's cache
    // folder and the call stacks it wrote into the log file.
    void collectCrashLog();
    // The same from the given dump folder and log file (either may be null).
    void collectCrashLogFrom(GNFilePath* dumpFolder, GNFilePath* logFile);

    void setBugReport(GNString* text) { _bugReport = text; }
    GNString* getBugReport() { return _bugReport; }
    GNString* getCrashLog() { return _crashLog; }
    GNData* getWinCrashLog() { return _winCrashLog; }
    void setSystemDescription(GNString* text) { _systemDescription = text; }
    GNString* getSystemDescription() { return _systemDescription; }
    GNString* getAppData() { return _appData; }
    void setReproducable(GNString* text) { _reproducable = text; }
    GNString* getReproducable() { return _reproducable; }
    GNString* getPreferences() { return _preferences; }
    GNString* getFileName() { return _fileName; }
    // The checklist line the report belongs to (not retained).
    void setOwner(GNObject* owner) { _owner = owner; }
    GNObject* getOwner() { return _owner.get(); }

    // The bytes of a report file: a bzip2 stream of a key-value archive
    // whose root is the report; null when compressing fails. Autoreleased.
    static GNData* createFileDataForReport(GNBugReport* report);
    // A report read from the bytes of a report file, compressed or not;
    // null, with a log line, for anything else. Autoreleased.
    static GNBugReport* createReportWithFileData(GNData* data);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNString> _bugReport;
    GNRef<GNString> _crashLog;
    GNRef<GNData> _winCrashLog;
    GNRef<GNString> _systemDescription;
    GNRef<GNString> _appData;
    GNRef<GNString> _reproducable;
    GNWeak<GNObject> _owner;
    GNRef<GNString> _preferences;
    GNRef<GNString> _fileName;
};
