/*
 * Draws the headers of a table's columns and turns mouse gestures and a context menu into
 * selecting, sorting, resizing, moving, hiding and showing them. mouseDown picks the gesture and
 * records it in variables shared by all header views, mouseDragged passes it to resizeColumn or
 * moveColumn, and mouseUp clears it. The menu takes another path: handleEvent remembers the
 * clicked column and pops up the menu, and performAction applies the chosen item to that column.
 * Hit testing relies on getRightEdgeOfColumn, whose sums must match the widths by which drawRect
 * moves from header to header.
 */
#include "GNUserInterface/GNTableHeaderView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"

#include <algorithm>

GN_DEFINE_CLASS(GNTableHeaderView, GNRulerView) { }

namespace {

constexpr float kHeaderHeight = 20;
constexpr float kResizeZone = 3;
constexpr float kIndicatorSize = 12;

const char* const kHideAction = "GNTableHeaderViewHideColumnAction";
const char* const kShowAction = "GNTableHeaderViewShowColumnAction";
const char* const kAscendingAction = "GNTableHeaderViewOderColumnAscendingAction";
const char* const kDescendingAction = "GNTableHeaderViewOderColumnDescendingAction";

// The gesture under way: one for the whole program.
int32_t gResizedColumn = -1;
// In both indexes -1 means no column. mouseDown leaves at most one of them set, since a press that
// starts a resize returns before a dragged column is chosen.
int32_t gDraggedColumn = -1;
GNImage* gDragImage = nullptr;  // retained
// Left edge of the drag image in the header's own coordinates.
float gDragImageX = 0;

GNList* gSortIndicatorImages = nullptr;  // kept for the life of the program

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Balances the retain in captureDragImage. Clearing the pointer makes a second call harmless and
// also tells mouseDragged that there is nothing to move.
void releaseDragImage()
{
    if (gDragImage)
        gDragImage->release();
    gDragImage = nullptr;
}

// A title of the header's menu, translated through the current locale.
GNString* menuTitle(const char* text)
{
    GNLocale* locale = GNLocale::getCurrentLocale();
    GNString* translated = locale ? locale->getLocalizedStringForCString(text, nullptr) : nullptr;
    return translated ? translated : str(text);
}

bool wantsUserInterfaceEditing()
{
    GNApplication* application = GNApplication::getApplication();
    return application && application->isEditingUserInterface();
}

} // namespace

// The gesture variables are shared, so creating a header view also ends a resize or column drag
// under way in another one.
GNTableHeaderView::GNTableHeaderView()
{
    gResizedColumn = -1;
    gDraggedColumn = -1;
}

GNTableHeaderView::~GNTableHeaderView() = default;

float GNTableHeaderView::getRulerThickness()
{
    return kHeaderHeight;
}

bool GNTableHeaderView::acceptsMouseDown()
{
    return true;
}

int32_t GNTableHeaderView::getResizedColumnIndex()
{
    return gResizedColumn;
}

int32_t GNTableHeaderView::getDraggedColumnIndex()
{
    return gDraggedColumn;
}

GNImage* GNTableHeaderView::getDragImage()
{
    return gDragImage;
}

float GNTableHeaderView::getDragImageX()
{
    return gDragImageX;
}

void GNTableHeaderView::setClickedColumn(GNTableColumn* column)
{
    _clickedColumn = column;
}

GNTableColumn* GNTableHeaderView::getClickedColumn()
{
    return _clickedColumn.get();
}

// The client view is looked up on first use and the table remembered. While the client view is not
// a table the answer is null and the next call looks again.
GNTableView* GNTableHeaderView::getTableView()
{
    if (!_tableView)
        _tableView = dynamic_cast<GNTableView*>(getClientView());
    return _tableView.get();
}

// Each column takes its width and one spacing: widths of 100 and 50 with a spacing of 2 give edges
// at 102 and 154. An index of -1 gives 0, which getRectOfColumn needs for the first column, and an
// index past the end gives the edge of the last one.
float GNTableHeaderView::getRightEdgeOfColumn(int32_t index)
{
    GNTableView* table = getTableView();
    if (!table)
        return 0;
    float spacing = table->getIntercellSpacing().width;
    float edge = 0;
    for (int32_t i = 0; i <= index && i < table->getNumberOfColumns(); ++i)
        edge += table->getColumnAtIndex(i)->getWidth() + spacing;
    return edge;
}

GNRect GNTableHeaderView::getRectOfColumn(int32_t index)
{
    float x = getRightEdgeOfColumn(index - 1);
    return rectOf(x, 0, getRightEdgeOfColumn(index) - x, getBounds().size.height);
}

// The indicator fills a square as wide as the header is high, so the column must be wider than two
// such squares: at a height of 20, a width of 40 shows none and 41 does.
bool GNTableHeaderView::showsSortIndicatorOfColumn(GNTableColumn* column)
{
    return column && column->isSortingAllowed() && column->getWidth() > 2 * getBounds().size.height;
}

GNImage* GNTableHeaderView::getSortIndicatorImage(int32_t state)
{
    if (state < -1 || state > 1)
        return nullptr;
    // The images are made once, in the black of the appearance current at the first call, and are
    // not redrawn if the appearance changes later.
    if (!gSortIndicatorImages) {
        // Four lines each, from (2, y) to (x, y): not sorting, ascending,
        // descending.
        static const float kLineEnds[3][4] = { { 8, 6, 10, 4 }, { 4, 6, 8, 10 }, { 10, 8, 6, 4 } };
        gSortIndicatorImages = GNList::allocAndInit().detach();
        GNAppearance* look = GNAppearance::getCurrentAppearance();
        for (const auto& ends : kLineEnds) {
            GNImage* image = GNImage::create();
            image->initOffscreenWithSize(GNSize { kIndicatorSize, kIndicatorSize }, 32, true);
            image->lockFocus();
            if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
                context->setLineWidth(1);
                context->setColor(look ? look->getBlackColor() : GNColor::getBlackColor());
                // The lines lie at y 2, 4, 6 and 8. For ascending they end at x 4, 6, 8 and 10 and
                // so grow longer with y; for descending they grow shorter.
                for (int32_t line = 0; line < 4; ++line) {
                    float y = 2 + 2 * static_cast<float>(line);
                    context->drawLine(2, y, ends[line], y);
                }
            }
            image->unlockFocus();
            gSortIndicatorImages->addObject(image);
        }
    }
    // States -1, 0 and 1 are stored at indexes 0, 1 and 2, in the order of kLineEnds.
    return static_cast<GNImage*>(gSortIndicatorImages->getObjectAtIndex(state + 1));
}

void GNTableHeaderView::drawRect(GNRect)
{
    GNTableView* table = getTableView();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!table || !context || !look)
        return;
    float spacing = table->getIntercellSpacing().width;
    float thickness = getRulerThickness();
    GNList* selectedColumns = table->getSelectedColumns();
    context->saveGraphicsState();
    // The context moves right by one column after each pass, so each prototype is framed at the
    // origin. The move is made for a column without a prototype too, or the headers after it would
    // be drawn too far left.
    for (int32_t i = 0; i < table->getNumberOfColumns(); ++i) {
        GNTableColumn* column = table->getColumnAtIndex(i);
        float width = column->getWidth() + spacing;
        if (GNControl* prototype = column->getHeaderPrototype()) {
            prototype->setTitle(column->getTitle());
            bool selected = table->isColumnSelectionEnabled() && selectedColumns
                && selectedColumns->getIndexOfObjectIdenticalTo(column) >= 0;
            prototype->setIntValue(selected ? 1 : 0);
            prototype->setFrame(0, 0, width, thickness);
            GNRect b = prototype->getBounds();
            // The place of the dragged column is filled with plain dark gray, while its picture is
            // drawn at the pointer's offset after the loop.
            if (i == gDraggedColumn) {
                context->setColor(look->getDarkGrayColor());
                context->fillRect(b.origin.x, b.origin.y, b.size.width, b.size.height);
            } else {
                prototype->drawRect(b);
                if (showsSortIndicatorOfColumn(column)) {
                    // The direction is read just while the column sorts, because a column keeps
                    // its last direction after sorting is switched off.
                    int32_t state = column->isSorting() ? column->getSortOrderDirection() : -1;
                    if (GNImage* image = getSortIndicatorImage(state)) {
                        float h = b.size.height;
                        // Centres the indicator in the square at the header's right end, the same
                        // square that mouseDown tests. A header 102 wide and 20 high at the origin
                        // puts it at x 102 - 20 + 4 = 86 and y 4.
                        GNPoint at { b.origin.x + b.size.width - h + (h - kIndicatorSize) / 2,
                            b.origin.y + (h - kIndicatorSize) / 2 };
                        image->drawAtPoint(at);
                    }
                }
            }
        }
        context->translateBy(width, 0);
    }
    // Undoes the moves of the loop, as gDragImageX counts from the left edge of the header and not
    // from the last column.
    context->restoreGraphicsState();
    if (gDraggedColumn != -1 && gDragImage)
        gDragImage->drawAtPoint(GNPoint { gDragImageX, 0 });
}

void GNTableHeaderView::mouseDown(float x, float y, int32_t, int32_t)
{
    gResizedColumn = -1;
    gDraggedColumn = -1;
    _clickedColumn = nullptr;
    GNTableView* table = getTableView();
    if (!table)
        return;
    GNPoint point { x, y };
    float height = getBounds().size.height;
    int32_t hit = -1;
    for (int32_t i = 0; i < table->getNumberOfColumns(); ++i) {
        // The zone reaches 3 to both sides of the edge and is tested before the column bodies.
        // With an edge at 102, a press at 104 lies in the second column but still resizes the
        // first, because the loop comes to the first column's zone earlier.
        if (GNPointInRect(point, rectOf(getRightEdgeOfColumn(i) - kResizeZone, 0, 2 * kResizeZone, height))) {
            gResizedColumn = i;
            return;
        }
        if (GNPointInRect(point, getRectOfColumn(i))) {
            hit = i;
            break;
        }
    }
    if (hit < 0)
        return;
    GNTableColumn* column = table->getColumnAtIndex(hit);
    if (table->isColumnSelectionEnabled()) {
        table->selectColumn(column);
        // Brings the new selection to the window now, since captureDragImage copies the header's
        // pixels from there.
        displayIfNeeded();
    }
    gDraggedColumn = hit;
    GNRect r = getRectOfColumn(hit);
    float h = r.size.height;
    if (showsSortIndicatorOfColumn(column)
        && GNPointInRect(point, rectOf(r.origin.x + r.size.width - h, r.origin.y, h, h))) {
        // A press in the sort square is a click, so the column is let go and later mouse movement
        // does not drag it.
        gDraggedColumn = -1;
        // Repeated presses go from not sorting to ascending (0), to descending (1) and back to not
        // sorting. The direction is set before sorting is switched on, so that it starts in the
        // right order.
        if (!column->isSorting()) {
            column->setSortOrderDirection(0);
            column->setIsSorting(true);
        } else if (column->getSortOrderDirection() != 0) {
            column->setIsSorting(false);
        } else {
            column->setSortOrderDirection(1);
        }
        return;
    }
    captureDragImage(hit);
}

// Needs a table and a valid column index, both of which mouseDown has checked before calling.
void GNTableHeaderView::captureDragImage(int32_t index)
{
    GNTableView* table = getTableView();
    GNTableColumn* column = table->getColumnAtIndex(index);
    float width = column->getWidth() + table->getIntercellSpacing().width;
    float thickness = getRulerThickness();
    gDragImageX = getRightEdgeOfColumn(index - 1);
    // Dropped before the test for a root view, so that the early return leaves no picture from an
    // earlier drag.
    releaseDragImage();
    // The pixels come from the window: a header outside one has no image,
    // and its columns cannot be moved.
    if (!getRootView())
        return;
    lockFocus();
    GNImage* image = GNImage::create();
    // The image is stored just after it has been filled. If reading the pixels throws, gDragImage
    // stays null, the column cannot be moved, and the empty handler lets the focus be unlocked all
    // the same.
    GN_DURING
        image->initWithFocusedRect(rectOf(gDragImageX, 0, width, thickness));
        gDragImage = image;
        image->retain();
    GN_HANDLER
    GN_ENDHANDLER
    unlockFocus();
    setNeedsDisplay();
}

void GNTableHeaderView::mouseDragged(float x, float, float previousX, float, int32_t)
{
    GNTableView* table = getTableView();
    if (!table)
        return;
    // The table's permissions are checked here and not at the press, and editing of the user
    // interface overrides them. A move also needs the drag image.
    if (gResizedColumn != -1 && (table->isColumnResizingAllowed() || wantsUserInterfaceEditing()))
        resizeColumn(x, previousX);
    else if (gDraggedColumn != -1 && gDragImage && (table->isColumnReorderingAllowed() || wantsUserInterfaceEditing()))
        moveColumn(x, previousX);
}

void GNTableHeaderView::resizeColumn(float x, float previousX)
{
    GNTableView* table = getTableView();
    // The table may have lost columns since the press that stored the index.
    if (gResizedColumn >= table->getNumberOfColumns())
        return;
    GNTableColumn* column = table->getColumnAtIndex(gResizedColumn);
    // The width follows the pointer's movement: 100 with the pointer going from 102 to 110 becomes
    // 108. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow; a maximum under the minimum then counts as the minimum.
    float width = std::clamp(column->getWidth() - previousX + x, column->getMinWidth(),
        std::max(column->getMinWidth(), column->getMaxWidth()));
    column->setWidth(width);
    if (GNView* clip = table->getEnclosingClipView()) {
        float target = clip->getBounds().size.width;
        bool grew = true;
        // When the columns no longer fill the clip view, those right of the resized one grow by 1
        // in turn until they do. A gap of 5 shared by two columns adds 3 to the first and 2 to the
        // second. A pass in which no column could grow ends the loop, which would otherwise run
        // forever once all are at their maximum.
        while (table->getTotalColumnWidth() < target && grew) {
            grew = false;
            for (int32_t i = gResizedColumn + 1; i < table->getNumberOfColumns(); ++i) {
                if (table->getTotalColumnWidth() >= target)
                    break;
                GNTableColumn* next = table->getColumnAtIndex(i);
                if (next->getWidth() < table->getMaximumWidthOfColumn(i)) {
                    next->setWidth(next->getWidth() + 1);
                    grew = true;
                }
            }
        }
    }
    // The table is made as wide as its columns, the spacing after the last one included, and keeps
    // its height.
    table->setFrameSize(getRightEdgeOfColumn(table->getNumberOfColumns() - 1), table->getFrame().size.height);
    GNView* redisplayed = nullptr;
    if (wantsUserInterfaceEditing())
        redisplayed = getSuperview();
    else if (!(redisplayed = table->getEnclosingScrollView()))
        redisplayed = getRootView();
    if (redisplayed)
        redisplayed->setNeedsDisplay();
}

void GNTableHeaderView::moveColumn(float x, float previousX)
{
    GNTableView* table = getTableView();
    float boundsWidth = getBounds().size.width;
    float imageWidth = gDragImage->getSize().width;
    // Keeps 10 of the image within the header at either end. An image 102 wide in a header of 300
    // may lie between x -92 and 290.
    gDragImageX = std::clamp(gDragImageX + x - previousX, 10 - imageWidth, std::max(10 - imageWidth, boundsWidth - 10));
    // The pointer is held inside the header, so dragging beyond an end still aims at what lies at
    // that end.
    float p = std::clamp(x, 0.0f, std::max(0.0f, boundsWidth - 1));
    int32_t target = table->getColumnIndexAtX(p);
    if (target != -1 && target != gDraggedColumn) {
        table->moveColumn(gDraggedColumn, target);
        // The move is tried first and kept if the pointer is then over the moved column. Take a
        // column 50 wide dragged over a neighbour 200 wide, without spacing: at x 60 the neighbour
        // would slide under the pointer, so the move is undone, while at x 210 the dragged column
        // lands there and stays. Without this test, columns of unequal width would swap back and
        // forth at each mouse movement.
        if (table->getColumnIndexAtX(p) == target) {
            table->notifyColumnsDidChange();
            gDraggedColumn = target;
            if (wantsUserInterfaceEditing() && getSuperview())
                getSuperview()->setNeedsDisplay();
        } else {
            table->moveColumn(target, gDraggedColumn);
        }
    }
    setNeedsDisplay();
}

// Widths and order were already applied during the drag, so just the gesture's state is left to
// clear.
bool GNTableHeaderView::mouseUp(float, float, int32_t)
{
    releaseDragImage();
    gResizedColumn = -1;
    gDraggedColumn = -1;
    setNeedsDisplay();
    return true;
}

// Builds the menu from what the column and table permit at this moment, and gives null when that
// leaves it without items. The items target this view, where performAction carries them out.
GNMenu* GNTableHeaderView::getContextMenuForColumn(int32_t index)
{
    GNTableView* table = getTableView();
    if (!table || index < 0 || index >= table->getNumberOfColumns())
        return nullptr;
    GNTableColumn* column = table->getColumnAtIndex(index);
    GNMenu* menu = GNMenu::create();
    menu->setAutoenablesItems(false);
    if (column->isSortingAllowed()) {
        GNMenu* sortMenu = GNMenu::create();
        sortMenu->setAutoenablesItems(false);
        sortMenu->addItemWithTitle(menuTitle("Ascending"), str(kAscendingAction), nullptr, this);
        sortMenu->getLastItem()->setIsChecked(column->isSorting() && column->getSortOrderDirection() == 0);
        sortMenu->addItemWithTitle(menuTitle("Descending"), str(kDescendingAction), nullptr, this);
        sortMenu->getLastItem()->setIsChecked(column->isSorting() && column->getSortOrderDirection() == 1);
        menu->addItemWithTitle(menuTitle("Sort"), nullptr, nullptr, this);
        menu->getLastItem()->setSubmenu(sortMenu);
    }
    if (table->isColumnHidingAllowed()) {
        // With a single column left, hiding is not offered, so this menu cannot empty the header.
        if (table->getNumberOfColumns() > 1)
            menu->addItemWithTitle(menuTitle("Hide"), str(kHideAction), nullptr, this);
        GNList* hidden = table->getHiddenColumns();
        if (hidden && hidden->getCount() > 0) {
            GNMenu* showMenu = GNMenu::create();
            showMenu->setAutoenablesItems(false);
            for (int32_t i = 0; i < hidden->getCount(); ++i) {
                auto* hiddenColumn = static_cast<GNTableColumn*>(hidden->getObjectAtIndex(i));
                GNString* title = hiddenColumn->getTitle();
                showMenu->addItemWithTitle(title ? title : GNString::getEmptyString(), str(kShowAction), nullptr, this);
                // The tag is the column's index in the hidden list, by which performAction finds
                // it again; titles may be missing or alike.
                showMenu->getLastItem()->setTag(i);
            }
            menu->addItemWithTitle(menuTitle("Show"), nullptr, nullptr, this);
            menu->getLastItem()->setSubmenu(showMenu);
        }
    }
    return menu->getNumberOfItems() > 0 ? menu : nullptr;
}

bool GNTableHeaderView::handleEvent(GNEvent* event)
{
    // Forgets the column of an earlier menu, so that a later action cannot fall on it by mistake.
    _clickedColumn = nullptr;
    GNTableView* table = getTableView();
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 2 || !table)
        return GNView::handleEvent(event);
    GNPoint location = convertPointFromScreen(event->getMouseLocation());
    for (int32_t i = 0; i < table->getNumberOfColumns(); ++i) {
        GNRect r = getRectOfColumn(i);
        if (!GNPointInRect(location, r))
            continue;
        GNMenu* menu = getContextMenuForColumn(i);
        if (!menu)
            continue;
        // Set before the menu opens, because performAction reads it when an item is chosen. The
        // reference below holds the menu while it is up.
        _clickedColumn = table->getColumnAtIndex(i);
        GNRef<GNMenu> keep(menu);
        menu->popUpMenuAtPoint(convertPointToScreen(GNPoint { r.origin.x, r.origin.y + r.size.height }), -1,
            r.size.width, 10);
        return true;
    }
    // A press with this button counts as handled even where no column was hit or no menu could be
    // built.
    return true;
}

void GNTableHeaderView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNTableView* table = getTableView();
    GNTableColumn* column = _clickedColumn.get();
    int32_t direction = -1;
    if (name && name->isEqualToCString(kAscendingAction))
        direction = 0;
    else if (name && name->isEqualToCString(kDescendingAction))
        direction = 1;
    // Actions with other names go on to GNView, while one of the four own names is used up here
    // even if no column was clicked.
    bool isOwn = direction != -1 || (name && (name->isEqualToCString(kHideAction) || name->isEqualToCString(kShowAction)));
    if (!isOwn) {
        GNView::performAction(action);
        return;
    }
    if (!column || !table)
        return;
    if (direction != -1) {
        // Choosing the direction that is already checked switches sorting off. Otherwise the
        // direction is set first, and sorting is switched on just if it was off.
        if (column->isSorting() && column->getSortOrderDirection() == direction) {
            column->setIsSorting(false);
        } else {
            column->setSortOrderDirection(direction);
            if (!column->isSorting())
                column->setIsSorting(true);
        }
    } else if (name->isEqualToCString(kHideAction)) {
        table->hideColumn(column);
    } else {
        GNList* hidden = table->getHiddenColumns();
        GNMenuItem* item = action->getMenuItem();
        // Without a menu item the tag is -1, which the range check below turns away.
        int32_t tag = item ? item->getTag() : -1;
        // The column reappears directly right of the clicked one: clicked at index 1, it is put at
        // index 2.
        if (hidden && tag >= 0 && tag < hidden->getCount())
            table->showColumnAtIndex(static_cast<GNTableColumn*>(hidden->getObjectAtIndex(tag)),
                table->getIndexOfColumn(column) + 1);
    }
}
