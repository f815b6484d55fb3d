#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNControl;
class GNPopUpButton;
class GNTabViewDelegate;
class GNTabViewItem;

// Several pages, one shown at a time. Above the page stands what switches
// between them, by control mode: 0 nothing, 1 a row of tabs (the default),
// 2 a pop-up button, 3 a row of buttons. A click on a tab selects its page;
// while the tabs hold the keyboard focus, Left and Right (on release, wrapping
// round) and the digits 1 to 9 (counted from the first tab, the last for
// larger numbers) select too. Only the selected item's view is in the view
// tree; the items own the others. User-interface thread only.
class GNTabView : public GNView {
    GN_DECLARE_CLASS(GNTabView)
public:
    GNTabView();
    ~GNTabView() override;

    // The tab height new tab views take (28 until changed).
    static void setDefaultTabHeight(float height);
    static float getDefaultTabHeight();

    // The item becomes the selected one when it is the only one.
    void insertItemAtIndex(GNTabViewItem* item, int32_t index);
    void addItem(GNTabViewItem* item);
    // A selected item hands the selection to the item after it, or the one
    // before when it is the last; the only item leaves none. An item that is
    // not here is a fatal list report.
    void removeItem(GNTabViewItem* item);
    // The index counts in the list without the item.
    void moveItemToIndex(GNTabViewItem* item, int32_t index);
    // Every item, in order; the list itself.
    GNList* getItems() { return _items; }
    int32_t getNumberOfItems();
    GNTabViewItem* getItemAtIndex(int32_t index);

    // Null selects no page. Selecting the selected item does nothing.
    void selectItem(GNTabViewItem* item);
    // An index outside the list is a fatal list report.
    void selectItemAtIndex(int32_t index);
    GNTabViewItem* getSelectedItem() const { return _selectedItem.get(); }
    // -1 when none is selected.
    int32_t getIndexOfSelectedItem();
    // -1 when the item is not here.
    int32_t getIndexOfItem(GNTabViewItem* item);

    void setControlMode(int32_t mode);
    int32_t getControlMode() const { return _controlMode; }
    void setTabHeight(float height);
    float getTabHeight() const { return _tabHeight; }
    // The pop-up button or button row of modes 2 and 3, else null.
    GNControl* getControl() { return _control; }

    // Stored only when it implements GNTabViewDelegate; not retained.
    virtual void setDelegate(GNObject* delegate);
    virtual GNObject* getDelegate();
    // Where the pages go: the bounds less the tab strip (except in mode 0).
    GNRect getContentRect();
    // Tabs share the width less 5 on each side equally, whole units each.
    virtual GNRect getTabRectAtIndex(int32_t index);
    // Refills the pop-up button with the items' titles, selects the current
    // item and makes the button select items here.
    virtual void fillPopUpButton(GNPopUpButton* button);

    // The interface editor's undoable forms, by name: "_editItemIndex",
    // "_editByInsertingItemAtIndex", "_editByRemoveItem", "_editShowsTabs",
    // "_editControlMode".
    void _editItemIndex(GNTabViewItem* item, int32_t index);
    void _editByInsertingItemAtIndex(GNTabViewItem* item, int32_t index);
    void _editByRemoveItem(GNTabViewItem* item);
    void _editShowsTabs(bool flag);
    void _editControlMode(int32_t mode);
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    // The pages belong to the items, not to the view tree.
    bool ownsDestinationOfRelationship(GNRelationship* relationship) override;

    // The pages that are not shown are disconnected too.
    void disconnect() override;
    // "selectTabViewItem" selects the item at the sending control's value (a
    // value outside the items selects nothing).
    void performAction(GNAction* action) override;
    // A click on a tab selects its page and gives the tabs the keyboard
    // focus.
    bool handleEvent(GNEvent* event) override;
    // In a window, whatever the application's keyboard-focus flag: the keys
    // that switch pages need the focus.
    bool acceptsFirstResponder() override;
    // Every page and the tab view take the largest width and the largest
    // height among the pages.
    void sizeToFit() override;
    void drawRect(GNRect rect) override;
    // Keyboard navigation passes through the selected page.
    GNView* getNextKeyView() override;
    GNView* getPreviousKeyView() override;

    // {"selectedItemIndex": the selected index, -1 for none}.
    GNObject* getGeometry() override;
    // An index beyond the last item selects the last; one below 0 changes
    // nothing.
    void setGeometry(GNObject* geometry) override;

    // Binary archives: the view's part, then the items, the selected index,
    // the control mode and the tab height.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // Pages and controls come back from the items and the mode: an item that
    // is no GNTabViewItem or has no view is damage and is dropped.
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

    GNTabViewDelegate* getDelegatePart();
    // Places the pop-up button or button row above the page.
    void layoutControl();
    // Gives the control one entry per item and the selected index.
    void fillControl();

private:
    void selectNeighbour(int32_t step);
    bool holdsKeyboardFocus();
    void rebuildAfterDecoding();
    void titleButtons();

    GNRef<GNList> _items;
    GNWeak<GNTabViewItem> _selectedItem;
    GNWeak<GNObject> _delegate;
    int32_t _controlMode = 1;
    float _tabHeight = 28;
    GNRef<GNControl> _control;
    // The selected index a binary archive held, until the graph is complete.
    int32_t _decodedSelectedIndex = -1;
};
