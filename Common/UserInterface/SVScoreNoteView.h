#pragma once

#include "Common/UserInterface/RKRepresentationView.h"

#include <cstdint>

class RKToneScale;
class SVEditorView;
class SVMelody;
class SVMelodyNote;
class SVMelodyRepHost;

// The score strip under the note editor: the editor's current melody as
// notes on a treble staff (or on one line for a melody without tonal
// meaning), with bar lines at the editor's horizontal scale, scrolling with
// the notes. A press on a note selects it in the editor and moves the
// current position to it; dragging it moves it on the beat grid (tools 12
// and 38), assigns its pitch (tool 18) or transposes it (the pitch tool) by
// a step for every 6 pixels. User-interface thread only.
class SVScoreNoteView : public RKRepresentationView {
    GN_DECLARE_CLASS(SVScoreNoteView)
public:
    static constexpr float kHeight = 65;
    // The vertical distance that steps a pitch by one.
    static constexpr float kPitchDragStep = 6;

    // The editor the strip belongs to; not retained.
    SVEditorView* getDazuView() const { return _dazuView; }
    void setDazuView(SVEditorView* view) { _dazuView = view; }
    // The editor as its reps read it; null without one.
    SVMelodyRepHost* getMelodyRepHost() const;
    // The arrangement's tone scale, or null.
    RKToneScale* getToneScale() const;

    // Shows the melody (nothing for null) as the strip's only root rep.
    void setMelody(SVMelody* melody);
    SVMelody* getMelody() const;
    // (x of the editor's time 0, the strip's middle); (0, 0) without editor.
    GNPoint getStaffOrigin();
    // Redraws every note (after a change of the editor's scale or tool).
    void redisplay();

    SVMelodyNote* getDraggedNote() const { return _draggedNote; }

    bool acceptsMouseDown() override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;

    bool linksRepsToItems() override;
    int32_t getViewKind() override;
    void drawBackground(GNRect rect, GNList* backgroundImages) override;

    // The staff: five black lines 6 pixels apart round the middle, or the
    // middle line alone for a melody without tonal meaning; from x1 to x2.
    static void drawStaffLines(float height, bool tonalMeaning, float x1, float x2);
    // The strip's background gradient, darker at the top, in rows y of
    // [from, to) of a strip of the height, from x1 to x2.
    static void drawGradient(float height, int32_t from, int32_t to, float x1, float x2);

protected:
    void initObject() override;

private:
    // Moves the dragged note on the beat grid as far as the pointer asks.
    void dragNoteInTime(float x, int32_t modifierFlags);
    void stepPitch(float y, bool assigns);
    void selectNote(SVMelodyNote* note);
    double getTimeOfScorePosition(SVMelodyNote* note);

    float _lastMouseX = 0;
    float _lastMouseY = 0;
    RKDisplayRep* _hitRep = nullptr;       // not retained
    SVEditorView* _dazuView = nullptr;     // not retained
    SVMelodyNote* _draggedNote = nullptr;  // not retained; a note of the shown melody
};
