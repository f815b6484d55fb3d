#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>
#include <vector>

class GNSplitViewItem;

// A row of panes, side by side (vertical split) or stacked (horizontal
// split), with a draggable divider 12 thick between each two. The split
// view shares every change of its own length among the panes within their
// limits, lets the user drag a divider, switches its orientation (growing
// its window for that) on request, and keeps the pane lengths in the
// preferences under a key. Every change of the pane lengths is announced
// with "GNSplitViewDidResizeNotification", queued for the idle pass.
// User-interface thread only.
class GNSplitView : public GNView {
    GN_DECLARE_CLASS(GNSplitView)
public:
    static constexpr float kDividerThickness = 12;

    GNSplitView();
    ~GNSplitView() override;

    static GNString* getDidResizeNotificationName();
    // How a pane's part of a size change becomes whole units: a part in
    // (0, 1) becomes 1 and one in (-1, 0) becomes -1, others are rounded
    // half toward zero (2.5 gives 2, 2.6 gives 3).
    static float roundShare(float share);
    static GNString* getDidFinishResizingSubviewsNotificationName();

    // Appends a pane that is not collapsed; its view joins the view tree at
    // the next resizeSubviews.
    void addItem(GNView* view, float minWidth, float minHeight, float maxWidth, float maxHeight, bool canCollapse,
        bool prefersResizing, int32_t autoscrollingKind);
    // The first pane showing the view, or null.
    GNSplitViewItem* getItemForView(GNView* view);
    // Every pane, in order; the list itself.
    GNList* getItems() { return _items; }

    // True: panes side by side, their length is their width.
    void setVertical(bool flag);
    bool isVertical() const { return _isVertical; }

    // Retained; null stores nothing.
    void setGeometryPreferencesKey(GNString* key);
    GNString* getGeometryPreferencesKey() { return _geometryPreferencesKey; }
    void saveGeometryToPreferences();
    // A list stored by older programs holds the pane lengths alone.
    void restoreGeometryFromPreferences();

    // Turn the split view around, growing the window so that the panes keep
    // their lengths. Nothing happens without a visible pane.
    virtual void makeVertical();
    virtual void makeHorizontal();
    // Puts the panes' views into the view tree (collapsed ones out), shares
    // what their lengths miss of the split view's length among them, lays
    // them and the dividers out and announces the change.
    virtual void resizeSubviews();
    virtual void drawDivider(float x, float y, float width, float height, bool pressed);

    // The interface editor's undoable forms, also by name.
    void _editItemsByAddingView(GNView* view);
    void _editIsVertical(bool flag);
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    // "makeVertical" and "makeHorizontal"; other names go to the view.
    void performAction(GNAction* action) override;

    // A press on a divider drags it: both neighbours change length, never
    // below their minimum.
    bool handleEvent(GNEvent* event) override;

    // Both lay the panes out again.
    void setFrame(float x, float y, float width, float height) override;
    using GNView::setFrame;
    void setFrameSize(float width, float height) override;
    GNRect getLayoutFrame() override;
    GNRect getContentBounds() override;
    // The panes at their minimum sizes, the split view around them.
    void sizeToFit() override;
    // The panes are laid out by resizeSubviews, not by their masks.
    bool autoresizesSubviews() override;
    void resizeSubviewsWithOldFrame(float oldWidth, float oldHeight, float newWidth, float newHeight) override;
    // A pane of a horizontal split view that changes height takes the
    // height from its siblings where they can give it.
    bool canResizeSubview(GNView* subview, float dw, float dh, GNView* origin) override;
    void resizeForSubview(GNView* subview, float dw, float dh, GNView* origin) override;
    void drawRect(GNRect rect) override;

    // {"items": one length per pane (-1 for a collapsed one), "isVertical"}.
    GNObject* getGeometry() override;
    // Only a dictionary whose "items" match the panes in number, all
    // numbers, changes the pane lengths.
    void setGeometry(GNObject* geometry) override;

    // Binary archives: the view's part, then the vertical flag, the panes
    // and the preference key.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A pane that is not a GNSplitViewItem, or has no view, is damage: it
    // is dropped.
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

    // The panes that are not collapsed, in order.
    std::vector<GNSplitViewItem*> getVisibleItems();
    float getLength(GNSplitViewItem* item);
    // Applies a change of length within the pane's limits; answers the
    // change made.
    float resizePane(GNSplitViewItem* item, float delta);
    // Places what it can of the delta on the panes in proportion to their
    // lengths (equally when they have none); answers the rest.
    float distributeDelta(float delta, const std::vector<GNSplitViewItem*>& panes);
    // The views one after the other from the bounds' origin, each followed
    // by its divider.
    void layoutPanes();
    void postResizeNotification(GNString* name);

private:
    bool dropDamagedItems();
    bool canChange(GNSplitViewItem* item, float delta);
    bool siblingsCanAbsorb(GNSplitViewItem* item, float dh);
    void turnAround(bool vertical);
    void trackDivider(GNEvent* event);

    bool _isVertical = false;
    GNRef<GNList> _items;
    GNRef<GNString> _geometryPreferencesKey;
};
