#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDocument.h"

#include <cstdint>

class GNAction;
class GNFilePath;
class GNFileType;
class GNList;
class GNString;
class GNUndoManager;
class SVArrangement;
class SVArrangementController;
class SVEditorController;
class SVMelody;
class SVTrack;

// The editor's document of one arrangement, saved as an arrangement file
// ("sar"). A new document holds an arrangement of empty tracks; opening an
// arrangement file reads it whole (the document changes only when the read
// succeeds), opening a sound file imports its detected notes into the
// arrangement's first empty track and leaves the document without a file,
// so that the first save asks where the arrangement goes and the sound file
// is never written over. Saving writes changed melody definitions first and
// replaces the file atomically; reverting reads the file again. The undo
// history is the arrangement's. User-interface thread only.
class SVArrangementDocument : public GNDocument {
    GN_DECLARE_CLASS(SVArrangementDocument)
public:
    // The tracks of a new document, at most the arrangement file's maximum
    // track count.
    static constexpr int32_t kNewDocumentTrackCount = 8;

    SVArrangement* getArrangement() const { return _arrangement; }
    // Whether the notes follow edits of the tempo map; not stored in the file.
    bool isNoteAdaptionToTempoActive() const { return _isNoteAdaptionToTempoActive; }
    // Posts "SVNoteAdaptionToTempoActiveChangedNotification" when it changes.
    void setNoteAdaptionToTempoActive(bool active);

    // "SVToggleIsNoteAdaptionToTempoActiveAction" inverts whether the notes
    // follow tempo edits and posts
    // "SVNoteAdaptionToTempoActiveChangedNotification"; "SVAddTrackAction"
    // runs the insert-tracks panel (while the arrangement holds fewer than
    // the application's most tracks) at the current row's track;
    // "SVAddMelodyAction" imports chosen sound files ("Adding Melody");
    // "SVRemoveTrackAction" removes the current melody's track, asking first
    // when it has notes ("Removing Track"); "SVShowArrangementWindowAction"
    // shows the arrangement window; every other action goes to the
    // document's own.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // An arrangement file under the path: not inside a file archive, with
    // the arrangement file type's extension.
    static bool isArrangementFilePath(GNFilePath* path);

    // An arrangement file replaces the document's arrangement; any other
    // file is imported into it as a sound file. False, with the document as
    // it was, when the file cannot be read or the user cancels.
    bool readFromFile(GNFilePath* path) override;
    // The arrangement file, written whole or not at all; false when a
    // melody definition could not be saved, the recorded audio could not be
    // copied or the file could not be written.
    bool writeToFile(GNFilePath* path) override;
    // "Sonavire Arrangement".
    GNFileType* getFileType() override;
    GNUndoManager* getUndoManager() override;
    // A file the document did not read as an arrangement file (an imported
    // sound file, one inside a file archive) is not its file.
    void documentWasAdded() override;
    // The arrangement lets go of its tracks' players and mixer.
    void documentWillClose() override;
    // A document without a file whose arrangement holds one sound file and
    // notes (a sound file just opened) gets a note editor on its last
    // melody with notes.
    void makeWindowControllers() override;
    // A note editor window added to the document and shown, showing the
    // melodies (all with notes when null or empty).
    // The editor window, made for the melody of the current melody view (or
    // none) when the document has none, comes up.
    void showEditorWindow();
    SVEditorController* createEditorController(GNList* melodies);
    // The arrangement window added to the document and shown.
    SVArrangementController* createArrangementController();
    // The document's first window of the kind, or null.
    SVEditorController* getEditorController();
    SVArrangementController* getArrangementController();
    // Stops every play segment of the arrangement (its tracks' play chains
    // and the click's): the transport's next refresh starts those near the
    // play position again. Called when the play range or the cycle jumps
    // during a playback. User-interface thread.
    void stopAllPlaySegments();
    // Makes the arrangement window when there is none (selecting the
    // melody of the current note editor), then brings it up.
    void showArrangementWindow();
    // The melody's track leaves the arrangement (not the last track), after
    // the question "Remove the Track and Delete its Content?" when it has
    // notes; the views drop their current rep first. False when nothing
    // was removed.
    bool removeTrackOfMelody(SVMelody* melody);
    // The open panel for sound files, several at once; the chosen ones are
    // imported into tracks and become recent files. The number chosen.
    // Between the choice and the import the import panel shows the files
    // with their tempo: Cancel imports nothing.
    int32_t chooseAndImportSoundFiles();
    // Detects the files first when asked, imports them, and moves each new
    // melody to start at the arrangement's current position (insert mode
    // 1) and adapts it to the arrangement's play tempo when asked.
    void importSoundFilesAsChosen(GNList* paths, bool detectFirst, bool adaptTempo, int32_t insertMode);
    // The transport stops first; a document without an arrangement file of
    // its own asks for one.
    void saveDocument() override;
    void saveDocumentAs() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Names the arrangement's undo step (table "Arrangement").
    void nameUndoStep(const char* title);
    static bool allowsTrackEditing();
    // Fewer tracks with notes than the application's most.
    bool canAddMelodies() const;
    // The melody of the application's current melody view when it is one
    // of this arrangement's, else null.
    SVMelody* getCurrentViewMelody() const;
    bool canAddTracks() const;
    // The track of the current melody view's current row, when it belongs
    // to this document's arrangement.
    SVTrack* getCurrentRowTrack() const;
    // The arrangement (read or new, with its undo manager) becomes the
    // document's; the one before is dismantled.
    void installArrangement(SVArrangement* arrangement);
    // Forgets a path that is no arrangement file of the document's own.
    void forgetForeignFilePath();

    GNRef<SVArrangement> _arrangement;
    bool _isNoteAdaptionToTempoActive = false;
};
