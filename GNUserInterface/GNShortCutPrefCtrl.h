#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNPreferenceController.h"

#include <cstdint>
#include <unordered_map>

class GNActionGroup;
class GNFileType;
class GNPullDownButton;
class GNScrollView;
class GNShortCutTableView;

// The preferences page where the user gives actions their keys: the action
// pool's groups and actions in an outline with the action's title and its
// key; a key pressed while an action is selected becomes that action's,
// after a question when another action has it. An "Options" pull-down
// clears the selected key, resets every key to the defaults and, when the
// application has a short-cut file type, imports and exports short-cut
// files. Every change goes through the shared short-cut handler and ends
// with the main menu's key equivalents refreshed. Only actions that have a
// default key (an empty one counts) are listed, and only the groups that
// hold such an action. User-interface thread only.
class GNShortCutPrefCtrl : public GNPreferenceController, public GNOutlineViewDataSource {
    GN_DECLARE_CLASS(GNShortCutPrefCtrl)
public:
    // The type of short-cut files; Import and Export are offered only with
    // one. Retained for the run; null by default.
    static void setShortCutFileType(GNFileType* type);
    static GNFileType* getShortCutFileType();

    // --- The page -------------------------------------------------------------------
    void updateControl() override;
    // The column's width, 300 high.
    GNSize getSize(float width, float height) override;
    // The outline in a scroll view filling the frame, focused, and the
    // Options button at the right of the panel's top line.
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // --- The outline's tree ------------------------------------------------------------
    GNList* outlineViewGetChildren(GNOutlineView* outlineView, GNObject* item) override;
    // "title": a group's or an action's title; "key": the description of the
    // key the action has now; null otherwise.
    GNObject* outlineViewGetObjectValue(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    // Cells are not edited in place.
    void outlineViewSetObjectValue(GNOutlineView* outlineView, GNObject* value, GNObject* item,
        GNTableColumn* column) override;

    // --- Keys and commands ----------------------------------------------------------------
    // Key presses become the selected action's key; key releases end here.
    bool handleEvent(GNEvent* event) override;
    // "GNCut" and "GNDelete" clear the selected action's key;
    // "GNShortCutCtrlImportAction", "GNShortCutCtrlExportAction" and
    // "GNShortCutCtrlResetAction" import, export and reset. Other names are
    // ignored.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // While the controls exist, else null.
    GNShortCutTableView* getOutlineView() { return _outline; }
    GNPullDownButton* getOptionsButton() { return _optionsButton; }
    // Whether the group lists an action, itself or in a subgroup.
    static bool groupHasShownAction(GNActionGroup* group);

protected:
    void releaseObjects() override;

private:
    // The key goes to the selected action (null: it loses its key).
    void assignKeyToSelectedAction(GNEvent* key);
    // The outline reloads and the main menu shows the keys.
    void refreshKeys();
    void importShortCuts();
    void exportShortCuts();
    void resetShortCuts();

    // The shown children of each group (the null key: the top-level
    // groups), made on first use and again when the pool gained actions or
    // groups: an outline reload asks for them all.
    GNList* getShownChildren(GNActionGroup* group);

    GNRef<GNShortCutTableView> _outline;
    GNRef<GNScrollView> _scrollView;
    GNRef<GNPullDownButton> _optionsButton;
    std::unordered_map<GNActionGroup*, GNRef<GNList>> _shownChildren;
    int32_t _shownChildrenRegistrations = -1;
    int32_t _shownChildrenGroups = -1;
};
