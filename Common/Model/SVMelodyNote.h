#pragma once

#include "Common/Model/SVNote.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <type_traits>

class GNCoder;
class GNList;
class GNModelObjectChangeKind;
class RKToneScale;
class SVBezierTimeHandle;
class SVData;
class SVMelody;
class SVRhythmNote;
class SVSourceWave;
class SVTimeTrack;
class SVWaveSegment;

// The values of a melody note that change through undoable setters reached
// by name, in declaration order: type, member, setter, getter, default,
// undo signature, change kind, and whether the setter resets the display
// pitch centre. Every setter registers its own selector with the old value,
// stores, then announces its kind.
#define SV_MELODY_NOTE_VALUES(X)                                                                                      \
    X(int32_t, noteType, _setNoteType, getNoteType, 0, "vi", Dummy, false)                                          \
    X(double, startInSourceWave, _setStartInSourceWave, getStoredStartInSourceWave, 0.0, "vd", Dummy, false)         \
    X(double, endInSourceWave, _setEndInSourceWave, getStoredEndInSourceWave, 0.0, "vd", Dummy, false)               \
    X(bool, noteAssignedManually, _setNoteAssignedManually, isNoteAssignedManually, false, "vc", Dummy, false)       \
    X(float, maximumEnergy, _setMaximumEnergy, getMaximumEnergy, 1.0f, "vf", Dummy, false)                          \
    X(double, maximumEnergyTime, _setMaximumEnergyTime, getMaximumEnergyTime, 0.0, "vd", Dummy, false)              \
    X(float, averageEnergy, _setAverageEnergy, getAverageEnergy, 0.0f, "vf", Dummy, false)                          \
    X(float, averageQuality, _setAverageQuality, getAverageQuality, 0.0f, "vf", Dummy, false)                       \
    X(float, averageTonality, _setAverageTonality, getAverageTonality, 1.0f, "vf", Dummy, false)                    \
    X(float, pitchHoldQuality, _setPitchHoldQuality, getPitchHoldQuality, 1.0f, "vf", Dummy, false)                 \
    X(float, pitchQuality, _setPitchQuality, getPitchQuality, 0.0f, "vf", Dummy, false)                             \
    X(float, assignCorrection, _setAssignCorrection, getAssignCorrection, 0.0f, "vf", Pitch, false)                 \
    X(float, pitchDetectCorrection, _setPitchDetectCorrection, getPitchDetectCorrection, 0.0f, "vf", Dummy, false)  \
    X(bool, origPitchCenterWasEditedManually, _setOrigPitchCenterWasEditedManually,                                 \
        wasOrigPitchCenterEditedManually, false, "vc", Dummy, false)                                                 \
    X(bool, beatAssignmentWasEditedManually, _setBeatAssignmentWasEditedManually, wasBeatAssignmentEditedManually,  \
        false, "vc", Dummy, false)                                                                                   \
    X(float, origPitchCenter, _setOrigPitchCenter, getOrigPitchCenter, 4335.0f, "vf", OriginalPitch, true)          \
    X(float, pitchOffset, _setPitchOffset, getPitchOffset, 0.0f, "vf", Pitch, false)                                \
    X(float, pitchCorrection, _setPitchCorrection, getStoredPitchCorrection, 0.0f, "vf", Pitch, false)              \
    X(float, amplitude, _setAmplitude, getAmplitude, 1.0f, "vf", Amp, false)                                        \
    X(float, formant, _setFormant, getFormant, 1.0f, "vf", Formant, false)                                          \
    X(float, pitchTransition, _setPitchTransition, getPitchTransition, 1.0f, "vf", PitchTransition, false)          \
    X(float, ampTransition, _setAmpTransition, getAmpTransition, 0.05f, "vf", Amp, false)                           \
    X(float, formantTransition, _setFormantTransition, getFormantTransition, 0.05f, "vf", Formant, false)           \
    X(float, noteCurveAlignRate, _setNoteCurveAlignRate, getNoteCurveAlignRate, 1.0f, "vf", NoteCurveAlign, false)  \
    X(float, noteCurveWideAlignRate, _setNoteCurveWideAlignRate, getNoteCurveWideAlignRate, 0.0f, "vf",             \
        NoteCurveAlign, false)                                                                                       \
    X(bool, wantsPitchTransition, _setWantsPitchTransition, getWantsPitchTransition, true, "vc", WantsTransition,   \
        false)                                                                                                       \
    X(float, origDisplayPitchCenter, _setOrigDisplayPitchCenter, getOrigDisplayPitchCenter, -12000.0f, "vf", Pitch, \
        false)                                                                                                       \
    X(int32_t, rhythmSeparationState, _setRhythmSeparationState, getRhythmSeparationState, 0, "vi", Dummy, false)  \
    X(bool, isMuted, _setIsMuted, getIsMuted, false, "vc", MuteState, false)                                        \
    X(int32_t, origScorePositionQuanta, _setOrigScorePositionQuanta, getOrigScorePositionQuanta, 0, "vi", NoteTime, \
        false)                                                                                                       \
    X(double, origScoreQuantaSourceWaveAnchor, _setOrigScoreQuantaSourceWaveAnchor,                                 \
        getOrigScoreQuantaSourceWaveAnchor, 0.0, "vd", Dummy, false)                                                 \
    X(int32_t, origQuantaPositionInBar, _setOrigQuantaPositionInBar, getOrigQuantaPositionInBar, 0, "vi", Dummy,    \
        false)                                                                                                       \
    X(int32_t, origSignatureNum, _setOrigSignatureNum, getOrigSignatureNum, 4, "vi", Dummy, false)                  \
    X(int32_t, origSignatureDenom, _setOrigSignatureDenom, getOrigSignatureDenom, 4, "vi", Dummy, false)            \
    X(double, origTempo, _setOrigTempo, getOrigTempo, 60.0, "vd", Dummy, false)                                     \
    X(int32_t, currentScorePositionQuanta, _setCurrentScorePositionQuanta, getCurrentScorePositionQuanta, 0, "vi",  \
        NoteTime, false)                                                                                             \
    X(double, currentScoreQuantaSourceWaveAnchor, _setCurrentScoreQuantaSourceWaveAnchor,                           \
        getCurrentScoreQuantaSourceWaveAnchor, 0.0, "vd", Dummy, false)                                              \
    X(int32_t, currentQuantaPositionInBar, _setCurrentQuantaPositionInBar, getCurrentQuantaPositionInBar, 0, "vi",  \
        Dummy, false)                                                                                                \
    X(int32_t, currentSignatureNum, _setCurrentSignatureNum, getCurrentSignatureNum, 4, "vi", Dummy, false)         \
    X(int32_t, currentSignatureDenom, _setCurrentSignatureDenom, getCurrentSignatureDenom, 4, "vi", Dummy, false)   \
    X(double, currentTempo, _setCurrentTempo, getCurrentTempo, 60.0, "vd", Dummy, false)                            \
    X(double, quantizeRatio, _setQuantizeRatio, getQuantizeRatio, 0.0, "vd", Dummy, false)                          \
    X(double, offsetSetByQuantizeMaster, _setOffsetSetByQuantizeMaster, getOffsetSetByQuantizeMaster, 0.0, "vd",    \
        Dummy, false)                                                                                                \
    X(double, unquantizedDistToQuantizedPosInQuarters, _setUnquantizedDistToQuantizedPosInQuarters,                 \
        getUnquantizedDistToQuantizedPosInQuarters, 0.0, "vd", Dummy, false)                                         \
    X(double, wantedTempoCompensation, _setWantedTempoCompensation, getWantedTempoCompensation, 1.0, "vd", Dummy,   \
        false)                                                                                                       \
    X(bool, isGroupedWithNextNote, _setIsGroupedWithNextNote, getIsGroupedWithNextNote, false, "vc", Dummy, false)  \
    X(bool, isNoteGroupMainNote, _setIsNoteGroupMainNote, getIsNoteGroupMainNote, false, "vc", Dummy, false)        \
    X(float, currentPitchDiffToAssignedPitch, _setCurrentPitchDiffToAssignedPitch, getCurrentPitchDiffToAssignedPitch, \
        0.0f, "vf", Dummy, false)

// One detected, editable note: where it lies in its source wave, what the
// analysis found out about it, every user edit (pitch, amplitude, formant,
// transitions, mute, type, grouping) and its musical position. Its time
// handle bends its timing: it maps the note's play time to time in the
// source wave. Every value change goes through an undoable setter reached by
// name and announces a change kind that tells the wave segment which play
// data to recompute.
//
// Times are seconds (doubles), pitches cents (floats, 0 = MIDI note 0),
// musical positions quanta (3072 per quarter note), tempi quarter notes per
// minute. The note retains its wave segment and its time handle; its melody,
// source wave and rhythm note are back references. User-interface thread
// only.
class SVMelodyNote : public SVNote {
    GN_DECLARE_CLASS(SVMelodyNote)
public:
    // The change kinds the setters announce; each created once by name.
    enum class ChangeKind : int32_t {
        Dummy,            // "dummyChangeKind"
        Pitch,            // "pitchDidChangeKind"
        OriginalPitch,    // "originalPitchDidChangeKind"
        Amp,              // "ampDidChangeKind"
        Formant,          // "formantDidChangeKind"
        PitchTransition,  // "pitchTransitionDidChangeKind"
        NoteCurveAlign,   // "noteCurveAlignDidChangeKind"
        WantsTransition,  // "wantsTransitionDidChangeKind"
        MuteState,        // "muteStateDidChangeKind"
        NoteTime,         // "noteTimeDidChangeKind"
    };
    static GNModelObjectChangeKind* getChangeKind(ChangeKind kind);

    // Note types: the editor's "SVSet…NoteTypeAction" actions set them.
    enum : int32_t {
        TypeTonal = 0,
        TypeSilence = 1,
        TypeNoise = 2,
        TypeGrace = 3,
        TypeUnpitchedPercussive = 4,
        TypePitchedPercussive = 5,
        TypeSpeechSyllable = 6,
        TypeTrill = 7,
        TypeSlide = 8,
    };

    // Pitches stay within this range through pitch edits.
    static constexpr float kLowestPitch = 0.0f;
    static constexpr float kHighestPitch = 13200.0f;
    // The display pitch centre below this counts as not set (-12000).
    static constexpr float kUnsetDisplayPitchCenter = -11999.9f;

    // --- Undoable setters, reached by name -----------------------------------------
#define SV_DECLARE_SETTER(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    void setter(type newValue);
    SV_MELODY_NOTE_VALUES(SV_DECLARE_SETTER)
#undef SV_DECLARE_SETTER
    // Kept values of the analysis: stored without undo or change kind.
    void _setBestPitchPosition(double position);
    void _setTransitionIntegralScale(float scale);

#define SV_DECLARE_GETTER(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    type getter() const { return _##member; }
    SV_MELODY_NOTE_VALUES(SV_DECLARE_GETTER)
#undef SV_DECLARE_GETTER
    double getBestPitchPosition() const { return _bestPitchPosition; }
    float getTransitionIntegralScale() const { return _transitionIntegralScale; }
    float getMaxStartHandleLength() const { return _maxStartHandleLength; }
    float getMaxEndHandleLength() const { return _maxEndHandleLength; }
    float getStartHandleRatio() const { return _startHandleRatio; }
    float getEndHandleRatio() const { return _endHandleRatio; }
    // The four limits of the time handle's arms (Parts of the analysis set
    // them from the detection parameters); stored directly.
    void setHandleLimits(float maxStartLength, float maxEndLength, float startRatio, float endRatio);
    bool needsZeroCrossingSnap() const { return _needsZeroCrossingSnap; }

    // --- Relationships -------------------------------------------------------------
    SVBezierTimeHandle* getTimeHandle() const { return _timeHandle; }
    // Plain assignments by the owners that insert or remove the note: the
    // wave segment (retained), the melody, the source wave of a detected
    // note outside any segment and the rhythm note (not retained).
    void setWaveSegment(SVWaveSegment* segment);
    void setMelody(SVMelody* melody);
    void setSourceWave(SVSourceWave* wave);
    SVRhythmNote* getRhythmNote() const { return _rhythmNote.get(); }
    void setRhythmNote(SVRhythmNote* rhythmNote);
    // Its own source wave, else its segment's, else null.
    SVSourceWave* getSourceWave() const;
    // The melody's arrangement's tone scale (the shared default when the
    // melody has no arrangement), else the source wave's, else the shared
    // default: never null. Looked up anew on every call.
    RKToneScale* getToneScale() const;
    // The melody's time track, else the source wave's, else null.
    SVTimeTrack* getTimeTrack() const;
    // The melody's flag; without a melody the source wave's detection
    // parameters and its own tonal flag must both say so.
    bool hasTonalMeaning() const;

    // --- The note interface --------------------------------------------------------
    int32_t getItemType() override;  // 3
    SVMelody* getMelody() override;
    SVWaveSegment* getWaveSegment() override;
    // Snaps to the nearest zero crossing, sets the start and makes the
    // handle the line from (start, start) to (start + 100, start + 100).
    void resetStartInSourceWave(double time) override;
    // Snaps and sets the start; the handle stays.
    void setStartInSourceWave(double time) override;
    double getStartInSourceWave() override;
    // The start of the next note in the segment when there is one.
    double getEndInSourceWave() override;
    double getDurationInSourceWave() override;
    double getTimeHandleSourceDuration() override;
    // Moves the handle's start point horizontally; whether it moved.
    bool setTimeAnchor(double time) override;
    double getTimeAnchor() override;
    double getTimeHandleEnd() override;
    double getTimeHandleDuration() override;
    double getTimeHandleEndInSourceWave() const;
    // Through the wave segment's time map: for notes in a segment only.
    double getStartTime() override;
    double getEndTime() override;
    double getDuration() override;
    float getPitch() override;
    float getDisplayPitch() override;
    float getPitchCorrection() override;
    float getScaleStepPitch(int32_t mode, RKToneScale* scale) override;
    int32_t getScaleStepIndex(int32_t mode, RKToneScale* scale) override;
    SVNote* getNextNoteInWaveSegment() override;
    SVNote* getPreviousNoteInWaveSegment() override;
    SVNote* getNextNote() override;
    SVNote* getPreviousNote() override;
    bool isMuted() override;
    bool isSilent() override;
    bool isSilentOrNoise() override;
    // Logs a negative anchor and still answers it.
    double getTimeAnchorInSourceWave() override;
    float getLoudness() override;

    SVMelodyNote* getNextNonSilentNoteInWaveSegment();
    SVMelodyNote* getPreviousNonSilentNoteInWaveSegment();
    SVMelodyNote* getNextNonSilentNote();
    SVMelodyNote* getPreviousNonSilentNote();
    // -1 when the note is in no such list.
    int32_t getIndexInMelody() const;
    int32_t getIndexInWaveSegment() const;

    // --- Detection, segments and melodies ------------------------------------------
    // For detection on a fresh note whose source wave it has set.
    void setDetectedValues(float pitchCenter, double start, double anchor, double end);
    // Every edit value back to its default, stored directly.
    void resetEditValues();
    // Nothing without a segment or with a previous note that is not in it.
    void insertIntoWaveSegmentAfterNote(SVMelodyNote* previous, SVWaveSegment* segment);
    void joinTimeHandlesOfNotes(GNList* notes);
    void removeFromWaveSegment();
    void removeFromMelodyAndRhythmNote();

    // --- Groups --------------------------------------------------------------------
    // Autoreleased; at least the note itself.
    GNList* getNotesOfGroup();
    bool isInNoteGroup();
    SVMelodyNote* getNoteGroupMainNote();

    // --- Value adapters ------------------------------------------------------------
    bool hasFormantChangeToNextNote();
    bool hasAmplitudeChangeToNextNote();
    bool wantsFormantAdaption();
    // By 1.1^steps, clamped to 0.01 .. 100.
    void scalePitchTransition(float steps);
    void changeAmpTransition(double seconds);
    void changeFormantTransition(double seconds);
    void adaptFormant(float cents);

    // --- Pitch and scale assignment ------------------------------------------------
    // Pitch modes: 0 free, 1 nearest scale step, 2 nearest key step, 3 whole
    // scale steps keeping the deviation, 4 whole key steps keeping it; -1 (an
    // index look-up only) like 1 with the correction in the reference.
    bool isAssignedStepInKey();
    void assignToScaleStep(RKToneScale* scale, int32_t index, bool manual);
    void assignToNearestScaleStep(RKToneScale* scale, RKToneScale* targetScale, bool keepManual, float threshold);
    void updateCurrentPitchDiffToAssignedPitch(RKToneScale* scale);
    // Whether the pitch changed by more than 0.5 cent.
    bool movePitchBy(float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale);
    void transposeBySteps(int32_t steps, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale);
    void setPitchTo(float cents, bool updateDifference, RKToneScale* scale);
    // What a pitch correction changes: the pitch offset and correction, the
    // difference to the assigned step, the wide align rate and the time
    // handle's tempo compensation, as doubles (each float comes back bit for
    // bit). The melody keeps them per correction and gives them back in one
    // undo call. Setting them announces the setters' change kinds but
    // registers no undo, neither of the note's values nor of its time
    // handle's: the caller registers the way back.
    static constexpr int32_t kPitchCorrectionValueCount = 5;
    void getPitchCorrectionValues(double* values) const;
    void setPitchCorrectionValues(const double* values);
    // 0 .. 1.
    float getScaleFitWeight(RKToneScale* scale);
    void updateTimeHandleTempoCompensation();

    // --- Timing --------------------------------------------------------------------
    // Each answers whether every handle move succeeded.
    bool moveStartInSourceWaveBy(double seconds);
    void moveStartByPlayTime(double seconds);
    bool moveEndInSourceWaveBy(double seconds);
    bool setEndInSourceWave(bool moveHandle, double time);
    bool moveTimeAnchorInSourceWaveBy(double seconds);
    bool moveTimeAnchorBy(double seconds);
    // The distance actually moved.
    double moveTimeAnchorByInSteps(double seconds);
    bool setNoteEndTime(double playTime);
    bool moveNoteEndTimeBy(double seconds);
    void snapStartToZeroCrossingIfNeeded();
    void limitTimeHandles(bool withPrevious);
    // Whether the handle's segment rises after ensureMonotony.
    bool checkMovedProperly(bool log);
    void saveEditStartValues();
    // The same with the note's start and end time already known.
    void saveEditStartValues(double startTime, double endTime);
    void restoreEditStartValues();
    bool hasDurationChangedSinceEditStart();
    bool hasDurationChangedSinceEditStart(double startTime, double endTime) const;
    // The start time saveEditStartValues kept.
    double getEditStartTime() const { return _editStart.startTime; }
    // A time in the source wave, or -1.
    double findSeparationTimeForSplit(double playTime, double width);

    // --- Score positions -----------------------------------------------------------
    void setCurrentScorePosition(int32_t quanta, bool resetQuantize);
    void setOrigScorePosition(SVTimeTrack* timeTrack, int32_t quanta, bool copyToCurrent);
    bool moveOrigScorePositionBy(int32_t quanta, SVTimeTrack* timeTrack);
    bool moveCurrentScorePositionBy(int32_t quanta);
    bool moveToScorePosition(int32_t quanta, double stretch);
    bool moveToSourceTimeAnchor();
    bool resetCurrentToOrigTempoAndAnchor(int32_t quanta);
    double getQuantizedTime();
    double getTimeWithMelodyDeviation(SVMelody* melody);
    int32_t getScoreGridQuanta() const;
    int32_t getQuantaToNextNote(bool nonSilentOnly);
    int32_t getGroupScorePosition(bool useGroup);
    int32_t getQuantaToNextNoteOfGroup(bool useGroup);

    // --- Accessors by time base: the source side (source wave and segment)
    // when `source` is set, else the current side (the melody) ---------------
    SVMelodyNote* getPreviousNoteForTimeBase(bool source);
    SVMelodyNote* getNextNonSilentNoteForTimeBase(bool source);
    SVMelodyNote* getPreviousNonSilentNoteForTimeBase(bool source);
    double getTimeAnchorForTimeBase(bool source);
    double getTimeHandleDurationForTimeBase(bool source);
    double getSourceDistanceToNextNonSilentNote();
    double getDistanceToNextNonSilentNote();
    double getDistanceToNextNonSilentNoteForTimeBase(bool source);
    int32_t getScorePositionForTimeBase(bool source) const;
    void setScorePositionForTimeBase(bool source, int32_t quanta, SVTimeTrack* timeTrack, bool copy);
    int32_t getIndexForTimeBase(bool source) const;

    // --- Analysis after detection --------------------------------------------------
    void analyzeDetectedNote();
    void findNoteAverages();
    void findMaximumEnergyTime();
    void findFinalPitchPosition();
    void findTimeAnchor();
    void decideWantsPitchTransition(bool respectMelody);
    // Whether isSilent changed.
    bool detectSilentNoteType();
    bool hasEnergyDipAtStart();
    bool hasEnergyDipAtEnd();
    double getEnergyCentreTime();

    // --- Model tree, copies, archive -----------------------------------------------
    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Looks at the owner once: hasSuperobject and getSuperobject would each
    // check that it still lives, for every change of every point.
    void notifySuperobject(GNModelObjectChangeKind* kind) override;
    // A time-handle change is announced as "noteTimeDidChangeKind" first.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    // A new, unattached note (+1) with a copy of the time handle and of every
    // value but the edit start values and the zero-crossing flag.
    GNObject* copy() override;
    // Whether the note holds what a copy of the other would hold: the same
    // values and time handle, and no melody or segment.
    bool holdsACopyOf(const SVMelodyNote* other) const;

    // Version 30 of "SVMelodyNote"; every older version is read, newer ones
    // are refused with the coder's error message.
    static constexpr int32_t kArchiveVersion = 30;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    template <typename T>
    void changeValue(const char* selector, std::type_identity_t<GNInvocationSignature<T>> signature, T& member,
        T value, ChangeKind kind);
    // The time handle's superobject becomes the note (or null), registered
    // for undo by the handle.
    void adoptTimeHandle(SVBezierTimeHandle* handle);
    SVNote* getNoteInListAtOffset(GNList* list, int32_t offset);
    GNList* getWaveSegmentNoteList() const;
    double snappedToZeroCrossing(double time) const;
    bool moveHandleStartToSourceTime(double time);
    // The handle's start x, and for the last note of a segment its end x.
    bool moveAnchorAndEndTo(double anchor, double end);
    double getTimeForQuanta(SVTimeTrack* track, int32_t quanta) const;
    double getSecondsPerQuarterAtTime(SVTimeTrack* track, double time) const;
    void setBarPositionSignatureAndTempo(SVTimeTrack* track, int32_t quanta, bool current);
    double changedTransition(float current, double seconds);
    // The note's analysis frames and the curves it reads (see the .cpp).
    struct Frames;
    bool getFrames(Frames& frames);
    bool hasEnergyDipAt(double time, bool atStart);

#define SV_DECLARE_MEMBER(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    type _##member = initial;
    SV_MELODY_NOTE_VALUES(SV_DECLARE_MEMBER)
#undef SV_DECLARE_MEMBER
    float _maxStartHandleLength = 0.28284f;
    float _maxEndHandleLength = 0.14142f;
    float _startHandleRatio = 0.3f;
    float _endHandleRatio = 0.2f;
    double _bestPitchPosition = 0.0;
    float _transitionIntegralScale = 0.0f;
    bool _needsZeroCrossingSnap = false;
    // The class version read by initWithCoder, for awakeFromCoder.
    int32_t _archivedVersion = kArchiveVersion;

    GNWeak<SVMelody> _melody;
    GNRef<SVWaveSegment> _waveSegment;
    GNRef<SVBezierTimeHandle> _timeHandle;
    GNWeak<SVSourceWave> _sourceWave;
    GNWeak<SVRhythmNote> _rhythmNote;

    // Kept by saveEditStartValues for restoreEditStartValues.
    struct EditStartValues {
        double startInSourceWave = 0.0;
        double endInSourceWave = 0.0;
        int32_t currentScorePositionQuanta = 0;
        double currentScoreQuantaSourceWaveAnchor = 0.0;
        int32_t currentQuantaPositionInBar = 0;
        int32_t currentSignatureNum = 4;
        int32_t currentSignatureDenom = 4;
        double currentTempo = 60.0;
        double quantizeRatio = 0.0;
        double offsetSetByQuantizeMaster = 0.0;
        double unquantizedDistToQuantizedPosInQuarters = 0.0;
        double startTime = 0.0;
        double endTime = 0.0;
    } _editStart;
};
