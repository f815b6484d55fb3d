/*
 * Draws the table as its base class does, then a separator on top, placed anew at each redraw from
 * the controller's counts.
 */
#include "Common/UserInterface/SVFileBrowserRootTableView.h"

#include "Common/UserInterface/SVFileBrowserController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"

GN_DEFINE_CLASS(SVFileBrowserRootTableView, GNTableView)
{
}

void SVFileBrowserRootTableView::drawRect(GNRect rect)
{
    GNTableView::drawRect(rect);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context || !_controller || _controller->getUserRootPaths()->getCount() == 0)
        return;
    // Rows count from 0, so three drives fill rows 0 to 2 and the line lies 1 above row 3.
    const GNRect row = getRectOfRow(_controller->getSystemRootPaths()->getCount());
    context->setColor(GNColor::getColorWithRGB(0.6f, 0.625f, 0.65f));
    context->fillRect(row.origin.x, row.origin.y - 1, getBounds().size.width, 1);
}
