#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNClassDescription;
class GNData;
class GNDisplayGroup;
class GNEditingContext;
class GNFilePath;
class GNFileType;
class GNList;
class GNUndoManager;
class GNViewController;

// One file (or an untitled one) with its window controllers, its undo
// history and, optionally, a display group whose editing context holds the
// document's model objects. It carries the save, save-as, revert and close
// sequences every document shares and answers the document actions of the
// menus. A concrete document reads and writes its bytes (readFromData and
// writeToData, or the two file operations), names its file types and makes
// its window controllers. Saving replaces the file atomically: a failed
// write leaves the old file, the path and the save mark as they were, so the
// document stays edited. User-interface thread only.
class GNDocument : public GNResponder {
    GN_DECLARE_CLASS(GNDocument)
public:
    GNDocument();
    ~GNDocument() override;

    // --- Reading and writing ------------------------------------------------------
    // Empties the undo history.
    virtual void discardChanges();
    // The file's bytes handed to readFromData; false when they cannot be read.
    virtual bool readFromFile(GNFilePath* path);
    // False in the base; the second argument is for subclasses.
    virtual bool readFromData(GNData* data, GNObject* context);
    // The bytes writeToData fills in replace the file atomically (a sibling
    // file, synced, renamed over it). False when writeToData gives none (a
    // document that writes nothing never reports a save) or when the file
    // cannot be replaced; the old file is then as it was.
    virtual bool writeToFile(GNFilePath* path);
    // False in the base; the second argument is for subclasses.
    virtual bool writeToData(GNData* data, GNObject* context);
    // Logs that a concrete subclass makes them.
    virtual void makeWindowControllers();
    // Raises "GNNotImplementedException".
    virtual void reservedOperation();

    // The open panel for files of the type, starting in the folder of the
    // path stored under the preference key; each chosen file that a new
    // document of the class reads is added to the application, one document
    // per file. A file it cannot read is logged ("<path> holds no <what>.")
    // and skipped.
    static void openDocumentsChosenByUser(GNClassDescription* documentClass, GNFileType* type, GNString* lastSavedKey,
        const char* what);

    // --- One model object ----------------------------------------------------------
    // For documents whose display group holds a single model object: the
    // document gets a new editing context with an undo manager, and the
    // group takes objects of the class.
    void useNewEditingContextForClass(GNClassDescription* objectClass);
    // The display group's first object, or null.
    GNObject* getSingleObject();
    // Makes the object (or nothing) the display group's only object,
    // registered with the editing context.
    void setSingleObject(GNObject* object);
    // Appends the bytes to the data; false without bytes.
    static bool appendFileBytes(GNData* data, GNData* bytes);

    // --- Edited state ----------------------------------------------------------------
    // Changes since the undo manager's save mark; without an undo manager
    // always true.
    virtual bool isDocumentEdited();
    // Calls editedStateDidChange when isDocumentEdited differs from the state
    // last seen. The application runs it for each document every idle pass.
    virtual void updateEditedState();
    virtual void editedStateDidChange();
    bool getLastEditedState() const { return _isEdited; }

    // --- Closing -----------------------------------------------------------------------
    // True when one of several windows closes, or nothing is edited; else the
    // application asks: Save saves and answers whether the document is clean
    // then, Cancel answers false, anything else true.
    virtual bool canClose(bool oneOfSeveral);
    // Once no window controller remains: documentWillClose, then the
    // application lets the document go. May release the document.
    virtual void close();
    // Disconnects and empties the undo history, whose steps hold the document.
    virtual void documentWillClose();
    // Called by the application right after it added the document.
    virtual void documentWasAdded();
    // Closes the window controllers from the last to the first.
    virtual void closeAllWindows();

    // --- File types ------------------------------------------------------------------
    // The application's plain-text type.
    virtual GNFileType* getFileType();
    // A list holding getFileType.
    virtual GNList* getFileTypes();
    // True: a saved or opened document joins the recent files.
    virtual bool addsToRecentFiles();

    // --- Window controllers ---------------------------------------------------------
    // Adds the controller, lets it make its window and titles it.
    virtual void addAndShowWindowController(GNViewController* controller);
    // Appends the controller (required) and makes this its document.
    virtual void addWindowController(GNViewController* controller);
    // The controller must be one of the document's; its document link is cleared.
    void removeWindowController(GNViewController* controller);
    GNList* getWindowControllers() { return _windowControllers; }
    // The first controller shows its window in front; nothing without one.
    virtual void showMainWindow();
    // Shows the window of the interface definition for this document; its
    // display group holds the root objects (a list that is not empty), which
    // the editing context the document must have registers. Without a name
    // it logs and answers false.
    virtual bool openWindowWithRootObjects(GNList* rootObjects, GNString* uiName);
    // Every controller's window, the last first, takes the file's name
    // (or "Untitled").
    void updateWindowTitles();

    // --- Undo ---------------------------------------------------------------------------
    virtual void activateUndoManager();
    virtual void deactivateUndoManager();
    virtual GNUndoManager* getUndoManager();
    void setUndoManager(GNUndoManager* manager);
    virtual void removeAllUndoActions();
    virtual void undo();
    virtual void redo();

    // --- Model objects --------------------------------------------------------------
    // Retained; with an editing context the document takes its undo manager.
    virtual void setDisplayGroup(GNDisplayGroup* group);
    virtual GNDisplayGroup* getDisplayGroup();
    // Makes an empty display group when there is none.
    virtual void setEditingContext(GNEditingContext* context);
    GNEditingContext* getEditingContext() override;

    // --- The file ------------------------------------------------------------------------
    virtual GNFilePath* getFilePath();
    // Retained; the application sets the path a document was read from.
    void setFilePath(GNFilePath* path);

    // --- Saving and reverting --------------------------------------------------------
    // Asks for a path when there is none, lets observers of
    // "GNDocumentWillSaveNotification" deny the save, writes, and reports a
    // failure with the "Saving %s failed." alert.
    virtual void saveDocument();
    // A new path from the save panel, then saveDocument.
    virtual void saveDocumentAs();
    // Asks the user, then reads the file again between the will-revert and
    // did-revert announcements.
    virtual void revertDocument();
    virtual void postWillRevert();
    virtual void postDidRevert();

    // --- Responder ------------------------------------------------------------------------
    // The application.
    GNResponder* getNextResponder() override;
    // Also lets the display group and the editing context's observer go.
    void disconnect() override;
    // "GNSaveDocument", "GNSaveDocumentAs", "GNUndo", "GNRedo",
    // "performRevert" and "GNUndoHistory" (the tag n: n > 0 undoes n
    // steps, n < 0 redoes -n).
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    bool hasUncommittedEditing() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _windowControllers;
    GNRef<GNFilePath> _filePath;
    GNRef<GNUndoManager> _undoManager;
    GNRef<GNDisplayGroup> _displayGroup;
    bool _isEdited = false;
};
