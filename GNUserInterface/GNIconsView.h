#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNColor;
class GNIconsViewDelegate;
class GNIconsViewItem;
class GNImage;
class GNList;
class GNPasteboard;

// Shows a list of items, each an image with an optional title, in a grid of
// equal cells that wraps to the view's width, or one item filling the whole
// view. A double click sends the double-click action; with drag enabled a
// move after a press starts a drag of the item under the mouse, and with
// drop enabled the view takes drops; the delegate decides both. The
// responders and the delegate are retained and let go when the view is
// disconnected (its window closing), so a window controller may be either.
// User-interface thread only.
class GNIconsView : public GNView {
    GN_DECLARE_CLASS(GNIconsView)
public:
    // Stored only when it implements GNIconsViewDelegate, else null; retained.
    void setDelegate(GNObject* delegate);
    GNObject* getDelegate() { return _delegate; }
    void setDataSource(GNObject* dataSource);
    GNList* getItems() { return _items; }
    void addItem(GNIconsViewItem* item);
    // Empties the view; the item, when given, becomes the only one and
    // fills the whole view.
    void setSingleItem(GNIconsViewItem* item);
    void setBackgroundColor(GNColor* color);
    void setBorderStyle(int32_t style) { _borderStyle = style; }
    void setDragEnabled(bool flag) { _isDragEnabled = flag; }
    void setDropEnabled(bool flag) { _isDropEnabled = flag; }
    void setShowsTitles(bool flag) { _showsTitles = flag; }
    void setMinCellSize(GNSize size) { _minCellSize = size; }
    void setIntercellSpacing(GNSize size) { _intercellSpacing = size; }
    GNSize getCellSize() const { return _cellSize; }
    int32_t getNumberOfColumns() const { return _numberOfColumns; }
    bool isFillMode() const { return _fillMode; }
    bool isDropHighlighted() const { return _dropHighlight; }
    // Both retained.
    void setAction(GNString* actionName, GNResponder* responder);
    void setDoubleClickAction(GNString* actionName, GNResponder* responder);

    // Works out the column count and the cell size from the bounds.
    void updateLayout();
    // The cell of item `index`.
    GNRect getCellRect(int32_t index);
    // The item under a point (view coordinates), or -1.
    int32_t getItemIndexAtPoint(GNPoint point);
    // Where an image of the size is drawn in the area: centred, at its
    // natural size, or scaled down whole (never up) in whole pixels.
    static GNRect getImageRectInArea(GNSize imageSize, GNRect area);
    // Count 2 performs the double-click action, any other the action, when
    // both their name and their responder are set.
    virtual void sendActionForClickCount(int32_t clickCount);

    void sizeToFit() override;
    void enclosingClipViewDidResize() override;
    void drawRect(GNRect rect) override;
    bool handleEvent(GNEvent* event) override;
    void disconnect() override;
    void awakeFromCoder(GNObject* coder) override;
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    void concludeDragOperation(GNDraggingInfo* info) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNIconsViewDelegate* getDelegatePart();
    void setDropHighlight(bool flag);
    void drawItemInCell(GNIconsViewItem* item, GNRect cell);
    void startDragOfItem(int32_t index, GNEvent* event);

    GNRef<GNColor> _backgroundColor;
    int32_t _borderStyle = 0;
    GNRef<GNObject> _dataSource;
    GNRef<GNObject> _delegate;
    bool _isDragEnabled = false;
    bool _isDropEnabled = false;
    GNRef<GNList> _items;
    GNSize _minCellSize {};
    GNSize _cellSize {};
    GNSize _intercellSpacing {};
    bool _showsTitles = false;
    GNRef<GNString> _actionName;
    GNResponderReference _responder { this };
    GNRef<GNString> _doubleClickActionName;
    GNResponderReference _doubleClickResponder { this };
    int32_t _numberOfColumns = 0;
    bool _fillMode = false;
    bool _dropHighlight = false;
};
