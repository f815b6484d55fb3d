/*
 * Fills the bottom section of a strip from its track and writes the user's edits back to it.
 * updateComponent refills the controls, updateLevelAndPan is the lighter path for level and pan
 * changes, and updateMeter serves the meter. performAction goes the other way: it finds the
 * control that sent the action, changes the track and then names the undo step through the window.
 * The input pop-up and the instrument pull-down replace each other in one place, so either field
 * can be null. Track and window are fetched again on each call and may be null too.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNTextField.h"


// _instrumentPullDown and _groupOutputMenu are not in this list, since swapInputControl and
// makeGroupOutputMenu create them in code. Mute, solo and record are declared as plain GNControl,
// so loadComponentView has to cast them before it can use button calls.
GN_DEFINE_CLASS(GNAudioMixerTrackIOController, GNAudioMixerTrackControllerComponent)
{
    declaration.toOneRelationship("_meterView", &GNAudioMixerTrackIOController::_meterView, "GNAudioMeterView")
        .toOneRelationship("_gainControl", &GNAudioMixerTrackIOController::_gainControl, "GNControl")
        .toOneRelationship("_panoramaControl", &GNAudioMixerTrackIOController::_panoramaControl, "GNControl")
        .toOneRelationship("_muteButton", &GNAudioMixerTrackIOController::_muteButton, "GNControl")
        .toOneRelationship("_soloButton", &GNAudioMixerTrackIOController::_soloButton, "GNControl")
        .toOneRelationship("_recordButton", &GNAudioMixerTrackIOController::_recordButton, "GNControl")
        .toOneRelationship("_inputPopUp", &GNAudioMixerTrackIOController::_inputPopUp, "GNPopUpButton")
        .toOneRelationship("_outputPopUp", &GNAudioMixerTrackIOController::_outputPopUp, "GNPopUpButton")
        .toOneRelationship("_formatPopUp", &GNAudioMixerTrackIOController::_formatPopUp, "GNPopUpButton")
        .toOneRelationship("_panoramaLabel", &GNAudioMixerTrackIOController::_panoramaLabel, "GNLabel")
        .toOneRelationship("_gainLabel", &GNAudioMixerTrackIOController::_gainLabel, "GNLabel")
        .toOneRelationship("_trackTitleTextField", &GNAudioMixerTrackIOController::_trackTitleTextField, "GNTextField");
}

namespace {

// The time manager's mode while it runs as a bridge client: the bridge
// routes the tracks.
constexpr int32_t kBridgeClientSyncMode = 2;
// Shift in the event's key flags.
constexpr int32_t kShiftKeyFlag = 4;
// What the meter light means on a record-enabled track.
constexpr float kRecordOverloadPosition = 0.8f;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioMixer");
}

// Shared by chooseInstrument and the title edit in performAction, so that both changes to an
// instrument track are announced under the same name.
GNString* instrumentTracksNotificationName()
{
    return GNString::createStaticWithConstCString("GNAudioMixerInstrumentTracksDidChangedNotification");
}

}  // namespace

GNString* GNAudioMixerTrackIOController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerTrackIO");
}

// The references of this class go before those of the base class. Each field is null afterwards,
// which is a state the null tests in the other methods allow for.
void GNAudioMixerTrackIOController::releaseObjects()
{
    _groupOutputMenu.reset();
    _instrumentPullDown.reset();
    _meterView.reset();
    _gainControl.reset();
    _panoramaControl.reset();
    _muteButton.reset();
    _soloButton.reset();
    _recordButton.reset();
    _inputPopUp.reset();
    _outputPopUp.reset();
    _formatPopUp.reset();
    _panoramaLabel.reset();
    _gainLabel.reset();
    _trackTitleTextField.reset();
    GNAudioMixerTrackControllerComponent::releaseObjects();
}

void GNAudioMixerTrackIOController::loadComponentView()
{
    GNAudioMixerTrackControllerComponent::loadComponentView();
    // The cast gives null for a missing control as well as for one that is not a GNButton, so both
    // are passed over.
    for (GNControl* control : { _muteButton.get(), _recordButton.get(), _soloButton.get() })
        if (auto* button = dynamic_cast<GNButton*>(control))
            button->setButtonType(1);
    if (_panoramaLabel)
        _panoramaLabel->setTextAlignment(2);
    if (_gainLabel)
        _gainLabel->setTextAlignment(2);
    // The 1.0 is a fader position, not a gain: performAction converts whatever the control holds
    // with GNAudioGainFromFaderPosition.
    if (_gainControl)
        _gainControl->setDefaultObjectValue(GNNumber::createWithFloat(1.0f));
    if (_panoramaControl)
        _panoramaControl->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
}

// The fraction is cut off, not rounded: -0.255 gives "<25" and 0.255 gives "25>". A pan just off
// centre, such as 0.004, therefore reads "0>", while "<0>" is kept for exactly 0.
GNString* GNAudioMixerTrackIOController::getPanoramaText(float pan)
{
    if (pan == 0.0f)
        return str("<0>");
    if (pan < 0.0f)
        return GNString::createWithFormat("<%i", static_cast<int32_t>(pan * -100.0f));
    return GNString::createWithFormat("%i>", static_cast<int32_t>(pan * 100.0f));
}

GNString* GNAudioMixerTrackIOController::getGainText(float gain)
{
    GNString* text = GNAudioMixerController::getDecibelFormatter()->getStringForFloatValue(gain);
    if (!text)
        return str("");
    // A text that reads as the number 0 ("0", "+0", "-0", "0.00" in any
    // decimal separator) is shown as "0 db"; the text of silence is no number.
    const char* c = text->getCString();
    // One leading sign is skipped, so "+0.00" is judged by "0.00".
    if (*c == '+' || *c == '-')
        ++c;
    // The first character must be a 0 and the rest may only be zeros or separators. "0.00" passes
    // to the end, "0.50" fails at the 5, and an empty text fails at once and is returned as it is.
    bool zero = *c == '0';
    for (; *c && zero; ++c)
        zero = *c == '0' || *c == '.' || *c == ',';
    return zero ? str("0 db") : text;
}

// Makes the control in the strip match the kind of track. Each branch needs the wrong control to
// be present and the right one to be absent, so repeated calls change nothing. The replacement
// takes over the frame, responder and action name of its place, which lets performAction recognise
// it by sender. Without a superview there is nowhere to put it, and the old control stays.
void GNAudioMixerTrackIOController::swapInputControl(bool instrument)
{
    GNPopUpButton* input = _inputPopUp;
    GNPullDownButton* pullDown = _instrumentPullDown;
    if (instrument && !pullDown && input && input->getSuperview()) {
        GNOwned<GNPullDownButton> made = GNPullDownButton::allocAndInit();
        const GNRect frame = input->getFrame();
        made->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        made->setResponder(this);
        made->setActionName(getComponentActionName());
        made->setSendsActionOnClick(true);
        // The new view is added while the old one is still attached, because the superview is
        // reached through the old one.
        input->getSuperview()->addSubview(made.get());
        input->removeFromSuperview();
        // The raw pointer `input` is not used after this reset, which may drop the last reference.
        // `made` lets go at the end of the block, so the field has to take its own reference on
        // the next line.
        _inputPopUp.reset();
        _instrumentPullDown = made.get();
    } else if (!instrument && pullDown && !input && pullDown->getSuperview()) {
        GNOwned<GNPopUpButton> made = GNPopUpButton::allocAndInit();
        const GNRect frame = pullDown->getFrame();
        made->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        made->setResponder(this);
        made->setActionName(getComponentActionName());
        pullDown->getSuperview()->addSubview(made.get());
        pullDown->removeFromSuperview();
        _instrumentPullDown.reset();
        _inputPopUp = made.get();
    }
}

// Builds a new menu on each call, because the tracks that feed this one change whenever an output
// is chosen. The field keeps the menu for this controller; the pointer returned is borrowed from
// it.
GNMenu* GNAudioMixerTrackIOController::makeGroupOutputMenu()
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = track ? track->getMixer() : nullptr;
    _groupOutputMenu = GNRef<GNMenu>::adopt(GNMenu::allocAndInit().detach());
    GNMenu* source = window ? window->getOutputMenu() : nullptr;
    for (int32_t i = 0; source && i < source->getNumberOfItems(); ++i) {
        GNString* title = source->getItemAtIndex(i)->getTitle();
        // A group track whose chain of outputs reaches this track would
        // close a loop: it is not offered, nor this track itself.
        GNAudioMixerTrack* group = mixer && title ? mixer->getGroupTrackWithTitle(title) : nullptr;
        bool feedsThisTrack = false;
        // Follows the outputs from the candidate until it meets this track or a track without an
        // output group. If B plays into A and this is A's strip, the walk for B goes B, A and
        // drops B; the walk for A matches on its first step.
        for (GNAudioMixerTrack* step = group; step && !feedsThisTrack; step = step->getOutGroupTrack())
            feedsThisTrack = step == track;
        if (feedsThisTrack)
            continue;
        _groupOutputMenu->addItemWithTitle(title, getComponentActionName(), nullptr, window);
    }
    return _groupOutputMenu;
}

// Full refill, run without assuming anything about what the controls showed before. Nothing is
// touched unless both track and window exist, because the menus come from the window and the
// values from the track.
void GNAudioMixerTrackIOController::updateComponent()
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    if (!track || !window)
        return;
    GNAudioMixer* mixer = track->getMixer();
    GNAudioTimeManager* timeManager = GNAudioTimeManager::getSharedTimeManager();
    const bool bridged = timeManager && timeManager->getSyncMode() == kBridgeClientSyncMode;
    GNAudioDevice* device = mixer ? mixer->getDevice() : nullptr;
    // With no device the inputs count as available, so the input pop-up stays usable; only a
    // device that reports zero input channels disables it.
    const bool hasInputs = !device || device->getInputChannelCount() != 0;

    // Passing true writes the labels even if the remembered values match, since those may stem
    // from another track.
    updateLevelAndPan(true);
    if (_muteButton)
        _muteButton->setIntValue(track->isMuted() ? 1 : 0);
    if (_soloButton)
        _soloButton->setIntValue(track->isSolo() ? 1 : 0);
    if (_recordButton) {
        _recordButton->setIntValue(track->isRecording() ? 1 : 0);
        _recordButton->setEnabled(track->canHaveOutput());
    }

    const bool instrument = track->getType() == GNAudioMixerInstrumentTrack;
    // Must run before the two blocks below: it decides which of the two fields is set, and they
    // read the fields afresh afterwards.
    swapInputControl(instrument);
    if (GNPullDownButton* pullDown = _instrumentPullDown) {
        GNAudioProcessor* source = track->getSourceProcessor();
        pullDown->setStringValue(source && source->getName() ? source->getName() : str(""));
        // Only GNAudioMono gets the mono list; any other format gets the stereo one.
        pullDown->setMenu(track->getChannelFormat() == GNAudioMono ? window->getMonoInstrumentMenu()
                                                                   : window->getStereoInstrumentMenu());
    }
    if (GNPopUpButton* input = _inputPopUp) {
        if (bridged) {
            input->setStringValue(str("<->"));
            input->setEnabled(false);
        } else if (track->getType() != GNAudioMixerAudioTrack || !hasInputs) {
            // Reached by instrument and group tracks as well as by audio tracks on a device
            // without inputs.
            input->setStringValue(str("-"));
            input->setEnabled(false);
        } else {
            input->setResponder(this);
            if (window->getInputMenu())
                input->setMenu(window->getInputMenu());
            input->setStringValue(track->getInChannelStringValue());
            input->setEnabled(true);
        }
    }
    if (GNPopUpButton* output = _outputPopUp) {
        if (bridged) {
            output->setStringValue(str("<->"));
            output->setEnabled(false);
        } else {
            // Only a group track can close a loop by its choice of output, so the other types
            // share the window's menu unfiltered.
            GNMenu* menu = track->getType() == GNAudioMixerGroupTrack ? makeGroupOutputMenu() : window->getOutputMenu();
            if (menu)
                output->setMenu(menu);
            output->setStringValue(track->getOutChannelStringValue());
            output->setEnabled(true);
        }
    }
    if (GNPopUpButton* format = _formatPopUp) {
        // "Mono" and "Stereo" show as one and two speakers.
        if (!format->getItemImages()) {
            // Set once per pop-up, and only when both images were found; otherwise the next refill
            // tries again. The order in the list matches the item order, mono first.
            GNImage* mono = GNImage::getImageWithResourceId(164);
            GNImage* stereo = GNImage::getImageWithResourceId(163);
            if (mono && stereo)
                format->setItemImages(GNList::createWithObjects(mono, stereo));
        }
        if (window->getFormatMenu())
            format->setMenu(window->getFormatMenu());
        // Items count from 0 and formats from 1, so format 2 selects item 1. performAction adds
        // the 1 back.
        format->setIntValue(track->getChannelFormat() - 1);
        // The format can be changed only while the track has no insert processors.
        format->setEnabled(track->hasNoInsertProcessors());
    }
    if (_trackTitleTextField)
        _trackTitleTextField->setStringValue(track->getTitle() ? track->getTitle() : str(""));
}

void GNAudioMixerTrackIOController::updateLevelAndPan(bool always)
{
    GNAudioMixerTrack* track = getTrack();
    if (!track)
        return;
    const float gain = track->getGainFloatValue();
    const float pan = track->getPanFloatValue();
    // The fader works in positions and the track in gains, so the control is compared by position
    // and the label by gain.
    const float position = GNAudioFaderPositionFromGain(gain);
    if (_gainControl && (always || _gainControl->getFloatValue() != position))
        _gainControl->setFloatValue(position);
    if (_panoramaControl && (always || _panoramaControl->getFloatValue() != pan))
        _panoramaControl->setFloatValue(pan);
    if (_gainLabel && (always || _labelledGain != gain))
        _gainLabel->setStringValue(getGainText(gain));
    if (_panoramaLabel && (always || _labelledPan != pan))
        _panoramaLabel->setStringValue(getPanoramaText(pan));
    // Remembered after the comparisons above; storing them earlier would make each label look up
    // to date.
    _labelledGain = gain;
    _labelledPan = pan;
}

void GNAudioMixerTrackIOController::updateMeter()
{
    GNAudioMeterView* meter = _meterView;
    if (!meter)
        return;
    GNAudioMixerTrack* track = getTrack();
    // A detached strip returns before the track's level is read, so the level is not cleared on
    // its behalf.
    if (!track || !isComponentViewAttached()) {
        meter->setLevel(0.0f, 0);
        return;
    }
    // Read and cleared: the audio thread raises it again from the next buffer.
    const float level = GNAudioFaderPositionFromGain(track->getLevel());
    meter->setLevel(level, 0);
    // Uses the local value, as a second read of the track would find the level already cleared.
    // The limit applies to the fader position, not to the raw gain.
    meter->setOverloaded(track->isRecording() && level > kRecordOverloadPosition);
}

// The old editor is closed while its processor is still the track's source. `made` may be null, in
// which case the pull-down goes blank and no editor opens, but the undo step is still named and
// the notification still posted.
void GNAudioMixerTrackIOController::chooseInstrument(GNAction* action)
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    if (!track || !window)
        return;
    // Holds the track for the whole method, whatever the calls below release.
    GNRef<GNAudioMixerTrack> keep(track);
    if (GNAudioProcessor* previous = track->getSourceProcessor())
        window->closeProcessorEditor(previous);
    GNAudioProcessor* made = createProcessorOfChosenItem(action);
    track->setOutProcessor(made);
    if (_instrumentPullDown)
        _instrumentPullDown->setStringValue(made && made->getName() ? made->getName() : str(""));
    if (made)
        window->openProcessorEditor(made);
    nameUndoStep("Choose Instrument");
    GNNotificationCenter::getDefaultCenter()->postNotification(instrumentTracksNotificationName(), this, nullptr,
        GNPostWhenIdle, 0);
}

// Callers make their change first and name it afterwards. Without a window the edit stands but
// gets no name.
void GNAudioMixerTrackIOController::nameUndoStep(const char* title)
{
    if (GNAudioMixerController* window = getMixerController())
        window->setUndoActionName(localized(title));
}

// The instrument menu is told apart by its action name; the section's own controls share one name
// and are told apart by sender. Anything else, or an action without a track, goes to the base
// class.
void GNAudioMixerTrackIOController::performAction(GNAction* action)
{
    GNAudioMixerTrack* track = getTrack();
    GNString* name = action ? action->getName() : nullptr;
    if (track && name && name->isEqualToCString("GNAudioMixerChooseInstrumentPlugIn")) {
        chooseInstrument(action);
        return;
    }
    if (!track || !name || !name->isEqual(getComponentActionName())) {
        GNAudioMixerTrackControllerComponent::performAction(action);
        return;
    }
    GNRef<GNAudioMixerTrack> keep(track);
    GNResponder* sender = action->getSender();
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = track->getMixer();
    if (sender == _gainControl.get()) {
        track->setGainFloatValue(GNAudioGainFromFaderPosition(_gainControl->getFloatValue()));
        nameUndoStep("Edit Track Level");
    } else if (sender == _panoramaControl.get()) {
        track->setPanFloatValue(_panoramaControl->getFloatValue());
        nameUndoStep("Edit Track Panorama");
    } else if (sender == _muteButton.get()) {
        const bool muted = _muteButton->getIntValue() != 0;
        track->setMuteWithGroup(muted);
        nameUndoStep(muted ? "Mute Track" : "Unmute Track");
    } else if (sender == _soloButton.get()) {
        // Read before clearAllSolos, which would wipe it. A plain click on a soloed track clears
        // all solos and leaves it off; on an unsoloed one it leaves that track and its group
        // soloed. With Shift the other solos stay.
        const bool wasSolo = track->isSolo();
        GNEvent* event = GNEvent::getCurrentEvent();
        const bool shift = event && (event->getKeyFlags() & kShiftKeyFlag);
        if (!shift && mixer)
            mixer->clearAllSolos();
        track->setSoloWithGroup(!wasSolo);
        nameUndoStep(wasSolo ? "Switch Solo Off" : "Switch Solo On");
    } else if (sender == _recordButton.get()) {
        const bool recording = _recordButton->getIntValue() != 0;
        track->setIsRecording(recording);
        nameUndoStep(recording ? "Enable Track Recording" : "Disable Track Recording");
    } else if (_instrumentPullDown && sender == _instrumentPullDown.get()) {
        // A click on the pull-down itself only opens the editor of the current instrument, so no
        // undo step is named.
        if (GNAudioProcessor* source = track->getSourceProcessor(); source && window)
            window->openProcessorEditor(source);
    } else if (_inputPopUp && sender == _inputPopUp.get()) {
        track->setInChannelStringValue(_inputPopUp->getStringValue());
        nameUndoStep("Select Track Input");
    } else if (_outputPopUp && sender == _outputPopUp.get()) {
        track->setOutChannelStringValue(_outputPopUp->getStringValue());
        if (window && window->keepsSpareSlots() && mixer)
            mixer->updateSpareSlots();
        nameUndoStep("Select Track Output");
    } else if (_formatPopUp && sender == _formatPopUp.get()) {
        // Picking item 1 gives format 2.
        const GNAudioChannelFormat format = _formatPopUp->getIntValue() + 1;
        GNAudioProcessor* source = track->getSourceProcessor();
        // The editor is closed before the format changes if the instrument supports neither (0,
        // format) nor (format, format); for format 2 these are (0, 2) and (2, 2).
        if (track->getType() == GNAudioMixerInstrumentTrack && source && window
            && !source->supportsChannelFormats(0, format) && !source->supportsChannelFormats(format, format))
            window->closeProcessorEditor(source);
        track->setChannelFormat(format);
        nameUndoStep("Select Track Format");
    } else if (_trackTitleTextField && sender == _trackTitleTextField.get()) {
        track->setTitle(_trackTitleTextField->getStringValue());
        // Other track types are renamed without a notification, as it concerns instrument tracks
        // only.
        if (track->getType() == GNAudioMixerInstrumentTrack)
            GNNotificationCenter::getDefaultCenter()->postNotification(instrumentTracksNotificationName(), this,
                nullptr, GNPostWhenIdle, 0);
        nameUndoStep("Edit Track Title");
    }
}
