#pragma once

#include "Common/UserInterface/SVDazuViewController.h"

class GNButton;
class GNFilePath;
class GNList;
class GNMenu;
class GNNotification;
class SVEditorHorizRulerView;
class SVEditorView;
class SVScoreNoteView;

// The controller of the note editor window ("Edit Melody") of an
// arrangement document: the note editor in a scroll view with its time
// ruler above and its pitch ruler at the left, and the score strip under
// the notes while the button in the rulers' corner (or the action
// "SVToggleShowScoreNotesAction") has it shown; the choice is kept in the
// preference "SVDazuViewShowsScoreNotes". User-interface thread only.
class SVEditorController : public SVDazuViewController {
    GN_DECLARE_CLASS(SVEditorController)
public:
    static constexpr float kContentWidth = 900;
    static constexpr float kContentHeight = 529.41174f;
    static constexpr float kScrollViewTop = 45;

    SVEditorView* getEditorView() const;
    SVEditorHorizRulerView* getTimeRuler() const { return _timeRuler; }
    SVScoreNoteView* getScoreView() const { return _scoreView; }
    GNButton* getScoreNotesButton() const { return _scoreNotesButton; }

    // The score strip under the notes, 65 pixels high, scrolling with them;
    // the lower edge of what the editor shows stays in place.
    void createScoreView();
    void removeScoreView();

    // "SVToggleShowScoreNotesAction" shows or hides the strip and keeps the
    // choice; everything else goes to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // The application's "Show Score Notes" item is checked while the strip
    // is shown.
    void updateApplicationPanels();

    // Builds the window: the scroll view with both rulers and the editor, the
    // time ruler on the document's arrangement; then observes the
    // arrangement's changes and its tracks' new order.
    void createWindow() override;
    // A change of the document's arrangement or of its tracks' order
    // refreshes the editor's inspectors; every other notification is
    // ignored.
    void handleNotification(GNNotification* notification) override;
    // The editor shows these melodies of the document's arrangement (all
    // with notes when null or empty), making the window when there is none.
    void showMelodies(GNList* melodies);
    // The quantize pull-down's menu: the eleven grids ("SVTakeQuantizeSizeAction",
    // tags 1 to 11), a separator and "Autostretch"
    // ("SVToggleIsNoteAdaptionToTempoActiveAction"); autoreleased.
    GNMenu* createQuantizeMenu();
    // The time ruler stops following the arrangement first.
    void close() override;
    // The file's name (the localized "Untitled Arrangement" without a file)
    // and, when the current melody has a name, " - " and that name.
    void updateWindowTitle(GNFilePath* path);

protected:
    void releaseObjects() override;
    // The melody view the window is built around.
    virtual GNOwned<SVEditorView> makeEditorView();

private:
    // Scrolls the editor so that the lower edge of what it showed before
    // stays where it was.
    void restoreVisibleBottom(GNRect before);

    GNRef<SVEditorHorizRulerView> _timeRuler;
    GNRef<SVScoreNoteView> _scoreView;
    GNRef<GNButton> _scoreNotesButton;
};
