#pragma once

#include "Common/UserInterface/SVArrangementLaneHost.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVMidiInfoDictionary.h"

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <vector>

class GNDraggingInfo;
class GNFilePath;
class GNImage;
class GNNotification;
class GNSoundFile;
class GNUndoManager;
class SVArrangement;
class SVMelody;
class SVArrangementMelodyRep;
class SVArrangementNoteRep;
class SVMelodyNote;
class SVTrack;

// The main view of the arrangement window: every track of an arrangement as
// one horizontal row, stacked in track order on a common time axis. It keeps
// the rows' heights (a common unit times each row's factor), answers the row
// geometry the track headers and the time ruler use, zooms within its own
// limits (10..750 pixels per second, a row unit of 41..200 pixels), sizes
// itself to the arrangement and switches the document's note adaption off
// for the tempo tool. Each row's notes are drawn by the row's melody rep.
// Rows are known by their tracks; a row whose track was removed mid-gesture
// simply is no longer there. User-interface thread only.
class SVArrangementView : public SVDazuView, public SVArrangementLaneHost {
    GN_DECLARE_CLASS(SVArrangementView)
public:
    static constexpr int32_t kLeastRowHeight = 41;
    static constexpr int32_t kMostRowHeight = 200;
    static constexpr float kLeastPixelsPerSecond = 10.0f;
    static constexpr float kMostPixelsPerSecond = 750.0f;
    // Distance in pixels within which y lies on a row's lower border.
    static constexpr float kBorderDistance = 5.0f;

    SVArrangementView();
    ~SVArrangementView() override;

    // Retained; the view observes its track changes and rebuilds its rows.
    void setArrangement(SVArrangement* arrangement);
    SVArrangement* getArrangement() override;

    // --- Rows ----------------------------------------------------------------------
    int32_t getRowCount() const { return int32_t(_rows.size()); }
    // The row's track, or null outside the rows.
    SVTrack* getRowTrack(int32_t row) const;
    // The row of the track, or -1.
    int32_t getRowOfTrack(SVTrack* track) const;
    int32_t getRowHeightUnit() const { return _rowHeight; }
    // Odd values go up by one, then held to 41..200.
    void setRowHeightUnit(int32_t height);
    float getRowHeight(int32_t row) const;
    float getRowHeightFactor(int32_t row) const;
    // The top of a row: the heights above it plus 0.5, truncated; with the
    // drag flag the row under the mouse is drawn shifted by the drag offset.
    // 0 for a track without a row.
    int32_t getRowTop(SVTrack* track, bool drag) const;
    // 0 for null or a track without a row.
    int32_t getRowBottom(SVTrack* track) const;
    // The first row whose bottom lies within 5 pixels of y becomes the row
    // to resize; whether there was one.
    bool findRowBorderAtY(float y);
    // The track index of the row with top < y < bottom, which becomes the
    // row under the mouse; -1 (and no row) near a border or outside rows.
    int32_t findRowAtY(float y);
    // As findRowAtY, and the row's melody becomes current.
    SVTrack* selectRowAtY(float y);
    // The track of the row with top < y < bottom, without side effects.
    SVTrack* getRowAtY(float y) const;
    // Null once the track has no row any more.
    SVTrack* getResizeRow() const;
    SVTrack* getRowUnderMouse() const;
    // The track of the current row, or null.
    SVTrack* getCurrentRowTrack() const;
    // Grows the row to resize by dy pixels; refused below 41 pixels, and
    // nothing once its track is gone.
    void resizeRowBy(float dy);
    // The height of the row above (negative direction) or below the row
    // under the mouse; 0 at the ends or without that row.
    float getNeighbourRowHeight(float direction) const;
    void setRowDragOffset(float offset);
    void clearRowDragOffset();
    float getRowDragOffset() const { return _rowDragOffset; }
    // Moves the track of the row under the mouse by delta places (undoable)
    // and rebuilds the rows; nothing without that row.
    void moveRowTrackBy(int32_t delta);
    // Makes the row's melody current; nothing outside the rows.
    void selectRowAtIndex(int32_t index);
    // Rows follow the arrangement's tracks: rows of removed tracks go, new
    // tracks get rows of factor 1, factors of kept rows stay; every row's
    // melody gets its rep.
    void rebuildTrackReps();
    // The rep drawing the row's notes, or null outside the rows.
    SVArrangementMelodyRep* getRowRep(int32_t row);
    // The common factor of the notes' drawn loudness (getAmplitudeFactor):
    // the mean maximum note energy of the melodies with notes drawn at half
    // the envelope's room, the most energetic note at most 1.2 of it. Kept when within
    // a tenth of the last; a new factor lays every row out anew.
    void updateAmplitudeFactor();
    bool showsScoreNotes() const { return _showsScoreNotes; }
    void toggleShowsScoreNotes();

    // --- Melody view hooks ---------------------------------------------------------
    int32_t getViewKind() override;
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody* melody) override;
    // Rows show their notes (type 7), and their score notes (24) on top
    // while those are shown; hits look for notes only.
    void updateRepresentationTypes() override;
    bool isDisplayingItem(RKDisplayedItem* item) override;
    // Two background tiles a beat wide (a second in clock time): the bar's
    // first beat and the others, in the appearance's arrangement look.
    void setLayoutValid() override;
    // The arrangement view plays every track.
    void updatePlayedTracks() override;
    // The clipboard of the current row ("GNDelete", "GNCut", "GNCopy",
    // "GNPaste", "SVPasteUsingReplacedPitchPositionsAction"), moving or
    // copying the selection to a neighbouring track and selecting all notes
    // of the row, each one undo step.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void deleteSelectedNotes();
    // Refused with an alert for a melody whose sound is not all detected.
    void cutSelectedNotes();
    void copySelectedNotes();
    // At the play position while playing, else at the current position, on
    // the view's snap grid; refusals are said in an alert.
    void pasteNotes(bool replacePitchPositions);
    // Moves (cut) or copies the selected notes of the current row to the
    // track above (direction -1) or below (1); the row they went to becomes
    // current with them selected.
    void pasteSelectionToParallelTrack(bool cut, int32_t direction);
    void selectAllNotes();
    void deselectAllNotes();
    // The cursor kind of a press: with the select tool the left edge of a
    // note (a quarter of a narrow one, 20 pixels of a wide one) drags the
    // melody (10), and with the musical grid forced a beat within 4 pixels
    // changes the tempo (35).
    int32_t getCursorIndexForTool(int32_t tool, SVArrangementNoteRep* hit, float x, float y);
    using SVDazuView::getCursorIndexForTool;
    // The note rep the current press hit, or null.
    SVArrangementNoteRep* getHitNoteRep() const;
    // Where the pressed note is drawn while it is dragged (up or down with
    // the select tool, sideways between the steps of a snapped melody
    // drag); empty while it is not.
    GNRect getNoteDragRect() const;
    GNList* getExcludedActions() override;
    // The tempo tool (35) switches the document's note adaption to tempo
    // off; every other tool switches it on.
    void toolDidChange(int32_t newTool, int32_t oldTool) override;
    // Mode bits: 1 vertical, 2 horizontal, 4 centred. The scale stays within
    // 10..750 pixels per second and the row unit at most 200; a vertical
    // zoom that would make any row lower than 41 pixels is refused whole.
    void zoom(float xFactor, float yFactor, int32_t flags) override;
    void zoomBack();
    // The rect's width (and, while zooming vertically, its height) fills the
    // visible area, within the same limits; its left edge goes to the
    // visible left edge, or with centre the visible centre stays.
    void zoomToRect(GNRect rect, bool centre) override;
    // Covers the time origin plus the longest of the shown durations and
    // every row (100 pixels without rows), at least the clip view's size;
    // whether the size changed.
    bool updateFrame();
    // The arrangement's track changes rebuild the rows; a melody renamed
    // redraws the track headers.
    void handleNotification(GNNotification* notification) override;
    // The time ruler renders its images again and redraws; the view lays
    // its background out anew and redraws every row.
    void redisplayAll(bool flag) override;
    void redisplayTrackHeaders();

    // --- Mouse ---------------------------------------------------------------------------
    // Ctrl scrolls by hand, Ctrl and Alt zoom (horizontal moves scale by
    // 1.005 a pixel, vertical ones resize the row under the mouse); with the
    // time tool the current row's melody is dragged in time, freely or, with
    // beat snap, in whole snap steps once the mouse covered more than one.
    // Releasing without Ctrl moves the current position to the mouse.
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    float getMelodyDragStep() const { return _melodyDragStep; }
    // With the tempo tools (34: the notes move with the beats, 35: they keep
    // their times) a press within 4 pixels of a beat drags that beat; a
    // double click splits the tempo map at the nearest bar line or joins it
    // there, one undo step "Setting Tempo Change". A change the melodies
    // cannot follow is taken back with the alert "This Time Change could not
    // be Performed!".
    bool isDraggingTempo() const { return _tempoDragging; }
    int32_t getCursorKind() const { return _cursorKind; }
    // Shows the melody's track in a note editor of the document: one that
    // shows it already, else the document's first, else a new one with this
    // view's snap size. Nothing for a melody whose notes' sound is not all
    // detected. The track headers' double click reaches it too.
    void openEditorForMelody(SVMelody* melody, SVMelodyNote* note);

    // --- Sound-file drops ------------------------------------------------------------------
    // The melody of the row under the point, or null.
    SVMelody* getDropTargetMelody(GNPoint dropPoint);
    // Over a row: the row's top and height at the snapped x of the point;
    // elsewhere the rect as it is.
    GNRect getInsertionRect(GNRect rect, GNPoint dropPoint);
    // The image of a sound file dragged to the point (view coordinates), at
    // most 1000 pixels wide, as high as the row under the point (else 100):
    // its notes' waveform along their pitches, tempo-adapted with time
    // snap, or, without notes, the file's waveform (only the region the
    // time-range text names, when it names one inside the file), with the
    // texts "Adapting Tempo" or "Using Original Tempo" and "Using Original
    // Pitch". An empty rect without a file, an arrangement or the file's
    // definition dictionary.
    GNRect createDropImage(GNSoundFile* file, SVMidiInfoDictionary* info, GNPoint dropPoint, GNString* regionText);
    // The last image made, until the next replaces it.
    GNImage* getDropImage() const { return _dropImage; }
    bool acceptsSoundFileDrops() const { return true; }
    bool acceptsUndetectedSoundFileDrops() const { return true; }
    // A sound file dragged over the view shows its drop image over the row
    // under the mouse; dropped on a row, its notes go into the row's melody
    // at the snapped time (only the region the time-range text names, when
    // it names one), one undo step.
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    void drawOverlaysInRect(GNRect rect) override;
    GNRect getDropImageRect() const { return _dropRect; }

    // --- What the lanes' note reps read (SVArrangementLaneHost) ----------------------
    float getLanePixelsPerSecond() override { return getPixelsPerSecond(); }
    GNPoint getLaneRepOrigin() override { return getRepOrigin(); }
    float getStandardTrackHeight() override { return float(getRowHeightUnit()); }
    float getAmplitudeFactor() override { return _amplitudeFactor; }
    // The row of the lane's melody: its height (whole pixels) and its top,
    // drag included; 0 for a melody without a row.
    int32_t getLaneHeight(RKDisplayRep* laneRep) override;
    float getLaneTop(RKDisplayRep* laneRep) override;
    bool laneShowsScoreNotes(RKDisplayRep* laneRep) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNFilePath* getDraggedSoundFilePath(GNDraggingInfo* info);
    GNString* getDraggedRegionText(GNDraggingInfo* info);
    void clearDropFeedback();
    void drawDropImage(GNSoundFile* file, GNList* notes, double drawStart, double threshold, double r,
        double timeOffset, bool adaptsTempo);
    struct Row {
        GNWeak<SVTrack> track;
        float heightFactor = 1.0f;
    };
    int32_t rowIndexOf(SVTrack* track) const;
    float rowTopOf(int32_t row, bool drag) const;
    GNRect rectOfRow(int32_t row, bool drag) const;
    void observeArrangement(bool observe);
    void dragMelody(double seconds, int32_t modifierFlags);
    int32_t getTempoCursorKind();
    void prepareTempoDrag(double seconds, float x, int32_t kind);
    void toggleTempoChange(double seconds, int32_t modifierFlags, int32_t kind);
    // The notes follow the changed map (false when a melody cannot), or
    // keep their times and take new score positions.
    bool makeNotesFollowTimeChange();
    void makeNotesKeepTimes();
    void settleTempoChanges();
    void refuseTimeChange();
    void setRowHeightAt(int32_t row, float height);
    // The zoom limits applied to the factors; false for a vertical zoom
    // that would make a row lower than 41 pixels.
    bool limitZoom(float& xFactor, float& yFactor, bool vertical);
    // Scales and keeps the time at anchorX anchorOffset pixels right of the
    // visible left edge.
    void applyZoom(float xFactor, float yFactor, float anchorX, float anchorOffset);
    // The note rep of type 7 under the point in the row under it, searched
    // from the last root rep to the first.
    SVArrangementNoteRep* findNoteRepAt(float x, float y);
    // One snap step of a melody drag at the time, in seconds; 0 without snap.
    float getSnapStepAtTime(double seconds);
    void pressNote(SVArrangementNoteRep* hit, float x, float y, int32_t modifierFlags);
    void dragNoteToNeighbour(float y, int32_t modifierFlags);
    void dragSelectionFrame(float x, float y);
    void setNoteDragOffset(GNPoint offset);
    bool currentMelodyHasOnlyDetectedSound();
    void alert(const char* title, const char* message);

    GNRef<SVArrangement> _arrangement;
    // The arrangement's undo manager whose undone and redone steps redraw
    // the view; compared, never used.
    GNUndoManager* _observedUndoManager = nullptr;
    std::vector<Row> _rows;
    GNWeak<SVTrack> _resizeRow;
    GNWeak<SVTrack> _rowUnderMouse;
    GNWeak<SVTrack> _currentRow;
    int32_t _rowHeight = 80;
    float _amplitudeFactor = 1.0f;
    float _rowDragOffset = 0.0f;
    double _melodyDragAccumulator = 0.0;
    float _melodyDragStep = 0.0f;
    int32_t _pressModifiers = 0;
    bool _tracking = false;
    bool _tempoDragging = false;
    int32_t _cursorKind = 0;
    GNRef<GNList> _pendingDefinitions;
    GNWeak<SVArrangementNoteRep> _hitNote;
    GNPoint _pressPoint {};
    GNPoint _noteDragOffset {};
    bool _rubberBand = false;
    GNRef<GNList> _savedSelection;
    float _previousPixelsPerSecond = 0.0f;
    float _previousRowHeight = 80.0f;
    bool _showsScoreNotes = false;
    GNRef<GNImage> _dropImage;
    GNRect _dropRect {};
    GNRef<GNFilePath> _draggedPath;
    GNRef<GNSoundFile> _draggedFile;
};
