#pragma once

class GNTabView;
class GNTabViewItem;

// What a tab view tells its delegate. Every operation does nothing by
// default.
class GNTabViewDelegate {
public:
    virtual ~GNTabViewDelegate() = default;
    // Before the page changes; the item may be null (no page).
    virtual void tabViewWillSelectItem(GNTabView* tabView, GNTabViewItem* item);
    // After the page changed.
    virtual void tabViewDidSelectItem(GNTabView* tabView, GNTabViewItem* item);
    // After an item was inserted, removed or moved.
    virtual void tabViewDidChange(GNTabView* tabView);
};
