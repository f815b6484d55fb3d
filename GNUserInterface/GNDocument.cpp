/*
 * Keeps a file together with its window controllers, display group and undo history, and turns
 * named actions into saving, reverting, undoing and redoing. Files pass through readFromData and
 * writeToData, which refuse by default, so a subclass supplies the format. The undo manager
 * normally comes from the display group's editing context, and its save mark decides whether the
 * document counts as edited. A successful save moves that mark; canClose asks the user while
 * changes remain, and close does its work only after the last window controller has gone. Several
 * methods hold a reference to the document while they call out, because those calls may release
 * it.
 */
#include "GNUserInterface/GNDocument.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"

// The compiler checks the member pointers but not the quoted field and class names, so a rename
// has to be carried into the strings by hand.
GN_DEFINE_CLASS(GNDocument, GNResponder)
{
    declaration.toManyRelationship("_windowControllers", &GNDocument::_windowControllers, "GNViewController")
        .toOneRelationship("_filePath", &GNDocument::_filePath, "GNFilePath")
        .toOneRelationship("_undoManager", &GNDocument::_undoManager, "GNUndoManager")
        .toOneRelationship("_displayGroup", &GNDocument::_displayGroup, "GNDisplayGroup")
        .attribute("_isEdited", &GNDocument::_isEdited);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A null name matches nothing, so in performAction and validateAction it falls through to the base
// class.
bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Posts at once rather than when idle: saveDocument looks for a refusal in userInfo as soon as
// this returns.
void post(const char* name, GNObject* sender, GNDictionary* userInfo)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(str(name), sender, userInfo, GNPostNow, 0);
}

// The localized message with the file's name in place of its placeholder:
// the name is never read as a format.
GNString* messageWithName(const char* format, GNFilePath* path)
{
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    // A plain text replacement: with an untranslated "Saving %s failed." and a file named a%d, the
    // message reads "Saving a%d failed."
    return GNGetLocalizedString(format)->getStringByReplacingOccurrencesOfString(str("%s"), name ? name : str(""));
}

} // namespace

GNDocument::GNDocument() = default;

GNDocument::~GNDocument() = default;

// The list must exist before the document is used: close and updateWindowTitles, for example, read
// its count without a null check.
void GNDocument::initObject()
{
    GNResponder::initObject();
    _windowControllers = GNList::allocAndInit();
}

// The document's own references go before the base class releases its part. The controller list is
// null from here on, a state closeAllWindows tests for.
void GNDocument::releaseObjects()
{
    _filePath.reset();
    _windowControllers.reset();
    _undoManager.reset();
    _displayGroup.reset();
    GNResponder::releaseObjects();
}

// --- Reading and writing ---------------------------------------------------------------

void GNDocument::discardChanges()
{
    // Only the history goes. The model objects keep their present values and nothing is read back
    // from the file.
    removeAllUndoActions();
}

// A null path, a file that gives no data and data the subclass refuses all end in false. The path
// is not stored here; openDocumentsChosenByUser sets it after a successful read.
bool GNDocument::readFromFile(GNFilePath* path)
{
    GNData* data = path ? GNData::createWithContentsOfFilePath(path) : nullptr;
    return data && readFromData(data, nullptr);
}

bool GNDocument::readFromData(GNData*, GNObject*)
{
    return false;
}

bool GNDocument::writeToFile(GNFilePath* path)
{
    if (!path)
        return false;
    // The content is gathered in memory first, so a refusal by writeToData comes before the file
    // on disk is touched.
    GNData* data = GNData::create();
    if (!writeToData(data, nullptr)) {
        GNLog("%s writes no data: %s is left as it was.", getClassDescription()->getClassname()->getCString(),
            path->getPosixPath() ? path->getPosixPath()->getUTF8String().c_str() : "");
        return false;
    }
    return data->writeToFilePath(path);
}

// The context must have its undo manager before setEditingContext, which takes the document's
// _undoManager from it. That call also creates a missing display group, so the last line can rely
// on one.
void GNDocument::useNewEditingContextForClass(GNClassDescription* objectClass)
{
    GNEditingContext* context = GNEditingContext::create();
    context->setUndoManager(GNUndoManager::create());
    setEditingContext(context);
    getDisplayGroup()->setObjectClassDescription(objectClass);
}

// Answers the first object and ignores further ones; null if there is no display group or it is
// empty.
GNObject* GNDocument::getSingleObject()
{
    GNList* objects = getDisplayGroup() ? getDisplayGroup()->getAllObjects() : nullptr;
    return objects && objects->getCount() > 0 ? objects->getObjectAtIndex(0) : nullptr;
}

// Null empties the display group. The group must already exist, while the editing context is
// optional: without one the object is shown but not registered.
void GNDocument::setSingleObject(GNObject* object)
{
    GNList* objects = GNList::create();
    if (object)
        objects->addObject(object);
    getDisplayGroup()->setAllObjects(objects);
    if (object && getEditingContext())
        getEditingContext()->registerObjectTreeIfNeeded(object);
}

bool GNDocument::appendFileBytes(GNData* data, GNData* bytes)
{
    if (!data || !bytes)
        return false;
    data->appendBytes(bytes->bytes(), bytes->getLength());
    return true;
}

void GNDocument::openDocumentsChosenByUser(GNClassDescription* documentClass, GNFileType* type, GNString* lastSavedKey,
    const char* what)
{
    GNApplication* application = GNApplication::getApplication();
    if (!documentClass || !type || !application)
        return;
    // The last saved path only suggests where the panel starts: its directory is used if the path
    // still names a file, otherwise the panel gets a null folder.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* last = preferences && lastSavedKey ? dynamic_cast<GNString*>(preferences->getObjectForKey(lastSavedKey))
                                             : nullptr;
    GNFilePath* lastPath = last ? GNFilePath::createWithPosixPath(last) : nullptr;
    GNFilePath* folder = lastPath && lastPath->isFile() ? lastPath->getDirectory() : nullptr;
    GNList* types = GNList::create();
    types->addObject(type);
    // A held copy keeps the chosen paths alive while documents are created and read in the loop.
    GNRef<GNList> chosen = GNList::createWithList(GNApplication::runOpenPanel(folder, types, false, true));
    for (int32_t i = 0; i < chosen->getCount(); ++i) {
        auto* path = static_cast<GNFilePath*>(chosen->getObjectAtIndex(i));
        // The reference in made lasts for one pass, so a document that cannot be read is let go at
        // the continue. An object that is no GNDocument is treated the same way, and the remaining
        // files are still opened.
        GNOwned<GNObject> made(createObjectWithClassName(documentClass->getClassname()->getCString()));
        auto* document = dynamic_cast<GNDocument*>(made.get());
        if (!document || !document->readFromFile(path)) {
            GNLog("%s holds no %s.", path->getPosixPath()->getUTF8String().c_str(), what);
            continue;
        }
        // The path is set before the document is handed over, so the application receives one that
        // already knows its file.
        document->setFilePath(path);
        application->addDocument(document);
    }
}

// False makes writeToFile give up, so a subclass that can save must override this and fill the
// data it is given.
bool GNDocument::writeToData(GNData*, GNObject*)
{
    return false;
}

void GNDocument::makeWindowControllers()
{
    GNLog("GNDocument::makeWindowControllers() should be implemented by a concrete subclass");
}

void GNDocument::reservedOperation()
{
    GN_NOT_IMPLEMENTED();
}

// --- Edited state ------------------------------------------------------------------------

bool GNDocument::isDocumentEdited()
{
    // Without an undo manager nothing can show that the document is unchanged, so it counts as
    // edited.
    return _undoManager ? _undoManager->hasChangesSinceSaveMark() : true;
}

// _isEdited remembers the answer of the previous call, so the hook runs here only when the state
// flips. Undo, redo and saveDocument call the hook directly, without this comparison.
void GNDocument::updateEditedState()
{
    bool edited = isDocumentEdited();
    if (edited != _isEdited) {
        _isEdited = edited;
        editedStateDidChange();
    }
}

void GNDocument::editedStateDidChange() { }

// --- Closing --------------------------------------------------------------------------------

bool GNDocument::canClose(bool oneOfSeveral)
{
    // With two controllers one window may go without a question, because the document stays open
    // in the other. With a single controller the edited state decides.
    if (oneOfSeveral && _windowControllers->getCount() > 1)
        return true;
    if (!isDocumentEdited())
        return true;
    GNApplication* application = GNApplication::getApplication();
    // With nobody to ask, unsaved changes keep the document open.
    if (!application)
        return false;
    GNRef<GNDocument> keep(this);
    switch (application->askToSaveDocument(this)) {
    // Answer 0 saves and lets the close go on only if the document is then unedited, so a
    // cancelled save panel or a failed write stops it. Answer 1 stops it at once; other answers
    // close without saving.
    case 0: saveDocument(); return !isDocumentEdited();
    case 1: return false;
    default: return true;
    }
}

// Does nothing while a controller is left, so controllers must be removed before the document can
// end.
void GNDocument::close()
{
    if (_windowControllers->getCount() > 0)
        return;
    // Removal from the application's list may drop the last reference, so the document holds
    // itself until the method returns.
    GNRef<GNDocument> keep(this);
    documentWillClose();
    // A document the application never listed (or no longer lists) just ends.
    GNApplication* application = GNApplication::getApplication();
    if (application && application->getDocuments() && application->getDocuments()->containsObjectIdenticalTo(this))
        application->removeDocument(this);
}

void GNDocument::documentWillClose()
{
    disconnect();
    // The history's steps hold the document: a closed document lets them go.
    removeAllUndoActions();
}

void GNDocument::documentWasAdded() { }

void GNDocument::closeAllWindows()
{
    GNRef<GNDocument> keep(this);
    // The list is tested afresh on each pass, null included, because closing a controller can
    // shorten it or lead to releaseObjects, which resets it.
    while (_windowControllers && _windowControllers->getCount() > 0) {
        auto* last = static_cast<GNViewController*>(_windowControllers->getLastObject());
        // Keeps last valid for the search after close, even if the list has already let it go.
        GNRef<GNViewController> controller(last);
        controller->close();
        // A controller that did not leave would hold the loop.
        if (_windowControllers->containsObjectIdenticalTo(last))
            removeWindowController(last);
    }
}

// --- File types ------------------------------------------------------------------------------

GNFileType* GNDocument::getFileType()
{
    return GNApplication::getTextFileType();
}

// A null type gives an empty list, not a list with a null in it. saveDocumentAs offers this list,
// whereas the first save in saveDocument offers just getFileType.
GNList* GNDocument::getFileTypes()
{
    GNList* types = GNList::create();
    if (GNFileType* type = getFileType())
        types->addObject(type);
    return types;
}

// Asked after a successful write; an override that answers false keeps the file out of the
// application's recent files.
bool GNDocument::addsToRecentFiles()
{
    return true;
}

// --- Window controllers ----------------------------------------------------------------------

void GNDocument::addAndShowWindowController(GNViewController* controller)
{
    // The controller gets its document before it creates its window, and the title has to wait
    // until that window exists.
    addWindowController(controller);
    controller->createWindow();
    if (GNWindow* window = controller->getWindow())
        window->setTitleWithFilePath(_filePath);
}

// Links both ways: the list holds the controller, and the controller is told its document.
// removeWindowController cuts both links.
void GNDocument::addWindowController(GNViewController* controller)
{
    GN_ASSERT_TEXT(controller, "windowController != 0");
    _windowControllers->addObject(controller);
    controller->setDocument(this);
}

// The controller must be in the list. Removing the last one does not itself call close.
void GNDocument::removeWindowController(GNViewController* controller)
{
    GN_ASSERT_TEXT(controller, "windowController != 0");
    GN_ASSERT_TEXT(_windowControllers->containsObjectIdenticalTo(controller),
        "_windowControllers->containsObject(windowController)");
    // The list may hold the last reference, so this one keeps the controller alive until both
    // links are cut.
    GNRef<GNViewController> keep(controller);
    controller->setDocument(nullptr);
    _windowControllers->removeObjectIdenticalTo(controller);
}

// The main window is that of the first controller in the list; with no controllers nothing
// happens.
void GNDocument::showMainWindow()
{
    if (_windowControllers->getCount() > 0)
        static_cast<GNViewController*>(_windowControllers->getObjectAtIndex(0))->showWindow();
}

bool GNDocument::openWindowWithRootObjects(GNList* rootObjects, GNString* uiName)
{
    GN_ASSERT_TEXT(rootObjects, "rootObjects");
    GN_ASSERT_TEXT(rootObjects->getCount(), "rootObjects->getCount()");
    if (!uiName) {
        GNLog("GNDocument::openWindowWithRootObjects() should be implemented for uiName==0 by concrete subclasses");
        return false;
    }
    GNRef<GNDocument> keep(this);
    GNEditingContext* context = getEditingContext();
    GN_ASSERT_TEXT(context, "getEditingContext()");
    // The objects are registered before the interface is created, so its display group later
    // receives objects the editing context has already been given.
    context->registerObjectTreesIfNeeded(rootObjects);
    GNDictionary* table = GNDictionary::create();
    GNViewController* controller = GNViewController::createWithUserInterfaceForDocument(uiName, table, this);
    GNDisplayGroup* group = GNUIDLoader::findDisplayGroupOfModule(controller, table);
    addWindowController(controller);
    // An interface without a display group still opens; its root objects are then registered but
    // not handed to a group.
    if (group) {
        group->setAllObjects(rootObjects);
        group->warnUnlessRootKeepsGlobalIDs(uiName);
    }
    // Shown last, when the group already has its objects.
    controller->showWindow();
    return true;
}

// Controllers without a window are skipped; addAndShowWindowController sets the title once it has
// created one.
void GNDocument::updateWindowTitles()
{
    for (int32_t i = _windowControllers->getCount() - 1; i >= 0; --i) {
        if (GNWindow* window = static_cast<GNViewController*>(_windowControllers->getObjectAtIndex(i))->getWindow())
            window->setTitleWithFilePath(_filePath);
    }
}

// --- Undo -----------------------------------------------------------------------------------------

void GNDocument::activateUndoManager()
{
    // A document without an undo manager leaves the shared one as it is.
    if (_undoManager)
        GNUndoManager::setSharedUndoManager(_undoManager);
}

void GNDocument::deactivateUndoManager()
{
    // Clears the shared manager only while it is still this document's. If document B is activated
    // before A is deactivated, B's manager stays in place.
    if (_undoManager && GNUndoManager::getSharedUndoManager() == _undoManager.get())
        GNUndoManager::setSharedUndoManager(nullptr);
}

GNUndoManager* GNDocument::getUndoManager()
{
    return _undoManager;
}

// Changes the document's reference only, not the editing context. A later setEditingContext
// replaces it with the context's manager, or with null.
void GNDocument::setUndoManager(GNUndoManager* manager)
{
    _undoManager = manager;
}

void GNDocument::removeAllUndoActions()
{
    if (_undoManager)
        _undoManager->removeAllActions();
}

void GNDocument::undo()
{
    if (!_undoManager)
        return;
    _undoManager->undo();
    // The hook runs after each call, whether or not there was a step to undo.
    editedStateDidChange();
}

void GNDocument::redo()
{
    if (!_undoManager)
        return;
    _undoManager->redo();
    editedStateDidChange();
}

// --- Model objects --------------------------------------------------------------------------------

void GNDocument::setDisplayGroup(GNDisplayGroup* group)
{
    _displayGroup = group;
    // A group without an editing context leaves the present undo manager in place, unlike
    // setEditingContext, which clears it for a null context.
    if (GNEditingContext* context = getEditingContext())
        _undoManager = context->getUndoManager();
}

GNDisplayGroup* GNDocument::getDisplayGroup()
{
    return _displayGroup;
}

// The document stores no context of its own: the display group holds it, so a missing group is
// created first. The undo manager is refreshed here to stay in step with the context.
void GNDocument::setEditingContext(GNEditingContext* context)
{
    if (!_displayGroup)
        _displayGroup = GNDisplayGroup::create();
    _displayGroup->setEditingContext(context);
    _undoManager = context ? context->getUndoManager() : nullptr;
}

GNEditingContext* GNDocument::getEditingContext()
{
    return _displayGroup ? _displayGroup->getEditingContext() : nullptr;
}

// --- The file ---------------------------------------------------------------------------------------

GNFilePath* GNDocument::getFilePath()
{
    return _filePath;
}

// Stores the path only; window titles follow when updateWindowTitles is called.
void GNDocument::setFilePath(GNFilePath* path)
{
    _filePath = path;
}

// --- Saving and reverting --------------------------------------------------------------------------

void GNDocument::saveDocument()
{
    GNRef<GNDocument> keep(this);
    // The first save asks for a file. Cancelling ends here, with no path stored and no
    // notification posted.
    if (!_filePath) {
        GNList* types = GNList::create();
        if (GNFileType* type = getFileType())
            types->addObject(type);
        GNFilePath* chosen = GNApplication::runSavePanel(nullptr, types);
        if (!chosen)
            return;
        _filePath = chosen;
    }
    // An observer refuses the save by putting an object under GNDocumentSaveDeniedKey in this
    // dictionary. The save then ends without a message and without editedStateDidChange.
    GNDictionary* userInfo = GNDictionary::create();
    post("GNDocumentWillSaveNotification", this, userInfo);
    if (userInfo->getObjectForKey(str("GNDocumentSaveDeniedKey")))
        return;
    // A reference of its own keeps this path alive for the write and the alert, even if _filePath
    // is replaced meanwhile.
    GNRef<GNFilePath> path = _filePath;
    GNApplication* application = GNApplication::getApplication();
    if (writeToFile(path)) {
        if (application && addsToRecentFiles())
            application->addRecentFile(path);
        if (application)
            application->updateWindowMenu();
        updateWindowTitles();
        // The mark moves only after a successful write, so a failed save leaves earlier changes
        // counted as unsaved and canClose still sees them.
        if (_undoManager)
            _undoManager->setSaveMark();
        // Waits for idle time and is merged by name and sender: two quick saves of one document
        // give one notification, while saves of two documents give two.
        GNNotificationCenter::getDefaultCenter()->postNotification(str("GNDocumentSaveStateChangedNotification"), this,
            nullptr, GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
    } else {
        GNApplication::runAlertPanel(GNGetLocalizedString("Save"), messageWithName("Saving %s failed.", path),
            nullptr, nullptr, nullptr);
    }
    editedStateDidChange();
}

void GNDocument::saveDocumentAs()
{
    GNRef<GNDocument> keep(this);
    GNFilePath* chosen = GNApplication::runSavePanel(_filePath, getFileTypes());
    if (!chosen)
        return;
    // With the path set, saveDocument does not open a second panel. Cancelling returned earlier,
    // with the old path kept.
    _filePath = chosen;
    saveDocument();
}

void GNDocument::revertDocument()
{
    if (!_filePath)
        return;
    GNRef<GNDocument> keep(this);
    GNApplication* application = GNApplication::getApplication();
    // Only answer 0 goes ahead; without an application to ask, nothing is reverted.
    if (!application || application->askToRevertDocument(this) != 0)
        return;
    // The read stands between the two announcements, so controllers and observers hear of the
    // revert before the content is replaced and again afterwards.
    postWillRevert();
    readFromFile(_filePath);
    postDidRevert();
}

void GNDocument::postWillRevert()
{
    // Walks a held copy, so a controller that leaves the document during its callback neither
    // shifts the indexes nor disappears from the walk.
    GNRef<GNList> controllers = GNList::createWithList(_windowControllers);
    for (int32_t i = controllers->getCount() - 1; i >= 0; --i)
        static_cast<GNViewController*>(controllers->getObjectAtIndex(i))->documentWillRevert(this);
    post("GNDocumentWillRevertNotification", this, nullptr);
}

void GNDocument::postDidRevert()
{
    // Copied anew, since the controllers may have changed during the read. They are told before
    // the observers, as in postWillRevert.
    GNRef<GNList> controllers = GNList::createWithList(_windowControllers);
    for (int32_t i = controllers->getCount() - 1; i >= 0; --i)
        static_cast<GNViewController*>(controllers->getObjectAtIndex(i))->documentDidRevert(this);
    post("GNDocumentDidRevertNotification", this, nullptr);
}

// --- Responder --------------------------------------------------------------------------------------

GNResponder* GNDocument::getNextResponder()
{
    return GNApplication::getApplication();
}

void GNDocument::disconnect()
{
    GNResponder::disconnect();
    if (_displayGroup) {
        // Keeps the group alive through its own disconnect, because its editing context is still
        // needed on the next step.
        GNRef<GNDisplayGroup> group = _displayGroup;
        group->disconnect();
        if (GNEditingContext* context = group->getEditingContext())
            context->stopObserving();
    }
}

void GNDocument::performAction(GNAction* action)
{
    GN_ASSERT_TEXT(action, "action");
    GNString* name = action->getName();
    if (nameIs(name, "GNSaveDocument")) {
        saveDocument();
    } else if (nameIs(name, "GNSaveDocumentAs")) {
        saveDocumentAs();
    } else if (nameIs(name, "GNUndo")) {
        undo();
    } else if (nameIs(name, "GNRedo")) {
        redo();
    } else if (nameIs(name, "performRevert")) {
        revertDocument();
    } else if (nameIs(name, "GNUndoHistory")) {
        GNRef<GNDocument> keep(this);
        // The tag is a signed count: 3 undoes three steps, -2 redoes two and 0 does nothing, so at
        // most one of the two loops runs.
        int32_t steps = action->getTag();
        for (int32_t i = 0; i < steps; ++i)
            undo();
        for (int32_t i = 0; i > steps; --i)
            redo();
    } else {
        GNResponder::performAction(action);
    }
}

// The names mirror those in performAction, so a new action needs a branch in both methods.
bool GNDocument::validateAction(GNString* actionName)
{
    // A document that has no file yet can be saved even when unedited.
    if (nameIs(actionName, "GNSaveDocument"))
        return isDocumentEdited() || !_filePath;
    if (nameIs(actionName, "GNSaveDocumentAs"))
        return true;
    if (nameIs(actionName, "GNUndo"))
        return _undoManager && _undoManager->canUndo();
    if (nameIs(actionName, "GNRedo"))
        return _undoManager && _undoManager->canRedo();
    // Reverting needs both a file to read again and changes to give up.
    if (nameIs(actionName, "performRevert"))
        return _filePath && isDocumentEdited();
    if (nameIs(actionName, "GNUndoHistory"))
        return _undoManager != nullptr;
    return GNResponder::validateAction(actionName);
}

// Stops at the first window with an edit still open, and answers false without windows.
// isDocumentEdited is a separate question, put to the undo manager and not to the windows.
bool GNDocument::hasUncommittedEditing()
{
    for (int32_t i = 0; i < _windowControllers->getCount(); ++i) {
        GNWindow* window = static_cast<GNViewController*>(_windowControllers->getObjectAtIndex(i))->getWindow();
        if (window && window->hasUncommittedEditing())
            return true;
    }
    return false;
}
