#pragma once

#include "Common/UserInterface/SVDazuViewController.h"

#include "GNFoundation/GNRef.h"

class GNButton;
class GNMenu;
class SVArrangeHorizRulerView;
class SVArrangeVertiRulerView;
class SVArrangementView;

// The arrangement window of an arrangement document: every track as a row
// of the arrangement view, the track headers at its left, the time ruler
// above it, the quantize pull-down menu beside the horizontal scroller and
// the score-notes switch in the rulers' corner. The window is 720 x 450 at
// first and never narrower than 720 or lower than 350. User-interface
// thread only.
class SVArrangementController : public SVDazuViewController {
    GN_DECLARE_CLASS(SVArrangementController)
public:
    // The quantize sizes "Bar", "1/4" ... "1/32 T", "Seconds", "SMPTE"
    // sending "SVTakeQuantizeSizeAction" to the view, a separator and
    // "Autostretch" sending "SVToggleIsNoteAdaptionToTempoActiveAction" to
    // the controller; the tags count the items from 1. Autoreleased.
    GNMenu* createQuantizeMenu();

    SVArrangementView* getArrangementView() const;
    SVArrangeHorizRulerView* getTimeRuler() const { return _timeRuler; }
    SVArrangeVertiRulerView* getTrackHeaders() const { return _trackHeaders; }
    GNButton* getScoreNotesButton() const { return _scoreNotesButton; }
    GNButton* getQuantizeButton() const { return _quantizeButton; }

    // Builds the window around the document's arrangement; with the
    // preference "SVArrangementViewShowsScoreNotes" the score notes show,
    // and the MIDI-send and play-algorithm inspectors the user left shown
    // show again.
    void createWindow() override;
    // "SVToggleShowScoreNotesAction" shows or hides the score notes and
    // keeps the choice in the preference; the rest goes to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // The rulers let go of the arrangement before the window closes.
    void close() override;
    // The menu item "Show Score Notes" follows the view.
    void updateApplicationPanels();
    // Lays the window out as the base does; the arrangement view then fits
    // its clip view anew, so that a song of few rows still shows from the
    // top when inspectors or the tool bar take room or give it back.
    void layoutViews() override;

protected:
    void releaseObjects() override;

private:
    GNRef<SVArrangeHorizRulerView> _timeRuler;
    GNRef<SVArrangeVertiRulerView> _trackHeaders;
    GNRef<GNButton> _scoreNotesButton;
    GNRef<GNButton> _quantizeButton;
};
