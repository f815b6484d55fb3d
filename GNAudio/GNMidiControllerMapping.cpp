/*
 * Turns a matching MIDI event into a named action with arguments, and stores the control's
 * settings in archives. A device finds the mapping through the table index that getEventKey
 * computes, then createActionForEvent builds the action from the event's data and the mapping's
 * range and indexes. The archive methods read and write the same fields in one fixed order, and
 * the range check on the event fields is left to getEventKey.
 */
#include "GNAudio/GNMidiControllerMapping.h"

#include "GNAudio/GNMidiControllerAction.h"
#include "GNAudio/GNMidiControllerDevice.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNMidiControllerMapping, GNObject)
{
    // The same number as kClassVersion below; the two change together.
    declaration.version(1)
        .attribute("_title", &GNMidiControllerMapping::_title, "GNString")
        .attribute("_midiEventClass", &GNMidiControllerMapping::_midiEventClass)
        .attribute("_midiChannel", &GNMidiControllerMapping::_midiChannel)
        .attribute("_noteOrControllerNumber", &GNMidiControllerMapping::_noteOrControllerNumber)
        .attribute("_actionName", &GNMidiControllerMapping::_actionName, "GNString")
        .attribute("_channelIndex", &GNMidiControllerMapping::_channelIndex)
        .attribute("_index", &GNMidiControllerMapping::_index)
        .attribute("_minValue", &GNMidiControllerMapping::_minValue)
        .attribute("_maxValue", &GNMidiControllerMapping::_maxValue);
}

namespace {

constexpr const char* kClassName = "GNMidiControllerMapping";
constexpr int32_t kClassVersion = 1;

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

GNMidiControllerMapping::GNMidiControllerMapping() = default;
GNMidiControllerMapping::~GNMidiControllerMapping() = default;

void GNMidiControllerMapping::releaseObjects()
{
    _title.reset();
    _actionName.reset();
    GNObject::releaseObjects();
}

void GNMidiControllerMapping::setTitle(GNString* title)
{
    _title = title;
}

void GNMidiControllerMapping::setActionName(GNString* actionName)
{
    _actionName = actionName;
}

// The strings are taken over by reference, so both mappings then point at the same title and
// action name objects.
void GNMidiControllerMapping::copyFrom(GNMidiControllerMapping* mapping)
{
    GN_ASSERT(mapping);
    _title = mapping->_title.get();
    _midiEventClass = mapping->_midiEventClass;
    _midiChannel = mapping->_midiChannel;
    _noteOrControllerNumber = mapping->_noteOrControllerNumber;
    _actionName = mapping->_actionName.get();
    _channelIndex = mapping->_channelIndex;
    _index = mapping->_index;
    _minValue = mapping->_minValue;
    _maxValue = mapping->_maxValue;
}

// Channel and class are checked here and a number above 127 is refused by the device's function.
// Example: a pitch bend on channel 1 with a leftover number of 64 answers 3 * 2048 + 1 * 128 + 0 =
// 6272, the same index as with number 0.
int32_t GNMidiControllerMapping::getEventKey() const
{
    if (_midiEventClass < 0 || _midiEventClass > 3 || _midiChannel < 0 || _midiChannel > 15
        || _noteOrControllerNumber < 0)
        return -1;
    // Pitch bend has no number: every mapping of it answers number 0.
    const int32_t number = _midiEventClass == 3 ? 0 : _noteOrControllerNumber;
    return GNMidiControllerDevice::getEventKey(_midiEventClass, _midiChannel, number);
}

// The case is chosen by the mapping's own class, and only the note case asks the event what it is,
// so callers pass an event that has this mapping's key.
GNMidiControllerAction* GNMidiControllerMapping::createActionForEvent(GNMidiEvent* event)
{
    if (!event || !_actionName || _actionName->getLength() == 0)
        return nullptr;
    GNMidiControllerAction* action = nullptr;
    GNDictionary* arguments = nullptr;
    // Run only in the cases that do produce an action; otherwise action stays null and the method
    // answers null.
    auto begin = [&] {
        action = GNMidiControllerAction::createWithName(_actionName);
        arguments = action->getArguments();
    };
    switch (_midiEventClass) {
    case 0:
        begin();
        // Linear from 0..127 onto the range: with -60 to 0, controller value 0 gives -60 and 127
        // gives 0. A minimum above the maximum reverses the control.
        arguments->setObjectForKey(GNNumber::createWithFloat(
                                       _minValue + (_maxValue - _minValue) * (event->getControllerValue() / 127.0f)),
            key("value"));
        break;
    case 1:
        if (event->isNoteOn()) {
            begin();
            // A release becomes an action only when the application's hook says the name takes
            // releases; otherwise a key press acts once.
            arguments->setObjectForKey(GNNumber::createWithBool(true), key("keyPressed"));
        } else if (event->isNoteOff() && GNMidiControllerDevice::isKeyReleaseSensitiveAction(_actionName)) {
            begin();
            arguments->setObjectForKey(GNNumber::createWithBool(false), key("keyPressed"));
        }
        break;
    case 2:
        begin();
        break;
    case 3:
        // The bend is first moved from -1..1 to 0..1, so a wheel at rest (0) gives the middle of
        // the range, 0.5 with the default limits.
        begin();
        arguments->setObjectForKey(
            GNNumber::createWithFloat(_minValue + (_maxValue - _minValue) * ((event->getPitchBend() + 1.0f) * 0.5f)),
            key("value"));
        break;
    default:
        break;
    }
    if (!action)
        return nullptr;
    arguments->setObjectForKey(GNNumber::createWithInt(_channelIndex), key("channel"));
    arguments->setObjectForKey(GNNumber::createWithInt(_index), key("index"));
    return action;
}

void GNMidiControllerMapping::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // The order of the calls is the format and must match initWithCoder. The index comes last
    // because version 0 archives end before it.
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObject(_title);
    coder->encodeObject(_actionName);
    coder->encodeInt(_midiEventClass);
    coder->encodeChar(_midiChannel);
    coder->encodeChar(_noteOrControllerNumber);
    coder->encodeInt(_channelIndex);
    coder->encodeFloat(_minValue);
    coder->encodeFloat(_maxValue);
    coder->encodeInt(_index);
}

void GNMidiControllerMapping::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNMidiControllerMapping: archive version %d is newer than this program reads (1).", version));
        // Nothing has been decoded yet, so the fields keep the values they had.
        return;
    }
    _title = coder->decodeObjectOfClass<GNString>();
    _actionName = coder->decodeObjectOfClass<GNString>();
    _midiEventClass = coder->decodeInt();
    _midiChannel = coder->decodeChar();
    _noteOrControllerNumber = coder->decodeChar();
    _channelIndex = coder->decodeInt();
    _minValue = coder->decodeFloat();
    _maxValue = coder->decodeFloat();
    _index = version >= 1 ? coder->decodeInt() : 0;
}
