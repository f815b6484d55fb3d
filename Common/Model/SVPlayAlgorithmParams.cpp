#include "Common/Model/SVPlayAlgorithmParams.h"

#include "GNFoundation/GNCoder.h"

GN_DEFINE_CLASS(SVPlayAlgorithmParams, GNModelObject)
{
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

void SVPlayAlgorithmParams::setCommonTuning(float releaseRampTime, int32_t fourierSize, float attackValue)
{
    _periodMultiple = 1;
    _stretchPositionRatio = 0.5f;
    _stretchScalePow = 0.0f;
    _overallDecayFactor = 0.0f;
    _releaseRampTime = releaseRampTime;
    _auxiliaryMode = 2;
    _fourierSize = fourierSize;
    _attackValue = attackValue;
    _formantResolution = 0.5f;
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createDefaultParams()
{
    GNOwned<SVPlayAlgorithmParams> params = allocAndInit();
    params->_playbackMode = PlaybackPlain;
    params->_plainTimeMode = PlainTimeOriginal;
    params->_audioMaterial = MaterialPercussive;
    params->_variation = VariationCrisp;
    params->_formantCorrection = 0.0f;
    params->setCommonTuning(0.1f, 2048, 1.0f);
    params->_editState = EditStateAnalysed;
    return params.autorelease();
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createMelodicParams()
{
    GNOwned<SVPlayAlgorithmParams> params = allocAndInit();
    params->_playbackMode = PlaybackProcessed;
    params->_audioMaterial = MaterialMelodic;
    params->_plainTimeMode = PlainTimeOriginal;
    params->_variation = VariationCrisp;
    params->_formantCorrection = 1.0f;
    params->setCommonTuning(0.1f, 4096, 0.5f);
    params->_editState = EditStateAnalysed;
    return params.autorelease();
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createPercussiveParams()
{
    SVPlayAlgorithmParams* params = createMelodicParams();
    params->_audioMaterial = MaterialPercussive;
    params->_fourierSize = 2048;
    params->_attackValue = 1.0f;
    return params;
}

SVPlayAlgorithmParams* SVPlayAlgorithmParams::createParamsForPreset(int32_t preset)
{
    struct Preset {
        int32_t playbackMode;
        int32_t audioMaterial;
        int32_t plainTimeMode;
        int32_t variation;
        float formantCorrection;
    };
    static constexpr Preset kPlainSampler { PlaybackPlain, MaterialMelodic, PlainTimeSampler, VariationCrisp, 0.0f };
    static constexpr Preset kPercussive { PlaybackProcessed, MaterialPercussive, PlainTimeOriginal, VariationCrisp, 0.0f };
    static constexpr Preset kSmooth { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationSmooth, 0.0f };
    static constexpr Preset kSmoothFormants { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationSmooth,
        1.0f };
    static constexpr Preset kCrispFormants { PlaybackProcessed, MaterialMelodic, PlainTimeSampler, VariationCrisp,
        1.0f };

    const Preset* chosen = &kCrispFormants;  // presets 5 .. 12 and every index outside 0 .. 13
    switch (preset) {
    case 0: chosen = &kPlainSampler; break;
    case 1: chosen = &kPercussive; break;
    case 2: chosen = &kSmooth; break;
    case 3:
    case 4:
    case 13: chosen = &kSmoothFormants; break;
    default: break;
    }

    GNOwned<SVPlayAlgorithmParams> params = allocAndInit();
    params->_playbackMode = chosen->playbackMode;
    params->_audioMaterial = chosen->audioMaterial;
    params->_plainTimeMode = chosen->plainTimeMode;
    params->_variation = chosen->variation;
    params->_formantCorrection = chosen->formantCorrection;
    params->setCommonTuning(0.0f, 2048, 1.0f);
    params->_editState = EditStateAnalysed;
    return params.autorelease();
}

int32_t SVPlayAlgorithmParams::getRenderModeIndex() const
{
    if (_playbackMode == PlaybackPlain)
        return _plainTimeMode == PlainTimeSampler ? 3 : 2;
    if (_playbackMode != PlaybackProcessed)
        return 2;
    if (_audioMaterial == MaterialPercussive)
        return 4;
    if (_audioMaterial == MaterialMelodic && _variation == VariationSmooth)
        return 6;
    if (_audioMaterial == MaterialMelodic && _variation == VariationCrisp)
        return 5;
    if (_variation >= 3 && _variation <= 7)
        return kHighestRenderableIndex;
    return 2;
}

void SVPlayAlgorithmParams::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname("SVPlayAlgorithmParams", 7);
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
    if (version == 0)
        _formantCorrection = coder->decodeInt() == 1 ? 0.0f : 1.0f;
    else
        _formantCorrection = coder->decodeFloat();
    _variation = coder->decodeInt();
    _editState = coder->decodeInt();
    if (version < 6)
        coder->decodeFloat();
    _plainTimeMode = version == 0 ? _audioMaterial : coder->decodeInt();
    _periodMultiple = version < 2 ? 1 : coder->decodeInt();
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
    if (version < 5) {
        _fourierSize = 2048;
        _attackValue = 1.0f;
    } else {
        _fourierSize = coder->decodeInt();
        _attackValue = coder->decodeFloat();
    }
    _formantResolution = version < 7 ? 0.5f : coder->decodeFloat();
}
