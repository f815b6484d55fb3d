#pragma once

#include "GNFoundation/GNModelObject.h"

#include <cstdint>

class GNCoder;

// How the play engine renders the audio of a source wave or of one wave
// segment: plain or processed playback, the kind of material, the variation
// of the algorithm and a dozen tuning values. Every source wave and every
// wave segment holds its own set. Editors never change a set in place: they
// build a partial set (made by initObject, then partly filled, edit state 2)
// and hand it to the wave segments, which fill every unset field from their
// current set. An integer field is unset when it is 0, a float field when it
// is below -50. The set registers no undo and announces no change of its own.
// User-interface thread only; nothing is clamped.
class SVPlayAlgorithmParams : public GNModelObject {
    GN_DECLARE_CLASS(SVPlayAlgorithmParams)
public:
    static constexpr int32_t kUnsetInt = 0;
    static constexpr float kUnsetFloat = -100.0f;
    static bool isFloatUnset(float value) { return value < -50.0f; }
    static bool isIntUnset(int32_t value) { return value == kUnsetInt; }

    // Codes of the integer fields.
    enum : int32_t {
        PlaybackPlain = 1,
        PlaybackProcessed = 2,
        MaterialPercussive = 1,
        MaterialMelodic = 2,
        PlainTimeOriginal = 1,
        PlainTimeSampler = 2,
        VariationCrisp = 1,
        VariationSmooth = 2,
        EditStateAnalysed = 0,
        EditStateEditedByUser = 2,
    };

    // The play engine renders the indices 0 .. kHighestRenderableIndex.
    static constexpr int32_t kHighestRenderableIndex = 6;

    // Autoreleased complete sets.
    static SVPlayAlgorithmParams* createDefaultParams();     // plain original playback
    static SVPlayAlgorithmParams* createMelodicParams();     // processed melodic, crisp, FFT 4096
    static SVPlayAlgorithmParams* createPercussiveParams();  // processed percussive, FFT 2048
    // Presets 0 .. 13; any other index gives the set of presets 5 .. 12.
    static SVPlayAlgorithmParams* createParamsForPreset(int32_t preset);

    // A new set with every field copied, owned by the caller (+1).
    GNObject* copy() override;
    // Every unset field (see above) takes the other set's value; the edit
    // state stays. Nothing for no set.
    void takeUnsetValuesFrom(const SVPlayAlgorithmParams* other);

    // The renderer the play engine uses, from the playback mode, the material,
    // the plain time mode and the variation: 2 plain original, 3 plain
    // sampler, 4 processed percussive, 5 processed melodic crisp, 6 processed
    // melodic smooth; any combination the table does not name gives 2. The
    // further melodic variations 3 .. 7 have no renderer of their own: they
    // answer 6, the nearest renderer (processed melodic material), where they
    // used to answer 7 .. 11, which the engine does not render, so a phrase
    // set to one of them fell silent.
    int32_t getRenderModeIndex() const;

    // Version 7 of "SVPlayAlgorithmParams". Reading takes every older
    // version and fills what it lacks with fixed values: version 0 holds the
    // formant correction as an int (1 means 0.0, anything else 1.0) and no
    // plain time mode (it follows the material); versions below 6 hold a
    // float after the edit state that is dropped; below 2 no period multiple
    // (1); below 3 no stretch, decay, release or auxiliary values (0.5, 0, 0,
    // 0, 2); below 5 no FFT size or attack (2048, 1.0); below 7 no formant
    // resolution (0.5).
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

    int32_t getPlaybackMode() const { return _playbackMode; }
    void setPlaybackMode(int32_t mode) { _playbackMode = mode; }
    int32_t getAudioMaterial() const { return _audioMaterial; }
    void setAudioMaterial(int32_t material) { _audioMaterial = material; }
    int32_t getPlainTimeMode() const { return _plainTimeMode; }
    void setPlainTimeMode(int32_t mode) { _plainTimeMode = mode; }
    int32_t getVariation() const { return _variation; }
    void setVariation(int32_t variation) { _variation = variation; }
    int32_t getEditState() const { return _editState; }
    void setEditState(int32_t state) { _editState = state; }
    float getFormantCorrection() const { return _formantCorrection; }
    void setFormantCorrection(float amount) { _formantCorrection = amount; }
    int32_t getPeriodMultiple() const { return _periodMultiple; }
    void setPeriodMultiple(int32_t multiple) { _periodMultiple = multiple; }
    float getStretchPositionRatio() const { return _stretchPositionRatio; }
    void setStretchPositionRatio(float ratio) { _stretchPositionRatio = ratio; }
    float getStretchScalePow() const { return _stretchScalePow; }
    void setStretchScalePow(float exponent) { _stretchScalePow = exponent; }
    float getOverallDecayFactor() const { return _overallDecayFactor; }
    void setOverallDecayFactor(float factor) { _overallDecayFactor = factor; }
    float getReleaseRampTime() const { return _releaseRampTime; }
    void setReleaseRampTime(float seconds) { _releaseRampTime = seconds; }
    int32_t getAuxiliaryMode() const { return _auxiliaryMode; }
    void setAuxiliaryMode(int32_t mode) { _auxiliaryMode = mode; }
    int32_t getFourierSize() const { return _fourierSize; }
    void setFourierSize(int32_t size) { _fourierSize = size; }
    float getAttackValue() const { return _attackValue; }
    void setAttackValue(float value) { _attackValue = value; }
    float getFormantResolution() const { return _formantResolution; }
    void setFormantResolution(float resolution) { _formantResolution = resolution; }

protected:
    void initObject() override;

private:
    // What the factories and presets set apart from the tuning they share.
    struct Values {
        int32_t playbackMode;
        int32_t audioMaterial;
        int32_t plainTimeMode;
        int32_t variation;
        float formantCorrection;
        float releaseRampTime;
        int32_t fourierSize;
        float attackValue;
    };
    static SVPlayAlgorithmParams* createWithValues(const Values& values);

    int32_t _playbackMode = 0;
    int32_t _audioMaterial = 0;
    int32_t _plainTimeMode = 0;
    int32_t _variation = 0;
    int32_t _editState = 0;
    float _formantCorrection = 0.0f;
    int32_t _periodMultiple = 0;
    float _stretchPositionRatio = 0.0f;
    float _stretchScalePow = 0.0f;
    float _overallDecayFactor = 0.0f;
    float _releaseRampTime = 0.0f;
    int32_t _auxiliaryMode = 0;
    int32_t _fourierSize = 0;
    float _attackValue = 0.0f;
    float _formantResolution = 0.0f;
};
