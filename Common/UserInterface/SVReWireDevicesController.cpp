/*
 * Shows the channels of one ReWire device in a table window and ties them to the ReWire tracks of
 * the current arrangement's mixer. toggleChannel carries a click to the model, switching the
 * channel and adding or removing its track. synchronizeWithArrangement goes the other way after a
 * change of arrangement and sets the channels from the tracks. The two share _arrangement, which
 * createWindow and the synchronisation take from the application; while it is null, a toggle
 * changes no channel. The table reads its cells straight from the device, so a change there has to
 * be followed by reloadTable.
 */
#include "Common/UserInterface/SVReWireDevicesController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVReWireDevicesController, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqual(str(text));
}

constexpr int32_t kWindowStyle = 39;
constexpr float kRowHeight = 18;
constexpr int32_t kFollowsWindowSize = 18;

// Holds the reference detached in getSharedInstance; releaseSharedInstance gives it back. Null
// means that no controller exists at the moment.
SVReWireDevicesController* gShared = nullptr;

// The ReWire tracks of the mixer for the device's channel.
GNAudioMixerTrack* trackOfChannel(GNAudioMixer* mixer, GNString* deviceName, int32_t channel)
{
    GNList* tracks = mixer ? mixer->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        // A stereo track is stored under its first channel, so the caller must pass that one: for
        // the pair 4 and 5, a search for 5 finds nothing.
        if (track->getType() == GNAudioMixerReWireTrack && track->getReWireFirstChannel() == channel
            && track->getReWireDeviceName() && track->getReWireDeviceName()->isEqual(deviceName))
            return track;
    }
    return nullptr;
}

} // namespace

SVReWireDevicesController* SVReWireDevicesController::getSharedInstance()
{
    if (!gShared)
        gShared = SVReWireDevicesController::allocAndInit().detach();
    return gShared;
}

SVReWireDevicesController* SVReWireDevicesController::getSharedInstanceIfAny()
{
    return gShared;
}

void SVReWireDevicesController::releaseSharedInstance()
{
    SVReWireDevicesController* shared = gShared;
    // Cleared before the window closes, so code that runs during the closing and asks for the
    // instance doesn't get one that is about to be released.
    gShared = nullptr;
    if (!shared)
        return;
    shared->close();
    shared->release();
}

void SVReWireDevicesController::initObject()
{
    GNWindowController::initObject();
    // Registered at initialisation and not with the window, so arrangement changes are followed
    // even before createWindow has run; reloadTable tolerates the missing table.
    GNNotificationCenter::getDefaultCenter()->addObserver(this, str("SVCurrentArrangmentChangedNotification"), nullptr);
}

void SVReWireDevicesController::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The scroll view may keep the table alive longer than this object does, so the table must
    // stop asking it for rows before the references go.
    if (_channelTable)
        _channelTable->setDataSource(nullptr);
    _channelTable.reset();
    _titleColumn.reset();
    _activeColumn.reset();
    _devicePopUp.reset();
    _startButton.reset();
    _device.reset();
    _arrangement.reset();
    GNWindowController::releaseObjects();
}

GNList* SVReWireDevicesController::getReWireDevices()
{
    // Asking opens nothing: the mixer opens the subsystem when it hosts.
    GNList* devices = GNReWireAudioProcessor::isReWireSubsystemOpen() ? GNReWireAudioProcessor::openReWireSubsystem()
                                                                       : nullptr;
    // An empty list takes the place of null, so callers can ask for the count without a test.
    return devices ? devices : GNList::create();
}

void SVReWireDevicesController::createWindow()
{
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    if (!window)
        return;
    window->setContentSize(GNSize { 300, 200 });
    window->setTitle(GNGetLocalizedString("ReWire Devices", "ReWire"));
    // The temporary owner lives until the end of the statement, by which time the field has taken
    // its own reference.
    _devicePopUp = GNPopUpButton::allocAndInit().get();
    _devicePopUp->setFrame(8, 8, 160, 22);
    _devicePopUp->setResponder(this);
    _devicePopUp->setActionName(str("SVSelectedReWireDeviceChanged"));
    window->addView(_devicePopUp.get());
    _startButton = GNButton::allocAndInit().get();
    _startButton->setFrame(176, 8, 116, 22);
    _startButton->setTitle(GNGetLocalizedString("Start Application", "ReWire"));
    _startButton->setResponder(this);
    _startButton->setActionName(str("SVLaunchPanelApplication"));
    window->addView(_startButton.get());
    GNBoxView* box = GNBoxView::create();
    box->setFrame(8, 38, 284, 154);
    box->setAutoresizingMask(kFollowsWindowSize);
    window->addView(box);
    GNScrollView* scroll = GNScrollView::create();
    scroll->setFrame(4, 4, 276, 146);
    scroll->setAutoresizingMask(kFollowsWindowSize);
    scroll->setHasVerticalScroller(true);
    box->addSubview(scroll);
    _channelTable = GNTableView::allocAndInit().get();
    _channelTable->setFrame(0, 0, 260, 146);
    _activeColumn = GNTableColumn::allocAndInit().get();
    _activeColumn->setIdentifier(str("X"));
    _activeColumn->setTitle(str(""));
    _activeColumn->setWidth(kRowHeight);
    GNSwitchButton* toggle = GNSwitchButton::create();
    toggle->setTitle(str(""));
    toggle->setResponder(this);
    // The action carries no row. performAction takes the row from the table's selection when the
    // switch sends this name.
    toggle->setActionName(str("SVToggleReWireDeviceChannelActive"));
    _activeColumn->setDataPrototype(toggle);
    _titleColumn = GNTableColumn::allocAndInit().get();
    _titleColumn->setTitle(GNGetLocalizedString("Title", "ReWire"));
    // The switch column is as wide as a row is high, 18, which leaves 260 - 18 = 242 for the
    // titles, so both together fill the table's width.
    _titleColumn->setWidth(260 - kRowHeight);
    _channelTable->addTableColumn(_activeColumn.get());
    _channelTable->addTableColumn(_titleColumn.get());
    _channelTable->setDataSource(this);
    scroll->setDocumentView(_channelTable.get());
    // The names of the programs, the first chosen.
    GNList* devices = getReWireDevices();
    _devicePopUp->removeAllItems();
    for (int32_t i = 0; i < devices->getCount(); ++i)
        _devicePopUp->addItemWithTitle(static_cast<GNReWireAudioProcessor*>(devices->getObjectAtIndex(i))->getDeviceName());
    // The pop-up lists the devices in the order of getReWireDevices, and performAction relies on
    // that when it turns the chosen item back into a device.
    _devicePopUp->selectItemAtIndex(devices->getCount() > 0 ? 0 : -1);
    setDevice(devices->getCount() > 0 ? static_cast<GNReWireAudioProcessor*>(devices->getObjectAtIndex(0)) : nullptr);
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    // toggleChannel needs an arrangement. Taking it here lets the window work when no change of
    // arrangement has been announced yet.
    _arrangement = application ? application->getCurrentArrangement() : nullptr;
    reloadTable();
}

void SVReWireDevicesController::setDevice(GNReWireAudioProcessor* device)
{
    _device = device;
    if (_startButton)
        _startButton->setEnabled(device != nullptr);
    reloadTable();
}

void SVReWireDevicesController::reloadTable()
{
    if (_channelTable)
        _channelTable->reloadData();
}

int32_t SVReWireDevicesController::getNumberOfRows(GNTableView*)
{
    return _device ? _device->getDeviceChannelCount() : 0;
}

GNObject* SVReWireDevicesController::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    // Without a device, or for a row beyond its channels, the table gets an empty string and not
    // null.
    if (!_device || row < 0 || row >= _device->getDeviceChannelCount())
        return str("");
    if (column == _titleColumn.get()) {
        GNString* name = _device->getChannelName(row);
        return name ? name : str("");
    }
    if (column == _activeColumn.get())
        return GNNumber::createWithBool(_device->isChannelEnabled(row));
    return str("");
}

void SVReWireDevicesController::setObjectValue(GNTableView*, GNObject*, int32_t row, GNTableColumn* column)
{
    // The value passed in is ignored: toggleChannel derives the new state from what the device
    // reports. Edits in the title column have no effect.
    if (column == _activeColumn.get())
        toggleChannel(row);
}

void SVReWireDevicesController::toggleChannel(int32_t row)
{
    if (!_device || row < 0 || row >= _device->getDeviceChannelCount())
        return;
    // Both states are read before anything is switched, because the lines below need the state
    // from before the click.
    const bool active = _device->isChannelEnabled(row);
    const bool stereo = _device->isStereoChannelActive(row);
    // This comes before the arrangement test, so switching on a channel starts the device's
    // program even when there is no arrangement to add a track to.
    if (!active && !_device->isPanelAppLaunched())
        _device->launchPanelApp();
    if (!_arrangement)
        return;
    int32_t channel = row;
    _device->setChannelEnabled(channel, !active);
    if (stereo) {
        // Pairs start at even channels: row 5 has partner 4, and row 4 has partner 5. The test
        // below leaves out a partner beyond the last channel.
        const int32_t partner = channel % 2 ? channel - 1 : channel + 1;
        if (partner < _device->getDeviceChannelCount())
            _device->setChannelEnabled(partner, !active);
        // Goes back to the first channel of the pair, 5 - 1 = 4, under which the track is created
        // and later found again.
        channel -= channel % 2;
    }
    GNAudioMixer* mixer = _arrangement->getMixer();
    GNString* deviceName = _device->getDeviceName();
    if (!active) {
        GNOwned<GNAudioMixerTrack> track = GNAudioMixerTrack::allocAndInit();
        track->setReWireSource(deviceName, channel);
        // Titles count from one: the stereo pair starting at channel 4 ends in "5+6".
        track->setTitle(stereo ? GNString::createWithFormat("%@ %i+%i", deviceName, channel + 1, channel + 2)
                               : GNString::createWithFormat("%@ %i", deviceName, channel + 1));
        track->setChannelFormat(stereo ? GNAudioStereo : GNAudioMono);
        if (mixer)
            mixer->addTrack(track.get());
    } else if (GNAudioMixerTrack* track = trackOfChannel(mixer, deviceName, channel)) {
        mixer->removeTrack(track);
    }
    reloadTable();
}

void SVReWireDevicesController::synchronizeWithArrangement()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    _arrangement = application ? application->getCurrentArrangement() : nullptr;
    GNList* devices = getReWireDevices();
    // Everything goes off first; otherwise channels used by the former arrangement would stay on
    // beside those of the new one.
    for (int32_t i = 0; i < devices->getCount(); ++i)
        static_cast<GNReWireAudioProcessor*>(devices->getObjectAtIndex(i))->enableAllChannels(false);
    GNAudioMixer* mixer = _arrangement ? _arrangement->getMixer() : nullptr;
    GNList* tracks = mixer ? mixer->getTracks() : nullptr;
    for (int32_t i = 0; tracks && i < tracks->getCount(); ++i) {
        auto* track = static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(i));
        if (track->getType() != GNAudioMixerReWireTrack || !track->getReWireDeviceName())
            continue;
        // The device is looked up by the track's own name, so channels are also switched on for
        // devices that the pop-up doesn't currently show.
        GNReWireAudioProcessor* device = GNReWireAudioProcessor::getProcessorWithDeviceName(track->getReWireDeviceName());
        if (!device)
            continue;
        const int32_t channel = track->getReWireFirstChannel();
        // A track may name a channel that the device doesn't offer; it is skipped here. A stereo
        // track at channel 4 also switches on 5 if the device has it.
        if (channel >= 0 && channel < device->getDeviceChannelCount())
            device->setChannelEnabled(channel, true);
        if (track->getChannelFormat() == GNAudioStereo && channel + 1 < device->getDeviceChannelCount())
            device->setChannelEnabled(channel + 1, true);
    }
    reloadTable();
}

void SVReWireDevicesController::handleNotification(GNNotification* notification)
{
    if (notification && nameIs(notification->getName(), "SVCurrentArrangmentChangedNotification")) {
        synchronizeWithArrangement();
        return;
    }
    GNWindowController::handleNotification(notification);
}

void SVReWireDevicesController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "SVLaunchPanelApplication")) {
        if (_device && !_device->isPanelAppLaunched())
            _device->launchPanelApp();
        return;
    }
    if (nameIs(name, "SVSelectedReWireDeviceChanged")) {
        GNList* devices = getReWireDevices();
        const int32_t index = _devicePopUp ? _devicePopUp->getIntValue() : -1;
        // The list is fetched anew and may be shorter than the pop-up, so an index beyond it
        // selects no device, which empties the table and disables the start button.
        setDevice(index >= 0 && index < devices->getCount()
                ? static_cast<GNReWireAudioProcessor*>(devices->getObjectAtIndex(index))
                : nullptr);
        return;
    }
    if (nameIs(name, "SVToggleReWireDeviceChannelActive")) {
        // Without a table the row is -1, which the range test in toggleChannel turns away.
        toggleChannel(_channelTable ? _channelTable->getSelectedRow() : -1);
        return;
    }
    GNWindowController::performAction(action);
}
