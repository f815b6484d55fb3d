#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNCoder;
class GNData;
class GNFilePath;
class GNList;
class GNSoundFile;
class GNString;
class RKToneScale;
class SVDetectSoundfileParameters;
class SVMelody;
class SVPlayAlgorithmParams;
class SVTimeTrack;
class SVWaveSegment;
struct GNAudioRingBuffer;

// One analysed sound file: the open sound file with its sample and frame
// geometry, the per-frame curves note detection made, the detected notes,
// separations, tone scale and time track, and the detection and
// play-algorithm parameter sets. Wave segments that play a stretch of the
// file are its clients; the source-wave pool shares one wave per sound file
// and the melody-definition file beside the sound file stores it, so a file
// is analysed once. The archive reads every class version from 1 to 27.
// User-interface thread only.
class SVSourceWave : public GNModelObject {
    GN_DECLARE_CLASS(SVSourceWave)
public:
    // The per-frame curves: frame count + 1 floats each.
    enum Curve : int32_t {
        PitchCentsCurve = 0,    // cents, 0 = 8.1757989 Hz; derived from the periods
        PitchQualityCurve = 1,  // voicing: above 1e-6 where a pitch was found
        EnergyCurve = 2,        // amplitude envelope
        LevelCurve = 3,         // computed on demand
        PitchPeriodCurve = 4,   // in samples
        CurveCount = 5,
    };

    static constexpr int32_t kClassVersion = 27;
    static constexpr int32_t kRingBufferSize = 32768;

    // --- Life cycle ------------------------------------------------------------------
    // Releases the curves and the gate, empties notes and separations, and
    // puts tone scale, time track and both parameter sets back to their
    // defaults; the SVD file then needs saving.
    void resetAnalysis();
    // Frame rate 441, frame count (int)(seconds x 441), new frame curves.
    void setDuration(double seconds);
    // The frame count becomes the duration x frame rate, truncated.
    void setDurationAndFrameRate(double duration, double frameRate);
    // New zeroed period, pitch, envelope, level and voicing curves.
    void allocateFrameCurves();
    // Copies of the notes, each linked to this wave; a note of the wave that
    // already holds what its copy would hold is kept instead.
    void setNotesFromCopies(GNList* notes);
    // Takes what a detection run found and writes the SVD file; nothing, and
    // false, when the file cannot be written.
    bool takeDetectionResults(SVPlayAlgorithmParams* playParams, RKToneScale* toneScale, SVTimeTrack* timeTrack,
        bool tonal, GNList* notes);
    // Opens the sound file of the archived path (or of the file being read,
    // or of its name next to that), checks it against the archive and enters
    // the wave into the pool. A failure sets the coder's error message.
    void openSoundFileAfterReading(GNCoder* coder);

    // --- Sound file --------------------------------------------------------------------
    // Opens the file for reading and takes its path.
    bool openSoundFile(GNFilePath* path);
    // Opens the file and takes its geometry: sample count and rate,
    // duration, frame rate 441 and the frame count. What a new analysis of
    // the file starts from.
    bool initWithSoundFilePath(GNFilePath* path);
    void closeSoundFile();
    GNSoundFile* getSoundFile() const { return _soundFile; }
    GNFilePath* getSoundFilePath() const { return _soundFilePath; }
    void setSoundFilePath(GNFilePath* path);
    // The '/'-path of the sound file, cached; null when it has no path.
    GNString* getSoundFilePosixPath();
    GNString* getArchiveIdentifier() const { return _archiveIdentifier; }
    void setArchiveIdentifier(GNString* identifier);
    // The sound file whose SVD file is being read, so that a moved file is
    // found beside it. Process-wide; the reader saves and restores it.
    static void setSoundFilePathBeingRead(GNFilePath* path);
    static GNFilePath* getSoundFilePathBeingRead();
    bool isStereo() const;
    // Whether the sound file lies in the folder of the preference
    // "SVDefaultRecordingDirectory".
    bool isInRecordingDirectory();
    // Copies the sound file (and its SVD file) into the folder, under a new
    // unique name when the name is taken, and plays the copy from then on.
    // False, with the old file kept, when either copy fails.
    bool copySoundFileToDirectory(GNFilePath* directory);

    // --- Geometry ------------------------------------------------------------------------
    int32_t getSampleCount() const { return _sampleCount; }
    double getSampleRate() const { return _sampleRate; }
    // 441 frames per second for analysed files.
    double getFrameRate() const { return _frameRate; }
    int32_t getFrameCount() const { return _frameCount; }
    double getDuration() const { return _duration; }
    // trunc(t x frame rate + 0.5), limited to 0 .. frame count.
    int32_t getFrameForTime(double time) const;
    // k / frame rate, limited to 0 .. duration.
    double getTimeForFrame(int32_t frame) const;

    // --- Curves --------------------------------------------------------------------------
    // Null when not set. Readers lock it and read no further than its length.
    GNData* getCurve(Curve curve) const;
    void setCurve(Curve curve, GNData* values);
    // Computed from the sound file's first channel when absent or invalid.
    GNData* getLevelCurve();
    bool isLevelCurveValid() const { return _levelCurveValid; }
    // Frame count + 1 ints, 1 sounding and 0 silent; computed once.
    const int32_t* getGateCurve();
    GNData* getPitchModulationCurve();
    // The envelope's floats, locked (null without one); the caller unlocks
    // getCurve(EnergyCurve).
    float* lockAmplitudeEnvelope();
    // The pitch curve from the period curve, and the voicing-weighted mean
    // of the voiced frames' pitch in cents (0 when none is voiced).
    double computePitchCurve();

    // --- Samples -------------------------------------------------------------------------
    // The first and second channel at trunc(rate x t); 0 outside the file,
    // and 0 in the second for a mono file.
    void getSampleValuesAtTime(double time, float* first, float* second);
    // The sample index nearest to `time` where the first channel changes
    // sign, within 0.7 pitch periods each way, as seconds; the smallest
    // magnitude there when there is no sign change.
    double getNearestZeroCrossingTime(double time);
    // Windows of 32768 samples into the first and second channel, made on
    // first use and shared by every sample query.
    GNAudioRingBuffer* getLeftRingBuffer();
    GNAudioRingBuffer* getRightRingBuffer();
    // Reads sample `index` of the channel through its ring buffer, refilling
    // it from that index when the index lies outside; 0 outside the file.
    float readSample(int32_t channel, int64_t index);
    // The `count` samples from `start` on that readSample answers one by one,
    // copied a ring buffer's stretch at a time.
    void readSamples(int32_t channel, int64_t start, int32_t count, float* out);

    // Three optional per-sample signals beside the sound file (index 0 to
    // 2), null until set; not archived. An empty vector removes one.
    static constexpr int32_t kSignalArrayCount = 3;
    const float* getSignalArray(int32_t index) const;
    // Its length in samples; 0 when absent.
    int32_t getSignalArrayLength(int32_t index) const;
    void setSignalArray(int32_t index, std::vector<float> samples);

    // --- Note detection ----------------------------------------------------------------------
    // Analyses the samples of the open sound file: fills the five frame
    // curves, the separations and their copies, the summary values (overall
    // level, main pitch, percussion measures, the percussive and event flags)
    // and resolves the automatic detection and play-algorithm parameters.
    // Posts "GNCodingProgressNotification" (0.05 .. 0.95) with the wave as
    // sender on the calling thread. Holds the process-wide detection lock, so
    // a detection on another thread waits. False, with the wave left
    // undetected, without a sound file or parameters, for a file beyond the
    // 32-bit sample indices or when the working memory cannot be had.
    bool detectNotes();
    // Replaces the notes by those the separations give under the separation
    // mode and sensitivity of the detection parameters: boundaries chosen,
    // notes merged by pitch and voicing, silences inside notes split off.
    void buildNotesFromSeparations();
    // --- Detection run and its completion ----------------------------------------------------
    // Opens the sound file, runs the detection and its completion, finds
    // the tone scale, updates the client segments, writes the SVD file beside
    // the sound file and enters the wave into the pool. Posts
    // "GNSourceWaveWillStartDetectionNotification" and
    // "GNSourceWaveDidFinishDetectionNotification" at once with the wave as
    // sender. Null when the file cannot be opened (logged) or the detection
    // cannot run. When the SVD file cannot be written (a read-only folder, a
    // sound file inside an archive) the wave is kept in the pool for this run
    // of the program, and the reason is logged.
    SVSourceWave* detectNotesInSoundFile(GNFilePath* path, GNString* identifier, SVDetectSoundfileParameters* parameters);
    // What follows the detection driver: the notes (from the separations, or
    // one for the whole file), their analysis, the tempo map, silent notes at
    // the ends, the note transitions and the score positions.
    void finishNoteDetection();
    // The completion's silence filling: a first note starting later than
    // 0.2 s gets a silent note before it (else it starts at 0), and a last
    // note ending more than 0.2 s before the end a silent one after it.
    void fillSilenceAtEnds();
    // From the duration: 120 below 0.75 s, else 60 / (the duration halved
    // until it is at most 0.75 s).
    double getDefaultTempo() const;
    // A beat period and phase from the separation copies; a single 4/4
    // definition with them replaces a time track of fewer than two
    // definitions. Nothing without separations.
    void detectTempoAndBars();
    // A new 12-step scale (autoreleased) whose key the notes' pitch classes
    // weigh; the relative minor when its triad outweighs the major one.
    static RKToneScale* detectKeyForNotes(GNList* notes, RKToneScale* scale);
    // The notes' common deviation from equal temperament, -49 .. 50 cents.
    static int32_t detectTuningOffsetForNotes(GNList* notes);
    // Tuning offset and key of the notes in a new scale (autoreleased); the
    // notes are assigned to its steps. Without keepTuning the offset goes
    // back to 0 and the notes keep their assigned steps.
    static RKToneScale* detectToneScaleForNotes(GNList* notes, RKToneScale* scale, bool keepTuning, float margin);
    // Straight time handles from each note's time anchor to the next one's,
    // with control points limited by the ratios and limits.
    static void setNoteTransitions(GNList* notes, float forwardRatio, float backwardRatio, float forwardLimit,
        float backwardLimit);

    // --- Revisions without a new detection ----------------------------------------------------
    // Rewrites the period, pitch and voicing curves over the notes' span
    // (undoable): with `constant` each note's detected pitch in every frame
    // (voicing 0.5), else the period tracked anew around it (comb and
    // octave go to the tracker). Holds the detection lock. The client
    // segments' pitch data is invalidated. Nothing for no notes.
    static void updatePitchCurveForNotes(SVSourceWave* wave, GNList* notes, bool comb, bool octave, bool constant);
    // Mode 0 tonal, 1 percussive, any other event material: detection and
    // play-algorithm parameters by mode, the notes and tone scale anew, and
    // the SVD file written again unless the sound file lies in an archive.
    static void changeAlgorithmMode(int32_t mode, SVSourceWave* wave);

    // --- Source wave from a rendered track range ---------------------------------------------
    // Fills the wave made for the rendered file at `path` (its duration set
    // and its period and voicing curves filled up to lastFilledFrame) from
    // the melody's notes in rangeStart .. rangeEnd (melody seconds): the
    // notes at their rendered times (1 / timeFactor seconds a melody second)
    // and pitches (pitchFactor), their sources' separations, the melody's
    // tone scale and tempo map. False, with the wave not filled, without a
    // file, a melody or notes in the range.
    static bool takeNotesFromRenderedTrack(int32_t lastFilledFrame, SVSourceWave* wave, GNFilePath* path,
        SVMelody* melody, double pitchFactor, double rangeStart, double rangeEnd, double timeFactor);

    // --- Score positions (quanta, 3072 a quarter note) ----------------------------------------
    // Places the notes of `notes` (taken in the order of allNotes) on the
    // time track: grid 0 gives each note a grid of its own length (free
    // mode), any other grid fills that grid from coarse to fine (quantize
    // mode); below 0 means 3072. The original flag works on the original
    // positions against the source order, else on the current ones in the
    // melody; pass-through goes to SVMelodyNote::setOrigScorePosition.
    static void findScoreNotePositions(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack, int32_t grid,
        bool original, bool passThrough);
    static void findScorePositionsInTimeTrack(SVSourceWave* wave, SVTimeTrack* timeTrack, GNList* notes,
        GNList* allNotes, int32_t grid, bool passThrough);
    // With the wave's time track, grid 1536, original and pass-through set;
    // while no detection runs on the wave and the note editor's grid
    // placement takes the wave (its hook), with that editor's time track and
    // snap instead.
    static void findScorePositionsForNotes(SVSourceWave* wave, GNList* allNotes, GNList* notes);

    // What the application's note editor answers the analysis, installed at
    // start-up; without hooks there is no note editor.
    struct NoteEditorHooks {
        // Whether the note editor is the application's current window.
        bool (*isNoteEditorActive)() = nullptr;
        // True, with the editor arrangement's time track and the editor's
        // effective snap (quanta), when the current note editor places notes
        // on its beat grid and the melody it shows plays the wave.
        bool (*getGridPlacement)(SVSourceWave* wave, SVTimeTrack** timeTrack, int32_t* grid) = nullptr;
    };
    static void setNoteEditorHooks(const NoteEditorHooks& hooks);
    static const NoteEditorHooks& getNoteEditorHooks();
    static void findScoreNotePositionsInQuantizeMode(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack,
        int32_t grid, bool original, bool passThrough);
    static void findScoreNotePositionsInFreeMode(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack,
        bool original, bool passThrough);
    // Puts every silent note of the list between its non-silent neighbours,
    // on a multiple of 3 at least 3 quanta from either.
    static void setSilentNoteQuanta(GNList* allNotes, GNList* notes, SVTimeTrack* timeTrack, bool original,
        bool passThrough);

    // The percussiveness and the rhythmic regularity of the last detection.
    float getPercussiveness() const { return _decayMeasures[0]; }
    float getRhythmicRegularity() const { return _decayMeasures[1]; }
    // The six region statistics: peak strength, pitch movement, pitch
    // spread, duty cycle, separation strength and share with a separation.
    float getRegionStatistic(int32_t index) const { return index >= 0 && index < 6 ? _percussionMeasures[index] : 0.0f; }

    // --- Notes and separations -------------------------------------------------------------
    // The detected notes in time order (retained).
    GNList* getNotes() const { return _notes; }
    // Lists of SVRawNoteSeparation in time order: 0 the separations, 1 the
    // copies the detection keeps for its percussion measures.
    GNList* getSeparations(int32_t which) const;
    void setSeparations(int32_t which, GNList* separations);
    // The list the detection parameters' separation mode chooses: the second
    // when the mode is not 0.
    GNList* getSelectedSeparations() const;
    // New lists of copies of the separations (or their copies) whose time
    // lies in start .. end.
    GNList* getSeparationsInTimeRange(double start, double end) const;
    GNList* getSeparationCopiesInTimeRange(double start, double end) const;
    // Autoreleased lists of RKPosValue (time or second time, strength) for
    // the records of the list in start .. end; empty for a null list.
    static GNList* getSeparationValuesInTimeRange(double start, double end, GNList* separations);
    static GNList* getSeparationEndValuesInTimeRange(double start, double end, GNList* separations);
    // The same over the selected list.
    GNList* getSeparationValuesInTimeRange(double start, double end) const;
    GNList* getSeparationValuesByEndInTimeRange(double start, double end) const;

    // --- Clients -----------------------------------------------------------------------------
    void addClient(SVWaveSegment* segment);
    // When the last client goes the pool drops the wave, unless the
    // pasteboard holds it.
    void removeClient(SVWaveSegment* segment);
    GNList* getClients() const { return _clients; }
    // After a new detection: the segment of the first edited note (see
    // setEditedNotes), else every client segment, takes the detected notes
    // again (SVWaveSegment::takeNotesFromDetectedSourceWave).
    void updateClientSegments();

    // --- Settings and results ---------------------------------------------------------------
    bool isDetected() const { return _isDetected; }
    void setDetected(bool detected) { _isDetected = detected; }
    // Detected, and the detection parameters give the notes tonal meaning.
    bool hasTonalNotes() const;
    RKToneScale* getToneScale() const { return _toneScale; }
    void setToneScale(RKToneScale* scale);
    // A default (empty) time track until one is set or read.
    SVTimeTrack* getTimeTrack();
    void setTimeTrack(SVTimeTrack* track);
    // Two values kept with the wave and archived: the instrument takes them
    // as the formant octaves per octave of upward and of downward
    // transposition of a phrase made from the wave.
    float getStoredValue1() const { return _storedValue1; }
    float getStoredValue2() const { return _storedValue2; }
    // The note-mapping flag, kept with the wave and archived: set, a
    // phrase's notes off the key are moved onto a new scale too.
    bool getStoredFlag() const { return _storedFlag; }
    void setStoredValues(float first, float second)
    {
        _storedValue1 = first;
        _storedValue2 = second;
    }
    SVPlayAlgorithmParams* getPlayAlgorithm() const { return _playAlgorithm; }
    void setPlayAlgorithm(SVPlayAlgorithmParams* params);
    SVDetectSoundfileParameters* getDetectParameters() const { return _detectParameters; }
    void setDetectParameters(SVDetectSoundfileParameters* params);
    // In Hz.
    float getMainPitch() const { return _mainPitch; }
    void setMainPitch(float hertz) { _mainPitch = hertz; }
    // The mean level of the level peaks, at least 0.001.
    float getOverallLevel() const { return _overallLevel; }
    void setOverallLevel(float level) { _overallLevel = level; }
    // The silence note limit of the detection parameters times the overall
    // level; 0 without parameters.
    float getLevelThreshold() const;
    float getMaximumEnvelope() const { return _maximumEnvelope; }
    void setMaximumEnvelope(float value) { _maximumEnvelope = value; }
    float getPhaseCoherence() const { return _phaseCoherence; }
    float getStrongSeparationStrength() const { return _strongSeparationStrength; }
    bool isPercussive() const { return _percussiveFlag; }
    bool isEventBased() const { return _eventFlag; }
    bool isClipped() const { return _isClipped; }
    int32_t getSaveCount() const { return _saveCount; }
    void incrementSaveCount() { ++_saveCount; }
    void setSaveCount(int32_t count) { _saveCount = count; }
    bool svdNeedsSaving() const { return _svdNeedsSaving; }
    void setSvdNeedsSaving(bool needsSaving) { _svdNeedsSaving = needsSaving; }
    bool isLatestSvdFormat() const { return _isLatestSvdFormat; }
    bool isDetecting() const { return _isDetecting; }
    // The sound-file path an old archive named (versions up to 7), else null.
    GNFilePath* getArchivedPath() const { return _archivedPath; }
    // The class version the wave was read from (0 when made anew).
    int32_t getArchiveVersion() const { return _archiveVersion; }

    // The sound file is 32-bit float and has not been scanned yet.
    bool needsClippingCheck() const;
    // Scans the first channel for a sample beyond -1 .. 1.
    void checkForClipping();

    // --- Melody-definition file entries -------------------------------------------------------
    // The start of every pitch period in samples, little-endian floats
    // ("PERI"); the walk always advances, also over periods of 0 or below.
    GNData* createPeriodStartData();
    // The period curve as little-endian floats ("PCCV").
    GNData* createPeriodCurveData();
    // The first note's pitch centre in Hz, one little-endian float
    // ("NPCH"); null without notes.
    GNData* createFirstNotePitchData();
    // Four lists of SVMidiEvent for a detected wave with notes: the time
    // track's meta events, the notes at score positions, at time anchors and
    // at source times, in quanta from the bar before the first note, whose
    // time goes to timeOffset. Null otherwise. Autoreleased.
    GNList* createMidiEventLists(double* timeOffset);
    void addNoteMidiEvents(int32_t barStart, GNList* scoreEvents, GNList* anchorEvents, GNList* sourceEvents);
    // The standard MIDI file of those lists ("MIDI"), or null.
    GNData* createMidiData(double* timeOffset);

    // --- Pitch-curve edits -----------------------------------------------------------------
    // Undoable replacement of frames start .. start + count of the period,
    // pitch and voicing curves by the bytes of the three data; with the note
    // editor current the notes are analysed again and the definition
    // written, and the client segments' notes over the range are analysed
    // again.
    void _setPitchDetectionValues(GNData* periods, GNData* pitches, GNData* voicing, int32_t start, int32_t count);
    // While the note editor (the definition editor too) is the current
    // window: every note analysed again, last first, and the definition file
    // written unless the sound file lies in a file archive.
    void reanalyzeNotesForNoteEditor();
    void registerUndoForPitchDetectionValues(int32_t start, int32_t count);
    void takePitchCurveSnapshot();
    void restorePitchCurveSnapshot();
    void discardPitchCurveSnapshot();
    // Borrowed: the notes of the segment whose definition is being edited.
    void setEditedNotes(GNList* notes) { _editedNotes = notes; }

    // --- Object -----------------------------------------------------------------------------
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;
    void handleNotification(GNNotification* notification) override;
    // The manager of the notes edited last; else the current arrangement's,
    // which the application's hook answers (null without one).
    GNUndoManager* getUndoManager() override;
    using CurrentUndoManagerFunction = GNUndoManager* (*)();
    static void setCurrentUndoManagerFunction(CurrentUndoManagerFunction function);

    static GNString* getWaveSegmentDidBecomeUnusedNotificationName();  // "SVWaveSegmentDidBecomeUnusedNotification"

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void releaseFrameCurves();
    void freeRingBuffers();
    GNData* newFrameCurve() const;
    void checkDecodedValues();
    void foldLegacyVoicingCurves();
    void synthesizeOldDetectParameters(bool tonal, bool needsChecking);
    void computePitchModulationCurve(float* out);

    GNRef<GNFilePath> _soundFilePath;
    GNRef<GNString> _archiveIdentifier;
    GNRef<SVDetectSoundfileParameters> _detectParameters;
    int32_t _sampleCount = 0;
    double _sampleRate = 0.0;
    double _duration = 0.0;
    double _frameRate = 0.0;
    int32_t _frameCount = 0;
    bool _isDetected = false;
    float _maximumEnvelope = 1.0f;
    bool _isClipped = false;
    bool _clippingChecked = false;
    int32_t _saveCount = 0;
    GNRef<GNList> _separations[2];
    bool _percussiveFlag = false;
    bool _eventFlag = false;
    float _mainPitch = 130.8128f;
    float _decayMeasures[2] = {};
    float _percussionMeasures[6] = {};
    float _phaseCoherence = 1.0f;
    float _strongSeparationStrength = 0.001f;
    float _overallLevel = 0.001f;
    float _storedValue1 = 0.0f;
    float _storedValue2 = 0.0f;
    bool _storedFlag = false;
    GNRef<GNData> _curves[CurveCount];
    bool _levelCurveValid = false;
    GNRef<GNList> _notes;
    GNRef<RKToneScale> _toneScale;
    GNRef<SVTimeTrack> _timeTrack;
    GNRef<SVPlayAlgorithmParams> _playAlgorithm;
    GNRef<GNSoundFile> _soundFile;
    GNRef<GNData> _pitchModulationCurve;
    GNRef<GNData> _snapshots[3];  // periods, pitches, voicing
    GNRef<GNList> _clients;
    GNList* _editedNotes = nullptr;  // borrowed
    int32_t* _gateCurve = nullptr;   // frame count + 1
    GNAudioRingBuffer* _ringBuffers[2] = {};
    std::vector<float> _signalArrays[kSignalArrayCount];
    GNRef<GNString> _soundFilePosixPath;
    bool _svdNeedsSaving = true;
    bool _isLatestSvdFormat = true;
    bool _isDetecting = false;
    int32_t _archiveVersion = 0;
    // While decoding: the legacy voicing forms of old archives and the path
    // the archive named.
    GNRef<GNData> _legacySignedVoicing;
    GNRef<GNData> _legacyVoicedFlags;
    GNRef<GNFilePath> _archivedPath;
};
