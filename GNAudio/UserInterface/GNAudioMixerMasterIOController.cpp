/*
 * Shows and edits the mixer's main-out pair: gains, meters, the chosen output and the play-through
 * switch. updateComponent copies the mixer's state into the controls and ends with updateMeters,
 * which can also run alone. performAction goes the other way: it finds the control that sent the
 * action, writes its value to the mixer and names the undo step. The main-out channel is the left
 * side and the next one the right, and faders hold positions that are converted to and from gains.
 */
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"

GN_DEFINE_CLASS(GNAudioMixerMasterIOController, GNAudioMixerMasterControllerComponent)
{
    // The quoted names are what the definition connects by, so renaming a field means keeping its
    // string or changing the definition too.
    declaration.toOneRelationship("_outputPopUp", &GNAudioMixerMasterIOController::_outputPopUp, "GNPopUpButton")
        .toOneRelationship("_syncGainsButton", &GNAudioMixerMasterIOController::_syncGainsButton, "GNButton")
        .toOneRelationship("_playThoughButton", &GNAudioMixerMasterIOController::_playThoughButton, "GNButton")
        .toOneRelationship("_leftGainControl", &GNAudioMixerMasterIOController::_leftGainControl, "GNControl")
        .toOneRelationship("_rightGainControl", &GNAudioMixerMasterIOController::_rightGainControl, "GNControl")
        .toOneRelationship("_leftMeterView", &GNAudioMixerMasterIOController::_leftMeterView, "GNAudioMeterView")
        .toOneRelationship("_rightMeterView", &GNAudioMixerMasterIOController::_rightMeterView, "GNAudioMeterView")
        .toOneRelationship("_leftGainLabel", &GNAudioMixerMasterIOController::_leftGainLabel, "GNLabel")
        .toOneRelationship("_rightGainLabel", &GNAudioMixerMasterIOController::_rightGainLabel, "GNLabel");
}

namespace {

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioMixer");
}

// When the formatter gives no string the label still gets its unit, with nothing in front of it.
GNString* dbText(float gain)
{
    GNString* text = GNAudioMixerController::getDecibelFormatter()->getStringForFloatValue(gain);
    return GNString::createWithFormat("%@ db", text ? text : GNString::createWithCString(""));
}

}  // namespace

GNString* GNAudioMixerMasterIOController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerMasterIO");
}

void GNAudioMixerMasterIOController::releaseObjects()
{
    _outputPopUp.reset();
    _syncGainsButton.reset();
    _playThoughButton.reset();
    _leftGainControl.reset();
    _rightGainControl.reset();
    _leftMeterView.reset();
    _rightMeterView.reset();
    _leftGainLabel.reset();
    _rightGainLabel.reset();
    GNAudioMixerMasterControllerComponent::releaseObjects();
}

// The base call comes first, because loading the definition is what connects the two buttons used
// below.
void GNAudioMixerMasterIOController::loadComponentView()
{
    GNAudioMixerMasterControllerComponent::loadComponentView();
    // Both switches are required by the definition.
    GN_ASSERT_TEXT(_playThoughButton && _syncGainsButton, "_playThoughButton && _syncGainsButton");
    // Both switch on and off with each click.
    _playThoughButton->setButtonType(1);
    _syncGainsButton->setButtonType(1);
    _playThoughButton->setTitle(localized("Rec Monitor"));
    _syncGainsButton->setTitle(localized("Sync Faders"));
    // Faders start out synced after each load. updateComponent does not touch this switch, so the
    // user's choice survives refills.
    _syncGainsButton->setIntValue(1);
}

void GNAudioMixerMasterIOController::updateComponent()
{
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    if (!mixer)
        return;
    // With a main-out channel of 2, the left controls show channel 2 and the right ones channel 3.
    const int32_t m = mixer->getMainOutChannel();
    const float left = mixer->getGainForOutputChannelAtIndex(m);
    const float right = mixer->getGainForOutputChannelAtIndex(m + 1);
    if (_rightGainControl)
        _rightGainControl->setFloatValue(GNAudioFaderPositionFromGain(right));
    if (_leftGainControl)
        _leftGainControl->setFloatValue(GNAudioFaderPositionFromGain(left));
    if (_leftGainLabel)
        _leftGainLabel->setStringValue(dbText(left));
    if (_rightGainLabel)
        _rightGainLabel->setStringValue(dbText(right));
    if (_playThoughButton)
        _playThoughButton->setIntValue(mixer->isPlayingThrough() ? 1 : 0);
    // The value is the position of the mixer's default master gain, whatever that gain is, and is
    // read anew at each refill so that a changed default reaches both faders.
    GNNumber* unity = GNNumber::createWithFloat(GNAudioFaderPositionFromGain(mixer->getDefaultMasterGain()));
    if (_rightGainControl)
        _rightGainControl->setDefaultObjectValue(unity);
    if (_leftGainControl)
        _leftGainControl->setDefaultObjectValue(unity);
    if (_outputPopUp) {
        if (window->getMainOutMenu())
            _outputPopUp->setMenu(window->getMainOutMenu());
        _outputPopUp->setStringValue(mixer->getMainOutChannelStringValue());
    }
    updateMeters();
}

// Since reading a level clears it, a refill through updateComponent uses up what a separate meter
// refresh would otherwise have read.
void GNAudioMixerMasterIOController::updateMeters()
{
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    if (!mixer)
        return;
    const int32_t m = mixer->getMainOutChannel();
    GNAudioTimeManager* timeManager = GNAudioTimeManager::getSharedTimeManager();
    // A missing time manager counts as stopped.
    const bool playing = timeManager && timeManager->isPlaying();
    const std::pair<GNAudioMeterView*, int32_t> meters[] = { { _leftMeterView, m }, { _rightMeterView, m + 1 } };
    for (const auto& [meter, channel] : meters) {
        if (!meter)
            continue;
        // Read and cleared: the audio thread raises it again from the next buffer.
        const float level = GNAudioFaderPositionFromGain(mixer->getOutputLevelAtIndex(channel));
        meter->setLevel(level, 0);
        // The overload mark latches during playback. A level of 1.0 followed by 0.4 leaves it on
        // while playing; once playback stops, the next refresh below 1.0 clears it. The comparison
        // uses the converted fader position, not the raw gain.
        if (level >= 1.0f)
            meter->setOverloaded(true);
        else if (meter->isOverloaded() && !playing)
            meter->setOverloaded(false);
    }
}

// Called after the mixer was edited, so that the open undo step is the one of that edit.
void GNAudioMixerMasterIOController::nameUndoStep(const char* title)
{
    if (GNAudioMixerController* window = getMixerController())
        window->setUndoActionName(localized(title));
}

// Relies on performAction having found a window and a mixer, as neither is tested here.
// channelOffset is 0 for the left fader and 1 for the right, counted from the main-out channel.
void GNAudioMixerMasterIOController::moveFader(GNControl* moved, GNControl* other, int32_t channelOffset)
{
    GNAudioMixer* mixer = getMixerController()->getMixer();
    const float position = moved->getFloatValue();
    const float gain = GNAudioGainFromFaderPosition(position);
    // Synced, the other fader takes the same position and the mixer gets one master gain in place
    // of a channel gain, so both overload marks are cleared.
    if (_syncGainsButton && _syncGainsButton->getIntValue() != 0) {
        if (other)
            other->setFloatValue(position);
        mixer->setMasterGainFloatValue(gain);
        for (GNAudioMeterView* meter : { _leftMeterView.get(), _rightMeterView.get() })
            if (meter)
                meter->setOverloaded(false);
    } else {
        // Unsynced, a single channel changes: with main-out channel 4, the right fader sets
        // channel 5 and clears only the right meter's mark.
        mixer->setGainForOutputChannelAtIndex(gain, mixer->getMainOutChannel() + channelOffset);
        if (GNAudioMeterView* meter = channelOffset == 0 ? _leftMeterView.get() : _rightMeterView.get())
            meter->setOverloaded(false);
    }
    nameUndoStep("Edit Master Level");
}

// Picks the edit by comparing the sender with the connected controls. The sync switch has no
// branch: clicking it edits nothing and takes effect at the next fader move, so unequal faders
// stay apart until then.
void GNAudioMixerMasterIOController::performAction(GNAction* action)
{
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    GNResponder* sender = action ? action->getSender() : nullptr;
    // sender is null for a null action, so the test stops before action->getName() is reached.
    // Other action names go to the base class.
    if (!mixer || !sender || !action->getName()->isEqual(getComponentActionName())) {
        GNAudioMixerMasterControllerComponent::performAction(action);
        return;
    }
    // The mixer is used again after an edit, and this reference keeps it alive even if the edit
    // makes the window drop it.
    GNRef<GNAudioMixer> keep(mixer);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (_outputPopUp && sender == _outputPopUp.get()) {
        mixer->setMainOutChannelStringValue(_outputPopUp->getStringValue());
        nameUndoStep("Select Main Output");
        // Stores the channel number read back from the mixer after the edit, not the pop-up's
        // text.
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithInt(mixer->getMainOutChannel()),
            GNString::createStaticWithConstCString("GNAudioMixerDefaultMainOut"));
    } else if (_playThoughButton && sender == _playThoughButton.get()) {
        // The button's value is taken as the wanted state, so the mixer is set to it and not
        // toggled.
        const bool through = _playThoughButton->getIntValue() != 0;
        mixer->setIsPlayingThrough(through);
        nameUndoStep("Toggle Rec Monitor");
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithBool(through),
            GNString::createStaticWithConstCString("GNAudioMixerIsPlayingThrough"));
    } else if (_rightGainControl && sender == _rightGainControl.get()) {
        moveFader(_rightGainControl, _leftGainControl, 1);
    } else if (_leftGainControl && sender == _leftGainControl.get()) {
        moveFader(_leftGainControl, _rightGainControl, 0);
    }
}
