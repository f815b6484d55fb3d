/*
 * Presents the children of one browser item as table rows and passes selection, double clicks and
 * row drags on to the browser. createForItem() sets browser and item, then buildViews() makes the
 * views from the browser's settings. From then on the table asks back through the data source and
 * delegate methods, which look the children up through the browser and _item at each call; no
 * child list is kept here. The browser is held weakly, so each path that uses it first copes with
 * its being gone. close() undoes the wiring.
 */
#include "GNUserInterface/GNBrowserColumn.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBrowser.h"
#include "GNUserInterface/GNBrowserColumnScroller.h"
#include "GNUserInterface/GNBrowserDataField.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"

GN_DEFINE_CLASS(GNBrowserColumn, GNResponder)
{
    // Browser and item are declared as not owned, although _item holds a strong reference and only
    // _browser is weak.
    declaration.toOneRelationship("_browser", &GNBrowserColumn::_browser, "GNBrowser")
        .sourceOwnsDestination(false)
        .toOneRelationship("_item", &GNBrowserColumn::_item, "GNObject")
        .sourceOwnsDestination(false)
        .toOneRelationship("_tableView", &GNBrowserColumn::_tableView, "GNTableView")
        .toOneRelationship("_scrollView", &GNBrowserColumn::_scrollView, "GNScrollView");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNBrowserColumn* GNBrowserColumn::createForItem(GNBrowser* browser, GNObject* item)
{
    GNBrowserColumn* column = create();
    column->_browser = browser;
    column->_item = item;
    return column;
}

void GNBrowserColumn::close()
{
    // Taking the reference out of the member first makes a repeated close() harmless, such as the
    // one from releaseObjects() after an explicit call. The local reference keeps the table alive
    // through the four setters.
    if (GNRef<GNTableView> table = std::move(_tableView)) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        // These two break the retain cycle between the table and this column.
        table->setResponder(nullptr);
        table->setDoubleClickResponder(nullptr);
    }
    if (GNRef<GNScrollView> scrollView = std::move(_scrollView))
        if (scrollView->getSuperview())
            scrollView->removeFromSuperview();
    // A null item stands for the root, so a closed column must not be asked for rows again: while
    // the browser lives it would answer with the root's children.
    _item.reset();
}

void GNBrowserColumn::releaseObjects()
{
    close();
    GNResponder::releaseObjects();
}

void GNBrowserColumn::setItem(GNObject* item)
{
    // Only the item changes here; the table is not told, so the caller has to make it load its
    // rows again.
    _item = item;
}

GNBrowser* GNBrowserColumn::getBrowser()
{
    return _browser.get();
}

void GNBrowserColumn::buildViews()
{
    GN_ASSERT_TEXT(_scrollView == nullptr, "_scrollView == 0");
    GN_ASSERT_TEXT(_tableView == nullptr, "_tableView == 0");
    GNBrowser* browser = _browser.get();
    GNScrollView* browserScroll = browser ? browser->getScrollView() : nullptr;
    // Without a browser or its scroll view this is a zero rectangle, and the new views start with
    // no size.
    GNRect clip = browserScroll ? browserScroll->getClipView()->getBounds() : GNRect {};
    _scrollView = GNScrollView::create();
    _scrollView->setHasVerticalScroller(true);
    // Starts at a third of the browser's visible width, cut to a whole number: 500 gives 166.
    // _width is not used here.
    _scrollView->setFrame(0, 0, static_cast<float>(static_cast<int32_t>(clip.size.width / 3)), clip.size.height);
    if (browser)
        _scrollView->getClipView()->setBackgroundColor(browser->getBackgroundColor());
    GNTableColumn* column = GNTableColumn::create();
    // Reads the clip view after the scroll view has its frame, since the column takes its width
    // from there.
    column->setWidth(_scrollView->getClipView()->getBounds().size.width);
    if (browser) {
        column->setDataPrototype(browser->getDefaultColumnClass());
        column->setDataPrototypeTracksMouseDown(browser->prototypesTrackMouse());
    }
    _tableView = GNTableView::create();
    _tableView->setFrame(_scrollView->getFrame());
    _tableView->addTableColumn(column);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    // This name and the double-click name below are compared as text in performAction(); change
    // them in both places together.
    _tableView->setActionName(str("GNBrowserColumnAction"));
    _tableView->setResponder(this);
    _tableView->setDoubleClickActionName(str("GNBrowserDoubleClickAction"));
    _tableView->setDoubleClickResponder(this);
    _tableView->setDrawsHorizontalGrid(false);
    _tableView->setDrawsVerticalGrid(false);
    _tableView->setIntercellSpacing(GNSize { 0, 0 });
    _scrollView->setDocumentView(_tableView);
    if (browser && browser->areColumnsResizable()) {
        GNBrowserColumnScroller* scroller = GNBrowserColumnScroller::create();
        scroller->setColumn(this);
        // In place of the plain one, through the scroll view, which lays
        // its scrollers out.
        _scrollView->setHasVerticalScroller(false);
        _scrollView->setVerticalScroller(scroller);
        _scrollView->addSubview(scroller);
        // Laid out last, once the scroller is both set and a subview.
        _scrollView->tile();
    }
}

GNObject* GNBrowserColumn::getChildAtRow(int32_t row)
{
    GNBrowser* browser = _browser.get();
    GNList* children = browser ? browser->getChildrenOfItem(_item) : nullptr;
    // The row may come from a count taken before the children changed, so it is checked against
    // the current list: with three children, rows 0 to 2 answer and row 3 gives null.
    if (!children || row < 0 || row >= children->getCount())
        return nullptr;
    return children->getObjectAtIndex(row);
}

GNList* GNBrowserColumn::getSelectedItems()
{
    // Before buildViews() and after close() the result is an empty list, not null. A selected row
    // whose child no longer exists is skipped, so the list can be shorter than the selection.
    GNList* items = GNList::create();
    if (!_tableView)
        return items;
    for (int32_t row = 0; row < _tableView->getNumberOfRows(); ++row)
        if (_tableView->isRowSelected(row))
            if (GNObject* child = getChildAtRow(row))
                items->addObject(child);
    return items;
}

void GNBrowserColumn::redisplay()
{
    if (_tableView)
        _tableView->setNeedsDisplayInRect(_tableView->getVisibleRect());
}

int32_t GNBrowserColumn::getNumberOfRows(GNTableView*)
{
    GNBrowser* browser = _browser.get();
    GNList* children = browser ? browser->getChildrenOfItem(_item) : nullptr;
    return children ? children->getCount() : 0;
}

GNObject* GNBrowserColumn::getObjectValue(GNTableView*, int32_t row, GNTableColumn*)
{
    GNObject* child = getChildAtRow(row);
    // A child was found only if the browser exists, so the browser needs no check of its own.
    return child ? _browser.get()->getValueOfItem(child) : nullptr;
}

void GNBrowserColumn::tableViewWillDisplayCell(GNTableView*, int32_t row, GNTableColumn*, GNControl* prototype)
{
    GNBrowser* browser = _browser.get();
    GNObject* child = getChildAtRow(row);
    if (!browser || !child)
        return;
    // Set for leaves as well as branches, so that a flag from an earlier row does not stay on a
    // control used again. The browser's hook comes after it and has the last word on the cell.
    if (auto* field = dynamic_cast<GNBrowserDataField*>(prototype))
        field->setLeaf(!browser->itemHasChildren(child));
    browser->willDisplayItem(child, prototype, this);
}

bool GNBrowserColumn::tableViewWriteRowsToPasteboard(GNTableView*, GNPasteboard* pasteboard)
{
    GNBrowser* browser = _browser.get();
    // A data source that does not implement GNBrowserDataSource gives null here, and the drag is
    // refused with false.
    auto* source = browser ? dynamic_cast<GNBrowserDataSource*>(browser->getDataSource()) : nullptr;
    return source && source->browserWriteItemsToPasteboard(browser, getSelectedItems(), pasteboard);
}

void GNBrowserColumn::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNBrowser* browser = _browser.get();
    // Keeps the column alive until the method returns, even if the browser drops it while handling
    // the action.
    GNRef<GNBrowserColumn> keep(this);
    if (browser && name && name->isEqualToCString("GNBrowserColumnAction"))
        browser->selectionDidChangeInColumn(this);
    else if (browser && name && name->isEqualToCString("GNBrowserDoubleClickAction"))
        browser->doubleClickInColumn(this);
    else
        GNResponder::performAction(action);
}
