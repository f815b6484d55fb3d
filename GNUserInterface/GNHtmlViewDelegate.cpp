/*
 * Lets a delegate override just the calls it cares about.
 */
#include "GNUserInterface/GNHtmlViewDelegate.h"

bool GNHtmlViewDelegate::htmlViewShouldOpenURL(GNHtmlView*, GNURL*)
{
    return true;
}

void GNHtmlViewDelegate::htmlViewDidOpenURL(GNHtmlView*, GNURL*) { }
