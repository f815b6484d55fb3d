#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNViewController.h"

class GNControlMatrix;
class GNDisplayGroup;
class GNList;
class GNPopUpButton;
class GNSwitchButton;
class GNTableView;
class OVProcessorController;
class OVSoundbank;

// The Setup sheet over the main window ("OVSetup"): the table of the
// installed soundbanks' paths (an unusable bank's path in the invalid text
// colour), adding soundbank files from the open panel or dropped on the
// table, deleting after a confirmation, sorting by file name, reordering by
// dragging rows and re-locating moved files; and the skin colour, the
// browser's display mode and following the host tempo. Every change of the
// list is stored at once; all but sorting are announced with
// "OVSoundbankConfigurationChangedNotification". Banks with an agreement
// text go to the agreement sheet instead of being installed. The main
// window makes it on first use and keeps it. User-interface thread only.
class OVSetupController : public GNViewController, public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(OVSetupController)
public:
    // Retained; the main window lets go of it when its own view goes.
    void setProcessorController(OVProcessorController* controller);
    OVProcessorController* getProcessorController() const { return _processorController; }

    // The colours the pop-up offers, in the order of the registered skins:
    // "green" and the colour names of the banks, each only when a skin
    // "com.fernquist.tessel.<colour>" is registered. Autoreleased.
    static GNList* createOfferedColorNames(GNList* soundbanks);

    // Loads the definition, becomes the delegate of the soundbank group and
    // refreshes.
    void createView() override;
    // The installed list, the colour pop-up, the program's follow-host-
    // tempo flag, the stored display mode and colour; run each time the
    // main window shows the sheet.
    void refresh();
    // Once shown: the banks just installed are selected (and forgotten as
    // such), else the first installed bank.
    void viewDidMoveToWindow() override;

    // Adds soundbank files, as chosen in the open panel or dropped: other
    // extensions are skipped silently; a file that does not load and one
    // whose identifier is installed already each get an alert with the
    // path; banks with an agreement wait for the agreement sheet, which
    // then shows instead of this one; the others are installed at once.
    void addSoundbankPaths(GNList* paths);

    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    GNControlMatrix* getValueMatrix() const { return _valueMatrix; }
    GNControlMatrix* getTargetMatrix() const { return _targetMatrix; }
    GNControlMatrix* getKeyZoneMatrix() const { return _keyZoneMatrix; }
    GNSwitchButton* getAutosyncTempoButton() const { return _autosyncTempoButton; }
    GNPopUpButton* getColorPopUpButton() const { return _colorPopUpButton; }
    GNPopUpButton* getDisplayModePopUpButton() const { return _displayModePopUpButton; }
    GNDisplayGroup* getSoundBanks() const { return _soundBanks; }
    GNTableView* getSoundBanksTableView() const { return _soundBanksTableView; }

    // --- The soundbank group's delegate ---------------------------------------------
    // Asks "Do you want really delete the selected soundbanks ?"; only
    // "Delete" deletes.
    bool displayGroupShouldDeleteObjects(GNDisplayGroup* group, GNList* objects) override;
    void displayGroupDidDeleteObjects(GNDisplayGroup* group, GNList* objects) override;
    // Paths dropped from other programs are added at the next pass of the
    // message loop, once the drop has finished.
    bool displayGroupAcceptDrop(GNDisplayGroup* group, GNObject* pasteboard, int32_t row, GNView* view) override;
    // The installed list takes the table's order.
    void displayGroupDidMoveObjects(GNDisplayGroup* group, GNList* objects, int32_t index) override;
    // An unusable bank's path shows in the skin's "invalidTextColor".
    GNObject* displayGroupGetDisplayHintForKey(GNDisplayGroup* group, GNObject* object, GNString* key,
        bool flag) override;

    // The dropped paths waiting for the timer; null when none wait.
    void addDroppedPaths();

protected:
    void releaseObjects() override;

private:
    void closeSheet();
    void chooseSoundbanks();
    void sortSoundbanks();
    void reassignSoundbanks();
    void takeColor();
    void takeDisplayMode();
    void takeAutosyncTempo();
    // The group shows the application's installed banks.
    void showSoundbanks();
    void rebuildColorPopUp();
    // The banks just installed, or the first one, selected in the group.
    void selectPendingSoundbanks();

    GNRef<GNControlMatrix> _valueMatrix;
    GNRef<GNControlMatrix> _targetMatrix;
    GNRef<GNControlMatrix> _keyZoneMatrix;
    GNRef<GNSwitchButton> _autosyncTempoButton;
    GNRef<GNPopUpButton> _colorPopUpButton;
    GNRef<GNPopUpButton> _displayModePopUpButton;
    GNRef<OVProcessorController> _processorController;
    GNRef<GNDisplayGroup> _soundBanks;
    GNRef<GNTableView> _soundBanksTableView;
    GNRef<GNList> _droppedPaths;
};
