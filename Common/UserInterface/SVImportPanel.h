#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNControl;
class GNDisplayGroup;
class GNFilePath;
class GNList;
class GNScrollView;

// The question before sound files are imported into an arrangement: the
// files with the tempo their melody definitions hold ("Undetected" for a
// file not yet analysed), whether to detect the tempo first, whether the
// imported melodies adapt to the arrangement's tempo, and where they go.
// Its controls are bound through display groups to the panel's own
// attributes. Run modally: OK ends the loop with 0, Cancel with 1.
// User-interface thread only.
class SVImportPanel : public GNViewController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(SVImportPanel)
public:
    // The values of _insertMode.
    enum InsertMode : int32_t { InsertIntoNewTracks = 0, InsertAtCurrentPosition = 1 };

    // Loads "ImportPanel" with the panel as owner (its views only).
    void createView() override;
    // Loads "ImportPanel" with its window, which is not shown.
    void createWindow() override;
    // "performOK" ends the modal loop with 0, "performCancel" with 1.
    void performAction(GNAction* action) override;
    // The display groups let go of the panel (their delegate and object),
    // then the window goes.
    void close() override;
    // Shows the window in front, runs it modally and hides it again: 0 for
    // OK, 1 for Cancel.
    int32_t runModalPanel();

    // "tempo" of a file path: "%i bpm" with the tempo at the start of the
    // file's detected notes, truncated; "Undetected" without a detection.
    GNObject* displayGroupGetValueForKey(GNDisplayGroup* group, GNObject* object, GNString* key) override;
    // The text of the "tempo" column for one file.
    static GNString* getTempoTextForFile(GNFilePath* path);

    // The files to import: copied; the list and the flag of undetected
    // files follow.
    void setFilePaths(GNList* paths);
    GNList* getFilePaths() const { return _filePaths; }
    GNDisplayGroup* getDisplayGroup() const { return _displayGroup; }
    bool shouldDetectTempo() const { return _shouldDetectTempo; }
    void setShouldDetectTempo(bool flag) { _shouldDetectTempo = flag; }
    bool shouldAdaptTempo() const { return _shouldAdaptTempo; }
    void setShouldAdaptTempo(bool flag) { _shouldAdaptTempo = flag; }
    int32_t getInsertMode() const { return _insertMode; }
    void setInsertMode(int32_t mode) { _insertMode = mode; }
    bool hasUndetectedFiles() const { return _hasUndetectedFiles; }

protected:
    void userInterfaceDidLoad() override;
    void releaseObjects() override;

private:
    // The file list and the option controls take the panel's values.
    void showValues();

    GNRef<GNDisplayGroup> _displayGroup;
    GNRef<GNControl> _cursorPositionButton;
    GNRef<GNScrollView> _filePathsScrollView;
    GNRef<GNList> _filePaths;
    GNRef<GNList> _referencePaths;
    GNRef<GNFilePath> _selectedReferencePath;
    bool _shouldDetectTempo = false;
    bool _shouldAdaptTempo = false;
    int32_t _insertMode = 0;
    bool _hasUndetectedFiles = false;
    bool _hasTimeStamps = false;
    bool _hasReferenceFiles = false;
    GNRef<GNDisplayGroup> _optionsDisplayGroup;
};
