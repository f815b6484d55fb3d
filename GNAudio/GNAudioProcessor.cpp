/*
 * Renders audio through linked processors by pulling: renderOutput has the input processor fill
 * the source buffers, then runs process on them, while processFromEndOfChain walks to the last
 * processor and pulls from there. Sample rate, buffer size and channel formats are set while
 * stopped, because run allocates buffers from them; startChain and stopChain cover the whole
 * chain. Events enter through addEvent, are taken by processQueuedEvents and return through a
 * second list, so rendering releases none. Observers poll byte flags for changed parameters.
 * Archives hold the values themselves or, for plug-ins, an identifier and a state.
 */
#include "GNAudio/GNAudioProcessor.h"

#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"

#include <atomic>
#include <cmath>

GN_DEFINE_CLASS(GNAudioProcessor, GNModelObject)
{
    // setSuperobject names this method by the same string when it registers its undo, so the two
    // strings have to change together.
    declaration.method("setSuperobject", &GNAudioProcessor::setSuperobject);
}

namespace {

constexpr GNAudioSampleFormat kEngineFormat = GNAudioSampleFormatFloat32;

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

void GNAudioProcessorConnect(GNAudioProcessor* a, GNAudioProcessor* b)
{
    a->setOutputProcessor(b);
    b->setInputProcessor(a);
}

void GNAudioProcessorDisconnect(GNAudioProcessor* a, GNAudioProcessor* b)
{
    a->setOutputProcessor(nullptr);
    b->setInputProcessor(nullptr);
}

GNAudioProcessor::GNAudioProcessor() = default;

GNAudioProcessor::~GNAudioProcessor()
{
    if (_inputBuffers)
        GNAudioDeleteChannelBuffers(_inputBuffers);
}

void GNAudioProcessor::releaseObjects()
{
    if (_isRunning.load(std::memory_order_acquire))
        GNLog("GNAudioProcessor::releaseObjects(): procesor is still running.");
    // No other thread can reach the processor now: every queued event goes.
    finishEvents(_takenEvents);
    _takenEvents = nullptr;
    _nextTakenEvent = nullptr;
    GNAudioProcessorEvent* queued = _queuedEvents.exchange(nullptr, std::memory_order_acquire);
    finishEvents(queued);
    releaseFinishedEvents();
    _publishedParameterStorages.clear();
    _parameterStorages.reset();
    _inputProcessor.reset();
    _outputProcessor.reset();
    _plugInDescription.reset();
    _bufferEvents.reset();
    GNModelObject::releaseObjects();
}

// --- Ownership ---------------------------------------------------------------

void GNAudioProcessor::setSuperobject(GNModelObject* superobject)
{
    if (superobject == _superobject.get())
        return;
    // The undo entry needs the old superobject, so it is registered before the assignment; the
    // early return above keeps an unchanged value out of the undo history.
    registerUndoWithSelector("setSuperobject", "v@", _superobject.get());
    _superobject = superobject;
}

bool GNAudioProcessor::hasSuperobject()
{
    return _superobject.get() != nullptr;
}

GNModelObject* GNAudioProcessor::getSuperobject()
{
    return _superobject.get();
}

// --- Running ---------------------------------------------------------------

void GNAudioProcessor::run()
{
    if (_isRunning.load(std::memory_order_acquire))
        return;
    // Buffers exist before the flag rises, and the release store pairs with the acquire loads, so
    // a thread that sees the flag set also sees what prepareToRun wrote.
    prepareToRun();
    _isRunning.store(true, std::memory_order_release);
}

void GNAudioProcessor::stop()
{
    if (!_isRunning.load(std::memory_order_acquire))
        return;
    _isRunning.store(false, std::memory_order_release);
    releaseBuffers();
    releaseFinishedEvents();
}

void GNAudioProcessor::prepareToRun()
{
    _processingRangeStart = 0;
    _processingRangeLength = _bufferSize;
    if (needsInputBuffers()) {
        // A second call without releaseBuffers in between replaces the buffers instead of leaking
        // them. They hold _bufferSize frames, the most renderOutput may then be asked for.
        if (_inputBuffers)
            GNAudioDeleteChannelBuffers(_inputBuffers);
        _inputBuffers = GNAudioNewChannelBuffers(kEngineFormat, _bufferSize, _inputChannelFormat);
    }
}

void GNAudioProcessor::releaseBuffers()
{
    if (_inputBuffers) {
        GNAudioDeleteChannelBuffers(_inputBuffers);
        _inputBuffers = nullptr;
    }
}

void GNAudioProcessor::reset() { }

bool GNAudioProcessor::isRunning()
{
    return _isRunning.load(std::memory_order_acquire);
}

void GNAudioProcessor::setSampleRate(double sampleRate)
{
    GN_ASSERT(!_isRunning);
    _sampleRate = sampleRate;
}

double GNAudioProcessor::getSampleRate()
{
    return _sampleRate;
}

// prepareToRun sizes the input buffers from this value; a change while running would leave them at
// the old length, hence the assertion.
void GNAudioProcessor::setBufferSize(int32_t frames)
{
    GN_ASSERT(!_isRunning);
    _bufferSize = frames;
}

int32_t GNAudioProcessor::getBufferSize()
{
    return _bufferSize;
}

void GNAudioProcessor::setInputChannelFormat(GNAudioChannelFormat format)
{
    GN_ASSERT(!_isRunning);
    _inputChannelFormat = format;
}

void GNAudioProcessor::setOutputChannelFormat(GNAudioChannelFormat format)
{
    GN_ASSERT(!_isRunning);
    _outputChannelFormat = format;
}

bool GNAudioProcessor::canProcessInPlace()
{
    return false;
}

// Accepts at most two inputs and one or two outputs: 0 to 2 and 1 to 2 pass, 4 to 2 fails on the
// inputs, 2 to 0 on the outputs.
bool GNAudioProcessor::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    const int32_t inputs = GNAudioGetChannelCount(input);
    const int32_t outputs = GNAudioGetChannelCount(output);
    return inputs <= 2 && (outputs == 1 || outputs == 2);
}

double GNAudioProcessor::getTailTime()
{
    return 0.0;
}

double GNAudioProcessor::getLatency()
{
    return 0.0;
}

bool GNAudioProcessor::isExternalPlugIn()
{
    return false;
}

GNString* GNAudioProcessor::getName()
{
    GNClassDescription* description = getClassDescription();
    return description ? description->getClassname() : nullptr;
}

// --- Processing --------------------------------------------------------------

void GNAudioProcessor::process(float** inputs, float** outputs, int32_t frameCount)
{
    if (inputs != outputs)
        GNAudioCopyChannels(inputs, _inputChannelFormat, outputs, _outputChannelFormat, frameCount);
}

// One null channel makes the whole output unusable: a stereo processor given a null second pointer
// yields false, and renderOutput returns without pulling its input.
bool GNAudioProcessor::hasOutputBuffers(float** outputs) const noexcept
{
    if (!outputs)
        return false;
    const int32_t outputCount = getOutputChannelCount();
    for (int32_t channel = 0; channel < outputCount; ++channel)
        if (!outputs[channel])
            return false;
    return true;
}

void GNAudioProcessor::renderOutput(float** outputs, int32_t frameCount)
{
    if (!hasOutputBuffers(outputs))
        return;
    // Without input buffers the processor works in place: the input processor writes straight into
    // outputs and process gets the same array twice.
    float** source = _inputBuffers ? _inputBuffers : outputs;
    // Cleared before the input is pulled, because in place the two arrays are one and clearing
    // later would wipe the input. An input processor that writes nothing then leaves silence
    // there.
    GNAudioClearChannels(outputs, kEngineFormat, frameCount, _outputChannelFormat);
    // With no input processor, separate input buffers still hold the previous pass and need
    // clearing; in place, the clearing above already covers them.
    if (_inputProcessor)
        _inputProcessor->renderOutput(source, frameCount);
    else if (source != outputs)
        GNAudioClearChannels(source, kEngineFormat, frameCount, _inputChannelFormat);
    process(source, outputs, frameCount);
}

// Passes the call on until a processor has no output; that one pulls its input into its own
// buffers and processes them there. Called on the first of three, it reaches the third, whose pull
// processes first, second, third. An output processor that does not propagate ends the walk.
void GNAudioProcessor::processFromEndOfChain(int32_t frameCount, double sampleRate,
    GNAudioChannelFormat channelFormat, GNAudioProcessor* sender)
{
    if (!_outputProcessor) {
        if (_inputProcessor && _inputBuffers) {
            _inputProcessor->renderOutput(_inputBuffers, frameCount);
            process(_inputBuffers, _inputBuffers, frameCount);
        }
        return;
    }
    if (_outputProcessor->propagatesProcessing())
        _outputProcessor->processFromEndOfChain(frameCount, sampleRate, channelFormat, sender);
}

// Puts the chain from first to last in front of the list without a lock. A failed exchange reloads
// head, so last is linked anew before the next try. The release order makes the events' fields
// visible to the thread that takes the whole list with an acquire exchange.
void GNAudioProcessor::pushEvents(std::atomic<GNAudioProcessorEvent*>& list, GNAudioProcessorEvent* first,
    GNAudioProcessorEvent* last) noexcept
{
    GNAudioProcessorEvent* head = list.load(std::memory_order_relaxed);
    do {
        last->_nextQueued = head;
    } while (!list.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

// Audio thread: hands a chain of events back to be released elsewhere.
void GNAudioProcessor::finishEvents(GNAudioProcessorEvent* first) noexcept
{
    if (!first)
        return;
    GNAudioProcessorEvent* last = first;
    while (last->_nextQueued)
        last = last->_nextQueued;
    pushEvents(_finishedEvents, first, last);
}

void GNAudioProcessor::releaseFinishedEvents()
{
    GNAudioProcessorEvent* event = _finishedEvents.exchange(nullptr, std::memory_order_acquire);
    while (event) {
        // The link is read and cleared before the flag falls, because addEvent may then queue the
        // event again and write it. Releasing comes last, as it may destroy the event.
        GNAudioProcessorEvent* next = event->_nextQueued;
        event->_nextQueued = nullptr;
        event->_inProcessorQueue.store(false, std::memory_order_release);
        event->release();
        event = next;
    }
}

void GNAudioProcessor::addEvent(GNAudioProcessorEvent* event)
{
    GN_ASSERT(event);
    // Lowers the flags of events the audio side has finished with, so sending the same event again
    // can reuse it instead of making a copy.
    releaseFinishedEvents();
    // The exchange claims the event's single link: one caller finds false and queues the event
    // itself. Sent twice before it is finished, it goes in as the original and one copy.
    if (event->_inProcessorQueue.exchange(true, std::memory_order_acq_rel)) {
        // Its link is in use elsewhere: queue a copy.
        GNAudioProcessorEvent* copy = GNAudioProcessorEvent::allocAndInit().detach();  // released when finished
        copy->_sampleOffset = event->_sampleOffset;
        copy->_midiEvent = event->_midiEvent.get();
        copy->_parameterIndex = event->_parameterIndex;
        copy->_parameterValue = event->_parameterValue;
        copy->_inProcessorQueue.store(true, std::memory_order_relaxed);
        event = copy;
    } else {
        // Balances the release in releaseFinishedEvents, so the caller may let go of the event at
        // once.
        event->retain();
    }
    pushEvents(_queuedEvents, event, event);
}

void GNAudioProcessor::applyParameterEvent(GNAudioProcessorEvent* event)
{
    if (event->isParameterEvent())
        setParameterValue(event->_parameterValue, event->_parameterIndex);
}

// Takes the pending events for one buffer. With _bufferEvents present they are kept for
// getNextTakenEvent; without it their parameter changes still apply, but the chain goes straight
// back.
void GNAudioProcessor::processQueuedEvents()
{
    // Last buffer's queued events are done with.
    finishEvents(_takenEvents);
    _takenEvents = nullptr;
    _nextTakenEvent = nullptr;

    // Everything queued so far, pushed newest first: turned into arrival order.
    // A plain load first spares the common empty buffer a locked exchange.
    GNAudioProcessorEvent* newestFirst = _queuedEvents.load(std::memory_order_relaxed)
        ? _queuedEvents.exchange(nullptr, std::memory_order_acquire)
        : nullptr;
    // Moves one event at a time to the front of taken: pushed as 1, 2, 3 the list reads 3, 2, 1
    // and ends as 1, 2, 3.
    GNAudioProcessorEvent* taken = nullptr;
    while (newestFirst) {
        GNAudioProcessorEvent* next = newestFirst->_nextQueued;
        newestFirst->_nextQueued = taken;
        taken = newestFirst;
        newestFirst = next;
    }
    // Parameter changes are applied in the order they were made, so the last
    // one made is the one that stays.
    for (GNAudioProcessorEvent* event = taken; event; event = event->_nextQueued)
        applyParameterEvent(event);
    if (_bufferEvents) {
        // Queued MIDI events come before the buffer's own.
        _takenEvents = taken;
        _nextTakenEvent = taken;
        // The flag keeps a further call from applying the buffer's parameter events twice. They
        // follow the queued ones, so for the same parameter the buffer's value is the one that
        // stays.
        if (!_bufferParametersApplied) {
            const int32_t count = _bufferEvents->getCount();
            for (int32_t i = 0; i < count; ++i)
                applyParameterEvent(static_cast<GNAudioProcessorEvent*>(_bufferEvents->getObjectAtIndex(i)));
            _bufferParametersApplied = true;
        }
    } else {
        finishEvents(taken);
    }
}

// A queued event returned here still belongs to _takenEvents, which the next processQueuedEvents
// hands back for release; retain it for use beyond the current buffer.
GNAudioProcessorEvent* GNAudioProcessor::getNextTakenEvent()
{
    // Queued events were applied when taken: only their MIDI events remain.
    while (_nextTakenEvent) {
        GNAudioProcessorEvent* event = _nextTakenEvent;
        if (event->isParameterEvent()) {
            _nextTakenEvent = event->_nextQueued;
            continue;
        }
        if (event->_sampleOffset >= _bufferSize)
            return nullptr;
        _nextTakenEvent = event->_nextQueued;
        return event;
    }
    return getNextBufferEvent();
}

void GNAudioProcessor::setProcessingRange(int32_t start, int32_t length)
{
    _processingRangeStart = start;
    _processingRangeLength = length;
}

void GNAudioProcessor::getProcessingRange(int32_t* start, int32_t* length)
{
    if (start)
        *start = _processingRangeStart;
    if (length)
        *length = _processingRangeLength;
}

GNAudioTimeStamp* GNAudioProcessor::getTimeStamp()
{
    return _timeStamp;
}

GNAudioTimeEnvironment* GNAudioProcessor::getTimeEnvironment()
{
    return _timeEnvironment;
}

void GNAudioProcessor::setBypass(bool bypass)
{
    _bypassed.store(bypass, std::memory_order_release);
}

bool GNAudioProcessor::isBypassed()
{
    return _bypassed.load(std::memory_order_acquire);
}

void GNAudioProcessor::setProcessingOffline(bool offline)
{
    _processingOffline.store(offline, std::memory_order_release);
}

// While _followsDeviceOffline is set the shared time manager decides; the value from
// setProcessingOffline is kept but has no effect until the flag falls.
bool GNAudioProcessor::isProcessingOffline()
{
    if (_followsDeviceOffline.load(std::memory_order_acquire))
        return GNAudioTimeManager::getSharedTimeManager()->isProcessingOffline();
    return _processingOffline.load(std::memory_order_acquire);
}

bool GNAudioProcessor::bypassesMixerInput()
{
    return false;
}

void GNAudioProcessor::handleHostMidiEvent(int32_t, int32_t, int32_t, int32_t, int32_t) { }

void GNAudioProcessor::processHostInput(float**, int32_t, int32_t, int32_t, GNAudioTimeStamp*) { }

// --- Parameters ----------------------------------------------------------------

int32_t GNAudioProcessor::getParameterCount()
{
    return 0;
}

void GNAudioProcessor::setParameterValue(float, int32_t index)
{
    notifyParameterObservers(index);
}

float GNAudioProcessor::getParameterValue(int32_t)
{
    return 0.0f;
}

float GNAudioProcessor::getParameterMinValue(int32_t)
{
    return 0.0f;
}

float GNAudioProcessor::getParameterMaxValue(int32_t)
{
    return 1.0f;
}

GNString* GNAudioProcessor::getParameterName(int32_t)
{
    return GNString::getEmptyString();
}

// Formats by parameter type: 1 is a switch where all but zero reads Yes, even 0.3; 2 picks a value
// name; the rest print two decimals, 0.5 as 0.50.
GNString* GNAudioProcessor::getParameterValueString(int32_t index, float value)
{
    switch (getParameterType(index)) {
    case 1: return staticString(value == 0.0f ? "No" : "Yes");
    case 2: {
        // The fraction is cut off: with three names 1.9 gives the second and 3.0 the empty string.
        // A NaN fails both comparisons and ends there too.
        GNList* names = getParameterValueNames(index);
        // The value names an entry only within the list: no conversion of
        // a value beyond the range of an int.
        if (names && value >= 0.0f && value < static_cast<float>(names->getCount())) {
            auto* name = dynamic_cast<GNString*>(names->getObjectAtIndex(static_cast<int32_t>(value)));
            if (name)
                return name;
        }
        return GNString::getEmptyString();
    }
    default: return GNString::createWithFormat("%0.2f", static_cast<double>(value));
    }
}

GNString* GNAudioProcessor::getCurrentParameterValueString(int32_t index)
{
    return getParameterValueString(index, getParameterValue(index));
}

GNString* GNAudioProcessor::getParameterUnit(int32_t)
{
    return GNString::getEmptyString();
}

bool GNAudioProcessor::isParameterAutomatable(int32_t)
{
    return true;
}

int32_t GNAudioProcessor::getParameterType(int32_t)
{
    return 0;
}

GNList* GNAudioProcessor::getParameterValueNames(int32_t)
{
    return nullptr;
}

int32_t GNAudioProcessor::getParameterStorageCount()
{
    return getParameterCount();
}

// Turns the storage into one clear flag byte per parameter, dropping its old content, before
// publishing it, since a notification may write into it at once.
void GNAudioProcessor::addParameterStorage(GNStorage* storage)
{
    GN_ASSERT(storage);
    if (!_parameterStorages)
        _parameterStorages = GNList::allocAndInit();
    storage->removeAllElements();
    storage->setRefersToElements(false);
    storage->setElementSize(1);
    storage->setCount(getParameterStorageCount());
    storage->zeroElements();
    _parameterStorages->addObject(storage);
    // Readers get a separate list, not the one edited here, so an add or remove cannot shift
    // entries under a running notifyParameterObservers.
    GNList* published = GNList::createWithList(_parameterStorages);
    _publishedParameterStorages.replace(published);
}

void GNAudioProcessor::removeParameterStorage(GNStorage* storage)
{
    if (!_parameterStorages)
        return;
    const int32_t index = _parameterStorages->getIndexOfObjectIdenticalTo(storage);
    if (index < 0)
        return;
    _parameterStorages->exchangeObjectsAtIndexes(index, _parameterStorages->getCount() - 1);
    _parameterStorages->removeLastObject();
    GNList* published = GNList::createWithList(_parameterStorages);
    _publishedParameterStorages.replace(published);
    // The storage belongs to its observer again only when no thread can
    // still be writing a flag into it.
    _publishedParameterStorages.waitForReaders();
}

// Sets a byte in each storage instead of calling observers, so the audio thread need not wait for
// them. The reader marks the published list as in use until the method returns, which
// waitForReaders in removeParameterStorage relies on.
void GNAudioProcessor::notifyParameterObservers(int32_t index)
{
    GNAudioSnapshot<GNList>::Reader reader(_publishedParameterStorages);
    GNList* storages = reader.get();
    if (!storages || index < 0)
        return;
    for (int32_t i = storages->getCount() - 1; i >= 0; --i) {
        auto* storage = static_cast<GNStorage*>(storages->getObjectAtIndex(i));
        if (index < storage->getCount())
            std::atomic_ref<uint8_t>(static_cast<uint8_t*>(storage->getBytes())[index])
                .store(1, std::memory_order_release);
    }
}

// Reads and clears the flag in one step, so no change slips in between. A parameter changed twice
// yields true once, then false; the observer fetches the value itself.
bool GNAudioProcessor::takeParameterChange(GNStorage* storage, int32_t index)
{
    if (!storage || index < 0 || index >= storage->getCount())
        return false;
    return std::atomic_ref<uint8_t>(static_cast<uint8_t*>(storage->getBytes())[index])
               .exchange(0, std::memory_order_acq_rel)
        != 0;
}

// Writes the count, then the floats in index order: three parameters give an int 3 and three
// floats. A value is known by its position alone, so renumbering parameters changes what a stored
// state means.
GNData* GNAudioProcessor::createParameterState()
{
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithData(nullptr);
    const int32_t count = getStoredParameterCount();
    stream->writeInt(count);
    for (int32_t i = 0; i < count; ++i)
        stream->writeFloat(getParameterValue(i));
    stream->finishWriting();
    // The data was made autoreleased: it outlives the stream.
    return stream->getData();
}

void GNAudioProcessor::setParameterState(GNData* state)
{
    if (!state)
        return;
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForReadingWithData(state);
    int32_t count = 0;
    // An unreadable count changes nothing, and a stream that ends early leaves the remaining
    // parameters as they were. The count comes from the state, not from getParameterCount.
    if (stream->readInt(&count)) {
        float value;
        for (int32_t i = 0; i < count && stream->readFloat(&value); ++i)
            setParameterValue(value, i);
    }
}

int32_t GNAudioProcessor::getStoredParameterCount()
{
    return getParameterCount();
}

GNString* GNAudioProcessor::getControllerClassname()
{
    // The editor's class registers with the first request, where it is linked.
    static const bool registered = [] {
        if (const GNClassRegistrar* registrar = GNClassRegistrar::find("GNGenericAudioProcessorCtrl"))
            registrar->registerClass();
        return true;
    }();
    (void)registered;
    return staticString("GNGenericAudioProcessorCtrl");
}

// --- Devices -----------------------------------------------------------------

bool GNAudioProcessor::acceptsDeviceInput()
{
    return false;
}

void GNAudioProcessor::processDeviceInput(float**, int32_t, double, GNAudioChannelFormat, GNAudioProcessor*) { }

// --- Chains ----------------------------------------------------------------

void GNAudioProcessor::setOutputProcessor(GNAudioProcessor* processor)
{
    _outputProcessor = processor;
}

GNAudioProcessor* GNAudioProcessor::getOutputProcessor()
{
    return _outputProcessor;
}

void GNAudioProcessor::setInputProcessor(GNAudioProcessor* processor)
{
    _inputProcessor = processor;
}

GNAudioProcessor* GNAudioProcessor::getInputProcessor()
{
    return _inputProcessor;
}

void GNAudioProcessor::disconnectFromNeighbours()
{
    // Local references hold both neighbours while the links are cut from both sides. The
    // neighbours are not joined to each other, so the chain falls in two.
    GNRef<GNAudioProcessor> output = _outputProcessor;
    GNRef<GNAudioProcessor> input = _inputProcessor;
    if (output)
        output->setInputProcessor(nullptr);
    if (input)
        input->setOutputProcessor(nullptr);
    _outputProcessor.reset();
    _inputProcessor.reset();
}

// Working in place takes three things: the ability, an output array from elsewhere and enough
// channels in it. One input to two outputs fits; two to one does not, as the second input has no
// place. The last processor of a propagating chain needs buffers for processFromEndOfChain.
bool GNAudioProcessor::needsInputBuffers()
{
    return !(canProcessInPlace() && (_outputProcessor || !propagatesProcessing())
        && getOutputChannelCount() >= getInputChannelCount());
}

bool GNAudioProcessor::propagatesProcessing()
{
    return _outputProcessor ? _outputProcessor->propagatesProcessing() : true;
}

// Leaves at once when running, as the setters assert a stopped processor. Size and rate are taken
// from origin before run, which allocates from them; a null origin keeps the present ones.
void GNAudioProcessor::willStartInChain(GNAudioProcessor* origin)
{
    if (_isRunning.load(std::memory_order_acquire))
        return;
    if (origin) {
        if (origin->getBufferSize() != _bufferSize)
            setBufferSize(origin->getBufferSize());
        if (origin->getSampleRate() != _sampleRate)
            setSampleRate(origin->getSampleRate());
    }
    run();
}

// Skips the neighbour the call came from, or two neighbours would call each other without end.
// Started at the middle of three, the order is middle, last, first.
void GNAudioProcessor::startChain(GNAudioProcessor* origin, GNAudioProcessor* sender)
{
    willStartInChain(origin);
    if (_outputProcessor && _outputProcessor.get() != sender)
        _outputProcessor->startChain(origin, this);
    if (_inputProcessor && _inputProcessor.get() != sender)
        _inputProcessor->startChain(origin, this);
}

void GNAudioProcessor::didStopInChain(GNAudioProcessor*)
{
    if (_isRunning.load(std::memory_order_acquire))
        stop();
}

// Here the neighbours stop before the processor itself: at the middle of three the order is last,
// first, middle.
void GNAudioProcessor::stopChain(GNAudioProcessor* origin, GNAudioProcessor* sender)
{
    if (_outputProcessor && _outputProcessor.get() != sender)
        _outputProcessor->stopChain(origin, this);
    if (_inputProcessor && _inputProcessor.get() != sender)
        _inputProcessor->stopChain(origin, this);
    didStopInChain(origin);
}

void GNAudioProcessor::willChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind*) { }

void GNAudioProcessor::didChangeConfiguration(GNAudioProcessor*, GNModelObjectChangeKind*) { }

void GNAudioProcessor::propagateWillChangeConfiguration(GNAudioProcessor* origin, GNAudioProcessor* sender,
    GNModelObjectChangeKind* changeKind)
{
    willChangeConfiguration(origin, changeKind);
    if (_outputProcessor && _outputProcessor.get() != sender)
        _outputProcessor->propagateWillChangeConfiguration(origin, this, changeKind);
    if (_inputProcessor && _inputProcessor.get() != sender)
        _inputProcessor->propagateWillChangeConfiguration(origin, this, changeKind);
}

void GNAudioProcessor::propagateDidChangeConfiguration(GNAudioProcessor* origin, GNAudioProcessor* sender,
    GNModelObjectChangeKind* changeKind)
{
    didChangeConfiguration(origin, changeKind);
    if (_outputProcessor && _outputProcessor.get() != sender)
        _outputProcessor->propagateDidChangeConfiguration(origin, this, changeKind);
    if (_inputProcessor && _inputProcessor.get() != sender)
        _inputProcessor->propagateDidChangeConfiguration(origin, this, changeKind);
}

GNList* GNAudioProcessor::getInputChannelDescriptions()
{
    return GNAudioGetChannelDescriptions(_inputChannelFormat);
}

GNList* GNAudioProcessor::getOutputChannelDescriptions()
{
    return GNAudioGetChannelDescriptions(_outputChannelFormat);
}

// --- Plug-ins and archives ---------------------------------------------------

void GNAudioProcessor::setPlugInDescription(GNAudioPlugInDescription* description)
{
    if (_plugInDescription.get() != description)
        _plugInDescription = description;
}

GNAudioPlugInDescription* GNAudioProcessor::getPlugInDescription()
{
    return _plugInDescription;
}

bool GNAudioProcessor::archivesOutputProcessor()
{
    return true;
}

bool GNAudioProcessor::archivesInputProcessor()
{
    return true;
}

bool GNAudioProcessor::archivesParameterValues()
{
    return true;
}

void GNAudioProcessor::encodeWithCoder(GNCoder* coder)
{
    // A plug-in is archived through encodeProcessorWithCoder, which writes its identifier and
    // state; raising before the first write leaves the archive untouched.
    if (_plugInDescription)
        GNException::raiseWithFormat("GNCodingException", "Audio PlugIns cannot be encoded directly.");
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname("GNAudioProcessor", 3);
    // initWithCoder reads in this order: output, input, a bool, the values if it is true, the
    // superobject. A neighbour that is not archived is written as null to keep its place.
    coder->encodeObject(archivesOutputProcessor() ? _outputProcessor.get() : nullptr);
    coder->encodeObject(archivesInputProcessor() ? _inputProcessor.get() : nullptr);
    const bool values = archivesParameterValues();
    coder->encodeBool(values);
    if (values) {
        const int32_t count = getStoredParameterCount();
        coder->encodeInt(count);
        for (int32_t i = 0; i < count; ++i)
            coder->encodeFloat(getParameterValue(i));
    }
    coder->encodeObjectReference(_superobject.get());
}

void GNAudioProcessor::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    int32_t version = coder->getVersionForClassname("GNAudioProcessor");
    // Archives of old mixers recorded the version under the mixer's name only.
    if (version == 0 && coder->getVersionForClassname("GNAudioMixer") == 3)
        version = 3;
    _outputProcessor = dynamic_cast<GNAudioProcessor*>(coder->decodeObject());
    _inputProcessor = dynamic_cast<GNAudioProcessor*>(coder->decodeObject());
    if (coder->decodeBool()) {
        // A damaged count ends where the coder runs out of values.
        const int32_t count = coder->decodeInt();
        for (int32_t i = 0; i < count && !coder->hasFailed(); ++i)
            setParameterValue(coder->decodeFloat(), i);
    }
    // Archives below version 3 hold no superobject here; reading one would take whatever follows
    // in the archive.
    if (version > 2)
        _superobject = dynamic_cast<GNModelObject*>(coder->decodeObject());
}

void GNAudioProcessor::encodeProcessorWithCoder(GNAudioProcessor* processor, GNCoder* coder)
{
    GNAudioPlugInDescription* description = processor ? processor->getPlugInDescription() : nullptr;
    if (!description) {
        coder->encodeObject(nullptr);
        return;
    }
    coder->encodeObject(description->getIdentifier());
    // States are kept in the coder's user info by processor identity, so a processor met twice is
    // asked once and both places get the same data, made immutable before it is shared.
    GNDictionary* userInfo = coder->getUserInfo();
    GNString* key = staticString("parameterStates");
    auto* states = dynamic_cast<GNDictionary*>(userInfo->getObjectForKey(key));
    if (!states) {
        states = GNDictionary::create();
        userInfo->setObjectForKey(states, key);
    }
    auto* state = dynamic_cast<GNData*>(states->getObjectForKeyIdenticalTo(processor));
    if (!state) {
        state = processor->createParameterState();
        state->setImmutable();
        states->setObjectForKeyIdenticalTo(state, processor);
    }
    coder->encodeObject(state);
}

// Null when no processor was encoded, the identifier is unknown or the description cannot create
// one. The registry it asks belongs to the user-interface thread, so this call does too.
GNAudioProcessor* GNAudioProcessor::processorWithCoder(GNCoder* coder)
{
    auto* identifier = dynamic_cast<GNString*>(coder->decodeObject());
    if (!identifier)
        return nullptr;
    GNAudioPlugInDescription* description = GNAudioPlugInDescription::findDescriptionWithIdentifier(identifier);
    GNAudioProcessor* processor = description ? description->createProcessor() : nullptr;
    // Archives with a GNString version below 3 hold a count and plain floats instead of a data
    // object. Both branches read even without a processor, or the next decode would start inside
    // this one's values.
    if (coder->getVersionForClassname("GNString") < 3) {
        const int32_t count = coder->decodeInt();
        for (int32_t i = 0; i < count && !coder->hasFailed(); ++i) {
            const float value = coder->decodeFloat();
            if (processor)
                processor->setParameterValue(value, i);
        }
    } else {
        auto* state = dynamic_cast<GNData*>(coder->decodeObject());
        if (processor && state)
            processor->setParameterState(state);
    }
    if (processor)
        processor->awakeFromCoder(coder);
    return processor;
}
