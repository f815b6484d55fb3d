#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNWindowController.h"

class GNBetaChecklist;
class GNDisplayGroup;
class GNModuleView;

// The window of a beta checklist document, loaded from the definition
// "GNBetaChecklistController": an outline of the checklist's chapters and
// lines with a "State" column whose combo box sets a line's verdict, and a
// detail area whose display group holds the line selected in the outline.
// Saves the document, when it has its file, as the window stops being key
// while the preference "autoSaveBugReport" is on. User-interface thread
// only.
class GNBetaChecklistController : public GNWindowController,
                                  public GNOutlineViewDataSource,
                                  public GNTableViewDelegate,
                                  public GNOutlineViewDelegate,
                                  public GNDisplayGroupDelegate {
    GN_DECLARE_CLASS(GNBetaChecklistController)
public:
    GNBetaChecklistController();
    ~GNBetaChecklistController() override;

    GNOutlineView* getOutlineView() { return _outlineView; }
    GNDisplayGroup* getDetailGroup() { return _displayGroup; }
    GNModuleView* getModuleView() { return _moduleView; }
    // The document's checklist, or null.
    GNBetaChecklist* getChecklist();

    // Loads the definition (raising "GNAssertionException" for a missing
    // outlet), adds the "State" column and becomes the outline's source
    // and delegate and the detail group's delegate.
    void createWindow() override;
    // A line selected in the outline becomes the detail group's single,
    // selected object; anything else empties the group.
    void selectionDidChange() override;

    // "selectionDidChange", "GNSaveDocument" and "GNSaveDocumentAs".
    void performAction(GNAction* action) override;
    // "GNSaveDocument" while the document is edited, "GNSaveDocumentAs"
    // while there is a document.
    bool validateAction(GNString* actionName) override;
    void windowDidResignKey() override;
    void disconnect() override;
    void close() override;

    // --- Outline data source: chapters hold items, lines are leaves ---------------
    GNList* outlineViewGetChildren(GNOutlineView* outlineView, GNObject* item) override;
    // "name": the title of a chapter or line; "state": a line's state title.
    GNObject* outlineViewGetObjectValue(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    // Only a line's "state": the shared state of that key, or none.
    void outlineViewSetObjectValue(GNOutlineView* outlineView, GNObject* value, GNObject* item,
        GNTableColumn* column) override;

    // --- Table delegate: only a line's state cell edits, with the state keys ------
    void tableViewWillDisplayCell(GNTableView* table, int32_t row, GNTableColumn* column,
        GNControl* prototype) override;
    bool tableViewShouldEditCellInPlace(GNTableView* table, int32_t row, GNTableColumn* column) override;
    bool tableViewShouldTrackCellWithMouse(GNTableView* table, int32_t row, GNTableColumn* column) override;

    // --- Outline delegate: no images ------------------------------------------------
    GNImage* getImageForItem(GNOutlineView* outlineView, GNObject* item) override;

    // --- Display-group delegate: a line's title is the template's ---------------
    bool displayGroupCanEditKeyPath(GNDisplayGroup* group, GNObject* object, GNString* keyPath) override;

protected:
    void releaseObjects() override;

private:
    bool isStateCellOfLine(GNTableView* table, int32_t row, GNTableColumn* column);
    void letGoOfViews();

    GNRef<GNOutlineView> _outlineView;
    GNRef<GNDisplayGroup> _displayGroup;
    GNRef<GNModuleView> _moduleView;
};
