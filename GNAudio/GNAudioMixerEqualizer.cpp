/*
 * Adapts the insert slot to equalizers. setProcessor wraps the base's replaceProcessor, which does
 * the actual swap and the wait for the audio thread, in undo and superobject links. Archiving
 * bypasses the insert's own encode and decode, so the two methods here have to match each other,
 * not the base.
 */
#include "GNAudio/GNAudioMixerEqualizer.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioMixerEqualizer, GNAudioMixerInsert)
{
    declaration.version(2).method("setProcessor", &GNAudioMixerEqualizer::setProcessor);
}

namespace {

constexpr const char* kClassName = "GNAudioMixerEqualizer";
constexpr int32_t kClassVersion = 2;

} // namespace

GNAudioMixerEqualizer::GNAudioMixerEqualizer() = default;
GNAudioMixerEqualizer::~GNAudioMixerEqualizer() = default;

const char* GNAudioMixerEqualizer::getCannotProcessLine() const
{
    return "EQ cannot process input buffers. Ignoring.";
}

void GNAudioMixerEqualizer::setProcessor(GNAudioProcessor* processor)
{
    GNAudioProcessor* old = getProcessor();
    if (processor == old)
        return;
    // Takes the old processor before the swap, so undoing comes back through this method and
    // restores the links too.
    registerUndoWithSelector("setProcessor", "v@", static_cast<GNObject*>(old));
    if (old)
        old->setSuperobject(nullptr);
    if (processor)
        processor->setSuperobject(this);
    replaceProcessor(processor);
    didChange(getProcessorChangeKind());
}

void GNAudioMixerEqualizer::encodeWithCoder(GNCoder* coder)
{
    // The slot's own fields only: the insert's are not written, so they are
    // not read either.
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObjectReference(getTrack());
    coder->encodeObject(getProcessor());
    coder->encodeBool(isBypassing());
}

void GNAudioMixerEqualizer::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(kClassName);
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "GNAudioMixerEqualizer: archive version %d is newer than this program reads (2).", version));
        return;
    }
    // A version 0 archive is read no further, which leaves track and processor as they were.
    if (version < 1)
        return;
    setTrackDirectly(dynamic_cast<GNAudioMixerTrack*>(coder->decodeObject()));
    adoptDecodedProcessor(dynamic_cast<GNAudioProcessor*>(coder->decodeObject()));
    // Version 1 ends after the processor, so bypassing keeps its present value.
    if (version >= 2)
        setBypassingDirectly(coder->decodeBool());
}
