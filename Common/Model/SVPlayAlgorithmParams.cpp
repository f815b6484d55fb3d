/*
 * Keeps a set of playback settings in which each value may be unset, and reduces the mode settings
 * to one render mode index. A new object starts with everything unset; the factories and presets
 * all pass through createWithValues, which fills in every value. takeUnsetValuesFrom completes a
 * partial set from another one without touching what is already set. Archives are a plain sequence
 * of values, so encodeWithCoder and initWithCoder must keep the same order, and the stored version
 * tells the reader which values are present.
 */
#include "Common/Model/SVPlayAlgorithmParams.h"

#include "GNFoundation/GNCoder.h"

GN_DEFINE_CLASS(SVPlayAlgorithmParams, GNModelObject)
{
    // Must agree with the version written in encodeWithCoder; the branches of initWithCoder depend
    // on it.
    declaration.version(7);
}

void SVPlayAlgorithmParams::initObject()
{
    GNModelObject::initObject();
    _playbackMode = kUnsetInt;
    _audioMaterial = kUnsetInt;
    _plainTimeMode = kUnsetInt;
    _variation = kUnsetInt;
    _editState = kUnsetInt;
    _formantCorrection = kUnsetFloat;
    _periodMultiple = kUnsetInt;
    _stretchPositionRatio = kUnsetFloat;
    _stretchScalePow = kUnsetFloat;
    _overallDecayFactor = kUnsetFloat;
    _releaseRampTime = kUnsetFloat;
    _auxiliaryMode = kUnsetInt;
    _fourierSize = kUnsetInt;
    _attackValue = kUnsetFloat;
    _formantResolution = kUnsetFloat;
}

// Unset values are copied as unset. The caller receives its own reference through detach, unlike
// the factories, which return autoreleased objects. A field added to the class needs a line here
// as well.
GNObject* SVPlayAlgorithmParams::copy()
{
    GNOwned<SVPlayAlgorithmParams> params = allocAndInit();
    params->_playbackMode = _playbackMode;
    params->_audioMaterial = _audioMaterial;
    params->_plainTimeMode = _plainTimeMode;
    params->_variation = _variation;
    params->_editState = _editState;
    params->_formantCorrection = _formantCorrection;
    params->_periodMultiple = _periodMultiple;
    params->_stretchPositionRatio = _stretchPositionRatio;
    params->_stretchScalePow = _stretchScalePow;
    params->_overallDecayFactor = _overallDecayFactor;
    params->_releaseRampTime = _releaseRampTime;
    params->_auxiliaryMode = _auxiliaryMode;
    params->_fourierSize = _fourierSize;
    params->_attackValue = _attackValue;
    params->_formantResolution = _formantResolution;
    return params.detach();
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createWithValues(const Values& values)
{
    GNOwned<SVPlayAlgorithmParams> params = allocAndInit();
    params->_playbackMode = values.playbackMode;
    params->_audioMaterial = values.audioMaterial;
    params->_plainTimeMode = values.plainTimeMode;
    params->_variation = values.variation;
    params->_formantCorrection = values.formantCorrection;
    // The edit state is fixed here and not part of Values, so every factory and preset starts as
    // analysed.
    params->_editState = EditStateAnalysed;
    // The tuning every factory and preset shares.
    params->_periodMultiple = 1;
    params->_stretchPositionRatio = 0.5f;
    params->_stretchScalePow = 0.0f;
    params->_overallDecayFactor = 0.0f;
    params->_releaseRampTime = values.releaseRampTime;
    params->_auxiliaryMode = 2;
    params->_fourierSize = values.fourierSize;
    params->_attackValue = values.attackValue;
    params->_formantResolution = 0.5f;
    return params.autorelease();
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createDefaultParams()
{
    // Plain playback with the original time mode gives render mode index 2, whatever the material.
    return createWithValues({ PlaybackPlain, MaterialPercussive, PlainTimeOriginal, VariationCrisp, 0.0f, 0.1f, 2048,
        1.0f });
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createMelodicParams()
{
    // Gives render mode index 5. Compared with the percussive set it doubles the Fourier size to
    // 4096 and halves the attack value to 0.5.
    return createWithValues({ PlaybackProcessed, MaterialMelodic, PlainTimeOriginal, VariationCrisp, 1.0f, 0.1f, 4096,
        0.5f });
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createPercussiveParams()
{
    return createWithValues({ PlaybackProcessed, MaterialPercussive, PlainTimeOriginal, VariationCrisp, 1.0f, 0.1f,
        2048, 1.0f });
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createParamsForPreset(int32_t preset)
{
    // Presets play without a release ramp.
    static constexpr Values kPlainSampler { PlaybackPlain, MaterialMelodic, PlainTimeSampler, VariationCrisp, 0.0f,
        0.0f, 2048, 1.0f };
    static constexpr Values kPercussive { PlaybackProcessed, MaterialPercussive, PlainTimeOriginal, VariationCrisp,
        0.0f, 0.0f, 2048, 1.0f };
    static constexpr Values kSmooth { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationSmooth, 0.0f,
        0.0f, 2048, 1.0f };
    static constexpr Values kSmoothFormants { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationSmooth,
        1.0f, 0.0f, 2048, 1.0f };
    static constexpr Values kCrispFormants { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationCrisp,
        1.0f, 0.0f, 2048, 1.0f };
    // Through getRenderModeIndex, preset 0 gives index 3, preset 1 gives 4, presets 2, 3, 4 and 13
    // give 6, and the others give 5. Preset 2 differs from 3 only in its formant correction of 0.
    // Negative indices also reach the default.
    switch (preset) {
    case 0: return createWithValues(kPlainSampler);
    case 1: return createWithValues(kPercussive);
    case 2: return createWithValues(kSmooth);
    case 3:
    case 4:
    case 13: return createWithValues(kSmoothFormants);
    default: return createWithValues(kCrispFormants);  // presets 5 .. 12 and every other index
    }
}

int32_t SVPlayAlgorithmParams::getRenderModeIndex() const
{
    if (_playbackMode == PlaybackPlain)
        return _plainTimeMode == PlainTimeSampler ? 3 : 2;
    // An unset playback mode ends here too, so a partly filled object still yields a valid index.
    if (_playbackMode != PlaybackProcessed)
        return 2;
    // Tested before the variation, which therefore has no effect on percussive material.
    if (_audioMaterial == MaterialPercussive)
        return 4;
    if (_audioMaterial == MaterialMelodic && _variation == VariationSmooth)
        return 6;
    if (_audioMaterial == MaterialMelodic && _variation == VariationCrisp)
        return 5;
    // Reached by melodic material with a variation other than smooth or crisp, and by materials
    // that are neither melodic nor percussive. Variations 3 to 7 share one index; everything else
    // falls back to 2.
    if (_variation >= 3 && _variation <= 7)
        return kHighestRenderableIndex;
    return 2;
}

void SVPlayAlgorithmParams::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname("SVPlayAlgorithmParams", 7);
    // The order written here is the archive format and differs from the field order: formant
    // correction, for example, comes before variation. A new value needs a higher version and a
    // matching branch in the reader.
    coder->encodeInt(_playbackMode);
    coder->encodeInt(_audioMaterial);
    coder->encodeFloat(_formantCorrection);
    coder->encodeInt(_variation);
    coder->encodeInt(_editState);
    coder->encodeInt(_plainTimeMode);
    coder->encodeInt(_periodMultiple);
    coder->encodeFloat(_stretchPositionRatio);
    coder->encodeFloat(_stretchScalePow);
    coder->encodeFloat(_overallDecayFactor);
    coder->encodeFloat(_releaseRampTime);
    coder->encodeInt(_auxiliaryMode);
    coder->encodeInt(_fourierSize);
    coder->encodeFloat(_attackValue);
    coder->encodeFloat(_formantResolution);
}

void SVPlayAlgorithmParams::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname("SVPlayAlgorithmParams");
    _playbackMode = coder->decodeInt();
    _audioMaterial = coder->decodeInt();
    // Version 0 stored an integer here: 1 becomes a correction of 0, any other number a full
    // correction of 1.
    if (version == 0)
        _formantCorrection = coder->decodeInt() == 1 ? 0.0f : 1.0f;
    else
        _formantCorrection = coder->decodeFloat();
    _variation = coder->decodeInt();
    _editState = coder->decodeInt();
    // Archives before version 6 hold one more float at this place. It is read and dropped, as
    // every later value would otherwise be read from the wrong position.
    if (version < 6)
        coder->decodeFloat();
    // Version 0 has no plain time mode of its own and takes the number of the audio material,
    // which must therefore be decoded first.
    _plainTimeMode = version == 0 ? _audioMaterial : coder->decodeInt();
    _periodMultiple = version < 2 ? 1 : coder->decodeInt();
    // Older archives get the shared tuning of createWithValues, with a release ramp of 0 as in the
    // presets.
    if (version < 3) {
        _stretchPositionRatio = 0.5f;
        _stretchScalePow = 0.0f;
        _overallDecayFactor = 0.0f;
        _releaseRampTime = 0.0f;
        _auxiliaryMode = 2;
    } else {
        _stretchPositionRatio = coder->decodeFloat();
        _stretchScalePow = coder->decodeFloat();
        _overallDecayFactor = coder->decodeFloat();
        _releaseRampTime = coder->decodeFloat();
        _auxiliaryMode = coder->decodeInt();
    }
    // Checked separately from the block above because versions 3 and 4 contain those five values
    // but not these two.
    if (version < 5) {
        _fourierSize = 2048;
        _attackValue = 1.0f;
    } else {
        _fourierSize = coder->decodeInt();
        _attackValue = coder->decodeFloat();
    }
    _formantResolution = version < 7 ? 0.5f : coder->decodeFloat();
}

void SVPlayAlgorithmParams::takeUnsetValuesFrom(const SVPlayAlgorithmParams* other)
{
    if (!other)
        return;
    // A value that is already set wins: a Fourier size of 2048 stays when the other has 4096, and
    // an unset one becomes 4096. If both are unset, it stays unset.
    const auto takeInt = [](int32_t& mine, int32_t theirs) {
        if (isIntUnset(mine))
            mine = theirs;
    };
    const auto takeFloat = [](float& mine, float theirs) {
        if (isFloatUnset(mine))
            mine = theirs;
    };
    // The edit state takes no part in this, so an unset one remains unset after the merge.
    takeInt(_playbackMode, other->_playbackMode);
    takeInt(_audioMaterial, other->_audioMaterial);
    takeInt(_plainTimeMode, other->_plainTimeMode);
    takeInt(_variation, other->_variation);
    takeFloat(_formantCorrection, other->_formantCorrection);
    takeInt(_periodMultiple, other->_periodMultiple);
    takeFloat(_stretchPositionRatio, other->_stretchPositionRatio);
    takeFloat(_stretchScalePow, other->_stretchScalePow);
    takeFloat(_overallDecayFactor, other->_overallDecayFactor);
    takeFloat(_releaseRampTime, other->_releaseRampTime);
    takeInt(_auxiliaryMode, other->_auxiliaryMode);
    takeInt(_fourierSize, other->_fourierSize);
    takeFloat(_attackValue, other->_attackValue);
    takeFloat(_formantResolution, other->_formantResolution);
}
