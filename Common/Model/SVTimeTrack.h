#pragma once

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeMapSnapshots.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNCoder;
class GNModelObjectChangeKind;
class SVArrangement;
class GNStorage;
class GNString;
class RKToneScale;
class SVBarTimeDefinition;
class SVTimeMarker;
class SVTimeTrackClient;

// The musical time line of an arrangement or of a source wave: an ordered,
// never empty list of bar-time definitions (the bar positions) that maps
// seconds on the audio time line to quanta (3072 per quarter note), quarter
// notes and bar-beat-sixteenth-tick positions. It records whether its tempo
// map is the default (0), detected (1) or edited (2), and owns the click of
// the arrangement, the time markers and the time-track clients.
//
// Edited on the user-interface thread. After every change of the list or of
// a definition it publishes an immutable copy of the map (SVTimeMap); the
// conversions below read only that copy, so the audio thread may call them
// while the user interface edits the map.
class SVTimeTrack : public GNModelObject {
    GN_DECLARE_CLASS(SVTimeTrack)
public:
    enum : int32_t {
        DetectionStateDefault = 0,
        DetectionStateDetected = 1,
        DetectionStateEdited = 2,
    };

    static GNModelObjectChangeKind* getTimeTrackDidChangeKind();  // "timeTrackDidChangeKind"
    // Process-wide, made on first use, never released: for sources without a
    // time track of their own. User-interface thread.
    static SVTimeTrack* getDefaultTimeTrack();

    // --- Undoable setters, reached by name -----------------------------------
    void _insertBarPositionAtIndex(SVBarTimeDefinition* definition, int32_t index);
    void _addBarPosition(SVBarTimeDefinition* definition);
    // The only definition is never removed: the map keeps at least one.
    void _removeBarPosition(SVBarTimeDefinition* definition);
    void _resortBarPositionToIndex(SVBarTimeDefinition* definition, int32_t index);
    // A null or empty list (or one without definitions) keeps one default
    // definition (4/4 at 120 bpm) at the current first start instead.
    void _setBarPositions(GNList* barPositions);
    void _setDetectionState(int32_t state);
    // No undo: stores the owner (not retained) and points the click renderer
    // at its play settings.
    void _setArrangement(SVArrangement* arrangement);

    // Owned by the track; edit only through the setters.
    GNList* getBarPositions() const { return _barPositions; }
    SVBarTimeDefinition* getFirstBarTimeDefinition() const;
    SVBarTimeDefinition* getLastBarTimeDefinition() const;
    int32_t getDetectionState() const { return _detectionState; }
    SVArrangement* getArrangement() const { return _arrangement.get(); }
    GNData* getClickTable() const { return _clickTable; }
    GNList* getBeatLengthChanges() const { return _beatLengthChanges; }
    GNList* getTimeMarkers() const { return _timeMarkers; }
    GNList* getTimeTrackClients() const { return _clients; }
    // The click's mixer track: hidden from the mixer's views, playing the
    // click renderer; made on first use (and taken from archives).
    GNAudioMixerTrack* getMixerTrack();
    GNAudioMixerTrack* getMixerTrackIfAny() const { return _mixerTrack; }
    SVSonavireProcessor* getClickRenderer() const { return _clickRenderer; }
    SVPlaySegStruct* getClickPlaySegment() const { return _clickPlaySegment; }
    SVTimeTrack* getSavedCopy() const { return _savedCopy; }
    // While set, the click-table rebuild does nothing.
    bool areUpdatesSuspended() const { return _updatesSuspended; }
    void setUpdatesSuspended(bool suspended) { _updatesSuspended = suspended; }

    // --- Definitions in force (user-interface thread) ------------------------
    SVBarTimeDefinition* getBarTimeDefinitionAtTime(double seconds);
    SVBarTimeDefinition* getBarTimeDefinitionAtQuarters(double quarters);
    SVBarTimeDefinition* getBarTimeDefinitionAtBar(int32_t bar);

    // --- Conversions ---------------------------------------------------------------
    // Audio thread too (any thread); each allocates nothing and takes no lock:
    // it reads the map published last, whole.
    double getTimeForQuanta(int32_t quanta) const noexcept;
    double getTimeForQuarters(double quarters) const noexcept;
    double getQuartersForTime(double seconds) const noexcept;
    // outTime, when given: the time of the answered quanta.
    int32_t getQuantaForTime(double seconds, int32_t grid, double* outTime = nullptr) const noexcept;
    // With fitGrid, a grid longer than a beat that does not divide the bar
    // becomes one beat.
    int32_t getQuantaForTimeFittingGrid(double* outTime, bool fitGrid, double seconds, int32_t grid) const noexcept;
    double getTempoAtTime(double seconds) const noexcept;
    double getTempoAtQuanta(int32_t quanta) const noexcept;
    double getSecondsPerBarAtTime(double seconds) const noexcept;
    int32_t getQuantaPerBarAtTime(double seconds) const noexcept;
    void getSignatureAndTempoAtQuanta(int32_t quanta, int32_t* numerator, int32_t* denominator, bool* triplets,
        double* tempo) const noexcept;
    double getAverageBeatDuration() const noexcept;
    double getLongestBeatDuration() const noexcept;
    // 0-based; the bar just before the first bar line is -1.
    int32_t getBarNumberAtTime(double seconds) const noexcept;
    double getNearestBeatTime(double seconds) const noexcept;
    double getNearestBarStartTime(double seconds) const noexcept;
    // Move the quanta down (start) or up (end) to a bar line; answer its time.
    double getBarStartForQuanta(int32_t* quanta) const noexcept;
    double getBarEndForQuanta(int32_t* quanta) const noexcept;
    // Bars, beats and sixteenths from 1 (0 counts as 1), ticks from 0.
    double getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t sixteenth, int32_t tick) const noexcept;
    void getBarBeatTickForTime(double seconds, int32_t* bar, int32_t* beat, int32_t* sixteenth,
        int32_t* tick) const noexcept;
    // The published map itself, for a caller that converts several times from
    // one map (SVTimeMapSnapshots::Reader); audio thread too.
    SVTimeMapSnapshots& getTimeMapSnapshots() const { return _snapshots; }

    // --- Copies ------------------------------------------------------------------
    // Keeps a new track holding copies of this track's definitions.
    void makeSavedCopy();
    // Lets the saved copy go once an edit took it back or finished.
    void releaseSavedCopy() { _savedCopy.reset(); }
    // Copies of the other track's definitions, its detection state; undoable.
    SVTimeTrack* takeBarPositionsFromTimeTrack(SVTimeTrack* other);

    // --- Editing the tempo map (user-interface thread) ---------------------------
    // Every edit goes through the undoable setters, so a whole operation
    // undoes step by step within the caller's undo frame. The operations that
    // answer a list answer the definitions they changed, each once
    // (autoreleased; empty when nothing changed). All rebuild the click table
    // once at their end.
    void setStartTime(double seconds);
    void shiftByTime(double seconds);
    // -1: one bar of the first definition later; 1: one bar earlier; any
    // other value: that many quanta later.
    GNList* shiftByQuanta(int32_t quanta);
    // Shift mode moves the following definitions by the change of length;
    // otherwise the next one is moved and fitted, and definitions it then
    // leaves shorter than a beat are removed.
    GNList* setTempoOfBarTimeDefinition(SVBarTimeDefinition* definition, double tempo, bool shiftFollowers);
    GNList* setSignatureOfBarTimeDefinition(SVBarTimeDefinition* definition, int32_t numerator, int32_t denominator);
    // Keeps the timing of the whole map: the beats left over by the new bar
    // length are rounded to the nearest whole bar and the map is rebuilt from
    // its sixteenths with the new signature.
    GNList* setNumeratorOfBarTimeDefinition(SVBarTimeDefinition* definition, int32_t numerator);
    // The ruler's drags: the beat nearest `from` moves to `to`.
    GNList* dragBeatToTime(bool shiftFollowers, double from, double to);
    GNList* dragBeatKeepingBarCounts(bool shiftFollowers, double from, double to);
    // Splits the definition in force at the bar line nearest the time, or
    // joins the definition starting there to the one before.
    GNList* toggleBarPositionAtTime(bool shiftFollowers, double seconds);
    // Without a range of at least 0.1 s, every definition.
    void scaleTempoInTimeRange(double ratio, double start, double end);
    bool doubleTempo();
    bool halveTempo();
    // False for a track of one definition.
    bool makeConstantTempo();
    // False, with nothing changed, when the tempo would leave 15..960 bpm.
    bool setSingleTempoFromBarLength(double start, double barLength, double referenceTime);
    bool fitSingleTempoToLength(double start, double length);
    GNList* straightenBarTimeDefinition(SVBarTimeDefinition* definition);
    GNList* straightenFromBarTimeDefinition(SVBarTimeDefinition* definition);
    // From the definition on: its own tempo and signature throughout.
    GNList* makeTempoConstantFromBarTimeDefinition(SVBarTimeDefinition* definition);
    // From the definition on: its signature, with the timing kept.
    GNList* applySignatureFromBarTimeDefinition(SVBarTimeDefinition* definition);
    // Smooths the sixteenth times of the map and rebuilds it.
    void smoothTempoMap();
    // The quanta move down to a bar line, which becomes the first start;
    // answers the bar-line quanta. Undoable like every other edit.
    int32_t removeBarPositionsBeforeQuanta(int32_t* quanta);
    void removeBarPositionsAfterTime(double seconds);
    // The first start in lower..upper (written to lower); false at the first
    // start after upper.
    bool findBarPositionStartNear(double* lower, double upper);
    // Fits the tempo of the definition before and of the definition itself to
    // their next starts; false when either had to be clamped.
    bool fitTempiAroundBarTimeDefinition(SVBarTimeDefinition* definition);

    // Clears the derived values of every definition, last to first.
    void invalidateBarPositions();
    // --- Click, markers, clients and tempo export (SVTimeTrackClick.cpp) ------
    // "SVTimeMakerDidChangeNotification", posted with the track as sender
    // when a marker is inserted or removed.
    static GNString* getTimeMarkerDidChangeNotificationName();
    // Rebuilds the click's beat table and the beat-length changes unless
    // updates are suspended; every edit of the map ends with it.
    void updateClickTable();
    // Undoable; nothing when the table holds the same values. Drops the
    // clients' cached definitions and hands the table to the click segment.
    void _setClickTable(GNData* table);
    // Before the first marker that starts later (after equal ones).
    void addTimeMarker(SVTimeMarker* marker);
    bool isTimeMarkerTimeFree(double seconds);
    SVTimeMarker* getTimeMarkerForTitle(GNObject* title);
    // Null outside the list.
    SVTimeMarker* getTimeMarkerAtIndex(int32_t index);
    void _insertTimeMarkerAtIndex(SVTimeMarker* marker, int32_t index);
    void _removeTimeMarker(SVTimeMarker* marker);
    // The list holds the only reference to the client.
    SVTimeTrackClient* createTimeTrackClient();
    void removeTimeTrackClient(SVTimeTrackClient* client);
    // Autoreleased list of SVMidiEvent, sorted by position: the time
    // signature, tempo and (with the flag and a scale) key signature of the
    // map from the start time on, for standard MIDI file export.
    GNList* createMidiMetaEventsInTimeRange(float startTime, float endTime, int32_t quantaOffset,
        RKToneScale* toneScale, bool withKeySignature);

    // --- Sub-beat entries (SVTimeTrackSubBeats.cpp) ------------------------------
    // One SVSubBeatEntry per sixteenth of the map from position 0 up to the
    // later of the minimum and the last definition's start, plus one;
    // autoreleased.
    GNStorage* makeSubBeatEntries(double minimumQuarters);
    void copySubBeatSignatures(GNStorage* source, GNStorage* target);
    GNStorage* resampleSubBeatEntries(GNStorage* entries);
    void repairSubBeatEntries(GNStorage* entries);
    // Replaces the definitions (undoable): bars within the tempo tolerance of
    // the last definition extend it, bars whose sixteenths vary by more than
    // the range tolerance get individual beats. Detection state 2.
    void makeNewBarPositionsFromSubBeatEntries(GNStorage* entries, double tempoTolerance, double rangeTolerance);
    // Kind 0: one time stamp per recorded MIDI clock; kind 1: the list of
    // SVMidiFileTimeStamps; kind 2: time stamps of synchronisation points;
    // kinds 3 and 4: beat marks (time stamps with a beat and a song time;
    // kind 4 timed by their system times). Other kinds change nothing.
    void makeTempoMapFromTimeStamps(double tempoTolerance, double rangeTolerance, GNList* timeStamps, int32_t kind);
    // With at most one definition: it takes the detected values and moves
    // near the time. Detection state 1.
    void takeDetectedTempo(SVBarTimeDefinition* definition, double seconds);
    // While the first start lies more than half a bar from the time, it moves
    // by whole bars towards it (undoable; the anchor stays).
    void moveFirstBarTimeDefinitionNearTime(double seconds);

    // --- Model tree ------------------------------------------------------------
    bool hasSuperobject() override { return true; }
    bool hasSubobjects() override { return true; }
    GNModelObject* getSuperobject() override;
    GNList* getSubobjects() override { return _barPositions; }
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;

    // Version 7 of "SVTimeTrack"; every older version is read.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    friend class SVBarTimeDefinition;
    // A definition of the list changed: the neighbours' derived values go
    // stale with it and a new map is published.
    void barTimeDefinitionDidChange(SVBarTimeDefinition* definition);
    // Links every definition's derived values to its neighbours, in order.
    void calculateDerivedValuesOfBarPositions();
    void barPositionsDidChange();
    void publishTimeMap();
    void timeMarkersDidChange();
    // Kinds 3 (marks on the map's beats) and 4 (marks timed by their own
    // clock): entries from beat marks, or null.
    GNStorage* makeSubBeatEntriesFromBeatMarks(GNList* marks, int32_t kind);
    // A recording (MIDI clock or sync, times from 0) merged with the map's
    // entries, in the map's signatures or, when asked, its own.
    GNStorage* mergeRecordedSubBeatEntries(GNStorage* recording, bool keepsRecordedSignatures);
    // A new definition 4/4 at 120 bpm, marked as a sequence start.
    static SVBarTimeDefinition* createDefaultBarTimeDefinition(double start);
    void adoptBarPositions(GNList* barPositions);
    SVBarTimeDefinition* getBarPositionAtIndex(int32_t index) const;
    // One halving step of halveTempo.
    void halveTempoOfBarTimeDefinition(SVBarTimeDefinition* definition);
    // The first definition takes the tempo for the bar length at the start;
    // all others go.
    bool setSingleTempo(double start, double barLength);
    // Splits the definition in force at a bar line unless a definition starts
    // within 0.01 s at or after it; answers the start of the definition there.
    double makeBarPositionAt(double barLine);
    // Removes the definitions after the one given and its individual beats,
    // then rebuilds the map from the sixteenths of the map before (timing
    // kept) or of the simplified one (tempo made constant), the signatures
    // coming from the simplified map in both cases.
    GNList* simplifyFromBarTimeDefinition(SVBarTimeDefinition* definition, bool keepTiming);
    // The definition in force just after the time and every one after it.
    GNList* createListOfBarPositionsFrom(double seconds, bool withFollowers);

    GNRef<GNList> _barPositions;
    GNRef<GNData> _clickTable;
    GNRef<GNList> _beatLengthChanges;
    GNWeak<SVArrangement> _arrangement;
    int32_t _detectionState = DetectionStateDefault;
    GNRef<GNAudioMixerTrack> _mixerTrack;
    GNRef<GNList> _timeMarkers;
    GNRef<GNList> _clients;
    GNRef<SVSonavireProcessor> _clickRenderer;
    GNRef<SVPlaySegStruct> _clickPlaySegment;
    bool _updatesSuspended = false;
    GNRef<SVTimeTrack> _savedCopy;
    int32_t _archiveVersion = 7;
    mutable SVTimeMapSnapshots _snapshots;
};
