#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNViewController.h"

class GNDisplayGroup;
class GNFilePath;
class GNTimer;
class SVSoundbank;

// The "Sound Libraries" panel: a table of the registered soundbanks. Files
// dropped on it (or handed over by the Melody Manager and the menu) join
// the catalogue, removals ask first, a dropped folder with an "Info.plist"
// becomes a new soundbank archive, and the catalogue is saved at most once
// a second while the window exists and after a change. One panel per
// process; user-interface thread only.
class SVSoundbankController : public GNViewController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(SVSoundbankController)
public:
    // Made on first use and marked as controlling its window.
    static SVSoundbankController* getSharedInstance();

    // The alert of this panel: the index of the button pressed. Without a
    // function the application's alert panel asks.
    using AlertFunction = int32_t (*)(GNString* title, GNString* message, GNString* button1, GNString* button2);
    static void setAlertFunction(AlertFunction function);

    void createWindow() override;
    // A window closed and shown again saves again: the timer starts anew.
    void showWindow() override;
    void createView() override;
    void handleNotification(GNNotification* notification) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;

    bool displayGroupShouldDeleteObjects(GNDisplayGroup* group, GNList* objects) override;
    void displayGroupDidDeleteObjects(GNDisplayGroup* group, GNList* objects) override;

    // Shows the window and selects the entry of the archive, adding it when
    // its identifier is new. A file that is no usable soundbank gets an
    // alert naming it.
    void addSoundbankFromPath(GNFilePath* filePath);
    // The entry of the archive's identifier takes the path; an unknown
    // archive is added unless the window is visible.
    void openSoundbankFile(GNFilePath* filePath);
    // Adds or reloads the archive's entry; null when it is no usable
    // soundbank.
    SVSoundbank* addSoundbankArchive(GNFilePath* filePath);
    GNFilePath* createArchiveFromFolder(GNFilePath* folderPath);
    // Saves the catalogue when it changed; the save timer's step.
    void saveTimerFired();
    GNTimer* getSaveTimer() const { return _saveTimer; }
    GNDisplayGroup* getDisplayGroup() const { return _displayGroup; }
    // Selects the catalogue entry in the table.
    void selectSoundbank(SVSoundbank* soundbank);

protected:
    void releaseObjects() override;

private:
    // 0 none, 1 a soundbank file, 2 a folder to build one from.
    int32_t getDragKind(GNDraggingInfo* info, GNFilePath** path);
    void startSaveTimer();
    void stopSaveTimer();
    void showCatalogue();

    GNRef<GNDisplayGroup> _displayGroup;
    GNRef<GNTimer> _saveTimer;
};
