/*
 * Keeps a MIDI control surface and the current arrangement's mixer in step, as a base whose empty
 * methods are left to the particular surfaces. Incoming events are taken from the source queue and
 * passed to receiveMidiEvent; the fader, button and pot handlers change the tracks. Mixer changes
 * come back as notifications to the update methods, which compare with cached values and send what
 * differs. While a batch is open the bytes are gathered, and they leave as one packet when the
 * outermost one ends. enable connects the ports, and setArrangement moves the observation to
 * another mixer, clears the caches and refreshes the surface.
 */
#include "Common/UserInterface/SVRemoteMixerCtrl.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVRemoteMixerLogic.h"
#include "Common/UserInterface/SVRemoteMixerLogicCtrl.h"
#include "Common/UserInterface/SVRemoteMixerMackieCtrl.h"
#include "Common/UserInterface/SVRemoteMixerSAC.h"
#include "Common/UserInterface/SVRemoteMixerSACCtrl.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioSMPTETime.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNTimer.h"
#include "Platform/PlatformMessageQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

GN_DEFINE_CLASS(SVRemoteMixerCtrl, GNMidiDevice)
{
    declaration.attribute("_userActions", &SVRemoteMixerCtrl::_userActions, "GNList")
        .attribute("_midiSystemChannel", &SVRemoteMixerCtrl::_midiSystemChannel);
}

namespace {

// Archive versions are written and looked up under this name, so encodeWithCoder and initWithCoder
// have to use the same one.
constexpr const char* kClassName = "SVRemoteMixerCtrl";

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The application's notifications the device follows while enabled.
constexpr const char* kObservedNames[] = { "GNAudioTimeManagerDidStartPlayingNotification",
    "GNAudioTimeManagerDidStopPlayingNotification", "GNAudioTimePlayRangeChangedNotification",
    "SVCurrentArrangmentChangedNotification", "GNApplicationWillTerminateNotification",
    "SVTimeDisplayModeChangedNotification" };

} // namespace

GNString* SVRemoteMixerGetNoUserAction()
{
    // Stands in the list where a key has no action, so the list needs no null entries.
    // performUserAction compares it by content, so a copy read from an archive counts too.
    return key("SVNoUserActionAssigned");
}

void SVRemoteMixerCtrl::registerSurfaceClasses()
{
    SVRemoteMixerCtrl::classDescription();
    SVRemoteMixerMackie::classDescription();
    SVRemoteMixerLogic::classDescription();
    SVRemoteMixerSAC::classDescription();
    SVRemoteMixerMackieCtrl::classDescription();
    SVRemoteMixerLogicCtrl::classDescription();
    SVRemoteMixerSACCtrl::classDescription();
    // Four names are registered for archives, while the descriptions requested above cover seven
    // classes.
    for (const char* name : { "SVRemoteMixerCtrl", "SVRemoteMixerMackie", "SVRemoteMixerLogic", "SVRemoteMixerSAC" })
        GNMidiDevice::addArchiveClassname(name);
}

SVRemoteMixerCtrl::SVRemoteMixerCtrl() = default;
SVRemoteMixerCtrl::~SVRemoteMixerCtrl() = default;

SVSonavireApplication* SVRemoteMixerCtrl::application()
{
    // The cast gives null when there is no application or it is of another class, so callers test
    // the result before using it.
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

void SVRemoteMixerCtrl::initObject()
{
    GNMidiDevice::initObject();
    _bankOffset = 0;
    // The layout comes first because the arrays below take their sizes from it, and the index
    // tests elsewhere go by the same counts.
    setDefaultLayout();
    _midiSystemChannel = _layout.systemChannel;
    _userActions = GNList::allocAndInit();
    // One entry per user key from the start lets setUserAction replace by index without having to
    // append.
    for (int32_t i = 0; i < _layout.userKeyCount; ++i)
        _userActions->addObject(SVRemoteMixerGetNoUserAction());
    _faderHoldTime = 0.05;
    _panStep = 0.5f;
    _timeDisplayMode = 0;
    _jogFactor = 1.0;
    _smpteType = 0;
    // The display code limits its cell index by cellCount, so the layout must keep cellCount
    // within displayRows times cellsPerRow; otherwise text would be written past the end of these
    // buffers.
    const size_t displaySize = static_cast<size_t>(_layout.displayRows * _layout.cellsPerRow * _layout.cellWidth);
    // -1 marks a value as not sent yet. It differs from real LED and fader values, so the first
    // update gets through the comparison.
    _ledStates.assign(_layout.ledCount, -1);
    _faderPositions.assign(_layout.faderCount, -1);
    _ringValues.assign(_layout.potCount, -1);
    _panValues.assign(_layout.potCount, -1);
    _touchStates.assign(_layout.faderCount, _layout.touchStartValue);
    _cellPending.assign(_layout.cellCount, 0);
    _cellExpiry.assign(_layout.cellCount, 0.0);
    _faderPending.assign(_layout.faderCount, 0);
    _faderDue.assign(_layout.faderCount, 0.0);
    _faderEventTimes.assign(_layout.faderCount, 0.0);
    _faderValues.assign(_layout.faderCount, 0);
    // Zero bytes differ from the spaces in the two text buffers, so even a blank cell counts as
    // changed the first time it is compared.
    _shown.assign(displaySize, 0);
    _permanent.assign(displaySize, ' ');
    _temporary.assign(displaySize, ' ');
    _timeText.assign(_layout.timeDigits + 10, 0);
    _sentTimeText.assign(_layout.timeDigits + 10, 0);
}

void SVRemoteMixerCtrl::releaseObjects()
{
    // disable still needs the ports, the mixer and the timers, so it runs before they are let go.
    if (isEnabled())
        disable();
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    if (_observedMixer)
        _observedMixer->removeChangeObserver(this);
    _observedMixer.reset();
    // disable has already done this through setArrangement if the device was enabled; here it
    // covers a device that got its arrangement while disabled.
    if (_timeTrackClient && _timeTrackClient->getTimeTrack())
        _timeTrackClient->getTimeTrack()->removeTimeTrackClient(_timeTrackClient);
    _timeTrackClient.reset();
    _arrangement.reset();
    // The timers hold a bare pointer to this device, so they have to be stopped before it goes
    // away.
    stopTimer(_displayTimer);
    stopTimer(_faderTimer);
    stopTimer(_playTimer);
    _userActions.reset();
    GNMidiDevice::releaseObjects();
}

void SVRemoteMixerCtrl::stopTimer(GNRef<GNTimer>& timer)
{
    // Resetting the field matters as much as stopping the timer: the places that start one take a
    // null field to mean that none is running.
    if (GNTimer* running = timer.get()) {
        running->invalidate();
        timer.reset();
    }
}

// --- GNMidiDevice ------------------------------------------------------------------------------

void SVRemoteMixerCtrl::enable()
{
    // Enabling again goes through disable first, so that ports and observers aren't connected
    // twice.
    if (isEnabled())
        disable();
    // Without both a source and a destination the device stays disabled, and nothing has been
    // connected yet.
    if (!getMidiSourceIdentifier() || !getMidiDestinationIdentifier())
        return;
    connectPorts();
    // An output port opens once something is connected to it: the surface's
    // output is, for as long as the device is enabled.
    if (GNMidiPort* port = getDestinationPort()) {
        _output = GNMidiComponent::allocAndInit();
        GNMidiConnect(_output, port);
    }
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    if (GNMidiQueue* queue = getSourceQueue()) {
        // The queue has to post notifications, because its events are read in answer to them.
        queue->setPostsNotifications(true);
        center->addObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), queue);
    }
    setEnabledFlag(true);
    observeApplication(true);
    if (SVSonavireApplication* app = application()) {
        // The notifications report later changes only, so the present display settings are fetched
        // once here.
        if (SVDazuView* view = app->getCurrentDazuView())
            _timeDisplayMode = view->getTimeDisplayMode();
        _smpteType = app->getSmpteType();
    }
    updateTakenEvents();
    // The query, the cleared state and the first refresh are gathered and leave together.
    OutputBatch batch(this);
    queryDevice();
    resetState();
    // disable leaves _arrangement null, so the current arrangement normally counts as new here and
    // brings a full refresh. If both are null, setArrangement returns at once.
    setArrangement(application() ? application()->getCurrentArrangement() : nullptr);
}

void SVRemoteMixerCtrl::disable()
{
    if (!isEnabled())
        return;
    // Runs while the port is still connected: leaving the arrangement refreshes the surface
    // without tracks, and those bytes are what the wait below lets through.
    setArrangement(nullptr);
    // Closing the port drops what is still queued: the cleared state leaves first.
    waitForSentState();
    setEnabledFlag(false);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->removeObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), nullptr);
    // The local reference keeps the component alive while its connections are removed, although
    // the field is already empty.
    if (GNRef<GNMidiComponent> output = _output.get()) {
        _output.reset();
        output->removeAllConnections();
    }
    disconnectPorts();
    observeApplication(false);
    stopTimer(_playTimer);
    stopTimer(_faderTimer);
    stopTimer(_displayTimer);
    // With the timers stopped nothing would serve these entries any more, and isFaderPending would
    // go on reporting a move that isn't coming.
    std::fill(_cellPending.begin(), _cellPending.end(), 0);
    std::fill(_faderPending.begin(), _faderPending.end(), 0);
    updateTakenEvents();
}

void SVRemoteMixerCtrl::observeApplication(bool observe)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Adding and removing walk the same table, so a name added to it is also removed again on
    // disable.
    for (const char* name : kObservedNames) {
        if (observe)
            center->addObserver(this, key(name), nullptr);
        else
            center->removeObserver(this, key(name), nullptr);
    }
}

bool SVRemoteMixerCtrl::acceptsEvent(GNMidiEvent*)
{
    return true;
}

void SVRemoteMixerCtrl::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (!name)
        return;
    OutputBatch batch(this);
    // Compares the pointers first and the text only if they differ.
    if (name == GNModelObject::getDidChangeNotificationName()
        || name->isEqual(GNModelObject::getDidChangeNotificationName())) {
        // A change without its kind is a fault of the sender: say so and go on.
        GNDictionary* info = notification->getUserInfo();
        if (!info) {
            GNLog("SVRemoteMixerCtrl: a change notification came without its kind; ignored.");
            return;
        }
        auto* kind = dynamic_cast<GNModelObjectChangeKind*>(info->getObjectForKey(GNModelObject::getChangeKindKey()));
        // Kinds are compared by identity. The recording mode has its own method because it
        // concerns the transport LED as well as the tracks' LEDs; a missing or foreign kind is
        // ignored.
        if (kind == GNAudioMixer::getRecordingModeChangeKind())
            recordingModeDidChange();
        else if (kind)
            handleMixerChange(kind);
        return;
    }
    handleQueueOrTransport(notification);
}

void SVRemoteMixerCtrl::handleQueueOrTransport(GNNotification* notification)
{
    GNString* name = notification->getName();
    // Handling a notification may drop the last other reference to this device; this one keeps it
    // alive until the method ends.
    GNRef<SVRemoteMixerCtrl> kept = this;
    if (name->isEqual(GNMidiQueueGetDidReceiveEventsNotification())) {
        processQueuedEvents();
    } else if (isNamed(name, "GNAudioTimeManagerDidStartPlayingNotification")) {
        setLedOn(_layout.playButton, true);
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        // Mode 1 is the one that the scrub button starts in handleTransportButton, so its LED
        // lights beside the play LED.
        if (manager && manager->getPlayMode() == 1)
            setLedOn(_layout.scrubButton, true);
        startPlayTimer();
    } else if (isNamed(name, "GNAudioTimeManagerDidStopPlayingNotification")) {
        stopTimer(_playTimer);
        setLedOn(_layout.playButton, false);
        setLedOn(_layout.scrubButton, false);
        SVSonavireApplication* app = application();
        // The record LED isn't simply switched off at a stop: it shows whether the application
        // still reports the arrangement as recording.
        setLedOn(_layout.recordButton, app && app->isArrangementRecording());
        updateTimeDisplay();
    } else if (isNamed(name, "GNAudioTimePlayRangeChangedNotification")) {
        updateTimeDisplay();
    } else if (isNamed(name, "SVCurrentArrangmentChangedNotification")) {
        setArrangement(application() ? application()->getCurrentArrangement() : nullptr);
    } else if (isNamed(name, "SVTimeDisplayModeChangedNotification")) {
        timeDisplaySettingsDidChange();
    } else if (isNamed(name, "GNApplicationWillTerminateNotification")) {
        setArrangement(nullptr);
        // What is gathered so far leaves before the wait.
        endOutputBatch();
        waitForSentState();
        // Opens the batch again, so that the count still balances when the batch begun in
        // handleNotification ends.
        beginOutputBatch();
    } else {
        GNMidiDevice::handleNotification(notification);
    }
}

// The program is ending: the surface gets its cleared state before the
// port closes, waiting only as long as the sender needs, at most a second.
void SVRemoteMixerCtrl::waitForSentState()
{
    GNMidiPort* port = getDestinationPort();
    if (!port)
        return;
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto limit = std::chrono::steady_clock::now()
        + std::chrono::duration<double>(kTerminationFlushLimit);
    port->wakeSender();
    // Looks every 2 ms and blocks the calling thread meanwhile. At the limit it gives up, whatever
    // is still pending. Bytes held in an open batch aren't counted, so the batch must have ended
    // before.
    while (port->getPendingCount() > 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SVRemoteMixerCtrl::startPlayTimer()
{
    // A second start notification keeps the timer that is already running.
    if (_playTimer)
        return;
    // The display is refreshed four times a beat, but at most every 0.05 s. An average of 0.5 s
    // per beat gives 0.125 s; 0.1 s per beat would give 0.025 s and is raised to 0.05 s.
    double interval = 0.05;
    SVArrangement* arrangement = application() ? application()->getCurrentArrangement() : nullptr;
    if (SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr) {
        GNList* definitions = track->getBarPositions();
        double sum = 0.0;
        int32_t count = 0;
        for (int32_t i = 0; definitions && i < definitions->getCount(); ++i)
            if (auto* definition = dynamic_cast<SVBarTimeDefinition*>(definitions->getObjectAtIndex(i))) {
                // This is a plain average over the definitions, without regard to how long each
                // one applies. It is taken when the timer starts and isn't adjusted during
                // playback.
                sum += definition->getSecondsPerBeat();
                ++count;
            }
        if (count > 0)
            interval = std::max(0.05, sum / count / 4.0);
    }
    _playTimer = GNTimer::scheduledTimerWithFunction(&playTimerFired, this, interval, true);
}

void SVRemoteMixerCtrl::playTimerFired(void* device)
{
    auto* surface = static_cast<SVRemoteMixerCtrl*>(device);
    // Gathers whatever updateTimeDisplay sends, so one tick of the timer leaves as one packet.
    OutputBatch batch(surface);
    surface->updateTimeDisplay();
}

void SVRemoteMixerCtrl::processQueuedEvents()
{
    GNRef<SVRemoteMixerCtrl> kept = this;
    OutputBatch batch(this);
    // The queue is asked for again on each pass, because handling an event may disable the device
    // and take the queue away; the loop then ends, as it does when no event is left.
    while (GNMidiQueue* queue = getSourceQueue()) {
        double time = 0.0;
        GNMidiEvent* event = queue->dequeueEventWithTime(&time, nullptr);
        if (!event)
            return;
        receiveMidiEvent(event, time);
    }
}

// --- Archives -------------------------------------------------------------------------------

void SVRemoteMixerCtrl::encodeWithCoder(GNCoder* coder)
{
    GNMidiDevice::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kClassVersion);
    // The order, list first and then channel, has to match the reading in initWithCoder.
    coder->encodeObject(_userActions);
    coder->encodeInt(_midiSystemChannel);
}

void SVRemoteMixerCtrl::initWithCoder(GNCoder* coder)
{
    GNMidiDevice::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer archive is refused before any field of this class is read, since its contents can't
    // be known here.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVRemoteMixerCtrl: archive version %d is newer than this program reads (2).", version));
        return;
    }
    // The reader may fill the list after this: awakeFromCoder checks it.
    if (GNList* actions = coder->decodeObjectOfClass<GNList>())
        _userActions = actions;
    // An archive below version 2 is read as having no channel; the field then keeps the value it
    // had.
    if (version >= 2)
        _midiSystemChannel = coder->decodeInt();
}

void SVRemoteMixerCtrl::awakeFromCoder(GNObject* coder)
{
    GNMidiDevice::awakeFromCoder(coder);
    // One name per user key, in a list of the device's own: keys the archive
    // lacks get no action, entries that are not names are dropped.
    GNOwned<GNList> actions = GNList::allocAndInit();
    for (int32_t i = 0; i < _layout.userKeyCount; ++i) {
        GNObject* entry = _userActions && i < _userActions->getCount() ? _userActions->getObjectAtIndex(i) : nullptr;
        // An entry that isn't a name is replaced in its place and not skipped, so the names after
        // it stay with their keys.
        auto* name = dynamic_cast<GNString*>(entry);
        actions->addObject(name ? name : SVRemoteMixerGetNoUserAction());
    }
    _userActions = actions.get();
    // Every message on the channel would be refused by the event: a stored
    // channel outside 0..15 gives way to the surface's own.
    if (_midiSystemChannel < 0 || _midiSystemChannel > 15) {
        GNLog("SVRemoteMixerCtrl: the stored system channel %d is not a MIDI channel; channel %d is kept.",
            _midiSystemChannel, _layout.systemChannel);
        _midiSystemChannel = _layout.systemChannel;
    }
}

// --- Base operations ------------------------------------------------------------------------

void SVRemoteMixerCtrl::setDefaultLayout()
{
    // Meant to run before initObject sizes the arrays. Larger counts set afterwards would let
    // indexes pass the range tests and reach beyond the old arrays.
    _layout = SVRemoteMixerLayout {};
}

// Does nothing here. enable calls it inside its batch and before resetState, so an override can't
// rely on the cleared caches yet.
void SVRemoteMixerCtrl::queryDevice() { }

// Sends nothing itself. It sets the caches to values that no real state equals, so the refresh
// that follows sends everything, and it returns the bank to the first track.
void SVRemoteMixerCtrl::resetState()
{
    std::fill(_ledStates.begin(), _ledStates.end(), -1);
    std::fill(_faderPositions.begin(), _faderPositions.end(), -1);
    std::fill(_ringValues.begin(), _ringValues.end(), -1);
    std::fill(_panValues.begin(), _panValues.end(), -1);
    std::fill(_faderEventTimes.begin(), _faderEventTimes.end(), 0.0);
    std::fill(_faderValues.begin(), _faderValues.end(), 0);
    std::fill(_touchStates.begin(), _touchStates.end(), _layout.touchStartValue);
    std::fill(_shown.begin(), _shown.end(), 0);
    std::fill(_permanent.begin(), _permanent.end(), ' ');
    std::fill(_temporary.begin(), _temporary.end(), ' ');
    // 255 against '0' makes each digit count as changed. The terminators are set equal below, so
    // they don't.
    std::fill(_sentTimeText.begin(), _sentTimeText.end(), 255);
    std::fill(_timeText.begin(), _timeText.end(), '0');
    _sentTimeText[_layout.timeDigits] = 0;
    _timeText[_layout.timeDigits] = 0;
    _bankOffset = 0;
}

// Empty in this class: without an override, events taken from the queue are dropped.
void SVRemoteMixerCtrl::receiveMidiEvent(GNMidiEvent*, double) { }
void SVRemoteMixerCtrl::receiveSysEx(const uint8_t*, int32_t) { }
void SVRemoteMixerCtrl::handleButton(int32_t, int32_t) { }

void SVRemoteMixerCtrl::moveFader(int32_t fader, int32_t position)
{
    GNAudioMixer* mixer = getMixer();
    if (!mixer || fader < 0 || fader >= _layout.faderCount)
        return;
    // The position is in the surface's own units, and just the two convert methods know their
    // range.
    const float gain = convertFaderValueToGain(position);
    if (fader == _layout.masterFader) {
        // The master fader gives the output channels one common gain, so differences between them
        // are lost once it moves.
        for (int32_t i = 0; i < mixer->getOutputChannelGainCount(); ++i)
            mixer->setGainForOutputChannelAtIndex(gain, i);
    } else if (GNAudioMixerTrack* track = trackForChannel(fader)) {
        // The surface isn't updated here; that follows when the mixer reports the gain change to
        // handleMixerChange.
        track->setGainFloatValue(gain);
    }
}

void SVRemoteMixerCtrl::handleSelectButton(int32_t button, int32_t value)
{
    if (value != _layout.pressValue)
        return;
    // The button number less the base is the channel: with a base of 24, button 26 means channel
    // 2. A channel without a track gives null, which clears the selection.
    _selectedTrack = trackForChannel(button - _layout.selectBase);
    // The selection lives in this device and not in the mixer, so no change notification would
    // refresh the LEDs.
    updateAllControls();
}

void SVRemoteMixerCtrl::toggleMute(int32_t button, int32_t value)
{
    // Acts on the press alone; if the release counted as well, it would undo the toggle at once.
    if (value != _layout.pressValue)
        return;
    if (GNAudioMixerTrack* track = trackForChannel(button - _layout.muteBase))
        track->setIsMuted(!track->isMuted());
}

void SVRemoteMixerCtrl::toggleRecordEnable(int32_t button, int32_t value)
{
    if (value != _layout.pressValue)
        return;
    if (GNAudioMixerTrack* track = trackForChannel(button - _layout.recordBase))
        track->setIsRecording(!track->isRecording());
}

void SVRemoteMixerCtrl::toggleSolo(int32_t button, int32_t value)
{
    if (value != _layout.pressValue)
        return;
    if (GNAudioMixerTrack* track = trackForChannel(button - _layout.soloBase))
        track->setIsSolo(!track->isSolo());
}

void SVRemoteMixerCtrl::recordingModeDidChange()
{
    GNAudioMixer* mixer = getMixer();
    // Lit for recording track inputs only. Another mode, or no mixer, turns the LED off.
    setLedOn(_layout.recordButton, mixer && mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs);
    updateRecordLeds();
}

float SVRemoteMixerCtrl::convertFaderValueToGain(int32_t)
{
    // Zero is silence, and moveFader stores it in the track, so a surface with faders needs an
    // override here as well as the matching inverse below.
    return 0.0f;
}

int32_t SVRemoteMixerCtrl::convertGainToFaderValue(float)
{
    return 0;
}

int32_t SVRemoteMixerCtrl::getVPotRingValue(int32_t, int32_t)
{
    return 0;
}

void SVRemoteMixerCtrl::handleMixerChange(GNModelObjectChangeKind* kind)
{
    // A change of structure may shift which track belongs to which channel, so everything is
    // redone. The branches below touch just the controls that show the changed value.
    if (kind == GNAudioMixer::getInputChannelCountChangeKind() || kind == GNAudioMixer::getOutputChannelCountChangeKind()
        || kind == GNAudioMixer::getTracksChangeKind() || kind == GNAudioMixer::getInsertsChangeKind()
        || kind == GNAudioMixer::getEqualizersChangeKind() || kind == GNAudioMixer::getAuxsChangeKind()
        || kind == GNAudioMixerTrack::getInsertsChangeKind() || kind == GNAudioMixerTrack::getEqualizersChangeKind()) {
        updateAllControls();
    } else if (kind == GNAudioMixer::getGainChangeKind() || kind == GNAudioMixerTrack::getGainChangeKind()) {
        // The kind doesn't tell which track changed, so the faders are all visited;
        // showChannelValue skips those whose position is the same.
        for (int32_t fader = 0; fader < _layout.faderCount; ++fader)
            updateFader(fader);
    } else if (kind == GNAudioMixerTrack::getPanoramaChangeKind() || kind == GNAudioMixerTrack::getAuxGainChangeKind()) {
        updatePanValues();
    } else if (kind == GNAudioMixerTrack::getSoloChangeKind() || kind == GNAudioMixerTrack::getMuteChangeKind()) {
        updateSoloMuteLeds();
    } else if (kind == GNAudioMixerTrack::getRecordingChangeKind()) {
        updateRecordLeds();
    } else if (kind == GNAudioMixerTrack::getTitleChangeKind()) {
        updateChannelNames();
    }
}

void SVRemoteMixerCtrl::refreshAll()
{
    updateAllControls();
    updateTimeDisplay();
}

void SVRemoteMixerCtrl::updateAllControls()
{
    for (int32_t fader = 0; fader < _layout.faderCount; ++fader)
        updateFader(fader);
    updatePanValues();
    updateSoloMuteLeds();
    updateSelectLeds();
    updateRecordLeds();
    updateChannelNames();
}

void SVRemoteMixerCtrl::updateFader(int32_t fader)
{
    if (fader < 0 || fader >= _layout.faderCount)
        return;
    GNAudioMixer* mixer = getMixer();
    if (fader == _layout.masterFader) {
        // Without a mixer the gain stays 1.0, so the faders go to the 0 dB position.
        float gain = 1.0f;
        if (mixer && mixer->getOutputChannelGainCount() > 0) {
            gain = mixer->getGainForOutputChannelAtIndex(0);
            // One fader stands for several output channels and shows the loudest: gains of 0.5 and
            // 0.8 show as 0.8.
            for (int32_t i = 1; i < mixer->getOutputChannelGainCount(); ++i)
                gain = std::max(gain, mixer->getGainForOutputChannelAtIndex(i));
        }
        showChannelValue(fader, convertGainToFaderValue(gain), 0.0, false);
        return;
    }
    float gain = 1.0f;
    if (mixer) {
        GNAudioMixerTrack* track = trackForChannel(fader);
        // With a mixer but no track on this channel, the fader is left where it is.
        if (!track)
            return;
        gain = track->getGainFloatValue();
    }
    // A gain of 1.0 gives 0 dB and 0.5 about -6.0 dB. A gain of 0 gives minus infinity, which
    // showChannelValue prints as "Off".
    showChannelValue(fader, convertGainToFaderValue(gain), 20.0 * std::log10(static_cast<double>(gain)), true);
}

// Until a subclass overrides these two, solo and mute changes reach the tracks but aren't shown.
void SVRemoteMixerCtrl::updateSoloMuteLeds() { }
void SVRemoteMixerCtrl::updateSoloMuteLed(int32_t) { }

void SVRemoteMixerCtrl::updateChannelNames()
{
    for (int32_t cell = 0; cell < _layout.cellsPerRow; ++cell)
        updateChannelName(cell);
}

void SVRemoteMixerCtrl::updateChannelName(int32_t) { }

void SVRemoteMixerCtrl::updateRecordLeds()
{
    for (int32_t channel = 0; channel < _layout.channelCount; ++channel)
        updateRecordLed(channel);
}

void SVRemoteMixerCtrl::updateRecordLed(int32_t channel)
{
    GNAudioMixerTrack* track = trackForChannel(channel);
    // A channel without a track has its LED switched off, so nothing lit is left behind by the
    // former bank.
    setLedOn(_layout.recordBase + channel, track && track->isRecording());
}

void SVRemoteMixerCtrl::updateSelectLeds()
{
    for (int32_t channel = 0; channel < _layout.channelCount; ++channel)
        updateSelectLed(channel);
}

void SVRemoteMixerCtrl::updateSelectLed(int32_t channel)
{
    GNAudioMixerTrack* track = trackForChannel(channel);
    // The first test matters: with nothing selected and no track on the channel, both sides would
    // be null and the LED would light.
    setLedOn(_layout.selectBase + channel, track && track == getSelectedTrack());
}

void SVRemoteMixerCtrl::showChannelValue(int32_t fader, int32_t position, double decibels, bool showText)
{
    // An unchanged position sends nothing and shows no text, even if the gain moved by less than
    // one fader step.
    if (fader < 0 || fader >= _layout.faderCount || position == _faderPositions[fader])
        return;
    sendFaderPosition(fader, position);
    if (showText) {
        char text[32];
        // The cases give "Off" below -100, "-6.0 db" for -6.02, "0.0 db" for 0.0005 and "+3.0 db"
        // for 3.0. Minus infinity falls into the first.
        if (decibels < -100.0)
            std::snprintf(text, sizeof text, "Off");
        else if (decibels < 0.0)
            std::snprintf(text, sizeof text, "%.1f db", decibels);
        else if (decibels < 0.001)
            std::snprintf(text, sizeof text, "0.0 db");
        else
            std::snprintf(text, sizeof text, "+%.1f db", decibels);
        // This fills the temporary buffer and starts its expiry; the call after it is what brings
        // the text to the surface.
        showTemporaryText(fader, text);
        updateDisplayCell(fader, 1, true);
    }
    _faderPositions[fader] = position;
}

void SVRemoteMixerCtrl::updateTimeDisplay() { }

void SVRemoteMixerCtrl::timeDisplaySettingsDidChange()
{
    // getTimeValues works from these stored copies, so they have to be fetched again before the
    // refresh.
    if (SVSonavireApplication* app = application()) {
        if (SVDazuView* view = app->getCurrentDazuView())
            _timeDisplayMode = view->getTimeDisplayMode();
        _smpteType = app->getSmpteType();
    }
    refreshAll();
}

// The callers update their caches even where these methods do nothing, so an override is expected
// to send the value it is given.
void SVRemoteMixerCtrl::sendLed(int32_t, int32_t) { }
void SVRemoteMixerCtrl::sendFaderPosition(int32_t, int32_t) { }
void SVRemoteMixerCtrl::sendVPotRing(int32_t, int32_t) { }
void SVRemoteMixerCtrl::updateDisplayCell(int32_t, int32_t, bool) { }

void SVRemoteMixerCtrl::setMidiSystemChannel(int32_t channel)
{
    // A wrong channel is refused and not clamped, since sendControlChange would otherwise mask it
    // into a different valid channel: 16 would become 0.
    if (channel < 0 || channel > 15) {
        GNLog("SVRemoteMixerCtrl: %d is not a MIDI channel; the system channel stays %d.", channel,
            _midiSystemChannel);
        return;
    }
    _midiSystemChannel = channel;
}

void SVRemoteMixerCtrl::sendIdentityRequest()
{
    // The universal MIDI identity request, complete with its F0 and F7, because
    // sendSystemExclusive adds no framing.
    const uint8_t request[] = { 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7 };
    sendSystemExclusive(request, sizeof request);
}

void SVRemoteMixerCtrl::identityReplyReceived(const uint8_t*, int32_t) { }

// --- Tracks and the arrangement ------------------------------------------------------------

GNAudioMixer* SVRemoteMixerCtrl::getMixer()
{
    return _arrangement ? _arrangement->getMixer() : nullptr;
}

GNAudioMixerTrack* SVRemoteMixerCtrl::trackForChannel(int32_t channel)
{
    // Also turns away a fader beyond the channels, which has no track of its own.
    if (channel < 0 || channel >= _layout.channelCount)
        return nullptr;
    GNAudioMixer* mixer = getMixer();
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    // With the bank at 8, channel 3 shows visible track 11. Hidden tracks aren't counted, so
    // hiding one moves the later tracks down by a channel.
    const int32_t index = _bankOffset + channel;
    if (!tracks || index < 0 || index >= tracks->getCount())
        return nullptr;
    return static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(index));
}

GNAudioMixerTrack* SVRemoteMixerCtrl::getSelectedTrack()
{
    GNAudioMixerTrack* track = _selectedTrack.get();
    GNAudioMixer* mixer = getMixer();
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    // Asking also tidies up: a selected track that has been removed, hidden or left behind with
    // another mixer is dropped here, so callers get a visible track or null.
    if (track && (!tracks || !tracks->containsObjectIdenticalTo(track))) {
        _selectedTrack = nullptr;
        track = nullptr;
    }
    return track;
}

void SVRemoteMixerCtrl::setArrangement(SVArrangement* arrangement)
{
    // The same arrangement again causes no refresh, and a null one is a real value that clears the
    // surface.
    if (arrangement == _arrangement.get())
        return;
    GNRef<SVRemoteMixerCtrl> kept = this;
    OutputBatch batch(this);
    // The old time track and mixer are let go before the new ones are taken, so no change of the
    // old mixer reaches the new state.
    if (_timeTrackClient && _timeTrackClient->getTimeTrack())
        _timeTrackClient->getTimeTrack()->removeTimeTrackClient(_timeTrackClient);
    _timeTrackClient.reset();
    if (_observedMixer)
        _observedMixer->removeChangeObserver(this);
    _observedMixer.reset();
    _arrangement = arrangement;
    if (arrangement) {
        if (SVTimeTrack* track = arrangement->getTimeTrack())
            _timeTrackClient = track->createTimeTrackClient();
        _observedMixer = arrangement->getMixer();
        if (_observedMixer)
            _observedMixer->addChangeObserver(this);
    }
    // The selected track belonged to the old mixer. The reset has to come before the refresh;
    // otherwise values equal to the cached ones wouldn't be sent and the old bank would be shown.
    _selectedTrack = nullptr;
    resetState();
    refreshAll();
}

void SVRemoteMixerCtrl::limitBankOffsetAndUpdate(int32_t offset)
{
    GNAudioMixer* mixer = getMixer();
    const int32_t count = mixer && mixer->getVisibleTracks() ? mixer->getVisibleTracks()->getCount() : 0;
    // The last bank is kept full: with 20 tracks and 8 channels, offset 16 becomes 12. With 5
    // tracks it becomes -3, which the next line raises to 0.
    if (offset + _layout.channelCount > count)
        offset = count - _layout.channelCount;
    _bankOffset = std::max(offset, 0);
    updateAllControls();
}

// --- Transport -------------------------------------------------------------------------------

void SVRemoteMixerCtrl::handleTransportButton(int32_t button, int32_t value)
{
    const bool pressed = value == _layout.pressValue;
    SVSonavireApplication* app = application();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool playing = manager && manager->isPlaying();
    // Rewind and forward last as long as the button is held, so the release is passed on too and
    // ends them.
    if (button == _layout.rewindButton) {
        setLedOn(button, pressed);
        if (app)
            app->setFastRewind(pressed);
    } else if (button == _layout.forwardButton) {
        setLedOn(button, pressed);
        if (app)
            app->setFastForward(pressed);
    } else if (button == _layout.stopButton) {
        setLedOn(button, pressed);
        if (pressed && app)
            app->stopPlayback();
    } else if (button == _layout.playButton) {
        if (!pressed || !app)
            return;
        // Pressing play during playback stops it and starts it again. The LED isn't set here; it
        // follows the time manager's notifications.
        if (playing)
            app->stopPlayback();
        app->startPlayback(true);
    } else if (button == _layout.scrubButton) {
        if (!pressed || !app)
            return;
        // During scrubbing the button ends it; during other playback it stops that and goes on in
        // mode 1. playing implies that the manager isn't null.
        if (playing && manager->getPlayMode() == 1) {
            app->stopPlayback();
            return;
        }
        if (playing)
            app->stopPlayback();
        app->startPlayingWithMode(1);
    } else if (button == _layout.recordButton) {
        if (!pressed)
            return;
        GNAudioMixer* mixer = getMixer();
        if (!mixer)
            return;
        // Switching off needs no permission, while switching on needs an application that allows
        // recording. The LED follows in recordingModeDidChange.
        if (mixer->getRecordingMode() == GNAudioMixerRecordTrackInputs)
            mixer->setRecordingMode(GNAudioMixerRecordingOff);
        else if (app && app->canStartRecording())
            mixer->setRecordingMode(GNAudioMixerRecordTrackInputs);
    }
}

void SVRemoteMixerCtrl::jogWheelMoved(int32_t ticks, double time)
{
    if (SVSonavireApplication* app = application())
        app->handleJogWheel(ticks, time, _layout.jogTicks * _jogFactor);
}

// --- Pots -------------------------------------------------------------------------------------

void SVRemoteMixerCtrl::changePan(int32_t channel, int32_t ticks)
{
    GNAudioMixerTrack* track = trackForChannel(channel);
    if (!track)
        return;
    // With the initial _panStep of 0.5, panDivisor ticks move the pan by 0.5, half the way from
    // the centre to one side. Further turning at the end is cut off at -1 or 1.
    float pan = _panStep * static_cast<float>(ticks) / static_cast<float>(_layout.panDivisor) + track->getPanFloatValue();
    track->setPanFloatValue(std::clamp(pan, -1.0f, 1.0f));
}

void SVRemoteMixerCtrl::resetPan(int32_t channel)
{
    if (GNAudioMixerTrack* track = trackForChannel(channel))
        track->setPanFloatValue(0.0f);
}

void SVRemoteMixerCtrl::updatePanValues()
{
    for (int32_t pot = 0; pot < _layout.potCount; ++pot) {
        // A pot without a channel or a track shows the centre.
        GNAudioMixerTrack* track = pot < _layout.channelCount ? trackForChannel(pot) : nullptr;
        const float pan = track ? track->getPanFloatValue() : 0.0f;
        const float value = (pan + 1.0f) * 0.5f;
        // Maps a pan of -1 to 1 onto 0 to 1000, rounded: 0 gives 500 and -0.25 gives 375. Whole
        // numbers make the comparison with the cache reliable.
        const int32_t position = std::clamp(static_cast<int32_t>(value * 1000.0f + 0.5f), 0, 1000);
        const int32_t ring = getVPotRingValue(position, 1);
        // The ring and the text are compared separately, because a small turn can change the
        // position while the ring value stays the same.
        if (ring != _ringValues[pot])
            sendVPotRing(pot, ring);
        if (position != _panValues[pot]) {
            char text[16];
            // A pan of -0.25 reads "<25" and 0.25 reads "25>", with fractions of a percent cut
            // off. Values next to zero count as the centre.
            if (std::fabs(pan) < 0.0001f)
                std::snprintf(text, sizeof text, "<0>");
            else if (pan < 0.0f)
                std::snprintf(text, sizeof text, "<%i", static_cast<int32_t>(pan * -100.0f));
            else
                std::snprintf(text, sizeof text, "%i>", static_cast<int32_t>(pan * 100.0f));
            showTemporaryText(pot, text);
            updateDisplayCell(pot, 1, true);
        }
        _ringValues[pot] = ring;
        _panValues[pot] = position;
    }
}

// --- Faders ------------------------------------------------------------------------------------

void SVRemoteMixerCtrl::receiveFaderPosition(int32_t fader, int32_t position, double time)
{
    if (fader < 0 || fader >= _layout.faderCount)
        return;
    // Stored in both cases, so a deferred move ends at the latest position and not at the one that
    // caused the delay.
    _faderValues[fader] = position;
    // Thins out a fast stream. With a hold time of 0.05, events at 1.00, 1.02 and 1.04 apply the
    // first and defer the others; one at 1.06 is applied at once and cancels the deferred move. If
    // none follows, the timer applies the position from 1.04.
    if (time > _faderEventTimes[fader] + _faderHoldTime) {
        _faderEventTimes[fader] = time;
        _faderPending[fader] = 0;
        moveFader(fader, position);
    } else {
        deferFaderMove(fader);
    }
}

void SVRemoteMixerCtrl::deferFaderMove(int32_t fader)
{
    if (fader < 0 || fader >= _layout.faderCount)
        return;
    _faderPending[fader] = 1;
    // Each further call puts the move off again by 0.1 s. This uses the message queue's clock,
    // while receiveFaderPosition compares event times just with each other.
    _faderDue[fader] = PlatformMessageQueue::getTime() + 0.1;
    if (!_faderTimer)
        _faderTimer = GNTimer::scheduledTimerWithFunction(&faderTimerFired, this, 0.1, true);
}

bool SVRemoteMixerCtrl::isFaderPending(int32_t fader) const
{
    return fader >= 0 && fader < _layout.faderCount && _faderPending[fader];
}

void SVRemoteMixerCtrl::faderTimerFired(void* device)
{
    static_cast<SVRemoteMixerCtrl*>(device)->applyDueFaderMoves();
}

void SVRemoteMixerCtrl::applyDueFaderMoves()
{
    GNRef<SVRemoteMixerCtrl> kept = this;
    OutputBatch batch(this);
    const double now = PlatformMessageQueue::getTime();
    bool pending = false;
    for (int32_t fader = 0; fader < _layout.faderCount; ++fader) {
        if (!_faderPending[fader])
            continue;
        if (_faderDue[fader] <= now) {
            // Cleared before the move, so that a new deferral made while the move is carried out
            // isn't wiped out.
            _faderPending[fader] = 0;
            moveFader(fader, _faderValues[fader]);
        } else {
            pending = true;
        }
    }
    // The timer repeats, so it has to be stopped once nothing waits; the next deferral then
    // schedules a new one.
    if (!pending)
        stopTimer(_faderTimer);
}

int32_t SVRemoteMixerCtrl::getTouchState(int32_t fader) const
{
    return fader >= 0 && fader < _layout.faderCount ? _touchStates[fader] : 0;
}

void SVRemoteMixerCtrl::setTouchState(int32_t fader, int32_t value)
{
    if (fader >= 0 && fader < _layout.faderCount)
        _touchStates[fader] = value;
}

// --- LEDs -------------------------------------------------------------------------------------

int32_t SVRemoteMixerCtrl::getLedState(int32_t led) const
{
    // -1 means either that the LED doesn't exist or that nothing has been sent to it since the
    // last reset.
    return led >= 0 && led < _layout.ledCount ? _ledStates[led] : -1;
}

void SVRemoteMixerCtrl::setLed(int32_t led, int32_t value)
{
    // Callers pass button numbers from the layout without testing them; one outside the LED range
    // is ignored here.
    if (led < 0 || led >= _layout.ledCount)
        return;
    if (_ledStates[led] != value)
        sendLed(led, value);
    _ledStates[led] = value;
}

void SVRemoteMixerCtrl::setLedOn(int32_t led, bool on)
{
    setLed(led, on ? _layout.ledOnValue : _layout.ledOffValue);
}

// --- User keys ---------------------------------------------------------------------------------

void SVRemoteMixerCtrl::setUserAction(GNString* name, int32_t index)
{
    if (index < 0 || index >= _userActions->getCount())
        return;
    // A null name is stored as "no action", so the list keeps one name per key.
    _userActions->setObjectAtIndex(name ? name : SVRemoteMixerGetNoUserAction(), index);
}

void SVRemoteMixerCtrl::performUserAction(int32_t index)
{
    if (index < 0 || index >= _userActions->getCount())
        return;
    auto* name = static_cast<GNString*>(_userActions->getObjectAtIndex(index));
    if (!name || name->isEqual(SVRemoteMixerGetNoUserAction()))
        return;
    // A stored name is outside input: only actions the program registers run.
    if (!GNActionPool::getSharedActionPool()->getRegistrationForActionName(name)) {
        GNLog("SVRemoteMixerCtrl: the user key %d names the unknown action \"%s\"; ignored.", index + 1,
            name->getCString());
        return;
    }
    // The action runs through a hook that the application supplies; if none is set, the action is
    // only logged.
    if (auto perform = GNMidiControllerDevice::getApplicationHooks().performAction)
        perform(name, GNDictionary::create());
    else
        GNLog("Action %s not handled", name->getCString());
}

// --- Display buffers ---------------------------------------------------------------------------

void SVRemoteMixerCtrl::writeDisplayText(GNString* text, int32_t cell, int32_t row, bool temporary)
{
    std::string bytes;
    const int32_t length = text ? text->getLength() : 0;
    // Stops one short of the cell width, which leaves a blank column between neighbouring cells.
    // Characters beyond ASCII become spaces, so the others keep their places.
    for (int32_t i = 0; i < length && static_cast<int32_t>(bytes.size()) < _layout.cellWidth - 1; ++i) {
        const char16_t c = text->getCharacterAtIndex(i);
        bytes.push_back(c > 127 ? ' ' : static_cast<char>(c));
    }
    writeDisplayCString(bytes.c_str(), cell, row, temporary);
}

void SVRemoteMixerCtrl::writeDisplayCString(const char* text, int32_t cell, int32_t row, bool temporary)
{
    std::vector<char>& buffer = temporary ? _temporary : _permanent;
    // Cells are numbered row by row: with 8 to a row, cell 3 of row 1 is 11, and at a width of 7
    // its text starts at 77. Values out of range are moved to the nearest cell.
    int32_t index = std::clamp(cell, 0, _layout.cellsPerRow - 1) + row * _layout.cellsPerRow;
    index = std::clamp(index, 0, _layout.cellCount - 1);
    const int32_t start = index * _layout.cellWidth;
    const int32_t length = std::min(static_cast<int32_t>(std::strlen(text)), _layout.cellWidth - 1);
    // Centres the text: in a cell of 7, "Vox" gets a lead of 2, while 6 characters get 0 and leave
    // the last column blank.
    const int32_t lead = (_layout.cellWidth - length) / 2;
    for (int32_t i = 0; i < _layout.cellWidth; ++i) {
        char c = ' ';
        if (i >= lead && i < lead + length) {
            const auto byte = static_cast<unsigned char>(text[i - lead]);
            c = byte > 127 ? ' ' : static_cast<char>(byte);
        }
        // The whole cell is rewritten, so nothing remains of a longer text before. This changes
        // the buffer alone; sending is up to updateDisplayCell.
        buffer[start + i] = c;
    }
}

void SVRemoteMixerCtrl::showTemporaryText(int32_t cell, const char* text)
{
    writeDisplayCString(text, cell, 1, true);
    // Has to arrive at the same cell as the writing above with row 1, since the expiry restores by
    // this index.
    int32_t index = std::clamp(cell, 0, _layout.cellsPerRow - 1) + _layout.cellsPerRow;
    index = std::clamp(index, 0, _layout.cellCount - 1);
    _cellPending[index] = 1;
    // Further text in the same cell starts the second anew, so the display doesn't fall back while
    // a control is being moved.
    _cellExpiry[index] = PlatformMessageQueue::getTime() + 1.0;
    if (!_displayTimer)
        _displayTimer = GNTimer::scheduledTimerWithFunction(&displayTimerFired, this, 0.1, true);
}

bool SVRemoteMixerCtrl::takeChangedCharacters(int32_t start, bool temporary, int32_t* first, int32_t* last)
{
    const std::vector<char>& source = temporary ? _temporary : _permanent;
    *first = -1;
    *last = -1;
    for (int32_t i = 0; i < _layout.cellWidth; ++i) {
        if (_shown[start + i] != source[start + i]) {
            // The character is marked as shown right away, so the caller must really send the span
            // from first to last; otherwise the surface keeps the old text. Changing "Vox" to
            // "Box" at a lead of 2 gives first = last = 2.
            _shown[start + i] = source[start + i];
            if (*first < 0)
                *first = i;
            *last = i;
        }
    }
    return *first >= 0;
}

void SVRemoteMixerCtrl::displayTimerFired(void* device)
{
    static_cast<SVRemoteMixerCtrl*>(device)->restoreExpiredCells();
}

void SVRemoteMixerCtrl::restoreExpiredCells()
{
    GNRef<SVRemoteMixerCtrl> kept = this;
    OutputBatch batch(this);
    const double now = PlatformMessageQueue::getTime();
    bool pending = false;
    for (int32_t index = 0; index < _layout.cellCount; ++index) {
        if (!_cellPending[index])
            continue;
        if (_cellExpiry[index] <= now) {
            _cellPending[index] = 0;
            // Turns the index back into cell and row: with 8 to a row, 11 is cell 3 of row 1.
            // false asks for the permanent text.
            updateDisplayCell(index % _layout.cellsPerRow, index / _layout.cellsPerRow, false);
        } else {
            pending = true;
        }
    }
    if (!pending)
        stopTimer(_displayTimer);
}

// --- Output ---------------------------------------------------------------------------------------

void SVRemoteMixerCtrl::sendControlChange(int32_t controller, int32_t value)
{
    // The channel goes into the low half of the status byte: channel 15 gives 0xBF.
    sendShortMessage(0xB0 | (_midiSystemChannel & 0x0F), controller & 0x7F, value & 0x7F);
}

void SVRemoteMixerCtrl::sendShortMessage(int32_t status, int32_t data1, int32_t data2)
{
    // The status byte carries the channel: only a MIDI channel reaches here
    // (the system channel is kept within 0..15).
    const uint8_t bytes[3] = { static_cast<uint8_t>(status | 0x80), static_cast<uint8_t>(data1 & 0x7F),
        static_cast<uint8_t>(data2 & 0x7F) };
    hand(bytes, 3);
}

void SVRemoteMixerCtrl::sendSystemExclusive(const uint8_t* bytes, int32_t length)
{
    if (bytes && length > 0)
        hand(bytes, length);
}

void SVRemoteMixerCtrl::hand(const uint8_t* bytes, int32_t length)
{
    GNMidiPort* port = getDestinationPort();
    // Without a port the bytes are dropped, though the caches already count them as sent. enable
    // resets the caches for that reason before it refreshes.
    if (!port)
        return;
    if (_batchDepth > 0) {
        // The bytes are copied, so callers may pass an array from their own stack.
        _batchedBytes.insert(_batchedBytes.end(), bytes, bytes + length);
        return;
    }
    GNMidiEventPacket* packet = GNMidiEventPacket::create();
    packet->setData(bytes, length);
    packet->setTime(0.0);
    port->receivePacket(packet);
}

void SVRemoteMixerCtrl::beginOutputBatch()
{
    ++_batchDepth;
}

void SVRemoteMixerCtrl::endOutputBatch()
{
    // The count goes down only if a batch is open, so an unmatched call does no harm to it. An
    // inner batch returns here and leaves its bytes to the outer one.
    if (_batchDepth <= 0 || --_batchDepth > 0 || _batchedBytes.empty())
        return;
    // Whole messages one after another: the port sends them in one go.
    std::vector<uint8_t> bytes;
    // The depth is 0 now, so hand sends the bytes and doesn't gather them again. The member is
    // empty meanwhile, and getting the vector back afterwards saves its memory for the next batch.
    bytes.swap(_batchedBytes);
    hand(bytes.data(), static_cast<int32_t>(bytes.size()));
    _batchedBytes.swap(bytes);
    _batchedBytes.clear();
}

// --- Time display values --------------------------------------------------------------------------

SVRemoteMixerCtrl::TimeValues SVRemoteMixerCtrl::getTimeValues()
{
    TimeValues result;
    SVTimeTrack* track = _timeTrackClient ? _timeTrackClient->getTimeTrack() : nullptr;
    if (!track) {
        // Without a time track the clock modes read zero, while mode 0 keeps the initial values of
        // TimeValues.
        if (_timeDisplayMode != 0)
            result.values[0] = result.values[1] = result.values[2] = result.values[3] = 0;
        return result;
    }
    SVSonavireApplication* app = application();
    SVArrangement* current = app ? app->getCurrentArrangement() : nullptr;
    // The application's current arrangement comes first; the device's own serves when there is
    // none.
    const double position = current ? current->getCurrentPosition()
        : (_arrangement ? _arrangement->getCurrentPosition() : 0.0);
    if (_timeDisplayMode == 0) {
        SVBarTimeDefinition* definition = _timeTrackClient->locateSeconds(position);
        if (definition)
            definition->getBarBeatTickForTime(position, &result.values[0], &result.values[1], &result.values[2],
                &result.values[3]);
        return result;
    }
    SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
    // Clock time counts from the first bar definition: position 2.0 with an external time of 5.0
    // gives -3.0. The sign goes into negative, and the conversion gets 3.0.
    double seconds = position - (first ? first->getExternalTime() : 0.0);
    result.negative = seconds < 0.0;
    GNAudioSMPTETime time {};
    GNAudioConvertSecondsToSMPTE(&time, std::fabs(seconds), _smpteType);
    result.values[0] = time.hours;
    result.values[1] = time.minutes;
    result.values[2] = time.seconds;
    result.values[3] = time.frames;
    return result;
}
