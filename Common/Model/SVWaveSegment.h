#pragma once

#include "Common/Model/SVTransformationFilter.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <array>
#include <cstdint>
#include <vector>
#include <memory>

class GNAudioTimeStamp;
class GNList;
class GNModelObjectChangeKind;
class SVBezierTimeModifier;
class SVData;
class SVMelody;
class SVMelodyNote;
class SVPlayAlgorithmParams;
class SVPlaySegStruct;
class SVSourceWave;
class SVTransformationFilter;
struct SVArchivedWaveReference;

// The stretch of one source wave that plays a group of consecutive notes:
// the notes in source-time order (not retained; each note retains its
// segment), the source wave, the melody that plays it, the covered stretch
// (offset and duration in seconds, frame offset and count, with a lead-in
// before the first note and a lead-out after the last), the play-algorithm
// set, the play segment through which the play engine renders it, and its
// time modifier. It builds, splits, joins, trims and moves itself among the
// notes of its melody, and archives itself (class version 13; newer archives
// are refused).
//
// Play data: per-frame arrays of N + 1 elements (N = frame count) that the
// play engine reads. An edit of notes marks the frames of those notes invalid
// in the arrays its change kind affects and queues the segment on the
// process-wide waiting list; updatePlayData recomputes only what is invalid,
// then hands finished copies of the engine's arrays to the play segment.
// User-interface thread only.
//
// The target curves keep the natural pitch movement of the recording around
// each note while the notes have been moved; the note-event table lists the
// sounding notes for the engine. Transformation filters compare two
// recordings period by period.
class SVWaveSegment : public GNModelObject {
    GN_DECLARE_CLASS(SVWaveSegment)
public:
    static GNModelObjectChangeKind* getSegmentDidChangeKind();  // "xxxxDidChangeKind"

    // The play-data arrays, in their order of allocation.
    enum PlayData : int32_t {
        PitchCurve = 0,              // float, Hz
        TimeTable = 1,               // double per play frame
        AmplitudeCurve = 2,          // float, gain
        FormantPeriodCurve = 3,      // float, samples
        FormantPeriodFactorCurve = 4,// float
        NoteEventTable = 5,          // double; 8 at allocation
        TransientMap = 6,            // byte; 8 at allocation
        PitchCentsCurve = 7,         // float, cents
        PitchDeviationCurve = 8,     // float, cents
        PitchDriftCurve = 9,         // float, cents
        InverseTimeTable = 10,       // double per source frame
        TransitionWeightCurve = 11,  // float
        RawNoteBlendTable = 12,      // float
        PitchBendCurve = 13,         // int32; only while the melody sends pitch bend
        EnvelopeCurve = 14,          // byte; only while the melody sends an envelope
        ScalePitchCurve = 15,        // float; made on demand
        PlayDataCount = 16,
    };
    // The change kinds of note edits that invalidate play data.
    static constexpr int32_t kLastPlayDataChangeKind = 13;
    // The class version written; older ones are read, newer ones refused.
    static constexpr int32_t kArchiveVersion = 13;
    // Lead-in and lead-out of a new stretch, seconds.
    static constexpr double kDefaultLead = 0.002;

    // --- Undoable setters, reached by name -----------------------------------
    void _insertNoteAtIndex(SVMelodyNote* note, int32_t index);
    void _removeNote(SVMelodyNote* note);
    void _setSourceWave(SVSourceWave* wave);
    // Also stops the play segment, makes the play data anew (completely
    // invalid), gives the time modifier this segment as owner, resets it to
    // the identity over the new duration and queues the segment.
    void _setTimeOffsetToSourceWaveAndDuration(double offset, double duration, int32_t frameOffset,
        int32_t frameCount, double leadIn, double leadOut);
    void _addNote(SVMelodyNote* note);
    // Clears the segment of the current notes, installs a copy of the list
    // and points every new note at this segment.
    void _setNotes(GNList* notes);
    // Queues the segment when there is a melody and points the play segment
    // at the melody's play values (none without a melody). Without an old
    // melody the undo goes to the new melody's undo manager.
    void _setMelody(SVMelody* melody);
    // Nothing: its undo entry marks the document edited.
    void _markAsChanged() { }
    // Retains the set (the default set for none), hands the play segment its
    // render index and a reduced copy of its values, marks the formant data
    // and the note events invalid and the play times out of date, queues the
    // segment and updates the stereo flag.
    void _setPlayAlgorithm(SVPlayAlgorithmParams* params);

    GNList* getNotes() const { return _notes; }
    // Not retained: the melody holds the segment through its notes and its
    // list of segments, and the notes hold the segment.
    SVMelody* getMelody() const { return _melody.get(); }
    int32_t getSourceWaveRevision() const { return _sourceWaveRevision; }
    // Set when the archive's sound file was dropped by the user.
    bool areNotesDropped() const { return _notesDropped; }
    SVSourceWave* getSourceWave() const { return _sourceWave; }
    double getTimeOffsetToSourceWave() const { return _timeOffsetToSourceWave; }
    double getDuration() const { return _duration; }
    int32_t getFrameOffset() const { return _frameOffset; }
    int32_t getFrameCount() const { return _frameCount; }
    double getLeadIn() const { return _leadIn; }
    double getLeadOut() const { return _leadOut; }
    SVBezierTimeModifier* getTimeModifier() const { return _timeModifier; }
    // Frame count + 1 doubles: for every frame of the stretch, the normalised
    // play position at which it sounds. Null before the stretch is set.
    SVData* getInverseTimeTable() const { return getPlayData(InverseTimeTable); }
    SVData* getPlayData(PlayData which) const;
    SVPlaySegStruct* getPlaySegment() const { return _playSegment; }
    bool isPlayDataAllocated() const { return _playDataAllocated; }
    bool arePlayTimesValid() const { return _playTimesValid; }
    bool isTimeModifierPrepared() const { return _timeModifierPrepared; }
    double getFrameRate() const { return _frameRate; }
    double getTimeRatio() const { return _timeRatio; }
    SVPlayAlgorithmParams* getPlayAlgorithm() const { return _playAlgorithm; }
    // 0 when the set plays plain (playback mode 1) or percussive material
    // (audio material 1), else 1.
    double getAttackBlend() const;

    // --- Building, splitting, joining, trimming and moving --------------------------------
    // Fits the stretch around the notes: each lead at most half its note,
    // the stretch inside the source wave.
    void setTimeRangeForNotes(double leadIn, double leadOut, GNList* notes);
    // Every unset field of the set takes the current set's value; then the
    // set becomes the segment's.
    void mergePlayAlgorithmValues(SVPlayAlgorithmParams* params);
    // Stereo when the source wave's sound file has two channels; a change
    // stops the play segment (its data stay ready).
    void updateStereoFlag();
    // The sound reference changed: the play segment reads the source wave's
    // sound file anew (connectPlaySegmentToSource).
    void markAsChanged();
    // Gives the play segment what it streams from: a client of the source
    // wave's sound file (a new one when the file changed, none without a
    // wave), the wave's period, envelope and voicing curves, whether
    // interpolation clamps, and ring buffers made now (once its engine has
    // prepared the play segment for playback, see
    // SVPlaySegStruct::prepareForPlayback), so that no start has to make
    // them. May wait one buffer.
    void connectPlaySegmentToSource();
    // The play segment stops and lets go of its client. May wait one buffer.
    void disconnectPlaySegmentFromSource();
    // A new autoreleased segment holding copies of notes of one segment, or
    // null for no notes. Raises "GNAssertionException"
    // ("waveSeg->_sourceWave") when that segment has no source wave.
    static SVWaveSegment* createWithCopiesOfNotes(GNList* notes);
    void initWithCopiesOfNotes(GNList* notes);
    // Takes the notes (of one segment) over from their segment.
    void initWithNotesOfSegment(GNList* notes);
    // For a sound file put on a track: copies of the wave's detected notes
    // overlapping the range of the two stamps' song times (the whole wave
    // when either is missing or has no valid song time). Within a range,
    // notes that would be cut to less than 0.2 s at an edge are dropped
    // (while two remain), the notes are cut to the range and shaped by the
    // wave's detection values, the edge notes are analysed anew and the
    // notes move to play from 0. False, with no notes, when none overlaps.
    bool initWithSourceWaveInTimeRange(GNAudioTimeStamp* start, GNAudioTimeStamp* end, SVSourceWave* wave);
    // After a new detection of the source wave: the segment's notes become
    // copies of the wave's detected notes over the stretch it plays (every
    // detected note for a definition melody or a segment without notes),
    // kept where the old ones played, or, with useTimeTracks, moved by the
    // distance of the melody's and the wave's first bar starts; then the
    // melody takes them (all its flags that follow the wave with
    // takesDetectedNotes, else only the notes and their display). Nothing
    // without a melody or without detected notes.
    void takeNotesFromDetectedSourceWave(bool useTimeTracks, bool takesDetectedNotes);
    // The segment that starts at the first given note: this one when that is
    // its first note, else a new one (autoreleased) with the notes from it
    // (from the note after the last given one with removeNotes, which takes
    // the given notes out of segment, melody and rhythm note). Null when
    // nothing is split off: no notes, a note of another segment (logged),
    // or all notes given (the segment leaves its melody).
    SVWaveSegment* splitAtNotes(GNList* notes, bool removeNotes);
    // Appends the other segment's notes; false, changing nothing, for another
    // source wave or notes too close or too differently spaced.
    bool joinWithSegment(SVWaveSegment* other);
    // Keeps the notes lying mostly inside the range (without silent ends);
    // false when none is kept.
    bool trimToTimeRange(double start, double end);
    // Nothing without melody or notes or for |delta| < 0.00001 s; the
    // melody's score positions are found again with the grid.
    void shiftNotesInTime(double delta, int32_t grid = 1536);
    // Puts the notes into the melody after the note (at the front without
    // one), the first note's time anchor at `time`.
    void insertIntoMelodyAtTime(SVMelody* melody, SVMelodyNote* afterNote, double time);
    // Likewise, every note moved by the distance from the first note's score
    // position to `quanta`.
    void insertIntoMelodyAtScorePosition(SVMelody* melody, int32_t quanta, SVMelodyNote* afterNote);
    // Takes every note out of melody, rhythm note and segment; the segment
    // then holds no notes and no play data.
    void removeFromMelody();
    // The notes back to their source timing, kept where the first one is;
    // false (nothing changed) when the last one would run into the next note.
    bool restoreSourceTimingOfNotes(GNList* notes);
    // The notes' time anchors scaled between their neighbours' anchors.
    void retimeNotesProportionally(GNList* notes);
    // A new autoreleased list of the notes overlapping (start, end) in the
    // source wave.
    GNList* getNotesInTimeRange(double start, double end) const;
    // A new autoreleased list of the given notes that are this segment's, in
    // the list's order.
    GNList* getNotesOfSegmentInList(GNList* notes) const;
    // Re-analyses the notes overlapping (start, end) in the source wave, last
    // to first, and tells the melody (kind 0); nothing without a melody or
    // in the definition melody, whose notes are the detection itself.
    void analyzeNotesInTimeRange(double start, double end);

    // --- Life cycle and archive ----------------------------------------------------------
    // Out of line: members of types only declared here.
    SVWaveSegment();
    ~SVWaveSegment() override;
    GNUndoManager* getUndoManager() override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

    // --- Frames -----------------------------------------------------------------------
    // The source wave's frame rate; 0 without a source wave.
    double getSourceFrameRate() const;
    // ((s - offset) x source frame rate + 0.5), truncated, limited to 0 .. N.
    int32_t getFrameForTime(double sourceTime) const;
    // k / source frame rate limited to 0 .. duration, plus the offset.
    double getTimeForFrame(int32_t frame) const;

    // --- Play time and source time ----------------------------------------------------
    // Through the notes' time handles in note order; straight on (speed 1)
    // before the first and after the last, the identity without notes.
    // FIXME: interpolated in the time tables (getSourceTimeForTimeInTable and
    // its kin) once the note timing reads its own times without them.
    double getTimeForSourceTime(double sourceTime) const;
    double getSourceTimeForTime(double playTime) const;
    // Every note's start and end time, in note order, exactly as its
    // getStartTime and getEndTime answer them, in one pass. When the handles
    // form one rising chain (each rises in source time and starts exactly
    // where the one before it ends), a source time on a handle's end point
    // maps to that point's time, since no handle before it holds that time:
    // such notes are read from their own handles without a walk.
    void getTimesOfNotes(std::vector<double>& starts, std::vector<double>& ends) const;
    // getTimeForSourceTime for source times asked in rising order: the walk
    // begins at `*from`, the first handle that may still hold the time, and
    // leaves it at the next such handle, so a rising run of times walks the
    // handles once. Start with 0.
    double getTimeForRisingSourceTime(double sourceTime, int32_t* from) const;
    double getPlayStartTime() const;
    double getPlayEndTime() const;

    // Through the time tables, brought up to date first. Beyond the table's
    // end the source time runs on at the speed of the table's last step;
    // before the start it mirrors the table's beginning.
    double getSourceTimeForTimeInTable(double playTime);
    double getTimeForSourceTimeInTable(double sourceTime);
    // At the source frame nearest to the source time.
    double getTimeForSourceTimeRounded(double sourceTime);
    // Play time to source frame 0 .. N.
    int32_t getSourceFrameForTime(double playTime);
    // getSourceFrameForTime of startTime + i x step for i = 0 .. count - 1,
    // with the time table opened once.
    void getSourceFramesForTimes(double startTime, double step, int32_t* frames, size_t count);
    // The segment's play times, valid after updatePlayData.
    double getPlayStartTimeOfTable() const { return _playStartTime; }
    double getPlayEndTimeOfTable() const { return _playEndTime; }

    // --- Play data -------------------------------------------------------------------------
    // The process-wide list of segments whose play data wait (not retained).
    static GNList* getSegmentsWaitingForUpdate();
    // Works the waiting list, most recently queued first, until it is empty.
    static void updateWaitingSegments();
    // Brings every invalid array up to date, hands the play segment what
    // changed and leaves the waiting list.
    void updatePlayData();
    // Releases every array, then makes each anew, completely invalid, and
    // hands them to the play segment with the covered stretch.
    void allocatePlayData();
    void releasePlayData();
    // The change-kind table: marks the notes' frames invalid in the arrays
    // the kind affects and queues the segment. Kinds above 13 do nothing.
    void invalidatePlayDataForChangeKind(int32_t kind, GNList* notes);
    void invalidateTimeData(GNList* notes);
    void invalidatePitchData(GNList* notes);
    void invalidateFormantData(GNList* notes);
    void invalidateAmplitudeData(GNList* notes);
    void invalidateBlendData(GNList* notes);
    void invalidateTransitionData(GNList* notes);
    // These two take all notes when given none.
    void invalidatePitchBendData(GNList* notes);
    void invalidateEnvelopeData(GNList* notes);
    void invalidateNoteEvents();
    void updateTimeData();
    void updatePitchData();
    void updateFormantData();
    void updateAmplitudeData();
    void updateBlendData();
    void updateTransitionData();
    void updateNoteEvents();
    // Source frames of the notes: (-1, 0) for none; the last note's range
    // reaches entry N, which the engine reads too. Raises
    // "GNAssertionException" ("_notes->containsObject(note)") for a note of
    // another segment.
    GNRange getFrameRangeOfNotes(GNList* notes) const;
    // A new autoreleased list of the notes touching the frames, in segment
    // order; null for location -1.
    GNList* getNotesInFrameRange(GNRange range) const;

    // --- Curves ------------------------------------------------------------------------------
    // Each builder recomputes the frames of the given notes of this segment
    // and of the neighbours it reads (nothing when the source wave is not
    // analysed); the updates validate. The blend builder also sets the notes'
    // steadiest positions, the weights builder their transition scales.
    void calcRawNoteBlendTable(GNList* notes);
    void calcTransitionWeights(GNList* notes);
    void calcPitchCurve(GNList* notes);
    void calcFormantCurves(GNList* notes);
    void calcAmplitudeCurve(GNList* notes);

    // --- Note events and MIDI curves -----------------------------------------------------------
    // Rebuilds the table of sounding notes (laid out as SVNoteEventTable
    // reads it) and, for percussive rendering (render mode 4), the transient
    // map; nothing without notes.
    void calcNoteEvents();
    // The notes' scale-step pitches in Hz, with glides between them.
    void calcScalePitchCurve();
    // Plays the scale-step pitches (render mode 5) or the target pitch curve
    // (the play algorithm's render mode).
    void setPlaysScalePitches(bool flag);
    bool playsScalePitches() const { return _playsScalePitches; }
    // How the melody sends an envelope controller: limits, power and start
    // factor of its mapping and the loudness its levels are divided by.
    struct EnvelopeMapping {
        float low = 0.0f;
        float high = 1.0f;
        float power = 1.0f;
        float startFactor = 1.0f;
        float loudness = 1.0f;
    };
    // Made on first use (completely invalid) and kept through re-allocation;
    // both answer the array's bytes locked (the caller unlocks the array).
    // The range is the melody's pitch-bend range in semitones; the melody's
    // MIDI events pass its settings.
    int32_t* getPitchBendData(int32_t semitoneRange);
    uint8_t* getEnvelopeData(const EnvelopeMapping& mapping);
    void calcPitchBendCurve(GNList* notes);
    void calcEnvelopeCurve(GNList* notes);
    void updatePitchBendData();
    void updateEnvelopeData();

    // --- Transformation filters ------------------------------------------------------------
    // The spectra of the source's and the target's periods compared note by
    // note; installed on the target. Nothing for the same segment twice, a
    // missing segment or a target without sounding notes. An arrangement
    // value above 0.05 takes the median and smooths every bin along the rows
    // over (value x 10) rows.
    // The editor's filter commands pass the first track's first segment,
    // the edited melody's first segment and the arrangement's value 9
    // (SVSonavireApplication::generateTransformationFilter).
    static void makeTransformationFilter(SVWaveSegment* source, SVWaveSegment* target, float arrangementValue);
    static void makePhaseTransformationFilter(SVWaveSegment* reference, SVWaveSegment* target, float arrangementValue);
    static GNList* createEmptyNoteList();
    SVTransformationFilter* getTransformationFilter() const { return _transformationFilter; }
    // Releases the old filter and hands the new one to the play segment.
    void setTransformationFilter(SVTransformationFilter* filter);

    // --- Curve reading for the editor views ------------------------------------------------------
    // The mean source energy over the play times (times the amplitude curve
    // when weighted); continuing starts where the last call of any segment
    // ended.
    float getAverageSourceCurveValue(bool continueFromLast, bool weighted, double startTime, double endTime);
    // The means of count consecutive steps from startTime, step i ending at
    // startTime + (i + 1) x step, into values: what a first call and
    // count - 1 continuing calls of getAverageSourceCurveValue answer, with
    // the curves opened once.
    void getAverageSourceCurveValues(bool weighted, double startTime, double step, float* values, size_t count);
    // The largest source energy over the source times, at least the first
    // frame's.
    float getMaximumSourceEnergy(double startTime, double endTime, bool continueFromLast);
    // The named source curve locked, from this segment's first frame; null
    // without it. The caller unlocks the source wave's curve.
    const float* getSourcePitchPeriodPointer();
    const float* getSourcePitchCentsPointer();
    const float* getSourceEnergyPointer();
    const float* getSourceVoicingPointer();
    const float* getSourceLevelPointer();

    // Autoreleased lists of RKPosValue from the source wave (empty without).
    GNList* getSeparationValuesInTimeRange(double start, double end) const;
    GNList* getSeparationValuesByEndInTimeRange(double start, double end) const;

protected:
    void initObject() override;
    void releaseObjects() override;
    // A release: when only one reference is left to a segment that holds no
    // notes and plays in no melody, and its source wave still lists it,
    // posts "SVWaveSegmentDidBecomeUnusedNotification" so that the wave
    // drops it.
    void releaseExtended() override;

private:
    void queueForUpdate();
    void handOverPlayAlgorithm();
    void pointPlaySegmentAtMelody();
    void moveNotesInPlayTime(double delta);
    // Enters the notes into the melody after the note; false without melody
    // or notes.
    bool enterNotesIntoMelody(SVMelody* melody, SVMelodyNote* afterNote);
    void finishTimingEdit();
    // Arm ratios and maximum arm lengths of the notes' time handles from the
    // wave's detection values.
    void shapeTimeHandlesOfNotes(SVSourceWave* wave);
    void renewMelodySegments();
    void leaveWaitingList();
    void invalidateArrays(std::initializer_list<PlayData> arrays, GNRange range);
    void invalidateWhole(PlayData which);
    bool needsUpdate(PlayData which);
    // Fills the identity data when the source wave is not analysed.
    bool fillsIdentityData();
    void validatePair(PlayData first, PlayData second);
    void fillIdentityData();
    void fillFromSourceAnalysis(PlayData which, GNRange frames);
    void calcTimeTable(GNList* notes);
    void computePlayTimes();
    // The table, brought up to date with the play times; null when the
    // segment has none to convert through.
    SVData* getReadyTimeTable(PlayData which);
    void handOverArray(PlayData which);
    void handOverPlayData();
    const float* lockSourceCurve(int32_t curve);

    GNRef<GNList> _notes;
    GNWeak<SVMelody> _melody;
    // The source-wave reference read from an archive, resolved on awakening.
    std::unique_ptr<SVArchivedWaveReference> _archivedReference;
    // The notes of a segment read without its melody, which would otherwise
    // hold them; a note leaves it when it leaves the segment.
    GNRef<GNList> _notesHeldSinceReading;
    int32_t _sourceWaveRevision = -1;
    int32_t _archivedVersion = kArchiveVersion;
    bool _notesDropped = false;
    bool _announcingUnused = false;
    GNRef<SVSourceWave> _sourceWave;
    GNRef<SVBezierTimeModifier> _timeModifier;
    GNRef<SVPlayAlgorithmParams> _playAlgorithm;
    GNRef<SVPlaySegStruct> _playSegment;
    GNRef<SVTransformationFilter> _transformationFilter;
    EnvelopeMapping _envelopeMapping;
    int32_t _pitchBendRange = 2;
    bool _playsScalePitches = false;
    std::array<GNRef<SVData>, PlayDataCount> _playData;
    // Whether the play segment holds a copy of the array as it is now.
    std::array<bool, PlayDataCount> _handedOver {};
    double _frameRate = 0.0;
    double _playStartTime = 0.0;
    double _playEndTime = 0.0;
    double _timeRatio = 1.0;
    bool _playDataAllocated = false;
    bool _playTimesValid = false;
    bool _timeModifierPrepared = false;
    double _timeOffsetToSourceWave = 0.0;
    double _duration = 0.0;
    int32_t _frameOffset = 0;
    int32_t _frameCount = 0;
    double _leadIn = kDefaultLead;
    double _leadOut = kDefaultLead;
};
