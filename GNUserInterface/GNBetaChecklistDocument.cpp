/*
 * Ties a checklist to its file, its edited state and its window. A new document starts from a
 * template, whose checklist is built, registered with the application and saved under a chosen
 * name; an existing file comes in through readFromData. On saving, writeToFile refreshes the
 * checklist's descriptions and writeToData supplies the bytes. The checklist is kept as the base
 * document's single object, so the methods here look it up when needed and have to cope with null.
 */
#include "GNUserInterface/GNBetaChecklistDocument.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBetaChecklist.h"
#include "GNUserInterface/GNBetaChecklistChapterTemplate.h"
#include "GNUserInterface/GNBetaChecklistController.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNViewController.h"

GN_DEFINE_CLASS(GNBetaChecklistDocument, GNDocument) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Works on a copy, so the caller's string stays as it is. Only the space character is removed:
// "2.0 b 3" becomes "2.0b3", while a tab would stay.
GNString* withoutSpaces(GNString* text)
{
    GNString* copy = GNString::create();
    copy->appendString(text);
    copy->replaceOccurrencesOfString(str(" "), str(""));
    return copy;
}

} // namespace

GNBetaChecklistDocument::GNBetaChecklistDocument() = default;
GNBetaChecklistDocument::~GNBetaChecklistDocument() = default;

GNFileType* GNBetaChecklistDocument::getChecklistFileType()
{
    // Created on the first call and shared by all later ones, so the type is set up once.
    static GNFileType* type
        = GNFileType::createPermanentType("Beta Checklist File Format", "com.quintara.betachecklist", { "gnbc" });
    return type;
}

GNFileType* GNBetaChecklistDocument::getTemplateFileType()
{
    static GNFileType* type = GNFileType::createPermanentType(
        "Beta Checklist File Template Format", "com.quintara.betachecklisttemplate", { "bctemplate" });
    return type;
}

void GNBetaChecklistDocument::initObject()
{
    GNDocument::initObject();
    // The new context has to be in use before the class names are added, since getEditingContext
    // on the next line must answer that one.
    useNewEditingContextForClass(GNBetaChecklist::classDescription());
    getEditingContext()->addPendingObjects(GNList::createWithObjects(
        str("GNBetaChecklist"), str("GNBetaChecklistChapter"), str("GNBetaChecklistLine")));
}

GNBetaChecklist* GNBetaChecklistDocument::getChecklist()
{
    return dynamic_cast<GNBetaChecklist*>(getSingleObject());
}

void GNBetaChecklistDocument::setChecklist(GNBetaChecklist* checklist)
{
    setSingleObject(checklist);
}

bool GNBetaChecklistDocument::readFromData(GNData* data, GNObject*)
{
    GNBetaChecklist* checklist = GNBetaChecklist::createChecklistWithFileData(data);
    // Data that does not decode returns before setChecklist, so the checklist the document already
    // holds is left alone.
    if (!checklist)
        return false;
    setChecklist(checklist);
    return true;
}

bool GNBetaChecklistDocument::writeToData(GNData* data, GNObject*)
{
    GNBetaChecklist* checklist = getChecklist();
    // Without a checklist nothing is appended to the data and the write counts as failed.
    return checklist && appendFileBytes(data, GNBetaChecklist::createFileDataForChecklist(checklist));
}

bool GNBetaChecklistDocument::writeToFile(GNFilePath* path)
{
    // The refresh has to precede the base class's write, or the file would hold the descriptions
    // of an earlier save.
    if (GNBetaChecklist* checklist = getChecklist()) {
        checklist->updateSystemDescription();
        checklist->updateAppDataAndPreferences();
    }
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences(); preferences && path)
        preferences->setObjectForKey(path->getPosixPath(), str("lastSavedBetaCheckList"));
    if (!GNDocument::writeToFile(path))
        return false;
    // Reached only after a successful write, so undo cannot step back past a save. After a failure
    // the history remains and the document still counts as edited.
    removeAllUndoActions();
    return true;
}

void GNBetaChecklistDocument::makeWindowControllers()
{
    // At most one window is made: a further call finds the existing controller and does nothing.
    GNList* controllers = getWindowControllers();
    if (controllers && controllers->getCount() > 0)
        return;
    GNBetaChecklistController* controller = GNBetaChecklistController::create();
    addAndShowWindowController(controller);
    controller->showWindow();
}

bool GNBetaChecklistDocument::isDocumentEdited()
{
    // Typing that is not yet committed is asked for separately from the changes the undo manager
    // reports. A document without a file is edited even when nothing was changed.
    if (hasUncommittedEditing() || !getFilePath())
        return true;
    GNUndoManager* undoManager = getUndoManager();
    return undoManager && undoManager->hasChangesSinceSaveMark();
}

GNFileType* GNBetaChecklistDocument::getFileType()
{
    return getChecklistFileType();
}

bool GNBetaChecklistDocument::addsToRecentFiles()
{
    return false;
}

GNString* GNBetaChecklistDocument::getProposedFileName(GNBetaChecklist* checklist, GNString* programName, GNString* version)
{
    GNString* extension = getChecklistFileType()->getDefaultExtension();
    GNString* name = checklist ? checklist->getDefaultFileName() : nullptr;
    if (name && name->getLength() > 0)
        return GNString::createWithFormat("%@.%@", name, extension);
    return GNString::createWithFormat("%@_%@.%@", programName ? programName : str("Checklist"),
        withoutSpaces(version ? version : str("1")), extension);
}

void GNBetaChecklistDocument::saveDocumentAs()
{
    if (getFilePath()) {
        GNDocument::saveDocumentAs();
        return;
    }
    // Holds a reference across the panel and the save, so the document outlives both even if
    // another owner releases it meanwhile.
    GNRef<GNDocument> keep(this);
    GNProcessInfo* info = GNProcessInfo::getProcessInfo();
    GNApplication* application = GNApplication::getApplication();
    GNString* name = getProposedFileName(getChecklist(), info ? info->getProgramName() : nullptr,
        application ? application->getVersion() : nullptr);
    GNFilePath* folder = GNFilePath::getDocumentsDirectory();
    // Without a documents folder the bare name is the proposal.
    GNFilePath* proposed = folder ? folder->getPathToFileWithName(name) : GNFilePath::createWithPosixPath(name);
    GNFilePath* chosen = GNApplication::runSavePanel(proposed, getFileTypes());
    // Cancelling leaves the document open without a path, so it still counts as edited.
    if (!chosen)
        return;
    // The path has to be set before saving, because saveDocument is given none and works with the
    // document's own.
    setFilePath(chosen);
    saveDocument();
}

GNFilePath* GNBetaChecklistDocument::getTemplatePath()
{
    GNApplication* application = GNApplication::getApplication();
    GNFilePath* path = application
        ? application->getResourcePath(application->getTitle(), getTemplateFileType()->getDefaultExtension())
        : nullptr;
    // A path alone does not prove the resource exists; only one that leads to a file is answered.
    return path && path->isFile() ? path : nullptr;
}

GNBetaChecklistDocument* GNBetaChecklistDocument::openNewChecklist()
{
    GNFilePath* path = getTemplatePath();
    return path ? openNewChecklistFromTemplateFile(path) : nullptr;
}

GNBetaChecklistDocument* GNBetaChecklistDocument::openNewChecklistFromTemplateFile(GNFilePath* path)
{
    GNBetaChecklistChapterTemplate* rootTemplate = GNBetaChecklistChapterTemplate::createWithContentsOfFile(path);
    // The template is read before any document is made, so an unusable file leaves nothing to
    // clean up.
    if (!rootTemplate)
        return nullptr;
    GNBetaChecklistDocument* document = create();
    GNBetaChecklist* checklist = GNBetaChecklist::create();
    checklist->setFromTemplate(rootTemplate);
    document->setChecklist(checklist);
    if (GNApplication* application = GNApplication::getApplication()) {
        // The document joins the application before the save panel opens. Cancelling the panel
        // does not undo this: the caller still gets the new, unsaved document.
        application->addDocument(document);
        document->saveDocumentAs();
    }
    return document;
}

void GNBetaChecklistDocument::openChecklistsChosenByUser()
{
    openDocumentsChosenByUser(classDescription(), getChecklistFileType(), str("lastSavedBetaCheckList"), "beta checklist");
}
