#pragma once

#include "GNAudio/GNMidiControllerDeviceDelegate.h"
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrl.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNAction;
class GNClipView;
class GNMidiControllerDevice;
class GNMidiControllerMapping;
class GNPopUpButton;
class GNTableColumn;
class GNTablePopUpDataField;
class GNTablePullDownDataField;
class GNTextField;

// The configuration window of a generic controller device: its title, its
// input port, its banks and a table of the current bank's mappings (title,
// event class, channel, number, action, channel index, index, value range).
// While the window is the main window and a row is selected it learns: the
// device hands it every incoming event, and a note on, control change,
// program change or pitch bend becomes the selected mapping's event instead
// of acting. The window comes from the definition "GNMidiCtrlDevConfigCtrl",
// which connects the clip view, the two pop-ups and the title field.
// User-interface thread only.
class GNMidiCtrlDevConfigCtrl : public GNMidiDeviceConfigCtrl,
                                public GNTableViewDataSource,
                                public GNMidiControllerDeviceDelegate,
                                public GNTableViewDelegate {
    GN_DECLARE_CLASS(GNMidiCtrlDevConfigCtrl)
public:
    GNMidiCtrlDevConfigCtrl();
    ~GNMidiCtrlDevConfigCtrl() override;

    // The device as a controller device; asserts "_device" and that it is one.
    GNMidiControllerDevice* getControllerDevice();

    // --- The window ------------------------------------------------------------------
    // Loads the definition and builds the mapping table; the window keeps
    // the controller until it hides.
    void createWindow() override;
    // Rebuilds the device's event table and starts learning.
    void showWindow() override;
    // Ends learning (which rebuilds the event table) and lets the
    // controller go: this may free it.
    void windowDidHide() override;
    // Title field, bank pop-up, port pop-up and table from the device.
    void updateControls();

    // "GNSetTitleAction", "GNChooseMidiSourcePortAction",
    // "GNChooseBankAction", "GNAddBankAction", "GNRemoveBankAction",
    // "GNAddMappingAction", "GNRemoveMappingAction" and
    // "GNActionPoolMenuAction"; each ends with updateControls.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // --- The mapping table --------------------------------------------------------------
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    // Event fields go to the mapping at the row in every bank, what the
    // control does to this bank's mapping only.
    void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column) override;
    // NUM of a pitch bend, and INX, CN, MIN and MAX of an action without
    // "index", "channel" or "value", cannot be edited.
    bool tableViewShouldEditCellInPlace(GNTableView* table, int32_t row, GNTableColumn* column) override;
    bool tableViewShouldTrackCellWithMouse(GNTableView* table, int32_t row, GNTableColumn* column) override;

    // --- Learning ----------------------------------------------------------------------
    // Null (the device acts on nothing) while the window is main and a row is
    // selected; the event itself otherwise.
    GNMidiEvent* controllerDeviceWillHandleEvent(GNMidiControllerDevice* device, GNMidiEvent* event) override;

    // While the window exists, else null.
    GNTableView* getTableView() { return _tableView; }
    GNPopUpButton* getBankPopUp() { return _bankPopUp; }
    GNPopUpButton* getMidiSourcePopUp() { return _midiSourcePopUp; }
    GNTextField* getTitleTextField() { return _titleTextField; }
    // The column of that title ("Title", "Event", "CH", "NUM", "Action",
    // "CN", "INX", "MIN", "MAX"), or null.
    GNTableColumn* getColumnWithTitle(const char* title);

protected:
    void releaseObjects() override;

private:
    enum Column { kTitle, kEvent, kChannel, kNumber, kAction, kChannelIndex, kIndex, kMin, kMax, kColumnCount };

    void createTable();
    GNTableColumn* addColumn(Column kind, float width, float minimum, float maximum, GNControl* cell);
    Column kindOfColumn(GNTableColumn* column);
    // The current bank's mapping at the row, or null.
    GNMidiControllerMapping* mappingAtRow(int32_t row);
    GNMidiControllerMapping* selectedMapping();
    bool actionTakes(GNMidiControllerMapping* mapping, const char* argument);
    void chooseAction(GNAction* action);
    void chooseSourcePort(int32_t item);

    GNRef<GNClipView> _clipView;
    GNRef<GNTableView> _tableView;
    GNRef<GNPopUpButton> _bankPopUp;
    GNRef<GNPopUpButton> _midiSourcePopUp;
    GNRef<GNTextField> _titleTextField;
    GNRef<GNTableColumn> _columns[kColumnCount];
    GNRef<GNTablePopUpDataField> _eventClassCell;
    GNRef<GNTablePullDownDataField> _actionCell;
    bool _learn = true;
};
