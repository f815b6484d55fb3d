/*
 * Runs the transport bar's controls: loads them, turns their actions into changes of the
 * arrangement or the application, and keeps what they show in step with the model. createView()
 * comes first, since it makes the formatters that later updates use unchecked; startObserving()
 * then registers for notifications, starts the meter timer and takes the current arrangement.
 * Notifications lead to a full or a narrower refresh, while two timers come back through
 * performAction(), one for the levels and one for the position during playback. stopObserving()
 * ends the notifications and both timers.
 */
#include "Common/UserInterface/SVTransportBarViewController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVBeatPosFormatter.h"
#include "Common/UserInterface/SVSecondsFormatter.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"
#include "Common/UserInterface/SVSmpteFormatter.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVTransportBarViewController, GNViewController)
{
    using C = SVTransportBarViewController;
    // Declares the controls only; the formatters, the timers and the followed arrangement are
    // handled by hand below. A control added here also belongs in the lists of releaseObjects(),
    // disconnect() and getConnectedOutletCount(), which are written out separately.
    declaration.toOneRelationship("_playStartField", &C::_playStartField, "GNTextField")
        .toOneRelationship("_playEndField", &C::_playEndField, "GNTextField")
        .toOneRelationship("_playPositionField", &C::_playPositionField, "GNTextField")
        .toOneRelationship("_playButton", &C::_playButton, "GNButton")
        .toOneRelationship("_stopButton", &C::_stopButton, "GNButton")
        .toOneRelationship("_cycleButton", &C::_cycleButton, "GNButton")
        .toOneRelationship("_rewindButton", &C::_rewindButton, "GNButton")
        .toOneRelationship("_forewindButton", &C::_forewindButton, "GNButton")
        .toOneRelationship("_recordButton", &C::_recordButton, "GNButton")
        .toOneRelationship("_goToLeftLocatorButton", &C::_goToLeftLocatorButton, "GNButton")
        .toOneRelationship("_goToRightLocatorButton", &C::_goToRightLocatorButton, "GNButton")
        .toOneRelationship("_punchInButton", &C::_punchInButton, "GNButton")
        .toOneRelationship("_punchOutButton", &C::_punchOutButton, "GNButton")
        .toOneRelationship("_syncMasterButton", &C::_syncMasterButton, "GNButton")
        .toOneRelationship("_syncSlaveButton", &C::_syncSlaveButton, "GNButton")
        .toOneRelationship("_clickButton", &C::_clickButton, "GNButton")
        .toOneRelationship("_clickSlider", &C::_clickSlider, "GNButton")
        .toOneRelationship("_volumeSlider", &C::_volumeSlider, "GNSlider")
        .toOneRelationship("_tempoField", &C::_tempoField, "GNTextField")
        .toOneRelationship("_numeratorField", &C::_numeratorField, "GNTextField")
        .toOneRelationship("_denominatorField", &C::_denominatorField, "GNTextField")
        .toOneRelationship("_info1Field", &C::_info1Field, "GNButton")
        .toOneRelationship("_info2Field", &C::_info2Field, "GNButton")
        .toOneRelationship("_stretchButton", &C::_stretchButton, "GNButton")
        .toOneRelationship("_syncPullDown", &C::_syncPullDown, "GNPullDownButton")
        .toOneRelationship("_meterView", &C::_meterView, "GNAudioMeterView");
}

namespace {

// In seconds, so about 33 level readings a second.
constexpr double kMeterInterval = 0.03;
constexpr double kLowestTempo = 15.0;
constexpr double kHighestTempo = 960.0;

GNString* name(const char* text)
{
    return GNString::createWithCString(text);
}

SVSonavireApplication* editor()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

// A null control is passed over, so createView() can connect its whole list without asking which
// controls the loaded view has. A null action sets the responder alone and leaves the action name
// as it is.
void connect(GNControl* control, GNResponder* responder, const char* action)
{
    if (!control)
        return;
    control->setResponder(responder);
    if (action)
        control->setActionName(name(action));
}

void show(GNControl* control, bool on)
{
    if (control)
        control->setIntValue(on ? 1 : 0);
}

void enable(GNControl* control, bool on)
{
    if (control)
        control->setEnabled(on);
}

// The track the volume slider stands for. Null without a mixer, without a list or with an empty
// list; both the refresh and the volume action depend on that answer. The cast is unchecked, so
// the list must hold mixer tracks.
GNAudioMixerTrack* firstVisibleTrack(GNAudioMixer* mixer)
{
    GNList* tracks = mixer ? mixer->getVisibleTracks() : nullptr;
    return tracks && tracks->getCount() > 0 ? static_cast<GNAudioMixerTrack*>(tracks->getObjectAtIndex(0)) : nullptr;
}

// Names without a branch of their own in handleNotification(), such as the undo manager's or the
// loop state's, end in a full updateControls(). The mixer's change notifications are not listed,
// because setArrangement() subscribes to them on the mixer itself.
const char* const kObserved[] = { "GNAudioTimeManagerDidStartPlayingNotification",
    "GNAudioTimeManagerDidStopPlayingNotification", "GNAudioTimePlayRangeChangedNotification",
    "GNAudioTimeCycleChangedNotification", "SVSyncSlaveChangedNotification", "SVSyncMasterChangedNotification",
    "SVPunchInOutChangedNotification", "ArrangementClickStateDidChangeNotification",
    "SVCurrentArrangmentChangedNotification", "GNUndoManagerDidPerformNotification",
    "SVNoteAdaptionToTempoActiveChangedNotification", "ArrangementLoopStateDidChangeNotification",
    "GNReWire2AudioDeviceLoadedNotification" };

} // namespace

// The order matters. Letting the arrangement go can run updateControls(), which uses the
// formatters without a check, so it has to happen while controls and formatters still exist. If
// the view was never loaded, setArrangement() skips that refresh because there is no position
// field.
void SVTransportBarViewController::releaseObjects()
{
    stopObserving();
    setArrangement(nullptr);
    for (GNRef<GNTextField>* field : { &_playStartField, &_playEndField, &_playPositionField, &_tempoField,
             &_numeratorField, &_denominatorField })
        field->reset();
    for (GNRef<GNButton>* button : { &_playButton, &_stopButton, &_cycleButton, &_rewindButton, &_forewindButton,
             &_recordButton, &_goToLeftLocatorButton, &_goToRightLocatorButton, &_punchInButton, &_punchOutButton,
             &_syncMasterButton, &_syncSlaveButton, &_clickButton, &_clickSlider, &_info1Field, &_info2Field,
             &_stretchButton })
        button->reset();
    _volumeSlider.reset();
    _syncPullDown.reset();
    _meterView.reset();
    _rangeFormatter.reset();
    _positionFormatter.reset();
    _smpteFormatter.reset();
    _secondsFormatter.reset();
    _tempoFormatter.reset();
    GNViewController::releaseObjects();
}

// Observing stops first, so that no timer tick or notification refreshes controls that are being
// disconnected. The references themselves stay; releaseObjects() drops them.
void SVTransportBarViewController::disconnect()
{
    stopObserving();
    for (GNControl* control : std::initializer_list<GNControl*> { _playStartField, _playEndField, _playPositionField,
             _playButton, _stopButton, _cycleButton, _rewindButton, _forewindButton, _recordButton,
             _goToLeftLocatorButton, _goToRightLocatorButton, _punchInButton, _punchOutButton, _syncMasterButton,
             _syncSlaveButton, _clickButton, _clickSlider, _volumeSlider, _tempoField, _numeratorField,
             _denominatorField, _info1Field, _info2Field, _stretchButton, _syncPullDown })
        if (control)
            control->disconnect();
    if (_meterView)
        _meterView->disconnect();
    GNViewController::disconnect();
}

// Counts the controls that are present, 26 when the view has them all. The meter view is added
// separately because it is not in the list of GNControl pointers.
int32_t SVTransportBarViewController::getConnectedOutletCount() const
{
    int32_t count = 0;
    for (const GNControl* control : std::initializer_list<const GNControl*> { _playStartField, _playEndField,
             _playPositionField, _playButton, _stopButton, _cycleButton, _rewindButton, _forewindButton, _recordButton,
             _goToLeftLocatorButton, _goToRightLocatorButton, _punchInButton, _punchOutButton, _syncMasterButton,
             _syncSlaveButton, _clickButton, _clickSlider, _volumeSlider, _tempoField, _numeratorField,
             _denominatorField, _info1Field, _info2Field, _stretchButton, _syncPullDown })
        count += control ? 1 : 0;
    return count + (_meterView ? 1 : 0);
}

void SVTransportBarViewController::createView()
{
    loadView(name("TransportBar"));
    SVSonavireApplication* application = editor();
    // Bars and beats use two formatters, one for the range fields and one for the position field.
    // In the other display modes a single formatter serves all three, as applyTimeDisplayMode()
    // shows.
    _rangeFormatter = SVBeatPosFormatter::allocAndInit();
    _positionFormatter = SVBeatPosFormatter::allocAndInit();
    _smpteFormatter = SVSmpteFormatter::allocAndInit();
    _secondsFormatter = SVSecondsFormatter::allocAndInit();
    _smpteType = application ? application->getSmpteType() : 0;
    _smpteFormatter->setSmpteType(_smpteType);
    connect(_playStartField, this, "SVTakeSetPlayRangeStartAction");
    connect(_playEndField, this, "SVTakeSetPlayRangeEndAction");
    connect(_playPositionField, this, "SVTakeSetPlayStartPosAction");
    for (GNTextField* field : { _playStartField.get(), _playEndField.get(), _playPositionField.get() }) {
        if (field) {
            field->setTextAlignment(2);
            field->setFloatValue(0.0f);
        }
    }
    connect(_cycleButton, this, "SVTakeLoopModeAction");
    connect(_rewindButton, this, "SVPerformFastRewindAction");
    connect(_stopButton, this, "SVStopPlayingAction");
    connect(_playButton, this, "SVStartPlayingAction");
    connect(_forewindButton, this, "SVPerformFastForewindAction");
    connect(_recordButton, this, "SVToggleRecordingAction");
    connect(_goToLeftLocatorButton, this, "SVGoToLeftLocatorAction");
    connect(_goToRightLocatorButton, this, "SVGoToRightLocatorAction");
    connect(_syncMasterButton, this, "SVToggleSyncMasterAction");
    connect(_syncSlaveButton, this, "SVToggleSyncSlaveAction");
    connect(_punchInButton, this, "SVTogglePunchInAction");
    connect(_punchOutButton, this, "SVTogglePunchOutAction");
    connect(_clickButton, this, "SVActivateClickAction");
    connect(_stretchButton, this, "SVToggleIsNoteAdaptionToTempoActiveAction");
    for (GNButton* toggle : { _playButton.get(), _recordButton.get(), _cycleButton.get(), _punchInButton.get(),
             _punchOutButton.get(), _clickButton.get(), _syncMasterButton.get(), _syncSlaveButton.get(),
             _stretchButton.get() })
        if (toggle)
            toggle->setButtonType(1);
    // The transport's pictures: built-in images by number, the locators'
    // from the current appearance (or the resources by that name).
    const struct {
        GNButton* button;
        int32_t image;
        // 0 means no alternate picture; in this table only the record button has one.
        int32_t alternateImage;
    } kPictures[] = { { _playButton, 150, 0 }, { _stopButton, 151, 0 }, { _recordButton, 152, 160 },
        { _forewindButton, 153, 0 }, { _rewindButton, 154, 0 } };
    for (const auto& picture : kPictures) {
        if (!picture.button)
            continue;
        picture.button->setImage(GNImage::loadImageWithResourceId(picture.image));
        if (picture.alternateImage)
            picture.button->setAlternateImage(GNImage::loadImageWithResourceId(picture.alternateImage));
    }
    if (_goToLeftLocatorButton)
        _goToLeftLocatorButton->setImage(GNImage::getImageNamed(name("LeftLocator")));
    if (_goToRightLocatorButton)
        _goToRightLocatorButton->setImage(GNImage::getImageNamed(name("RightLocator")));
    for (GNButton* held : { _rewindButton.get(), _forewindButton.get() })
        if (held) {
            held->setButtonType(2);
            held->setIntValue(0);
        }
    if (_syncPullDown) {
        // The definition gives the pull-down no menu of its own.
        if (!_syncPullDown->getMenu())
            _syncPullDown->setMenu(GNMenu::create());
        // Asked for again, since the pull-down may just have been given a new menu.
        GNMenu* menu = _syncPullDown->getMenu();
        // The bar sets each item's state itself, by the sync mode.
        if (menu)
            menu->setAutoenablesItems(false);
        // Filled only while empty, so a menu that already has items gets no second set. The order
        // of the items is fixed: updateEnabledStates() reaches the first two by index 0 and 1, and
        // showHostTransportItem() the last by index 3. An item inserted in between would shift
        // those indexes.
        if (menu && menu->getNumberOfItems() == 0) {
            menu->addItemWithTitle(GNGetLocalizedString("Send MIDI Sync", "TransportBar"),
                name("SVToggleSyncMasterAction"), nullptr, this);
            menu->addItemWithTitle(GNGetLocalizedString("Receive MIDI Sync", "TransportBar"),
                name("SVToggleSyncSlaveAction"), nullptr, this);
            menu->addItemWithTitle(GNGetLocalizedString("MIDI Ports...", "TransportBar"),
                name("SVShowMidiPortsPreferencesAction"), nullptr, this);
            // The host's transport is never followed on this system's own.
            menu->addItemWithTitle(GNGetLocalizedString("Sync to Host Transport", "TransportBar"),
                name("SVToggleSyncHostTransportAction"), nullptr, this);
            GNMenuItem* host = menu->getItemAtIndex(3);
            if (host)
                host->setIsEnabled(false);
        }
    }
    _tempoFormatter = GNNumberFormatter::allocAndInit();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    // The cast yields null both when the preference is not set and when it holds something other
    // than a number; the precision is then 1.
    auto* precision = preferences
        ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(name("SVTempoFieldPrecision")))
        : nullptr;
    _tempoFormatter->setPrecision(precision ? precision->getIntValue() : 1);
    _tempoFormatter->setMinValue(static_cast<float>(kLowestTempo));
    _tempoFormatter->setMaxValue(static_cast<float>(kHighestTempo));
    if (_tempoField) {
        _tempoField->setFormatter(_tempoFormatter);
        connect(_tempoField, this, "SVTransportBarSetTempoAction");
        _tempoField->setDragAndEditEnabled(true);
        _tempoField->setContinuous(true);
    }
    if (_numeratorField) {
        _numeratorField->setFormatter(SVSignatureNumFormatter::allocAndInit().get());
        connect(_numeratorField, this, "SVTransportBarSetNumeratorAction");
        _numeratorField->setDragAndEditEnabled(true);
    }
    if (_denominatorField) {
        _denominatorField->setFormatter(SVSignatureDenomFormatter::allocAndInit().get());
        connect(_denominatorField, this, "SVTransportBarSetDenominatorAction");
        _denominatorField->setDragAndEditEnabled(true);
    }
    connect(_volumeSlider, this, "SVTransportBarVolumeAction");
    if (_volumeSlider)
        _volumeSlider->setContinuous(true);
    connect(_clickSlider, this, "SVClickGainAction");
    if (_clickSlider)
        _clickSlider->setContinuous(true);
    // Must stay behind the creation of the formatters, which it uses at once. It gives the three
    // time fields their bars-and-beats formatters and runs a first updateControls(); while no
    // arrangement is followed, that puts the click and volume controls at their defaults.
    applyTimeDisplayMode(0, _smpteType);
}

void SVTransportBarViewController::startObserving()
{
    // A second call does nothing; otherwise every name would be registered twice.
    if (_observing)
        return;
    _observing = true;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* observed : kObserved)
        center->addObserver(this, name(observed), nullptr);
    // Needed only with a meter view. Unlike the position timer it runs from here until
    // stopObserving(), whether or not anything plays, so the meter also falls back after a stop.
    if (_meterView && !_meterTimer)
        _meterTimer = GNTimer::scheduledTimerWithAction(name("SVTransportBarMeterTick"), this, kMeterInterval, true);
    if (SVSonavireApplication* application = editor())
        setArrangement(application->getCurrentArrangement());
    // Refreshed explicitly, because setArrangement() returns early when the arrangement is the one
    // already followed, which includes going from none to none.
    updateEnabledStates();
    updateControls();
}

// Undoes startObserving() and does nothing if that is not in force, so disconnect(),
// releaseObjects() and the window controller may each call it. The followed arrangement and the
// subscription to its mixer are not given up here; setArrangement(nullptr) does that.
void SVTransportBarViewController::stopObserving()
{
    if (!_observing)
        return;
    _observing = false;
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // A repeating timer is invalidated before its reference is dropped, so that ending it does not
    // depend on this having been the last reference. Resetting the pointer also lets a later start
    // make a new timer.
    if (_meterTimer)
        _meterTimer->invalidate();
    _meterTimer.reset();
    if (_positionTimer)
        _positionTimer->invalidate();
    _positionTimer.reset();
}

void SVTransportBarViewController::setArrangement(SVArrangement* arrangement)
{
    // Without this a repeated call would subscribe to the same mixer again.
    if (arrangement == _arrangement.get())
        return;
    // The record button follows the recording mode of the followed
    // arrangement's mixer.
    if (GNAudioMixer* mixer = _arrangement ? _arrangement->getMixerIfAny() : nullptr)
        mixer->removeChangeObserver(this);
    // Replaced only after the old mixer has been left, since that mixer is reached through the old
    // arrangement.
    _arrangement = arrangement;
    if (arrangement)
        arrangement->getMixer()->addChangeObserver(this);
    // The position field serves as the sign that the view is loaded. Before createView() the
    // formatters do not exist and updateControls() would use null pointers.
    if (_playPositionField)
        updateControls();
}

// Chooses the formatters for the range and position fields, then has updateControls() set the
// values again so that they appear in the new form. Mode 0 is bars and beats and 1 is seconds; any
// other value counts as SMPTE. The mode and the type are kept, and the type is applied again at
// later refreshes. Needs createView() to have run.
void SVTransportBarViewController::applyTimeDisplayMode(int32_t mode, int32_t smpteType)
{
    _timeDisplayMode = mode;
    _smpteType = smpteType;
    _smpteFormatter->setSmpteType(smpteType);
    GNFormatter* range = mode == 0 ? static_cast<GNFormatter*>(_rangeFormatter.get())
        : mode == 1               ? static_cast<GNFormatter*>(_secondsFormatter.get())
                                  : static_cast<GNFormatter*>(_smpteFormatter.get());
    GNFormatter* position = mode == 0 ? static_cast<GNFormatter*>(_positionFormatter.get()) : range;
    if (_playStartField)
        _playStartField->setFormatter(range);
    if (_playEndField)
        _playEndField->setFormatter(range);
    if (_playPositionField)
        _playPositionField->setFormatter(position);
    updateControls();
}

// The full refresh, from the followed arrangement to the controls. It ends in the two narrower
// ones, updatePositionAndTempo() and updateEnabledStates(), which timers and notifications also
// call alone when the rest cannot have changed.
void SVTransportBarViewController::updateControls()
{
    SVArrangement* arrangement = _arrangement;
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    // The formatters get the time track before any field gets a value, because song times are
    // turned into text by way of that track. A change of arrangement thus reaches them first.
    // Without an arrangement they are given null, which lets go of the previous track.
    _rangeFormatter->setTimeTrack(track);
    _positionFormatter->setTimeTrack(track);
    _smpteFormatter->setTimeTrack(track);
    _secondsFormatter->setTimeTrack(track);
    // Everything after this block reads the arrangement without a check, so the case of none is
    // finished here: click off with its slider at 0, volume at 1, info titles cleared.
    if (!arrangement) {
        show(_clickButton, false);
        if (_clickSlider)
            _clickSlider->setFloatValue(0.0f);
        if (_volumeSlider)
            _volumeSlider->setFloatValue(1.0f);
        for (GNButton* info : { _info1Field.get(), _info2Field.get() })
            if (info)
                info->setTitle(name(""));
        updateEnabledStates();
        return;
    }
    _smpteFormatter->setSmpteType(_smpteType);
    if (_playStartField)
        _playStartField->setFloatValue(static_cast<float>(arrangement->getPlayRangeStart()));
    if (_playEndField)
        _playEndField->setFloatValue(static_cast<float>(arrangement->getPlayRangeEnd()));
    show(_cycleButton, arrangement->getLoopMode());
    show(_clickButton, arrangement->getClickState());
    // Takes the click's mixer track only if there is one, while the click slider's action asks for
    // it with getMixerTrack(). Without a track the slider stands at 1.
    GNAudioMixerTrack* click = track ? track->getMixerTrackIfAny() : nullptr;
    // Sliders hold fader positions and mixer tracks hold gains. Each value read from a track is
    // converted here, and performAction() converts the other way; leaving out either step would
    // make the slider jump at the next refresh.
    if (_clickSlider)
        _clickSlider->setFloatValue(click ? GNAudioFaderPositionFromGain(click->getGainFloatValue()) : 1.0f);
    GNAudioMixer* mixer = arrangement->getMixer();
    // handleNotification() makes the same comparison when the mixer reports a new recording mode;
    // the two must agree, or the button would change with the next full refresh.
    show(_recordButton, mixer && mixer->getRecordingMode() == 3);
    GNAudioMixerTrack* first = firstVisibleTrack(mixer);
    if (_volumeSlider) {
        _volumeSlider->setFloatValue(first ? GNAudioFaderPositionFromGain(first->getGainFloatValue()) : 1.0f);
        // With no visible track there is nothing to set, and the volume action would do nothing
        // either.
        _volumeSlider->setEnabled(first != nullptr);
    }
    updatePositionAndTempo();
    updateEnabledStates();
}

// Called on each position tick, after a stop and by the full refresh. It shows the position and
// the tempo and signature in force there. A field being edited is left alone, since a tick some 50
// ms later would otherwise overwrite what the user is typing.
void SVTransportBarViewController::updatePositionAndTempo()
{
    SVArrangement* arrangement = _arrangement;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool playing = manager && manager->isPlaying();
    double position = arrangement ? arrangement->getCurrentPosition() : 0.0;
    double played = 0.0;
    // The arrangement's own position stands unless the manager is playing and can tell the song
    // time played; if it cannot, the field still shows the arrangement's position and not 0.
    if (playing && manager->getPlayedSongTime(&played))
        position = played;
    if (_playPositionField && !_playPositionField->isEditing())
        _playPositionField->setFloatValue(static_cast<float>(position));
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    SVBarTimeDefinition* definition = track ? track->getBarTimeDefinitionAtTime(position) : nullptr;
    // With no definition at this position the tempo and signature fields keep their last values,
    // and so does _definitionPosition.
    if (!definition)
        return;
    const bool editing = (_tempoField && _tempoField->isEditing()) || (_numeratorField && _numeratorField->isEditing())
        || (_denominatorField && _denominatorField->isEditing());
    double tempo = definition->getTempo();
    // While playing in a mode other than the asynchronous one, the manager's tempo is shown in
    // place of the one written at this position. The signature comes from the definition in either
    // case.
    if (playing && manager->getPlayMode() != GNAudioTimeManager::PlayModeAsynchronous)
        tempo = manager->getTempo();
    if (_tempoField && !_tempoField->isEditing())
        _tempoField->setFloatValue(static_cast<float>(tempo));
    if (_numeratorField && !_numeratorField->isEditing())
        _numeratorField->setIntValue(definition->getSignatureNum());
    if (_denominatorField && !_denominatorField->isEditing())
        _denominatorField->setIntValue(definition->getSignatureDenom());
    // Held still while tempo, numerator or denominator is edited, because performAction() looks up
    // the definition to change at this position. If an edit begins at 10 s and playback runs into
    // a new definition at 12 s, the entry still goes to the one whose value was on show at 10 s.
    if (!editing)
        _definitionPosition = position;
}

// Decides which controls can be used and sets the punch and sync switches. It asks the application
// for its current arrangement and does not use the followed one, so the result is right even when
// setArrangement() had nothing to change. Without a time manager the sync mode counts as 0, but
// the transport, winding and punch buttons are disabled.
void SVTransportBarViewController::updateEnabledStates()
{
    SVSonavireApplication* application = editor();
    const bool a = application && application->getCurrentArrangement();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const bool control = a && manager && manager->applicationCanControlTransport();
    const bool range = a && manager && manager->applicationCanSetPlayRange();
    const int32_t sync = manager ? manager->getSyncMode() : 0;
    enable(_recordButton, a && sync == 0);
    enable(_playButton, control);
    enable(_stopButton, control);
    // Winding asks canSetPlayRange(), while the locator and cycle buttons ask
    // applicationCanSetPlayRange(); the two answers are kept apart and may differ.
    const bool winding = a && manager && manager->canSetPlayRange();
    enable(_rewindButton, winding);
    enable(_forewindButton, winding);
    for (GNButton* button : { _goToLeftLocatorButton.get(), _goToRightLocatorButton.get(), _cycleButton.get() })
        enable(button, range);
    // A start that is still pending counts as playing, so the punch switches are already locked
    // before the first buffer sounds. playingStarted() and playingStopped() call this method to
    // keep that lock current.
    const bool idle = manager && !manager->isPlaying() && !manager->isGoingToPlay();
    enable(_punchInButton, a && sync == 0 && idle);
    enable(_punchOutButton, a && sync == 0 && idle);
    // With an arrangement, sync mode 0 enables both switches, mode 1 only the master and mode 2
    // neither. Without an arrangement both are disabled. The first two menu items get the same two
    // values, so bar and menu agree.
    const bool masterEnabled = sync != 2 && a;
    const bool slaveEnabled = sync != 1 && sync != 2 && a;
    enable(_syncMasterButton, masterEnabled);
    enable(_syncSlaveButton, slaveEnabled);
    GNMenu* menu = _syncPullDown ? _syncPullDown->getMenu() : nullptr;
    if (GNMenuItem* item = menu && menu->getNumberOfItems() > 0 ? menu->getItemAtIndex(0) : nullptr)
        item->setIsEnabled(masterEnabled);
    if (GNMenuItem* item = menu && menu->getNumberOfItems() > 1 ? menu->getItemAtIndex(1) : nullptr)
        item->setIsEnabled(slaveEnabled);
    if (application) {
        show(_punchInButton, application->isPunchIn());
        show(_punchOutButton, application->isPunchOut());
        // The sync mode outranks the application's flags: mode 2 shows the master switch off even
        // if the application calls itself master, and modes 1 and 2 show the slave switch on
        // whatever its flag says. The menu's check marks below repeat both expressions and must
        // change along with them.
        show(_syncMasterButton, sync != 2 && application->isSyncMaster());
        show(_syncSlaveButton, sync == 1 || sync == 2 || application->isSyncSlave());
        // The sync menu's first two items are checked as the switches.
        for (int32_t i = 0; menu && i < 2 && i < menu->getNumberOfItems(); ++i)
            menu->getItemAtIndex(i)->setIsChecked(i == 0 ? sync != 2 && application->isSyncMaster()
                                                         : sync == 1 || sync == 2 || application->isSyncSlave());
    }
}

void SVTransportBarViewController::showHostTransportItem()
{
    GNMenu* menu = _syncPullDown ? _syncPullDown->getMenu() : nullptr;
    // The host item is the fourth, so a menu with fewer items is left as it is.
    GNMenuItem* host = menu && menu->getNumberOfItems() >= 4 ? menu->getItemAtIndex(3) : nullptr;
    if (!host)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    host->setIsChecked(manager && manager->followsHostTransport());
    // Following a host's transport is never switched on this system: the
    // item shows the flag a loaded ReWire device brings but stays disabled.
    host->setIsEnabled(false);
}

void SVTransportBarViewController::updateMeter()
{
    if (!_meterView)
        return;
    SVArrangement* arrangement = _arrangement;
    GNAudioMixer* mixer = arrangement ? arrangement->getMixerIfAny() : nullptr;
    // Starts at zero so that the meter drops to the bottom when there is no arrangement or no
    // mixer, instead of holding the last level.
    float levels[2] = { 0.0f, 0.0f };
    if (mixer) {
        // The meter shows two neighbouring channels, beginning with the main output: if that is
        // channel 4, the levels come from 4 and 5.
        const int32_t first = mixer->getMainOutChannel();
        for (int32_t k = 0; k < 2; ++k)
            levels[k] = GNAudioFaderPositionFromGain(mixer->getOutputLevelAtIndex(first + k));
        // Compared after the conversion to a fader position, and only above 1; exactly 1 does not
        // count. This method raises the mark but does not take it back on a later, quieter tick.
        if (levels[0] > 1.0f || levels[1] > 1.0f)
            _meterView->setOverloaded(true);
    }
    _meterView->setLevels(levels, 0, 2);
}

void SVTransportBarViewController::playingStarted()
{
    show(_playButton, true);
    updateEnabledStates();
    // A second start notification without a stop in between keeps the running timer; replacing the
    // pointer would leave the old one without anyone to invalidate it.
    if (!_positionTimer) {
        SVTimeTrack* track = _arrangement ? _arrangement->getTimeTrack() : nullptr;
        const double beat = track ? track->getAverageBeatDuration() : 0.5;
        // A quarter of the average beat, but at most 0.05 s. A beat of 0.5 s gives 0.125 and is
        // cut to 0.05; a beat of 0.1 s gives 0.025. A beat of zero or less gives 0, which is no
        // usable interval and becomes 0.05 below. The interval is chosen once at the start and
        // does not follow later tempo changes.
        const double interval = std::min(std::max(beat / 4.0, 0.0), 0.05);
        _positionTimer = GNTimer::scheduledTimerWithAction(name("SVTransportBarPositionTick"), this,
            interval > 0.0 ? interval : 0.05, true);
    }
}

void SVTransportBarViewController::playingStopped()
{
    if (_positionTimer)
        _positionTimer->invalidate();
    _positionTimer.reset();
    show(_playButton, false);
    updateEnabledStates();
    // The last tick may lie up to one interval back, so the position is read once more after the
    // timer has gone.
    updatePositionAndTempo();
}

// Receives the controls' actions and the ticks of both timers. What has no branch here, among it
// the tempo, signature, record, locator and sync actions, goes on to the base class.
void SVTransportBarViewController::performAction(GNAction* action)
{
    GNString* actionName = action ? action->getName() : nullptr;
    auto is = [actionName](const char* text) { return actionName && actionName->isEqualToCString(text); };
    SVSonavireApplication* application = editor();
    SVArrangement* arrangement = _arrangement;
    if (arrangement && action) {
        SVTimeTrack* track = arrangement->getTimeTrack();
        // Attached before the action is dispatched, so that whoever handles a tempo or signature
        // change further on finds the definition to edit in the arguments. It is looked up at
        // _definitionPosition and not at the present position, which may have moved during the
        // edit.
        if (SVBarTimeDefinition* definition = track ? track->getBarTimeDefinitionAtTime(_definitionPosition) : nullptr)
            action->getArguments()->setObjectForKey(definition, name("barTimeDefinition"));
    }
    if (is("SVTransportBarPositionTick")) {
        updatePositionAndTempo();
    } else if (is("SVTransportBarMeterTick")) {
        updateMeter();
    } else if (is("SVTransportBarVolumeAction")) {
        GNAudioMixerTrack* first = arrangement ? firstVisibleTrack(arrangement->getMixer()) : nullptr;
        if (first && _volumeSlider) {
            // Sets the same first visible track that updateControls() reads, so the slider keeps
            // its place at the next refresh. The undo step is named after the change.
            first->setGainFloatValue(GNAudioGainFromFaderPosition(_volumeSlider->getFloatValue()));
            if (GNUndoManager* undo = arrangement->getUndoManager())
                undo->setActionName(GNGetLocalizedString("Edit Volume", "TransportBar"));
        }
    } else if (is("SVClickGainAction")) {
        if (arrangement && _clickSlider) {
            GNUndoManager* undo = arrangement->getUndoManager();
            // Changes of the click's level and state are kept out of the undo history.
            // Registration is switched back on only if it was on before; otherwise a caller that
            // had disabled it would find it enabled again.
            const bool wasEnabled = undo && !undo->isUndoRegistrationDisabled();
            if (wasEnabled)
                undo->disableUndoRegistration();
            const float position = _clickSlider->getFloatValue();
            if (GNAudioMixerTrack* click = arrangement->getTimeTrack()->getMixerTrack())
                click->setGainFloatValue(GNAudioGainFromFaderPosition(position));
            // Without a click button the slider is the switch as well: position 0 turns the click
            // off and any other, such as 0.3, turns it on. With a button the slider changes the
            // level only.
            if (!_clickButton)
                arrangement->setClickState(position != 0.0f);
            if (wasEnabled)
                undo->enableUndoRegistration();
        }
    } else if (is("SVPausePlayingAction")) {
        GNLog("SVPausePlayingAction not supported anymore.");
    } else if (is("SVTakeLoopModeAction")) {
        // The new state is the opposite of the application's, not what the button shows after the
        // click. The refresh that follows sets the button from the arrangement, so it falls back
        // if the change was not accepted.
        if (application && arrangement)
            application->setLoopState(!application->getLoopState());
        updateControls();
    } else if (is("SVTakeSetPlayStartPosAction")) {
        if (application && arrangement && _playPositionField)
            application->setCurrentPositionWithFlag(_playPositionField->getFloatValue(), true);
        updatePositionAndTempo();
    } else if (is("SVTakeSetPlayRangeStartAction") || is("SVTakeSetPlayRangeEndAction")) {
        const bool start = is("SVTakeSetPlayRangeStartAction");
        GNTextField* field = start ? _playStartField.get() : _playEndField.get();
        if (application && arrangement && field) {
            if (start)
                arrangement->setPlayRangeStart(field->getFloatValue());
            else
                arrangement->setPlayRangeEnd(field->getFloatValue());
            // Told only after the arrangement holds the new value. The refresh afterwards reads
            // both ends back, so the fields show what the arrangement made of the entry.
            application->playRangeDidChange();
        }
        updateControls();
    } else if (application && (is("SVStartPlayingAction") || is("SVStopPlayingAction"))) {
        // The application's transport steps, as the menu and the keys run them.
        application->performAction(action);
        // The button has already changed by the click itself, so it is set again from what the
        // manager does now. A start still pending counts as on; a start that came to nothing puts
        // it back to off.
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        show(_playButton, manager && (manager->isPlaying() || manager->isGoingToPlay()));
    } else {
        GNViewController::performAction(action);
    }
}

// Picks the smallest refresh that covers each notification. The closing branch takes any other
// name to a full updateControls(), so a name added to kObserved works without a branch here, only
// at greater cost.
void SVTransportBarViewController::handleNotification(GNNotification* notification)
{
    GNString* notificationName = notification ? notification->getName() : nullptr;
    auto is = [notificationName](const char* text) {
        return notificationName && notificationName->isEqualToCString(text);
    };
    if (is("SVCurrentArrangmentChangedNotification")) {
        SVSonavireApplication* application = editor();
        setArrangement(application ? application->getCurrentArrangement() : nullptr);
        // Called separately because setArrangement() does nothing when the arrangement is
        // unchanged.
        updateEnabledStates();
    } else if (is("GNAudioTimeManagerDidStartPlayingNotification")) {
        playingStarted();
    } else if (is("GNAudioTimeManagerDidStopPlayingNotification")) {
        playingStopped();
    } else if (is("GNAudioTimePlayRangeChangedNotification")) {
        updatePositionAndTempo();
    } else if (is("SVSyncMasterChangedNotification") || is("SVSyncSlaveChangedNotification")
        || is("SVPunchInOutChangedNotification")) {
        updateEnabledStates();
    } else if (is("GNReWire2AudioDeviceLoadedNotification")) {
        showHostTransportItem();
    } else if (is("ArrangementClickStateDidChangeNotification")) {
        show(_clickButton, _arrangement && _arrangement->getClickState());
    } else if (notificationName && notificationName->isEqual(GNModelObject::getDidChangeNotificationName())) {
        GN_ASSERT_TEXT(notification->getUserInfo(), "notification->getUserInfo()");
        // Null for a sender of another class; such a change is ignored and does not lead to the
        // full refresh.
        auto* mixer = dynamic_cast<GNAudioMixer*>(notification->getSender());
        // The kinds are compared by address and not by content, so this relies on the sender
        // putting in the very object that getRecordingModeChangeKind() returns. Other changes of
        // the mixer, such as a gain, leave the record button alone.
        if (mixer && notification->getUserInfo()->getObjectForKey(GNModelObject::getChangeKindKey())
                == GNAudioMixer::getRecordingModeChangeKind())
            show(_recordButton, mixer->getRecordingMode() == 3);
    } else if (notificationName) {
        updateControls();
    }
}
