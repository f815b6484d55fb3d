#pragma once

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNAudioMixerTrack;
class GNCoder;
class GNList;
class GNNotification;
class GNModelObjectChangeKind;
class GNString;
class GNUndoManager;
class RKToneScale;
class SVArrangement;
class SVDetectSoundfileParameters;
class SVMelodyNote;
class SVRhythmNote;
class SVWaveSegment;
class SVTimeTrack;
class SVTrack;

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
// FIXME: the MIDI sender (SVMelodyMidiOutput) rebuilds the events the melody
// marks stale.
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
    // transition.
    bool hasNoteWantingPitchTransition() const;

    // --- Selection queries ------------------------------------------------------
    // Those answering a scratch list reuse one of two lists of the melody,
    // valid until the next query; the others answer new autoreleased lists.
    // Scratch: the notes whose representations are selected in the current
    // representation, in melody order.
    GNList* getSelectedNotes();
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
    // Marks the MIDI events stale; kinds 6, 9 and 10 also invalidate the
    // segments' envelope or pitch-bend curves.
    void invalidateMidiData(int32_t kind);
    bool areMidiEventsCurrent() const { return _midiEventsAreCurrent; }
    // Called by the MIDI sender once it rebuilt the events from the notes.
    void setMidiEventsCurrent() { _midiEventsAreCurrent = true; }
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

    // STANDIN-BEGIN
    void getTimeRange(double* start, double* end);
    bool timeRangeDiffers(double start, double end);
    void timeRangeDidChange();
    void saveEditStartValuesOfAllNotes();
    void restoreEditStartValuesOfNotes(GNList* notes, SVMelody* melody);
    SVMelodyNote* getNoteAtQuanta(int32_t position);
    GNList* trimOverlappingWaveSegments();
    // STANDIN-END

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
    // The score position searches; a missing or empty list means every note.
    void updateScorePositionsOfNotes(GNList* notes, int32_t grid);
    void reassignScoreNotes(GNList* notes, int32_t grid);
    void findScorePositionsOfNotes(GNList* notes, int32_t grid);
    // Finds positions anew around every note that does not lie after its
    // previous note on the score.
    void repairScoreOrder(int32_t grid);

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
    // The time edits' common end on the changed notes: the MIDI events
    // stale, each segment's run of the notes (with the note before the first)
    // invalidated for note times, and with the representations flag the
    // melody's and the notes' representations.
    void finishTimeEdit(GNList* notes, bool withRepresentations);
    // quantizeNoteTimes, with the value either the new ratio or, with
    // addsToRatio, what each note's ratio is raised by.
    void quantizeNotes(GNList* notes, SVMelody* master, double value, bool addsToRatio);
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
    bool _pitchRangeIsFixed = false;
    bool _structureChanged = false;
    bool _suppressDisplayRefresh = false;
    bool _midiEventsAreCurrent = false;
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
