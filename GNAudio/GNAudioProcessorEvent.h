#pragma once

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNMidiEvent;

// One event of an audio buffer at a sample offset: a MIDI event, or a change
// of a parameter (index and value). Events reach a processor in the list of
// its buffer's events or queued from another thread (GNAudioProcessor's
// addEvent); the processor reads them on the audio thread.
class GNAudioProcessorEvent : public GNObject {
    GN_DECLARE_CLASS(GNAudioProcessorEvent)
public:
    // Autoreleased.
    static GNAudioProcessorEvent* eventWithMidiEvent(GNMidiEvent* midiEvent, int32_t sampleOffset);
    static GNAudioProcessorEvent* eventWithParameter(int32_t index, float value, int32_t sampleOffset);

    GNAudioProcessorEvent();
    ~GNAudioProcessorEvent() override;

    // Raise "GNAssertionException" for a null event ("event") and for the
    // index -1 ("parameterIndex != -1").
    void setMidiEvent(GNMidiEvent* midiEvent, int32_t sampleOffset);
    void setParameter(int32_t index, float value, int32_t sampleOffset);

    // Audio thread; allocate nothing.
    int32_t getSampleOffset() const noexcept { return _sampleOffset; }
    bool hasMidiEvent() const noexcept { return _midiEvent.get() != nullptr; }
    bool isParameterEvent() const noexcept { return _parameterIndex != -1; }
    // Each raises "GNAssertionException" for an event of the other kind.
    GNMidiEvent* getMidiEvent()
    {
        GN_ASSERT(_midiEvent);
        return _midiEvent.get();
    }
    int32_t getParameterIndex();
    float getParameterValue();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    friend class GNAudioProcessor;

    int32_t _sampleOffset = 0;
    GNRef<GNMidiEvent> _midiEvent;
    int32_t _parameterIndex = -1;
    float _parameterValue = 0.0f;

    // The link of the lock-free lists a processor keeps its queued events in.
    // `_inProcessorQueue` is set from the moment a processor queues the event
    // until it has released it again; the link is valid only meanwhile.
    GNAudioProcessorEvent* _nextQueued = nullptr;
    std::atomic<bool> _inProcessorQueue { false };
};
