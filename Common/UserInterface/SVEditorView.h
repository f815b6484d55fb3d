#pragma once

#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVEditorPress.h"
#include "GNUserInterface/GNToolBox.h"
#include "Common/UserInterface/SVPitchAxis.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNImage.h"

#include <array>
#include <cstdint>

class GNAction;
class GNEvent;
class GNDraggingInfo;
class GNSoundFile;
class GNToolBox;
class GNToolBoxTool;
class GNGraphicsContext;
class GNList;
class GNNotification;
class GNString;
class RKToneScale;
class SVArrangement;
class SVInspector;
class SVMelody;
class SVMelodyNote;
class SVScoreNoteView;
class SVSourceWave;

// The note editor: the melody view specialised to show the notes of one or
// more melodies as blobs on a pitch-over-time plane, one of them current and
// edited. Time maps to x with pixels per second and the time origin x, pitch
// to y with pixels per cent and the pitch origin y (higher pitches lie
// higher); an octave is always a whole number of pixels, at least 36. The
// view keeps its own copy of the arrangement's tone scale, which its pitch
// ruler names and its background bands follow, chooses per tool which child
// reps its melody reps keep, and rescales the notes' amplitude outlines to
// the loudness of what it shows. The instrument's phrase editor derives from
// it. User-interface thread only.
class SVEditorView : public SVDazuView, public SVPitchAxis {
    GN_DECLARE_CLASS(SVEditorView)
public:
    SVEditorView();
    ~SVEditorView() override;

    // The vertical scale's limits before an octave is rounded to pixels.
    static constexpr float kLeastPixelsPerCent = 0.07f;
    static constexpr float kMostPixelsPerCent = 1.5f;
    static constexpr float kLeastPixelsPerSecond = 10.0f;
    static constexpr float kMostPixelsPerSecond = 750.0f;
    static constexpr int32_t kLeastPixelsPerOctave = 36;

    // --- Melodies --------------------------------------------------------------
    // Shows the arrangement's melodies that have notes (its first melody when
    // none has); the same melodies again change nothing. Null shows none.
    virtual void setArrangement(SVArrangement* arrangement);
    // The same with the melodies chosen (all with notes when null or empty).
    void showMelodiesOfArrangement(SVArrangement* arrangement, GNList* melodies);
    // The arrangement set, else the one of the first shown melody's track.
    SVArrangement* getArrangement() override;
    // Adds one melody rep per melody, each made current in turn; the first
    // call fits the zoom to the notes.
    virtual void addMelodies(GNList* melodies);
    // One melody rep, made current.
    void addMelodyRep(SVMelody* melody);
    // Removes the reps of the melodies; the first remaining one becomes
    // current.
    void removeMelodies(GNList* melodies);
    // No rep current, every root rep removed, last first.
    void removeAllReps();
    // Before the window closes: every rep goes and the arrangement is let go.
    void releaseDisplay() override;
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody* melody) override;
    // Makes the melody of the arrangement's track current, showing it when
    // it is not; shown melodies without notes go. Nothing for an index
    // outside the tracks.
    void showTrackMelody(int32_t index);
    // The shown melody after (before) the current one becomes current,
    // wrapping at the ends.
    void selectNextMelody();
    void selectPreviousMelody();
    // Which tracks play: 0 the current melody's, 1 the shown melodies', 2
    // all; the others are muted.
    int32_t getPlayedTracksMode() const { return _playedTracksMode; }
    void setPlayedTracksMode(int32_t mode);
    void updatePlayedTracks() override;
    bool setCurrentRep(RKDisplayRep* rep) override;
    bool isDisplayingItem(RKDisplayedItem* item) override;

    // --- Score strip -------------------------------------------------------------
    // The strip under the notes while it is shown (retained); attaching one
    // makes this editor its editor and shows the current melody there.
    SVScoreNoteView* getScoreNoteView() const { return _scoreNoteView; }
    void setScoreNoteView(SVScoreNoteView* view);
    // The strip shows the current melody.
    void updateScoreNoteView();
    // The strip lays its notes out again (scale, tool or notes changed).
    void redisplayScoreView() override;

    // --- Editing ---------------------------------------------------------------
    // Deletes the selected notes of the current melody (undoable through the
    // arrangement's undo manager) and redisplays; nothing without a current
    // melody or a selection.
    void deleteSelectedNotes();
    // Selects every note of the current melody.
    void selectAllNotes();
    void selectAll() { selectAllNotes(); }

    // --- Tools -----------------------------------------------------------------
    // The child rep types the current melody rep keeps and the types the
    // mouse hits, for the tool; the other melodies show only their blobs.
    void updateRepresentationTypes() override;
    // The selected notes stay selected across a tool change.
    void prepareToolChange(RKDisplayRep* melodyRep, int32_t oldTool, int32_t newTool) override;
    void toolDidChange(int32_t newTool, int32_t oldTool) override;
    // The inspector type that shows the tool's values: 1 (select) for tools
    // that have none.
    static int32_t getInspectorTypeForTool(int32_t tool);
    // The class of an inspector type's inspector; the select inspector for
    // a type without one of its own.
    static const char* getInspectorClassName(int32_t type);
    // A new inspector of the type (+1): the select inspector for a type
    // without a class of its own.
    static GNOwned<SVInspector> createInspector(int32_t type);
    // The window's named inspectors refresh; with inspectors shown, the
    // tool's inspector stays when its type fits the tool (and refreshes) or
    // is replaced by a new one in the tool-bar row.
    void updateInspector() override;
    virtual int32_t getDefinitionInspectorType();
    // How a dragged note is detected again: emphasising the pitch where it
    // was dragged, and considering the roughness of the sound.
    bool usesCombFilterOnRedetection() const { return _useCombFilterOnRedetection; }
    bool usesSuboctaveOnRedetection() const { return _useSuboctaveOnRedetection; }
    // The current melody's source wave keeps the separations it was
    // detected with, so that its notes can be separated again.
    bool canReseparate();
    // The separation values of the inspectors (sensitivity, silence limit,
    // separation mode, separating by pitch): the current melody's source
    // wave takes the value, separates its notes again and the melody takes
    // them. Without separation data the wave stays and the user is told.
    // 0 for any other action.
    int32_t performSeparationAction(GNString* name, float value);
    bool hasOverlayReps() override { return _hasOverlayReps; }
    int32_t getViewKind() override;
    bool isNoteEditor() override;
    bool isCorrectingDefinition() override;
    // The pitch curves show: always when the application says so, while the
    // definition is corrected, and with the separation, pitch, time-handle,
    // formant and pitch-transition tools.
    bool showsNoteDetails() override;
    bool isCorrectingPitchCenter() override;
    bool isInDefinitionMode() override;
    bool isPitchSnapToScale() override;
    // The black keys' pitch classes are drawn darker.
    virtual bool isShadedPitchClass(int32_t pitchClass);
    bool areSeparationsEditable() const { return _separationsEditable; }
    bool showsPitchAssignments() { return true; }

    // --- Scales ----------------------------------------------------------------
    SVMelodyViewScales getMelodyViewScales() override;
    // Whole pixels per octave, at least 36; pixels per cent follow from it.
    virtual void updateVerticalScale();
    int32_t getPixelsPerOctave() const { return _pixelsPerOctave; }
    void setPixelsPerCent(float pixelsPerCent) { _pixelsPerCent = pixelsPerCent; }
    float getAmplitudeScale() const { return _amplitudeScale; }
    // A fixed scale for views that do not follow the loudness shown.
    void setAmplitudeScale(float scale) { _amplitudeScale = scale; }
    // Rescales the amplitude outlines to the shown melodies' loudness; a
    // change of 10 % or less keeps the scale.
    void updateAmplitudeScale() override;
    // Scales by the factors within 10..750 pixels per second and 0.07..1.5
    // pixels per cent, keeping the anchor the flags choose in place: 0x20
    // the right edge, 4 the centre, else the left edge; 0x40 the top, 0x80
    // the bottom, else the middle. Flags 1 and 2 redraw the rulers.
    void zoom(float xFactor, float yFactor, int32_t flags) override;
    void zoomBack();
    // Within the same limits as zoom, both ways.
    void zoomToRect(GNRect rect, bool centre) override;
    bool updateFrameToContent() override;
    // Grows the frame around the reps (and the rect): 500 pixels above and
    // below, 10 seconds past the latest note, never smaller than the visible
    // area. True when the frame changed.
    bool updateFrameToContentWithRect(GNRect rect);
    void updateFrameToReps() override;

    // --- Pitch axis (the pitch ruler) ------------------------------------------
    RKToneScale* getEditorToneScale() override { return _toneScale; }
    float getPixelsPerCent() override { return _pixelsPerCent; }
    float getOctaveHeight() override { return static_cast<float>(_pixelsPerOctave); }
    float getPitchOriginY() override;
    bool isPitchSnapping() override { return getPitchSnapMode() != 0; }
    bool isPitchAssignmentActive() override;
    float getPitchForY(float y) override;
    void changeToneScaleKey(int32_t pitchClass, bool switchMajorAndMinor) override;
    float getYForPitch(float cents);

    // The arrangement's tone scale changed: the editor's copy follows it.
    void toneScaleDidChange() override;
    // Moves the selected notes of the current melody from the old scale
    // onto the editor's, by the pitch snap mode; one undo step.
    void adaptNotesToEditorToneScale(RKToneScale* oldScale);
    void handleNotification(GNNotification* notification) override;
    // Drops the ruler's cached images and redraws it.
    void redisplayRuler(bool vertical);
    void redisplayAll(bool flag) override;

    // --- Background ------------------------------------------------------------
    // Builds the semitone band tiles from the tone scale's steps.
    void setLayoutValid() override;
    // A repaint of part of the view (a drag step's changed notes) copies the
    // background from a picture of the visible area instead of tiling the
    // bands again: the picture is drawn once, by the same drawing, at the
    // first such repaint after a whole one, which drops it.
    void drawBackground(GNRect rect, GNList* backgroundImages) override;
    // Pixels per octave, then the bottom of each of the 12 bands, measured
    // from the octave's top.
    const std::array<float, 13>& getPitchLineOffsets() const { return _pitchLineOffsets; }

    // --- Mouse editing ---------------------------------------------------------
    // A press edits the current melody by the tool and the hit zone under
    // the pointer: mouse-down hit-tests and selects (a double click splits,
    // combines, resets or toggles by zone), each drag step changes the notes
    // through one melody operation, and the release finishes the edit. The
    // gesture is one undo step, named after its first change.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    bool hitZoneFollowsPointer() override;
    int32_t getCursorIndexForTool(int32_t tool, RKDisplayRep* rep, float x, float y, int32_t modifierFlags) override;
    // False in a definition editor and while the definition is corrected.
    virtual bool isEditable();
    bool allowsSegmentEditing() { return isEditable(); }
    bool allowsTimeHandleAngleEditing() { return isEditable(); }
    bool allowsPitchStepping() { return isEditable(); }
    bool allowsTransitionEditing() { return isEditable(); }
    // Redetects the pitch of the selected notes of the current melody: 3
    // when it ran, 0 otherwise.
    int32_t redetectSelectedNotes();
    // The notes redetected together, each with its correction back to 0.
    virtual void redetectNotes(GNList* notes, int32_t modifierFlags);
    // A hook for views that correct the detection after a split; nothing here.
    virtual void applyPitchDetectCorrection(GNList* notes);
    // Copies (or, with move, moves) the selected notes to the next track's
    // melody (direction 1) or the previous one's; with sameSource only into
    // a melody that already plays their source wave, with vary their timing
    // varied. That melody becomes current with the placed notes selected;
    // answers them (autoreleased) or null.
    GNList* pasteSelectionToParallelTrack(bool move, int32_t direction, bool sameSource, bool vary);
    // The melody of the arrangement's quantize source track, or null.
    SVMelody* getQuantizeMasterMelody();
    // --- Commands and inspector values -----------------------------------------
    // Separating, combining and stepping notes, the clipboard of notes and
    // the inspectors' value actions; the rest goes to the melody view.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Combine: the selection (one note: with the note before it); separate:
    // the first selected note in two. One undo step each.
    void separateOrCombineNotes(bool combine);
    // One step of the pitch snap mode, else one pixel's worth of cents.
    void stepSelectedNotesPitch(bool up);
    void deleteSelection();
    void cutSelection();
    void copySelection();
    // The notes on the pasteboard at the current time (with replace, over
    // the selection keeping the replaced notes' pitches); a paste that
    // cannot be made says why.
    void pasteNotes(bool replace);
    // A value action of the inspectors: the first step of an edit takes the
    // start value, each step applies the change since the last, the final
    // step (an event other than a mouse move or a timer) ends the edit.
    // Answers 0 when the action changed nothing.
    int32_t performTakeValueAction(GNAction* action, float value, GNList* values) override;
    // "SVSetAllToArrangementPropertiesAction": after its "(No Undo!)"
    // question the arrangement's tempo map and tone scale go to every source
    // wave and each wave's SVD is written again (atomically; a failed write
    // is reported and keeps the old file; archives are never rewritten).
    // Answers how many were written.
    int32_t applyArrangementPropertiesToDefinitions();
    // The source wave of the first note to edit when its definition can be
    // written, else null: "SVEditAdvancedMelodyDefinitionAction" opens its
    // definition window.
    SVSourceWave* getDefinableSourceWave();
    // The editor's alerts: the index of the button pressed.
    virtual int32_t runEditorAlert(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton);
    // The melody view's alerts go the editor's way.
    int32_t runViewAlert(GNString* title, GNString* message, GNString* button) override;
    // One note, or two of which the second is silent.
    static bool canSeparateTrillOrSlide(GNList* selectedNotes);
    float getInspectorEditValue() const { return _inspectorEditValue; }
    // --- Pitch snap and isolation (SVEditorViewModes.cpp) --------------------------
    // 0 none, 3 note, 4 scale (1 and 2 behave as 3 and 4): the current rep
    // keeps the reps the new mode shows, its assignment reps are laid out
    // again and the pitch ruler is redrawn.
    void setPitchSnapMode(int32_t mode) override;
    // Shows the current melody alone (the others kept aside), without the
    // score strip and tempo editing, with the correct-definition tool; the
    // others come back when that tool is left. Nothing without a current
    // melody with notes.
    void isolateCurrentMelody();
    // Back to the select tool (leaving the correct-definition tool).
    void resetTool();
    // The pasted pitches are this view's own change of the melody.
    void pastePitches() override;
    GNList* getHiddenMelodies() const { return _hiddenMelodies; }
    // The isolated melody's companions come back (leaving tool 43).
    void restoreHiddenMelodies();
    // The notes on the selected note's semitone (same), or of its pitch
    // class in every octave (equal), become the selection when there is
    // more than one.
    void selectSameNotes();
    void selectEqualNotes();
    // After a paste (or a drop carrying notes, whose caller checks that):
    // while pitch snapping goes to the scale, the inserted notes move onto
    // the editor's tone scale, keeping each one's deviation from its step.
    void adaptPastedNotesToToneScale(GNList* notes, SVMelody* melody) override;
    // --- Tool box and cursors ---------------------------------------------------
    // The box of the editor's tools with their alternates, made on first
    // use; the right mouse button pops it up at the pointer. The box holds
    // the view: releaseDisplay lets it go.
    GNToolBox* getToolBox();
    virtual void createToolBox();
    // Adds a tool (its cursor image, its title from the table, its action)
    // to the box; answers it, for alternates.
    static GNToolBoxTool* addToolToBox(GNToolBox* box, int32_t tool, const char* title, const char* table,
        const char* action);
    // Sets the tool's cursor and chooses the tool in the box.
    void setTool(int32_t tool, GNString* actionName) override;
    // The cursor of the zone under the pointer, or of the zoom modifiers.
    void updateCursorAtPoint(float x, float y, int32_t modifierFlags);
    int32_t getCursorIndex() const { return _cursorIndex; }
    bool handleEvent(GNEvent* event) override;

    // An amplitude drag's factor for its accumulated steps v: 1 + v upwards,
    // 1 / (1 - v) downwards, so that equal steps up and down pair up.
    static float getAmplitudeDragFactor(float v);
    // What the press under way keeps; for the tests and the reps' feedback.
    const SVEditorPress& getPress() const { return _press; }
    bool isChangingMelody(SVMelody* melody) const { return melody && _press.pastingMelody.get() == melody; }

    // --- Sound files dragged onto the editor (SVEditorViewDrops.cpp) ----------
    // Files are accepted; audio without stored notes is detected on the
    // drop. Subclasses may refuse either.
    virtual bool acceptsFileDrops();
    virtual bool acceptsAudioDrops();
    int32_t draggingEntered(GNDraggingInfo* info) override;
    // Reads the dragged file's notes once per drag and shows where the drop
    // would put them; 0 (no drop) for a file it cannot take.
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    // The file's notes (or its detected ones) into the current melody at the
    // snapped time; true when notes were inserted.
    bool performDragOperation(GNDraggingInfo* info) override;
    void concludeDragOperation(GNDraggingInfo* info) override;
    // The picture of what a drop inserts: the file's waveform on the pitch
    // plane (on its notes' rows when it has notes), at most 1000 pixels wide,
    // with what the drop adapts; its rect in the view, empty without a file.
    virtual GNRect makeDropFeedback(GNSoundFile* file, GNList* notes, GNDraggingInfo* info);
    // The feedback moved to the snapped time of the location.
    virtual GNRect getInsertionRect(GNRect feedback, GNPoint location);
    // The current melody wherever the drop lands.
    virtual SVMelody* getDropTargetMelody(GNPoint location);
    GNRect getDropHighlightRect() const { return _drop.highlight; }
    GNImage* getDropFeedbackImage() const { return _drop.image; }
    // The picture over the notes while a file is dragged.
    void drawOverlaysInRect(GNRect rect) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    // Limits a zoom's factors so that pixels per second stay within 10..750
    // and pixels per cent within least..1.5, each upper limit applied first.
    void limitZoomFactors(float* xFactor, float* yFactor, float leastPixelsPerCent) const;
    void setEditorToneScale(RKToneScale* scale);
    // The box made by createToolBox; the current tool is chosen in it.
    void installToolBox(GNToolBox* box);

private:
    // After the time origin moved by `shift` pixels: the view scrolls by as
    // much from `visible`, and the play cursor moves to its time's new x.
    void keepShownTimes(GNRect visible, float shift);
    void observeArrangement(SVArrangement* arrangement);
    void selectNeighbourMelody(int32_t direction);
    void invalidateRootReps(int32_t kinds);
    // Every tempo or signature change in the rect, as three vertical lines.
    void drawBarTimeDefinitionMarks(GNGraphicsContext* context, GNRect rect);
    void fitToNotes();
    // Notes added to a shown melody: the frame grows and the view scrolls to
    // them unless they are in view.
    void notesWereAdded(GNNotification* notification);
    // Multiplies both scales, keeping the previous ones for zoomBack; the
    // time origin scales along or is computed again, the frame grows with
    // the scales.
    void applyZoomScales(float xFactor, float yFactor, bool scalesTimeOrigin);
    float getAnchorPitch(float y) const;
    // The bands, beat and snap lines and bar marks under the rect.
    void drawBackgroundTiles(GNRect rect, GNList* images);
    // What the background's pixels depend on besides the view's layout
    // (which drops the picture): scales, origins, grid and snap, the time
    // track and the tone scale.
    struct BackgroundKey {
        std::array<double, 8> values {};
        const void* timeTrack = nullptr;
        const void* toneScale = nullptr;
        bool operator==(const BackgroundKey&) const = default;
    };
    BackgroundKey getBackgroundKey();
    // The rect copied from the picture of the background, which is drawn
    // first when due; false when the picture cannot serve the rect.
    bool copyBackgroundFromPicture(GNRect rect, GNList* images);

    GNRef<SVArrangement> _arrangement;
    GNRef<GNImage> _backgroundPicture;
    GNRect _backgroundPictureRect {};
    BackgroundKey _backgroundPictureKey {};
    float _pixelsPerCent = 0.1f;
    float _previousPixelsPerCent = 0.1f;
    float _previousPixelsPerSecond = 0;
    float _pitchGridOffset = 50.0f;
    float _amplitudeScale = 200.0f;
    int32_t _pixelsPerOctave = kLeastPixelsPerOctave;
    bool _hasOverlayReps = false;
    bool _needsInitialFit = true;
    bool _showedNoteDetails = false;
    bool _separationsEditable = true;
    bool _updatingFrame = false;
    int32_t _playedTracksMode = 1;
    GNRef<RKToneScale> _toneScale;
    GNRef<GNList> _savedSelection;
    GNRef<SVScoreNoteView> _scoreNoteView;
    std::array<float, 13> _pitchLineOffsets {};
    // The mouse press under way (SVEditorViewMouse.cpp).
    SVEditorPress _press;
    bool _useSuboctaveOnRedetection = false;
    bool _useCombFilterOnRedetection = false;
    // The melodies isolateCurrentMelody took away, until tool 43 is left.
    GNRef<GNList> _hiddenMelodies;
    void markChangingMelody();
    RKDisplayRep* findHitRep(float x, float y);
    void pressOnce(float x, float y, int32_t modifierFlags);
    void pressTwice(float x, float y, int32_t modifierFlags);
    void pressTwiceToSeparate(int32_t modifierFlags);
    void dragZoom(float x, float y, float dx, float dy, int32_t modifierFlags);
    void dragHitRep(float x, float y, float dx, float dy, int32_t modifierFlags);
    void dragPitch(float x, float y, float previousY);
    // Scrubbing along a pitch drag: when the press may scrub (the
    // preference "SVShouldPlayNotesOnPitchChanges" on, the transport stopped
    // at the press), the first step starts a scrubbing playback from the
    // pointer's time, and every step moves the application's running song
    // time there; the release stops the playback the press started.
    void scrubToTime(double seconds);
    void stopScrubbing();
    void dragTime(float x, float y, float dx);
    void dragBeatAssignment(float x);
    void dragHandle(SVMelodyNote* note, float dx, float dy);
    void dragAmplitude(float cents);
    void dragAssignment(float y);
    void nameUndoStep(const char* name, bool closeRegistration);
    void finishPress(float x, float y, int32_t modifierFlags);
    // Tempo points on empty space (the tempo tools): a press near a beat
    // line grabs one, a drag moves it, a double click sets or removes a
    // tempo change, the release lets the notes follow or keep their times.
    void grabTempoPoint(float x);
    void dragTempoPoint(float x, float previousX, int32_t modifierFlags);
    void toggleTempoChangeAt(int32_t modifierFlags);
    void finishTempoEdit();
    void redisplayEdit();
    void foldPitchCorrections(SVMelody* melody);
    void removeSelectedNotes(bool copying);
    void selectNotesIfSeveral(GNList* notes);
    // The value edit under way: its melody (null between edits), running
    // value and whether it came in continuous steps.
    GNRef<SVMelody> _valueEditMelody;
    float _inspectorEditValue = 0;
    bool _valueEditContinues = false;
    GNRef<GNToolBox> _toolBox;
    bool _selectingToolBoxTool = false;
    int32_t _cursorIndex = 0;

public:
    // --- Edits from the score strip ----------------------------------------------
    // The strip's drags change the current melody through these, so that its
    // edits are named undo steps like the editor's own, keep the selection,
    // and redraw the editor's notes as well as the strip.
    // Moves the note of the current melody by the quanta in musical time; its
    // silent or noise neighbours move along proportionally. Nothing without a
    // current melody or when the note is not one of its notes.
    void moveNoteInTime(SVMelodyNote* note, int32_t quanta);
    // Moves the selected notes of the current melody by whole steps of the
    // pitch snap mode (the key's steps when no snap mode is set) of the
    // editor's tone scale: "Changing Note Pitch".
    void transposeSelectedNotesBySteps(int32_t steps);
    // Assigns the selected notes of the current melody by hand to the key
    // step the steps away from their present one: "Assigning Note Pitch".
    void assignSelectedNotesPitch(int32_t steps);

private:
    // A sound-file drag under way: its highlight (width 0: none), picture,
    // file, MIDI information and dragged range (start -1: the whole file).
    struct DropState {
        GNRect highlight {};
        GNRef<GNImage> image;
        GNRef<GNFilePath> path;
        GNRef<GNDictionary> midiInfo;
        double rangeStart = -1;
        double rangeLength = 0;
        bool carriesNotes = false;
    };
    DropState _drop;
    void clearDrop();
};
