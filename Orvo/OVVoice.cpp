/*
 * Plays a key's phrase through its track renderer and shapes the sound with gain, pan, loop and
 * release. startNote looks up the mapping, sets the first gains and, through startMapping, binds
 * the renderer to the voice's own play settings; process then runs renderStretch for each buffer
 * until clearVoice hands the renderer back. In renderStretch the order counts: transport and
 * settings come before renderPhrase, the loop crossfade works on the raw sound, and gains, release
 * fade and recording follow. The user-interface thread can replace or prepare the phrase again
 * meanwhile, so the arrangement and its generation are read anew for each buffer.
 */
#include "Orvo/OVVoice.h"

#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTrack.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(OVVoice, GNPolyMidiInstrumentVoice) { }

namespace {

// Shared by all voices. Relaxed order is enough because no other data is published through these
// two, but a reader may see a new flag together with an old gain.
std::atomic<bool> gAuditionActive { false };
std::atomic<float> gAuditionGain { 1.0f };

constexpr int32_t kMaximumChannels = 16;

// Null when there is no arrangement, no track, or no renderer on the first track; startNote takes
// each of these as a key that plays nothing.
SVSonavireProcessor* firstRenderer(SVArrangement* arrangement) noexcept
{
    GNList* tracks = arrangement ? arrangement->getTracks() : nullptr;
    if (!tracks || tracks->getCount() == 0)
        return nullptr;
    return static_cast<SVTrack*>(tracks->getObjectAtIndex(0))->getRenderer();
}

// Leaves *seconds as it was when the stamp is missing or invalid, so the caller's initial value
// serves as the default.
bool songTimeOf(GNAudioTimeStamp* stamp, double* seconds) noexcept
{
    if (!stamp || !stamp->isSongTimeValid())
        return false;
    *seconds = stamp->getSongTime();
    return true;
}

} // namespace

OVVoice::OVVoice() = default;

bool OVVoice::isAuditionActive() noexcept
{
    return gAuditionActive.load(std::memory_order_relaxed);
}

void OVVoice::setAuditionActive(bool active) noexcept
{
    gAuditionActive.store(active, std::memory_order_relaxed);
}

float OVVoice::getAuditionGain() noexcept
{
    return gAuditionGain.load(std::memory_order_relaxed);
}

void OVVoice::setAuditionGain(float gain) noexcept
{
    gAuditionGain.store(gain, std::memory_order_relaxed);
}

// An amplitude gain is 10^(dB / 20): index 0, -12 dB, gives 10^-0.6 or about 0.25, and index 5, +6
// dB, gives 10^0.3 or about 2.
bool OVVoice::setAuditionGainFromPopUpIndex(int32_t index) noexcept
{
    // Steps of 6, 3 and 3 dB around unity, in tenths of a power of ten.
    static const std::array<float, 6> gains = { static_cast<float>(std::pow(10.0, -0.6)),
        static_cast<float>(std::pow(10.0, -0.3)), static_cast<float>(std::pow(10.0, -0.15)), 1.0f,
        static_cast<float>(std::pow(10.0, 0.15)), static_cast<float>(std::pow(10.0, 0.3)) };
    if (index < 0 || index >= static_cast<int32_t>(gains.size()))
        return false;
    setAuditionGain(gains[static_cast<size_t>(index)]);
    return true;
}

void OVVoice::initObject()
{
    GNPolyMidiInstrumentVoice::initObject();
    _timeStamp = GNRef<GNAudioTimeStamp>::adopt(GNAudioTimeStamp::allocAndInit());
    _timeStamp->setSongTime(0.0);
}

void OVVoice::releaseObjects()
{
    _timeStamp.reset();
    _rendererCount = 0;
    GNPolyMidiInstrumentVoice::releaseObjects();
}

void OVVoice::prepareToRun()
{
    // At least one frame: a negative size would turn into a huge one in the cast. Allocating here
    // is what lets renderStretch wrap a loop without touching the heap.
    const auto frames = static_cast<size_t>(std::max(getBufferSize(), 1));
    _scratchLeft.assign(frames, 0.0f);
    _scratchRight.assign(frames, 0.0f);
    GNPolyMidiInstrumentVoice::prepareToRun();
}

OVInstrument* OVVoice::getPhraseInstrument() const noexcept
{
    return dynamic_cast<OVInstrument*>(getInstrument());
}

// --- Gains and factors ------------------------------------------------------------------

float OVVoice::getVolumeGain() const noexcept
{
    OVInstrument* instrument = getPhraseInstrument();
    if (!_mapping || !instrument)
        return 1.0f;
    // Instrument volume 1.5, velocity 100 and mapping volume 2 give 1.5 * 0.787 * 2 = 2.36, which
    // the clamp cuts to 2.
    const float gain = instrument->getVolumeForKey(_mapping->getKey()) * _velocityGain * _mapping->getVolume();
    return std::clamp(gain, 0.0f, 2.0f);
}

float OVVoice::getPan() const noexcept
{
    OVInstrument* instrument = getPhraseInstrument();
    if (!_mapping || !instrument)
        return 0.0f;
    return std::clamp(instrument->getPanForKey(_mapping->getKey()) + _mapping->getPan(), -1.0f, 1.0f);
}

float OVVoice::getPitchFactor() const noexcept
{
    OVInstrument* instrument = getPhraseInstrument();
    if (!_mapping || !instrument)
        return 1.0f;
    return std::clamp(instrument->getPitchFactorForKey(_mapping->getKey()), 0.0f, 2.0f);
}

float OVVoice::getFormantFactor() const noexcept
{
    OVInstrument* instrument = getPhraseInstrument();
    if (!_mapping || !instrument)
        return 1.0f;
    return std::clamp(instrument->getFormantFactorForKey(_mapping->getKey()), 0.0f, 4.0f);
}

void OVVoice::updatePlaySettings() noexcept
{
    SVArrangement* arrangement = _mapping ? _mapping->getPlayedArrangement() : nullptr;
    if (!arrangement)
        return;
    // The factors multiply the arrangement's own values, not those already in the copy, which
    // would compound from buffer to buffer. A factor of 1.5 on a pitch of 0.8 gives 1.2 every
    // time.
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalPitch, getPitchFactor() * arrangement->getPitch());
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalFormant, getFormantFactor() * arrangement->getFormant());
}

// --- Notes ------------------------------------------------------------------------------

void OVVoice::startNote(int32_t key, int32_t velocity, int32_t offset)
{
    OVInstrument* instrument = getPhraseInstrument();
    OVProgram* program = instrument ? instrument->getRenderedProgram() : nullptr;
    OVKeyMapping* mapping = program ? program->getMappingForKey(key) : nullptr;
    // Comes before the mapping is tested, so even a key that plays nothing ends the audition.
    setAuditionActive(false);
    _mapping = mapping;
    // A key without a phrase (or a phrase without tracks) plays nothing:
    // the voice stays free.
    if (!mapping || !firstRenderer(mapping->getPlayedArrangement())) {
        _mapping = nullptr;
        return;
    }
    _rightStep = _leftStep = 0.0f;
    _rampCount = 0;
    // getVolumeGain reads both _mapping and _velocityGain, so both must be set before it is
    // called.
    _velocityGain = static_cast<float>(velocity) / 127.0f;
    const float gain = getVolumeGain();
    _leftGain = _rightGain = gain;
    // Pan only lowers the opposite side: gain 0.8 with pan 0.5 gives left 0.4 and right 0.8. Gains
    // and targets start out equal, so the note begins at its level instead of ramping up from the
    // last note's.
    const float pan = getPan();
    if (pan > 0.0f)
        _leftGain *= 1.0f - pan;
    if (pan < 0.0f)
        _rightGain *= 1.0f + pan;
    _leftTarget = _leftGain;
    _rightTarget = _rightGain;
    startMapping(mapping);
    // The start time as the mapping's transport holds it: published and
    // kept alive by the mapping's preparation for playback, while the
    // mapping's own stamp may be replaced on the user-interface thread.
    double start = 0.0;
    songTimeOf(mapping->getTimeManager()->getPlayRangeStart(), &start);
    // Without a valid range start the phrase begins at song time 0.
    _timeStamp->setSongTime(start);
    GNPolyMidiInstrumentVoice::startNote(key, velocity, offset);
}

void OVVoice::startMapping(OVKeyMapping* mapping)
{
    SVArrangement* arrangement = mapping->getPlayedArrangement();
    GNAudioTimeManager* transport = mapping->getTimeManager();
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    // Song seconds per buffer: 441 frames at 44100 Hz and play tempo 2 advance the song by 0.02.
    transport->setSongTimeIncrement(getBufferSize() / rate * arrangement->getPlayTempo());
    transport->setCurrentTimeStamp(_timeStamp);
    SVArrangementPlaySettings* own = arrangement->getPlaySettings();
    // The whole set is copied first and updatePlaySettings then overwrites pitch and formant; the
    // other way round the copy would undo the key's factors.
    for (int32_t i = 0; i < SVArrangementPlaySettings::kCount; ++i)
        _playSettings.setValue(i, own->getValue(i));
    updatePlaySettings();
    if (_rendererCount == 0) {
        _renderer = firstRenderer(arrangement);
        _renderer->setPlaySettings(&_playSettings);
        _renderer->resetPlayState();
    }
    // Remembered so that renderPhrase resets the play state only for a preparation made after this
    // point.
    _playStateGeneration = mapping->getPlayStateGeneration();
}

void OVVoice::releaseRenderer() noexcept
{
    SVArrangement* arrangement = _mapping ? _mapping->getPlayedArrangement() : nullptr;
    // The renderer holds a pointer to this voice's _playSettings, so it must be pointed back when
    // the voice is done. The comparison comes first so that a renderer the arrangement no longer
    // has is not touched.
    if (_renderer && arrangement && firstRenderer(arrangement) == _renderer)
        _renderer->setPlaySettings(arrangement->getPlaySettings());
}

void OVVoice::clearVoice()
{
    releaseRenderer();
    SVSonavireProcessor* renderer = _renderer;
    GNPolyMidiInstrumentVoice::clearVoice();
    // The next press starts every segment of the phrase anew.
    if (renderer)
        for (SVPlaySegStruct* segment = renderer->getFirstSegment(); segment; segment = segment->getNext())
            segment->setIsRunning(false);
}

void OVVoice::didReachEnd() { }

void OVVoice::setRenderers(SVSonavireProcessor* const* renderers, int32_t count)
{
    // A count above kMaximumTracks is cut to it and a negative one becomes 0. Any renderers here
    // make _renderer null, which sends renderPhrase to the list; a count of 0 keeps the single
    // renderer.
    _rendererCount = std::clamp(count, 0, kMaximumTracks);
    for (int32_t i = 0; i < _rendererCount; ++i)
        _renderers[i] = renderers[i];
    _renderer = _rendererCount > 0 ? nullptr : _renderer;
}

// --- Rendering ----------------------------------------------------------------------------

void OVVoice::process(float** /*inputs*/, float** outputs, int32_t frameCount)
{
    if (!isPlaying() || !_mapping || frameCount <= 0)
        return;
    // A phrase the user-interface thread replaced under the voice ends it.
    if (_rendererCount == 0 && firstRenderer(_mapping->getPlayedArrangement()) != _renderer) {
        // Dropped before clearVoice, which would otherwise walk the segments of a renderer that
        // the arrangement no longer holds.
        _renderer = nullptr;
        clearVoice();
        return;
    }
    const int32_t offset = getStartOffset();
    if (offset == 0) {
        renderStretch(outputs, frameCount);
        return;
    }
    // The note starts inside the buffer: silence before it.
    const int32_t start = std::min(offset, frameCount - 1);
    std::array<float*, kMaximumChannels> shifted {};
    const int32_t channels = std::min(getOutputChannelCount(), kMaximumChannels);
    for (int32_t i = 0; i < channels; ++i)
        shifted[static_cast<size_t>(i)] = outputs[i] + start;
    // The offset counts for the first buffer only; left in place, it would delay every later
    // buffer as well. An offset of 100 in 512 frames renders 412 now and full buffers afterwards.
    clearStartOffset();
    renderStretch(shifted.data(), frameCount - start);
}

void OVVoice::renderPhrase(float* left, float* right, int32_t frameCount) noexcept
{
    // The phrase was prepared again (an edit) while it played: its renderers
    // take the new segments' ranges here, on the audio thread.
    const uint32_t generation = _mapping->getPlayStateGeneration();
    if (generation != _playStateGeneration) {
        _playStateGeneration = generation;
        if (_renderer)
            _renderer->resetPlayState();
        for (int32_t i = 0; i < _rendererCount; ++i)
            _renderers[i]->resetPlayState();
    }
    float* pair[2] = { left, right };
    if (_renderer) {
        _renderer->process(pair, pair, frameCount);
        return;
    }
    // Each renderer gets the same pair as input and output, so it finds there what the ones before
    // it left.
    for (int32_t i = 0; i < _rendererCount; ++i)
        _renderers[i]->process(pair, pair, frameCount);
}

void OVVoice::renderStretch(float** outputs, int32_t frameCount) noexcept
{
    const int32_t channels = getOutputChannelCount();
    SVArrangement* arrangement = _mapping->getPlayedArrangement();
    if (channels <= 0 || !arrangement)
        return;
    // The mapping's bus, when the outputs hold both of its channels; mono
    // plays on the one channel, anything else on the first pair.
    const int32_t bus = _mapping->getOutputBus();
    float* left = outputs[0];
    float* right = channels > 1 ? outputs[1] : nullptr;
    // The bus is a channel index, not the number of a pair: with 4 channels, bus 2 plays on
    // outputs 2 and 3, while bus 3 has no second channel and falls back to 0 and 1.
    if (bus >= 0 && bus + 1 < channels) {
        left = outputs[bus];
        right = outputs[bus + 1];
    }

    // Gains move towards their targets over one ramp; a new target restarts
    // the ramp from the present gains.
    float gain = getVolumeGain();
    // Applied after the clamp in getVolumeGain, so the product may exceed 2.
    if (isAuditionActive())
        gain *= getAuditionGain();
    float leftTarget = gain;
    float rightTarget = gain;
    if (channels != 1) {
        const float pan = getPan();
        if (pan > 0.0f)
            leftTarget *= 1.0f - pan;
        if (pan < 0.0f)
            rightTarget *= 1.0f + pan;
    }
    // Compared with the last targets, not the present gains, so a ramp under way runs on over
    // several buffers while its target stays the same.
    if (leftTarget != _leftTarget || rightTarget != _rightTarget) {
        _leftTarget = leftTarget;
        _rightTarget = rightTarget;
        if (leftTarget != _leftGain || rightTarget != _rightGain) {
            _rampCount = kRampFrames;
            _leftStep = (leftTarget - _leftGain) / kRampFrames;
            _rightStep = (rightTarget - _rightGain) / kRampFrames;
        } else {
            // The new target is where the gains already stand, so whatever was left of the old
            // ramp is stopped.
            _rampCount = 0;
        }
    }

    const double rate = getSampleRate();
    const double playTempo = arrangement->getPlayTempo();
    GNAudioTimeManager* transport = _mapping->getTimeManager();
    transport->setSongTimeIncrement(frameCount / rate * playTempo);
    transport->setCurrentTimeStamp(_timeStamp);
    updatePlaySettings();
    renderPhrase(left, right, frameCount);

    // The loop wraps inside this buffer: the phrase from the loop start is
    // rendered beside it and the two cross over the whole buffer.
    const double now = _timeStamp->getSongTime();
    const double next = now + frameCount / rate * playTempo;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    const bool hasLoop = songTimeOf(transport->getCycleStart(), &loopStart) && songTimeOf(transport->getCycleStop(), &loopEnd);
    const double loopLength = loopEnd - loopStart;
    const double increment = transport->getSongTimeIncrement();
    double finalTime = next;
    if (hasLoop && (transport->getCycleMode() == 1 || notifiesAtEnd()) && loopLength > kShortestLoop && next > loopEnd) {
        // This equals the present time less one loop length, so the second rendering runs in step
        // with the first. For a loop from 2 to 6 at time 5.99 with an increment of 0.02, wrapped
        // is 1.99 and the buffer ends at 2.01.
        const double wrapped = next - loopLength - increment;
        if (notifiesAtEnd())
            didReachEnd();
        _timeStamp->setSongTime(wrapped);
        const auto frames = static_cast<size_t>(frameCount);
        // Tested again because an override of didReachEnd may have dropped the mapping, which
        // renderPhrase dereferences. When the crossfade is skipped, the song time still wraps.
        if (frames <= _scratchLeft.size() && _mapping) {
            std::fill_n(_scratchLeft.begin(), frames, 0.0f);
            std::fill_n(_scratchRight.begin(), frames, 0.0f);
            if (_renderer || _rendererCount > 0)
                renderPhrase(_scratchLeft.data(), right ? _scratchRight.data() : nullptr, frameCount);
            const float span = static_cast<float>(frameCount);
            for (int32_t i = 0; i < frameCount; ++i) {
                // Goes from 0 to just under 1: in 512 frames, frame 256 takes half of each. The
                // next buffer then carries on from the wrapped sound alone.
                const float mix = static_cast<float>(i) / span;
                left[i] = left[i] * (1.0f - mix) + _scratchLeft[static_cast<size_t>(i)] * mix;
                if (right)
                    right[i] = right[i] * (1.0f - mix) + _scratchRight[static_cast<size_t>(i)] * mix;
            }
        }
        finalTime = wrapped + increment;
    }
    _timeStamp->setSongTime(finalTime);

    // Scales in place, so anything else already in these channels would be scaled too.
    for (int32_t i = 0; i < frameCount; ++i) {
        left[i] *= _leftGain;
        if (right)
            right[i] *= _rightGain;
        if (_rampCount > 0) {
            --_rampCount;
            _leftGain += _leftStep;
            _rightGain += _rightStep;
            // Lands exactly on the target, since 441 added steps leave a rounding error.
            if (_rampCount == 0) {
                _leftGain = _leftTarget;
                _rightGain = _rightTarget;
            }
        }
    }

    if (isReleased()) {
        // With 512 frames the factor falls from 1 at frame 0 to 1/64 at frame 63 and is 0 from
        // frame 64 on; a buffer of 32 frames fades over all 32.
        const int32_t fade = std::min(frameCount, kReleaseFadeFrames);
        for (int32_t i = 0; i < frameCount; ++i) {
            const float factor = i < fade ? 1.0f - static_cast<float>(i) / static_cast<float>(fade) : 0.0f;
            left[i] *= factor;
            if (right)
                right[i] *= factor;
        }
    }

    // The mapping gets the finished sound, with gains and release fade applied.
    if (_mapping)
        _mapping->recordFrames(left, right, frameCount);

    // Comes last, once the faded buffer is written and recorded; a released voice therefore
    // renders just this one more buffer.
    if (isReleased())
        clearVoice();
}
