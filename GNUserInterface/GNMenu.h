#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFont;
class GNList;
class GNLocale;
class GNMenuItem;
class GNMenuView;
class GNResponder;
class GNStorage;
class GNString;

// An ordered list of menu items: the main menu bar, its submenus, context
// menus and the menus of pop-up buttons. No native menus are used: the
// framework's own menu views draw and track every menu, the menu bar in the
// main frame's menu-bar strip and every other menu in a pop-up window of its
// own. A menu enables its items before it is shown by asking each item's
// target whether it can perform the item's action (autoenabling). Every menu
// has a handle of its own, 64 bits wide and never reused, by which messages
// name it. User-interface thread only.
class GNMenu : public GNObject {
    GN_DECLARE_CLASS(GNMenu)
public:
    // The menu with that handle, or null.
    static GNMenu* getMenuForHandle(uint64_t handle);

    uint64_t getMenuHandle() const { return _private; }

    // --- Items --------------------------------------------------------------
    // Requires an item; the list retains it and the item learns its menu.
    void addItem(GNMenuItem* item);
    void insertItemAtIndex(GNMenuItem* item, int32_t index);
    // Requires a title; the action name, key equivalent and responder may be
    // null.
    void addItemWithTitle(GNString* title, GNString* actionName, GNString* keyEquivalent, GNResponder* responder);
    void addItemWithTitleAndKeyEquivalent(GNString* title, GNString* actionName, GNString* keyEquivalent);
    void addItemWithTitleAndAction(GNString* title, GNString* actionName);
    void addSeparatorItem();
    // Requires an item of the menu.
    void removeItem(GNMenuItem* item);
    void removeAllItems();
    int32_t getNumberOfItems();
    // Requires 0 <= index < count.
    GNMenuItem* getItemAtIndex(int32_t index);
    // Null when empty.
    GNMenuItem* getLastItem();
    // -1 when absent.
    int32_t getIndexOfItem(GNMenuItem* item);
    // The first item whose title equals the text; null for null.
    GNMenuItem* getItemWithTitle(GNString* title);
    // From the last item to the first, submenus searched in place; null for
    // null or when nothing matches.
    GNMenuItem* findItemWithActionName(GNString* actionName);
    // The item of the menu or a submenu that has the command identifier.
    GNMenuItem* findItemWithCommandIdentifier(int32_t commandIdentifier);
    bool hasSubmenus();

    // --- State ----------------------------------------------------------------
    void setAutoenablesItems(bool flag) { _autoenablesItems = flag; }
    bool autoenablesItems() { return _autoenablesItems; }
    // A chosen item performs its action from a zero-delay timer instead of
    // at once.
    void setSendsActionsAsynchronously(bool flag) { _sendsActionsAsynchronously = flag; }
    bool sendsActionsAsynchronously() { return _sendsActionsAsynchronously; }
    // The application's main menu; its bar is redrawn after items come and go.
    void setIsMenuBar(bool flag) { _isMenuBar = flag; }
    bool isMenuBar() { return _isMenuBar; }
    bool isPoppedUp() { return _isPoppedUp; }
    // Requires an item.
    void setItemChecked(GNMenuItem* item, bool flag);
    // The item chosen in the last pop-up of this menu (retained), cleared
    // when a pop-up starts.
    void setChosenItem(GNMenuItem* item);
    GNMenuItem* getChosenItem();

    // Autoenabling: with it on, every item from the last to the first
    // validates itself; with it off nothing changes.
    void update();
    // Shows every item's current title and key equivalent.
    void refreshItems();

    // --- Pop-ups ------------------------------------------------------------
    // Shows the menu in a pop-up window at the location (screen) and tracks
    // it until it is dismissed; returns after that. `selectedIndex` is the
    // item placed at the location (-1 for none); the menu opens to the
    // right (direction 3) or, below a parent menu view, to the left (2) of
    // the location, and moves to the other side when the screen's edge
    // pushed it. A null font is the appearance's system font. Nothing
    // happens for a menu without items.
    void popUpMenu(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight,
        GNMenuView* parentMenuView, GNFont* font, int32_t drawingValue, GNObject* sender, int32_t direction,
        GNStorage* indexPath);
    void popUpMenuAtLocation(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight,
        GNMenuView* parentMenuView, GNFont* font, int32_t drawingValue, GNObject* sender);
    void popUpMenuAtPoint(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight);

    // Each item, from the last to the first, translates its title with the
    // menu's own table when it names one, else with the given one.
    virtual void localize(GNLocale* locale, GNString* table);
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void redrawMenuBar();

    GNRef<GNList> _items;
    bool _autoenablesItems = true;
    bool _isMenuBar = false;
    bool _sendsActionsAsynchronously = false;
    bool _isPoppedUp = false;
    bool _localizesTitle = true;
    GNRef<GNString> _localizationHint;
    GNRef<GNMenuItem> _chosenItem;
    uint64_t _private = 0;
};
