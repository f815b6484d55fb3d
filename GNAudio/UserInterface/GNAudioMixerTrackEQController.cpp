/*
 * Shows one equalizer slot of a track and writes the user's edits back to it. The strip passes the
 * slot through setEqualizer and its processor through setEqualizerProcessor, which registers a
 * storage for change flags. checkParameterFlags reads those flags and calls updateComponent when a
 * parameter has changed elsewhere. performAction changes the processor type, a parameter or the
 * bypass state, names the undo step and then announces the track's active equalizers by
 * notification. The two setters must be called together, as updates read the slot while the flags
 * come from the processor.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackEQController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNAudio/GNLoShelfEqualizer.h"
#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphCtrl.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNEQFreqFormatter.h"
#include "GNAudio/UserInterface/GNEQQFormatter.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSlider.h"

GN_DEFINE_CLASS(GNAudioMixerTrackEQController, GNAudioMixerTrackControllerComponent)
{
    declaration.toOneRelationship("_gainControl", &GNAudioMixerTrackEQController::_gainControl, "GNControl")
        .toOneRelationship("_freqControl", &GNAudioMixerTrackEQController::_freqControl, "GNControl")
        .toOneRelationship("_qControl", &GNAudioMixerTrackEQController::_qControl, "GNControl")
        .toOneRelationship("_popUp", &GNAudioMixerTrackEQController::_popUp, "GNPopUpButton")
        .toOneRelationship("_bypassButton", &GNAudioMixerTrackEQController::_bypassButton, "GNButton");
}

namespace {

// The Q ranges (log2 of Q) of shelves and of peaks.
constexpr float kShelfLowestQ = -1.3f;
// As plain Q a shelf runs from about 0.41 (2 to the power -1.3) to about 0.81 (2 to the power
// -0.3).
constexpr float kShelfHighestQ = -0.3f;
constexpr float kPeakLowestQ = -5.0f;
// As plain Q a peak runs from about 0.03 (1/32) to 32.
constexpr float kPeakHighestQ = 5.0f;

GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "AudioMixer");
}

// 0 none, 1 high shelf, 2 peak, 3 low shelf; -1 another class.
int32_t typeIndexOf(GNAudioProcessor* processor)
{
    if (!processor)
        return 0;
    // The class name is compared exactly, so a subclass of one of the three gives -1 and not its
    // parent's number.
    GNString* name = processor->getClassDescription()->getClassname();
    if (name->isEqualToCString("GNHiShelfEqualizer"))
        return 1;
    if (name->isEqualToCString("GNPeakingEqualizer"))
        return 2;
    if (name->isEqualToCString("GNLoShelfEqualizer"))
        return 3;
    return -1;
}

GNParametricEqualizer* newEqualizerOfType(int32_t type)
{
    // The numbers must match those of typeIndexOf and the values of the type menu, since the
    // pop-up's value is passed straight in. Null, for 0 or an unknown number, empties the slot.
    switch (type) {
    case 1: return GNHiShelfEqualizer::create();
    case 2: return GNPeakingEqualizer::create();
    case 3: return GNLoShelfEqualizer::create();
    default: return nullptr;
    }
}

GNNumberFormatter* gainFormatter()
{
    // Made once on first use and shared by the gain controls; detach leaves it without an owning
    // reference, so it stays for good.
    static GNNumberFormatter* formatter = [] {
        GNNumberFormatter* made = GNNumberFormatter::allocAndInit().detach();
        made->setPrecision(1);
        made->setUnit(GNString::createWithCString("db"));
        made->setPositivePrefix(GNString::createWithCString("+"));
        made->setNegativePrefix(GNString::createWithCString("-"));
        return made;
    }();
    return formatter;
}

}  // namespace

GNString* GNAudioMixerTrackEQController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerTrackEQ");
}

void GNAudioMixerTrackEQController::releaseObjects()
{
    // Must come first: it takes the storage off the processor and clears the formatter's
    // equalizer, which needs _freqFormatter still in place.
    setEqualizerProcessor(nullptr);
    _gainControl.reset();
    _freqControl.reset();
    _qControl.reset();
    _popUp.reset();
    _bypassButton.reset();
    _equalizer.reset();
    _freqFormatter.reset();
    GNAudioMixerTrackControllerComponent::releaseObjects();
}

void GNAudioMixerTrackEQController::loadComponentView()
{
    // Made before the controls are set up, as the frequency control takes it as its tool tip
    // formatter below.
    _freqFormatter = GNRef<GNEQFreqFormatter>::adopt(GNEQFreqFormatter::allocAndInit().detach());
    GNAudioMixerTrackControllerComponent::loadComponentView();
    if (_bypassButton)
        _bypassButton->setButtonType(1);
    if (_gainControl)
        _gainControl->setToolTipFormatter(gainFormatter());
    if (_freqControl)
        _freqControl->setToolTipFormatter(_freqFormatter);
    if (_qControl)
        _qControl->setToolTipFormatter(GNEQQFormatter::create());
    for (GNControl* control : { _gainControl.get(), _freqControl.get(), _qControl.get() })
        if (control)
            control->setDefaultObjectValue(GNNumber::createWithFloat(0.0f));
    // Catches up with a processor that was set before loading, when setEqualizerProcessor found no
    // formatter to tell.
    _freqFormatter->setEqualizer(dynamic_cast<GNParametricEqualizer*>(_processor.get()));
}

void GNAudioMixerTrackEQController::setEqualizer(GNAudioMixerEqualizer* slot)
{
    // Only the slot is stored. Its processor must follow through setEqualizerProcessor, or the
    // change flags still come from the old one.
    _equalizer = slot;
}

void GNAudioMixerTrackEQController::setEqualizerProcessor(GNAudioProcessor* processor)
{
    // updateStrip calls this on each pass; returning early for the same processor keeps its
    // storage and the flags waiting in it.
    if (_processor.get() == processor)
        return;
    // The storage is removed while _processor still names the old processor, which would otherwise
    // go on holding it.
    if (_changedParameters && _processor)
        _processor->removeParameterStorage(_changedParameters);
    _changedParameters.reset();
    _processor = processor;
    if (_freqFormatter)
        _freqFormatter->setEqualizer(dynamic_cast<GNParametricEqualizer*>(processor));
    if (processor) {
        // Each processor gets a new storage, so flags raised by the previous one cannot cause an
        // update for this one.
        _changedParameters = GNStorage::create();
        processor->addParameterStorage(_changedParameters);
    }
}

void GNAudioMixerTrackEQController::checkParameterFlags()
{
    if (!_changedParameters)
        return;
    bool changed = false;
    // The |= makes the call for each index even after a change is found. A short-circuit would
    // leave later flags for the next check and cause further updates.
    for (int32_t i = 0; i < _changedParameters->getCount(); ++i)
        changed |= GNAudioProcessor::takeParameterChange(_changedParameters, i);
    if (changed)
        updateComponent();
}

void GNAudioMixerTrackEQController::updateComponent()
{
    GNAudioMixerController* window = getMixerController();
    if (!getTrack() || !window)
        return;
    // The cast gives null for an empty slot and for a processor that is not parametric; in both
    // cases the controls below go to 0 and are disabled.
    auto* equalizer = _equalizer ? dynamic_cast<GNParametricEqualizer*>(_equalizer->getProcessor()) : nullptr;
    if (GNPopUpButton* popUp = _popUp) {
        // The menu goes in before the value, so that the value picks an item of the current menu.
        if (window->getEqualizerTypeMenu())
            popUp->setMenu(window->getEqualizerTypeMenu());
        const int32_t type = typeIndexOf(_equalizer ? _equalizer->getProcessor() : nullptr);
        // For a processor of another class, type -1, the pop-up keeps its last value.
        if (type >= 0)
            popUp->setIntValue(type);
    }
    const int32_t type = typeIndexOf(equalizer);
    const bool shelf = type == 1 || type == 3;
    struct Row {
        GNControl* control;
        float value;
    };
    const Row rows[] = {
        { _gainControl, equalizer ? equalizer->getDbGain() : 0.0f },
        { _freqControl, equalizer ? equalizer->getFrequencyParameterValue() : 0.0f },
        { _qControl, equalizer ? equalizer->getQParameterValue() : 0.0f },
    };
    // The range is set before the value. When a shelf gives way to a peak whose Q value is 2, the
    // upper end first moves from -0.3 to 5, so the slider has room for it.
    if (equalizer && _qControl) {
        if (auto* slider = dynamic_cast<GNSlider*>(_qControl.get())) {
            slider->setMinFloatValue(shelf ? kShelfLowestQ : kPeakLowestQ);
            slider->setMaxFloatValue(shelf ? kShelfHighestQ : kPeakHighestQ);
        }
    }
    for (const Row& row : rows) {
        if (!row.control)
            continue;
        // A control the user is dragging keeps what the user gives it.
        if (!equalizer)
            row.control->setFloatValue(0.0f);
        else if (!row.control->isHighlighted())
            row.control->setFloatValue(row.value);
        row.control->setEnabled(equalizer != nullptr);
    }
    if (_bypassButton) {
        // The switch is on when the equalizer works, the opposite of the bypass flag. A non-null
        // equalizer came from _equalizer, so the slot can be used here.
        _bypassButton->setIntValue(equalizer && !_equalizer->isBypassing() ? 1 : 0);
        _bypassButton->setEnabled(equalizer != nullptr);
    }
}

void GNAudioMixerTrackEQController::announceActiveEqualizers()
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixer* mixer = track ? track->getMixer() : nullptr;
    if (!mixer)
        return;
    // Collects from all equalizer slots of the track, not just this one, so a receiver gets the
    // whole active chain in slot order.
    GNList* active = GNList::create();
    for (int32_t i = 0; i < mixer->getNumberOfEqualizers(); ++i) {
        GNAudioMixerEqualizer* slot = track->getEqualizerAtIndex(i);
        if (slot && !slot->isBypassing() && slot->getProcessor())
            active->addObject(slot->getProcessor());
    }
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GNString* name = GNAudioEqualizerGraphCtrl::getSelectedEqualizerNotificationName();
    // With nothing active the notification goes out without user info, and the mixer's permanently
    // processed track is left as it was.
    if (active->getCount() == 0) {
        center->postNotification(name, this, nullptr, GNPostWhenIdle, 0);
        return;
    }
    GNDictionary* info = GNDictionary::create();
    // A track without a title gives an empty string, so the key is present in each info dictionary
    // sent.
    info->setObjectForKey(track->getTitle() ? track->getTitle() : GNString::getEmptyString(),
        GNString::createWithCString("title"));
    info->setObjectForKey(active, GNString::createWithCString("processors"));
    // Added even when this slot is bypassed, so the current processor need not be in the
    // "processors" list.
    if (GNAudioProcessor* current = _equalizer ? _equalizer->getProcessor() : nullptr)
        info->setObjectForKey(current, GNString::createWithCString("currentProcessor"));
    center->postNotificationWithUserInfo(name, this, info);
    mixer->setPermanentlyProcessedTrack(track);
}

void GNAudioMixerTrackEQController::performAction(GNAction* action)
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    // Actions under another name, or without a track or window, go to the base class and announce
    // nothing.
    if (!action || !action->getName() || !action->getName()->isEqual(getComponentActionName()) || !track || !window) {
        GNAudioMixerTrackControllerComponent::performAction(action);
        return;
    }
    // The calls below can change the slots and make the strip reassign this component. The two
    // references keep the component and the slot it started with until the method ends.
    GNRef<GNAudioMixerTrackEQController> keep(this);
    GNRef<GNAudioMixerEqualizer> slot(_equalizer.get());
    GNResponder* sender = action->getSender();
    auto* equalizer = slot ? dynamic_cast<GNParametricEqualizer*>(slot->getProcessor()) : nullptr;
    if (_popUp && sender == _popUp.get() && slot) {
        const int32_t type = _popUp->getIntValue();
        // Type 0 yields null, which removes the equalizer from the slot.
        slot->setProcessor(newEqualizerOfType(type));
        // Runs after the processor is set, so the mixer judges its spare slots by the new state.
        if (window->keepsSpareSlots() && window->getMixer())
            window->getMixer()->updateSpareSlots();
        window->setUndoActionName(localized(type == 0 ? "Remove Equalizer" : "Select Equalizer"));
    } else if (equalizer && _gainControl && sender == _gainControl.get()) {
        // The parameter indices are 0 for gain, 1 for frequency and 2 for Q. The control's value
        // is passed unconverted, on the same scale updateComponent reads back; for Q that is log2.
        equalizer->editParameterAtIndex(_gainControl->getFloatValue(), 0);
        window->setUndoActionName(localized("Edit Equalizer Gain"));
    } else if (equalizer && _freqControl && sender == _freqControl.get()) {
        equalizer->editParameterAtIndex(_freqControl->getFloatValue(), 1);
        window->setUndoActionName(localized("Edit Equalizer Frequency"));
    } else if (equalizer && _qControl && sender == _qControl.get()) {
        equalizer->editParameterAtIndex(_qControl->getFloatValue(), 2);
        window->setUndoActionName(localized("Edit Equalizer Q"));
    } else if (equalizer && _bypassButton && sender == _bypassButton.get()) {
        const bool on = _bypassButton->getIntValue() != 0;
        window->setUndoActionName(localized(on ? "Enable Equalizer" : "Disable Equalizer"));
        slot->setIsBypassing(!on);
    }
    // Comes after the edits, so the list of active equalizers already reflects a new type or
    // bypass state.
    announceActiveEqualizers();
}
