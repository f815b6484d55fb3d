/*
 * Makes a single bug report a document that can be opened, edited, saved and mailed.
 * openNewReport() fills a report, puts it into a document and hands that to the application;
 * reading and writing go through the file data functions of GNBugReport. sendByMail() saves first
 * and then asks the platform to open a message for the saved file. The two steps are linked by
 * _lastWriteSucceeded, which writeToFile() sets and sendByMail() clears before saving and tests
 * afterwards.
 */
#include "GNUserInterface/GNBugReportDocument.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBugReport.h"
#include "GNUserInterface/GNBugReportWindowController.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "Platform/PlatformShell.h"

#include <string>

GN_DEFINE_CLASS(GNBugReportDocument, GNDocument) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The last component of the running program's path, as the file name
// proposals start with it.
GNString* programName()
{
    // Each step passes null on to the next, so missing arguments or an unusable path end in the
    // name "Report". A first argument of "/opt/bin/Tool" gives "Tool".
    GNProcessInfo* info = GNProcessInfo::getProcessInfo();
    GNList* arguments = info ? info->getArguments() : nullptr;
    auto* first = arguments && arguments->getCount() > 0 ? dynamic_cast<GNString*>(arguments->getObjectAtIndex(0))
                                                          : nullptr;
    GNFilePath* path = first ? GNFilePath::createWithPosixPath(first) : nullptr;
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    return name ? name : str("Report");
}

} // namespace

GNBugReportDocument::GNBugReportDocument() = default;
GNBugReportDocument::~GNBugReportDocument() = default;

GNFileType* GNBugReportDocument::getBugReportFileType()
{
    // Created at the first call and shared from then on, so callers get the same object each time.
    static GNFileType* type = GNFileType::createPermanentType("BugReport File Format", "com.quintara.bugreport", { "gnbr" });
    return type;
}

GNFileType* GNBugReportDocument::getCrashDumpFileType()
{
    static GNFileType* type
        = GNFileType::createPermanentType("BugReport Windows CrashLog", "com.quintara.bugreportwincrashlog", { "dmp" });
    return type;
}

GNString* GNBugReportDocument::getProposedFileName(GNString* program, time_t now)
{
    struct tm local {};
    // Uses the local time zone, so the same moment can give different names on differently set
    // machines.
    localtime_r(&now, &local);
    // The format yields 13 characters for a four-digit year, which fits with the closing zero. For
    // a program "Tool" the name is "Tool_", the stamp, a dot and the type's default extension.
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M", &local);
    return GNString::createWithFormat("%@_%s.%@", program, stamp, getBugReportFileType()->getDefaultExtension());
}

void GNBugReportDocument::initObject()
{
    GNDocument::initObject();
    useNewEditingContextForClass(GNBugReport::classDescription());
}

GNBugReport* GNBugReportDocument::getReport()
{
    // Null when the document has no object yet or holds one of another class; callers have to test
    // for it.
    return dynamic_cast<GNBugReport*>(getSingleObject());
}

void GNBugReportDocument::setReport(GNBugReport* report)
{
    setSingleObject(report);
}

bool GNBugReportDocument::readFromData(GNData* data, GNObject*)
{
    GNBugReport* report = GNBugReport::createReportWithFileData(data);
    // The report is replaced only after the data was read in full, so a failed read leaves the
    // present one in place.
    if (!report)
        return false;
    setReport(report);
    return true;
}

bool GNBugReportDocument::writeToData(GNData* data, GNObject*)
{
    GNBugReport* report = getReport();
    return report && appendFileBytes(data, GNBugReport::createFileDataForReport(report));
}

bool GNBugReportDocument::writeToFile(GNFilePath* path)
{
    // Cleared before anything can return, so a failed write cannot pass for the success of an
    // earlier one.
    _lastWriteSucceeded = false;
    // Remembered before the write, so the path is kept even if writing fails.
    // openReportsChosenByUser() uses the same key; the two must stay alike.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences(); preferences && path)
        preferences->setObjectForKey(path->getPosixPath(), str("lastSavedBugReport"));
    if (!GNDocument::writeToFile(path))
        return false;
    _lastWriteSucceeded = true;
    // Saved: nothing is left to undo, so the document is no longer edited.
    removeAllUndoActions();
    return true;
}

void GNBugReportDocument::makeWindowControllers()
{
    GNList* controllers = getWindowControllers();
    GNBugReport* report = getReport();
    // A second call opens no second window, and without a report there is nothing to show.
    if ((controllers && controllers->getCount() > 0) || !report)
        return;
    GNList* roots = GNList::create();
    roots->addObject(report);
    // The controller is chosen by name, and openNewReport() expects this class when it sets the
    // intro text.
    openWindowWithRootObjects(roots, str("GNBugReportWindowController"));
}

GNBugReportDocument* GNBugReportDocument::openNewReport(bool withCrashLog)
{
    GNBugReportDocument* document = create();
    GNBugReport* report = GNBugReport::create();
    if (withCrashLog)
        report->collectCrashLog();
    report->collectSystemDescription();
    // The report has to be in place before the document goes to the application, because
    // makeWindowControllers() opens nothing without one.
    document->setReport(report);
    GNApplication* application = GNApplication::getApplication();
    // Without an application the filled document is still returned, but it is not registered and
    // gets no intro text.
    if (!application)
        return document;
    application->addDocument(document);
    GNString* intro = nullptr;
    // The crash text takes precedence even if a mail address is configured. Otherwise the address
    // is named when getMailRecipient() accepts one, and a general text is used when it does not.
    if (withCrashLog) {
        intro = GNGetLocalizedString("Last time the\napplication is not\ncorrectly terminated.\nPlease fillout this bug report!",
            "GNBugReportWindowController");
    } else if (GNString* recipient = getMailRecipient()) {
        intro = GNString::createWithFormat("Describe the problem below; the description of this computer is filled in. "
                                           "Save the report and send it to %@ (\"Send by Mail...\").",
            recipient);
    } else {
        intro = GNGetLocalizedString("Describe the problem below; the description of this computer is filled in. "
                                     "Save the report and send it to the makers (\"Send by Mail...\").",
            "GNBugReportWindowController");
    }
    GNList* controllers = document->getWindowControllers();
    // With no window controller, or a first one of another class, the intro text is dropped.
    auto* first = controllers && controllers->getCount() > 0
        ? dynamic_cast<GNBugReportWindowController*>(controllers->getObjectAtIndex(0))
        : nullptr;
    if (first)
        first->setIntroText(intro);
    return document;
}

void GNBugReportDocument::openReportsChosenByUser()
{
    openDocumentsChosenByUser(classDescription(), getBugReportFileType(), str("lastSavedBugReport"), "bug report");
}

GNFileType* GNBugReportDocument::getFileType()
{
    return getBugReportFileType();
}

bool GNBugReportDocument::addsToRecentFiles()
{
    return false;
}

void GNBugReportDocument::saveDocumentAs()
{
    // The proposed name is only for a report that was never saved; one with a path takes the
    // inherited way.
    if (getFilePath()) {
        GNDocument::saveDocumentAs();
        return;
    }
    // The document is still needed after the panel returns, so it is held until then.
    GNRef<GNDocument> keep(this);
    GNString* name = getProposedFileName(programName(), time(nullptr));
    GNFilePath* folder = GNFilePath::getDocumentsDirectory();
    // Without a documents folder the bare file name is proposed, as a relative path.
    GNFilePath* proposed = folder ? folder->getPathToFileWithName(name) : GNFilePath::createWithPosixPath(name);
    GNFilePath* chosen = GNApplication::runSavePanel(proposed, getFileTypes());
    // Cancelling writes nothing, so _lastWriteSucceeded stays false when sendByMail() made the
    // call, and no mail is opened.
    if (!chosen)
        return;
    // Set before saving, so that saveDocument() has the chosen file to write to.
    setFilePath(chosen);
    saveDocument();
}

GNString* GNBugReportDocument::getMailRecipient()
{
    GNApplication* application = GNApplication::getApplication();
    GNDictionary* info = application ? application->getInfoDictionary() : nullptr;
    // An entry that is not a string counts as no address.
    auto* address = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNBugReportAddress"))) : nullptr;
    if (!address || address->getLength() == 0)
        return nullptr;
    // An address that fails the check is logged and treated like a missing one: the intro text
    // names no address and the mail opens without a recipient.
    if (!PlatformShell::isPlainMailAddress(address->getUTF8String())) {
        GNLog("The bug report address \"%s\" is not a plain mail address: the report is addressed to nobody.",
            address->getUTF8String().c_str());
        return nullptr;
    }
    return address;
}

void GNBugReportDocument::sendByMail()
{
    GNRef<GNDocument> keep(this);
    // Cleared here as well as in writeToFile(), because a cancelled save panel never gets that far
    // and would leave an old success standing.
    _lastWriteSucceeded = false;
    if (getFilePath())
        saveDocument();
    else
        saveDocumentAs();
    // Read after saving, since saveDocumentAs() may only now have set it.
    GNFilePath* path = getFilePath();
    if (!_lastWriteSucceeded || !path)
        return;
    GNString* recipient = getMailRecipient();
    GNString* fileName = path->getLastPathComponent();
    GNString* subject = GNString::createWithFormat("Bug Report %@", fileName);
    GNString* message = GNString::createWithFormat("To: %@\nSubject: %@\nAttached: %@ (%lld bytes)\n\n"
                                                   "Your mail program opens with this message; you send it.",
        recipient ? recipient : GNGetLocalizedString("nobody yet: add the address in the mail program"), subject,
        path->getPosixPath(), static_cast<long long>(path->getFileSize()));
    int32_t answer = GNApplication::runAlertPanel(GNGetLocalizedString("Send by Mail"), message,
        GNGetLocalizedString("Open Mail Program"), GNGetLocalizedString("Cancel"), nullptr);
    // 0 is the answer for the first button, "Open Mail Program"; any other leaves the saved file
    // and opens no mail.
    if (answer != 0)
        return;
    if (!PlatformShell::get()->composeMail(recipient ? recipient->getUTF8String() : std::string(),
            subject->getUTF8String(), path->getPosixPath()->getUTF8String()))
        GNApplication::runAlertPanel(GNGetLocalizedString("Send by Mail"),
            GNGetLocalizedString("The mail program cannot be started."), nullptr, nullptr, nullptr);
}

void GNBugReportDocument::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // The same action name is tested in validateAction(); both must change together, or the
    // command would be checked by one rule and run by another.
    if (name && name->isEqualToCString("sendByMail"))
        sendByMail();
    else
        GNDocument::performAction(action);
}

bool GNBugReportDocument::validateAction(GNString* actionName)
{
    // Needs only a report, not a saved file, because sendByMail() does the saving itself.
    if (actionName && actionName->isEqualToCString("sendByMail"))
        return getReport() != nullptr;
    return GNDocument::validateAction(actionName);
}
