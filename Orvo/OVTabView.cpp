/*
 * Keeps the base class's y for each tab and sets x, width and height around the selection.
 */
#include "Orvo/OVTabView.h"

GN_DEFINE_CLASS(OVTabView, GNTabView) { }

namespace {

constexpr float kTabWidth = 70;
constexpr float kTabPitch = 74;
constexpr float kFirstTabX = 10;
constexpr float kUnselectedShortening = 2;

} // namespace

GNRect OVTabView::getTabRectAtIndex(int32_t index)
{
    GNRect tab = GNTabView::getTabRectAtIndex(index);
    tab.size.width = kTabWidth;
    // Index 2 starts at 2 * 74 + 10 = 158.
    tab.origin.x = static_cast<float>(index) * kTabPitch + kFirstTabX;
    const int32_t selected = getIndexOfSelectedItem();
    // With nothing selected (-1) the tabs all keep the base height.
    if (selected != -1 && selected != index)
        tab.size.height -= kUnselectedShortening;
    return tab;
}
