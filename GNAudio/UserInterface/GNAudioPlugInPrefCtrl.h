#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNAction;
class GNAudioPlugInDescription;
class GNButton;
class GNLabel;
class GNList;
class GNScrollView;
class GNSwitchButton;
class GNTableColumn;
class GNTextField;
class GNWindow;

// The plug-in pane of the preferences: VST hosting on or off, the VST
// folder, every known effect and instrument with its switch, title,
// manufacturer, validation state and version, the test of selected
// plug-ins again and the log of a plug-in's last test. It works on the
// plug-in registry and stores the known list ("GNAudioKnownPlugIns2") after
// every change. A plug-in that failed its test (state 0) is switched on
// only after the user confirms; plug-ins not installed or not available
// (states 1 and 2) are greyed and their switches do nothing. Rescans run
// the test program synchronously, so the pane waits for them.
// User-interface thread only.
class GNAudioPlugInPrefCtrl : public GNPreferenceController, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(GNAudioPlugInPrefCtrl)
public:
    GNAudioPlugInPrefCtrl();
    ~GNAudioPlugInPrefCtrl() override;

    // The width given, 226 high.
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // --- Table data source and delegate ------------------------------------------------
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    // The sort order may have changed: the rows are rebuilt.
    void tableViewColumnsDidChange(GNTableView* table) override;
    // Rows in state 1 or 2 are disabled and drawn in the look's dark grey.
    void tableViewWillDisplayCell(GNTableView* table, int32_t row, GNTableColumn* column,
        GNControl* prototype) override;
    GNColor* tableViewGetTextColor(GNTableView* table, int32_t row, GNTableColumn* column) override;

    // --- Operations ----------------------------------------------------------------------
    // The effects, then the instruments, sorted by the table's sort columns
    // (title and manufacturer ignoring case); the table shows them again.
    void reloadPlugIns();
    // "Show Log" only for a selected row whose description has a log.
    void updateButtons();
    // The binaries of the selected rows, in selection order. Autoreleased.
    GNList* getSelectedBinaries();
    // Nothing for states 1 and 2; state 0 asks first ("OK" cancels). Then
    // the switch and the known list stored. Answers whether it changed.
    bool activatePlugIn(GNAudioPlugInDescription* description, bool flag);
    GNList* getRows() const { return _rows; }
    // The description shown in the row, or null.
    GNAudioPlugInDescription* getDescriptionAtRow(int32_t row);

    // --- Actions -------------------------------------------------------------------------
    // "GNToggleVSTPlugInAction": VST hosting follows the switch; a full
    // rescan.
    void toggleVSTPlugIns(GNAction* action);
    // "GNSetFolderPrefCtrlAction": a folder chosen in the open panel becomes
    // the VST folder ("GNAudioVSTPlugInFolderName"); a full rescan.
    void setFolder(GNAction* action);
    // "GNTogglePlugInActiveAction": the selected plug-in switched.
    void togglePlugInActive(GNAction* action);
    // "GNSelectAudioPlugInAction".
    void selectPlugIn(GNAction* action);
    // "GNRescanAudioPlugInAction": the selected plug-ins tested again.
    void rescanPlugIns(GNAction* action);
    // "GNShowAudioPlugInLogAction": the selected plug-in's log in the window
    // of the definition "PlugInLog" ("Window" and "TextView").
    void showPlugInLog(GNAction* action);

    GNSwitchButton* getVSTSwitch() const { return _vstSwitch; }
    GNTextField* getFolderField() const { return _folderField; }
    GNButton* getSetButton() const { return _setButton; }
    GNTableView* getTableView() const { return _tableView; }
    GNButton* getRescanButton() const { return _rescanButton; }
    GNButton* getShowLogButton() const { return _showLogButton; }
    GNTableColumn* getTitleColumn() const { return _titleColumn; }
    GNTableColumn* getManufacturerColumn() const { return _manufacturerColumn; }
    GNTableColumn* getValidColumn() const { return _validColumn; }
    // The last log window shown, or null.
    GNWindow* getLogWindow() const { return _logWindow; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _vstSwitch;
    GNRef<GNLabel> _folderLabel;
    GNRef<GNTextField> _folderField;
    GNRef<GNButton> _setButton;
    GNRef<GNScrollView> _scrollView;
    GNRef<GNTableView> _tableView;
    GNRef<GNButton> _rescanButton;
    GNRef<GNButton> _showLogButton;
    GNRef<GNList> _rows;
    GNRef<GNTableColumn> _activeColumn;
    GNRef<GNTableColumn> _titleColumn;
    GNRef<GNTableColumn> _manufacturerColumn;
    GNRef<GNTableColumn> _validColumn;
    GNRef<GNTableColumn> _versionColumn;
    GNRef<GNWindow> _logWindow;
};
