#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioSnapshot.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

class GNAudioPlugInDescription;
class GNAudioProcessorEvent;
class GNAudioTimeEnvironment;
class GNAudioTimeStamp;
class GNCoder;
class GNData;
class GNList;
class GNModelObjectChangeKind;
class GNStorage;
class GNString;

// The base of everything that renders or consumes audio: devices, the
// transport, the mixer and its tracks, effects, plug-ins, instruments and
// their voices. Processors chain through an output and an input neighbour; a
// chain is pulled once per buffer from its device. A processor also carries
// its parameters (by index), its channel formats, buffer size and sample
// rate, the events of the current buffer and the archiving of its state.
//
// Threads. Processing runs on the device's audio thread. The configuration
// (neighbours, formats, sample rate, buffer size, running state) changes on
// the user-interface thread while the processor is stopped or while the
// device holds its processing lock, so the audio thread never meets a change
// half done. Three things cross threads while buffers flow, none with a
// lock: events queued with addEvent (a lock-free list, emptied at the start
// of the next buffer), parameter change flags (bytes written atomically into
// storages registered by observers), and the bypass and offline switches
// (atomic). The audio thread never releases the last reference of a queued
// event: it hands finished events back, and the next addEvent (or stop)
// releases them on its own thread.
class GNAudioProcessor : public GNModelObject {
    GN_DECLARE_CLASS(GNAudioProcessor)
public:
    GNAudioProcessor();
    ~GNAudioProcessor() override;

    // --- Ownership -----------------------------------------------------------
    // Not retained; registers the old owner for undo ("setSuperobject", "v@").
    virtual void setSuperobject(GNModelObject* superobject);
    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;

    // --- Running -------------------------------------------------------------
    // User-interface thread. run prepares (prepareToRun) and then marks the
    // processor running; stop clears the mark and frees the buffers.
    virtual void run();
    virtual void stop();
    // The processing range becomes the whole buffer; the own input buffers
    // are made when needsInputBuffers.
    virtual void prepareToRun();
    virtual void releaseBuffers();
    virtual void reset();
    virtual bool isRunning();

    // Each setter of the running configuration raises "GNAssertionException"
    // ("!_isRunning") while the processor runs.
    virtual void setSampleRate(double sampleRate);
    virtual double getSampleRate();
    virtual void setBufferSize(int32_t frames);
    virtual int32_t getBufferSize();
    void setInputChannelFormat(GNAudioChannelFormat format);
    void setOutputChannelFormat(GNAudioChannelFormat format);
    GNAudioChannelFormat getInputChannelFormat() const { return _inputChannelFormat; }
    GNAudioChannelFormat getOutputChannelFormat() const { return _outputChannelFormat; }
    int32_t getInputChannelCount() const { return GNAudioGetChannelCount(_inputChannelFormat); }
    int32_t getOutputChannelCount() const { return GNAudioGetChannelCount(_outputChannelFormat); }

    virtual bool canProcessInPlace();
    // True when the input counts at most 2 channels and the output 1 or 2.
    virtual bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output);
    virtual double getTailTime();
    virtual double getLatency();
    virtual bool isExternalPlugIn();
    // The name of the processor's class description.
    virtual GNString* getName();

    // --- Processing (audio thread; allocates nothing, takes no lock) ---------
    // Inputs and outputs are arrays of channel buffers of frameCount floats,
    // frameCount never above the buffer size. The base copies the inputs to
    // the outputs (input channels repeat over the output channels) when the
    // arrays differ.
    virtual void process(float** inputs, float** outputs, int32_t frameCount);
    // Pulls the chain into `outputs`: the input processor renders into the
    // own input buffers (or the outputs themselves), then process. Skips a
    // buffer whose output pointers are missing.
    virtual void renderOutput(float** outputs, int32_t frameCount);
    // At the end of a chain, the input processor renders into the own input
    // buffers and process runs in place on them; otherwise the call goes on
    // to the output processor while it propagates processing.
    virtual void processFromEndOfChain(int32_t frameCount, double sampleRate, GNAudioChannelFormat channelFormat,
        GNAudioProcessor* sender);
    // Called by each processor at the start of its buffer: applies the
    // parameter events queued from other threads and those of the buffer's
    // list, in time order; queued MIDI events come first from
    // getNextBufferEvent when the buffer has a list, and are dropped when it
    // has none.
    virtual void processQueuedEvents();
    virtual void setProcessingRange(int32_t start, int32_t length);
    virtual void getProcessingRange(int32_t* start, int32_t* length);
    // Not retained; set per buffer.
    void setTimeStamp(GNAudioTimeStamp* timeStamp) { _timeStamp = timeStamp; }
    void setTimeEnvironment(GNAudioTimeEnvironment* environment) { _timeEnvironment = environment; }
    virtual GNAudioTimeStamp* getTimeStamp();
    virtual GNAudioTimeEnvironment* getTimeEnvironment();
    // The events of the current buffer, in time order. Retains the list and
    // starts reading it anew; the caller keeps its own reference, so that
    // the release of the previous list here is never its last.
    void setBufferEvents(GNList* events)
    {
        if (_bufferEvents.get() != events)
            _bufferEvents = events;
        _nextBufferEventIndex = 0;
        _bufferParametersApplied = false;
        _nextTakenEvent = _takenEvents;
    }
    // The next MIDI event of the buffer, queued ones first; null when none is
    // left or when the next one lies beyond the buffer.
    // Audio thread; allocates nothing. Inline: processors call it once per
    // event.
    GNAudioProcessorEvent* getNextBufferEvent()
    {
        if (_nextTakenEvent)
            return getNextTakenEvent();
        GNList* events = _bufferEvents.get();
        if (!events)
            return nullptr;
        GNAudioProcessorEvent* event
            = findListEvent(events, events->getCount(), _nextBufferEventIndex, _bufferSize, _bufferParametersApplied);
        if (event)
            ++_nextBufferEventIndex;
        return event;
    }
    // Hands `visit` every event getNextBufferEvent would answer, in the same
    // order, and leaves the reading where getNextBufferEvent would. The list's
    // place is kept in locals meanwhile, so that what `visit` writes cannot
    // make the loop read this processor's members anew for every event;
    // `visit` reads no events itself. Audio thread; allocates nothing (as
    // long as `visit` does not).
    template <typename Visit>
    void forEachBufferEvent(Visit&& visit)
    {
        while (_nextTakenEvent) {
            GNAudioProcessorEvent* event = getNextTakenEvent();
            if (!event)
                return;
            visit(event);
        }
        GNList* events = _bufferEvents.get();
        if (!events)
            return;
        const int32_t count = events->getCount();
        const int32_t bufferSize = _bufferSize;
        int32_t index = _nextBufferEventIndex;
        // One loop for each answer of whether parameter events are skipped,
        // so that no event asks it again.
        const auto visitFromIndex = [&](auto skipParameters) {
            while (GNAudioProcessorEvent* event = findListEvent(events, count, index, bufferSize, skipParameters)) {
                visit(event);
                ++index;
            }
        };
        if (_bufferParametersApplied)
            visitFromIndex(std::true_type {});
        else
            visitFromIndex(std::false_type {});
        _nextBufferEventIndex = index;
    }
    // Audio thread too; atomic.
    virtual void setBypass(bool bypass);
    virtual bool isBypassed();
    virtual void setProcessingOffline(bool offline);
    virtual bool isProcessingOffline();
    virtual bool bypassesMixerInput();
    virtual void handleHostMidiEvent(int32_t status, int32_t parameter1, int32_t parameter2, int32_t sampleOffset,
        int32_t target);
    // A host's audio for the tracks recording those input channels, which a
    // client device hands the processor feeding it; the base ignores it.
    // Audio thread; allocates nothing.
    virtual void processHostInput(float** buffers, int32_t frameCount, int32_t channel, int32_t channelCount,
        GNAudioTimeStamp* stamp);

    // --- Events from other threads -------------------------------------------
    // Any thread but the audio thread: queues the event for the next buffer
    // without a lock, after releasing the events the audio thread has
    // finished with. An event already waiting in a processor is queued as a
    // copy.
    void addEvent(GNAudioProcessorEvent* event);

    // --- Parameters ------------------------------------------------------------
    virtual int32_t getParameterCount();
    // The base marks the parameter changed in every registered storage; any
    // thread, the audio thread included.
    virtual void setParameterValue(float value, int32_t index);
    virtual float getParameterValue(int32_t index);
    virtual float getParameterMinValue(int32_t index);
    virtual float getParameterMaxValue(int32_t index);
    virtual GNString* getParameterName(int32_t index);
    // Type 1: "No" for 0, else "Yes"; type 2: the value's name; otherwise the
    // value with two decimals.
    virtual GNString* getParameterValueString(int32_t index, float value);
    virtual GNString* getCurrentParameterValueString(int32_t index);
    virtual GNString* getParameterUnit(int32_t index);
    virtual bool isParameterAutomatable(int32_t index);
    // 0 continuous, 1 a switch, 2 a choice from getParameterValueNames.
    virtual int32_t getParameterType(int32_t index);
    virtual GNList* getParameterValueNames(int32_t index);
    // Change flags for observers (user-interface thread): the storage becomes
    // one zeroed byte per parameter, set to 1 by the processor when a
    // parameter changes. The observer reads and clears a flag with
    // takeParameterChange; it registers a storage with one processor at a
    // time and must not resize it while registered.
    // Removing waits, yielding, until the audio thread can no longer write
    // into the storage.
    virtual void addParameterStorage(GNStorage* storage);
    virtual void removeParameterStorage(GNStorage* storage);
    virtual int32_t getParameterStorageCount();
    // Any thread; allocates nothing.
    void notifyParameterObservers(int32_t index);
    // Whether the flag of the parameter was set, clearing it.
    static bool takeParameterChange(GNStorage* storage, int32_t index);

    // Autoreleased: the stored parameter count and every value, as a typed
    // stream.
    virtual GNData* createParameterState();
    // Sets the parameters from such data, stopping at the first value that
    // cannot be read.
    virtual void setParameterState(GNData* state);
    // "GNGenericAudioProcessorCtrl", the generic parameter editor.
    virtual GNString* getControllerClassname();

    // --- Devices ---------------------------------------------------------------
    virtual bool acceptsDeviceInput();
    virtual void processDeviceInput(float** inputBuffers, int32_t frameCount, double sampleRate,
        GNAudioChannelFormat channelFormat, GNAudioProcessor* device);

    // --- Chains ----------------------------------------------------------------
    // Retain the new neighbour, release the old.
    virtual void setOutputProcessor(GNAudioProcessor* processor);
    virtual GNAudioProcessor* getOutputProcessor();
    virtual void setInputProcessor(GNAudioProcessor* processor);
    virtual GNAudioProcessor* getInputProcessor();
    // Tells both neighbours to drop this processor and releases both links.
    void disconnectFromNeighbours();
    virtual bool needsInputBuffers();
    // The output processor's answer; true without one.
    virtual bool propagatesProcessing();
    // The origin is the device that starts or stops the chain; the call goes
    // on to both neighbours except the one it came from.
    virtual void willStartInChain(GNAudioProcessor* origin);
    virtual void startChain(GNAudioProcessor* origin, GNAudioProcessor* sender);
    virtual void didStopInChain(GNAudioProcessor* origin);
    virtual void stopChain(GNAudioProcessor* origin, GNAudioProcessor* sender);
    virtual void willChangeConfiguration(GNAudioProcessor* origin, GNModelObjectChangeKind* changeKind);
    virtual void didChangeConfiguration(GNAudioProcessor* origin, GNModelObjectChangeKind* changeKind);
    virtual void propagateWillChangeConfiguration(GNAudioProcessor* origin, GNAudioProcessor* sender,
        GNModelObjectChangeKind* changeKind);
    virtual void propagateDidChangeConfiguration(GNAudioProcessor* origin, GNAudioProcessor* sender,
        GNModelObjectChangeKind* changeKind);
    virtual GNList* getInputChannelDescriptions();
    virtual GNList* getOutputChannelDescriptions();

    // --- Plug-ins and archives ----------------------------------------------
    // Retained.
    void setPlugInDescription(GNAudioPlugInDescription* description);
    GNAudioPlugInDescription* getPlugInDescription();
    virtual bool archivesOutputProcessor();
    virtual bool archivesInputProcessor();
    virtual bool archivesParameterValues();
    // Version 3 of "GNAudioProcessor": the output and input processors, the
    // parameter values and the superobject. A plug-in processor is refused
    // with "GNCodingException".
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // How mixer tracks, aux buses and inserts archive their plug-ins: the
    // description's identifier and the parameter state (captured once per
    // processor and archive), or null for a built-in processor.
    static void encodeProcessorWithCoder(GNAudioProcessor* processor, GNCoder* coder);
    // Autoreleased; null for null or an unknown identifier.
    static GNAudioProcessor* processorWithCoder(GNCoder* coder);

protected:
    void releaseObjects() override;

    float** getInputBuffers() const { return _inputBuffers; }
    // Whether renderOutput renders into `outputs`: it skips a buffer whose
    // array or any output channel's pointer is missing. Audio thread.
    bool hasOutputBuffers(float** outputs) const noexcept;
    // How many parameter values parameter states and archives keep: the
    // parameter count, unless a processor keeps settings that its generic
    // parameters do not show.
    virtual int32_t getStoredParameterCount();

private:
    // The lock-free lists of queued events.
    static void pushEvents(std::atomic<GNAudioProcessorEvent*>& list, GNAudioProcessorEvent* first,
        GNAudioProcessorEvent* last) noexcept;
    void finishEvents(GNAudioProcessorEvent* first) noexcept;
    void releaseFinishedEvents();
    void applyParameterEvent(GNAudioProcessorEvent* event);
    // getNextBufferEvent while queued events are left: theirs first, then
    // the list's.
    GNAudioProcessorEvent* getNextTakenEvent();
    // The list's next MIDI or unapplied parameter event from `index` on, with
    // `index` left on it; null, with `index` on the first event beyond the
    // buffer or at the end, when there is none. Skipped parameter events are
    // passed. Audio thread; allocates nothing.
    static GNAudioProcessorEvent* findListEvent(GNList* events, int32_t count, int32_t& index, int32_t bufferSize,
        bool skipParameters)
    {
        for (; index < count; ++index) {
            auto* event = static_cast<GNAudioProcessorEvent*>(events->getObjectAtIndex(index));
            if (skipParameters && event->isParameterEvent())
                continue;
            return event->_sampleOffset >= bufferSize ? nullptr : event;
        }
        return nullptr;
    }

    GNRef<GNAudioProcessor> _outputProcessor;
    GNRef<GNAudioProcessor> _inputProcessor;
    GNAudioTimeEnvironment* _timeEnvironment = nullptr;
    GNAudioTimeStamp* _timeStamp = nullptr;
    // Not retained: the owner (an arrangement, a mixer). Weak, so that an
    // owner freed first, or an archive naming an object nobody keeps, leaves
    // no dangling pointer for the walk to the root object.
    GNWeak<GNModelObject> _superobject;
    float** _inputBuffers = nullptr;
    std::atomic<bool> _isRunning { false };
    int32_t _bufferSize = 0;
    double _sampleRate = 0.0;
    GNAudioChannelFormat _inputChannelFormat = 0;
    GNAudioChannelFormat _outputChannelFormat = 0;
    GNRef<GNAudioPlugInDescription> _plugInDescription;

    // The current buffer's events (audio thread).
    GNRef<GNList> _bufferEvents;
    int32_t _nextBufferEventIndex = 0;
    bool _bufferParametersApplied = false;  // the list's parameter events are done
    GNAudioProcessorEvent* _takenEvents = nullptr;  // queued events of this buffer, in arrival order
    GNAudioProcessorEvent* _nextTakenEvent = nullptr;
    // Pushed by any thread, emptied by the audio thread.
    std::atomic<GNAudioProcessorEvent*> _queuedEvents { nullptr };
    // Pushed by the audio thread, released by the others.
    std::atomic<GNAudioProcessorEvent*> _finishedEvents { nullptr };

    int32_t _processingRangeStart = 0;
    int32_t _processingRangeLength = 0;
    // The observers' storages (user-interface thread) and the copy the
    // processing threads walk.
    GNRef<GNList> _parameterStorages;
    GNAudioSnapshot<GNList> _publishedParameterStorages;
    std::atomic<bool> _bypassed { false };
    std::atomic<bool> _processingOffline { false };
    std::atomic<bool> _followsDeviceOffline { true };
};

// b becomes the output processor of a, and a the input processor of b.
void GNAudioProcessorConnect(GNAudioProcessor* a, GNAudioProcessor* b);
void GNAudioProcessorDisconnect(GNAudioProcessor* a, GNAudioProcessor* b);
