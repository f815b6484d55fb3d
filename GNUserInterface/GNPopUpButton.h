#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNButton.h"

#include <cstdint>

class GNList;
class GNMenu;
class GNMenuItem;

// A choice among the titled items of a menu it owns: its integer value is
// the index of the selected item (-1 for none) and its title that item's
// title. A click, or the Up or Down arrow key, opens the menu over the
// button with the selected item under the pointer; choosing another item
// selects it and then sends the button's action, choosing the selected one
// sends nothing. User-interface thread only.
class GNPopUpButton : public GNButton {
    GN_DECLARE_CLASS(GNPopUpButton)
public:
    GNPopUpButton();
    ~GNPopUpButton() override;

    // --- Items ---------------------------------------------------------------------
    // 0 without a menu.
    int32_t getItemCount();
    // Null without a menu; otherwise the index must lie among the items.
    GNMenuItem* getItemAtIndex(int32_t index);
    GNString* getItemTitleAtIndex(int32_t index);
    // Requires 0 <= index < getItemCount().
    void setEnabledOfItemAtIndex(int32_t index, bool flag);
    // A null title is the empty string; the index is clamped to the items.
    void insertItemWithTitleAtIndex(GNString* title, int32_t index);
    void addItemWithTitle(GNString* title);
    // Replaces every item by one per string, in order.
    void addItemsWithTitles(GNList* stringList);
    // Requires 0 <= index < getItemCount().
    void removeItemAtIndex(int32_t index);
    // While the menu is open the button takes a new empty menu instead of
    // emptying the open one.
    void removeAllItems();
    // Retained; the menu's items answer to the button from then on (no
    // responders of their own, no automatic enabling).
    void setMenu(GNMenu* menu);
    GNMenu* getMenu();

    // Images drawn on the button in place of the selected item's title, one
    // per item at the same index (retained; null, or an entry that is no
    // GNImage, draws the title as before).
    void setItemImages(GNList* images);
    GNList* getItemImages() const { return _itemImages; }

    // --- Selection ---------------------------------------------------------------------
    // Stores the index and shows the item's title, or the empty string for
    // an index outside the items. Sends nothing.
    void selectItemAtIndex(int32_t index);
    // The title again from the selection: a negative selection becomes -1
    // with the empty title; a selection past the items leaves both as they
    // are.
    void synchronizeTitle();
    // Opens the menu over the button and returns when it closes.
    void popUpMenu();

    // The selection; a menu with submenus refuses both.
    void setIntValue(int32_t value) override;
    int32_t getIntValue() override;
    // Shows the string and selects the first item titled so, else -1.
    void setStringValue(GNString* value) override;
    // Null changes nothing; a GNNumber selects by index, a GNString by
    // title. Anything else is logged and ignored.
    void setObjectValue(GNObject* value) override;

    // "GNPopUpButtonAction" comes from a chosen item.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    // The widest and highest item in the look's menu, with room for the
    // arrow.
    GNSize getFittingSize() override;
    GNSize computeFittingSize() override;
    // The menu's items, then the title.
    void localize(GNLocale* locale) override;
    void disconnect() override;

    // Binary archives: the button's part, then the menu.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A decoded menu is taken over as setMenu takes one; without a stored
    // selection the item titled as the button is selected.
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // A new empty menu that does not enable its items itself.
    void takeNewMenu();
    // The menu's items answer to the button and are not enabled by the
    // menu.
    void adoptMenu();
    // The button's image follows the selected item's image.
    void showItemImage();

    GNRef<GNMenu> _menu;
    GNRef<GNList> _itemImages;
    int32_t _selectedIndex = -1;
};
