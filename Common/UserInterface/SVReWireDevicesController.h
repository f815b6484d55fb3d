#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindowController.h"

class GNAction;
class GNButton;
class GNPopUpButton;
class GNReWireAudioProcessor;
class GNTableColumn;
class SVArrangement;

// The "ReWire Devices" window: the audio channels of the chosen ReWire
// program, each switched on or off. A channel switched on adds a ReWire
// track for it (a stereo pair when the program pairs it) to the current
// arrangement's mixer; switched off, that track goes. After a change of
// arrangement the channels mirror the new mixer's ReWire tracks. Without
// ReWire programs (always on Linux) the list is empty and "Start
// Application" is disabled. User-interface thread only.
class SVReWireDevicesController : public GNWindowController, public GNTableViewDataSource {
    GN_DECLARE_CLASS(SVReWireDevicesController)
public:
    // Made on first use and kept for the life of the program.
    static SVReWireDevicesController* getSharedInstance();
    static SVReWireDevicesController* getSharedInstanceIfAny();
    static void releaseSharedInstance();

    // 300 x 200, titled "ReWire Devices": the program pop-up, "Start
    // Application", and the channel table in a box.
    void createWindow() override;
    // "SVLaunchPanelApplication", "SVSelectedReWireDeviceChanged",
    // "SVToggleReWireDeviceChannelActive".
    void performAction(GNAction* action) override;
    // "SVCurrentArrangmentChangedNotification": resynchronises.
    void handleNotification(GNNotification* notification) override;

    // Switches the channel of the row on or off, with its pair partner, and
    // adds or removes its track.
    void toggleChannel(int32_t row);
    // The arrangement becomes the application's current one and the
    // channels mirror its ReWire tracks.
    void synchronizeWithArrangement();
    // The programs the pop-up offers: the open ReWire subsystem's, else
    // none.
    static GNList* getReWireDevices();

    GNReWireAudioProcessor* getDevice() const { return _device; }
    void setDevice(GNReWireAudioProcessor* device);
    SVArrangement* getArrangement() const { return _arrangement; }
    GNPopUpButton* getDevicePopUp() const { return _devicePopUp; }
    GNButton* getStartButton() const { return _startButton; }
    GNTableView* getChannelTable() const { return _channelTable; }

    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    // A click in the switch column toggles the row's channel.
    void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void reloadTable();

    GNRef<GNReWireAudioProcessor> _device;
    GNRef<GNPopUpButton> _devicePopUp;
    GNRef<GNTableColumn> _titleColumn;
    GNRef<GNTableColumn> _activeColumn;
    GNRef<GNTableView> _channelTable;
    GNRef<GNButton> _startButton;
    GNRef<SVArrangement> _arrangement;
};
