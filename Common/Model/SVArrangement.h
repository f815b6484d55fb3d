#pragma once

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <array>
#include <atomic>
#include <cstdint>

class GNAudioMixerTrack;
class GNFilePath;
class GNList;
class GNModelObjectChangeKind;
class GNNotification;
class GNString;
class GNUndoManager;
class SVMelody;
class SVArrangementPlayer;
class SVTrack;
class GNAudioTimeStamp;
class GNAudioTimeManager;

// The values of an arrangement that its play engines read while they render
// (the click renderer among them): the portamento time in seconds, the
// global pitch and formant ratios, then twenty values the editor sets and
// reads by index. The arrangement owns the record; the renderers keep a
// pointer to it. Each entry is stored whole, so a renderer reads it on the
// audio thread without locks.
struct SVArrangementPlaySettings {
    static constexpr int32_t kCount = 23;
    static constexpr int32_t kPortamentoTime = 0;
    static constexpr int32_t kGlobalPitch = 1;
    static constexpr int32_t kGlobalFormant = 2;
    static constexpr int32_t kFirstArrangementValue = 3;
    static constexpr int32_t kArrangementValueCount = 20;

    SVArrangementPlaySettings();
    // Audio thread too; allocates nothing. 0 outside the record.
    float getValue(int32_t index) const noexcept;
    // Nothing outside the record.
    void setValue(int32_t index, float value);

private:
    std::array<std::atomic<float>, kCount> _values;
};

// The arrangement's values that are stored without undo by a by-name setter
// each: type, member, setter, the change kind's getter.
#define SV_ARRANGEMENT_PLAIN_VALUES(X)                                                           \
    X(double, currentPosition, _setArrCurrentPos, getCurrentPositionDidChangeKind)               \
    X(double, playRangeStart, _setArrPlayRangeStartPos, getPlayRangeDidChangeKind)               \
    X(double, playRangeEnd, _setArrPlayRangeEndPos, getPlayRangeDidChangeKind)                   \
    X(bool, loopMode, _setArrLoopMode, getLoopStateDidChangeKind)                                \
    X(int32_t, playRangeStartQuanta, _setArrPlayRangeStartQuanta, getPlayRangeDidChangeKind)     \
    X(int32_t, playRangeEndQuanta, _setArrPlayRangeEndQuanta, getPlayRangeDidChangeKind)

// A song: its tracks from top to bottom on one time track, with one tone
// scale, a play tempo factor, the global pitch, formant and portamento
// values every renderer reads, the current position, the play range and
// loop switch, the sound range, a user-info dictionary, and, made on demand,
// its mixer and its undo manager. User-interface thread only, except where
// said.
//
// The arrangement is heard through a mixer of its own, made on first use:
// its file player is an SVArrangementPlayer, it has one aux bus, and its
// channels are the time track's click first, then one per track in track
// order, each playing its renderer.
class SVArrangement : public GNModelObject {
    GN_DECLARE_CLASS(SVArrangement)
public:
    static GNModelObjectChangeKind* getTracksDidChangeKind();           // "tracksDidChangeKind"
    static GNModelObjectChangeKind* getTrackOrderDidChangeKind();       // "trackOrderDidChangeKind"
    static GNModelObjectChangeKind* getCurrentPositionDidChangeKind();  // "currentPositionDidChangeKind"
    static GNModelObjectChangeKind* getTempoDidChangeKind();            // "arrTempoDidChangeKind"
    static GNModelObjectChangeKind* getPitchDidChangeKind();            // "arrPitchDidChangeKind"
    static GNModelObjectChangeKind* getFormantDidChangeKind();          // "arrFormantDidChangeKind"
    static GNModelObjectChangeKind* getPlayRangeDidChangeKind();        // "playRangeDidChangeKind"
    static GNModelObjectChangeKind* getLoopStateDidChangeKind();        // "loopStateDidChangeKind"

    static GNString* getDidChangeNotificationName();           // "ArrangementDidChangeNotification"
    static GNString* getPlayTempoDidChangeNotificationName();  // "ArrangementPlayTempoDidChangeNotification"
    static GNString* getTimeRangeDidChangeNotificationName();  // "ArrangementTimeRangeDidChangeNotification"
    static GNString* getLoopStateDidChangeNotificationName();  // "ArrangementLoopStateDidChangeNotification"
    static GNString* getToneScaleDidChangeNotificationName();  // "ArrangementToneScaleDidChangeNotification"
    static GNString* getClickStateDidChangeNotificationName();
    static GNString* getTestParametersChangedNotificationName();  // "SVTestParametersChangedNotification"  // "ArrangementClickStateDidChangeNotification"

    // The class version written.
    static constexpr int32_t kArchiveVersion = 10;
    // More tracks than this are not inserted at once.
    static constexpr int32_t kMaximumInsertedTracks = 16;

    // The alert the arrangement shows (title, message). The application
    // installs one at start-up; without one the message goes to the log.
    using AlertFunction = void (*)(GNString* title, GNString* message);
    static void setAlertFunction(AlertFunction function);

    // The document path of the arrangement being written or read, and the
    // one stored in the archive read last; null when none.
    static void setCurrentDocumentPath(GNString* path);
    static GNString* getCurrentDocumentPath();
    static GNString* getStoredDocumentPath();
    // The preview reader: the "DATA" chunk of an arrangement file (or an
    // older bare graph), with no version check and no messages, the source
    // waves found without asking; the play chains built. Null when it
    // cannot be read. Autoreleased.
    static SVArrangement* readFromFile(GNFilePath* path);

    // --- Undoable edits, reached by name ---------------------------------------
    void _addTrack(SVTrack* track);
    // Sets the track's arrangement link and its renderer's play settings.
    void _insertTrackAtIndex(SVTrack* track, int32_t index);
    void _resortTrackToIndex(SVTrack* track, int32_t index);
    void _resortTrackToIndexAndNotify(SVTrack* track, int32_t index);
    // Clears the track's links (and the current track when it is this one).
    void _removeTrack(SVTrack* track);
    void _setTracks(GNList* tracks);
#define SV_DECLARE_ARRANGEMENT_SETTER(type, member, setter, kind) void setter(type newValue);
    SV_ARRANGEMENT_PLAIN_VALUES(SV_DECLARE_ARRANGEMENT_SETTER)
#undef SV_DECLARE_ARRANGEMENT_SETTER
    void _setArrPlayTempo(double factor);
    void _setArrPortamentoTime(float seconds);
    void _setArrPitch(float ratio);
    void _setArrFormant(float ratio);
    void _setSoundStartTime(double seconds);
    void _setSoundEndTime(double seconds);

    // --- Members ---------------------------------------------------------------------
    // Owned by the arrangement, for its whole life.
    SVArrangementPlaySettings* getPlaySettings() { return &_playSettings; }
    // Index 0 to 19; 0 outside.
    float getArrangementValueAtIndex(int32_t index) const;
    // Posts "SVTestParametersChangedNotification" (the arrangement as sender)
    // when the index is valid, so that views of the values follow edits,
    // undo and scripts.
    void setArrangementValueAtIndex(float value, int32_t index);
    GNList* getTracks() const { return _tracks; }
    int32_t getTrackCount() const;
    // The track whose melody the notes quantize toward, or null. Not
    // retained and not archived; a track that leaves the arrangement stops
    // being the master.
    SVTrack* getQuantizeMasterTrack() const;
    // Null, or a track of this arrangement (any other clears the master).
    void setQuantizeMasterTrack(SVTrack* track);
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }
    // Links the new time track back to the arrangement (its click renderer
    // reads the play settings) and unlinks the old one.
    void setTimeTrack(SVTimeTrack* track);
    RKToneScale* getToneScale() const { return _toneScale; }
    // The arrangement becomes the scale's superobject.
    void setToneScale(RKToneScale* scale);
    // The mixer, or null before it is made.
    GNAudioMixer* getMixerIfAny() const { return _mixer; }
    // The mixer, made with createMixer when there is none.
    GNAudioMixer* getMixer() { return createMixer(); }
    // Nothing when the mixer exists. Else a new mixer with a new
    // SVArrangementPlayer as its file player and the arrangement as its
    // superobject, one aux bus, the click's mixer track and then every
    // track's, in track order.
    GNAudioMixer* createMixer();
    // The mixer's file player, null before the mixer is made.
    SVArrangementPlayer* getPlayer() const;
    GNDictionary* getUserInfo() const { return _userInfo; }
    SVTrack* getCurrentTrack() const { return _currentTrack; }
    void setCurrentTrack(SVTrack* track) { _currentTrack = track; }
    // Any thread; allocates nothing.
    double getPlayTempo() const noexcept { return _playTempo.load(std::memory_order_relaxed); }
    // Stores the play-tempo ratio without undo or notice: a program that
    // follows the host tempo sets it on the audio thread. Allocates nothing.
    void setPlayTempoDirectly(double ratio) noexcept { _playTempo.store(ratio, std::memory_order_relaxed); }
    float getPitch() const { return _playSettings.getValue(SVArrangementPlaySettings::kGlobalPitch); }
    float getFormant() const { return _playSettings.getValue(SVArrangementPlaySettings::kGlobalFormant); }
    float getPortamentoTime() const { return _playSettings.getValue(SVArrangementPlaySettings::kPortamentoTime); }
    double getCurrentPosition() const { return _currentPosition; }
    double getPlayRangeStart() const { return _playRangeStart; }
    double getPlayRangeEnd() const { return _playRangeEnd; }
    int32_t getPlayRangeStartQuanta() const { return _playRangeStartQuanta; }
    int32_t getPlayRangeEndQuanta() const { return _playRangeEndQuanta; }
    bool getLoopMode() const { return _loopMode; }
    double getSoundStartTime() const { return _soundStartTime; }
    double getSoundEndTime() const { return _soundEndTime; }
    bool getProcessesTracks() const { return _processesTracks; }
    void setProcessesTracks(bool flag) { _processesTracks = flag; }
    bool getPlayRangeFollowsTempo() const { return _playRangeFollowsTempo; }
    void setPlayRangeFollowsTempo(bool flag) { _playRangeFollowsTempo = flag; }
    bool getSoundRangeLock() const { return _soundRangeLock; }
    void setSoundRangeLock(bool flag) { _soundRangeLock = flag; }
    // Nothing when both equal the current values; registered for undo even
    // while registration is off, so that the range undoes with the edit that
    // widened it. The end is at least the start.
    void setSoundRange(double start, double end);
    // Widens the sound range to the notes and posts
    // "SVArrangementSoundRangeWasUpdatedNotification"; nothing when it
    // already holds them.
    void extendSoundRangeToNotes();
    // When a note lies more than 0.00001 s outside the sound range: with the
    // lock, posts "SVArrangementSoundRangeLockAppliedNotification" and keeps
    // the range; otherwise widens it.
    void checkSoundRangeAgainstNotes();
    static GNString* getSoundRangeWasUpdatedNotificationName();
    static GNString* getSoundRangeLockAppliedNotificationName();
    bool getAutoAdaptsNotesToToneScale() const { return _autoAdaptsNotesToToneScale; }
    void setAutoAdaptsNotesToToneScale(bool flag) { _autoAdaptsNotesToToneScale = flag; }
    // Whether the time track changed during the undo or redo in progress.
    bool didTimeTrackChange() const { return _timeTrackChanged; }

    // --- Tracks ---------------------------------------------------------------------------
    // A new track at the end with a default melody named "Track %d".
    SVTrack* addNewTrack();
    // Where insertTracks puts the new tracks.
    enum InsertPosition : int32_t {
        InsertBeforeReference = 1,  // at the reference track (index 0 without)
        InsertAfterReference = 2,   // after it (the end without)
        InsertAtEnd = 3,            // any other value: at the front
    };
    // Inserts count tracks (at most 16, after an alert). Appended tracks are
    // named "Track %d" with the new track count, others "New Track %d" with
    // their place among the new ones.
    void insertTracks(int32_t position, SVTrack* reference, int32_t count);
    // Nothing for the last remaining track or one of another arrangement.
    void removeTrack(SVTrack* track);
    void insertTrackAfterLastNonEmptyTrack(SVTrack* track);
    void moveTrackToIndex(SVTrack* track, int32_t index);
    // Null beyond the count.
    SVTrack* getTrackAtIndex(int32_t index) const;
    SVTrack* getTrackForMixerTrack(GNAudioMixerTrack* mixerTrack) const;

    // --- Note transfers between tracks (through the notes pasteboard) ------------------
    // Moves (cut) or copies the notes to the track below (direction 1) or
    // above (any other), else to the first empty track or a new one put
    // there. Answers the paste's notes, or null when nothing moved.
    GNList* moveNotesToNeighbourTrack(GNList* notes, bool cut, int32_t direction, bool sameSource, bool humanize);
    // A new track right below the melody's, with copies of all its notes at
    // their own time; answers the new melody, or null.
    SVMelody* duplicateMelodyIntoNewTrack(SVMelody* melody);
    // The doubling effect: every melody with notes gets a copy in a new
    // track, moved by timeOffset seconds, transposed by the cents, its
    // formant moved and its start handles turned by speedAngle; from the
    // track index `count` on (count not negative) an octave higher with the
    // second formant amount.
    void duplicateAllTracks(float cents, float formant, double speedAngle, int32_t count, float laterFormant,
        double timeOffset);

    // --- Queries (each list new and autoreleased) ---------------------------
    GNList* getMelodies() const;
    GNList* getMelodiesWithNotes() const;
    GNList* getWaveSegments() const;
    GNList* getSourceWaves() const;
    // A new list with the sound-file path of every source wave the
    // arrangement uses (waves without a path add nothing).
    GNList* getSoundFilePaths() const;
    bool hasNoNotes() const;
    int32_t getTrackCountWithNotes() const;
    SVTrack* getFirstEmptyTrack() const;
    // 0 without notes.
    double getEarliestNoteStartTime() const;
    // 1.0 without notes.
    double getLatestNoteEndTime() const;
    // Whether the value, folded to at most 1, is below 0.9999.
    bool hasPitchChange() const;
    bool hasFormantChange() const;
    bool hasTempoChange() const;

    // --- Play tempo and the melodies --------------------------------------------------
    // The play tempo factor (undoable, "_setArrPlayTempo"); every melody that
    // lies more than 0.05 from it adapts its notes (the rest stays pending
    // until updateTempoAdaptionOfMelodies).
    void setPlayTempoAndAdaptMelodies(double factor);
    // Completes the adaption of every melody that is pending or deviates from
    // the play tempo while the transport stands; while it plays they stay
    // pending (their play data still wait for the new tempo).
    void updateTempoAdaptionOfMelodies();

    // --- Play range, sound range and time scale (SVArrangementRanges.cpp) ---------------
    // Grids g: 0 none, -1 the nearest bar start, else multiples of g quanta.
    // Every play-range change announces "playRangeDidChangeKind"; posting
    // means "ArrangementPlayRangeDidChangeNotification" for the idle pass.
    static GNString* getPlayRangeDidChangeNotificationName();
    static GNString* getTimeScaleDidChangeNotificationName();      // "ArrangementTimeScaleDidChangeNotification"
    static GNString* getTimeScaleDidTempChangeNotificationName();  // "ArrangementTimeScaleDidTempChangeNotification"
    // A start after the end moves the end there first (to the old start when
    // the range was inverted already); the end's mirror image likewise.
    void setPlayRangeStart(double seconds);
    void setPlayRangeEnd(double seconds);
    // With a grid, a range that snaps shorter than 0.001 s grows by one step
    // at the end that moved farther (else at the start).
    void setPlayRange(bool post, double start, double end, int32_t grid);
    void setPlayRangeUnsnapped(double start, double end, bool post);
    void snapPlayRangeStart(int32_t grid);
    void snapPlayRangeEnd(int32_t grid);
    void snapPlayRange(int32_t grid);
    // Below 1: the range of the same length in quanta before it; else after it.
    void shiftPlayRangeByItsLength(int32_t direction);
    void setPlayRangeToNotes();
    // Undoable, reached by name: the range's times and quanta change as one
    // step on the undo manager (when there is one); announces and posts the
    // range. The setters above all end here.
    void _setPlayRangeTimes(double start, double end, int32_t startQuanta, int32_t endQuanta);
    void setSoundStart(double seconds);
    void setSoundEnd(double seconds);
    void snapSoundStart(int32_t grid);
    void snapSoundEnd(int32_t grid);
    // The play range follows the tempo map from its quanta when it is set to,
    // then the time-scale change is posted (tempo: the "TempChange" one).
    void postTimeScaleDidChange(bool tempo);
    // The tempo map of the melody's first note's source wave, shifted by the
    // melody's source-time offset when asked.
    void takeTimeTrackFromMelody(SVMelody* melody, bool shift);
    void saveTimeTrackEditStart();
    void applyTimeTrackChange();
    // The tempo-map operation (0 tempo constant from each definition on, 1
    // its signature from it on with the timing kept, 2 the definition
    // straightened, 3 straightened from it on, 4 the whole map smoothed; any
    // other code changes nothing) on the given definitions (null: the
    // track's) that start from `start` to `end` (every one when `end` is not
    // after `start`). Mode 1 then re-times the notes from their quanta (the
    // notes stretch with the map), mode 0 finds the score positions of the
    // notes the change affects (the notes keep their times), any other mode
    // changes only the map. The time-scale change is posted when the map
    // changed.
    void changeTempoMap(int32_t mode, double start, double end, GNList* definitions, int32_t operation);
    // The tempo map made from time stamps recorded during a playback (the
    // MIDI clock or the host's time, kinds 0 and 2; tempo taps, kinds 3 and
    // 4: SVTimeTrack::makeTempoMapFromTimeStamps with the two tolerances),
    // then the melodies adapt as changeTempoMap's modes say: mode 1 keeps
    // the notes' score positions (the audio stretches with the new map),
    // mode 0 keeps their times and finds their score positions. The
    // time-scale change is posted.
    void applyRecordedTimeStamps(int32_t mode, double tempoTolerance, double rangeTolerance, GNList* timeStamps,
        int32_t kind);
    // Every source wave takes the arrangement's bar positions, its notes'
    // score positions (on the grid, 1536 quanta by default) and its scale.
    void writeTimingToSourceWaves(int32_t grid = 1536);
    void updateMelodiesForGlobalOffsets();
    // The global tempo, pitch and formant become part of the notes (only
    // within the play range with the flag) and are reset to neutral. The
    // notes' play data are handed to the engine before it returns; their
    // segments rest (render nothing) meanwhile. User-interface thread; may
    // wait one buffer.
    void applyGlobalChangesToNotes(bool inPlayRange);

    // --- Importing sound files into tracks (SVArrangementImport.cpp) -----------------
    // What the import asks the application for, installed at start-up (the
    // tests script them). Its alerts and the tempo question go through the
    // arrangement file's alert function, the maximum track count is the
    // file's. Without hooks no progress is shown, a region list opens the
    // whole file, playback is not stopped and the device not restarted.
    struct ImportRegion {
        GNRef<GNAudioTimeStamp> recordStart;  // each or null
        GNRef<GNAudioTimeStamp> transferStart;
        GNRef<GNAudioTimeStamp> end;
    };
    struct ImportHooks {
        // Opens (true) or closes the shared progress panel.
        void (*progress)(bool open, GNString* title, GNString* message) = nullptr;
        // The region panel for a file with a region list: false cancels;
        // a region left empty opens the entire file.
        bool (*chooseRegion)(GNFilePath* soundFile, ImportRegion* region) = nullptr;
        // Stops playback as for reading a document; false refuses.
        bool (*stopPlayback)() = nullptr;
        // Starts the default audio device again when it is not running.
        void (*restartAudio)() = nullptr;
    };
    static void setImportHooks(const ImportHooks& hooks);
    static const ImportHooks& getImportHooks();
    // The sound files sorted by name, each imported with importFile; a
    // default tempo map counts as edited from then on.
    void importSoundFiles(GNList* paths);
    // False when the file is no sound file, cannot be opened or the import
    // was cancelled.
    bool importFile(GNFilePath* path);
    // The first empty track takes the melody (replaced in place), else a new
    // one after the last track with notes; a first melody fits the play
    // range to whole bars around its notes.
    void importFileIntoNewTrack(SVMelody* melody);
    // Only while the transport follows a ReWire host (sync mode 3) with a
    // tempo 1 bpm or more away: asks "Stretch" or "Keep".
    void checkTempoAgainstReWireHost();

    // --- Audio objects ---------------------------------------------------------------
    // The mixer's channels: the click's mixer track, the tracks' in track
    // order, then the mixer's other channels in their order. Nothing
    // without a mixer.
    void updateMixerTrackOrder();
    // Every track's play chain gets the stamp (silent tracks none), then the
    // click's play segment: segments near the song time start, others stop.
    // The player's refresh step calls it.
    void updatePlaySegmentsForTime(GNAudioTimeStamp* stamp);
    // The renderer of every track with a mixer track forgets its play state;
    // the click's too when its mixer track is in use.
    void resetTrackProcessors();
    // Connect or disconnect every track's play chain (SVTrack::
    // setPlayChainConnected): the arrangement that becomes the current one
    // is activated, the one it replaces deactivated, so that only the
    // current arrangement's segments stream. User-interface thread.
    void activateTracks();
    void deactivateTracks();
    // Null unmutes every track with a mixer track; a list mutes (by the
    // application's mute) those not in it.
    void muteTracksNotInList(GNList* tracks);
    // The tracks whose mixer tracks hold finished recordings (autoreleased).
    GNList* getRecordingTracks() const;
    bool hasRecordings() const;
    // Every recording track inserts its recordings with the grid; the
    // keepTimeTrack flag reaches a track only when it is the only one.
    void insertRecordedFiles(int32_t gridQuanta, bool keepTimeTrack);
    // The time track's click sounds (through its mixer track) while on;
    // posts "ArrangementClickStateDidChangeNotification". Off at first.
    void setClickState(bool on);
    bool getClickState() const;

    // --- MIDI senders and MIDI file export (SVArrangementMidi.cpp) -------------------
    // From the last track to the first: the track's sender is connected when
    // its melody sends, else disconnected.
    void updateMidiSenders();
    void disconnectMidiSenders();
    // The transport the tracks' senders follow: null for the shared one, an
    // arrangement player's private one while it plays the arrangement. Not
    // retained; every track's sender takes it.
    void setMidiTimeManager(GNAudioTimeManager* timeManager);
    GNAudioTimeManager* getMidiTimeManager() const { return _midiTimeManager; }
    // Standard MIDI files of the tracks of the given mixer tracks: in one
    // file (the path) a tempo and signature track and then one track per
    // entry that gives events, or one file per such entry (in the folder
    // `destination`, named after the track, extension "mid"), each holding
    // the tempo and signature track and the track's. The events are the
    // notes at their score positions (score) or what the melody sends. The
    // range starts at the beat that holds `start`; entry i plays on channel
    // i, at most 15. Each file is written whole or not at all; false,
    // logged, when any could not be written.
    bool exportMidiFile(GNList* mixerTracks, bool oneFile, bool score, GNString* destination, double start,
        double end);
    // The track's events as SVMidiEvent in ticks (3072 a quarter note) minus
    // the offset, on the channel, in time order; null (autoreleased list
    // otherwise) when the melody gives none.
    GNList* createMidiTrackEvents(int32_t endQuanta, SVTrack* track, int32_t startQuanta, int32_t offsetQuanta,
        bool score, int32_t channel);

    GNUndoManager* getUndoManager() override;
    // Makes one when there is none.
    GNUndoManager* createUndoManager();

    // --- Notifications and the scale ---------------------------------------------
    // Posts "ArrangementDidChangeNotification" with the sender.
    void postArrangementDidChange(GNObject* sender);
    void setLoopState(bool flag);
    // Copies the used notes of a scale with the same step count, then
    // transposes the key to the scale's own base note.
    void takeScaleFromToneScale(RKToneScale* scale);
    // Takes every wave segment out of its melody, from the last track on,
    // clears the undo history and lets the undo manager go: no play segment
    // stays in use, and no recorded call keeps the arrangement alive.
    void dismantle();
    // Empties the pool's lists of dropped sound files and archives and takes
    // the wave segments whose sound files the user dropped while reading
    // out of their melodies.
    void removeDroppedWaveSegments();

    GNList* getSubobjects() override;
    void handleNotification(GNNotification* notification) override;
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNAudioTimeManager* _midiTimeManager = nullptr;
    // A bridge device under the mixer hears of new tracks and titles.
    void tellBridgeDevice(GNModelObject* object, GNModelObjectChangeKind* kind);
    void linkTrack(SVTrack* track);
    void unlinkTrack(SVTrack* track);
    void postNotification(GNString* name);
    void computePlayRangeQuanta();
    // The range with its quanta taken through the time track.
    void storePlayRangeTimes(double start, double end, bool post);
    void storePlayRange(double start, double end, int32_t startQuanta, int32_t endQuanta, bool post);
    void fillNewTrack(SVTrack* track);
    // The latest end of a last note, or the earliest start of a first one,
    // over the melodies with notes.
    double getExtremeNoteTime(bool latest) const;
    // After a tempo-map change: mode 1 re-times the notes from their quanta,
    // mode 0 finds the score positions of the notes the change affects, any
    // other mode leaves them; then the time-scale change is posted.
    void adaptMelodiesToTempoMap(int32_t mode);

    double _soundStartTime = 0.0;
    double _soundEndTime = 0.0;
    GNRef<GNList> _tracks;
    GNWeak<SVTrack> _quantizeMasterTrack;
    GNRef<RKToneScale> _toneScale;
    GNRef<SVTimeTrack> _timeTrack;
    GNRef<GNAudioMixer> _mixer;
    GNRef<GNDictionary> _userInfo;
    SVTrack* _currentTrack = nullptr;
    std::atomic<double> _playTempo { 1.0 };
    double _currentPosition = 0.0;
    double _playRangeStart = 0.0;
    double _playRangeEnd = 0.0;
    bool _loopMode = true;
    GNRef<GNUndoManager> _undoManager;
    int32_t _playRangeStartQuanta = 0;
    int32_t _playRangeEndQuanta = 0;
    SVArrangementPlaySettings _playSettings;
    bool _timeTrackChanged = false;
    bool _processesTracks = false;
    bool _playRangeFollowsTempo = true;
    bool _soundRangeLock = false;
    bool _autoAdaptsNotesToToneScale = false;
    int32_t _archivedVersion = kArchiveVersion;
};
