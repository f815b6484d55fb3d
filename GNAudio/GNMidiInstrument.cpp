/*
 * Turns the processor events of a buffer into calls on operations that subclasses override, and
 * keeps a table of signal values beside that. process runs dispatchEvents, which takes the events
 * one by one and picks the operation for each. The signal values are a separate path:
 * updateSignals writes them from a list of events, and getSignal and getSignalValue read them. The
 * signal records point into the instrument's own storage, so they must not be used after it is
 * gone.
 */
#include "GNAudio/GNMidiInstrument.h"

#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRuntime.h"

GN_DEFINE_CLASS(GNMidiInstrument, GNAudioProcessor) { }

namespace {
constexpr uint8_t kAllNotesOffController = 123;
}

GNMidiInstrument::GNMidiInstrument() = default;

GNMidiInstrument::~GNMidiInstrument()
{
    GNFree(_parameterSignals);
    GNFree(_parameterValues);
}

void GNMidiInstrument::initObject()
{
    GNAudioProcessor::initObject();
    // The slots are ordered by kind, which lets getSignal use the kind itself as the index for
    // pitch bend and pressure.
    _signals[0] = { GNMidiInstrumentSignal::KindNone, 0, nullptr, 1 };
    _signals[1] = { GNMidiInstrumentSignal::KindPitchBend, 0, &_pitchBend, 1 };
    _signals[2] = { GNMidiInstrumentSignal::KindPressure, 0, &_pressure, 1 };
    for (int32_t i = 0; i < 256; ++i)
        _controllerSignals[i] = { GNMidiInstrumentSignal::KindController, i, &_controllerValues[i], 1 };
    _signals[3] = { GNMidiInstrumentSignal::KindController, 0, &_controllerValues[0], 256 };
    // The count is taken once and sizes both arrays; getSignal and updateSignals check against
    // this stored value.
    _parameterCount = getParameterCount();
    if (_parameterCount > 0) {
        const auto count = static_cast<size_t>(_parameterCount);
        // The memory comes without constructed contents, so the loop below fills each value and
        // record. The values must exist first because the records point at them.
        _parameterValues = static_cast<float*>(GNMalloc(sizeof(float) * count));
        _parameterSignals = static_cast<GNMidiInstrumentSignal*>(GNMalloc(sizeof(GNMidiInstrumentSignal) * count));
        for (int32_t i = 0; i < _parameterCount; ++i) {
            _parameterValues[i] = 0.0f;
            _parameterSignals[i] = { GNMidiInstrumentSignal::KindParameter, i, &_parameterValues[i], 1 };
        }
    }
    _signals[4] = { GNMidiInstrumentSignal::KindParameter, 0, _parameterValues, _parameterCount };
    for (auto& users : _signalUsers)
        users = GNList::allocAndInit();
}

void GNMidiInstrument::releaseObjects()
{
    for (auto& users : _signalUsers)
        users.reset();
    GNAudioProcessor::releaseObjects();
}

// A kind or number out of range gives null. Controller 255 has a record and 256 has none; a
// parameter number must be below the stored count.
GNMidiInstrumentSignal* GNMidiInstrument::getSignal(int32_t kind, int32_t number)
{
    switch (kind) {
    case GNMidiInstrumentSignal::KindPitchBend:
    case GNMidiInstrumentSignal::KindPressure: return number == 0 ? &_signals[kind] : nullptr;
    case GNMidiInstrumentSignal::KindController: return number >= 0 && number < 256 ? &_controllerSignals[number] : nullptr;
    case GNMidiInstrumentSignal::KindParameter:
        return number >= 0 && number < _parameterCount ? &_parameterSignals[number] : nullptr;
    default: return nullptr;
    }
}

// An unknown signal reads as 0, which cannot be told from a signal whose value is 0; getSignal
// tells the two apart.
float GNMidiInstrument::getSignalValue(int32_t kind, int32_t number)
{
    GNMidiInstrumentSignal* signal = getSignal(kind, number);
    return signal && signal->value ? *signal->value : 0.0f;
}

GNList* GNMidiInstrument::getSignalUsers(int32_t kind)
{
    return kind >= 0 && kind < 5 ? _signalUsers[kind].get() : nullptr;
}

// The signal is only checked for null: the events update whichever values they name. Sample
// offsets are not considered, so the last event in the list wins; two events for controller 7
// leave the value of the second.
void GNMidiInstrument::updateSignals(GNMidiInstrumentSignal* signal, GNList* audioProcessorEvents)
{
    GN_ASSERT_TEXT(signal, "signal");
    GN_ASSERT_TEXT(audioProcessorEvents, "audioProcesorEvents");
    const int32_t count = audioProcessorEvents->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* event = static_cast<GNAudioProcessorEvent*>(audioProcessorEvents->getObjectAtIndex(i));
        // Parameter events are finished here, before the MIDI part, which they do not need.
        if (event->isParameterEvent()) {
            GN_ASSERT_TEXT(event->getParameterIndex() < _parameterCount,
                "event->getParameterIndex() < getParameterCount()");
            _parameterValues[event->getParameterIndex()] = event->getParameterValue();
            continue;
        }
        if (!event->hasMidiEvent())
            continue;
        GNMidiEvent* midi = event->getMidiEvent();
        switch (midi->getType()) {
        case 0xA0: _pressure = midi->getPressure(); break;
        case 0xB0: _controllerValues[midi->getControllerNumber()] = midi->getControllerValue(); break;
        case 0xE0: _pitchBend = midi->getPitchBend(); break;
        default: break;
        }
    }
}

// The order of the tests matters: system messages are sorted out first, and notes and controller
// 123 are taken before the rest goes to handleMidiEvent.
void GNMidiInstrument::dispatchEvents(int32_t)
{
    while (GNAudioProcessorEvent* event = getNextBufferEvent()) {
        if (event->isParameterEvent()) {
            handleParameterEvent(event);
            continue;
        }
        GNMidiEvent* midi = event->getMidiEvent();
        const int32_t offset = event->getSampleOffset();
        if (midi->isSystemMessage()) {
            if (midi->isSystemExclusive())
                handleSystemExclusive(midi, offset);
            else
                handleSystemMessage(midi, offset);
        } else if (midi->isNoteOn()) {
            // The mode is read at each note on, so a change can take effect within a buffer.
            // allNotesOff receives the note-on event itself here, so an override must not expect a
            // controller event.
            if (getVoiceMode() == VoiceModeMonophonic)
                allNotesOff(midi, offset);
            noteOn(midi, offset);
        } else if (midi->isNoteOff()) {
            noteOff(midi, offset);
        } else if (midi->getType() == 0xB0 && midi->getControllerNumber() == kAllNotesOffController) {
            allNotesOff(midi, offset);
        } else {
            handleMidiEvent(midi, offset);
        }
    }
}

// With these empty bodies an event is taken and has no effect. Monophonic mode also silences
// nothing until a subclass overrides allNotesOff.
void GNMidiInstrument::handleMidiEvent(GNMidiEvent*, int32_t) { }
void GNMidiInstrument::handleSystemExclusive(GNMidiEvent*, int32_t) { }
void GNMidiInstrument::handleSystemMessage(GNMidiEvent*, int32_t) { }
void GNMidiInstrument::noteOn(GNMidiEvent*, int32_t) { }
void GNMidiInstrument::noteOff(GNMidiEvent*, int32_t) { }
void GNMidiInstrument::allNotesOff(GNMidiEvent*, int32_t) { }

bool GNMidiInstrument::acceptsEvents(GNObject*)
{
    return true;
}

// The value is set when the event is dispatched; its sample offset is not used.
void GNMidiInstrument::handleParameterEvent(GNAudioProcessorEvent* event)
{
    setParameterValue(event->getParameterValue(), event->getParameterIndex());
}

// Writes nothing to the output buffers itself; a subclass that overrides it has to call
// dispatchEvents to keep receiving its events.
void GNMidiInstrument::process(float**, float**, int32_t frameCount)
{
    dispatchEvents(frameCount);
}
