#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNMenuItem;
class GNTextView;

// The window of a bug report document, loaded from the definition
// "GNBugReportWindowController": an intro text, the report's keys bound to
// its controls, and the buttons that cancel, send, save, and save and
// close. Also builds the program's "Report" menu. User-interface thread
// only.
class GNBugReportWindowController : public GNWindowController {
    GN_DECLARE_CLASS(GNBugReportWindowController)
public:
    GNBugReportWindowController();
    ~GNBugReportWindowController() override;

    // The text explaining the reporter on top of the window (empty for null).
    void setIntroText(GNString* text);
    GNTextView* getTextView() { return _textView; }

    // "performCancel", "GNSaveDocument", "saveAndClose", "GNSaveDocumentAs"
    // and "sendByMail" (handed to the document); always enabled.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // "Report" with "New Report", "Open Report", "Environment..." and
    // "Autocreate Report" (checked after the preference
    // "autoCreateBugReportAfterCrash"); while the program has a checklist
    // template also "New Check-List" and "Open Check-List" after the report
    // items and "Autosave CheckList" (checked after "autoSaveBugReport")
    // last. Autoreleased.
    static GNMenuItem* createReportMenu();
    // Stores false under the preference "applicationCrashed".
    static void clearCrashFlag();

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextView> _textView;
};
