/*
 * Keeps a list of tools with the indices of the chosen tool and sub-tool, and runs the floating
 * palette that changes them. popUp builds two panels, hands the mouse event to the palette's view,
 * closes the panels and then acts on whatever selection is left. Choosing posts a notification
 * before the target view performs the action. Drawing and hit testing share one cell geometry,
 * with the tools in a row and the sub-tools in a column, each measured from its own view's origin.
 */
#include "GNUserInterface/GNToolBox.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNToolBoxTool.h"
#include "GNUserInterface/GNToolBoxWorkerView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"

#include <cmath>

GN_DEFINE_ROOT_CLASS(GNToolBox) { }

namespace {

constexpr const char* kDidChooseToolNotification = "GNToolBoxDidChooseToolNotification";

// A panel for the palette row or the sub-tool column, holding its view.
GNOwned<GNWindow> makePanel(GNView* view, GNSize size, GNPoint origin)
{
    GNOwned<GNWindow> window = GNWindow::allocAndInit();
    window->createNativeWindowWithStyleMask(GNWindowStylePanel | GNWindowStyleUtility);
    window->setTitle(GNString::createWithCString("Tools"));
    // The size is that of the content, so a view with a frame of the same size fills the panel.
    // The panel is not shown yet; the caller orders it front.
    window->setContentFrame(origin.x, origin.y, size.width, size.height);
    window->addView(view);
    return window;
}

void hide(GNWindow* window)
{
    // Passes over a missing window and one that is not on screen, so callers need not know whether
    // the column was ever shown.
    if (window && window->getWindowHandle() && window->isVisible())
        window->orderOut();
}

} // namespace

void GNToolBox::initObject()
{
    GNObject::initObject();
    _tools = GNList::allocAndInit();
}

// popUp holds a reference to the tool box while it runs and closePalette empties the panel fields,
// so they are normally empty by now.
void GNToolBox::releaseObjects()
{
    _tools.reset();
    _targetView.reset();
    _paletteView.reset();
    _paletteWindow.reset();
    _subToolView.reset();
    _subToolWindow.reset();
    GNObject::releaseObjects();
}

// --- Tools -----------------------------------------------------------------------------------

void GNToolBox::addTool(GNToolBoxTool* tool)
{
    GN_ASSERT_TEXT(_tools, "_tools != 0");
    _tools->addObject(tool);
    if (_selectedToolIndex < 0)
        _selectedToolIndex = 0;
}

GNToolBoxTool* GNToolBox::addToolWithImage(GNImage* image, GNString* toolTip, GNDictionary* info)
{
    GN_ASSERT_TEXT(image, "image != 0");
    GNToolBoxTool* tool = GNToolBoxTool::createWithImage(image, toolTip, info);
    addTool(tool);
    return tool;
}

void GNToolBox::setTargetView(GNView* view)
{
    _targetView = view;
}

GNToolBoxTool* GNToolBox::getSelectedTool()
{
    // A negative index means no tool has been selected, as in an empty tool box; it must not reach
    // getToolAtIndex, which asserts on it.
    return _selectedToolIndex < 0 ? nullptr : getToolAtIndex(_selectedToolIndex);
}

GNToolBoxTool* GNToolBox::getSelectedSubTool()
{
    GNToolBoxTool* tool = getSelectedTool();
    // selectToolAtIndex leaves the sub-tool index alone, so it can lie past the end of the new
    // tool's column: index 3 with a tool of two sub-tools gives null here.
    if (!tool || _selectedSubToolIndex < 0 || _selectedSubToolIndex >= tool->getSubtoolCount())
        return nullptr;
    return tool->getSubtoolAtIndex(_selectedSubToolIndex);
}

GNToolBoxTool* GNToolBox::getToolAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "i >= 0");
    GN_ASSERT_TEXT(index < _tools->getCount(), "i < _tools->getCount()");
    return static_cast<GNToolBoxTool*>(_tools->getObjectAtIndex(index));
}

GNList* GNToolBox::getTools()
{
    GN_ASSERT_TEXT(_tools, "_tools");
    return _tools;
}

void GNToolBox::selectToolAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < _tools->getCount(), "index < _tools->getCount()");
    _selectedToolIndex = index;
    if (_isPaletteOpen)
        placeSubToolWindow();
}

void GNToolBox::setSelectedSubToolIndex(int32_t index)
{
    // Only the lower bound is checked, -1 meaning the tool itself; getSelectedSubTool tests the
    // upper bound against the selected tool.
    GN_ASSERT_TEXT(index >= -1, "index >= -1");
    _selectedSubToolIndex = index;
}

// Searches each tool before its own sub-tools, and those before the next tool. It changes the
// selection and posts it, but does not perform the action.
void GNToolBox::selectToolWithActionName(GNString* name)
{
    auto named = [name](GNToolBoxTool* tool) {
        GNAction* action = tool->getAction();
        return action && action->getName() && action->getName()->isEqual(name);
    };
    for (int32_t i = 0; i < _tools->getCount(); ++i) {
        GNToolBoxTool* tool = getToolAtIndex(i);
        // -2 stands for no match, -1 for the tool itself and 0 or more for a sub-tool. A match on
        // the third sub-tool of the second tool selects indices 1 and 2.
        int32_t subTool = -2;
        if (named(tool)) {
            subTool = -1;
        } else {
            for (int32_t j = 0; j < tool->getSubtoolCount() && subTool == -2; ++j)
                if (named(tool->getSubtoolAtIndex(j)))
                    subTool = j;
        }
        if (subTool == -2)
            continue;
        // Both indices are set before posting, so an observer that asks the sender sees the new
        // choice.
        _selectedToolIndex = i;
        _selectedSubToolIndex = subTool;
        postChoice();
        return;
    }
}

void GNToolBox::postChoice()
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    GN_ASSERT_TEXT(center, "GNNotificationCenter::getDefaultCenter() != 0");
    center->postNotification(GNString::createWithCString(kDidChooseToolNotification), this, nullptr, GNPostNow, 0);
}

void GNToolBox::chooseSelectedTool()
{
    // Posted before the target is checked, so observers hear of the choice even when no view would
    // perform it.
    postChoice();
    if (!_targetView)
        return;
    GNToolBoxTool* chosen = getSelectedSubTool();
    if (!chosen)
        chosen = getSelectedTool();
    // A disabled sub-tool performs nothing; the choice does not fall back to its parent tool.
    GNAction* action = chosen && chosen->isEnabled() ? chosen->getAction() : nullptr;
    if (action) {
        // The action may replace the target through setTargetView, so a local reference keeps the
        // view alive until it returns.
        GNRef<GNView> target(_targetView);
        target->performAction(action);
    }
}

// --- The floating palette --------------------------------------------------------------------

void GNToolBox::announce(const char* actionName)
{
    if (!_announcesOpening || !_targetView)
        return;
    GNRef<GNView> target(_targetView);
    target->performAction(GNAction::createWithName(GNString::createWithCString(actionName)));
}

void GNToolBox::popUp(GNView* view, GNEvent* event)
{
    // The announcements, the tracking and the chosen action run other code that may let go of the
    // tool box; this reference keeps it alive to the end.
    GNRef<GNToolBox> keep(this);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // Read before the opening is announced, so a focus change made by the target in response is
    // not taken for the original.
    PlatformWindowHandle focused = display->getFocus();
    announce("GNToolBoxWillOpen");

    GNPoint origin {};
    if (view) {
        origin = view->convertPointToScreen(GNPoint { 0, 0 });
    } else if (event) {
        origin = event->getMouseLocation();
        // Shifts the row so that the selected cell is centred under the pointer. With 20 by 20
        // cells, tool 2 and the pointer at (300, 200), the origin is (250, 190) and the cell spans
        // 290 to 310 across.
        if (_selectedToolIndex >= 0)
            origin.x -= _selectedToolIndex * _toolSize.width;
        origin.x -= _toolSize.width / 2;
        origin.y -= _toolSize.height / 2;
    }

    GNSize paletteSize = getPaletteSize();
    _paletteView = GNToolBoxWorkerView::allocAndInit();
    _paletteView->setToolBox(this);
    _paletteView->setFrame(0, 0, paletteSize.width, paletteSize.height);
    _paletteWindow = makePanel(_paletteView, paletteSize, origin);
    _subToolView = GNToolBoxWorkerView::allocAndInit();
    _subToolView->setToolBox(this);
    _subToolView->setShowsSubTools(true);
    // One cell is a provisional size; placeSubToolWindow gives the column its real frame.
    _subToolView->setFrame(0, 0, _toolSize.width, _toolSize.height);
    _subToolWindow = makePanel(_subToolView, _toolSize, origin);

    _paletteWindow->makeKeyAndOrderFront();
    _selectedSubToolIndex = -1;
    // From here on selectToolAtIndex also moves the sub-tool column, which needs the panels built
    // above.
    _isPaletteOpen = true;
    placeSubToolWindow();

    // On an exception the panels are closed before it is raised again, so none stays on screen;
    // the closing announcement and the choice are then skipped.
    GN_DURING
        _paletteView->handleEvent(event);
    GN_HANDLER
        closePalette(focused);
        localException->raise();
    GN_ENDHANDLER
    closePalette(focused);

    announce("GNToolBoxDidClose");
    // Runs last, so the action finds the palette closed and the focus given back.
    chooseSelectedTool();
}

void GNToolBox::closePalette(PlatformWindowHandle focused)
{
    _isPaletteOpen = false;
    // The panels never take the focus; a window that took it meanwhile
    // gives it back.
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // The remembered window may have been destroyed during tracking, so it is checked before it
    // gets the focus.
    if (focused && display->isWindow(focused) && display->getFocus() != focused)
        display->setFocus(focused);
    hide(_subToolWindow);
    hide(_paletteWindow);
    // The views are taken out of their panels before the references to either are dropped.
    _paletteView->removeFromSuperview();
    _subToolView->removeFromSuperview();
    _paletteView.reset();
    _subToolView.reset();
    _paletteWindow.reset();
    _subToolWindow.reset();
}

void GNToolBox::trackSubtools(GNView* view, GNEvent* event)
{
    // A tool without sub-tools returns before popUp, so a plain press opens no palette and chooses
    // nothing here.
    GNToolBoxTool* tool = getSelectedTool();
    if (!tool || tool->getSubtoolCount() == 0)
        return;
    popUp(view, event);
}

void GNToolBox::placeSubToolWindow()
{
    if (_selectedToolIndex < 0 || !_subToolWindow || !_paletteWindow)
        return;
    // Hidden first, so the previous tool's column goes away even when the new tool has none and
    // the method returns early.
    hide(_subToolWindow);
    GNToolBoxTool* tool = getSelectedTool();
    if (tool->getSubtoolCount() == 0)
        return;
    GNRect palette = _paletteWindow->getFrame();
    GNSize size = getSubToolAreaSize(_selectedToolIndex);
    // The column starts at the selected cell's left edge and the row's bottom edge. For a palette
    // at (250, 190), 20 high, and tool 2 with three sub-tools, it lies at (290, 210) and measures
    // 20 by 60.
    _subToolWindow->setContentFrame(palette.origin.x + _selectedToolIndex * _toolSize.width,
        palette.origin.y + palette.size.height, size.width, size.height);
    _subToolView->setFrame(0, 0, size.width, size.height);
    _subToolView->setNeedsDisplay();
    _subToolWindow->makeKeyAndOrderFront();
}

// --- Drawing ---------------------------------------------------------------------------------

void GNToolBox::drawCell(GNToolBoxTool* tool, GNRect cell, bool selected)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    look->drawControlBezel(context, GNControlTypePushButton, cell, 4, selected ? 1 : 0, tool->isEnabled(), 0, false);
    GNImage* image = tool->getImage();
    GN_ASSERT_TEXT(image, "image");
    GNSize size = image->getSize();
    // Rounded down to whole coordinates so the image is not drawn at a fraction: a 15-wide image
    // in a 20-wide cell at x = 40 would start at 42.5 and starts at 42.
    GNPoint at { std::floor(cell.origin.x + (cell.size.width - size.width) / 2),
        std::floor(cell.origin.y + (cell.size.height - size.height) / 2) };
    image->compositeToPoint(at, tool->isEnabled() ? 2 : 3);
}

void GNToolBox::drawTools()
{
    for (int32_t i = 0; i < _tools->getCount(); ++i)
        drawCell(getToolAtIndex(i), getToolRectAtIndex(i), _showsSelection && i == _selectedToolIndex);
}

void GNToolBox::drawSubTools(int32_t toolIndex)
{
    GNToolBoxTool* tool = getToolAtIndex(toolIndex);
    // With no sub-tool chosen the index is -1, which matches no cell, so none is marked.
    for (int32_t j = 0; j < tool->getSubtoolCount(); ++j)
        drawCell(tool->getSubtoolAtIndex(j), getSubToolRectAtIndex(toolIndex, j), j == _selectedSubToolIndex);
}

// --- Geometry --------------------------------------------------------------------------------

GNSize GNToolBox::getPaletteSize()
{
    return GNSize { _tools->getCount() * _toolSize.width, _toolSize.height };
}

GNSize GNToolBox::getSubToolAreaSize(int32_t toolIndex)
{
    return GNSize { _toolSize.width, getToolAtIndex(toolIndex)->getSubtoolCount() * _toolSize.height };
}

GNRect GNToolBox::getToolRectAtIndex(int32_t index)
{
    return GNRect { { index * _toolSize.width, 0 }, _toolSize };
}

GNRect GNToolBox::getSubToolRectAtIndex(int32_t, int32_t subToolIndex)
{
    // The tool index is not needed, since every column starts at the top of its own view: sub-tool
    // 2 begins at y = 40 with 20-high cells.
    return GNRect { { 0, subToolIndex * _toolSize.height }, _toolSize };
}

int32_t GNToolBox::getToolIndexAtPoint(GNPoint point)
{
    GNSize size = getPaletteSize();
    // The right and bottom edges are outside, which keeps the result below the tool count. With
    // three 20-wide tools, x = 59.9 gives 2 and x = 60 gives -1; an empty row always gives -1.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return -1;
    return static_cast<int32_t>(std::floor(point.x / _toolSize.width));
}

int32_t GNToolBox::getSubToolIndexAtPoint(GNPoint point)
{
    if (_selectedToolIndex < 0)
        return -1;
    // The point is in the column's coordinates, not the row's. With three sub-tools, y = 45 gives
    // 2; a tool without sub-tools has a height of 0, so every point gives -1.
    GNSize size = getSubToolAreaSize(_selectedToolIndex);
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return -1;
    return static_cast<int32_t>(std::floor(point.y / _toolSize.height));
}
