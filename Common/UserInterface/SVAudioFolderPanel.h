#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNWindowController.h"

#include <cstdint>

class GNDisplayGroup;
class GNFilePath;
class GNLabel;
class GNList;

// "Audio Files": the sound files in the current arrangement's audio folder
// ("<document> Audio" beside it), each marked used or not used, the used
// files that lie outside it, and the information of the selected file.
// Copies or moves the selected outside files into the folder and deletes
// unused files from it, each after a question; the lists follow the pool of
// source waves and the current arrangement while the window is visible.
// User-interface thread only.
class SVAudioFolderPanel : public GNWindowController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(SVAudioFolderPanel)
public:
    // The questions and messages of the panel: the index of the button
    // pressed. Without a function the application's alert panel asks.
    using AlertFunction = int32_t (*)(GNString* message, GNString* firstButton, GNString* secondButton);
    static void setAlertFunction(AlertFunction function);
    // A new panel with its window shown: "Audio Files" opens one each
    // time. The program keeps it until its window closes.
    static SVAudioFolderPanel* showNewPanel();
    // The panels whose windows are open.
    static GNList* getOpenPanels();

    // Loads "AudioFolderPanel", observes the pool, the current arrangement
    // and the two lists' selections, and fills the lists.
    void createWindow() override;
    // The lists are rebuilt each time the window is shown.
    void showWindow() override;
    // The display groups let go of the panel as their delegate, then the
    // window goes.
    void close() override;
    void handleNotification(GNNotification* notification) override;
    // "SVCopyExternalFilesToAudioFolderAction",
    // "SVMoveExternalFilesToAudioFolderAction",
    // "SVDeleteUnusedFilesFromAudioFolderAction".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // "isUsed": "used" or "not used"; "directory.posixPath" of a file in a
    // sound library: the library's title (and the folder inside it).
    GNObject* displayGroupGetValueForKey(GNDisplayGroup* group, GNObject* object, GNString* key) override;
    // A selection in one list clears the other's and shows the selected
    // file's information (the group tells its delegate at once).
    void displayGroupDidChangeSelection(GNDisplayGroup* group) override;

    // The folder's readable sound files and the used files outside it.
    virtual void updateFileLists();
    // Called at the end of updateFileLists; nothing here.
    virtual void fileListsDidChange();
    // Copies (or moves) the selected outside files into the audio folder.
    virtual void collectReferredFiles(bool move);
    // Deletes the selected files of the folder that the arrangement does
    // not use, with their SVD files.
    virtual void deleteUnusedFiles();

    GNDisplayGroup* getAudioFolderDisplayGroup() const { return _audioFolderDisplayGroup; }
    GNDisplayGroup* getExternalFilesDisplayGroup() const { return _externalFilesDisplayGroup; }
    GNDisplayGroup* getSelectedFileDisplayGroup() const { return _selectedFileDisplayGroup; }
    GNList* getUsedFiles() const { return _usedFiles; }

protected:
    void releaseObjects() override;

private:
    // The sound files of the folder that a reader opens, sorted by name;
    // empty when the folder does not exist.
    static GNList* listSoundFilesOfFolder(GNFilePath* folder);
    bool isUsed(GNObject* file) const;
    // Stops observing; the display groups drop the panel as their delegate
    // (they retain it).
    void letGoOfGroups();
    void listSelectionDidChange(GNDisplayGroup* sender);
    bool canCollect();
    bool hasUnusedSelection();

    GNRef<GNDisplayGroup> _audioFolderDisplayGroup;
    GNRef<GNDisplayGroup> _externalFilesDisplayGroup;
    GNRef<GNDisplayGroup> _selectedFileDisplayGroup;
    GNRef<GNLabel> _arrangementFolderLabel;
    GNRef<GNList> _usedFiles;
};
