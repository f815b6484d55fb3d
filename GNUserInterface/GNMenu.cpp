/*
 * Holds the items of a menu, searches them through all levels of submenus, and shows the menu as a
 * pop-up. Adding an item also sets its link back to the menu, and removing it clears that link, so
 * the list and the links have to change together. A pop-up validates the items, measures them,
 * builds a new view and window, and then blocks in the view's event handling until the menu is
 * dismissed. A file-wide list of living menus turns handles back into menus.
 */
#include "GNUserInterface/GNMenu.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenuView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"

#include <algorithm>
#include <cmath>
#include <vector>

GN_DEFINE_CLASS(GNMenu, GNObject)
{
    declaration.toManyRelationship("_items", &GNMenu::_items, "GNMenuItem")
        .attribute("_autoenablesItems", &GNMenu::_autoenablesItems)
        .attribute("_sendsActionsAsynchronously", &GNMenu::_sendsActionsAsynchronously)
        .attribute("_localizationHint", &GNMenu::_localizationHint, "GNString")
        .attribute("_localizesTitle", &GNMenu::_localizesTitle);
}

namespace {

// Every menu between its initialisation and its release; not retained.
std::vector<GNMenu*> gMenus;

// Menu handles are 64 bits wide, start above 32 bits and are never reused.
uint64_t gNextMenuHandle = (uint64_t { 1 } << 32) + 1;

} // namespace

GNMenu* GNMenu::getMenuForHandle(uint64_t handle)
{
    // A handle kept after its menu is gone finds nothing, so a late message gets null and not some
    // other menu.
    for (GNMenu* menu : gMenus) {
        if (menu->_private == handle)
            return menu;
    }
    return nullptr;
}

void GNMenu::initObject()
{
    GNObject::initObject();
    _items = GNList::allocAndInit();
    // The first menu gets 4294967297 and the next 4294967298. No menu in the list has the handle
    // 0, which stands for a released one.
    _private = gNextMenuHandle++;
    gMenus.push_back(this);
}

void GNMenu::releaseObjects()
{
    // The list holds plain pointers, so the menu leaves it first; a lookup can then never return a
    // menu that is partly released.
    std::erase(gMenus, this);
    _localizationHint.reset();
    // Items may outlive the menu when others retain them, so their links back are cleared before
    // the list goes.
    if (_items) {
        for (int32_t i = 0; i < _items->getCount(); ++i)
            static_cast<GNMenuItem*>(_items->getObjectAtIndex(i))->setMenu(nullptr);
    }
    _items.reset();
    _chosenItem.reset();
    _private = 0;
    GNObject::releaseObjects();
}

void GNMenu::redrawMenuBar()
{
    // Other menus need no redraw here, since each pop-up builds its view from the items anew.
    if (!_isMenuBar)
        return;
    if (GNApplication* application = GNApplication::getApplication())
        application->drawMenuBar();
}

// --- Items ------------------------------------------------------------------------

void GNMenu::addItem(GNMenuItem* item)
{
    GN_ASSERT_TEXT(item, "item");
    _items->addObject(item);
    item->setMenu(this);
    // Comes last, so the bar is drawn with the item in the list and linked to its menu.
    redrawMenuBar();
}

void GNMenu::insertItemAtIndex(GNMenuItem* item, int32_t index)
{
    GN_ASSERT_TEXT(item, "item");
    _items->insertObjectAtIndex(item, index);
    item->setMenu(this);
}

void GNMenu::addItemWithTitle(GNString* title, GNString* actionName, GNString* keyEquivalent, GNResponder* responder)
{
    GN_ASSERT_TEXT(title, "newTitle != 0");
    GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
    item->setTitle(title);
    item->setActionName(actionName);
    item->setKeyEquivalent(keyEquivalent);
    item->setResponder(responder);
    // The list's own reference keeps the item once the local owner lets go at the end of the
    // method.
    addItem(item.get());
}

void GNMenu::addItemWithTitleAndKeyEquivalent(GNString* title, GNString* actionName, GNString* keyEquivalent)
{
    addItemWithTitle(title, actionName, keyEquivalent, nullptr);
}

void GNMenu::addItemWithTitleAndAction(GNString* title, GNString* actionName)
{
    addItemWithTitle(title, actionName, nullptr, nullptr);
}

void GNMenu::addSeparatorItem()
{
    GN_ASSERT_TEXT(_items, "_items");
    GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
    item->setIsSeparatorItem(true);
    _items->addObject(item.get());
    item->setMenu(this);
}

void GNMenu::removeItem(GNMenuItem* item)
{
    GN_ASSERT_TEXT(_items, "_items");
    GN_ASSERT_TEXT(item, "item");
    // Membership goes by identity: an equal but different item raises.
    GN_ASSERT_TEXT(_items->containsObjectIdenticalTo(item), "_items->containsObject(item)");
    GN_ASSERT_TEXT(_private, "_private");
    // The list may hold the last reference, and the item is still needed below to clear its menu.
    GNRef<GNMenuItem> keep(item);
    _items->removeObjectAtIndex(_items->getIndexOfObjectIdenticalTo(item));
    item->setMenu(nullptr);
    redrawMenuBar();
}

void GNMenu::removeAllItems()
{
    // Going through removeItem clears each item's link to the menu. On the menu bar this redraws
    // once per item, so three items mean three redraws.
    while (_items->getCount() > 0)
        removeItem(static_cast<GNMenuItem*>(_items->getLastObject()));
}

int32_t GNMenu::getNumberOfItems()
{
    return _items->getCount();
}

GNMenuItem* GNMenu::getItemAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < _items->getCount(), "index < _items->getCount()");
    return static_cast<GNMenuItem*>(_items->getObjectAtIndex(index));
}

GNMenuItem* GNMenu::getLastItem()
{
    return static_cast<GNMenuItem*>(_items->getLastObject());
}

int32_t GNMenu::getIndexOfItem(GNMenuItem* item)
{
    return _items->getIndexOfObjectIdenticalTo(item);
}

GNMenuItem* GNMenu::getItemWithTitle(GNString* title)
{
    if (!title)
        return nullptr;
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNMenuItem*>(_items->getObjectAtIndex(i));
        // Items without a title are passed over, as getTitle may answer null.
        if (item->getTitle() && item->getTitle()->isEqual(title))
            return item;
    }
    return nullptr;
}

GNMenuItem* GNMenu::findItemWithActionName(GNString* actionName)
{
    if (!actionName)
        return nullptr;
    for (int32_t i = _items->getCount() - 1; i >= 0; --i) {
        auto* item = static_cast<GNMenuItem*>(_items->getObjectAtIndex(i));
        // The submenu is searched before the item's own action name is compared, so when both
        // match, the item inside the submenu wins.
        if (item->hasSubmenu()) {
            if (GNMenuItem* found = item->getSubmenu()->findItemWithActionName(actionName))
                return found;
        }
        if (item->getActionName() && item->getActionName()->isEqual(actionName))
            return item;
    }
    return nullptr;
}

GNMenuItem* GNMenu::findItemWithCommandIdentifier(int32_t commandIdentifier)
{
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNMenuItem*>(_items->getObjectAtIndex(i));
        // Here the item itself is compared before its submenu, and the search runs forward, the
        // reverse of findItemWithActionName. With duplicate identifiers the first one from the top
        // is found.
        if (item->getCommandIdentifier() == commandIdentifier)
            return item;
        if (item->hasSubmenu()) {
            if (GNMenuItem* found = item->getSubmenu()->findItemWithCommandIdentifier(commandIdentifier))
                return found;
        }
    }
    return nullptr;
}

bool GNMenu::hasSubmenus()
{
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        if (static_cast<GNMenuItem*>(_items->getObjectAtIndex(i))->hasSubmenu())
            return true;
    }
    return false;
}

// --- State ------------------------------------------------------------------------

void GNMenu::setItemChecked(GNMenuItem* item, bool flag)
{
    GN_ASSERT_TEXT(item, "item != 0");
    // An item that belongs to another menu is silently left as it is.
    if (_items->containsObjectIdenticalTo(item))
        item->setIsChecked(flag);
}

void GNMenu::setChosenItem(GNMenuItem* item)
{
    _chosenItem = item;
}

GNMenuItem* GNMenu::getChosenItem()
{
    return _chosenItem;
}

void GNMenu::update()
{
    if (!_autoenablesItems)
        return;
    for (int32_t i = _items->getCount() - 1; i >= 0; --i)
        static_cast<GNMenuItem*>(_items->getObjectAtIndex(i))->update();
}

void GNMenu::refreshItems()
{
    redrawMenuBar();
}

// --- Pop-ups ----------------------------------------------------------------------

void GNMenu::popUpMenu(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight,
    GNMenuView* parentMenuView, GNFont* font, int32_t drawingValue, GNObject* sender, int32_t direction,
    GNStorage* indexPath)
{
    if (getNumberOfItems() == 0)
        return;
    // An action run during tracking may drop the last outside reference to the menu. The early
    // return above comes before this retain; any return added further down would have to balance
    // it.
    retain();  // autoreleased once the pop-up is over
    _isPoppedUp = true;
    update();
    // Cleared so that a dismissal without a choice is not mistaken for the previous pop-up's
    // choice.
    _chosenItem.reset();
    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNRef<GNFont> usedFont(font ? font : appearance->getSystemFont());

    GNRect rect { { std::floor(location.x), std::floor(location.y) }, { minimumWidth, 0 } };
    bool anyChecked = false;
    // Needs a pass of its own: a single checked item changes how every item is measured, so the
    // answer must be known before the first measurement.
    for (int32_t i = 0; i < _items->getCount(); ++i)
        anyChecked = anyChecked || static_cast<GNMenuItem*>(_items->getObjectAtIndex(i))->isChecked();
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNMenuItem*>(_items->getObjectAtIndex(i));
        GNSize size = appearance->getMenuItemSize(GNWindowsGetMenuItemText(item), usedFont, anyChecked);
        // Rounds fractions up to whole units, so text is not cut off: 52.3 becomes 53, while 52
        // stays 52.
        rect.size.width = std::max(rect.size.width, std::trunc(size.width + 0.99f));
        // At this point the height is the sum of the items above the selected one, and moving up
        // by it puts that item at the location. With items 20 high, index 2 and y 300, the menu
        // starts at 260. An index of -1 matches no item, so nothing moves.
        if (i == selectedIndex)
            rect.origin.y -= rect.size.height;
        rect.size.height += size.height;
    }
    // Applied only after the loop, because starting from the minimum height would spoil the shift
    // for the selected item.
    rect.size.height = std::max(rect.size.height, minimumHeight);
    // Opening to the left puts the menu's right edge at the location, which needs the final width:
    // x 500 and width 120 give 380.
    if (parentMenuView && direction == 2)
        rect.origin.x -= rect.size.width;

    GNRef<GNMenuView> view = GNMenuView::allocAndInit();
    view->setMenu(this);
    view->setHighlightedIndex(selectedIndex);
    view->setFont(usedFont);
    view->setTextInset(drawingValue);
    view->setSender(sender);
    view->setDirection(direction);
    view->setParentView(parentMenuView);
    view->setHasCheckMarks(anyChecked);
    view->setChoicePath(indexPath);
    // The view fills the window from its origin; the place on the screen is set through the
    // window's content frame below.
    view->setFrame(0, 0, rect.size.width, rect.size.height);

    GNRef<GNWindow> window = GNWindow::allocAndInit();
    window->createNativeWindowWithStyleMask(GNWindowStylePanel);
    window->setTitle(GNString::createWithCString("Menu"));
    window->setContentFrame(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    window->addView(view);
    window->makeKeyAndOrderFront();

    if (parentMenuView) {
        // Read back after the window is shown, since a left edge that differs from the requested
        // one is how the code notices that the menu was moved.
        GNRect frame = window->getFrame();
        GNWindow* parentWindow = parentMenuView->findWindow();
        if (parentWindow && frame.origin.x != rect.origin.x) {
            // The screen's edge pushed the menu: it opens on the other side
            // of its parent, and so do its own submenus.
            GNRect parentFrame = parentWindow->getFrame();
            float x = frame.origin.x;
            if (direction == 3) {
                view->setDirection(2);
                // Puts the menu's right edge against the parent's left edge: a parent at 700 and a
                // menu 150 wide give 550.
                x = parentFrame.origin.x - frame.size.width;
            } else if (direction == 2) {
                view->setDirection(3);
                x = parentFrame.origin.x + parentFrame.size.width;
            }
            window->setContentOrigin(x, frame.origin.y);
            // The new side may lack room as well, so the window is finally kept within the
            // parent's screen.
            GNRect area = parentWindow->getScreenFrame();
            window->constrainFrameToRect(area.origin.x, area.origin.y, area.size.width, area.size.height);
        }
    }

    // Tracks the menu and returns only after it is dismissed, so everything below is cleanup.
    view->handleEvent(nullptr);

    _isPoppedUp = false;
    // The window and the view, which was given this menu, go before the menu gives up its own
    // reference.
    window.reset();
    view.reset();
    usedFont.reset();
    // Balances the retain above. Autoreleasing leaves the menu alive for a caller that reads
    // getChosenItem right after the pop-up.
    autorelease();
}

void GNMenu::popUpMenuAtLocation(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight,
    GNMenuView* parentMenuView, GNFont* font, int32_t drawingValue, GNObject* sender)
{
    popUpMenu(location, selectedIndex, minimumWidth, minimumHeight, parentMenuView, font, drawingValue, sender, 3,
        nullptr);
}

void GNMenu::popUpMenuAtPoint(GNPoint location, int32_t selectedIndex, float minimumWidth, float minimumHeight)
{
    // Without a parent view, the step that moves the menu to the parent's other side is skipped.
    popUpMenu(location, selectedIndex, minimumWidth, minimumHeight, nullptr, nullptr, 255, nullptr, 3, nullptr);
}

// --- Localisation and coding -------------------------------------------------------------

void GNMenu::localize(GNLocale* locale, GNString* table)
{
    // The menu's own table takes precedence over the one passed in, and the items receive
    // whichever was picked. Without an item list the loop starts at -1 and does nothing.
    GNString* used = _localizationHint ? _localizationHint.get() : table;
    for (int32_t i = _items ? _items->getCount() - 1 : -1; i >= 0; --i)
        static_cast<GNMenuItem*>(_items->getObjectAtIndex(i))->localize(locale, used);
}

void GNMenu::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    // A keyed coder carries only what the base class reads; encodeWithCoder makes the same
    // distinction, so the two stay in step.
    if (coder->isKeyedDecoder())
        return;
    if (auto* items = coder->decodeObjectOfClass<GNList>()) {
        // Other methods cast the entries to GNMenuItem without a check, so each one is tested
        // before the list is taken over. A bad entry leaves the present list in place and both
        // flags unread.
        for (int32_t i = 0; i < items->getCount(); ++i)
            if (!dynamic_cast<GNMenuItem*>(items->getObjectAtIndex(i))) {
                coder->setErrorMessage(GNString::createWithCString("a menu holds an object that is no item"));
                return;
            }
        _items = items;
    }
    // Values without keys are told apart by position alone, so the reads have to follow the order
    // in which encodeWithCoder writes them.
    _autoenablesItems = coder->decodeBool();
    _isMenuBar = coder->decodeBool();
}

void GNMenu::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // Items, autoenabling, then the menu-bar flag: changing this order or adding a value needs the
    // same change in initWithCoder.
    coder->encodeObject(_items);
    coder->encodeBool(_autoenablesItems);
    coder->encodeBool(_isMenuBar);
}
