#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAllocationMonitorView;
class GNPopUpButton;
class GNSwitchButton;
class GNTextField;

// The developer window "Object Allocation": the monitor view in a scroll
// view under two rows of controls (sort order, shown figures, snapshots,
// the difference switch, an update button, a memory check, an XML reader
// and a field for trying out actions). Built in code. User-interface
// thread only.
class GNAllocationMonitorCtrl : public GNWindowController {
    GN_DECLARE_CLASS(GNAllocationMonitorCtrl)
public:
    GNAllocationMonitorCtrl();
    ~GNAllocationMonitorCtrl() override;

    // The program's one monitor window, made on first use and again after
    // it was closed, in front.
    static GNAllocationMonitorCtrl* showSharedMonitor();
    static GNAllocationMonitorCtrl* getSharedMonitor();

    void createWindow() override;
    // Never smaller than 600 x 100.
    GNSize windowWillResize(GNSize proposedSize) override;
    // The window's actions "-11000" to "-11009", "-11998" and "-11999".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // A closed shared monitor is made anew the next time.
    void close() override;

    GNAllocationMonitorView* getMonitorView() { return _monitorView; }
    GNPopUpButton* getSnapshotPopUp() { return _snapshotPopUp; }
    GNPopUpButton* getSortPopUp() { return _sortPopUp; }
    GNSwitchButton* getShowTotalSwitch() { return _showTotalSwitch; }
    GNSwitchButton* getShowBytesSwitch() { return _showBytesSwitch; }
    GNSwitchButton* getDifferenceSwitch() { return _differenceSwitch; }
    GNTextField* getTestField() { return _testField; }

protected:
    void releaseObjects() override;

private:
    void readPropertyListChosenByUser();

    GNRef<GNPopUpButton> _sortPopUp;
    GNRef<GNPopUpButton> _snapshotPopUp;
    GNRef<GNSwitchButton> _showTotalSwitch;
    GNRef<GNSwitchButton> _showBytesSwitch;
    GNRef<GNSwitchButton> _differenceSwitch;
    GNRef<GNTextField> _testField;
    GNRef<GNAllocationMonitorView> _monitorView;
};
