#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;
class GNMidiControllerAction;
class GNMidiEvent;
class GNString;

// One control of a generic controller device in one bank: which MIDI event
// the control sends (its event class, channel and note or controller
// number) and what it does in the bank (an action name with its channel
// index, index and value range). The device keeps the event fields equal in
// the mapping at the same position of every bank.
//
// Event classes: 0 control change, 1 note on or off, 2 program change,
// 3 pitch bend (number 0). User-interface thread.
class GNMidiControllerMapping : public GNObject {
    GN_DECLARE_CLASS(GNMidiControllerMapping)
public:
    GNMidiControllerMapping();
    ~GNMidiControllerMapping() override;

    GNString* getTitle() const { return _title; }
    void setTitle(GNString* title);
    int32_t getMidiEventClass() const { return _midiEventClass; }
    void setMidiEventClass(int32_t eventClass) { _midiEventClass = eventClass; }
    int32_t getMidiChannel() const { return _midiChannel; }
    void setMidiChannel(int32_t channel) { _midiChannel = static_cast<char>(channel); }
    int32_t getNoteOrControllerNumber() const { return _noteOrControllerNumber; }
    void setNoteOrControllerNumber(int32_t number) { _noteOrControllerNumber = static_cast<char>(number); }
    // Null or empty: the control does nothing in this bank.
    GNString* getActionName() const { return _actionName; }
    void setActionName(GNString* actionName);
    int32_t getChannelIndex() const { return _channelIndex; }
    void setChannelIndex(int32_t channelIndex) { _channelIndex = channelIndex; }
    int32_t getIndex() const { return _index; }
    void setIndex(int32_t index) { _index = index; }
    float getMinValue() const { return _minValue; }
    void setMinValue(float value) { _minValue = value; }
    float getMaxValue() const { return _maxValue; }
    void setMaxValue(float value) { _maxValue = value; }

    // All nine fields.
    void copyFrom(GNMidiControllerMapping* mapping);
    // The index of the device's event table this mapping answers, or -1
    // when its event fields lie outside the four classes, 16 channels and
    // 128 numbers (a damaged archive may hold anything).
    int32_t getEventKey() const;

    // Autoreleased: the action the event asks for, or null (no action name,
    // another kind of event, or a key release the action does not take).
    // Control change and pitch bend carry "value" scaled onto the range;
    // notes carry "keyPressed"; every action carries "channel" and "index".
    GNMidiControllerAction* createActionForEvent(GNMidiEvent* event);

    // Version 1 of "GNMidiControllerMapping": title, action name, event
    // class, MIDI channel, number, channel index, minimum, maximum, index.
    // Version 0 ends before the index.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _title;
    int32_t _midiEventClass = 0;
    char _midiChannel = 0;
    char _noteOrControllerNumber = 0;
    GNRef<GNString> _actionName;
    int32_t _channelIndex = 0;
    int32_t _index = 0;
    float _minValue = 0.0f;
    float _maxValue = 1.0f;
};
