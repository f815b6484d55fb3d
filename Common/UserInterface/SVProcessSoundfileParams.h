#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class SVPlayAlgorithmParams;

// The settings of one scripted processing job: where its result goes and in
// which sound-file format, the play algorithm its notes are rendered with,
// and the pitch, formant and duration changes applied before it is written.
// A value of 0 for the file format, sample format or rate means "not given".
// User-interface thread only.
class SVProcessSoundfileParams : public GNObject {
    GN_DECLARE_CLASS(SVProcessSoundfileParams)
public:
    // Open an editor window on the result instead of writing it at once.
    bool shouldAllowUserEditing() const { return _shouldAllowUserEditing; }
    void setShouldAllowUserEditing(bool flag) { _shouldAllowUserEditing = flag; }
    bool shouldSkipIfTargetExists() const { return _skipIfTargetExists; }
    void setSkipIfTargetExists(bool flag) { _skipIfTargetExists = flag; }
    // Take file format, sample format and rate from the source file.
    bool takesSoundFormatsFromSource() const { return _soundFormatsFromSource; }
    void setSoundFormatsFromSource(bool flag) { _soundFormatsFromSource = flag; }
    // 1 SND, 2 WAVE, 3 AIFF, 4 Sound Designer II.
    int32_t getFileFormat() const { return _fileFormat; }
    void setFileFormat(int32_t format) { _fileFormat = format; }
    double getSampleRate() const { return _sampleRate; }
    void setSampleRate(double hertz) { _sampleRate = hertz; }
    // 64 16-bit, 65 24-bit, 66 32-bit integer, 68 32-bit float.
    int32_t getSampleFormat() const { return _sampleFormat; }
    void setSampleFormat(int32_t format) { _sampleFormat = format; }
    // Retained; null until a job chose one.
    SVPlayAlgorithmParams* getPlayAlgorithmParams() const { return _playAlgorithmParams; }
    void setPlayAlgorithmParams(SVPlayAlgorithmParams* params);
    // Cents.
    float getPitchOffset() const { return _pitchOffset; }
    void setPitchOffset(float cents) { _pitchOffset = cents; }
    float getFormantOffset() const { return _formantOffset; }
    void setFormantOffset(float cents) { _formantOffset = cents; }
    // The result's length over the source's; 0 until a job set it.
    float getDurationFactor() const { return _durationFactor; }
    void setDurationFactor(float factor) { _durationFactor = factor; }

protected:
    void releaseObjects() override;

private:
    bool _shouldAllowUserEditing = false;
    bool _skipIfTargetExists = false;
    bool _soundFormatsFromSource = false;
    int32_t _fileFormat = 0;
    double _sampleRate = 0.0;
    int32_t _sampleFormat = 0;
    GNRef<SVPlayAlgorithmParams> _playAlgorithmParams;
    float _pitchOffset = 0.0f;
    float _formantOffset = 0.0f;
    float _durationFactor = 0.0f;
};
