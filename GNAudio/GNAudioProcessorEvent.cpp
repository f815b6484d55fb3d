/*
 * Builds the events a processor reads, each carrying either a MIDI event or a parameter change.
 * The two setters can switch an object from one kind to the other: each clears the mark of the
 * other kind, which is the MIDI reference or the index -1, so the kinds never overlap.
 */
#include "GNAudio/GNAudioProcessorEvent.h"

#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(GNAudioProcessorEvent, GNObject) { }

GNAudioProcessorEvent::GNAudioProcessorEvent() = default;
GNAudioProcessorEvent::~GNAudioProcessorEvent() = default;

GNAudioProcessorEvent* GNAudioProcessorEvent::eventWithMidiEvent(GNMidiEvent* midiEvent, int32_t sampleOffset)
{
    GNAudioProcessorEvent* event = GNAudioProcessorEvent::create();
    event->setMidiEvent(midiEvent, sampleOffset);
    return event;
}

GNAudioProcessorEvent* GNAudioProcessorEvent::eventWithParameter(int32_t index, float value, int32_t sampleOffset)
{
    GNAudioProcessorEvent* event = GNAudioProcessorEvent::create();
    event->setParameter(index, value, sampleOffset);
    return event;
}

void GNAudioProcessorEvent::initObject()
{
    GNObject::initObject();
    _parameterIndex = -1;
}

void GNAudioProcessorEvent::releaseObjects()
{
    _midiEvent.reset();
    GNObject::releaseObjects();
}

void GNAudioProcessorEvent::setMidiEvent(GNMidiEvent* midiEvent, int32_t sampleOffset)
{
    GN_ASSERT_TEXT(midiEvent, "event");
    _midiEvent = midiEvent;
    // An event reused for MIDI must stop answering as a parameter event; the old value stays
    // stored, but its getter now raises.
    _parameterIndex = -1;
    _sampleOffset = sampleOffset;
}

void GNAudioProcessorEvent::setParameter(int32_t index, float value, int32_t sampleOffset)
{
    // Since -1 marks "no parameter", storing it would leave an event of neither kind.
    GN_ASSERT_TEXT(index != -1, "parameterIndex != -1");
    _midiEvent.reset();
    _parameterIndex = index;
    _parameterValue = value;
    _sampleOffset = sampleOffset;
}

int32_t GNAudioProcessorEvent::getParameterIndex()
{
    GN_ASSERT(_parameterIndex != -1);
    return _parameterIndex;
}

float GNAudioProcessorEvent::getParameterValue()
{
    GN_ASSERT(_parameterIndex != -1);
    return _parameterValue;
}
