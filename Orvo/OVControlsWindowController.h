#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNViewController.h"

class GNAction;
class GNBrowser;
class GNComboBox;
class GNImageView;
class GNOutlineView;
class GNNotification;
class GNSplitView;
class GNTabView;
class GNTableView;
class GNTextView;
class OVControlsTableSource;
class OVControlsTreeSource;
class OVControlsView;

// The "Controls" window: every control of the framework in the current
// look, for trying them by hand, on pages behind a tab view (the first
// shows every control but the table, the second the table). The controller
// is the controls' target: it
// logs each action with the control's caption, its value and the action's
// flags ("Controls: Slider: 0.73 sent with flags 2") and redraws the
// captions; after a divider of the split view was dragged it logs the panes'
// widths ("Controls: Split view: panes 150 and 262"). A text field's
// caption shows its text ("Controls: Text field: Grüße sent with flags 0"). Closing the window
// closes the controller, which frees the window, its controls and the
// controller. User-interface thread only.
class OVControlsWindowController : public GNViewController {
    GN_DECLARE_CLASS(OVControlsWindowController)
public:
    // Autoreleased; the window is loaded from the definition "Controls" and
    // shown. The close box closes the controller.
    static OVControlsWindowController* createAndShow();

    // The first page, with every captioned control.
    OVControlsView* getControlsView() { return _controlsView; }
    // The tab view that holds the pages, set by the definition.
    void setTabView(GNTabView* tabView);
    GNTabView* getTabView() { return _tabView; }
    // The action of every control of the window.
    void controlChanged(GNAction* action);
    // The window's split view, set by its definition; heard after every drag.
    void setSplitView(GNSplitView* splitView);
    GNSplitView* getSplitView() { return _splitView; }
    // The window's image view, set by its definition: it shows the look's
    // window background image ("WindowBackground", which skins have) and
    // follows the look.
    void setImageView(GNImageView* imageView);
    // The window's text view, set by its definition; it gets its first text.
    void setTextView(GNTextView* textView);
    GNTextView* getTextView() { return _textView; }
    // The window's table, set by its definition; its rows come from a
    // source the controller keeps.
    void setTable(GNTableView* table);
    GNTableView* getTable() { return _table; }
    // The window's combo box, set by its definition: it offers the modes
    // the table's "Mode" column offers, completed while typing.
    void setComboBox(GNComboBox* comboBox);
    GNComboBox* getComboBox() { return _comboBox; }
    // The window's outline and browser, set by its definition: both show
    // the folder tree of a source the controller keeps.
    void setOutline(GNOutlineView* outline);
    GNOutlineView* getOutline() { return _outline; }
    void setBrowser(GNBrowser* browser);
    GNBrowser* getBrowser() { return _browser; }
    // The browser's action: logs the selected path ("Controls: Browser:
    // Takes/Verses").
    void browserChanged(GNAction* action);
    void handleNotification(GNNotification* notification) override;
    // The toolbar with the tool box.
    void createToolbar() override;

protected:
    void releaseObjects() override;

private:
    // Made on first use: the outline and the browser share it.
    OVControlsTreeSource* treeSource();

    GNRef<OVControlsView> _controlsView;
    GNRef<GNTabView> _tabView;
    GNRef<GNSplitView> _splitView;
    GNRef<GNTextView> _textView;
    GNRef<GNTableView> _table;
    GNRef<OVControlsTableSource> _tableSource;
    GNRef<GNComboBox> _comboBox;
    GNRef<GNOutlineView> _outline;
    GNRef<GNBrowser> _browser;
    GNRef<OVControlsTreeSource> _treeSource;
};
