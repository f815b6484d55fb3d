#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNFont;
class GNMenu;
class GNMenuItem;
class GNStorage;

// Shows and tracks the items of a GNMenu: in a pop-up window of its own
// (GNMenu::popUpMenu makes it, fills in its members and calls handleEvent
// with no event, which runs the whole interaction: the highlight under the
// pointer, keyboard navigation, cascading submenus, choosing) or, laid out
// horizontally, as the menu bar of the main frame. User-interface thread
// only.
class GNMenuView : public GNView {
    GN_DECLARE_CLASS(GNMenuView)
public:
    GNMenuView();
    ~GNMenuView() override;

    // Not retained.
    void setMenu(GNMenu* menu);
    GNMenu* getMenu();
    // The item drawn highlighted; -1 for none.
    void setHighlightedIndex(int32_t index) { _highlightedIndex = index; }
    int32_t getHighlightedIndex() const { return _highlightedIndex; }
    // Retained; null lets the appearance use its system font.
    void setFont(GNFont* font);
    GNFont* getFont();
    // Handed to the item painter (255: the appearance's default).
    void setTextInset(int32_t inset) { _textInset = inset; }
    // The object the chosen item names as its sender; not retained.
    void setSender(GNObject* sender);
    // Where submenus open: 3 to the right of the item, 2 to its left, 1
    // below it.
    void setDirection(int32_t direction) { _direction = direction; }
    int32_t getDirection() const { return _direction; }
    // The menu view this one cascades from; not retained.
    void setParentView(GNMenuView* parent);
    GNMenuView* getParentView();
    void setHasCheckMarks(bool flag) { _hasCheckMarks = flag; }
    // Item indexes of a remembered choice through nested menus (retained);
    // the item at the first index is drawn bold.
    void setChoicePath(GNStorage* path);
    GNStorage* getChoicePath();
    // Items side by side (a menu bar) instead of stacked.
    void setVertical(bool flag);
    bool isVertical() const { return _vertical; }
    // The submenu shown from this view, or null.
    GNMenu* getOpenSubmenu();

    // The item rectangles, one per item, top to bottom (left to right).
    virtual void layoutItems();
    // Hides the menu's window; with `reactivate`, the main window that lost
    // its status to the menu is brought to the front again.
    virtual void closeWindow(bool reactivate);
    // The first item whose rectangle holds the screen point, or null.
    virtual GNMenuItem* getItemAtPoint(GNPoint screenPoint);
    virtual GNPoint convertPointToItemSpace(float x, float y);
    // The item's rectangle in view coordinates; the zero rectangle for an
    // index outside the items.
    GNRect getItemRect(int32_t index);

    // Runs the interaction; with an event, a menu bar starts from that event.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;

protected:
    void releaseObjects() override;

private:
    int32_t getIndexOfItemAtViewPoint(GNPoint point);
    void setHighlightWithRedisplay(int32_t index);
    void openSubmenu(GNMenuItem* item, int32_t index);
    // The interaction, from the given event (none for a pop-up).
    bool track(GNEvent* given);
    // Closes the window and performs the highlighted item when it is enabled.
    void finish();

    GNWeak<GNMenu> _menu;
    int32_t _highlightedIndex = 1;
    GNWeak<GNMenu> _openSubmenu;
    GNWeak<GNMenuView> _parentView;
    GNRef<GNFont> _font;
    int32_t _textInset = 0;
    GNRef<GNStorage> _itemRects;
    GNWeak<GNObject> _sender;
    bool _hasCheckMarks = false;
    int32_t _direction = 0;
    GNRef<GNStorage> _choicePath;
    bool _vertical = true;
    int32_t _eventCountdown = 35;
    double _pauseLimit = 0.9;
};
