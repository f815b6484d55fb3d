#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNDictionary;
class GNList;
class GNScrollView;
class GNToolBoxView;
class GNView;
class GNViewController;
class SVDazuView;
class SVDazuViewControllerLogic;
class SVEditAssistantPanel;

// The base of the melody windows' controllers: it owns the window's melody
// view, a tool bar (the view's tool box and an accessory area right of it),
// a column of inspectors made by class name and the tool-bar logic with the
// pitch-snap and quantize pull-downs. It lays these out, performs the
// window-level actions, makes itself the application's current controller
// and the view active whenever its window becomes key, and takes the view's
// reps down when the window closes. User-interface thread only.
class SVDazuViewController : public GNWindowController {
    GN_DECLARE_CLASS(SVDazuViewController)
public:
    SVDazuViewController();
    ~SVDazuViewController() override;

    SVDazuView* getDazuView() const { return _dazuView; }
    SVDazuViewControllerLogic* getLogic() const { return _logic; }

    // Observes every arrangement's tone-scale and time-scale changes; the
    // subclasses build the window and call this once it stands.
    void createWindow() override;

    // The application's current controller, the view first responder and
    // active, the document's undo history shared.
    void windowDidBecomeKey() override;
    void windowDidShow() override;
    // Clears the application's current controller when it is this one, lets
    // the view go inactive and drop its reps, takes every inspector down,
    // then closes the window. May release the controller's last owner.
    void close() override;

    // The tool-bar logic first, then the edit toggles, the inspectors'
    // toggles and the correct-definition tool; the rest to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // --- Tool bar ------------------------------------------------------------
    // The tool box view (showing the view's tool box) and the accessory area;
    // neither is in the window until the tool bar is shown.
    virtual void createToolBar();
    // Adds or removes both, lays out and keeps the choice in
    // "SVShowsToolBar"; the same state twice changes nothing.
    virtual void setShowsToolBar(bool flag);
    bool showsToolBar() const { return _showsToolBar; }
    GNToolBoxView* getToolBoxView() const { return _toolBoxView; }
    GNView* getToolBarAccessoryView() const { return _toolBarAccessoryView; }
    // The accessory area's frame; raises "GNNotImplementedException"
    // without one.
    virtual GNRect getToolBarFrame();
    // Width kept free at the right end of the tool-bar row; 0 here.
    virtual float getReservedToolBarWidth();
    // Whether showing or hiding a bar keeps the view's lower edge in place.
    virtual bool preservesVisibleRect();

    // --- Inspectors ----------------------------------------------------------
    // The inspector of that class made for this window (cached), or null when
    // no class of that name is registered.
    virtual GNViewController* getInspector(GNString* className);
    virtual void setShowsInspector(GNString* className, bool flag);
    virtual bool isShowingInspector(GNString* className);
    // "<controller class>_Shows_<inspector class>" (autoreleased).
    virtual GNString* getShowsPreferenceKey(GNString* className);
    // Shows or hides each named inspector by its stored preference.
    virtual void restoreShownInspectors(GNList* classNames);
    // Installed inspectors in placement order.
    GNList* getInstalledInspectors() const { return _installedInspectors; }
    // In rows, wrapping at the window's width (true here), or one column.
    virtual bool laysOutInspectorsInRows();
    // An installed inspector's place; one that is not installed raises
    // "GNInternalInconsistencyException".
    virtual GNRect getFrameForViewController(GNViewController* controller);
    // The pull-downs from the view and the document, then each installed
    // inspector refreshes.
    virtual void updateInspectors(bool refresh);
    virtual void updateMenuCheckMarks();

    // Nothing in the base; runs first in layoutViews.
    virtual void willLayoutViews();
    // Inspectors from the top left, the tool-bar row under them, the melody
    // view's scroll view below to the window's bottom.
    virtual void layoutViews();

    // The shared Correct Pitch or Quantize Time panel an action names
    // ("SVCorrectPitchAction", "SVQuantizeTempoAction" and their "SVApply"
    // forms); null for other names.
    static SVEditAssistantPanel* getEditAssistantForAction(GNString* name);
    // "SVToggleCorrectDefinitionToolAction" in the note editor itself: leaves
    // the correct-definition tool, or isolates the current melody in it
    // unless a definition window or another editor already works on one of
    // its sound files (which is said in an alert).
    void toggleCorrectDefinitionTool();

protected:
    void initObject() override;
    void releaseObjects() override;
    void setDazuView(SVDazuView* view);
    GNScrollView* getScrollView() const;

private:
    GNRef<SVDazuView> _dazuView;
    GNRef<GNList> _installedInspectors;
    GNRef<GNDictionary> _inspectorCache;
    GNRef<GNView> _toolBarAccessoryView;
    GNRef<GNToolBoxView> _toolBoxView;
    bool _showsToolBar = false;
    GNRef<SVDazuViewControllerLogic> _logic;
};
