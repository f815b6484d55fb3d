/*
 * Maps the actions of a report window onto its document and builds the menu that opens reports and
 * check-lists. An action arrives by name in performAction: with a document attached, the five
 * names known here go to that document, and any other name goes on to GNWindowController. The menu
 * and the crash flag are static, need no window and work on the shared preferences under fixed
 * keys.
 */
#include "GNUserInterface/GNBugReportWindowController.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBetaChecklistDocument.h"
#include "GNUserInterface/GNBugReportDocument.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNTextView.h"

#include <string>

GN_DEFINE_CLASS(GNBugReportWindowController, GNWindowController)
{
    declaration.toOneRelationship("_textView", &GNBugReportWindowController::_textView, "GNTextView");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

std::string nameOf(GNString* name)
{
    return name ? name->getCString() : "";
}

} // namespace

GNBugReportWindowController::GNBugReportWindowController() = default;
GNBugReportWindowController::~GNBugReportWindowController() = default;

void GNBugReportWindowController::releaseObjects()
{
    _textView.reset();
    GNWindowController::releaseObjects();
}

void GNBugReportWindowController::setIntroText(GNString* text)
{
    // Text set while no view is connected is dropped, not kept for later, so the window's text
    // view has to be there first.
    if (!_textView)
        return;
    _textView->setString(text ? text : str(""));
    _textView->setNeedsDisplay();
}

void GNBugReportWindowController::performAction(GNAction* action)
{
    // A null action becomes the empty name, which matches no branch and so ends in the base class.
    const std::string name = nameOf(action ? action->getName() : nullptr);
    GNDocument* document = getDocument();
    // Without a document even the names known here are left to the base class.
    if (!document) {
        GNWindowController::performAction(action);
    } else if (name == "performCancel") {
        document->closeAllWindows();
    } else if (name == "GNSaveDocument") {
        if (document->getFilePath())
            document->saveDocument();
        else
            document->saveDocumentAs();
    } else if (name == "saveAndClose") {
        if (document->getFilePath())
            document->saveDocument();
        else
            document->saveDocumentAs();
        document->closeAllWindows();
    } else if (name == "GNSaveDocumentAs") {
        document->saveDocumentAs();
    } else if (name == "sendByMail") {
        // A document of another class makes the action do nothing; it does not go on to the base
        // class.
        if (auto* report = dynamic_cast<GNBugReportDocument*>(document))
            report->sendByMail();
    } else {
        GNWindowController::performAction(action);
    }
}

bool GNBugReportWindowController::validateAction(GNString* actionName)
{
    const std::string name = nameOf(actionName);
    // These names mirror the branches of performAction, so a new action belongs in both places.
    for (const char* own : { "performCancel", "GNSaveDocument", "saveAndClose", "GNSaveDocumentAs", "sendByMail" }) {
        if (name == own)
            return true;
    }
    return GNWindowController::validateAction(actionName);
}

GNMenuItem* GNBugReportWindowController::createReportMenu()
{
    GNMenu* menu = GNMenu::create();
    // Returns the item just added, so that a check mark can be set in the same statement. Titles
    // are localized, action names are not.
    auto add = [menu](const char* title, const char* action) {
        menu->addItemWithTitleAndKeyEquivalent(GNGetLocalizedString(title, "GNBugReportWindowController"), str(action),
            nullptr);
        return menu->getLastItem();
    };
    add("New Report", "newBugReport");
    add("Open Report", "openBugReport");
    // Asked once for both places below, so the menu has either all three check-list items or none:
    // seven items with a template, four without.
    const bool hasTemplate = GNBetaChecklistDocument::getTemplatePath() != nullptr;
    if (hasTemplate) {
        add("New Check-List", "newBetaCheckList");
        add("Open Check-List", "openBetaCheckList");
    }
    add("Environment...", "openBetaCheckListEnvironment");
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // The mark shows the preference as it stands while the menu is built; without preferences the
    // item is unchecked.
    add("Autocreate Report", "toggleAutocreateBugReportItem")
        ->setIsChecked(preferences && preferences->getBoolForKey(str("autoCreateBugReportAfterCrash")));
    if (hasTemplate) {
        add("Autosave CheckList", "toggleAutosaveBugReportItem")
            ->setIsChecked(preferences && preferences->getBoolForKey(str("autoSaveBugReport")));
    }
    GNMenuItem* item = GNMenuItem::create();
    item->setTitle(GNGetLocalizedString("Report", "GNBugReportWindowController"));
    item->setSubmenu(menu);
    return item;
}

void GNBugReportWindowController::clearCrashFlag()
{
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(GNNumber::createWithBool(false), str("applicationCrashed"));
}
