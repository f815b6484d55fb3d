#pragma once

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <utility>
#include <vector>

class GNAudioMixerTrack;
class GNAudioTimeStamp;
class GNFilePath;
class GNCoder;
class GNData;
class GNList;
class GNMidiEventPacket;
class GNNotification;
class GNModelObjectChangeKind;
class GNString;
class GNUndoManager;
class RKToneScale;
class SVArrangement;
class SVDetectSoundfileParameters;
class SVMelodyNote;
class SVRhythmNote;
class SVSourceWave;
class SVWaveSegment;
class SVTimeTrack;
class SVTrack;
class SVTransformationFilter;

// The melody's values with a by-name setter each: type, member, setter,
// getter, initial value, undo signature, change kind (Melody:
// "xxxxDidChangeKind", MidiOut: "melodyMidiOutDidChangeKind", None), and
// whether the undo is registered once per frame (so that a slider's many
// moves are undone to the value before the first).
#define SV_MELODY_VALUES(X)                                                                                     \
    X(bool, melodyNameIsInital, _setMelodyNameIsInital, isMelodyNameInital, false, "vc", Melody, false)           \
    X(double, playTempoAdaption, _setPlayTempoAdaption, getPlayTempoAdaption, 1.0, "vd", Melody, false)          \
    X(bool, tookDetectedNotes, _setTookDetectedNotes, getTookDetectedNotes, false, "vc", None, false)             \
    X(float, pitchRatio, _setPitchRatio, getPitchRatio, 1.0f, "vf", Melody, true)                                 \
    X(float, formantRatio, _setFormantRatio, getFormantRatio, 1.0f, "vf", Melody, true)                           \
    X(bool, takesGlobalOffsets, _setTakesGlobalOffsets, getTakesGlobalOffsets, true, "vc", Melody, true)          \
    X(bool, shouldSendMidi, _setShouldSendMidi, getShouldSendMidi, false, "vc", MidiOut, false)                   \
    X(int32_t, midiSendChannel, _setMidiSendChannel, getMidiSendChannel, 0, "vi", MidiOut, false)                 \
    X(float, velocityMapLowLimit, _setVelocityMapLowLimit, getVelocityMapLowLimit, 0.0f, "vf", MidiOut, false)    \
    X(float, velocityMapHighLimit, _setVelocityMapHighLimit, getVelocityMapHighLimit, 1.0f, "vf", MidiOut, false) \
    X(float, velocityMapPower, _setVelocityMapPower, getVelocityMapPower, 0.5f, "vf", MidiOut, false)             \
    X(bool, shouldUsePitchBend, _setShouldUsePitchBend, getShouldUsePitchBend, false, "vc", MidiOut, false)       \
    X(int32_t, pitchBendMode, _setPitchBendMode, getPitchBendMode, 0, "vi", MidiOut, false)                       \
    X(int32_t, pitchBendRange, _setPitchBendRange, getPitchBendRange, 2, "vi", MidiOut, false)                    \
    X(bool, shouldUseEnvelope, _setShouldUseEnvelope, getShouldUseEnvelope, false, "vc", MidiOut, false)          \
    X(int32_t, envelopeCtrlNum, _setEnvelopeCtrlNum, getEnvelopeCtrlNum, 11, "vi", MidiOut, false)                \
    X(float, envelopeMapLowLimit, _setEnvelopeMapLowLimit, getEnvelopeMapLowLimit, 0.0f, "vf", MidiOut, false)    \
    X(float, envelopeMapHighLimit, _setEnvelopeMapHighLimit, getEnvelopeMapHighLimit, 1.0f, "vf", MidiOut,        \
        false)                                                                                                  \
    X(float, envelopeMapPower, _setEnvelopeMapPower, getEnvelopeMapPower, 0.5f, "vf", MidiOut, false)             \
    X(float, startEnvelopeFactor, _setStartEnvelopeFactor, getStartEnvelopeFactor, 0.3f, "vf", MidiOut, false)

// The melody's object values with a by-name setter each ("v@" undo, change
// kind "melodyMidiOutDidChangeKind"): type, member, setter, getter.
#define SV_MELODY_OBJECT_VALUES(X)                                                                            \
    X(GNString, midiSendPortIdentifier, _setMidiSendPortIdentifier, getMidiSendPortIdentifier)               \
    X(GNString, midiSendReWireIdentifier, _setMidiSendReWireIdentifier, getMidiSendReWireIdentifier)         \
    X(GNAudioMixerTrack, midiSendInstrumentTrack, _setMidiSendInstrumentTrack, getMidiSendInstrumentTrack)

// The notes of one track in time order, with its rhythm notes and the wave
// segments that carry them. Every change goes through a by-name setter that
// registers its inverse and announces a change kind; every edit of notes ends
// in notesDidChange, which invalidates exactly the play data and display
// representations the kind touches. While the undo manager undoes or redoes,
// the melody collects the notes and kinds its notes announce and runs the
// same invalidation once when the undo manager finishes. The melody is the
// superobject of its notes. User-interface thread only.
// It keeps the four values its segments' play segments read while they
// render (pitch ratio, formant ratio, key pitch, takes-global-offsets flag).
// It keeps the MIDI events its track's sender plays and rebuilds them, a
// moment after the last change that makes them stale, on the engine host's
// repeating timers (GNSoundFile::startRepeatingTimer).
class SVMelody : public RKDisplayedItem {
    GN_DECLARE_CLASS(SVMelody)
public:
    static GNModelObjectChangeKind* getNoteListDidChangeKind();    // "noteListDidChangeKind"
    static GNModelObjectChangeKind* getRhythmNotesDidChangeKind();  // "xxxxDidChangeKind"
    static GNModelObjectChangeKind* getWaveSegmentListDidChangeKind();  // "waveSegmentListDidChangeKind"
    static GNModelObjectChangeKind* getMelodyDidChangeKind();  // "xxxxDidChangeKind", the rhythm notes' too
    static GNModelObjectChangeKind* getMidiOutDidChangeKind();  // "melodyMidiOutDidChangeKind"
    // Posted by the melody's arrangement when the melody is renamed.
    static GNString* getNameDidChangeNotificationName();  // "MelodyNameDidChangeNotification"

    // Version 23 of "SVMelody"; every older version is read, newer ones are
    // refused with the coder's error message.
    static constexpr int32_t kArchiveVersion = 23;
    // The main pitch of a melody that took no notes: C3 in Hz.
    static constexpr float kDefaultMainPitch = 130.8128f;

    // The numeric change kinds of notesDidChange.
    enum NoteChangeKind : int32_t {
        NoteChangeAll = 0,
        NoteChangeOriginalPitch = 1,
        NoteChangeStructure = 2,
        NoteChangeSeparation = 3,
        NoteChangeRhythmSeparation = 4,
        NoteChangePitch = 5,
        NoteChangeAmplitude = 6,
        NoteChangeMute = 7,
        NoteChangeFormant = 8,
        NoteChangePitchTransition = 9,
        NoteChangeNoteCurveAlign = 10,
        NoteChangePitchCentre = 11,
        NoteChangeTime = 12,
        NoteChangeSegmentTiming = 13,
    };
    // The flags of notesDidChange.
    enum : int32_t { InvalidatePlayData = 1, UpdateDisplay = 2 };

    // --- Undoable edits, reached by name ---------------------------------------
    // Inserts at the end.
    void _addMelodyNote(SVMelodyNote* note);
    // Sets the note's melody; the list retains the note.
    void _insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index);
    // Nothing for a note that is not in the list.
    void _removeMelodyNote(SVMelodyNote* note);
    // Clears the melody of every old note and sets it on every new one; the
    // undo gets a copy of the old list.
    void _setMelodyNotes(GNList* notes);
    void _addRhythmNote(SVRhythmNote* rhythmNote);
    void _insertRhythmNoteAtIndex(SVRhythmNote* rhythmNote, int32_t index);
    void _removeRhythmNote(SVRhythmNote* rhythmNote);
    void _setRhythmNotes(GNList* rhythmNotes);
    void _insertWaveSegmentToAllWaveSegmentsAtIndex(SVWaveSegment* segment, int32_t index);
    // Nothing for a segment that is not in the list.
    void _removeWaveSegmentFromAllWaveSegments(SVWaveSegment* segment);
    // Retains the list; the undo gets a copy of the old one.
    void _setAllWaveSegments(GNList* segments);
    // The undo of a time edit's handle moves: every segment's four points put
    // back (RKBezierPointBatch::restorePointsOfSegments), the way back
    // registered as one call again.
    void _restoreHandlePoints(GNList* segments, GNData* points);
    // The undo of a pitch correction: each note's correction values
    // (SVMelodyNote::setPitchCorrectionValues, five doubles a note) put
    // back, the way back registered as one call again. A list and values
    // that do not match change nothing and are logged.
    void _restoreNotePitchCorrections(GNList* notes, GNData* values);
    // Posts "MelodyNameDidChangeNotification" with the arrangement as sender
    // when the melody belongs to one.
    void _setMelodyName(GNString* name);
    // Also invalidates the notes' scale representations and their pitch
    // display.
    void _setNotesHaveTonalMeaning(bool flag);
#define SV_DECLARE_MELODY_SETTER(type, member, setter, getter, initial, signature, kind, once) \
    void setter(type newValue);                                                                 \
    type getter() const { return _##member; }
    SV_MELODY_VALUES(SV_DECLARE_MELODY_SETTER)
#undef SV_DECLARE_MELODY_SETTER
#define SV_DECLARE_MELODY_OBJECT_SETTER(type, member, setter, getter) \
    void setter(type* newValue);                                      \
    type* getter() const { return _##member; }
    SV_MELODY_OBJECT_VALUES(SV_DECLARE_MELODY_OBJECT_SETTER)
#undef SV_DECLARE_MELODY_OBJECT_SETTER

    GNList* getNotes() const { return _notes; }
    GNList* getRhythmNotes() const { return _rhythmNotes; }
    int32_t getIndexOfNote(SVMelodyNote* note) const;
    GNString* getName() const { return _name; }
    // The user's name: the initial-name flag is cleared and the track's
    // mixer track takes the name as its title.
    void setName(GNString* name);
    // The automatic name of a new track's melody ("Track %d"): the name,
    // with the initial-name flag set.
    void setInitialName(GNString* name);
    bool notesHaveTonalMeaning() const { return _notesHaveTonalMeaning; }
    // In Hz; 0 when not known.
    float getReferenceFrequency() const { return _referenceFrequency; }
    void setReferenceFrequency(float hertz) { _referenceFrequency = hertz; }
    // In Hz: the source wave's main pitch once notes were taken.
    float getMainPitch() const { return _mainPitch; }
    void setMainPitch(float hertz) { _mainPitch = hertz; }
    SVDetectSoundfileParameters* getDetectionParameters() const { return _detectionParameters; }
    void setDetectionParameters(SVDetectSoundfileParameters* parameters);
    // The pitch ratio, times the arrangement's global pitch ratio when the
    // melody takes global offsets.
    double getEffectivePitchRatio() const;
    // Owned by the melody for its whole life; play segments point at it.
    const SVMelodyPlayValues* getPlayValues() const { return &_playValues; }

    // Every wave segment whose notes belong to the melody (retained).
    GNList* getAllWaveSegments() const { return _allWaveSegments; }
    // The source waves the melody's segments play, each once, in the order of
    // the segments (autoreleased).
    GNList* getSourceWaves() const;
    // A new autoreleased list of the distinct segments of the notes, in
    // note order.
    GNList* collectWaveSegmentsOfNotes() const;
    // A new autoreleased non-retaining list of the distinct segments of the
    // given notes, in first-seen order.
    static GNList* getWaveSegmentsOfNotes(GNList* notes);
    // True when there are segments and every one has a detected source wave.
    bool hasOnlyDetectedSourceWaves() const;
    // The melody the definition editor shows to correct a source wave's
    // detection: its segments keep every detected note.
    bool isDefinitionMelody() const { return _isDefinitionMelody; }
    void setDefinitionMelody(bool flag) { _isDefinitionMelody = flag; }
    // Made from the values of an old archive that kept the play algorithm
    // per melody; null otherwise.
    SVPlayAlgorithmParams* getPlayAlgorithmParams() const { return _playAlgorithmParams; }
    void setPlayAlgorithmParams(SVPlayAlgorithmParams* params);
    // Seconds; read only from the oldest archives, else 0.
    double getLegacyTimeOffset() const { return _legacyTimeOffset; }
    void setLegacyTimeOffset(double seconds) { _legacyTimeOffset = seconds; }
    // Whether the derived pitch range is kept until the next edit.
    bool isPitchRangeFixed() const { return _pitchRangeIsFixed; }

    // Not retained: the track that plays the melody, set by the track.
    SVTrack* getTrack() const;
    void setTrack(SVTrack* track);
    bool hasSuperobject() override { return true; }
    // The track.
    GNModelObject* getSuperobject() override;
    // Not retained: the arrangement of the melody's track, else the one
    // set here (a melody that is not on a track yet).
    SVArrangement* getArrangement() const;
    void setArrangement(SVArrangement* arrangement);
    // The arrangement's; null without one.
    SVTimeTrack* getTimeTrack() const;
    // The arrangement's, else the default tone scale.
    RKToneScale* getToneScale() const;

    // The played deviation (a note's unquantized distance, in quarter notes)
    // at a position in quanta: interpolated between the notes before and
    // after it that lie within a 4/4 bar, the one such note's value when
    // there is only one, else 0.
    double getTimingDeviationAtQuanta(int32_t quanta) const;
    // Whether some note that is not silent or noise, with a next note in its
    // wave segment that is not silent or noise either, wants a pitch
    // transition; false for an empty melody.
    bool usesPitchTransitions() const;

    // --- Selection queries ------------------------------------------------------
    // Those answering a scratch list reuse one of two lists of the melody,
    // valid until the next query; the others answer new autoreleased lists.
    // Scratch: the notes whose representations are selected in the current
    // representation, in melody order.
    GNList* getSelectedNotes();
    // With exactly one selected sounding note: the sounding notes on its
    // semitone (itself among them); null otherwise. New and autoreleased.
    GNList* getSameNotes();
    // The sounding notes of the first selected note's pitch class, in every
    // octave; null without a selected sounding note.
    GNList* getEqualNotes();
    // Scratch: the selected notes without leading silence or noise notes
    // attached to a previous note of their segment; with followers also the
    // silence and noise notes after the last one.
    GNList* getNotesToEdit(bool withFollowers);
    // Scratch: the selected notes, leading silence or noise notes dropped
    // while more than one note remains.
    GNList* getNotesToDelete();
    // The first note to edit, else the melody's first note, else null.
    SVMelodyNote* getFirstNoteToEdit();
    // Scratch: every note from the first to the last selected one, without
    // silence or noise notes at either end unless keepEdges.
    GNList* _getMelodyNotesInSelectionRange(bool keepEdges);
    // Start of the first and end of the last selected note; both 0 without a
    // selection or with a selected item that is not a note of the melody.
    void getSelectionTimeRange(double* start, double* end);
    // Every note from the lowest to the highest melody index of the given
    // ones, whatever their order; notes of other melodies are logged and
    // left out.
    GNList* getAllNotesEnclosedByNotes(GNList* notes);
    // Notes overlapping (from, to), without a silence note at either end.
    GNList* getNotesOverlappingTimeRangeTrimmed(double from, double to);
    // Notes overlapping (from, to) by more than `margin` of their duration,
    // without a silence or noise note at either end.
    GNList* getNotesInTimeRange(double from, double to, double margin);
    // Every note of the segments of the given notes (null: the notes to edit).
    GNList* getNotesOfWaveSegmentsOfNotes(GNList* notes);
    // The melody's notes that getNotesToEdit(true) does not hold.
    GNList* getUnselectedNotes();
    // Tonal notes whose span to the next note overlaps the quanta (from, to).
    GNList* getNotesInQuantaRange(int32_t from, int32_t to);
    // Tonal notes whose score position lies in from .. to - 1.
    GNList* getNotesStartingInQuantaRange(int32_t from, int32_t to);
    // Tonal notes on the scale step of the one note to edit (the melody's
    // tone scale, steps of pitch centre plus offset); null unless exactly one
    // note is to be edited.
    GNList* getNotesWithSameScaleStep();
    // Tonal notes whose step lies a whole number of 12 steps from the first
    // note to edit's (12 whatever the scale's steps); null without one.
    GNList* getNotesWithSamePitchClass();
    // Tonal notes at the position in the bar of some tonal note to edit;
    // null without a note to edit.
    GNList* getNotesAtSamePositionInBar();

    // --- Change pipeline --------------------------------------------------------
    // Ends every edit of notes: widens the notes to the run from the first to
    // the last (with the note before it in its segment), marks the MIDI
    // events stale (not for kind 8), invalidates the play data of each
    // segment's run of notes (InvalidatePlayData) and the display
    // representations the kind touches (UpdateDisplay, unless suppressed);
    // the melody's representations without children are invalidated in any
    // case. Nothing for no notes. Kinds 5 to 8 with UpdateDisplay put the
    // note before the first into the caller's list.
    void notesDidChange(GNList* notes, int32_t kind, int32_t flags);
    // Marks the MIDI events stale and queues the melody for a MIDI update;
    // kinds 6 (amplitude), 9 and 10 (pitch transition, curve align) also
    // invalidate the segments' envelope or pitch-bend curves over their notes
    // and queue the segments.
    void invalidateMidiData(int32_t kind);
    bool areMidiEventsCurrent() const { return _midiEventsAreCurrent; }
    // What a rebuild sets; the events are current until the next change.
    void setMidiEventsCurrent() { _midiEventsAreCurrent = true; }

    // --- MIDI events (SVMelodyMidiEvents.cpp) -------------------------------------
    // Autoreleased: a packet of one event, stamped in quarter notes.
    static GNMidiEventPacket* createMidiEvent(int32_t status, int32_t data1, int32_t data2, double quarters);
    // Autoreleased lists of packets, or null: without a time track, with a
    // segment whose source wave is not detected, or without a tonal note
    // that is not muted. With to >= from only the tonal notes whose current
    // score position lies in from .. to - 1 (quanta), else every note.
    // The send events carry note on and off with the velocity map, and, as
    // set, pitch bend and an envelope controller, in the order they are
    // made; the score events a note on at each score position and its note
    // off one quantum before the next.
    GNList* createMidiSendEvents(int32_t from, int32_t to);
    GNList* createMidiScoreEvents(int32_t from, int32_t to);
    // The velocity byte of a note, 1 .. 127, through the velocity map.
    int32_t getMidiVelocityOfNote(SVMelodyNote* note) const;

    // --- MIDI output (SVMelodyMidiOutput.cpp) ---------------------------------------
    // Not retaining: the melodies whose MIDI events are stale, queued by
    // their changes and worked by the idle pass.
    static GNList* getMelodiesWaitingForMidiUpdate();
    // The idle pass: after the waiting wave segments, each waiting melody,
    // last to first, requests its update (and leaves the list).
    static void requestWaitingMidiEventUpdates();
    // While the melody sends and its events are stale: the change time moves
    // to now (the engine's clock, GNAudioGetTime) and, unless it runs, the
    // 0.05 s rebuild timer starts. Always takes the melody off the list.
    void requestMidiEventUpdate();
    // A tick of the rebuild timer: more than kMidiRebuildDelay after the
    // last request the timer stops and the events are rebuilt.
    void midiUpdateTimerFired();
    // Without a track nothing. Builds the events of all notes and hands them
    // to the track's sender, which waits for a buffer it is sending
    // (bounded) before it lets the old ones go.
    void rebuildMidiEvents();
    // The events the sender plays (packets in quarter notes), or null.
    GNList* getMidiEvents() const { return _midiEvents; }
    bool isMidiUpdateTimerRunning() const { return _midiUpdateTimer.get() != nullptr; }
    static constexpr double kMidiUpdateInterval = 0.05;
    static constexpr double kMidiRebuildDelay = 0.1;
    // Sends only a melody whose source waves are all detected.
    void setShouldSendMidiIfDetected(bool flag);
    // Each calls its setter (one undo step) unless the value equals the
    // current one, or both are null.
    void setMidiSendPortIdentifierIfChanged(GNString* identifier);
    void setMidiSendReWireIdentifierIfChanged(GNString* identifier);
    void setMidiSendInstrumentTrackIfChanged(GNAudioMixerTrack* track);
    // While set, edits invalidate only the melody's representations without
    // children (the arrangement sets it while changing every melody).
    void setSuppressDisplayRefresh(bool flag) { _suppressDisplayRefresh = flag; }
    bool isDisplayRefreshSuppressed() const { return _suppressDisplayRefresh; }
    // Both append the note after the list's last in its segment, then act on
    // every representation of each note, last to first.
    void dropNoteCurveCaches(GNList* notes);
    void invalidateNoteRepsCompletely(GNList* notes);
    // Logs every note that starts before its predecessor and then, when
    // there was one, every note; repairs nothing. Answers the number found.
    int32_t checkNoteSequence();

    // --- Time range and note look-ups ----------------------------------------------
    // Times are seconds, positions quanta. "Tonal" look-ups skip silence and
    // noise notes.
    SVMelodyNote* getFirstNote() const;
    // The first note's start and the last note's end; 0 for an empty melody.
    double getStartTime() const;
    double getEndTime() const;
    void getTimeRange(double* start, double* end) const;
    // Whether the start or the end differs from the given ones by more than
    // 0.0001 s.
    bool timeRangeDiffers(double start, double end) const;
    // The first tonal note whose span to the next tonal note holds the position.
    SVMelodyNote* getNoteAtQuanta(int32_t position) const;
    // From the note's index on (the first note without one): the first tonal
    // note sounding at the time; none once a tonal note starts after it.
    SVMelodyNote* getNoteAtTimeFromNote(double time, SVMelodyNote* from) const;
    // None when empty or when the time lies before the middle of the first
    // note's handle; else the note whose handle end the time is nearest to,
    // walking on while the distance shrinks.
    SVMelodyNote* getNoteWithNearestEnd(double time) const;
    // The time, or the start or handle end of the tonal note sounding at it,
    // whichever half of the note's handle the time lies in.
    double snapTimeToNoteBoundary(double time) const;
    // From the last note back: the first sounding at the time.
    SVMelodyNote* getNoteAtTime(double time) const;
    // From the last note back: the first tonal note outside `excluded` (may be
    // null) whose first `fraction` of its duration holds the time.
    SVMelodyNote* getNoteCoveringTime(double time, double fraction, GNList* excluded) const;
    // Whether a tonal note outside `excluded` reaches past `from` with its
    // first `factor` of its duration and starts before `to`.
    bool hasNoteInTimeRange(GNList* excluded, double from, double to, double factor) const;
    // New autoreleased lists.
    GNList* getNotesMeetingTimeRange(double from, double to, double factor) const;
    // Last note first.
    GNList* getSilentNotesInTimeRange(double from, double to) const;
    SVMelodyNote* getFirstNoteStartingAfter(double time) const;
    SVMelodyNote* getLastNoteEndingBefore(double time, double factor) const;
    SVMelodyNote* getFirstNoteEndingAfter(double time) const;
    SVMelodyNote* getLastNoteStartingBefore(double time) const;

    // --- Derived values and shared note operations --------------------------------
    // Recomputes the highest and lowest pitch, the centre octave and the
    // amplitude reference unless the range is fixed; whether the highest or
    // lowest pitch changed. Fixes the range.
    bool updatePitchRange();
    // Whole cents.
    int32_t getHighestPitch() const { return _highestPitch; }
    int32_t getLowestPitch() const { return _lowestPitch; }
    // Not retained: notes of the melody, or null.
    SVMelodyNote* getHighestNote() const { return _highestNote.get(); }
    SVMelodyNote* getLowestNote() const { return _lowestNote.get(); }
    float getAmplitudeReference() const { return _amplitudeReference; }
    int32_t getCenterOctave() const { return _centerOctave; }
    // Cents: the tonal notes' pitches weighted by their handle durations.
    float getAveragePitch() const;
    // For a melody with notes: one segment that holds all its source wave's
    // notes at the wave's own speed. False for an empty melody.
    bool playsSourceWaveUnchanged() const;
    // The median of handle start minus time anchor over the first note's
    // segment's notes; 0 without.
    float getSourceTimeOffset() const;
    // Whether the ratio, folded to at most 1, lies below 0.9999.
    bool hasPitchRatio() const;
    bool hasFormantRatio() const;
    // Pulls the pitches of the melody's notes in the list towards their scale
    // steps by `amount` (1 onto the step) and sets their wide align rate.
    void correctPitchesToScale(GNList* notes, float amount, float alignRate);
    // Moves each note's pitch toward its step of the scale by `amount` (1
    // onto the step) and sets its curve's wide align rate; no undo of its
    // own, no announcement: the callers do both.
    static void pullPitchesTowardScaleSteps(GNList* notes, float amount, float alignRate, RKToneScale* scale);
    void setTransformationFilter(SVTransformationFilter* filter);
    // A copy of the detection parameters of the first note's source wave.
    void takeDetectionParametersFromSourceWave();
    void setPreviewFrequencyFromScaleStep(int32_t step);
    void invalidateNoteScaleReps();

    // --- Time edits -------------------------------------------------------------------
    // Every time edit saves the notes' edit start values, moves handles
    // through the curve's monotony check, restores every note when a move is
    // refused (inside the caller's undo group, so the group undoes to the
    // same bits), invalidates what moved and, when the melody's time range
    // changed, posts "SVMelodyTimeRangeDidChangeNotification" after the
    // arrangement checked its sound range. Grids are quanta; 0 places the
    // notes freely.
    static GNString* getTimeRangeDidChangeNotificationName();  // "SVMelodyTimeRangeDidChangeNotification"
    // The note before the first (in the melody) too.
    void saveEditStartValuesOfAllNotes();
    void saveEditStartValuesOfNotes(GNList* notes);
    // With the note before the first; then the changed notes are invalidated.
    void restoreEditStartValuesOfNotes(GNList* notes);
    // The arrangement's sound-range check, then the notification.
    void timeRangeDidChange();
    // Ends a time edit on the changed notes: MIDI data stale, play data of
    // their segments' runs, and (withDisplay) their representations.
    void timeEditDidChangeNotes(GNList* notes, bool withDisplay);
    // Starts a time edit of the notes: without trailing silence or noise
    // notes (new, autoreleased; null when none is left), the time range noted
    // in start and end, every note's edit start values saved.
    GNList* beginTimeEditOfNotes(GNList* notes, double* start, double* end);
    // The notes a time edit that moves these notes, runs of them and the two
    // notes on either side of each run can change (new, autoreleased, in
    // melody order): from the first to the last note of the melody that lies
    // in a wave segment of one of them. A handle move changes only the
    // handles chained in its own wave segment, and a note's start and end
    // depend on those alone, so no note outside can change.
    GNList* getNotesInReachOfTimeEdit(GNList* notes);
    // Like beginTimeEditOfNotes, with only the edit start values of the notes
    // in reach saved (reach is set to them): an edit of a few notes in a long
    // melody saves, scans and restores those alone.
    GNList* beginTimeEditOfNotesInReach(GNList* notes, double* start, double* end, GNList** reach);
    // Restores what saveEditStartValuesOfNotes(reach) kept, the same notes,
    // and then invalidates every note of the melody, as restoring all notes
    // does: a refused edit announces the same change either way.
    void restoreEditStartValuesOfNotesInReach(GNList* reach);
    // Invalidates and answers (new, autoreleased) every note whose duration
    // or start changed since the edit start values were saved.
    GNList* collectNotesChangedSinceEditStart();
    // The same over the notes in reach alone (in melody order), whose edit
    // start values this edit saved; every other note is unchanged.
    GNList* collectNotesChangedSinceEditStart(GNList* reach);
    // The notes to edit without a trailing silence or noise note attached to
    // a following note.
    bool moveNotesToEditInTime(int32_t grid, double seconds);
    bool moveNotesInTime(GNList* notes, int32_t grid, double seconds);
    bool moveNotesToEditByQuanta(int32_t quanta, int32_t grid);
    bool moveNotesByQuanta(GNList* notes, int32_t quanta, int32_t grid);
    // Moves start and segment ends; refusals are ignored.
    void moveNotesByTime(GNList* notes, double seconds);
    // The whole melody, segment by segment.
    void moveByTime(int32_t grid, double seconds);
    // The sign is kept as the arrangement view passes it: 1 is one bar
    // earlier and -1 one bar later; any other amount moves by that many quanta.
    void moveByQuanta(int32_t quanta);
    void moveNotesToScorePositionsByQuanta(GNList* notes, int32_t quanta);
    void shiftAllNotesByQuanta(int32_t quanta);
    // Silence or noise neighbours are placed proportionally between the note
    // and their other neighbour; nothing moves when the neighbour in the
    // direction of the move or the note itself cannot.
    void moveNoteScorePosition(SVMelodyNote* note, int32_t quanta);
    void moveNoteOriginalScorePosition(SVMelodyNote* note, int32_t quanta, SVTimeTrack* timeTrack);
    void correctNoteBeat(SVMelodyNote* note, double sourceTime);
    // Each start by half to all of `amount` seconds, either way.
    void randomizeTimeCourse(GNList* notes, float amount);
    // Always 0.
    int32_t resetNotesTimeCurveKeepingLength(int32_t grid);
    // 0 done, 4 (nothing changed) when a following note would keep less than
    // 0.3 of its source length or be overlapped.
    int32_t resetNotesTimeCurveToOriginal(int32_t grid);
    enum : int32_t { ResetDone = 0, ResetNotEnoughSpace = 4 };

    // --- Time stretch ------------------------------------------------------------------
    // Each run of the notes is stretched linearly: with startEdge its start
    // moves by the seconds and its far end stays, else its end moves and its
    // start stays. False, every note restored, when the curve refuses.
    bool stretchNoteTimes(GNList* notes, bool startEdge, int32_t grid, double seconds);
    // The anchor moves by the seconds, the first and last of the notes stay;
    // the times between follow by their distance, bent by the curvature (0:
    // linearly). False without change unless the anchor lies after the first
    // of the notes and at most at the last.
    bool stretchNotesAroundNote(GNList* notes, SVMelodyNote* anchor, float curvature, int32_t grid, double seconds);
    // The score actions "SVStretchByTwoAction", "SVReduceByTwoAction",
    // "SVStretchByThreeAction" and "SVReduceByThreeAction" on every note's
    // distance from the first note; the editor passes its sender's action
    // name. Other names change nothing.
    void stretchOrReduceNotes(GNString* actionName);

    // --- Join and split ----------------------------------------------------------------
    // Grids are quanta for placing the changed notes on the score (negative:
    // 3072, 0: free). Each edit changes the notes through their undoable
    // setters and ends in notesDidChange.
    // The notes follow each other in one wave segment; the note with the
    // largest pitch quality x source duration (the earlier of equals) is
    // kept and spans them all. Null, changing nothing, for no notes or notes
    // that are not such a run.
    SVMelodyNote* joinNotes(GNList* notes, int32_t grid);
    // A new autoreleased list [note, new note]; null when the split is
    // refused (less than 0.015 s on either side of the split), which changes
    // nothing but where the note's handle starts. A negative width searches
    // around the middle of the note. Without `post` the caller announces the
    // change.
    GNList* splitNoteAt(SVMelodyNote* note, double time, double width, int32_t grid, bool post);
    GNList* splitNoteAtDefault(SVMelodyNote* note, double time, double width, int32_t grid);
    GNList* splitFirstSelectedNoteAt(int32_t grid, double time, double width);
    // Whether the boundary before the note (to the previous note of its
    // segment) may move by delta seconds of melody time: both notes keep
    // more than 0.015 s.
    bool canSplitNoteAt(SVMelodyNote* note, double delta);
    // Moves that boundary: a new autoreleased list [previous, note], or null.
    GNList* splitNoteIfPossible(SVMelodyNote* note, double delta, int32_t grid);
    // Moves the start of a segment's first note (source seconds); a refused
    // move puts every value back. Posts the time-range notification when
    // the melody's range changed.
    bool moveNoteSeparation(SVMelodyNote* note, double delta, int32_t grid);
    // The same for the end of a segment's last note.
    bool setTimeOfNote(SVMelodyNote* note, double delta);
    // False unless the first selected note starts (ends) its segment.
    bool moveSegmentStartOfSelectedNote(int32_t grid, double delta);
    bool moveSegmentEndOfSelectedNote(double delta);
    enum : int32_t {
        CombineNothing = 0,
        CombineDone = 1,
        CombineStoppedAfterSome = 2,  // the editor alerts "Segments don't fit for combining!"
        CombineRefused = 3,           // likewise
    };
    // The selected notes, one run of the melody, into one segment.
    int32_t combineWaveSegmentsOfSelectedNotes();
    // Starts a new segment at the first selected note (or the silences
    // before it); false when it starts its segment already.
    bool splitWaveSegmentAtSelectedNote();

    // --- Note groups, rhythm separation and transition flags ---------------------------
    // The lists passed lose their trailing silence notes (makeNoteGroup,
    // canUngroupNotes) or are emptied (ungroupNotes, getNotesOfGroups).
    // The longest note in the source becomes the group's main note.
    bool makeNoteGroup(GNList* notes);
    bool canUngroupNotes(GNList* notes);
    // True when a group of two or more notes was dissolved.
    bool ungroupNotes(GNList* notes);
    // A new autoreleased list of every member of the notes' groups.
    GNList* getNotesOfGroups(GNList* notes);
    // No change notification follows: the caller refreshes.
    bool setNoteToGroupMainNote(SVMelodyNote* note);
    // False, changing nothing, when the first note starts its segment.
    bool setRhythmSeparationStateOfNotes(GNList* notes, int32_t state);
    // Gives neighbouring notes from one before `from` to `to` (melody
    // indexes, clamped) that share a rhythm note rhythm notes of their own.
    void splitRhythmNotes(int32_t from, int32_t to);
    void setWantsPitchTransitionForNotesToEdit(bool wants);
    // -1 no notes to edit, 0 or 1 their common flag, 2 mixed (only notes
    // with a tonal next note in their segment count).
    int32_t getWantsPitchTransitionStateOfNotesToEdit();

    // --- Automatic note separation ------------------------------------------------------
    // Cut the first of the notes at the turning points of a trill, or along a
    // pitch slide: a new autoreleased list of the parts (the cut note
    // first), or null, changing nothing, when no split point is found.
    static GNList* separateTrill(GNList* notes, SVMelody* melody, int32_t grid);
    static GNList* separateSlide(GNList* notes, SVMelody* melody, int32_t grid);
    // Joins the notes and cuts them at every grid line (quanta) of the time
    // line between their ends; `fraction` of the shorter neighbouring
    // interval is the window searched for a separation candidate.
    static bool separateNotesToBeats(int32_t grid, SVMelody* melody, GNList* notes, float fraction);
    // The same at the song times of GNAudioTimeStamps (at least two), the
    // notes and stamps first trimmed to each other.
    static bool separateNotesAtTimeStamps(GNList* stamps, SVMelody* melody, GNList* notes, float fraction);
    static bool separateNotesAtBeats(GNList* notes, SVMelody* melody, GNList* stamps, float fraction);

    // --- Time-handle shapes ------------------------------------------------------------
    // The drags reshape the handles and are heard at once while the
    // transport plays (their play data are invalidated at each step then);
    // finishTimeHandleEdit completes the edit when the drag ends. Angles are
    // radians.
    bool changeAttackOfNotesToEdit(bool outgoing, double lengthFactor, double angleChange);
    // The end of a note with a successor in its segment is the successor's
    // incoming arm.
    bool changeDecayOfNote(SVMelodyNote* note, double lengthFactor, double angleChange);
    void finishTimeHandleEdit();
    // Turns every start arm by fraction x pi/4.
    void setSpeedAngleOfNotes(GNList* notes, double fraction);
    // Turns every start arm by half to all of amount x pi/4, either way, and
    // away from the limit where the turn would pass 0.8 x pi/4 around the
    // neutral angle.
    void randomizeSpeedAngles(GNList* notes, float amount);
    void resetSpeedAnglesOfNotesToEdit();

    // --- Score position search -------------------------------------------------------
    // Null or empty: all notes. Nothing without notes or time track.
    void findScorePositionsOfNotes(GNList* notes, int32_t grid);
    // Every note whose previous note does not stand before it on the score is
    // placed again with its two predecessors.
    void repairScoreOrder(int32_t grid);

    // --- Quantize and score positions (quanta, 3072 a quarter note) -----------
    // How far the notes lie from their score grid around a position, in
    // quarter notes: linear between neighbouring tonal notes, fading to 0
    // within one 4/4 bar after a note and rising within one bar before the
    // next when they lie further apart; 0 without a note there.
    double getTimingOffsetAtQuanta(int32_t position);
    // Pulls the notes' times towards their score positions by the ratio
    // (clamped to 0 .. 1); their offsets come from the master melody's
    // timing, else are cleared. A handle that does not validate afterwards
    // puts every note back and posts nothing.
    void quantizeNoteTimes(GNList* notes, SVMelody* master, double ratio);
    // As quantizeNoteTimes on the notes to edit, each note's ratio raised by
    // percent / 100; a master that is this melody counts as none.
    void changeQuantizeRatioOfNotesToEdit(SVMelody* master, double percent);
    void quantizeNotesToEditWithMaster(SVMelody* master);
    // Subdivision: grid steps per 4/4 bar (16: 768 quanta); 0 keeps the score
    // positions and only applies the ratio.
    void quantizeNotesToGrid(GNList* notes, float ratio, int32_t subdivision);
    // Puts the first note into the bar nearest to it at its original place in
    // the bar, every other note at its original score distance to it; only
    // for a melody whose notes lie in one wave segment.
    void alignNotesToBarGrid();
    void resetAllNotesToSourceTiming();
    // The score position searches (findScorePositionsOfNotes and
    // repairScoreOrder are with the time edits); a missing or empty list
    // means every note.
    void updateScorePositionsOfNotes(GNList* notes, int32_t grid);
    void reassignScoreNotes(GNList* notes, int32_t grid);

    // --- Tempo adaption and re-timing --------------------------------------------
    // The largest factor (minus 1) by which a segment's wanted tempo
    // compensation differs from what the arrangement's play tempo asks; 0
    // without a track on an arrangement or without notes.
    double getTempoAdaptionDeviation();
    // Every note's wanted compensation follows the play tempo (1 in a segment
    // whose play algorithm ignores tempo), and its handle with it.
    void applyWantedTempoCompensation();
    void adaptNotesToPlayTempo();
    // Above a deviation of 0.05: compensates at once, invalidates the play
    // data only while the transport plays, and leaves the rest pending for
    // the arrangement (SVArrangement::updateTempoAdaptionOfMelodies).
    void adaptToPlayTempoIfNeeded();
    bool isTempoAdaptionPending() const { return _tempoAdaptionPending; }
    void setTempoAdaptionPending(bool flag) { _tempoAdaptionPending = flag; }
    // Whether a segment plays its notes without following the play tempo:
    // plain playback or percussive material.
    static bool segmentIgnoresTempo(SVWaveSegment* segment);
    // A new autoreleased set: the values the segments of the notes (all
    // segments for none) share, every other value unset.
    SVPlayAlgorithmParams* getCommonPlayAlgorithmParams(GNList* notes, bool* allSourcesDetected);
    // Fills the set's unset values from each segment of the notes (all
    // segments for none) and installs it there.
    void setPlayAlgorithmParamsForNotes(SVPlayAlgorithmParams* params, GNList* notes);
    // Every affected note moves to the time of its score position on the
    // time track, its handle keeping its shape; false when a handle did not
    // move properly (the notes stay where the moves left them).
    bool retimeNotesFromQuanta(GNList* notes);
    // The notes a re-timing of the given notes can move: a new autoreleased
    // list; every note for none, nothing for an empty list.
    GNList* getNotesAffectedByRetiming(GNList* notes);

    // --- Melody and its source waves (SVMelodySourceWaves.cpp) --------------------------
    // The segment's detected notes join the melody (notes without a segment
    // leave it first), ordered by their start; then insertNotesOfWaveSegment's
    // other half and the flags that follow the segment's source wave.
    void takeDetectedNotesOfWaveSegment(SVWaveSegment* segment);
    void insertNotesOfWaveSegment(SVWaveSegment* segment);
    // Score positions found (1536 quanta), every representation refreshed
    // and "ArrangementDidChangeNotification" posted.
    void updateAfterInsertingNotes();
    // Loads the sound file's detected notes (through the shared pool) into
    // the melody: from the transfer start to the record end when both are
    // valid, placed after the record start (reduced below 3600 s). Null,
    // with the melody unchanged, when the pool has no wave for the file or
    // it has no notes there.
    static SVMelody* loadSoundFile(GNAudioTimeStamp* recordStart, GNAudioTimeStamp* recordEnd,
        GNAudioTimeStamp* transferStart, SVMelody* melody, GNString* archiveIdentifier, GNFilePath* path,
        SVDetectSoundfileParameters* parameters);
    // Run by the track once it holds the melody: the segments play, and the
    // arrangement takes the source wave's tempo map while it has none (else
    // notes off their quanta are placed again), its tonal meaning, scale
    // and main pitch. Notes stored with original score positions only
    // (every current one 0) are placed on the score in either case.
    void takeIntoTrack();
    // Whether every note's score position lies at its stored score time
    // within 0.0001 s; false without a time track, and false for notes
    // whose current positions are all 0 while an original one is not.
    bool notesMatchTheirQuanta(GNList* notes);
    // After the source wave was detected again: the melody's notes are taken
    // anew from it, at the old first score position when the notes kept
    // theirs. A wave that gives no notes leaves the melody as it was.
    void reloadFromSourceWave(SVSourceWave* wave);
    // One segment, every note where its source puts it (within 0.0001 s).
    bool canQuantizeToSourceTimeTrack();
    bool notesAreUnmoved();
    // Writes the arrangement's tempo map back into the source wave (and its
    // melody-definition file); false when it cannot or the file is not
    // written.
    bool quantizeNotesToSourceTimeTrack();
    bool timeTrackMatchesSourceTimeTrack();

    // --- Note removal and insertion ----------------------------------------------------
    // Takes the notes out of their wave segments in runs of melody neighbours,
    // each run widened by the silence and noise notes around it in its
    // segment: a segment is cut where the run lay, and one whose every note
    // goes leaves the melody. Notes of other melodies are passed over.
    void removeNotes(GNList* notes);
    // Every note removed; the time range announced.
    static void deleteAllNotes(SVMelody* melody);
    // The segments' notes into the melody after the note (at the front
    // without one), the segments keeping their distances, the first one's
    // first note's handle start at `time`; score positions found with the
    // grid.
    static void insertWaveSegmentsAtTime(SVMelodyNote* previous, SVMelody* melody, GNList* segments, int32_t grid,
        double time);
    // Likewise on the score: the first note at `quanta`, every note at its
    // score distance from it; a segment that would start before the note
    // before it ends shortens that note by the overlap.
    static void insertWaveSegmentsAtQuanta(SVMelodyNote* previous, SVMelody* melody, GNList* segments,
        int32_t quanta, int32_t grid);
    // The notes of a sound file (detected through the pool) put at `time`,
    // replacing the notes they meet: with alignFirstNote the first note at
    // the time (and, with atScorePosition, on the score), else the notes
    // where they lie in the source range that starts at rangeStart.
    // A sound file longer than rangeLength, or one aligned, is cut to that
    // range. Answers the inserted notes (autoreleased) or null.
    static GNList* insertSoundFileNotes(GNFilePath* path, SVMelody* melody, bool fromRecording, bool atScorePosition,
        bool alignFirstNote, int32_t grid, bool keepTimeTrack, double time, double rangeLength, double rangeStart);
    static GNList* insertSoundFileNotesAtTime(SVMelody* melody, GNFilePath* path, double time, double rangeLength,
        double rangeStart, int32_t grid, bool alignFirstNote, bool atScorePosition);
    // The silence and noise notes that would lie between what is put at
    // [start, end] and the notes around it go: those between the last tonal
    // note ending before start (0.3 of it) and the first starting at or
    // after end, each moved over the silences still outside. Answers the
    // note that stays before the range, or null.
    SVMelodyNote* removeSilencesAroundTimeRange(double start, double end);
    // Where wave segments overlap, the earlier one gives way: a note that
    // still sounds at 0.3 of its length when the next segment starts is
    // removed, a last note reaching less far is shortened. Answers the
    // shortened notes (new, autoreleased). With `reached`, only the pairs
    // of neighbours (in start order) of which one holds a note of that
    // list are trimmed: once an edit of a melody without overlaps ends, no
    // other pair can overlap, and nothing the edit did not reach changes.
    static GNList* trimOverlappingWaveSegments(SVMelody* melody, GNList* reached = nullptr);
    // The end of a time edit that may have moved segments over each other:
    // the overlaps around the segments of the notes it moved (`moved`, or
    // `notes` when that is null; every segment's when both are) are
    // trimmed and the shortened notes invalidated. Answers the given notes
    // that are still the melody's with the shortened ones (new,
    // autoreleased), or null for none given.
    GNList* trimOverlapsAfterTimeEdit(GNList* notes, GNList* moved = nullptr);

    // --- Notes pasteboard ("SVNotesPboardType") --------------------------------------
    // The paste results; the editor shows a message for each but 0.
    enum PasteResult : int32_t {
        PasteDone = 0,
        PasteNothing = 1,           // "Nothing to paste!"
        PasteTooLong = 3,           // "Pasted note is too long to replace selection!"
        PasteNoSpaceAfter = 4,      // "Not enough space after paste position!"
        PasteNoSpace = 5,           // "Not enough space to paste!"
        PasteNoSpaceSnapped = 6,    // "Not enough space to paste!"
    };
    // Writes the record of copies of the notes (without silence or noise at
    // either end while more than one note remains) and holds their source
    // waves in the pool. Answers the trimmed list (null for none).
    static GNList* copyNotesToPasteboard(SVMelody* melody, GNList* notes);
    // Removes the selected notes (with cut, copies the notes to edit first).
    static void deleteSelectedNotes(SVMelody* melody, bool cut);
    // Pastes the record at `time` (seconds) or over the selection. snap: 0
    // none, -1 the bar position the first note had, else a grid in quanta.
    // Answers the pasted notes (autoreleased) or null; the result code and,
    // on success, the end time of the pasted notes are written out.
    static GNList* pasteNotesFromPasteboard(SVMelody* melody, int32_t snap, bool keepScorePositions,
        double* endTimeOut, bool useExternalStart, bool keepReplacedPitches, int32_t* resultCodeOut,
        int32_t scoreGrid, double time);
    // The copied notes' pitches onto the selected notes: 0 done, 1 nothing
    // to paste, 2 no note selected.
    static int32_t pasteNotePitchesFromPasteboard(SVMelody* melody);
    // RKPosValue (score position, key step) per tonal note, closed by (end,
    // -1); null for no notes.
    static GNList* getPitchPatternOfNotes(GNList* notes, RKToneScale* scale);
    static void applyPitchPattern(GNList* notes, SVMelody* melody, GNList* pattern, int32_t shift);
    // Whether the notes could lie at their own times in the melody.
    static bool hasRoomForNotes(GNList* notes, SVMelody* melody, bool checkSource);

    // --- Pitch edits -------------------------------------------------------------------
    // Cents throughout; the pitch modes are SVMelodyNote::movePitchBy's, passed
    // through unchanged. Each edit ends with notesDidChange kind 5 (flags 3)
    // unless said otherwise. A formant factor above 0.001 lets each moved
    // note's formant follow by factor x the cents it moved.
    // Whether some note moved; nothing is announced when none did.
    bool transposeNotes(GNList* notes, float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
        float formantFactor);
    bool transposeNotesToEdit(float cents, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
        float formantFactor);
    // The notes to edit by whole steps of the mode; the formant follows by
    // factor x steps x 100 cents.
    void snapNotesToToneScale(int32_t steps, int32_t mode, bool fallBackOutsideKey, RKToneScale* scale,
        float formantFactor);
    // Each note onto its nearest step of the mode (freely, so the step's pitch
    // is exact); false without a scale or notes.
    bool snapNotesToScaleSteps(RKToneScale* scale, GNList* notes, int32_t stepMode, float formantFactor);
    // Each note onto the step of the melody's tone scale, reassigned to it.
    void setNotesToScaleStep(GNList* notes, int32_t stepIndex);
    // Every note onto the step nearest the melody's average pitch.
    void setAllNotesToAveragePitch();
    // The range operations, around the middle of the notes' display pitches:
    // positive cents expand, negative compress (the outermost notes move by
    // the cents); inversion mirrors, zeroing moves every note to the middle.
    void scaleNotesPitchRange(GNList* notes, float cents, int32_t mode);
    void invertNotesPitchRange(GNList* notes);
    void zeroNotesPitchRange(GNList* notes, int32_t mode);
    // Each note by half to all of the range, either way, drawn from
    // SVRandomGenerator.
    void randomizeNotePitches(GNList* notes, float range, int32_t mode);
    // Alternate moves by the cents onto key steps (mode 4): the first note
    // up for a start direction above 0, down below 0; for 0 the direction
    // comes from a process-wide toggle that turns at every such call, so
    // that repeated calls alternate.
    void redistributeNotes(RKToneScale* scale, GNList* notes, float cents, int32_t startDirection);
    // The toggle back to its first direction (up); for tests.
    static void resetRedistributeDirection();
    // Maps the notes onto the target scale. Modes: 1 each note onto its
    // nearest step; 2 onto the target's key steps exactly; 3 only the reset
    // and transposition; 4 onto the key steps keeping each note's deviation
    // from its step. With reset the notes lose their pitch changes first and
    // move by `steps` scale steps. With keepOffKeyNotes, notes off the key of
    // both their source scale and the target keep their distance to their
    // neighbours. The source scale: the given one, else the first note's
    // source wave's, else the default. False, with nothing changed, without
    // a target or notes, or when the melody's notes have no tonal meaning.
    bool convertNotesToToneScale(RKToneScale* target, GNList* notes, int32_t mode, bool reset, int32_t steps,
        bool keepOffKeyNotes, RKToneScale* source, float formantFactor);
    // Offsets and corrections to 0. With a factor above 0.001, when the
    // notes' formants had followed their pitch changes by about that factor,
    // the formants of the same notes are reset too.
    void resetNotePitches(GNList* notes, float formantFactor);
    // As resetNotePitches, and the align rates and pitch transitions to their
    // defaults; kind 0.
    void resetPitchRelatedChangesOfNotes(GNList* notes, float formantFactor);
    // Every note's correction taken into its offset; announces nothing (the
    // caller does).
    void applyPitchCorrectionsToOffsets();
    // Whether a note to edit is moved by more than 0.1 cent.
    bool hasPitchChangesInNotesToEdit();
    // Kind 5 with display flags only.
    void setOrigDisplayPitchCentreOfNotes(GNList* notes, float cents);
    // Kind 12 over all notes: the ratio changes the notes' timing compensation.
    void setPitchRatioAndUpdateNotes(float ratio);

    // --- Playing and editing from a MIDI keyboard (SVMelodyKeyInput.cpp) ---------
    // The frequency a MIDI key sounds at through the melody's tone scale (key
    // 60 is C3, 261.63 Hz in equal temperament).
    double getFrequencyForKey(int32_t key) const;
    // While set, the melody plays every note at the key's frequency; -1 ends
    // it. The play segments read it on the audio thread.
    void setMidiPlayFrequency(int32_t key);
    float getMidiPlayFrequency() const { return _playValues.keyPitch.load(std::memory_order_acquire); }
    // The notes (silent ones keep theirs) take the key's pitch; undoable.
    void setNotesPitchToKey(GNList* notes, int32_t key);
    // Keys played over time as (quanta, key) pairs in time order, a key of -1
    // a release: every note reaching into `fromQuanta` up to `toQuanta`
    // takes the key held at its start, else the first key pressed within it
    // (notes where none is played keep their pitch); undoable.
    void applyPitchEventsToNotes(const std::vector<std::pair<int32_t, int32_t>>& events, int32_t fromQuanta,
        int32_t toQuanta);
    // Bakes the melody's pitch and formant ratios (times the global ones when
    // the melody takes global offsets) into the notes, all notes for a range
    // under 0.1 s; the ratios become 1. Announces nothing: the arrangement
    // ends the change for all melodies.
    void applyRatiosToNotes(float globalPitch, float globalFormant, double from, double to);
    // After the arrangement's global ratios changed; only for a melody that
    // takes global offsets.
    void updateNotesForGlobalOffsets();
    // The definition editor's corrections of the detected pitches. With
    // snap every note onto its nearest step, else back to its detected pitch.
    void resetPitchesOfAllNotes(bool snap);
    // Each note to edit keeps the step it is heard on while its detected
    // centre moves by the cents (kind 11).
    void moveOriginalPitchCentreOfNotesToEdit(float cents);
    // The selected notes' detection corrections; only their display changes.
    void addToPitchDetectCorrectionOfSelectedNotes(float cents);
    void setPitchDetectCorrectionOfSelectedNotes(float cents);
    // Each selected note assigned by hand to its step plus the steps.
    void assignSelectedNotesToScaleStepsBy(int32_t steps);
    // Announces nothing.
    void resetManualNoteAssignments();
    // Also rebuilds the scale-step pitches of the first note's wave segment.
    void refreshPitchDisplayOfAllNotes();
    // "Correct Pitch": each of the notes that is the melody's moves the
    // centre amount (0 none, 1 all) of its way onto its step of the tone
    // scale, its correction cleared and its assignment renewed, and keeps
    // the drift amount of its pitch drift; one change of all of them.
    void correctNotePitches(GNList* notes, float centreAmount, float driftAmount);
    // The first note's wave segment plays the notes' scale-step pitches
    // (render mode 5) instead of its own play algorithm, or stops doing so;
    // nothing without notes. The definition editor's pitch-assignment tool
    // lets the assignment be heard this way.
    void setPlaysDetectedPitch(bool on);

    // --- Amplitude, mute, formant, transition and curve-alignment edits -----------------
    // On the notes to edit (with their trailing silence and noise); each ends
    // with the kind of its value: 6 amplitude and amplitude transition, 7
    // mute, 8 formant and formant transition (the MIDI data stay current), 9
    // pitch transition, 10 the curve align rates.
    void toggleMuteOfNotesToEdit();
    void muteNotesToEdit();
    void unmuteNotesToEdit();
    // Never below 0, whatever the factor.
    void scaleAmplitudeOfNotesToEdit(float factor);
    void resetAmplitudeOfNotesToEdit();
    void addToAmpTransitionOfNotesToEdit(float seconds);
    void resetAmpTransitionOfNotesToEdit();
    void moveFormantOfNotesToEdit(float cents);
    void moveFormantOfNotes(GNList* notes, float cents);
    void resetFormantOfNotesToEdit();
    void resetFormantOfNotes(GNList* notes);
    void addToFormantTransitionOfNotesToEdit(float seconds);
    void resetFormantTransitionOfNotesToEdit();
    // Only notes that want a pitch transition change; the kind covers all.
    void scalePitchTransitionOfNotesToEdit(float steps);
    void resetPitchTransitionOfNotesToEdit();
    void setNoteCurveAlignRateOfNotesToEdit(float rate);
    void addToNoteCurveAlignRateOfNotesToEdit(float delta);
    void resetNoteCurveAlignRateOfNotesToEdit();
    void setNoteCurveWideAlignRateOfNotesToEdit(float rate);
    void subtractFromNoteCurveWideAlignRateOfNotesToEdit(float delta);
    void resetNoteCurveWideAlignRateOfNotesToEdit();
    // Whether a note to edit differs from the value's default: the
    // validations of the reset actions.
    bool hasAmplitudeChangesInNotesToEdit();
    bool hasMutedNotesInNotesToEdit();
    bool hasFormantChangesInNotesToEdit();
    bool hasPitchTransitionChangesInNotesToEdit();
    bool hasAmpTransitionChangesInNotesToEdit();
    bool hasFormantTransitionChangesInNotesToEdit();
    // A rate folded to at most 1 (1 / rate above 1) counts from 0.9999 down.
    bool hasNoteCurveAlignChangesInNotesToEdit();
    bool hasNoteCurveWideAlignChangesInNotesToEdit();
    bool hasSpeedAngleChangesInNotesToEdit();

    // --- Play-algorithm values over the segments of notes -------------------------------
    // Null or empty notes mean all notes of the melody. The medians run over
    // the notes' distinct wave segments and answer the neutral value without
    // any (1.0, 1, 0.5, 0.5).
    float getMedianFormantCorrection(GNList* notes);
    // The median of (multiple + 0.1), truncated.
    int32_t getMedianPeriodMultiple(GNList* notes);
    float getMedianAttackValue(GNList* notes);
    float getMedianFormantResolution(GNList* notes);
    // Over the tonal notes themselves; 0 without.
    float getMedianQuantizeRatio(GNList* notes);
    // Each segment's value plus delta, kept in the value's range (formant
    // correction 0 .. 1, period multiple from 1, stretch position 0.1 .. 0.9,
    // stretch power -1 .. 1, decay -1 .. 0, release 0 .. 0.5), installed
    // through the segment's undoable play-algorithm setter.
    void addToFormantCorrection(GNList* notes, float delta);
    void addToPeriodMultiple(GNList* notes, int32_t delta);
    void addToStretchPositionRatio(GNList* notes, float delta);
    void addToStretchScalePow(GNList* notes, float delta);
    void addToOverallDecayFactor(GNList* notes, float delta);
    void addToReleaseRampTime(GNList* notes, float delta);
    // The value, kept in 0 .. 1, for every segment; the attack also re-times
    // every note of those segments (kind 12).
    void setAttackValue(GNList* notes, float value);
    void setFormantResolution(GNList* notes, float value);

    // --- Model tree, undo and archive ------------------------------------------
    GNList* getSubobjects() override;
    // Sets the structure flag for note-list and segment-list changes.
    void didChange(GNModelObjectChangeKind* kind) override;
    // Collects the changed notes and kinds while an undo or redo runs.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    // The undo manager's perform notifications and the end of playing.
    void handleNotification(GNNotification* notification) override;
    // Whether a note or segment list changed during the undo or redo that runs.
    bool didStructureChange() const { return _structureChanged; }
    bool isCollectingChanges() const { return _changedNotes; }
    float getPreviewFrequency() const { return _previewFrequency; }
    void setPreviewFrequency(float hertz) { _previewFrequency = hertz; }

    // The melody's own, else its arrangement's (through its track).
    GNUndoManager* getUndoManager() override;
    void setUndoManager(GNUndoManager* manager);

    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;
    // A read segment of the melody found its source wave: the flags that
    // depend on the source waves are taken anew.
    void waveSegmentDidAwake(SVWaveSegment* segment);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The play segments' copies of pitch ratio, formant ratio and flag.
    void publishPlayValues();
    // The MIDI-send values read from a file brought into their ranges.
    void limitMidiSendValues();
    // What a MIDI-out setter does after storing its value (by its selector).
    void midiSettingDidChange(const char* setter);
    // Stale events, the melody queued.
    void markMidiEventsStale();
    void leaveMidiWaitingList();
    void stopMidiUpdateTimer();
    static void midiUpdateTimerTick(void* melody);
    // The pitch resets' shared steps, without the closing change call.
    void clearPitchChangesOfNotes(GNList* notes, float formantFactor);
    // Every note's timing compensation follows a new pitch ratio; kind 12.
    void retimeAllNotesForPitchRatio();
    void changePitchDetectCorrectionOfSelectedNotes(float cents, bool adds);
    // The wave segment of the first note, null without notes.
    SVWaveSegment* getFirstNoteWaveSegment() const;
    // The first note's wave segment recomputes its scale-step pitches after
    // an assignment changed, and hands them over when they are heard.
    void rebuildDetectedPitchData();
    // The distinct segments of the notes; of all notes for none or an empty
    // list. New, autoreleased, not retaining.
    GNList* getWaveSegmentsOfNotesOrAll(GNList* notes);
    // The list edits with their undo registration ("v@" for an insertion,
    // "v@i" with the index for a removal); false when nothing changed.
    bool insertIntoList(GNList* list, GNObject* object, int32_t index, const char* inverse);
    bool removeFromList(GNList* list, GNObject* object, const char* inverse);
    // Answers a copy of the old list, which the undo gets; no list is an
    // empty one.
    GNList* replaceList(GNRef<GNList>& member, GNList* list, const char* selector);
    void startCollectingChanges();
    void finishCollectingChanges();
    // The run of consecutive notes of one segment each invalidates its
    // segment's play data for the kind.
    void invalidatePlayDataOfRuns(GNList* notes, int32_t kind);
    void updateDisplayForChange(GNList* notes, GNList* enclosed, int32_t kind);
    // The list with the note before its first (in its segment) in front.
    static void prependPreviousNote(GNList* notes);
    static void appendNextNote(GNList* notes);
    // Took detected notes (and a free pitch range) when every segment's
    // source wave is detected; archives before version 21 also take the
    // tonal meaning from the first note's source wave.
    void takeValuesFromSourceWaves();
    // The run-by-run move of moveNotesInTime and moveNotesByQuanta.
    struct RunMove;
    bool moveRunsOfNotes(GNList* notes, int32_t grid, const RunMove& move);
    bool moveRunLater(const RunMove& move, GNList* run, GNList* changed);
    bool moveRunEarlier(const RunMove& move, GNList* run, GNList* changed);
    // Neighbours of a reset run and its score positions.
    void finishTimeCurveReset(GNList* notes, int32_t grid);
    // Ends a stretch: restores on failure, else invalidates, re-finds score
    // positions and announces the time range.
    bool finishStretch(bool ok, GNList* changed, int32_t grid, double start, double end);
    // The same for an edit that saved the notes in reach alone.
    bool finishStretch(bool ok, GNList* changed, int32_t grid, double start, double end, GNList* reach);
    // A drag step: heard at once while playing; the handles redrawn.
    void updateHandlesLive(GNList* notes);
    // quantizeNoteTimes, with the value either the new ratio or, with
    // addsToRatio, what each note's ratio is raised by.
    void quantizeNotes(GNList* notes, SVMelody* master, double value, bool addsToRatio);
    // A copy of the note from the source time on (its start on the nearest
    // zero crossing) inserted after it in the melody and its segment; a copy
    // that ends its segment ends at `segmentEnd`. The copy is never a
    // group's main note.
    SVMelodyNote* insertPartOfNote(SVMelodyNote* note, double sourceStart, double segmentEnd,
        bool clearsRhythmSeparation);
    // Before a note is cut: its handle starts where the note does and plays
    // at tempo compensation 1, as does the next note's.
    static void prepareNoteForCutting(SVMelodyNote* note);
    // Cuts the note at the frames (counted from `base`, a frame of its
    // segment): the list of parts, the note first; null without a point.
    GNList* cutNoteAtFrames(SVMelodyNote* note, const int32_t* frames, int32_t count, int32_t base, int32_t grid);
    // Every display representation of each note, last to first, invalidated
    // for every aspect with the options.
    static void invalidateEachRepOfNotes(GNList* notes, int32_t options);
    int32_t _archivedVersion = kArchiveVersion;

    GNRef<GNList> _notes;
    GNRef<GNList> _rhythmNotes;
    GNRef<GNList> _allWaveSegments;
    GNRef<GNList> _selectedNotesCache;
    GNRef<GNList> _notesToEditCache;
    GNRef<SVPlayAlgorithmParams> _playAlgorithmParams;
    GNRef<SVDetectSoundfileParameters> _detectionParameters;
    SVMelodyPlayValues _playValues;
    double _legacyTimeOffset = 0.0;
    bool _isDefinitionMelody = false;
    GNRef<GNString> _name;
    GNRef<GNUndoManager> _undoManager;
    GNWeak<SVArrangement> _arrangement;
    GNWeak<SVTrack> _track;
    bool _notesHaveTonalMeaning = true;
    float _referenceFrequency = 0.0f;
    float _mainPitch = kDefaultMainPitch;
    float _previewFrequency = -1.0f;
    // The derived pitch range (updatePitchRange); the notes are not retained.
    GNWeak<SVMelodyNote> _highestNote;
    GNWeak<SVMelodyNote> _lowestNote;
    int32_t _highestPitch = 0;
    int32_t _lowestPitch = 0;
    float _amplitudeReference = 1.0f;
    int32_t _centerOctave = 0;
    bool _pitchRangeIsFixed = false;
    bool _structureChanged = false;
    bool _suppressDisplayRefresh = false;
    bool _midiEventsAreCurrent = false;
    GNRef<GNList> _midiEvents;
    GNRef<GNObject> _midiUpdateTimer;
    double _lastMidiChangeTime = 0.0;
    // Set when the notes still have to follow the play tempo.
    bool _tempoAdaptionPending = false;
    // Only while the undo manager undoes or redoes.
    GNRef<GNList> _changedNotes;
    GNRef<GNList> _changedKinds;
#define SV_DECLARE_MELODY_MEMBER(type, member, setter, getter, initial, signature, kind, once) \
    type _##member = initial;
    SV_MELODY_VALUES(SV_DECLARE_MELODY_MEMBER)
#undef SV_DECLARE_MELODY_MEMBER
#define SV_DECLARE_MELODY_OBJECT_MEMBER(type, member, setter, getter) GNRef<type> _##member;
    SV_MELODY_OBJECT_VALUES(SV_DECLARE_MELODY_OBJECT_MEMBER)
#undef SV_DECLARE_MELODY_OBJECT_MEMBER
};
