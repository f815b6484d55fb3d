#pragma once

#include <cstdint>

class GNIconsView;
class GNPasteboard;

// What an icons view asks about drags. Every operation answers false by
// default.
class GNIconsViewDelegate {
public:
    virtual ~GNIconsViewDelegate() = default;
    // Puts the item on the (already cleared) drag pasteboard; true starts
    // the drag.
    virtual bool iconsViewWriteItemToPasteboard(GNIconsView* view, GNPasteboard* pasteboard, int32_t index);
    // Whether the pasteboard's contents may be dropped.
    virtual bool iconsViewValidateDrop(GNIconsView* view, GNPasteboard* pasteboard, int32_t spare);
    // Takes the dropped contents.
    virtual bool iconsViewAcceptDrop(GNIconsView* view, GNPasteboard* pasteboard, int32_t spare);
};
