/*
 * Plays a program's keys as a polyphonic MIDI instrument and hands programs over between the
 * controlling threads and the audio thread. _program is the owning reference, while
 * _renderedProgram is the atomic pointer that rendering reads. Two counters of begun and ended
 * buffers let setProgram() wait until no earlier buffer can still use the old program. Held-key
 * flags decide whether that program must live on for sounding voices. Tempo, parameters and keys
 * are atomics as well, and changes to them are told to parameter observers.
 */
#include "Orvo/OVInstrument.h"

#include "Orvo/OVAuxVoice.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVVoice.h"

#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNSimpleLimiter.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

GN_DEFINE_CLASS(OVInstrument, GNPolyMidiInstrument) { }

namespace {

// Set on the rendering thread between the two halves of setRendering: a
// wait from inside the buffer would wait for itself.
thread_local bool tInsideBuffer = false;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

OVInstrument::OVInstrument()
{
    // The flags are cleared before initObject() runs, because setProgram() there already asks
    // whether any key is held.
    for (std::atomic<bool>& held : _heldKeys)
        held.store(false, std::memory_order_relaxed);
    for (std::atomic<float>& value : _parameterValues)
        value.store(0.0f, std::memory_order_relaxed);
}

void OVInstrument::installInstrumentSettings()
{
    GNFileType::registerFileType(OVProgram::getProgramFileType());
    GNFileType::registerFileType(OVKeyMapping::getKeyMappingFileType());
    SVPlaySegStruct::setPlayMargin(128.0);
    SVReadPlaySwitchesFromPreferences();
}

void OVInstrument::initObject()
{
    GNPolyMidiInstrument::initObject();
    setUsesVoiceBuffers(true);
    // Must exist before setProgram() below, which empties this list whenever no key is held.
    // adopt() takes over the reference from allocAndInit() without adding another.
    _releasedPrograms = GNRef<GNList>::adopt(GNList::allocAndInit());
    GNOwned<OVProgram> program = OVProgram::allocAndInit();
    setProgram(program.get());
    _auxVoice = GNRef<OVAuxVoice>::adopt(OVAuxVoice::allocAndInit());
    _auxVoice->setPhraseInstrument(this);
    for (std::atomic<bool>& held : _heldKeys)
        held.store(false, std::memory_order_relaxed);
    // process() compares the host's tempo with this value, so a host that starts at 120 does not
    // count as a change.
    _hostTempo.store(120.0, std::memory_order_relaxed);
    for (std::atomic<float>& value : _parameterValues)
        value.store(0.0f, std::memory_order_relaxed);
}

void OVInstrument::releaseObjects()
{
    // The preview voice is stopped and loses its pointer to this instrument before the program
    // goes.
    if (_auxVoice) {
        _auxVoice->stop();
        _auxVoice->setPhraseInstrument(nullptr);
    }
    _auxVoice.reset();
    // A buffer that begins after this finds no program, and process() then returns early.
    _renderedProgram.store(nullptr, std::memory_order_seq_cst);
    if (_program)
        _program->setInstrument(nullptr);
    _program.reset();
    _releasedPrograms.reset();
    GNPolyMidiInstrument::releaseObjects();
}

// --- Hand-over ----------------------------------------------------------------------------

void OVInstrument::setRendering(bool rendering) noexcept
{
    // The thread flag is up for as long as the buffer counts as open: set before the begin is
    // counted and cleared after the end is counted. Each true call needs its false call, or the
    // counters stay apart and later waits run into their time limits.
    if (rendering) {
        tInsideBuffer = true;
        _buffersBegun.fetch_add(1, std::memory_order_seq_cst);
    } else {
        _buffersEnded.fetch_add(1, std::memory_order_seq_cst);
        tInsideBuffer = false;
    }
}

bool OVInstrument::isRendering() const noexcept
{
    // Unequal counters mean an open buffer: 5 begun and 4 ended is rendering, 5 and 5 is not.
    return _buffersBegun.load(std::memory_order_seq_cst) != _buffersEnded.load(std::memory_order_seq_cst);
}

// Returns false only when the time runs out. With 8 buffers begun and 7 ended it waits for the
// eighth to end; a ninth that begins meanwhile does not prolong the wait, which a test of
// isRendering() could do without end.
bool OVInstrument::waitUntilNotRendering(double seconds) const
{
    if (tInsideBuffer)
        return true;
    // Every buffer begun so far must end; one that begins later already
    // reads what the caller published before calling.
    const uint64_t begun = _buffersBegun.load(std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (_buffersEnded.load(std::memory_order_seq_cst) < begun) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Waits for a condition that the rendering brings about, and gives up early if no rendering takes
// place. With a stall of 0.5 and a limit of 5 seconds, it returns false after 0.5 if no buffer has
// begun since the call. Once one has, only the 5 seconds count. The condition is tested before the
// clock, so one that already holds returns true even with zero times.
bool OVInstrument::waitForBuffersUntil(bool (*done)(const void* context), const void* context, double stall,
    double seconds) const
{
    // On the rendering thread the condition is asked just once, since no further buffer can begin
    // until this one returns.
    if (tInsideBuffer)
        return done(context);
    const uint64_t begun = _buffersBegun.load(std::memory_order_seq_cst);
    const auto start = std::chrono::steady_clock::now();
    const auto stalled = start + std::chrono::duration<double>(stall);
    const auto deadline = start + std::chrono::duration<double>(seconds);
    while (!done(context)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (now >= stalled && _buffersBegun.load(std::memory_order_seq_cst) == begun))
            return false;
        std::this_thread::yield();
    }
    return true;
}

// --- Program and tempo ----------------------------------------------------------------------

void OVInstrument::setProgram(OVProgram* program)
{
    GN_ASSERT_TEXT(program, "program");
    // The program is made ready before the audio thread can reach it.
    program->setInstrument(this);
    program->prepareProcessors();
    // The instrument's current tempo is handed on, so a change of program does not change the
    // tempo.
    program->setTempoAndAdaptMelodies(getTempo());
    GNRef<OVProgram> old = _program;
    // Setting the program already in place repeats the preparation, the voice mode and the notice,
    // but needs no exchange and no wait.
    if (program != old.get()) {
        _program = program;
        // The store must come before the wait reads the count of begun buffers. The other way
        // round, a buffer could begin in between, pick up the old program and not be waited for.
        _renderedProgram.store(program, std::memory_order_seq_cst);
        // Buffers from here on start keys of the new program; a voice still
        // holding a key of the old one plays on until it is released, so
        // the old program lives on while any key is held.
        waitUntilNotRendering();
        // Programs parked by earlier changes are dropped here, at the first later change that
        // finds no key held; releasing the keys does not drop them by itself.
        if (!isAnyKeyHeld())
            _releasedPrograms->removeAllObjects();
        if (old) {
            if (isAnyKeyHeld())
                _releasedPrograms->addObject(old);
            else
                old->setInstrument(nullptr);
        }
    }
    applyVoiceMode();
    notifyParameterObservers(kParameterIndexProgram);
}

void OVInstrument::applyVoiceMode()
{
    if (!_program)
        return;
    // An unknown mode leaves the instrument's present voice mode as it is.
    switch (_program->getVoiceMode()) {
    case 0:
    case 2:  // the older files' polyphonic mode
        setVoiceMode(VoiceModePolyphonic);
        break;
    case 1:
        setVoiceMode(VoiceModeMonophonic);
        break;
    default:
        break;
    }
}

// Takes the value as given; the typed, increasing and decreasing entries limit it before they call
// this.
void OVInstrument::setTempo(double tempo)
{
    _tempo.store(tempo, std::memory_order_relaxed);
    if (_program)
        _program->setTempoAndAdaptMelodies(tempo);
}

double OVInstrument::takeTypedTempo(double tempo)
{
    // A value that is not a number compares false with both limits and would pass through clamp()
    // unchanged, so it is refused here and the current tempo stays. An infinite value ends at the
    // nearest limit.
    if (std::isnan(tempo))
        return getTempo();
    setTempo(std::clamp(tempo, kLowestTempo, kHighestTempo));
    return getTempo();
}

double OVInstrument::increaseTempo()
{
    // Moves by one whole step and keeps fractions: 120.5 becomes 121.5. Near the top the step is
    // cut to the limit.
    setTempo(std::min(getTempo() + 1.0, kHighestTempo));
    return getTempo();
}

double OVInstrument::decreaseTempo()
{
    setTempo(std::max(getTempo() - 1.0, kLowestTempo));
    return getTempo();
}

// --- Keys ---------------------------------------------------------------------------------

void OVInstrument::queueKey(int32_t key, bool down)
{
    // Tested before the narrowing to eight bits, where key 256 would turn into key 0.
    if (key < 0 || key >= kKeyCount)
        return;
    const auto note = static_cast<uint8_t>(key);
    // The key is only queued here, on channel 0 and with full velocity when pressed; the held flag
    // and the selected key change later, when noteOn() or noteOff() handles the event.
    GNMidiEvent* event = down ? GNMidiEvent::createNoteOn(0, note, 127) : GNMidiEvent::createNoteOff(0, note, 0);
    // Read before the event is added and again after it, so the device gets a span of time in
    // which the queueing took place.
    const double queuedAfter = GNAudioGetTime();
    addEvent(GNAudioProcessorEvent::eventWithMidiEvent(event, 0));
    // The rendering test device lists the key beside its buffers' starts.
    if (GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice())
        rendering->noteQueuedKey(key, down, queuedAfter, GNAudioGetTime());
}

GNAudioDevice* OVInstrument::getPlayingDevice()
{
    // A chain is short (instrument, event mapper, device); the bound keeps
    // a chain joined into a ring from looping.
    GNAudioProcessor* processor = getOutputProcessor();
    // The search starts at this instrument's output, so in a chain with one mapper the device
    // turns up in the second step.
    for (int32_t step = 0; processor && step < 16; ++step) {
        if (auto* device = dynamic_cast<GNAudioDevice*>(processor))
            return device;
        processor = processor->getOutputProcessor();
    }
    return nullptr;
}

bool OVInstrument::isPlayingDeviceRunning()
{
    GNAudioDevice* device = getPlayingDevice();
    // Both ends must run: a running device does not count while this instrument is stopped.
    return device && device->isRunning() && isRunning();
}

bool OVInstrument::isKeyHeld(int32_t key) const noexcept
{
    return key >= 0 && key < kKeyCount && _heldKeys[static_cast<size_t>(key)].load(std::memory_order_relaxed);
}

void OVInstrument::setKeyHeld(int32_t key, bool held) noexcept
{
    if (key >= 0 && key < kKeyCount)
        _heldKeys[static_cast<size_t>(key)].store(held, std::memory_order_relaxed);
}

bool OVInstrument::isAnyKeyHeld() const noexcept
{
    for (const std::atomic<bool>& held : _heldKeys)
        if (held.load(std::memory_order_relaxed))
            return true;
    return false;
}

void OVInstrument::noteOn(GNMidiEvent* event, int32_t offset)
{
    // The mask keeps the key within 0 to 127, whatever the event carries.
    const int32_t key = event->getParameter1() & 0x7F;
    // Set before the voice starts, and cleared in noteOff() only after the base class has handled
    // the release. A program change in between thus sees the key as held and keeps the old
    // program.
    setKeyHeld(key, true);
    _selectedKey.store(key, std::memory_order_relaxed);
    notifyParameterObservers(kParameterIndexKeys);
    // A key still sounding starts again in its own voice, in place.
    if (GNPolyMidiInstrumentVoice* voice = getVoiceForKey(key)) {
        // The return below keeps the base class from giving the same key a second voice.
        voice->clearVoice();
        voice->startNote(key, event->getParameter2(), offset);
        return;
    }
    GNPolyMidiInstrument::noteOn(event, offset);
}

void OVInstrument::noteOff(GNMidiEvent* event, int32_t offset)
{
    GNPolyMidiInstrument::noteOff(event, offset);
    const int32_t key = event->getParameter1() & 0x7F;
    int32_t selected = key;
    // Clears the selection only if this key still has it. Press 60, then 64: releasing 60 leaves
    // 64 selected, and releasing 64 leaves none. The exchange writes the current selection into
    // its first argument when it fails, hence the local copy.
    _selectedKey.compare_exchange_strong(selected, kNoSelectedKey, std::memory_order_relaxed);
    setKeyHeld(key, false);
    notifyParameterObservers(kParameterIndexKeys);
}

// --- Rendering ------------------------------------------------------------------------------

void OVInstrument::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Counted as begun before the base class runs, because the voices it starts and renders read
    // the program. Each way out below has to count the end.
    setRendering(true);
    GNPolyMidiInstrument::process(inputs, outputs, frameCount);
    const int32_t channels = getOutputChannelCount();
    // Read once, so tempo and gain in this buffer come from the same program even if another is
    // published meanwhile.
    OVProgram* program = getRenderedProgram();
    if (channels <= 0 || !outputs || !isRunning() || !program) {
        setRendering(false);
        return;
    }
    GNAudioTimeEnvironment* environment = getTimeEnvironment();
    if (environment && environment->isTempoValid() && program->getFollowsHostTempo()) {
        const double tempo = environment->getTempo();
        // Compared with the last tempo the host gave, not with the one in use. If the host stays
        // at 120 and the user types 100, 100 holds until the host reports another value, such as
        // 121.
        if (!(tempo == _hostTempo.load(std::memory_order_relaxed))) {
            _hostTempo.store(tempo, std::memory_order_relaxed);
            _tempo.store(tempo, std::memory_order_relaxed);
            program->setTempo(tempo);
            notifyParameterObservers(kParameterIndexTempo);
        }
    }
    // Runs before the gain loop, so a preview passes through the same gain and soft clipping as
    // the played keys.
    if (_auxVoice && _auxVoice->isPreviewing())
        _auxVoice->process(inputs, outputs, frameCount);
    const float gain = program->getOutputGain();
    for (int32_t channel = 0; channel < channels; ++channel) {
        float* samples = outputs[channel];
        if (!samples)
            continue;
        // The gain comes before the clipping, so the limiter also shapes peaks that the gain
        // itself produces.
        for (int32_t i = 0; i < frameCount; ++i)
            samples[i] = GNSimpleLimiterSoftClip(samples[i] * gain, kSoftClipKnee);
    }
    setRendering(false);
}

GNOwned<GNPolyMidiInstrumentVoice> OVInstrument::createVoice()
{
    return OVVoice::allocAndInit();
}

void OVInstrument::prepareToRun()
{
    if (_auxVoice) {
        // Stopped first, so that rate, buffer size and channel formats change while the voice is
        // idle; run() then starts it with the new values.
        _auxVoice->stop();
        _auxVoice->setSampleRate(getSampleRate());
        _auxVoice->setBufferSize(getBufferSize());
        _auxVoice->setOutputChannelFormat(getOutputChannelFormat());
        _auxVoice->setInputChannelFormat(0);
        _auxVoice->run();
    }
    if (_program)
        _program->prepareProcessors();
    GNPolyMidiInstrument::prepareToRun();
}

void OVInstrument::releaseBuffers()
{
    // The base class goes first here, the reverse of prepareToRun(), where the preview voice and
    // the program are made ready before it.
    GNPolyMidiInstrument::releaseBuffers();
    if (_auxVoice)
        _auxVoice->stop();
}

// --- Description ----------------------------------------------------------------------------

GNString* OVInstrument::getName()
{
    return str("TesselInstrument");
}

GNString* OVInstrument::getControllerClassname()
{
    // The class is named by text, so renaming it means changing this string too.
    return str("OVProcessorController");
}

bool OVInstrument::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    // A format with the bus bit carries its channel count in the low eight bits; others are
    // compared as they are. The bus bit combined with 16 thus counts as 16. Accepted are no input
    // and 1, 2 or 16 outputs.
    const auto reduce = [](GNAudioChannelFormat format) {
        return (format & GNAudioBusChannelFormatBit) ? (format & 0xFF) : format;
    };
    const GNAudioChannelFormat out = reduce(output);
    return reduce(input) == 0 && (out == 1 || out == 2 || out == 16);
}

GNList* OVInstrument::getOutputChannelDescriptions()
{
    if (getOutputChannelCount() != 16)
        return GNPolyMidiInstrument::getOutputChannelDescriptions();
    GNList* buses = GNList::create();
    // Sixteen channels are shown as eight stereo buses: pair 0 is "Tessel 1-2" and pair 7 is
    // "Tessel 15-16".
    for (int32_t pair = 0; pair < 8; ++pair) {
        GNDictionary* bus = GNDictionary::create();
        bus->setObjectForKey(GNString::createWithFormat("Tessel %d-%d", 2 * pair + 1, 2 * pair + 2), str("name"));
        bus->setObjectForKey(GNNumber::createWithInt(GNAudioStereo), str("channelFormat"));
        buses->addObject(bus);
    }
    return buses;
}

// --- Parameters ------------------------------------------------------------------------------

void OVInstrument::setParameterValue(float value, int32_t index)
{
    // An index out of range is ignored without a notice. The value itself is stored unlimited, and
    // observers hear of it even when it is the same as before.
    if (index < 0 || index >= kParameterCount)
        return;
    _parameterValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    notifyParameterObservers(index);
}

float OVInstrument::getParameterValue(int32_t index)
{
    if (index < 0 || index >= kParameterCount)
        return 0.0f;
    return _parameterValues[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

GNString* OVInstrument::getParameterName(int32_t index)
{
    // Made once, inside a pool of its own, for the life of the process.
    static GNList* names = [] {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        // detach() gives up the handle without releasing the list, so the list outlives both this
        // function and the pool. Names count from 1: index 0 is "Tessel Parameter 1".
        GNList* list = GNList::allocAndInit().detach();
        for (int32_t i = 1; i <= kParameterCount; ++i)
            list->addObject(GNString::createWithFormat("Tessel Parameter %i", i));
        return list;
    }();
    if (index < 0 || index >= names->getCount())
        return nullptr;
    return static_cast<GNString*>(names->getObjectAtIndex(index));
}

// Combines the parameters whose bits are set in the mask: 5 (binary 101) takes parameters 0 and 2.
// An empty mask returns the start value, so callers pass the neutral one: 1 for factors, 0 for
// sums.
float OVInstrument::foldParameters(uint8_t mask, float start, float (*fold)(float, float)) const noexcept
{
    float result = start;
    for (int32_t i = 0; i < kParameterCount; ++i)
        if (mask & (1u << i))
            result = fold(result, _parameterValues[static_cast<size_t>(i)].load(std::memory_order_relaxed));
    return result;
}

float OVInstrument::getVolumeForKey(int32_t key) const noexcept
{
    OVProgram* program = getRenderedProgram();
    // Volumes multiply: two assigned parameters at 0.5 and 0.8 give 0.4, and one at 0 silences the
    // key.
    return program ? foldParameters(program->getVolumeParameterMask(key), 1.0f, [](float a, float v) { return a * v; })
                   : 1.0f;
}

// Each value from 0 to 1 is spread over -1 to 1, with 0.5 in the middle, and the results are
// added. The sum is not limited here: two parameters at 1 give 2.
float OVInstrument::getPanForKey(int32_t key) const noexcept
{
    OVProgram* program = getRenderedProgram();
    return program ? foldParameters(program->getPanParameterMask(key), 0.0f,
                         [](float a, float v) { return a + (2.0f * v - 1.0f); })
                   : 0.0f;
}

// Each parameter spans an octave either way: 0 gives half the pitch, 0.5 leaves it, 1 doubles it.
// Factors multiply, so two parameters at 1 give 4.
float OVInstrument::getPitchFactorForKey(int32_t key) const noexcept
{
    OVProgram* program = getRenderedProgram();
    return program ? foldParameters(program->getPitchParameterMask(key), 1.0f,
                         [](float a, float v) { return a * std::exp2(2.0f * v - 1.0f); })
                   : 1.0f;
}

// Follows the same octave curve as the pitch, but with the key's formant mask, so the two can be
// moved apart.
float OVInstrument::getFormantFactorForKey(int32_t key) const noexcept
{
    OVProgram* program = getRenderedProgram();
    return program ? foldParameters(program->getFormantParameterMask(key), 1.0f,
                         [](float a, float v) { return a * std::exp2(2.0f * v - 1.0f); })
                   : 1.0f;
}

// --- Parameter state ---------------------------------------------------------------------------

GNData* OVInstrument::createParameterState()
{
    if (!_program)
        return nullptr;
    GNList* values = GNList::create();
    for (int32_t i = 0; i < getParameterCount(); ++i)
        values->addObject(GNNumber::createWithFloat(getParameterValue(i)));
    // The values are put into the program's own dictionary, so they travel inside its archive;
    // installProgramWithValues() reads them back under the same key.
    _program->getDictionary()->setObjectForKey(values, str("indexedParameters"));
    return GNArchiver::create()->getDataForRootObject(_program);
}

void OVInstrument::setParameterState(GNData* state)
{
    // Only the classes a program document holds may be created from the
    // data: host presets come from outside.
    GNUnarchiver* reader = GNUnarchiver::create();
    OVProgram::allowProgramClasses(reader);
    reader->setRootClassname("OVProgram");
    GNObject* root = nullptr;
    // Damaged data may raise an exception while it is read. That ends as a null root, just like
    // missing data, and the method then logs and leaves the current program in place.
    GN_DURING
        root = state ? reader->getRootObjectForData(state) : nullptr;
    GN_HANDLER
        root = nullptr;
    GN_ENDHANDLER
    auto* program = dynamic_cast<OVProgram*>(root);
    if (!program) {
        GNLog("OVInstrument::setParameterState(): Not a OVProgram");
        return;
    }
    GNRef<OVProgram> keep(program);
    // The play chains are rebuilt before the installation, since setProgram() prepares the
    // program's processors and then opens it to the audio thread.
    program->rebuildPlayChains();
    installProgramWithValues(program);
}

GNString* OVInstrument::loadProgramDocument(GNFilePath* path)
{
    // The checked reader refuses damaged data, foreign classes and a root
    // that is no program, and logs why.
    OVProgram* program = OVProgram::readDocumentAtPath(path);
    // A failure leaves the playing program untouched and returns a message for the user; null
    // means success.
    if (!program) {
        GNString* name = path ? path->getLastPathComponent() : nullptr;
        return GNString::createWithFormat(
            "The program \"%@\" cannot be loaded: the file is damaged or holds no Tessel program.",
            name ? name : str(""));
    }
    GNRef<OVProgram> keep(program);
    installProgramWithValues(program);
    return nullptr;
}

void OVInstrument::installProgramWithValues(OVProgram* program)
{
    // The program goes in first, so the observers told of each value below already find it in
    // place. A program without a value list leaves the present parameter values standing.
    setProgram(program);
    auto* values = dynamic_cast<GNList*>(program->getDictionary()->getObjectForKey(str("indexedParameters")));
    if (!values)
        return;
    // A shorter list sets only the first parameters and a longer one is cut off. An entry that is
    // no number is passed over, without moving the later ones to other indices.
    for (int32_t i = 0; i < values->getCount() && i < getParameterCount(); ++i)
        if (auto* number = dynamic_cast<GNNumber*>(values->getObjectAtIndex(i)))
            setParameterValue(number->getFloatValue(), i);
}
