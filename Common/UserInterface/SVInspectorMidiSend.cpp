/*
 * Edits how the current melody sends MIDI, with controls that come from a loaded view definition.
 * refresh() copies the melody's settings into the controls, and performAction() encodes a changed
 * control as one float, with a list beside it where one number is not enough, and passes it to
 * takeValue(). The destination pop-up is rebuilt only by a full refresh, which the device
 * notifications also ask for. Its item order is the contract between filling it, selecting in it
 * and sending its index, so these have to change together.
 */
#include "Common/UserInterface/SVInspectorMidiSend.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVValueMapView.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorMidiSend, SVInspector)
{
    // Nothing in this class assigns the control fields. They are connected by these relationship
    // names when the definition is loaded, so a renamed field needs the same name there.
    declaration.toOneRelationship("_shouldSendMidiLabel", &SVInspectorMidiSend::_shouldSendMidiLabel, "GNView")
        .toOneRelationship("_shouldSendMidiButton", &SVInspectorMidiSend::_shouldSendMidiButton, "GNControl")
        .toOneRelationship("_midiSendChannelField", &SVInspectorMidiSend::_midiSendChannelField, "GNControl")
        .toOneRelationship("_midiSendPortIdentifierPopup", &SVInspectorMidiSend::_midiSendPortIdentifierPopup,
            "GNControl")
        .toOneRelationship("_velocityMapView", &SVInspectorMidiSend::_velocityMapView, "GNView")
        .toOneRelationship("_shouldUsePitchBendLabel", &SVInspectorMidiSend::_shouldUsePitchBendLabel, "GNView")
        .toOneRelationship("_shouldUsePitchBendButton", &SVInspectorMidiSend::_shouldUsePitchBendButton, "GNControl")
        .toOneRelationship("_pitchBendRangeField", &SVInspectorMidiSend::_pitchBendRangeField, "GNControl")
        .toOneRelationship("_pitchBendModePopup", &SVInspectorMidiSend::_pitchBendModePopup, "GNControl")
        .toOneRelationship("_shouldUseEnvelopeLabel", &SVInspectorMidiSend::_shouldUseEnvelopeLabel, "GNView")
        .toOneRelationship("_shouldUseEnvelopeButton", &SVInspectorMidiSend::_shouldUseEnvelopeButton, "GNControl")
        .toOneRelationship("_envelopeCtrlNumField", &SVInspectorMidiSend::_envelopeCtrlNumField, "GNControl")
        .toOneRelationship("_startEnvelopeFactorSlider", &SVInspectorMidiSend::_startEnvelopeFactorSlider,
            "GNControl")
        .toOneRelationship("_envelopeMapView", &SVInspectorMidiSend::_envelopeMapView, "GNView");
}

namespace {

// initObject() registers for these names and handleNotification() compares against them, so a name
// added here is both observed and answered with a full refresh.
constexpr const char* kDeviceNotifications[] = { "GNMidiPortDefaultConfigurationChangedNotification",
    "GNAudioMixerInstrumentTracksDidChangedNotification", "GNReWireHasBusChangesNotification" };

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Puts a whole number from 0 up into the middle of its unit interval, so that cutting off the
// fraction gives it back even after a small float error: 3 travels as 3.5, and a switch as 0.5 or
// 1.5.
float halfUp(int32_t value)
{
    return static_cast<float>(value) + 0.5f;
}

// Packs a map as low limit, high limit and power, in that order, which is also the order showMap()
// takes. A null view or one of another class gives 0, 1 and 1.
GNList* mapValues(GNView* view)
{
    auto* map = dynamic_cast<SVValueMapView*>(view);
    GNList* values = GNList::create();
    values->addObject(GNNumber::createWithFloat(map ? static_cast<float>(map->getLowLimit()) : 0));
    values->addObject(GNNumber::createWithFloat(map ? static_cast<float>(map->getHighLimit()) : 1));
    values->addObject(GNNumber::createWithFloat(map ? static_cast<float>(map->getPower()) : 1));
    return values;
}

void showMap(GNView* view, float low, float high, float power)
{
    if (auto* map = dynamic_cast<SVValueMapView*>(view))
        map->setValues(low, high, power);
}

} // namespace

// Observing begins with the object and not with its view, so a notification can arrive before
// createView(). refresh() does nothing then, because it checks hasView().
void SVInspectorMidiSend::initObject()
{
    SVInspector::initObject();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    for (const char* name : kDeviceNotifications)
        center->addObserver(this, str(name), nullptr);
}

void SVInspectorMidiSend::releaseObjects()
{
    _shouldSendMidiLabel.reset();
    _shouldSendMidiButton.reset();
    _midiSendChannelField.reset();
    _midiSendPortIdentifierPopup.reset();
    _velocityMapView.reset();
    _shouldUsePitchBendLabel.reset();
    _shouldUsePitchBendButton.reset();
    _pitchBendRangeField.reset();
    _pitchBendModePopup.reset();
    _shouldUseEnvelopeLabel.reset();
    _shouldUseEnvelopeButton.reset();
    _envelopeCtrlNumField.reset();
    _startEnvelopeFactorSlider.reset();
    _envelopeMapView.reset();
    _missingReWireIdentifier.reset();
    SVInspector::releaseObjects();
}

void SVInspectorMidiSend::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    // A device notification ends here and does not reach the base class. Other names, and a null
    // notification or name, are passed on to it.
    for (const char* device : kDeviceNotifications) {
        if (name && name->isEqualToCString(device)) {
            // The refresh has to be a full one, because only that fills the pop-up anew from the
            // present ports and tracks.
            refresh(true);
            return;
        }
    }
    SVInspector::handleNotification(notification);
}

void SVInspectorMidiSend::createView()
{
    if (hasView())
        return;
    GNDictionary* names = GNDictionary::create();
    loadViewWithUserInterface(str("InspectorMidiSend"), names);
    // The names kept with the view would hold the inspector itself as the
    // definition's owner: the inspector and they would keep each other.
    names->removeObjectForKey(str("Files Owner"));
    // The pitch-bend modes of the melody's sender, by index: bends on one
    // channel, bends from a fixed key, notes on two channels by turns.
    if (auto* modes = dynamic_cast<GNPopUpButton*>(_pitchBendModePopup.get())) {
        // Items that came with the definition are dropped, so that an item's index is the mode
        // number: refresh() sets the melody's mode as the pop-up's int value and performAction()
        // sends it back, "Two Channels" being 2 and going out as 2.5.
        modes->removeAllItems();
        for (const char* title : { "Per Note", "Fixed Key", "Two Channels" })
            modes->addItemWithTitle(GNGetLocalizedString(title, "AudioToMidi"));
    }
}

int32_t SVInspectorMidiSend::getInspectorType()
{
    return 24;
}

// The field is declared as a plain control, so this is null when no pop-up is connected. The
// methods that fill and select check for that.
GNPopUpButton* SVInspectorMidiSend::getDestinationPopUp() const
{
    return dynamic_cast<GNPopUpButton*>(_midiSendPortIdentifierPopup.get());
}

GNControl* SVInspectorMidiSend::getChannelField() const
{
    return _midiSendChannelField;
}

SVValueMapView* SVInspectorMidiSend::getVelocityMapView() const
{
    return dynamic_cast<SVValueMapView*>(_velocityMapView.get());
}

void SVInspectorMidiSend::performAction(GNAction* action)
{
    if (!getDazuView() || !hasView())
        return;
    if (isActionNamed(action, "SVSetShouldSendMidiAction")) {
        takeValue(action, halfUp(_shouldSendMidiButton->getIntValue()));
    } else if (isActionNamed(action, "SVSetMidiSendChannelAction")) {
        // The field counts channels from 1, the melody from 0. Channel 1 goes out as 0.5 and
        // channel 16 as 15.5, and refresh() adds the 1 again.
        takeValue(action, halfUp(_midiSendChannelField->getIntValue() - 1));
    } else if (isActionNamed(action, "SVSetMidiSendPortIdentifierAction")) {
        GNList* extra = nullptr;
        if (_missingReWireIdentifier) {
            extra = GNList::create();
            extra->addObject(_missingReWireIdentifier);
        }
        takeValue(action, halfUp(_midiSendPortIdentifierPopup->getIntValue()), extra);
    } else if (isActionNamed(action, "SVSetVelocityMapValuesAction")) {
        GNLog("SVSetVelocityMapValuesAction");
        // A map's three numbers travel in the list, so the plain value is just 0.
        takeValue(action, 0, mapValues(_velocityMapView));
    } else if (isActionNamed(action, "SVSetShouldUsePitchBendAction")) {
        takeValue(action, halfUp(_shouldUsePitchBendButton->getIntValue()));
    } else if (isActionNamed(action, "SVSetPitchBendRangeAction")) {
        takeValue(action, halfUp(_pitchBendRangeField->getIntValue()));
    } else if (isActionNamed(action, "SVSetPitchBendModeAction")) {
        takeValue(action, halfUp(_pitchBendModePopup->getIntValue()));
    } else if (isActionNamed(action, "SVSetShouldUseEnvelopeAction")) {
        takeValue(action, halfUp(_shouldUseEnvelopeButton->getIntValue()));
    } else if (isActionNamed(action, "SVSetEnvelopeCtrlNumAction")) {
        takeValue(action, halfUp(_envelopeCtrlNumField->getIntValue()));
    } else if (isActionNamed(action, "SVSetStartEnvelopeFactorAction")) {
        // The factor is a continuous amount and no code, so it goes out as it is, without the
        // added half.
        takeValue(action, _startEnvelopeFactorSlider->getFloatValue());
    } else if (isActionNamed(action, "SVSetEnvelopeMapValuesAction")) {
        takeValue(action, 0, mapValues(_envelopeMapView));
    } else {
        passActionToDazuView(action);
    }
}

// Builds the items in a fixed order: "None" at 0, the output ports, the instrument tracks, then a
// ReWire destination. With two ports and three tracks the first track has index 3, sent as 3.5,
// and the ReWire item has index 6. Leaves the pop-up as it is when there is no current melody.
void SVInspectorMidiSend::fillDestinationPopUp()
{
    GNPopUpButton* popUp = getDestinationPopUp();
    SVDazuView* view = getDazuView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    if (!popUp || !melody)
        return;
    popUp->removeAllItems();
    popUp->addItemWithTitle(GNGetLocalizedString("None", "AudioToMidi"));
    GNList* ports = GNMidiPort::getDestinationPorts();
    for (int32_t i = 0; ports && i < ports->getCount(); ++i)
        popUp->addItemWithTitle(static_cast<GNMidiPort*>(ports->getObjectAtIndex(i))->getName());
    SVArrangement* arrangement = getArrangement();
    GNList* instruments = arrangement ? arrangement->getMixer()->getInstrumentTracks() : nullptr;
    for (int32_t i = 0; instruments && i < instruments->getCount(); ++i) {
        GNString* title = static_cast<GNAudioMixerTrack*>(instruments->getObjectAtIndex(i))->getTitle();
        // A track without a title still gets an item. Skipping it would shift the index of each
        // later item away from its track.
        popUp->addItemWithTitle(title ? title : str(""));
    }
    // No ReWire destinations: the library is absent on this platform. A
    // destination the melody names stays choosable as the last item.
    GNString* reWire = melody->getMidiSendReWireIdentifier();
    if (reWire) {
        _missingReWireIdentifier = reWire;
        popUp->addItemWithTitle(reWire);
    }
}

// Turns the melody's destination into an item title and selects the item that bears it. A port
// goes before an instrument track, and a track before a ReWire destination. It relies on the items
// that fillDestinationPopUp() has just made.
void SVInspectorMidiSend::selectDestination()
{
    GNPopUpButton* popUp = getDestinationPopUp();
    SVMelody* melody = getDazuView() ? getDazuView()->getCurrentMelody() : nullptr;
    if (!popUp || !melody)
        return;
    GNString* wanted = nullptr;
    if (GNString* port = melody->getMidiSendPortIdentifier()) {
        // A port that the melody names but that is no longer present leaves nothing wanted, which
        // selects "None". The track and the ReWire destination are not tried in its place.
        wanted = GNMidiPort::getDestinationPortWithName(port) ? port : nullptr;
    } else if (GNAudioMixerTrack* track = melody->getMidiSendInstrumentTrack()) {
        SVArrangement* arrangement = getArrangement();
        GNList* instruments = arrangement ? arrangement->getMixer()->getInstrumentTracks() : nullptr;
        // The track is looked up by identity, so one that has left the mixer does not count, even
        // if another track now has its title.
        wanted = instruments && instruments->containsObjectIdenticalTo(track) ? track->getTitle() : nullptr;
    } else {
        wanted = melody->getMidiSendReWireIdentifier();
    }
    int32_t index = 0;
    // The search starts behind "None", so a port or track that happens to have that title is found
    // at its own index. Without a match the index stays 0.
    for (int32_t i = 1; wanted && i < popUp->getItemCount(); ++i) {
        GNString* title = popUp->getItemTitleAtIndex(i);
        if (title && title->isEqual(wanted)) {
            index = i;
            break;
        }
    }
    popUp->selectItemAtIndex(index);
}

void SVInspectorMidiSend::refresh(bool full)
{
    SVDazuView* view = getDazuView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    if (!melody || !hasView())
        return;
    if (full) {
        // The order matters: filling removes the old items, and selectDestination() searches the
        // titles of the new ones. A refresh that is not full leaves the pop-up and the channel
        // field untouched.
        fillDestinationPopUp();
        _midiSendChannelField->setIntValue(melody->getMidiSendChannel() + 1);
        selectDestination();
    }
    _shouldSendMidiButton->setIntValue(melody->getShouldSendMidi() ? 1 : 0);
    showMap(_velocityMapView, melody->getVelocityMapLowLimit(), melody->getVelocityMapHighLimit(),
        melody->getVelocityMapPower());
    _shouldUsePitchBendButton->setIntValue(melody->getShouldUsePitchBend() ? 1 : 0);
    _pitchBendRangeField->setIntValue(melody->getPitchBendRange());
    _pitchBendModePopup->setIntValue(melody->getPitchBendMode());
    _shouldUseEnvelopeButton->setIntValue(melody->getShouldUseEnvelope() ? 1 : 0);
    _envelopeCtrlNumField->setIntValue(melody->getEnvelopeCtrlNum());
    _startEnvelopeFactorSlider->setFloatValue(melody->getStartEnvelopeFactor());
    showMap(_envelopeMapView, melody->getEnvelopeMapLowLimit(), melody->getEnvelopeMapHighLimit(),
        melody->getEnvelopeMapPower());
}
