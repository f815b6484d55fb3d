#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNAction;
class GNList;
class GNMidiDevice;
class GNNotification;
class GNPullDownButton;
class GNScrollView;
class GNTableColumn;

// The preferences page of the user's MIDI devices: a table of the loaded
// devices with a check box that enables each, and an "Options" pull-down
// that adds a device of a registered kind, removes, edits, imports and
// exports. Edit opens the configuration window the device names, made by
// name only when that class is a GNMidiDeviceConfigCtrl. A device file is a
// key-value archive whose root is the device, written aside and renamed
// over the target. User-interface thread only.
class GNMidiDevicesPrefCtrl : public GNPreferenceController, public GNTableViewDataSource {
    GN_DECLARE_CLASS(GNMidiDevicesPrefCtrl)
public:
    GNMidiDevicesPrefCtrl();
    ~GNMidiDevicesPrefCtrl() override;

    // A kind of the "Add" menu, in the order registered.
    void addDeviceClass(GNString* className, GNString* title);
    // The kinds' titles, in that order.
    GNList* getDeviceClassTitles() const { return _deviceClassTitles; }

    // (width, 226).
    GNSize getSize(float width, float height) override;
    // The table in a scroll view filling the frame and the Options button at
    // the right of the panel's control line; observes the device list.
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;
    // The list's change takes a fresh copy; enabling and disabling reload.
    void handleNotification(GNNotification* notification) override;

    // "GNAdd" (the menu item's tag is the kind), "GNRemove", "GNEditAction",
    // "GNToggleMidiDeviceActiveAction", "GNImportAction" and
    // "GNExportAction"; each that needs a device takes the selected row's.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    int32_t getNumberOfRows(GNTableView* table) override;
    // The title column shows the title, the enabled column whether the
    // device is enabled.
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;

    // While the controls exist, else null.
    GNTableView* getTableView() { return _tableView; }
    GNPullDownButton* getOptionsButton() { return _optionsButton; }
    // The devices the table shows.
    GNList* getDevices() { return _devices; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void takeDevices();
    void reloadTable();
    GNMidiDevice* deviceAtRow(int32_t row);
    void addDeviceOfKind(int32_t kind);
    void editDevice(GNMidiDevice* device);
    void importDevice();
    void exportDevice(GNMidiDevice* device);

    GNRef<GNScrollView> _scrollView;
    GNRef<GNTableView> _tableView;
    GNRef<GNTableColumn> _titleColumn;
    GNRef<GNTableColumn> _enabledColumn;
    GNRef<GNList> _devices;
    GNRef<GNPullDownButton> _optionsButton;
    GNRef<GNList> _deviceClassNames;
    GNRef<GNList> _deviceClassTitles;
};
