/*
 * Opens a window with a two-column outline for one class and acts as the outline's data source.
 * The class has to be set before the window is made, since createWindow takes the title from it. A
 * controller opened through openForClass retains itself, and close gives that hold back after it
 * has detached the outline.
 */
#include "GNUserInterface/GNAllocationClassCtrl.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNAllocationClassCtrl, GNWindowController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The title also serves as the column's identifier, so changing the text changes both.
GNTableColumn* makeColumn(const char* title, float width)
{
    GNTableColumn* column = GNTableColumn::create();
    column->setIdentifier(str(title));
    column->setTitle(str(title));
    column->setWidth(width);
    return column;
}

} // namespace

GNAllocationClassCtrl::GNAllocationClassCtrl() = default;
GNAllocationClassCtrl::~GNAllocationClassCtrl() = default;

GNAllocationClassCtrl* GNAllocationClassCtrl::openForClass(GNClassDescription* description)
{
    GNAllocationClassCtrl* controller = create();
    controller->setShownClass(description);
    controller->createWindow();
    controller->showWindow();
    // The window holds its controller only weakly: the controller holds
    // itself until the window closes.
    controller->retain();
    // Records the retain above, so that close gives it back exactly once and a controller made in
    // another way gives back nothing.
    controller->_heldWhileOpen = true;
    return controller;
}

void GNAllocationClassCtrl::createWindow()
{
    GNWindowController::createWindow();
    GNWindow* window = getWindow();
    GNString* name = _shownClass ? _shownClass->getClassname() : nullptr;
    window->setTitle(name ? name : str(""));
    window->setContentSize(GNSize { 400, 200 });
    // The hold taken in openForClass depends on this: closing the window has to reach close, where
    // the hold ends.
    window->setClosesWindowControllerWhenPerformingClose(true);

    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setFrame(0, 0, 400, 200);
    scrollView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    _outlineView = GNOutlineView::create();
    _outlineView->setFrame(0, 0, 400, 200);
    _outlineView->setRowHeight(18);
    scrollView->setDocumentView(_outlineView);
    scrollView->setHorizontalRulerView(GNTableHeaderView::create());
    GNTableColumn* address = makeColumn("Address", 100);
    address->setSortingAllowed(true);
    _outlineView->addTableColumn(address);
    GNTableColumn* retains = makeColumn("Retains", 50);
    // Equal limits fix this column at 50 pixels, so fitting the columns to the window can only
    // change the address column.
    retains->setMinWidth(50);
    retains->setMaxWidth(50);
    _outlineView->addTableColumn(retains);
    _outlineView->setDataSource(this);
    window->addView(scrollView);
    _outlineView->reloadData();
    _outlineView->sizeColumnsToFit();
}

void GNAllocationClassCtrl::close()
{
    // Detached first, so the outline no longer refers to a controller that is going away.
    if (_outlineView)
        _outlineView->setDataSource(nullptr);
    GNWindowController::close();
    if (_heldWhileOpen) {
        _heldWhileOpen = false;
        // Not a plain release: the object is still running its own method and must last until the
        // pool is drained.
        autorelease();
    }
}

void GNAllocationClassCtrl::releaseObjects()
{
    if (_outlineView)
        _outlineView->setDataSource(nullptr);
    _outlineView.reset();
    GNWindowController::releaseObjects();
}
