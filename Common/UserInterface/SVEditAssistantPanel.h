#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNViewController.h"

#include <cstdint>

class GNAction;
class GNControl;
class GNList;
class GNString;
class GNUndoManager;
class SVArrangement;
class SVDazuView;

// A small dialog that applies one correction to the notes of a melody view
// with live preview: each preview is one undo step of the view's
// arrangement, undone before the next; OK keeps the last, Cancel undoes
// them all and leaves nothing to redo. The panel does not own its melody
// view: when the view goes (its window closed) the panel ends as Cancel
// does, undoing its previews while their undo history is still there.
// User-interface thread only.
class SVEditAssistantPanel : public GNViewController {
    GN_DECLARE_CLASS(SVEditAssistantPanel)
public:
    // Modal: runs until OK, Cancel or one of the correct-all actions ends
    // it; as a sheet: shown over the view's window and answers at once.
    virtual void openForView(SVDazuView* view, bool asSheet);
    // A panel never shown opens for the view; otherwise the view becomes
    // the target and the correction is applied with the current values.
    virtual void setTargetView(SVDazuView* view);
    // Ends the modal loop (or the sheet) with the result: 1 OK, -1 Cancel,
    // 2 the selected notes corrected.
    virtual void closePanel(int32_t result);
    // The concrete panels' titles; the base raises "GNNotImplementedException".
    virtual GNString* getTitle();
    virtual void panelWillShow();
    // Applies the correction with the controls' values.
    virtual void apply();
    // The panel's correction of the notes of the target's current melody,
    // with the controls' values; nothing here.
    virtual void correctNotes(GNList* notes);
    // Undoes the previews, applies anew and makes that one titled undo step.
    virtual void applyWithUndo();

    // The target's selected notes, else all notes of its current melody;
    // empty without target or melody. Autoreleased.
    GNList* getNotesToProcess();
    // Null once the view is gone.
    SVDazuView* getTargetView() const { return _targetView.get(); }
    int32_t getPreviewCount() const { return _previewCount; }
    bool previewsChanges() const { return _previewsChanges; }
    bool runsAsSheet() const { return _runsAsSheet; }
    // The last result closePanel was given.
    int32_t getLastResult() const { return _lastResult; }

    // "performOK", "performCancel", "SVCorrectAllNotesAction" and
    // "SVCorrectSelectedNotesAction" (the correction at once, closing with
    // 1 and 2), the transport actions (passed to the target so that the
    // user can listen while the panel is open).
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

protected:
    void releaseObjects() override;
    // The name of the panel's interface definition and string table.
    virtual const char* getDefinitionName();
    // Loads the definition; the labels take the appearance's label font.
    void createView() override;
    // The target, or the Cancel of a panel whose target went: null then.
    SVDazuView* liveTargetOrCancel();
    // With a mouse-up or wheel event (the end of a slider move) a preview
    // follows; a slider being dragged only updates its label.
    bool isEndOfControlMove() const;
    GNUndoManager* getTargetUndoManager();
    // The slider's fraction as a whole per cent in the label.
    static void showFraction(GNControl* label, GNControl* slider);
    void undoPreviews();
    bool wasLoaded();

private:
    bool _previewsChanges = false;
    int32_t _previewCount = 0;
    GNWeak<SVDazuView> _targetView;
    // The arrangement's history the previews went into, followed even when
    // the view is gone.
    GNWeak<GNUndoManager> _previewManager;
    bool _runsAsSheet = false;
    int32_t _lastResult = 0;
};
