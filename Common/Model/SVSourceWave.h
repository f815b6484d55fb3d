#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNList;
class RKToneScale;
class SVDetectSoundfileParameters;
class SVPlayAlgorithmParams;
class SVTimeTrack;

// An analysed sound file. So far it carries what the time modifier and the
// melody notes read of it: whether note detection has finished, the analysis
// frames with their per-frame curves, the samples (for zero crossings), the
// detected notes, the separation candidates, the tone scale, time track,
// play-algorithm and detection parameter sets, the reference frequency, the
// level gain and the tonal flag. User-interface thread only.
// FIXME: the sound file, the detection that fills these values, the level
// curve made from the samples and the archive come with the source waves.
class SVSourceWave : public GNModelObject {
    GN_DECLARE_CLASS(SVSourceWave)
public:
    // The per-frame curves: floats, one per analysis frame plus one.
    enum Curve : int32_t {
        PitchCentsCurve = 0,
        PitchQualityCurve = 1,
        EnergyCurve = 2,
        LevelCurve = 3,
        PitchPeriodCurve = 4,  // in samples
        CurveCount = 5,
    };

    bool isDetectionFinished() const { return _detectionFinished; }
    void setDetectionFinished(bool finished) { _detectionFinished = finished; }

    // --- Frames and curves ----------------------------------------------------------
    // 441 frames per second for analysed files.
    double getFrameRate() const { return _frameRate; }
    int32_t getFrameCount() const { return _frameCount; }
    double getDuration() const { return _duration; }
    // The frame count becomes the duration x frame rate, truncated.
    void setDurationAndFrameRate(double duration, double frameRate);
    // Null when not set. Readers lock it and read no further than its length.
    GNData* getCurve(Curve curve) const;
    void setCurve(Curve curve, GNData* values);
    GNData* getLevelCurve() const { return getCurve(LevelCurve); }
    // t x frame rate + 0.5, truncated, limited to 0 .. frame count.
    int32_t getFrameForTime(double time) const;
    // k / frame rate, limited to 0 .. duration.
    double getTimeForFrame(int32_t frame) const;

    // --- Samples ----------------------------------------------------------------------
    // Mono floats at the sample rate.
    void setSamples(GNData* samples, double sampleRate);
    // The time of the sign change of the samples nearest to `time`, within
    // 0.7 pitch periods (from the pitch-period curve) each way; the time
    // unchanged without samples, without a period there or without a change.
    double getNearestZeroCrossingTime(double time) const;

    // --- Notes and separations ---------------------------------------------------------
    // The detected notes in time order (retained); notes that belong to no
    // wave segment find their neighbours here.
    GNList* getNotes() const { return _notes; }
    // Lists of SVRawNoteSeparation: 0 the normal list, 1 the list of the
    // polyphonic mode.
    GNList* getSeparations(int32_t which) const;
    void setSeparations(int32_t which, GNList* separations);
    // The list the detection parameters' separation mode chooses: the second
    // when the mode is not 0.
    GNList* getSelectedSeparations() const;
    // Autoreleased lists of RKPosValue (time, value) for the records of the
    // selected list whose time (or second time) lies in [start, end].
    GNList* getSeparationValuesInTimeRange(double start, double end) const;
    GNList* getSeparationValuesByEndInTimeRange(double start, double end) const;

    // --- Settings ------------------------------------------------------------------------
    RKToneScale* getToneScale() const { return _toneScale; }
    void setToneScale(RKToneScale* scale);
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }
    void setTimeTrack(SVTimeTrack* track);
    SVPlayAlgorithmParams* getPlayAlgorithm() const { return _playAlgorithm; }
    void setPlayAlgorithm(SVPlayAlgorithmParams* params);
    SVDetectSoundfileParameters* getDetectParameters() const { return _detectParameters; }
    void setDetectParameters(SVDetectSoundfileParameters* params);
    // In Hz; 0 when not known.
    float getReferenceFrequency() const { return _referenceFrequency; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    float getLevelGain() const { return _levelGain; }
    void setLevelGain(float gain) { _levelGain = gain; }
    // The silence note limit of the detection parameters times the level
    // gain; 0 without parameters.
    float getLevelThreshold() const;
    bool hasTonalFlag() const { return _tonalFlag; }
    void setTonalFlag(bool tonal) { _tonalFlag = tonal; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNList* getSeparationValues(double start, double end, bool bySecondTime) const;

    bool _detectionFinished = false;
    double _frameRate = 441.0;
    int32_t _frameCount = 0;
    double _duration = 0.0;
    GNRef<GNData> _curves[CurveCount];
    GNRef<GNData> _samples;
    double _sampleRate = 44100.0;
    GNRef<GNList> _notes;
    GNRef<GNList> _separations[2];
    GNRef<RKToneScale> _toneScale;
    GNRef<SVTimeTrack> _timeTrack;
    GNRef<SVPlayAlgorithmParams> _playAlgorithm;
    GNRef<SVDetectSoundfileParameters> _detectParameters;
    float _referenceFrequency = 0.0f;
    float _levelGain = 1.0f;
    bool _tonalFlag = false;
};
