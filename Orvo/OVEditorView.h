#pragma once

#include "Orvo/OVKeyMappingHost.h"

#include "Common/UserInterface/SVEditorView.h"

#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <functional>

class GNAction;
class GNControl;
class GNEvent;
class GNList;
class GNNotification;
class GNPopUpButton;
class GNString;
class GNUndoManager;
class GNViewController;
class OVEditorNoteRep;
class OVInstrument;
class OVKeyMapping;
class RKToneScale;
class SVArrangement;
class SVMelodyNote;

// The phrase editor of the instrument's main window: the notes of the
// phrase the selected key plays, drawn as tubes, with a row of controls
// above it (tone scale, key, cycle, grid, mouse snap, pitch snap, undo and
// the phrase's name). Notes are selected, stretched in time, transposed and
// deleted with the mouse and the keyboard; its rulers read the mapping's
// start time and play range through it. Every edit is one undoable step
// of the phrase's undo manager, and reaches the voices only through the key
// mapping's prepareForPlayback, which waits for the buffer in progress.
// User-interface thread only.
class OVEditorView : public SVEditorView, public OVKeyMappingHost {
    GN_DECLARE_CLASS(OVEditorView)
public:
    OVEditorView();
    ~OVEditorView() override;

    // The tools a drag chooses: sideways stretches, up and down transposes.
    static constexpr int32_t kStretchTool = 11;
    static constexpr int32_t kPitchTool = 6;
    // The phrase editor zooms out further than the note editor.
    static constexpr float kLeastPhrasePixelsPerCent = 0.05f;
    // Grid and snap pop-up item to quanta (3072 a quarter note).
    static int32_t getQuantaForPopUpIndex(int32_t index);
    // A tempo doubled while below 80 and halved while above 160.
    static double normaliseTempo(double tempo);

    // --- The shown phrase ------------------------------------------------------
    // Retains the mapping and shows its phrase (none for null).
    void setKeyMapping(OVKeyMapping* keyMapping);
    OVKeyMapping* getKeyMapping() const override { return _keyMapping; }
    // The main window's controller: its root view gets the shown phrase's
    // undo manager. Not retained; the controller outlives the view.
    void setController(GNViewController* controller) { _controller = controller; }
    GNViewController* getController() const { return _controller; }
    void setArrangement(SVArrangement* arrangement) override;
    // The arrangement of the first shown melody's track, or null.
    SVArrangement* getArrangement() override;
    GNViewController* getWindowController() override { return nullptr; }
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody* melody) override;
    // The phrase's tracks are never muted from here.
    void updatePlayedTracks() override { }

    // --- Controls ----------------------------------------------------------------
    // The by-name actions of the controls, "GNUndo", "GNRedo" and the
    // play-position timer's action; every path ends with the undo button
    // brought up to date.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Enabled when undo or redo can run; with only one of them possible the
    // button sends it and is titled after it, with both or neither it keeps
    // its action and title.
    void updateUndoButton();
    // The scale pop-up lists the scale templates and shows the phrase's
    // scale; the key pop-up the name of its key.
    void updateToneScalePopUps();
    // Starts the key's phrase, or stops it while it plays.
    void playKeyMapping();
    void stopKeyMapping();
    bool isPlaying() const { return _isPlaying; }
    bool isSpecialMode() const { return false; }
    // The play cursor follows the key mapping's player while it plays.
    void updateWhilePlaying();

    // --- Scales and frame --------------------------------------------------------
    int32_t getGridQuanta() const { return _gridQuanta; }
    float getPixelsPerBeat() const { return _pixelsPerBeat; }
    int32_t getSnapQuanta() override { return _gridQuanta; }
    // Within 10..750 pixels per second and 0.05..1.5 pixels per cent,
    // keeping the time at the left edge (the middle with flag 4, the play
    // cursor when it is in view) and the pitch at the vertical middle.
    void zoom(float xFactor, float yFactor, int32_t flags) override;
    // Whole bars past the latest note, two octaves of room around the
    // notes, never smaller than the visible area.
    void updateFrameSize();
    float getTimeOriginX() override;
    float getPlayCursorX() override;
    double getAudioBufferDuration() override { return 0.02; }
    void updateAmplitudeScale() override;

    // --- Mouse editing --------------------------------------------------------------
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // Delete and Backspace delete the selected notes while a key mapping
    // is shown.
    bool handleEvent(GNEvent* event) override;
    bool isMouseDown() const { return _mouseIsDown; }
    int32_t getDragSnapQuanta() const { return _dragSnapQuanta; }
    // The seconds one snapped stretch step moves by.
    double getSnapLength() const { return _snapLength; }
    bool isDragDirectionChosen() const { return _dragDirectionChosen; }
    bool stretchesFromStart() const { return _stretchFromStart; }
    // The notes of the current melody whose tubes are selected, in melody
    // order; a tube that stands for a note group brings the whole group.
    GNList* getSelectedNotes() override;

    // --- Answers of the phrase editor ------------------------------------------------
    bool allowsTempoEditingInRuler() override { return false; }
    bool allowsSnapping() override { return false; }
    bool selectsNoteGroupsForTool() override;
    void updateRepresentationTypes() override;
    void prepareToolChange(RKDisplayRep*, int32_t, int32_t) override { }
    void toolDidChange(int32_t, int32_t) override { }
    void refreshInspectors(int32_t) override { }

    // --- Drawing -----------------------------------------------------------------------
    void drawRect(GNRect rect) override;
    int32_t getDrawingPassCount() override;
    void drawPlayCursor(float x) override;
    void invalidateSelectionFrame(GNRect rect) override;
    void drawSelectionFrame(GNRect rect) override;
    void handleNotification(GNNotification* notification) override;
    void disconnect() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNUndoManager* getUndoManager();
    OVInstrument* getMappingInstrument();
    bool isMappingPlaying();
    void sendKeyEvent(bool noteOn);
    void prepareKeyMappingForPlayback();
    void undoOrRedo(bool undo);
    void takeCycleMode(GNAction* action);
    // Applies the scale change made to `before`'s copy and converts the
    // selected notes (all of the first melody when none is selected).
    void convertNotesFromToneScale(RKToneScale* before);
    // The scale before the change is kept; `apply` changes the phrase's
    // scale from the pop-up and answers false when it changed nothing, and
    // the pop-ups then show the scale again.
    void changeToneScale(GNControl* control,
        const std::function<bool(SVArrangement*, RKToneScale*, GNPopUpButton*)>& apply);
    void takeScale();
    void takeKey();
    void takeGrid();
    void takeQuant();
    void fillSnapModePopUp();
    void scrollToNotes();
    SVMelodyNote* getPressedNote();
    void computeSnapLength(SVMelodyNote* note);
    void dragTime(float x, float previousX);
    void dragPitch(float y, float previousY);
    void movePreview(GNRect rect);
    void removePreview();
    GNRect getPressedNoteRect();

    float _pixelsPerBeat = 0;
    bool _pixelsPerBeatFitted = false;
    int32_t _dragSnapQuanta = 0;
    bool _dragDirectionChosen = false;
    int32_t _gridQuanta = 3072;
    bool _isPlaying = false;
    GNRef<OVKeyMapping> _keyMapping;
    GNRef<GNControl> _toneScalePopUp;
    GNRef<GNControl> _toneKeyField;
    GNRef<GNControl> _cycleModeButton;
    GNRef<GNControl> _gridPopUp;
    GNRef<GNControl> _quantPopUp;
    GNRef<GNControl> _snapModePopUp;
    GNRef<GNControl> _nameField;
    bool _mouseIsDown = false;
    GNRef<GNControl> _undoButton;
    GNViewController* _controller = nullptr;  // not retained

    // One gesture, from the press to the release.
    GNPoint _pressPoint {};
    GNPoint _previousDragPoint {};
    GNRef<SVMelodyNote> _pressedNote;  // the note of the tube pressed, or null
    bool _pressHandled = false;
    bool _stretchFromStart = false;
    double _snapLength = 0;
    double _accumulatedTime = 0;
    float _accumulatedPitch = 0;
    bool _pitchChanged = false;
    GNRect _previewRect {};
    bool _showsPreview = false;
};
