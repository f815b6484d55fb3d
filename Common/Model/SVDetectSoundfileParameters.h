#pragma once

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include <cstdint>

class GNCoder;
class GNFilePath;

// A named set of the parameters with which the note detection analyses a
// sound file: the pitch range, the thresholds of note separation and silence,
// the kind of material with the play algorithm it asks for, how the tempo is
// found, and optionally a time track and a tone scale the detection adopts.
// The engine's preferences keep the user's sets and the selected one. Three
// of the flags are three-valued bytes: 0 no, 1 yes, 2 let the detection
// decide. A new set holds the "Melodic" preset. User-interface thread only.
class SVDetectSoundfileParameters : public GNModelObject {
    GN_DECLARE_CLASS(SVDetectSoundfileParameters)
public:
    enum : int32_t {
        FlagNo = 0,
        FlagYes = 1,
        FlagDecide = 2,
    };
    enum : int32_t {
        SeparationDecide = -1,
        SeparationMelodic = 0,
        SeparationPercussive = 1,
        SeparationPolyphonic = 2,
        SeparationNone = 3,  // given to older archives without a mode
    };
    enum : int32_t {
        TempoFromPresets = 0,
        TempoUserDefined = 1,
        TempoFromFileName = 2,
        TempoNotInFileName = 3,
    };

    // The set the preferences have selected, or null; the editor application
    // installs SVPreferences::getSelectedDetectParameterSet at start-up.
    using SelectedSetFunction = SVDetectSoundfileParameters* (*)();
    static void setSelectedSetFunction(SelectedSetFunction function);

    // Autoreleased: the selected set's values, or the automatic ones when none
    // is selected. With tempo definition mode 2 and a path, the tempo is read
    // from the digits of the file name at the digit offset: 15 .. 960 gives
    // mode 1 with that tempo, anything else mode 3.
    static SVDetectSoundfileParameters* createForFilePath(GNFilePath* path);

    // The presets; the three named ones build the default list of sets.
    void setMelodicDefaults();
    void setPercussiveDefaults();
    void setPolyphonicDefaults();
    void setAutomaticDefaults();
    // Every value, the time-track offset included; takes over (retains) the
    // other's title, time track and tone scale.
    void copyValuesFrom(SVDetectSoundfileParameters* other);

    // The pitch limits as key steps of the default tone scale. Setting one
    // beyond the other moves the other one step past it.
    void setLowPitchLimitNoteNumber(int32_t note);
    void setHighPitchLimitNoteNumber(int32_t note);
    int32_t getLowPitchLimitNoteNumber() const;
    int32_t getHighPitchLimitNoteNumber() const;

    float getLowPitchLimit() const { return _lowPitchLimit; }
    void setLowPitchLimit(float hertz) { _lowPitchLimit = hertz; }
    float getHighPitchLimit() const { return _highPitchLimit; }
    void setHighPitchLimit(float hertz) { _highPitchLimit = hertz; }
    float getSeparationPeakLimit() const { return _separationPeakLimit; }
    void setSeparationPeakLimit(float limit) { _separationPeakLimit = limit; }
    float getSilenceNoteLimit() const { return _silenceNoteLimit; }
    void setSilenceNoteLimit(float limit) { _silenceNoteLimit = limit; }
    float getPitchDetectionSensitivity() const { return _pitchDetectionSensitivity; }
    void setPitchDetectionSensitivity(float sensitivity) { _pitchDetectionSensitivity = sensitivity; }
    float getMaxSlopeForPitchTransition() const { return _maxSlopeForPitchTransition; }
    void setMaxSlopeForPitchTransition(float slope) { _maxSlopeForPitchTransition = slope; }
    double getUserDefinedTempo() const { return _userDefinedTempo; }
    void setUserDefinedTempo(double bpm) { _userDefinedTempo = bpm; }

    // The three-valued flags. The setters reached by name store 0 or 1.
    int32_t notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    void setNotesHaveTonalMeaning(bool flag) { _notesHaveTonalMeaning = flag ? 1 : 0; }
    int32_t wantsEventBasedPlayAlgorithm() const { return _wantsEventBasedPlayAlgorithm; }
    void setWantsEventBasedPlayAlgorithm(bool flag) { _wantsEventBasedPlayAlgorithm = flag ? 1 : 0; }
    int32_t shouldAdaptPitchTransition() const { return _shouldAdaptPitchTransition; }
    void setShouldAdaptPitchTransition(bool flag) { _shouldAdaptPitchTransition = flag ? 1 : 0; }
    int32_t shouldSetMargins() const { return _shouldSetMargins; }
    void setShouldSetMargins(bool flag) { _shouldSetMargins = flag ? 1 : 0; }

    bool shouldSetTempoZeroToSoundZero() const { return _shouldSetTempoZeroToSoundZero; }
    void setShouldSetTempoZeroToSoundZero(bool flag) { _shouldSetTempoZeroToSoundZero = flag; }
    bool needsChecking() const { return _needsChecking; }
    void setNeedsChecking(bool flag) { _needsChecking = flag; }

    float getForwardHandleRatio() const { return _forwardHandleRatio; }
    void setForwardHandleRatio(float ratio) { _forwardHandleRatio = ratio; }
    float getBackwardHandleRatio() const { return _backwardHandleRatio; }
    void setBackwardHandleRatio(float ratio) { _backwardHandleRatio = ratio; }
    float getForwardHandleLimit() const { return _forwardHandleLimit; }
    void setForwardHandleLimit(float limit) { _forwardHandleLimit = limit; }
    float getBackwardHandleLimit() const { return _backwardHandleLimit; }
    void setBackwardHandleLimit(float limit) { _backwardHandleLimit = limit; }

    int32_t getNoteSeparationMode() const { return _noteSeparationMode; }
    void setNoteSeparationMode(int32_t mode) { _noteSeparationMode = mode; }
    int32_t getTempoDefinitionMode() const { return _tempoDefinitionMode; }
    void setTempoDefinitionMode(int32_t mode) { _tempoDefinitionMode = mode; }
    // 1-based position in the file name from which digits are searched.
    int32_t getTempoFromNameDigitOffset() const { return _tempoFromNameDigitOffset; }
    void setTempoFromNameDigitOffset(int32_t offset) { _tempoFromNameDigitOffset = offset; }

    bool hasTimeTrackOffset() const { return _hasTimeTrackOffset; }
    double getTimeTrackOffset() const { return _timeTrackOffset; }
    void setTimeTrackOffset(double seconds)
    {
        _timeTrackOffset = seconds;
        _hasTimeTrackOffset = true;
    }

    GNString* getTitle() const { return _title; }
    // Retains the new title; nothing when it is the same object.
    void setTitle(GNString* title);
    // The tempo map the detection adopts instead of finding one; may be null.
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }
    void setTimeTrack(SVTimeTrack* timeTrack);
    // The tone scale the analysed sound adopts; may be null.
    RKToneScale* getToneScale() const { return _toneScale; }
    void setToneScale(RKToneScale* toneScale);

    // Version 5 of "SVDetectSoundfileParameters". The time-track offset, the
    // time track and the tone scale are not archived; the three-valued flags
    // are written as ints (versions 4 and older hold bools, which read as 0
    // or 1). Reading clamps the separation peak limit to 0 .. 2,
    // takes a tempo below 15 as 120 and a silence limit above 0.9 as 0.02, and
    // derives the separation mode of older versions from their two flags.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // What the three named presets share; the pitch limits are key steps of
    // the default tone scale.
    void setNamedPreset(int32_t highNote, float sensitivity, bool melodic, int32_t separationMode,
        const char* title);
    void setSharedPresetValues();
    void takeTitle(GNString* title);

    float _lowPitchLimit = 0.0f;
    float _highPitchLimit = 0.0f;
    char _notesHaveTonalMeaning = 0;
    char _wantsEventBasedPlayAlgorithm = 0;
    char _shouldAdaptPitchTransition = 0;
    float _separationPeakLimit = 0.0f;
    float _silenceNoteLimit = 0.0f;
    float _pitchDetectionSensitivity = 0.0f;
    double _userDefinedTempo = 0.0;
    float _maxSlopeForPitchTransition = 0.0f;
    int32_t _noteSeparationMode = 0;
    int32_t _tempoDefinitionMode = 0;
    int32_t _tempoFromNameDigitOffset = 0;
    bool _hasTimeTrackOffset = false;
    double _timeTrackOffset = 0.0;
    char _shouldSetMargins = 0;
    bool _shouldSetTempoZeroToSoundZero = false;
    bool _needsChecking = false;
    float _forwardHandleRatio = 0.0f;
    float _backwardHandleRatio = 0.0f;
    float _forwardHandleLimit = 0.0f;
    float _backwardHandleLimit = 0.0f;
    GNRef<GNString> _title;
    GNRef<SVTimeTrack> _timeTrack;
    GNRef<RKToneScale> _toneScale;
};

// The number in a file name: from `start` (0-based; a negative start counts
// as 0) the first run of digits, read as an integer that stops growing at the
// largest int instead of overflowing. 0 for a null or empty name, a start at
// or past the end, or no digit.
int32_t SVGetNumberFromFileName(int32_t start, GNString* name);
