#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNFormatter;
class GNList;
class GNPopUpButton;
class GNSwitchButton;
class GNTextField;
class GNNumberFormatter;
class RKToneScale;
class SVNoteNameFormatter;
class SVArrangement;
class SVDazuView;
class SVMelodyNote;

// The base of the small panels that show what is selected in a melody view
// and change it with a few controls. The inspector knows the melody view it
// serves (not retained: the view owns or outlives it), refreshes itself in
// full after every undo or redo while its view is inserted, and hands the
// values its controls send to the melody view, which edits with undo.
// Each concrete inspector answers its own type number, by which the note
// and definition editors decide whether the inspector of a tool can stay.
// User-interface thread only.
class SVInspector : public GNViewController {
    GN_DECLARE_CLASS(SVInspector)
public:
    SVInspector();
    ~SVInspector() override;

    // "GNUndoManagerDidPerformNotification" refreshes in full; the rest
    // goes to the base.
    void handleNotification(GNNotification* notification) override;
    // Stops observing and takes itself from its controls as their
    // responder before the base lets go.
    void disconnect() override;
    // A plain 500 x 20 view that resizes its subviews and follows its
    // superview's width; nothing when there is a view already.
    void createView() override;
    // A rectangle lower than the view keeps the view's height, centred on
    // the rectangle (y moves up by half the difference, truncated); then
    // observes undo and redo and redisplays the superview.
    void insertViewIntoView(GNView* superview, float x, float y, float width, float height) override;
    // Stops observing, then removes the view.
    void removeView() override;

    // 0 here; every concrete inspector its own number.
    virtual int32_t getInspectorType();
    // Not retained.
    virtual void setDazuView(SVDazuView* view);
    SVDazuView* getDazuView() const { return _dazuView.get(); }
    // Shows the melody view's selection: all of it (enabled states and
    // formatter modes too) with the flag, only the values without it.
    // Nothing here.
    virtual void refresh(bool full);
    // refresh, for callers by name ("refreshWithFlag").
    void refreshWithFlag(bool full);

protected:
    void releaseObjects() override;
    // Hands a value of the inspector's own action to the melody view, which
    // performs it with undo; nothing without a melody view.
    void takeValue(GNAction* action, float value, GNList* values = nullptr);
    // Any other action goes to the melody view; nothing without one.
    void passActionToDazuView(GNAction* action);
    static bool isActionNamed(GNAction* action, const char* name);
    // Stops every observation of this inspector on the thread's center.
    void stopObserving();

    // --- Controls the inspectors share ------------------------------------------
    // A right-aligned, continuous field in the view that sends the action to
    // this inspector (a null action sends none). Autoreleased.
    GNTextField* addTextField(GNRect frame, const char* toolTip, const char* actionName, GNFormatter* formatter,
        int32_t initialValue, bool dragAndEdit);
    // Note names in note mode around key 60 (autoreleased).
    static SVNoteNameFormatter* makeNoteNameFormatter(int32_t dragDivisor);
    // Whole hertz from 16 Hz on, unit "Hz" (autoreleased).
    static GNNumberFormatter* makeHertzFormatter();
    // Percent with one decimal between the limits; with the flag a "+" before
    // positive values (autoreleased).
    static GNNumberFormatter* makePercentFormatter(float minimum, float maximum, bool signedValues);
    // A shown value for no note or several: the default string "---" for the
    // value, or no default strings with a null value; with prefix, "+"
    // before positive numbers.
    static void showDashesFor(GNNumberFormatter* formatter, const float* value, bool prefix);
    // The "Transition" switch at (x, y) sending "SVTakeWantsTransitionAction".
    GNSwitchButton* addTransitionSwitch(float x, float y);
    // The pull-down of quantize master tracks at the right end of the view.
    GNPopUpButton* addQuantizeMasterPopUp(const char* toolTip);
    // "No Reference Track", then each track's display name (its melody's
    // name or "Track %d"); the master's entry (or the first) selected.
    void fillQuantizeMasterPopUp(GNPopUpButton* popUp);

    // --- What the inspectors read -------------------------------------------------
    // The melody view's arrangement, or null.
    SVArrangement* getArrangement();
    // The selected notes of the current melody (autoreleased, maybe empty).
    GNList* getSelectedNotes();
    static SVMelodyNote* noteAt(GNList* notes, int32_t index);
    // The tone scale of the arrangement of the note's melody, else the
    // default one.
    static RKToneScale* getToneScaleOfNote(SVMelodyNote* note);
    // The transition state of the current melody's notes to edit: 0 off, 1
    // on, 2 mixed, -1 no notes.
    int32_t getWantsTransitionState();
    // While the melody view drags notes: true, and the amount dragged so far.
    bool isDraggingNotes(float* amount);

private:
    void dropControlsResponder(GNView* view);

    GNWeak<SVDazuView> _dazuView;
};
