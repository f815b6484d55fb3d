/*
 * Empty default bodies, so a delegate overrides just the notifications it needs.
 */
#include "GNUserInterface/GNTabViewDelegate.h"

void GNTabViewDelegate::tabViewWillSelectItem(GNTabView*, GNTabViewItem*) { }

void GNTabViewDelegate::tabViewDidSelectItem(GNTabView*, GNTabViewItem*) { }

void GNTabViewDelegate::tabViewDidChange(GNTabView*) { }
