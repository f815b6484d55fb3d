#pragma once

#include "Common/UserInterface/SVEditorView.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNAction;
class GNGraphicsContext;
class GNList;
class GNString;
class RKToneScale;
class SVMelody;
class SVSourceWave;
class SVTimeTrack;

// The melody view of a definition window: shows the notes detected in one
// sound file as the melody of the only track of a definition document and
// lets the user correct note types, separation, timing and scale before
// the correction is written back into the sound file's source wave and its
// melody-definition file. A failed write keeps everything the user did
// (undo history, unsaved flag, the curve copies to restore from) and says
// so; closing keeps the window when the definition could not be saved.
// User-interface thread only.
class SVDefEditorView : public SVEditorView {
    GN_DECLARE_CLASS(SVDefEditorView)
public:
    // The note types the type actions set.
    static constexpr int32_t kNoteTypeCount = 9;

    // Called once the definition document has read the sound file: the
    // melody, its first note's source wave and the tone scale and bar
    // positions of that wave become the view's, and the wave keeps copies
    // of its pitch curves so that closing without saving restores them.
    void setMelodyToDefine(SVMelody* melody);
    SVMelody* getDefinedMelody() const { return _definedMelody; }
    SVSourceWave* getDefinedSourceWave() const { return _sourceWave; }
    RKToneScale* getOpenedToneScale() const { return _openedToneScale; }

    // Changes the undo manager does not record (a redetection, a curve
    // edit) mark the definition as changed until it is saved.
    void setDefinitionChanged(bool changed) { _definitionChanged = changed; }
    // With a current melody rep and an undo manager: changes since the
    // manager's save mark, else the changed mark.
    bool hasUnsavedDefinitionChanges();

    // Writes the corrected definition back into the source wave and its
    // definition file when anything is unsaved or the wave's detection
    // parameters ask for the file to be written again; the play tempo and pitch
    // factors are 1 while it is written and restored afterwards. True when
    // written or nothing needed writing. A failed write shows "Saving melody
    // definition of %s failed." and keeps history, changed mark and the
    // wave's curve copies: nothing is lost.
    bool saveDefinition();
    // The window is closing: asks "Save melody definition?" when anything is
    // unsaved. False when the user chose "Save" and the write failed: the
    // window stays open with everything kept. Otherwise the wave's curves
    // are restored (unless saved), the notes forgotten, the definition file
    // written when the detection parameters ask for it (a failure says
    // nothing) and the reps torn down, and the answer is true.
    bool closeDefinition();

    int32_t getRedistributeDirection() const { return _redistributeDirection; }
    float getDiatonicSnapRange() const { return _diatonicSnapRange; }

    // The nine note-type actions, in the select tool only; excluded actions
    // are ignored; the rest goes to the note editor.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // The actions of the note editor that make no sense on a definition.
    GNList* getExcludedActions() override;
    // 3: a definition editor.
    int32_t getViewKind() override;
    bool isInDefinitionMode() override;
    bool showsNoteDetails() override;
    // The real tempo map, kept aside while beat assignment shows one
    // constant tempo; null in the other tools.
    SVTimeTrack* getSourceTimeTrack() override;
    // The editor's own tone scale when set, else the arrangement's.
    RKToneScale* getToneScale() override;
    // In the pitch-assignment tool with a scale of the editor's own, the
    // steps outside its key; elsewhere the black keys.
    bool isShadedPitchClass(int32_t pitchClass) override;
    // Reddish where the note editor is bluish.
    void setDrawColorForValue(GNGraphicsContext* context, float value) override;
    bool hasOverlayReps() override { return _showsOverlay; }
    // The representation types shown and edited for the current tool.
    void updateRepresentationTypes() override;
    // The tool inspector's type for a definition tool.
    static int32_t getDefinitionInspectorTypeForTool(int32_t tool);
    int32_t getDefinitionInspectorType() override;
    // Re-detects the pitch of the notes; nothing for an empty list.
    void applyPitchDetectCorrection(GNList* notes) override;
    // Leaving the pitch-assignment tool stops playing the scale steps;
    // leaving beat assignment brings the real tempo map and the detected
    // note times back.
    void prepareToolChange(RKDisplayRep* melodyRep, int32_t oldTool, int32_t newTool) override;
    // The pitch-assignment tool plays the notes' scale steps; beat
    // assignment shows one constant tempo with the notes on their score
    // positions, the real tempo map kept aside.
    void toolDidChange(int32_t newTool, int32_t oldTool) override;
    // The definition's value actions: moving the bar start under the notes,
    // redistributing the notes around the scale and back, the scale-step
    // snap range and the tone-scale window; the rest as the note editor.
    int32_t performTakeValueAction(GNAction* action, float value, GNList* values) override;
    // The seven definition tools, from pitch detection to pitch transition.
    void createToolBox() override;
    // Tools 38 and 39 assign beats.
    static bool isBeatAssignmentTool(int32_t tool) { return tool == 38 || tool == 39; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The tone-scale value actions on the arrangement's scale (key base
    // note, tuning offset, finding scale or tuning offset from the notes)
    // and the note-assignment resets, each reassigning the notes; 0 for any
    // other action.
    int32_t performToneScaleAction(GNString* name, float value, GNList* notes);
    // The wave takes the arrangement's scale and bar positions, the first
    // segment's play algorithm and the edited notes, and its definition
    // file is written. False (nothing else undone) when the write failed.
    bool writeDefinitionBack();
    // The wave's detection parameters ask for its definition file to be
    // written again (they were changed outside the definition window, or
    // read from an older file).
    bool isRewriteRequested() const;
    // The definition file written with that request cleared; a failed write
    // keeps the request, so that a later save or close tries again.
    bool writeDefinitionFile();
    void reportFailedWrite();
    bool isTrimmingSelection();
    // Sets the play tempo and global pitch factors to 1; answers whether
    // either was changed (their old values in the arguments).
    bool neutralisePlayFactors(double* tempo, float* pitch);
    void restorePlayFactors(double tempo, float pitch);
    // The arrangement's real tempo map back from the copy, the notes at
    // their detected times.
    void showRealTempoMap();
    // The real tempo map kept aside, one constant tempo shown and the notes
    // moved onto their score positions.
    void showConstantTempo();

    GNRef<SVMelody> _definedMelody;
    GNRef<SVSourceWave> _sourceWave;
    GNRef<SVTimeTrack> _savedTimeTrack;
    GNRef<RKToneScale> _openedToneScale;
    bool _definitionChanged = false;
    int32_t _redistributeDirection = 1;
    float _diatonicSnapRange = 0.4f;
    bool _showsOverlay = false;
};
