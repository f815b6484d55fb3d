/*
 * Plays one phrase arrangement, or two in alternation, as a preview on a voice that is started
 * without a key. Starting a preview ends the one before, loads the arrangements into two key
 * mappings and makes the first current; each time a mapping reaches its end the voice turns to the
 * other. Rendering and control share the atomic preview flag, current mapping and fade state.
 * Stopping therefore has a fixed order: ask for a fade, wait until a buffer has carried it out,
 * wait for the buffer in progress, and only then take the renderers and mappings away.
 */
#include "Orvo/OVAuxVoice.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"

#include <algorithm>

GN_DEFINE_CLASS(OVAuxVoice, OVVoice) { }

namespace {

// Sizes the local renderer array in setCurrentMapping; of an arrangement with 20 tracks the first
// 16 are handed over.
constexpr int32_t kMaximumPreviewTracks = 16;

} // namespace

void OVAuxVoice::initObject()
{
    OVVoice::initObject();
    _mappingA = GNRef<OVKeyMapping>::adopt(OVKeyMapping::allocAndInit());
    _mappingB = GNRef<OVKeyMapping>::adopt(OVKeyMapping::allocAndInit());
    setNotifiesAtEnd(true);
}

void OVAuxVoice::releaseObjects()
{
    // The flag and the current mapping are cleared before the mappings go, so
    // getPlayingArrangement answers null instead of reaching into a released one.
    _previewing.store(false, std::memory_order_seq_cst);
    _current.store(nullptr, std::memory_order_seq_cst);
    setMapping(nullptr);
    _mappingA.reset();
    _mappingB.reset();
    OVVoice::releaseObjects();
}

void OVAuxVoice::setPhraseInstrument(OVInstrument* instrument)
{
    setInstrument(instrument);
    _mappingA->setOwnerInstrument(instrument);
    _mappingB->setOwnerInstrument(instrument);
}

void OVAuxVoice::waitForBufferInProgress() const
{
    if (OVInstrument* instrument = getPhraseInstrument())
        instrument->waitUntilNotRendering();
}

void OVAuxVoice::playArrangement(SVArrangement* arrangement)
{
    playArrangements(arrangement, nullptr);
}

void OVAuxVoice::playArrangements(SVArrangement* first, SVArrangement* second)
{
    stop();
    setAuditionActive(true);
    OVInstrument* instrument = getPhraseInstrument();
    OVProgram* program = instrument ? instrument->getProgram() : nullptr;
    // Read after stop(), which puts back the gain saved for the preceding preview; read earlier, a
    // gain changed during that preview could be saved as the program's own.
    _savedOutputGain = program ? program->getOutputGain() : 0.0f;
    _mappingA->setArrangement(first);
    _mappingB->setArrangement(second);
    if (!first)
        return;
    // The play data of the adapted and quantized notes now, not in the next
    // idle pass: the voice starts at once, and a pass held back by a busy
    // machine would let the first notes sound as the phrase was recorded.
    SVWaveSegment::updateWaitingSegments();
    // A pair begins at 0 s, a single arrangement at its own sound start time.
    getSongPosition()->setSongTime(second ? 0.0 : first->getSoundStartTime());
    setCurrentMapping(_mappingA);
    GNPolyMidiInstrumentVoice::startNote(kNoKey, 127, 0);
    const double queuedAfter = GNAudioGetTime();
    _previewing.store(true, std::memory_order_seq_cst);
    // The rendering test device lists the start as a key's, under the key
    // the voice plays (none), and the fade (fadeOut) as its release.
    if (GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice())
        rendering->noteQueuedKey(kNoKey, true, queuedAfter, GNAudioGetTime());
}

void OVAuxVoice::fadeOut()
{
    OVInstrument* instrument = getPhraseInstrument();
    if (!instrument)
        return;
    // Taken before the request is stored, so that the two times passed on enclose the moment of
    // the request.
    const double queuedAfter = GNAudioGetTime();
    _fade.store(FadeAsked, std::memory_order_seq_cst);
    if (GNAudioClockedNullDevice* rendering = GNAudioClockedNullDevice::getEnvironmentDevice())
        rendering->noteQueuedKey(kNoKey, false, queuedAfter, GNAudioGetTime());
    // A buffer that was past the voice when asked leaves the fade to the
    // next one; buffers that stop coming for longer than that (a stopped or
    // offline device) mean nothing is heard, and the stop cuts.
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // The longest wait, in seconds: 50 ms plus two buffers. With 512 frames at 44100 Hz that is
    // 0.05 + 1024 / 44100, about 0.073 s.
    const double stall = 0.05 + 2.0 * std::max(getBufferSize(), 1) / rate;
    instrument->waitForBuffersUntil(
        [](const void* voice) {
            return static_cast<const OVAuxVoice*>(voice)->_fade.load(std::memory_order_seq_cst) == Faded;
        },
        this, stall);
}

void OVAuxVoice::process(float** inputs, float** outputs, int32_t frameCount)
{
    if (_fade.load(std::memory_order_acquire) != FadeAsked) {
        OVVoice::process(inputs, outputs, frameCount);
        return;
    }
    // As a released key: the buffer fades out and the voice ends.
    if (isPlaying() && !isReleased())
        releaseNote(0, 0);
    OVVoice::process(inputs, outputs, frameCount);
    // Stored only after the buffer is rendered, since fadeOut takes it as the sign that the fade
    // is complete. It is also stored when no note was playing, which spares the caller the full
    // wait.
    _fade.store(Faded, std::memory_order_release);
}

void OVAuxVoice::stop()
{
    if (isPreviewing())
        fadeOut();
    // The exchange lets the clean-up run once per started preview; a repeated stop() does not
    // write an outdated gain into the program.
    if (_previewing.exchange(false, std::memory_order_seq_cst)) {
        waitForBufferInProgress();
        OVInstrument* instrument = getPhraseInstrument();
        if (OVProgram* program = instrument ? instrument->getProgram() : nullptr)
            program->setOutputGain(_savedOutputGain);
        releaseRenderer();
        GNPolyMidiInstrumentVoice::clearVoice();
        setMapping(nullptr);
        _current.store(nullptr, std::memory_order_seq_cst);
        if (_mappingA)
            _mappingA->setArrangement(nullptr);
        if (_mappingB)
            _mappingB->setArrangement(nullptr);
    }
    // A fade request whose wait ran out would otherwise still stand and release the next preview's
    // note in its first buffer.
    _fade.store(NotFading, std::memory_order_seq_cst);
    OVVoice::stop();
}

SVArrangement* OVAuxVoice::getPlayingArrangement() const
{
    OVKeyMapping* current = _current.load(std::memory_order_seq_cst);
    return isPreviewing() && current ? current->getPlayedArrangement() : nullptr;
}

void OVAuxVoice::setCurrentMapping(OVKeyMapping* mapping) noexcept
{
    setMapping(mapping);
    _current.store(mapping, std::memory_order_seq_cst);
    SVArrangement* arrangement = mapping ? mapping->getPlayedArrangement() : nullptr;
    if (!arrangement) {
        setRenderers(nullptr, 0);
        setRenderer(nullptr);
        return;
    }
    GNList* tracks = arrangement->getTracks();
    const int32_t count = tracks ? tracks->getCount() : 0;
    // With one track or none the list is cleared, so no renderers of the preceding arrangement
    // stay behind.
    if (count > 1) {
        SVSonavireProcessor* renderers[kMaximumPreviewTracks] = {};
        const int32_t used = std::min(count, kMaximumPreviewTracks);
        for (int32_t i = 0; i < used; ++i)
            renderers[i] = static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getRenderer();
        setRenderers(renderers, used);
    } else {
        setRenderers(nullptr, 0);
    }
    startMapping(mapping);
    arrangement->resetTrackProcessors();
}

void OVAuxVoice::didReachEnd()
{
    OVKeyMapping* current = getMapping();
    // With both mappings filled the order is A, B, A and so on. With a single arrangement the
    // other mapping has none, so the current mapping stays null while the preview flag remains
    // set, and stop() still restores the gain.
    OVKeyMapping* next = nullptr;
    if (current && current == _mappingA.get())
        next = _mappingB;
    else if (current && current == _mappingB.get())
        next = _mappingA;
    if (current == _mappingA.get() || current == _mappingB.get()) {
        releaseRenderer();
        setRenderer(nullptr);
        setMapping(nullptr);
        _current.store(nullptr, std::memory_order_seq_cst);
        if (next && next->getPlayedArrangement())
            setCurrentMapping(next);
    }
    // Sent after the switch, so an observer that asks getPlayingArrangement gets the new
    // arrangement, or null at the end.
    if (OVInstrument* instrument = getPhraseInstrument())
        instrument->notifyParameterObservers(OVInstrument::kParameterIndexPreview);
}
