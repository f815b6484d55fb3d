#pragma once

#include "Common/UserInterface/RKRepresentationView.h"
#include "Common/UserInterface/SVMelodyRepHost.h"

#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <functional>
#include <vector>

class GNAction;
class GNColor;
class GNMidiEvent;
class SVMelodyNote;
class GNCursor;
class SVSonavireApplication;
class GNDocument;
class GNEvent;
class GNGraphicsContext;
class GNImage;
class GNList;
class GNNotification;
class GNPreferences;
class GNScroller;
class GNString;
class GNTimer;
class GNViewController;
class RKToneScale;
class SVArrangement;
class SVBarTimeDefinition;
class SVMelody;
class SVInspector;
class SVSourceWave;

// The melody view: a representation view that shows the melodies of one
// arrangement, one root rep per melody, one of them current. It keeps the
// musical snap settings, the time display mode, the horizontal scale, the
// rubber-band selection frame and the play cursor with its follow timer, and
// draws the beat grid under the reps. The note editor and the instrument's
// phrase editor derive from it and override its virtual operations by name;
// the answers here are the base's. User-interface thread only.
class SVDazuView : public RKRepresentationView, public SVMelodyRepHost {
    GN_DECLARE_CLASS(SVDazuView)
public:
    SVDazuView();
    ~SVDazuView() override;

    // The x that stands for "no play cursor drawn".
    static constexpr float kNoCursor = 999998.0f;
    // 3072 quanta are one quarter note.
    static constexpr int32_t kQuantaPerQuarter = 3072;

    // --- Melodies --------------------------------------------------------------
    // The arrangement of the window controller's arrangement document, or
    // null.
    virtual SVArrangement* getArrangement();
    virtual GNViewController* getWindowController();
    // The document of the window's controller, or null.
    GNDocument* getDocument();
    // The arrangement's tone scale, or null.
    virtual RKToneScale* getToneScale();
    // The arrangement's tone scale changed; nothing in the base.
    virtual void toneScaleDidChange();
    // Takes the reps down before the window closes; nothing in the base.
    virtual void releaseDisplay();
    // The displayed item of the current melody rep, or null.
    SVMelody* getCurrentMelody();
    RKDisplayRep* getCurrentMelodyRep() const { return _currentMelodyRep; }
    // A new root rep for a melody the view is to show; the base makes none,
    // so it shows no melody.
    virtual GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody* melody);
    // Shows exactly these melodies in this order: reps of melodies still
    // shown are kept, the others go, new ones are made. The same list twice
    // changes nothing. The current melody stays when it is still shown.
    void setDisplayedMelodies(GNList* melodies);
    // The melodies of the root reps, in order (autoreleased).
    GNList* getDisplayedMelodies();
    // Whether exactly these melodies are shown, in this order.
    bool isShowingExactly(GNList* melodies);
    // Makes the melody's root rep current; null makes none current.
    void setCurrentMelody(SVMelody* melody);
    bool setCurrentRep(RKDisplayRep* rep) override;
    // The notes of the current melody whose reps are selected, in melody
    // order (autoreleased; empty without a current melody).
    virtual GNList* getSelectedNotes();
    // Selects the note after the selection (or before it, backward) with the
    // silent notes right after it; with extend the old selection stays. With
    // play the transport plays that span as a cycle. Answers the span's
    // length in seconds, 0 without a note.
    double selectAdjacentNote(bool backward, bool play, bool extend);

    // --- Tools -----------------------------------------------------------------
    int32_t getTool() const override { return _tool; }
    int32_t getPreviousTool() const { return _previousTool; }
    GNString* getToolAction() const { return _toolAction; }
    // Nothing when the tool is current; remembers one step back.
    virtual void setTool(int32_t tool, GNString* actionName);
    virtual void setCurrentTool(int32_t tool);
    virtual void prepareToolChange(RKDisplayRep* melodyRep, int32_t oldTool, int32_t newTool);
    virtual void toolDidChange(int32_t newTool, int32_t oldTool);
    // Fills the shown and hit representation types for the tool; nothing in
    // the base.
    virtual void updateRepresentationTypes();
    GNList* getShownRepTypes() const { return _shownRepTypes; }
    GNList* getHitRepTypes() const { return _hitRepTypes; }

    // --- Actions ---------------------------------------------------------------
    // "SVShowPlayPositionAction", the tool actions and
    // "SVTogglePreviousToolAction"; excluded actions are not handled here.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Actions this view leaves to the next responder; empty in the base.
    virtual GNList* getExcludedActions();

    // --- Snapping --------------------------------------------------------------
    // Snap size in quanta: positive a grid, -1 bar starts, 0 none.
    virtual int32_t getSnapQuanta();
    int32_t getStoredSnapQuanta() const { return _snapQuanta; }
    void setSnapQuanta(int32_t quanta);
    // 0 when the view allows no snapping, else getSnapQuanta with negative
    // values answered as a quarter note.
    int32_t getEffectiveSnapQuanta();
    virtual bool allowsSnapping();
    virtual bool supportsBeatSnap();
    virtual bool isBeatSnapActive();
    virtual void setBeatSnapActive(bool active);
    virtual bool isBeatSnapActiveForModifiers(int32_t modifierFlags);
    virtual bool usesBeatSnap();
    bool usesTimeSnap() { return usesBeatSnap(); }
    virtual bool isNoteAdaptionActive();
    virtual bool usesNoteAdaption();
    virtual bool isNoteAdaptionOff();
    virtual bool isPitchSnapToScale();
    virtual bool usesPitchSnap();
    int32_t getPitchSnapMode() const { return _pitchSnapMode; }
    virtual void setPitchSnapMode(int32_t mode) { _pitchSnapMode = mode; }
    virtual void setVariableTempoEditing(bool flag);
    bool forcesMusicalGrid() const { return _forcesMusicalGrid; }
    // The snap step of mouse edits for the zoom: never narrower than 6 pixels.
    int32_t getSnapStepForZoom(int32_t modifierFlags);
    float getSnappedTimeForX(float x);
    float getSnappedXForX(float x);
    // Offsets of a drag from the snap grid (0 outside a drag).
    void setDragOffsets(int32_t quanta, double seconds, int32_t carriesNotes);

    // --- Time display ----------------------------------------------------------
    int32_t getTimeDisplayMode() const { return _timeDisplayMode; }
    virtual void setTimeDisplayMode(int32_t mode);
    // Clock time (seconds or SMPTE) shown, musical grid not forced and no
    // tool that works on the score.
    bool isClockTimeGridForTool();
    bool isClockTimeGrid() const { return _isClockTimeGrid; }
    virtual void updateTimeGridMode();

    // --- Scale -----------------------------------------------------------------
    float getPixelsPerSecond() const { return _pixelsPerSecond; }
    void setPixelsPerSecond(float pixelsPerSecond) { _pixelsPerSecond = pixelsPerSecond; }
    // The x of time 0: at least 500 pixels before the first bar-time
    // definition and a bar before the earliest note.
    virtual float getTimeOriginX();
    float getXForTime(double seconds) const;
    // Forgets the play cursor and redisplays; subclasses scale.
    virtual void zoom(float xFactor, float yFactor, int32_t flags);
    // Scales so the rect fills the visible width (and, while zooming
    // vertically, its height), anchored at the rect's centre or left edge;
    // nothing in the base.
    virtual void zoomToRect(GNRect rect, bool centre);
    // Whether zoomToRect also zooms vertically; the note editor clears it at
    // every press.
    bool zoomsVertically() const { return _zoomsVertically; }
    void setZoomsVertically(bool flag) { _zoomsVertically = flag; }
    // A time marker or a note fills the visible width, a tenth of its length
    // spare on each side. Other items change nothing.
    void zoomToItem(GNObject* item);
    // Scrolls the item's start 36 pixels right of the left edge unless the
    // item lies in view.
    void scrollToItem(GNObject* item);
    // A wheel delta of 5 (one notch) zooms both axes by 1.165.
    virtual void zoomBySteps(float x, float y, int32_t steps);
    // A wheel turned with Control and Alt held zooms; other wheels scroll.
    bool handleEvent(GNEvent* event) override;
    void zoomInVertically() override;
    void zoomOutVertically() override;
    void zoomInHorizontally() override;
    void zoomOutHorizontally() override;
    // The reps' scales: pixels per second and the rep origin, with the
    // melody view's fixed vertical scale of 0.1 pixels per cent.
    SVMelodyViewScales getMelodyViewScales() override;
    GNPoint getContentOffset() const { return _contentOffset; }
    void setContentOffset(GNPoint offset) { _contentOffset = offset; }
    GNRect getBackgroundTile() const { return _backgroundTile; }
    void setBackgroundTile(GNRect tile) { _backgroundTile = tile; }

    // --- Position and scrolling ------------------------------------------------
    // While the transport plays the song time, else the arrangement's
    // current position; 0 without an arrangement.
    double getCurrentTime();
    // Stores the arrangement's current position and moves the cursor.
    void setCurrentPosition(float seconds);
    // Mode 0 puts the time 36 pixels left of the right edge, 1 36 pixels
    // right of the left edge, 2 in the middle.
    void scrollToTimeWithMode(int32_t mode, double seconds);
    // Centres the time unless it is in view already.
    void scrollToTimeIfNotVisible(double seconds);
    void scrollToTime(double seconds);
    // Centres the visible rect on the item's rep of the first hit type (a
    // note's blob in the note editor) and redraws the view and its rulers at
    // once; nothing when no rep of that type shows the item.
    void centerOnItem(GNObject* item);
    // Around a change of the clip view's height (a tool bar or a strip shown
    // or hidden): the remembered visible rect's bottom edge stays in place.
    void rememberVisibleRect();
    // Forgets the remembered rect in any case.
    void restoreVisibleRectBottom();
    GNRect getRememberedVisibleRect() const { return _rememberedVisibleRect; }

    // --- Play cursor and following ---------------------------------------------
    virtual float getPlayCursorX();
    float getStoredPlayCursorX() const { return _playCursorX; }
    bool showsPlayCursor() const { return _showsPlayCursor; }
    void setShowsPlayCursor(bool flag);
    void updatePlayCursor();
    virtual void showPlayPosition();
    // Moves the cursor without redrawing any rep: the one-pixel strip under
    // the old cursor is put back from its saved copy (or drawn from the
    // content when the view scrolled vertically since), the view scrolls to
    // follow while following is on, and the strip under the new cursor is
    // saved before the line is drawn. Outside a window it marks the view
    // for display instead.
    void movePlayCursor(float oldX, float newX);
    // Under a focus locked on the view.
    void saveCursorBackground(float x);
    void restoreCursorBackground();
    bool hasSavedCursorStrip() const;
    GNRect getCursorStripRect() const { return _cursorStripRect; }
    GNRect getPlayCursorStripRect(float x);
    virtual void drawPlayCursor(float x);
    // The user moved a scroller: a horizontal one suspends following.
    void scrollerMoved(bool vertical);
    // The clip view's call before it follows a scroller.
    void endTemporaryDrawingForScroller(GNScroller* scroller) override;
    // The saved cursor strip goes back before other temporary drawing.
    void eraseTemporaryDrawing(GNRect rect) override;
    bool isFollowSuspended() const { return _isFollowSuspended; }
    void setFollowSuspended(bool suspended) { _isFollowSuspended = suspended; }
    float getSmoothFollowFactor() const { return _smoothFollowFactor; }
    float getPlayCursorTimeLimit() const { return _playCursorTimeLimit; }
    // The application-wide follow settings, as SVPreferences keeps them
    // (preferences "GNFollowCursor" and "SVFollowModeNumber": 0 smooth,
    // 1 page per page).
    static bool followsCursor();
    static bool followsSmoothly();
    virtual double getAudioBufferDuration();
    // Registers for the transport's start and stop and shows the cursor;
    // only an active view follows playback.
    virtual void activate();
    virtual void deactivate();
    bool isActive() const { return _isActive; }
    void startFollowTimer();
    // True when a timer was running.
    bool stopFollowTimer();
    GNTimer* getFollowTimer() const { return _followTimer; }
    // A sheet over the window stops following; its end starts it again
    // while the transport plays.
    void setShowsPlayPosition(bool flag);
    virtual void updatePlayedTracks();
    virtual bool updateFrameToContent();
    void handleNotification(GNNotification* notification) override;
    // What the subclasses call from their own notification handling: the
    // transport's start and stop, the arrangement's tone-scale and
    // time-scale changes (from the view's arrangement only), appearance
    // changes, melodies whose time range changed (the frame follows) and the
    // external tempo recording switch (the time ruler redraws).
    void handleDazuViewNotification(GNNotification* notification);

    // --- Rubber band -----------------------------------------------------------
    GNRect getSelectionFrame() const { return _selectionFrame; }
    // Redraws the old and the new frame's edges; while a frame is dragged
    // the selection follows it at most every 0.07 seconds.
    void setSelectionFrame(GNRect rect);
    // Applies the frame to the selection once more, without re-arming; the
    // mouse-up calls it.
    void applySelectionFrame(bool rearm);
    void setSparedReps(GNList* reps);
    GNTimer* getSelectionFrameTimer() const { return _selectionFrameTimer; }
    virtual void invalidateSelectionFrame(GNRect rect);
    virtual void drawSelectionFrame(GNRect rect);
    virtual void setDrawColorForValue(GNGraphicsContext* context, float value);

    // --- Drawing ---------------------------------------------------------------
    void drawRect(GNRect rect) override;
    void prepareRectForDrawing(GNRect rect) override;
    void drawOverlaysInRect(GNRect rect) override;
    void drawBackground(GNRect rect, GNList* backgroundImages) override;
    virtual void drawContentInRect(GNRect rect);
    bool acceptsMouseDown() override { return true; }

    // Where the snap lines of one beat fall, as offsets from the beat's x:
    // a beat of beatQuanta quanta and beatWidth pixels, starting at
    // beatStart quanta (the snap grid's point at the beat start is
    // gridPoint), with snap size snap (-1: only at a bar's first beat).
    // No two lines are closer than 10 pixels.
    // One column of the time grid: a beat (a whole second in clock time)
    // from x0 to x1, its index in its bar (1 for seconds) and the offsets of
    // the snap lines inside it.
    struct GridColumn {
        double time;
        float x0;
        float x1;
        int32_t beatIndex;
        std::vector<float> snapOffsets;
    };
    // Visits the columns that meet the rect from left to right; snap lines
    // only with a snap size other than 0. The rulers draw the same grid.
    void forEachGridColumn(GNRect rect, bool clockTime, int32_t snap, const std::function<void(const GridColumn&)>& visit);
    static std::vector<float> getSnapLineOffsets(int32_t beatQuanta, float beatWidth, int32_t snap,
        int32_t beatStart, int32_t gridPoint, bool firstBeatOfBar);

    // --- Undo ------------------------------------------------------------------
    // Names the arrangement's current undo step; with the flag the rest of
    // the gesture records nothing until the group closes.
    void setUndoActionName(GNString* name, bool closeRegistration);
    void closeUndoGroup();
    // The tool inspector refreshes (in full with the flag), then the window
    // controller's named inspectors.
    virtual void refreshInspectors(int32_t flag);

    // --- Time line edits (SVDazuViewTimeEdits.cpp) -------------------------------
    // The tempo of the definition (null: the one in force at the time heard
    // or the current position); with scaleAll and several definitions the
    // whole map scales by the ratio. Below 15 bpm nothing changes. Notes
    // follow the tempo when note adaption is on (a failed re-timing puts the
    // map back and, when asked, says so), else they keep their times. A
    // playing transport stops, moves to the same musical position and plays
    // on. One undo step, "Changing Tempo".
    void setTempoAtPosition(double tempo, SVBarTimeDefinition* definition, bool scaleAll, bool alertOnFailure);
    // The signature of the definition (null: the one at the current
    // position); the notes keep their times. One undo step,
    // "Changing Signature".
    void setSignatureNumerator(SVBarTimeDefinition* definition, int32_t numerator);
    void setSignatureDenominator(SVBarTimeDefinition* definition, int32_t denominator);
    // Every melody with notes moves its notes to the times of their score
    // positions (the given melody first aligned to the bar grid); false when
    // any did not move properly.
    virtual bool retimeMelodiesAfterTimeChange(SVMelody* melody, GNList* changedDefinitions);
    // The notes the changed definitions touch find their score positions
    // again at their present times (quantized to the effective snap in the
    // definition editor, free elsewhere).
    virtual void keepNoteTimesAfterTimeChange(GNList* changedDefinitions);
    // The time track's beat nearest `from` moves to `to` (rounded unless
    // Alt is held); the definitions it changed wait in the pending list for
    // adaptNotesToChangedTimeItems. False when nothing moved.
    bool moveTimeItem(double from, double to, bool rounding);
    // Shifts the time track by the quanta; its definitions wait likewise.
    void shiftTimeTrack(int32_t quanta);
    // The arrangement's tempo map, or null.
    SVTimeTrack* getShownTimeTrack() override;
    // The pending definitions' notes follow (note adaption, or the tempo
    // moving tool last set) or keep their times; the list is emptied. False
    // when the notes could not follow.
    bool adaptNotesToChangedTimeItems();
    GNList* getPendingTimeItems() const { return _pendingTimeItems; }
    // Asks the window's document to announce the time-scale change.
    void postTimeScaleDidChange();
    // False, after saying so, when the wave keeps no separation data for a
    // new separation: no separations, no detection parameters, or not the
    // voicing curve the notes are built along.
    bool checkReSeparationData(SVSourceWave* wave);
    // The wave builds its notes again from its separations under its
    // detection parameters, each of its segments takes them, and the view
    // and the score strip follow. The segments' note changes are undoable
    // as the melody's edits are.
    void reseparateSourceWave(SVSourceWave* wave);
    // The source waves of the current melody's selected notes (of all its
    // notes when none is selected) that keep separation data separate again
    // at a separation sensitivity 0.2 higher (or lower), within 0 .. 2.
    // False without a current melody with notes.
    bool stepSeparationSensitivity(bool increase);
    // The notes of the current melody quantized to the grid (subdivision
    // steps per 4/4 bar) by the ratio; the score strip follows.
    void quantizeSelectedNotes(GNList* notes, float ratio, int32_t subdivision);
    // The attached score strip lays its notes out again; nothing in the base.
    virtual void redisplayScoreView() { }
    // Notes a paste or a drop inserted into the melody take the view's
    // tone scale where it snaps to one; nothing in the base.
    virtual void adaptPastedNotesToToneScale(GNList* notes, SVMelody* melody) { (void)notes; (void)melody; }
    // The menu's tempo-map actions ("Double Tempo", "Equal Beats in Current
    // Bar", "Take Tempo from SVD" …, each also "AndStretch"): the map
    // changes, the notes keep their times or (stretch) follow their
    // musical positions; one undo step "Changing Tempo". False for any other
    // name.
    bool performTimeLineAction(GNString* name);
    bool validateTimeLineAction(GNString* name, bool* valid);
    // Where the current melody's sound file starts (0 in the definition
    // editor): its first segment's start less its offset into the file.
    double getSoundZeroTime();
    // "SVPasteNotePitchesAction": the pitches of the copied notes onto the
    // selected notes of the current melody by their score positions; says
    // "Nothing to paste!" without copied notes and "Nothing to replace!"
    // without a selection. Nothing in a definition or while correcting one.
    virtual void pastePitches();
    // The melody view's alerts: the index of the button pressed.
    virtual int32_t runViewAlert(GNString* title, GNString* message, GNString* button);
    // --- Inspectors ------------------------------------------------------------
    // A value sent by an inspector, a pull-down or a slider, applied with
    // undo; answers 0 when nothing changed. Nothing here.
    virtual int32_t performTakeValueAction(GNAction* action, float value, GNList* values);
    // The MIDI-send settings of the melody; false for another name or a map
    // without exactly three numbers.
    bool takeMidiSendValue(SVMelody* melody, GNString* name, float value, GNList* values);
    // 0 sends nowhere; 1 .. P the MIDI output ports, then the mixer's
    // instrument tracks, then a ReWire identifier given in the values.
    void setMidiSendTarget(SVMelody* melody, int32_t index, GNList* values);
    // Shows the inspector of the current tool; nothing here.
    virtual void updateInspector();
    // Whether the view shows a tool inspector at all.
    virtual bool hasInspectors();
    // Showing: the tool's inspector appears. Hiding: back to the select tool,
    // and the inspector leaves the window and goes.
    virtual void setShowsInspector(bool flag);
    bool isShowingInspector() const { return _showsInspector; }
    SVInspector* getInspector() const { return _inspector; }

    // --- Modifiers -------------------------------------------------------------
    virtual bool isExtendSelectionModifier(int32_t modifierFlags);
    virtual bool isAlternateModifier(int32_t modifierFlags);
    bool selectsNoteGroupsForTool() override;

    // --- Hit zones of the mouse -------------------------------------------------
    // Whether a press's hit zone follows the part of the rep under the
    // pointer (getCursorIndexForTool); false in the base.
    virtual bool hitZoneFollowsPointer();
    // The cursor index, and the hit zone of a press, for the tool over the
    // rep (null: none) at the point: a tool number, or 1 and 2 for the zoom
    // modifiers. A note blob's edges move or stretch, its right band edits
    // transitions, the bands above and below its inner band separate.
    virtual int32_t getCursorIndexForTool(int32_t tool, RKDisplayRep* rep, float x, float y, int32_t modifierFlags);
    // The cursor table: a tool's own cursor at its tool number, the zoom
    // modifiers' at 1 and 2; built on first use from the images 1100 to
    // 1128. Null for an index outside 0 .. 43 or a missing image.
    static GNCursor* getToolCursor(int32_t index);
    static GNImage* getToolCursorImage(int32_t index);

    // --- Answers the subclasses override ---------------------------------------
    virtual bool allowsTempoEditingInRuler();
    virtual bool showsSnapInRuler();
    virtual bool showsTimeDefinitionLabels();
    // The time ruler's indicators; false in every view.
    virtual bool showsRulerIndicators();
    virtual bool isNoteEditor();
    bool isCorrectingDefinition() override;
    virtual bool isDisplayingItem(RKDisplayedItem* item);
    virtual void redisplayAll(bool flag);

    // --- Sound files dragged onto the view (SVDazuViewDrops.cpp) ---------------
    // A dragged time range shorter than this (seconds) means the whole file,
    // for the notes taken and for the drop alike.
    static constexpr double kLeastDraggedRange = 0.01;
    // The start (quarters) of the bar that holds the position, in a file's
    // "timeSignatures" (position, numerator, denominator). An empty list, a
    // signature without a bar (a zero denominator, say) answers the position.
    static double getBarStartInQuarters(double position, GNList* timeSignatures);
    // How far the first dragged note (at quarters and seconds in its file)
    // lies off the snap grid: snap quanta (-1: bars of barQuanta starting at
    // barStartQuarters), in quanta towards the nearer grid point, and in
    // seconds against the file's tempo. No grid answers 0 for both.
    struct DragOffsets {
        int32_t quanta = 0;
        double seconds = 0;
    };
    static DragOffsets getDragOffsets(double firstQuarters, double firstSeconds, int32_t snap, int32_t barQuanta,
        double barStartQuarters, double fileTempo);
    // The file's notes (SVRawNote) a dragged range takes, the file's time
    // offset taken off the range (autoreleased).
    static GNList* getDraggedNotes(GNList* notes, double rangeStart, double rangeLength, double timeOffset);

    // --- MIDI keyboard input (SVDazuViewMidiInput.cpp) ------------------------
    // One event of the application's MIDI queue with its time stamp
    // (seconds), acted on in the application's MIDI-in and channel modes.
    virtual void handleMidiEvent(GNMidiEvent* event, double timeStamp);
    // Every event the application's queue holds, in order.
    void takeQueuedMidiEvents();
    // Entry 16 is the current melody; 0 to 15 the melodies of the tracks of
    // those indexes that have notes.
    SVMelody* getMelodyForMidiEntry(int32_t entry);
    // A key while stopped (or while a key's playback runs): the next note at
    // the key's pitch, played (editing: taking the key's pitch first).
    void stepToNextNote(int32_t entry, int32_t key, bool editing);
    int32_t getHeldKey(int32_t entry) const { return entry >= 0 && entry < kMidiEntries ? _heldKeys[entry] : -1; }
    SVMelodyNote* getStepInputNote() const { return _stepInputNote; }
    // The melodies a key made play at its frequency play their own pitches
    // again (playback stopped).
    void endKeyPlaying();
    // A play range's end reached (or the device's stop asked for) while the
    // transport still plays: the transport stops; a device that ran out of
    // buffers is said once ("A buffer underun occured. ...").
    void carryOutPendingStop();
    // While keys edit notes in real time: a 0.05 s tick splits a held key at
    // note boundaries and cycle wraps and applies what was played.
    void midiRecordingTick();
    bool isMidiRecording() const { return _isMidiRecording; }
    // A recorded key: song time, key (-1 a release), system time.
    struct RecordedKey {
        double songTime;
        int32_t key;
        double systemTime;
    };
    const std::vector<RecordedKey>& getRecordedKeys() const { return _recordedKeys; }
    // Applies the recorded keys before `end` (an index) to the melody's
    // notes and removes them; answers how many were taken.
    int32_t applyRecordedKeys(size_t end);
    // Records a key (or a release, -1) at its system time; false without a
    // buffer's time stamp to place it.
    bool recordKey(SVSonavireApplication* application, int32_t key, double systemTime, double* songTime);
    static constexpr int32_t kMidiEntries = 17;

protected:
    void initObject() override;
    void releaseObjects() override;
    // The tool inspector: replacing it takes the old one out of the window,
    // disconnects and releases it.
    void setInspector(SVInspector* inspector);
    // A one-pixel line at x down the visible rect, ending bottomInset
    // above its bottom; nothing when x is out of view.
    void drawPlayCursorLine(float x, GNColor* color, float bottomInset);
    // The snap lines of one grid column, x0 its left edge.
    void applySnapLines(GNGraphicsContext* context, GNRect rect, float x0, const std::vector<float>& offsets);

private:
    bool usesClockTimeForTool();
    // The signature's parts that are not 0 change; the notes keep their times.
    void changeSignature(SVBarTimeDefinition* definition, int32_t numerator, int32_t denominator);
    void readNewArrangementPreferences(GNPreferences* preferences);
    void forgetPlayCursor();
    void forgetCursorStrip();
    void tileColumn(GNGraphicsContext* context, GNRect rect, float x0, float x1, GNObject* image);
    static void followTimerFired(void* view);
    static void selectionFrameTimerFired(void* view);

    GNRef<SVInspector> _inspector;
    int32_t _tool = 0;
    int32_t _previousTool = 0;
    GNRef<GNString> _toolAction;
    GNRef<GNString> _previousToolAction;
    bool _showsInspector = false;
    int32_t _timeDisplayMode = 0;
    bool _isClockTimeGrid = false;
    bool _forcesMusicalGrid = false;
    bool _isBeatSnapActive = true;
    int32_t _snapQuanta = kQuantaPerQuarter;
    int32_t _pitchSnapMode = 3;
    int32_t _dragQuantaOffset = 0;
    double _dragSecondsOffset = 0.0;
    int32_t _dropCarriesNotes = 0;
    float _pixelsPerSecond = 66.0f;
    GNRect _backgroundTile {};
    GNPoint _contentOffset {};
    RKDisplayRep* _currentMelodyRep = nullptr;  // one of the root reps, or null
    GNRef<GNList> _shownRepTypes;
    GNRef<GNList> _hitRepTypes;
    GNRef<GNList> _sparedReps;
    GNRef<GNTimer> _followTimer;
    GNRef<GNTimer> _selectionFrameTimer;
    double _selectionFrameInterval = 0.07;
    bool _isActive = false;
    bool _observesPlayback = false;
    // MIDI keyboard state: keys held per channel (16: the current melody).
    int32_t _heldKeys[kMidiEntries] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    double _keyReleaseTimes[kMidiEntries] = {};
    GNRef<SVMelodyNote> _stepInputNote;
    // The melodies a key plays at its frequency, until playback stops.
    GNRef<GNList> _keyedMelodies;
    GNRef<GNTimer> _midiRecordingTimer;
    double _lastRecordingTime = 0.0;
    std::vector<RecordedKey> _recordedKeys;
    GNRef<SVMelodyNote> _recordingNote;
    bool _isMidiRecording = false;
    bool _showsPlayCursor = false;
    float _playCursorX = kNoCursor;
    GNRect _cursorStripRect {};
    GNRef<GNImage> _cursorStripImage;
    // The colours of the snap lines' two values, made once instead of for
    // every line of every repaint.
    struct ValueColor {
        float value = 0;
        GNRef<GNColor> color;
    };
    ValueColor _valueColors[2];
    bool _isFollowSuspended = false;
    bool _zoomsVertically = false;
    float _smoothFollowFactor = 0.0f;
    float _playCursorTimeLimit = 60.0f;
    GNRect _selectionFrame {};
    GNRect _appliedSelectionFrame {};
    GNRect _rememberedVisibleRect {};
    // Definitions moved by the time-line edits of a press, each once.
    GNRef<GNList> _pendingTimeItems;
};
