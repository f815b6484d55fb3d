/*
 * Holds one processor in a track's signal path and lets it be swapped while audio runs. The model
 * side configures a processor from the track's format and the mixer's settings, then publishes it
 * through an atomic pointer; the audio side loads that pointer for each call and works on the
 * track's buffers in place. A processor that is stopped, bypassed or unable to work in place is
 * passed over, leaving the signal unchanged. Subclasses choose through observesProcessor whether
 * the processor's changes are forwarded as the slot's own.
 */
#include "GNAudio/GNAudioMixerInsert.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioMixerInsert, GNModelObject)
{
    declaration.version(4)
        .method("_setTrack", &GNAudioMixerInsert::_setTrack)
        .method("setProcessor", &GNAudioMixerInsert::setProcessor)
        .method("setIsBypassing", &GNAudioMixerInsert::setIsBypassing);
}

namespace {

// Archives are keyed by this name, so changing it would cut off the version lookup for existing
// ones.
constexpr const char* kClassName = "GNAudioMixerInsert";

} // namespace

// The plug-in's title, or the empty string: what the slots' log lines name.
const char* GNAudioMixerProcessorDescriptionForLog(GNAudioProcessor* processor)
{
    // A missing processor, description or title each ends in the empty string, so the result can
    // go straight to a %s.
    GNAudioPlugInDescription* description = processor ? processor->getPlugInDescription() : nullptr;
    GNString* title = description ? description->getTitle() : nullptr;
    return title ? title->getCString() : "";
}

GNModelObjectChangeKind* GNAudioMixerInsert::getProcessorChangeKind()
{
    static GNModelObjectChangeKind* const kind = GNModelObjectChangeKind::createWithName("processorChangeKind").detach();
    return kind;
}

GNModelObjectChangeKind* GNAudioMixerInsert::getBypassChangeKind()
{
    static GNModelObjectChangeKind* const kind = GNModelObjectChangeKind::createWithName("bypassChangeKind").detach();
    return kind;
}

GNAudioMixerInsert::GNAudioMixerInsert() = default;
GNAudioMixerInsert::~GNAudioMixerInsert() = default;

void GNAudioMixerInsert::releaseObjects()
{
    // Observation ends before the release, since that release may destroy the processor.
    if (GNAudioProcessor* processor = _processor.exchange(nullptr, std::memory_order_acq_rel)) {
        if (observesProcessor())
            processor->removeChangeObserver(this);
        processor->release();
    }
    _track = nullptr;
    GNModelObject::releaseObjects();
}

bool GNAudioMixerInsert::hasSuperobject()
{
    return _track != nullptr;
}

GNModelObject* GNAudioMixerInsert::getSuperobject()
{
    return _track;
}

void GNAudioMixerInsert::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // Forwards changes of the current processor only. The null test matters for an empty slot,
    // where a null object would otherwise equal the null processor.
    if (object && object == getProcessor())
        didChange(kind);
}

const char* GNAudioMixerInsert::getCannotProcessLine() const
{
    return "Insert effect cannot process input buffers. Ignoring.";
}

// Leaves the processor running only if it supports the track's format; otherwise it stays stopped
// and the audio side skips it. Without a track or mixer nothing is touched. As it may stop the
// processor, no pass may be using it.
void GNAudioMixerInsert::configure(GNAudioProcessor* processor)
{
    GNAudioMixer* mixer = _track ? _track->getMixer() : nullptr;
    if (!processor || !mixer)
        return;
    if (processor->isRunning())
        processor->stop();
    processor->setBufferSize(mixer->getBufferSize());
    processor->setSampleRate(mixer->getSampleRate());
    // One format serves as input and output because the slot overwrites the track's own buffers: a
    // mono track needs mono to mono, a stereo track stereo to stereo.
    const GNAudioChannelFormat format = _track->getChannelFormat();
    if (!processor->supportsChannelFormats(format, format)) {
        GNLog("MixerInsert: %s does not support %s channel format.", GNAudioMixerProcessorDescriptionForLog(processor),
            format == GNAudioMono ? "mono" : "stereo");
        return;
    }
    processor->setInputChannelFormat(format);
    processor->setOutputChannelFormat(format);
    processor->run();
    // Said once, here, rather than by the audio thread every buffer.
    if (!processor->canProcessInPlace())
        GNLog("%s", getCannotProcessLine());
}

void GNAudioMixerInsert::prepareProcessor()
{
    configure(getProcessor());
}

void GNAudioMixerInsert::stopProcessor()
{
    GNAudioProcessor* processor = getProcessor();
    if (processor && processor->isRunning())
        processor->stop();
}

void GNAudioMixerInsert::resetProcessor()
{
    if (GNAudioProcessor* processor = getProcessor())
        processor->reset();
}

// Swaps the processor without undo or notice, which are left to the callers. The order is retain,
// configure, observe, publish, then wait, stop and let go of the old one. Null empties the slot.
void GNAudioMixerInsert::replaceProcessor(GNAudioProcessor* processor)
{
    GNAudioMixer* mixer = _track ? _track->getMixer() : nullptr;
    GNAudioProcessor* old = getProcessor();
    if (processor == old)
        return;
    if (processor) {
        processor->retain();
        // While the mixer is idle the processor is stored as it is, and prepareProcessor
        // configures it later.
        if (mixer && mixer->isRunning())
            configure(processor);
        // Observed only after configure, so that changes announced during the setup aren't
        // forwarded as edits of the slot.
        if (observesProcessor())
            processor->addChangeObserver(this);
    }
    // From here new passes pick up the new processor, so the wait below has only the pass already
    // under way to cover.
    _processor.store(processor, std::memory_order_release);
    if (old) {
        // The pass in progress may still work on it: stopped only after.
        if (mixer)
            mixer->waitForProcessing();
        if (observesProcessor())
            old->removeChangeObserver(this);
        if (old->isRunning())
            old->stop();
        old->autorelease();
    }
}

// The decoder's counterpart of replaceProcessor: it neither configures, waits nor announces, so
// the slot must not yet be in use by the audio thread. Prepare the slot afterwards to start the
// processor.
void GNAudioMixerInsert::adoptDecodedProcessor(GNAudioProcessor* processor)
{
    if (processor) {
        processor->retain();
        if (observesProcessor())
            processor->addChangeObserver(this);
    }
    // The new processor is already retained here, so decoding the one the slot holds doesn't free
    // it.
    if (GNAudioProcessor* old = _processor.exchange(processor, std::memory_order_acq_rel)) {
        if (observesProcessor())
            old->removeChangeObserver(this);
        old->release();
    }
}

void GNAudioMixerInsert::setProcessor(GNAudioProcessor* processor)
{
    replaceProcessor(processor);
    didChange(getProcessorChangeKind());
}

void GNAudioMixerInsert::setIsBypassing(bool bypassing)
{
    // Reads the current state for undo, so it has to precede the store.
    registerUndoWithSelector("setIsBypassing", "vc", isBypassing());
    _bypassing.store(bypassing, std::memory_order_release);
    didChange(getProcessorChangeKind());
}

void GNAudioMixerInsert::_setTrack(GNAudioMixerTrack* track)
{
    _track = track;
}

// Doesn't look at bypassing, so a bypassed processor still works off its queued events instead of
// letting them pile up.
void GNAudioMixerInsert::processQueuedEvents()
{
    GNAudioProcessor* processor = _processor.load(std::memory_order_acquire);
    if (processor && processor->isRunning())
        processor->processQueuedEvents();
}

void GNAudioMixerInsert::processInPlace(float** buffers, int32_t frameCount)
{
    // Loaded once, so the tests and the process call concern the same processor even if another is
    // published in between.
    GNAudioProcessor* processor = _processor.load(std::memory_order_acquire);
    if (!processor || _bypassing.load(std::memory_order_acquire) || !processor->isRunning()
        || !processor->canProcessInPlace())
        return;
    // The same buffers are input and output, which is why canProcessInPlace was required above.
    processor->process(buffers, buffers, frameCount);
}

void GNAudioMixerInsert::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(kClassName, 4);
    // Track, processor, bypassing: initWithCoder relies on this order for version 4.
    coder->encodeObjectReference(_track);
    GNAudioProcessor::encodeProcessorWithCoder(getProcessor(), coder);
    coder->encodeBool(isBypassing());
}

void GNAudioMixerInsert::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version > 4) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNAudioMixerInsert: archive version %d is newer than this program reads (4).", version));
        return;
    }
    _track = dynamic_cast<GNAudioMixerTrack*>(coder->decodeObject());
    // Version 0 holds the processor as a plain object; later versions use the form
    // encodeProcessorWithCoder writes.
    if (version == 0)
        adoptDecodedProcessor(dynamic_cast<GNAudioProcessor*>(coder->decodeObject()));
    else
        adoptDecodedProcessor(GNAudioProcessor::processorWithCoder(coder));
    // Only version 2 has an integer at this place. It is read and dropped to move the coder past
    // it.
    if (version == 2)
        coder->decodeInt();
    // Versions below 4 carry no flag. A version 3 archive ends after the processor, and bypassing
    // keeps its present value.
    if (version >= 4)
        _bypassing.store(coder->decodeBool(), std::memory_order_release);
}
