/*
 * Refuses each drag and drop request by default, so a delegate overrides just the operations it
 * supports.
 */
#include "GNUserInterface/GNIconsViewDelegate.h"

bool GNIconsViewDelegate::iconsViewWriteItemToPasteboard(GNIconsView*, GNPasteboard*, int32_t)
{
    return false;
}

bool GNIconsViewDelegate::iconsViewValidateDrop(GNIconsView*, GNPasteboard*, int32_t)
{
    return false;
}

bool GNIconsViewDelegate::iconsViewAcceptDrop(GNIconsView*, GNPasteboard*, int32_t)
{
    return false;
}
