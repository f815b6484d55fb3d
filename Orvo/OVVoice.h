#pragma once

#include "GNAudio/GNPolyMidiInstrumentVoice.h"
#include "GNFoundation/GNRef.h"

#include "Common/Model/SVArrangement.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioTimeStamp;
class OVInstrument;
class OVKeyMapping;
class SVSonavireProcessor;

// One key of the phrase instrument: when the key is pressed it takes the
// key's mapping from the instrument's program, points the phrase's first
// track renderer at a play-settings copy of its own and, buffer by buffer,
// lets the renderer play the phrase into its channel pair on the mapping's
// output bus. It applies velocity, volume and pan as gains that move over
// 441-sample ramps, wraps loops with a crossfade over one buffer and fades
// out over min(frames, 64) samples on release.
//
// Threads: startNote, clearVoice, process and didReachEnd run on the audio
// thread and allocate nothing, take no lock and make no system call. The
// wrap's scratch is the voice's own, made by prepareToRun at the buffer size
// on the user-interface thread, so any buffer the device allows fits.
class OVVoice : public GNPolyMidiInstrumentVoice {
    GN_DECLARE_CLASS(OVVoice)
public:
    static constexpr int32_t kRampFrames = 441;
    static constexpr int32_t kReleaseFadeFrames = 64;
    // A loop shorter than this (song seconds) never wraps.
    static constexpr double kShortestLoop = 0.01;

    OVVoice();

    // Set when the preview starts playing, cleared by every keyboard voice's
    // start; while set, the preview's gain is scaled by the audition gain.
    // Any thread.
    static bool isAuditionActive() noexcept;
    static void setAuditionActive(bool active) noexcept;
    static float getAuditionGain() noexcept;
    static void setAuditionGain(float gain) noexcept;
    // The audition gain of the preview gain pop-up's index, "-12 db" to
    // "+6 db": 10^-0.6, 10^-0.3, 10^-0.15, exactly 1 for "0 db", 10^0.15 and
    // 10^0.3. Any other index changes nothing and answers false. Any thread.
    static bool setAuditionGainFromPopUpIndex(int32_t index) noexcept;

    // The instrument of the poly base, or the preview's. Not retained.
    OVInstrument* getPhraseInstrument() const noexcept;
    OVKeyMapping* getMapping() const noexcept { return _mapping; }
    float getLeftGain() const noexcept { return _leftGain; }
    float getRightGain() const noexcept { return _rightGain; }
    int32_t getRampFramesLeft() const noexcept { return _rampCount; }
    GNAudioTimeStamp* getSongPosition() const noexcept { return _timeStamp; }

    // Gains and factors for the current mapping's key; neutral without a
    // mapping or an instrument. Audio thread; allocate nothing.
    // Instrument volume x velocity / 127 x mapping volume, in 0 .. 2.
    float getVolumeGain() const noexcept;
    // Instrument pan + mapping pan, in -1 .. 1.
    float getPan() const noexcept;
    // In 0 .. 2.
    float getPitchFactor() const noexcept;
    // In 0 .. 4.
    float getFormantFactor() const noexcept;

    // Audio thread; allocate nothing, take no lock, make no system call.
    void startNote(int32_t key, int32_t velocity, int32_t offset) override;
    void clearVoice() override;
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // Called when a wrap passes the loop end while the voice notifies at
    // the end; nothing here.
    virtual void didReachEnd();

    // The wrap's scratch at the buffer size, then the base's preparation.
    // User-interface thread.
    void prepareToRun() override;

    void setNotifiesAtEnd(bool notifies) { _notifiesAtEnd.store(notifies, std::memory_order_relaxed); }
    bool notifiesAtEnd() const { return _notifiesAtEnd.load(std::memory_order_relaxed); }

protected:
    void initObject() override;
    void releaseObjects() override;

    // The phrase begins: the voice's transport and play settings take over
    // the mapping's renderer. Audio thread.
    void startMapping(OVKeyMapping* mapping);
    // Gives the renderer back its arrangement's play settings.
    void releaseRenderer() noexcept;
    void setMapping(OVKeyMapping* mapping) noexcept { _mapping = mapping; }
    // The renderers of a phrase of several tracks (the preview's); null
    // otherwise. Set on the user-interface thread while no buffer renders.
    void setRenderers(SVSonavireProcessor* const* renderers, int32_t count);
    SVSonavireProcessor* getRenderer() const noexcept { return _renderer; }
    void setRenderer(SVSonavireProcessor* renderer) noexcept { _renderer = renderer; }
    // The play-settings copy's pitch and formant follow the factors.
    void updatePlaySettings() noexcept;

private:
    // Renders one stretch of the buffer into its channel pair.
    void renderStretch(float** outputs, int32_t frameCount) noexcept;
    void renderPhrase(float* left, float* right, int32_t frameCount) noexcept;

    static constexpr int32_t kMaximumTracks = 16;

    OVKeyMapping* _mapping = nullptr;  // not retained by keyboard voices
    GNRef<GNAudioTimeStamp> _timeStamp;
    SVSonavireProcessor* _renderer = nullptr;
    SVSonavireProcessor* _renderers[kMaximumTracks] = {};
    int32_t _rendererCount = 0;
    // The mapping's preparation count whose play state the renderers hold.
    uint32_t _playStateGeneration = 0;
    float _leftGain = 0.0f;
    float _rightGain = 0.0f;
    SVArrangementPlaySettings _playSettings;
    float _velocityGain = 1.0f;
    float _rightStep = 0.0f;
    float _leftStep = 0.0f;
    int32_t _rampCount = 0;
    float _leftTarget = 0.0f;
    float _rightTarget = 0.0f;
    std::atomic<bool> _notifiesAtEnd { false };
    std::vector<float> _scratchLeft;
    std::vector<float> _scratchRight;
};
