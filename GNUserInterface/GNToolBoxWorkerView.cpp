/*
 * Draws the tool row or the sub-tool column of a tool box and follows a drag across both.
 * handleEvent loops over the events and gives each move to trackMove, which updates the selection
 * kept in the tool box that both views share. When the pointer crosses over, trackMove runs the
 * other view's handleEvent inside its own call, and its true result then ends the first loop.
 */
#include "GNUserInterface/GNToolBoxWorkerView.h"

#include "GNFoundation/GNException.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNToolBoxWorkerView, GNView) { }

void GNToolBoxWorkerView::drawRect(GNRect)
{
    if (!_toolBox)
        return;
    // The column belongs to the selected tool, so without a selection it draws nothing.
    if (!_showsSubTools)
        _toolBox->drawTools();
    else if (_toolBox->getSelectedToolIndex() >= 0)
        _toolBox->drawSubTools(_toolBox->getSelectedToolIndex());
}

GNToolBoxWorkerView* GNToolBoxWorkerView::getOtherView()
{
    return _showsSubTools ? _toolBox->getPaletteView() : _toolBox->getSubToolView();
}

bool GNToolBoxWorkerView::handleEvent(GNEvent* given)
{
    GN_ASSERT_TEXT(_toolBox, "_toolBox");
    GNRef<GNToolBoxWorkerView> keep(this);
    GNRef<GNEvent> event(given);
    while (event) {
        int32_t type = event->getType();
        if (type == GNEventTypeMouseUp)
            break;
        if (type == GNEventTypeMouseMoved && trackMove(event))
            break;
        event = nextTrackingEvent();
    }
    return true;
}

bool GNToolBoxWorkerView::trackMove(GNEvent* event)
{
    // The screen position is kept because the other view may sit in another window and has to
    // convert it for itself.
    GNPoint screen = event->getMouseLocation();
    GNPoint point = convertPointFromScreen(screen);
    int32_t index = _showsSubTools ? _toolBox->getSubToolIndexAtPoint(point) : _toolBox->getToolIndexAtPoint(point);
    if (index == -1) {
        // Leaving the column drops the sub-tool, while leaving the row keeps the tool, whose
        // column is still needed.
        if (_showsSubTools)
            _toolBox->setSelectedSubToolIndex(-1);
        // The pointer went over to the other view: it tracks the rest.
        GNToolBoxWorkerView* other = getOtherView();
        GNWindow* otherWindow = other ? other->findWindow() : nullptr;
        if (otherWindow && otherWindow->isVisible()) {
            GNPoint there = other->convertPointFromScreen(screen);
            GNRect bounds = other->getBounds();
            if (there.x >= 0 && there.y >= 0 && there.x < bounds.size.width && there.y < bounds.size.height) {
                other->handleEvent(event);
                return true;
            }
        }
        setNeedsDisplay();
        hideToolTip();
        return false;
    }
    if (_showsSubTools) {
        if (index != _toolBox->getSelectedSubToolIndex()) {
            _toolBox->setSelectedSubToolIndex(index);
            display();
        }
    } else if (index != _toolBox->getSelectedToolIndex()) {
        // A disabled tool keeps the old selection and its column.
        if (_toolBox->getToolAtIndex(index)->isEnabled()) {
            // A sub-tool index counts within one tool, so it is cleared before the selection
            // passes to another.
            _toolBox->setSelectedSubToolIndex(-1);
            _toolBox->selectToolAtIndex(index);
        }
        display();
    }
    // In the row this is the tool under the pointer, not the selected one, so a disabled tool
    // still shows its tip.
    GNToolBoxTool* shown = _showsSubTools ? _toolBox->getSelectedSubTool() : _toolBox->getToolAtIndex(index);
    if (areToolTipsEnabled() && shown && shown->getToolTip()) {
        GNRect cell = _showsSubTools ? _toolBox->getSubToolRectAtIndex(_toolBox->getSelectedToolIndex(), index)
                                     : _toolBox->getToolRectAtIndex(index);
        showToolTip(shown->getToolTip(), 3, cell);
    } else {
        hideToolTip();
    }
    return false;
}
