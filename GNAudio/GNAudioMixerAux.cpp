/*
 * Runs one bus effect between the model and the audio thread. A setter or the decoder fills in
 * mixer, gain and effect; prepareAux then allocates the four blocks, starts the effect and raises
 * _prepared, which the audio-side methods test first. For each buffer processAux must come before
 * mixAuxReturn: it gathers the tracks' sends and runs the effect into the return blocks, which
 * mixAuxReturn scales into the output. Effect, gain and the prepared flag cross threads as
 * atomics, while the blocks rely on _prepared for their visibility.
 */
#include "GNAudio/GNAudioMixerAux.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GN_DEFINE_CLASS(GNAudioMixerAux, GNModelObject)
{
    // The undo registrations below refer to methods by these strings, so the two must stay the
    // same.
    declaration.version(1)
        .method("_setMixer", &GNAudioMixerAux::_setMixer)
        .method("setProcessor", &GNAudioMixerAux::setProcessor)
        .method("setGainFloatValue", &GNAudioMixerAux::setGainFloatValue);
}

// Defined in GNAudioMixerInsert.cpp; a change of signature has to be made in both places.
const char* GNAudioMixerProcessorDescriptionForLog(GNAudioProcessor* processor);

namespace {

constexpr const char* kClassName = "GNAudioMixerAux";
// Written by encodeWithCoder and the highest version initWithCoder accepts. Raise it together with
// declaration.version and the number in the error text.
constexpr int32_t kClassVersion = 1;

void clearBlock(float* block, int32_t frameCount) noexcept
{
    if (block)
        std::memset(block, 0, sizeof(float) * static_cast<size_t>(frameCount));
}

// Returns a silent block that the caller must free with GNFree. A count of zero or less still
// yields one float, so a bus without a mixer gets valid pointers; 512 frames take 2048 bytes with
// 4-byte floats.
float* newBlock(int32_t frameCount)
{
    const auto count = static_cast<size_t>(frameCount > 0 ? frameCount : 1);
    auto* block = static_cast<float*>(GNMalloc(sizeof(float) * count));
    std::memset(block, 0, sizeof(float) * count);
    return block;
}

} // namespace

GNModelObjectChangeKind* GNAudioMixerAux::getProcessorChangeKind()
{
    // Created at the first call and the same object from then on, so the pointer identifies the
    // kind.
    static GNModelObjectChangeKind* const kind = GNModelObjectChangeKind::createWithName("processorChangeKind").detach();
    return kind;
}

GNModelObjectChangeKind* GNAudioMixerAux::getGainChangeKind()
{
    static GNModelObjectChangeKind* const kind = GNModelObjectChangeKind::createWithName("gainChangeKind").detach();
    return kind;
}

GNAudioMixerAux::GNAudioMixerAux() = default;

GNAudioMixerAux::~GNAudioMixerAux()
{
    freeBuffers();
}

void GNAudioMixerAux::releaseObjects()
{
    // The exchange below empties the field while taking the pointer, so the bus's reference is
    // given up once even if this runs again.
    freeBuffers();
    if (GNAudioProcessor* processor = _processor.exchange(nullptr, std::memory_order_acq_rel))
        processor->release();
    _mixer = nullptr;
    GNModelObject::releaseObjects();
}

void GNAudioMixerAux::freeBuffers()
{
    // Goes through the members' addresses so that each is nulled as well as freed. releaseObjects,
    // the destructor and prepareAux can therefore follow one another without freeing a block
    // twice.
    for (float** block : { &_sendLeft, &_sendRight, &_returnLeft, &_returnRight }) {
        GNFree(*block);
        *block = nullptr;
    }
}

bool GNAudioMixerAux::hasSuperobject()
{
    return _mixer.get() != nullptr;
}

GNModelObject* GNAudioMixerAux::getSuperobject()
{
    return _mixer.get();
}

void GNAudioMixerAux::_setMixer(GNAudioMixer* mixer)
{
    // Registered before the assignment, while the field still holds the old mixer.
    registerUndoWithSelector("_setMixer", "v@", static_cast<GNObject*>(_mixer.get()));
    _mixer = mixer;
}

// Stops the effect, gives it the mixer's settings and starts it again, so it must not be called on
// an effect the audio thread is working on. If no format fits, the effect stays stopped and
// processAux passes over it.
void GNAudioMixerAux::configure(GNAudioProcessor* processor)
{
    if (!processor || !_mixer)
        return;
    if (processor->isRunning())
        processor->stop();
    processor->setBufferSize(_mixer->getBufferSize());
    processor->setSampleRate(_mixer->getSampleRate());
    // Zero means that no usable input was found. Stereo is tried first; an effect that takes only
    // mono input gets mono, and the output is stereo either way.
    GNAudioChannelFormat input = 0;
    if (processor->supportsChannelFormats(GNAudioStereo, GNAudioStereo))
        input = GNAudioStereo;
    else if (processor->supportsChannelFormats(GNAudioMono, GNAudioStereo))
        input = GNAudioMono;
    if (input == 0) {
        GNLog("MixerAux: %s does not support mono->stereo or stereo->stereo channel format.",
            GNAudioMixerProcessorDescriptionForLog(processor));
        return;
    }
    processor->setInputChannelFormat(input);
    processor->setOutputChannelFormat(GNAudioStereo);
    processor->run();
}

// Retains and configures the new effect before publishing it, then waits out the old one before
// stopping it. With a mixer that isn't running the effect is only stored, and prepareAux
// configures it later.
void GNAudioMixerAux::setProcessor(GNAudioProcessor* processor)
{
    GNAudioProcessor* old = getProcessor();
    // Going on with the same effect would stop the one just published.
    if (processor == old)
        return;
    if (processor) {
        processor->retain();
        if (_mixer && _mixer->isRunning())
            configure(processor);
    }
    // Release pairs with the acquire load in processAux: a pass that sees the new pointer also
    // sees its configured state.
    _processor.store(processor, std::memory_order_release);
    if (old) {
        // The pass in progress may still work on it: stopped only after.
        if (_mixer)
            _mixer->waitForProcessing();
        if (old->isRunning())
            old->stop();
        old->autorelease();
    }
    didChange(getProcessorChangeKind());
}

void GNAudioMixerAux::setGainFloatValue(float gain)
{
    registerUndoOnce("setGainFloatValue", "vf", getGainFloatValue());
    // Relaxed is enough, because no other data is published through the gain.
    _gain.store(gain, std::memory_order_relaxed);
    didChange(getGainChangeKind());
}

void GNAudioMixerAux::prepareAux()
{
    // Lets prepareAux be repeated, for instance after a change of buffer size, without leaking the
    // earlier blocks.
    freeBuffers();
    const int32_t frames = _mixer ? _mixer->getBufferSize() : 0;
    _sendLeft = newBlock(frames);
    _sendRight = newBlock(frames);
    _returnLeft = newBlock(frames);
    _returnRight = newBlock(frames);
    configure(getProcessor());
    // Must stay last: whoever reads true with acquire also sees the four block pointers and the
    // configured effect.
    _prepared.store(true, std::memory_order_release);
}

void GNAudioMixerAux::releaseAux()
{
    // Lowered before anything is torn down, so that a later pass turns back at its first test. It
    // doesn't wait for a pass already under way; the caller has to rule that out.
    _prepared.store(false, std::memory_order_release);
    GNAudioProcessor* processor = getProcessor();
    if (processor && processor->isRunning())
        processor->stop();
    freeBuffers();
}

// frameCount must not exceed the buffer size the mixer had at prepareAux, since the blocks were
// sized from it.
void GNAudioMixerAux::processAux(int32_t index, int32_t frameCount)
{
    if (!_prepared.load(std::memory_order_acquire))
        return;
    // Cleared ahead of the effect test, so that a missing or stopped effect returns silence
    // instead of repeating the previous buffer. The sends need it too, as the tracks mix into
    // them.
    clearBlock(_sendLeft, frameCount);
    clearBlock(_sendRight, frameCount);
    clearBlock(_returnLeft, frameCount);
    clearBlock(_returnRight, frameCount);
    GNAudioProcessor* effect = _processor.load(std::memory_order_acquire);
    if (!effect || !effect->isRunning() || !_mixer)
        return;
    // The effect's input width, passed on so that the tracks mix for one send channel or two, as
    // configure chose.
    const int32_t channels = effect->getInputChannelCount();
    float* sends[2] = { _sendLeft, _sendRight };
    float* returns[2] = { _returnLeft, _returnRight };
    int32_t count = 0;
    GNAudioMixerTrack* const* tracks = _mixer->getProcessingTracks(&count);
    for (int32_t t = 0; t < count; ++t)
        if (tracks[t]->isAuxSendActiveAtIndex(index))
            tracks[t]->mixIntoAux(sends, index, channels, _preFader, frameCount);
    effect->processQueuedEvents();
    effect->process(sends, returns, frameCount);
}

bool GNAudioMixerAux::feedsMainOutChannel(int32_t channel) const noexcept
{
    return _prepared.load(std::memory_order_acquire) && _mixer && _mixer->isMainOutChannel(channel);
}

void GNAudioMixerAux::mixAuxReturn(float* output, int32_t channel, int32_t frameCount) noexcept
{
    if (!_prepared.load(std::memory_order_acquire) || !_mixer)
        return;
    const int32_t mainOut = _mixer->getMainOutChannel();
    // With a main-out pair starting at channel 2, channel 2 takes the left return and channel 3
    // the right; for channel 5 nothing is added.
    const float* source = channel == mainOut ? _returnLeft : channel == mainOut + 1 ? _returnRight : nullptr;
    if (!source)
        return;
    GNAudioAddScaled(output, source, _gain.load(std::memory_order_relaxed), frameCount);
}

void GNAudioMixerAux::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, kClassVersion);
    // The order of fields is the archive format: mixer, gain, effect, pre-fader. initWithCoder
    // must read them in the same order.
    coder->encodeObjectReference(_mixer.get());
    coder->encodeFloat(getGainFloatValue());
    GNAudioProcessor::encodeProcessorWithCoder(getProcessor(), coder);
    coder->encodeBool(_preFader);
}

void GNAudioMixerAux::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    // Stops before any field is read, so the bus keeps the values it had.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNAudioMixerAux: archive version %d is newer than this program reads (1).", version));
        return;
    }
    _mixer = dynamic_cast<GNAudioMixer*>(coder->decodeObject());
    _gain.store(coder->decodeFloat(), std::memory_order_relaxed);
    // Version 0 stored the effect as a plain object; version 1 uses the form
    // encodeProcessorWithCoder writes.
    GNAudioProcessor* processor = version == 0 ? dynamic_cast<GNAudioProcessor*>(coder->decodeObject())
                                               : GNAudioProcessor::processorWithCoder(coder);
    // Retained before the exchange drops the old effect, which keeps the object alive should both
    // be the same.
    if (processor)
        processor->retain();
    if (GNAudioProcessor* old = _processor.exchange(processor, std::memory_order_acq_rel))
        old->release();
    _preFader = coder->decodeBool();
}
