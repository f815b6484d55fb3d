/*
 * Keeps a menu, a selected index and a shown title in step. Item changes go to the menu and then
 * through synchronizeTitle, which takes the title again from the index; a selection by index goes
 * through selectItemAtIndex, one by title through setStringValue. A click or an opening key leads
 * to popUpMenu, which marks the items with one action name; performAction turns that action into
 * an index, selects it and sends the button's own action. After disconnect the menu is null and
 * the button counts no items.
 */
#include "GNUserInterface/GNPopUpButton.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"

#include <algorithm>

GN_DEFINE_CLASS(GNPopUpButton, GNButton)
{
    // The index is declared here but is not handed on by encodeWithCoder, so awakeFromCoder must
    // cope with a selection that is present and with one that is not.
    declaration.toOneRelationship("_menu", &GNPopUpButton::_menu, "GNMenu")
        .attribute("_selectedIndex", &GNPopUpButton::_selectedIndex);
}

namespace {

// Marks an action as coming from one of this button's items. insertItemWithTitleAtIndex and
// popUpMenu set it, performAction and validateAction look for it.
constexpr const char* kItemAction = "GNPopUpButtonAction";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNPopUpButton::GNPopUpButton()
{
    _textAlignment = 0;
}

GNPopUpButton::~GNPopUpButton() = default;

void GNPopUpButton::initObject()
{
    GNButton::initObject();
    takeNewMenu();
    _selectedIndex = -1;
    _controlType = GNControlTypePopUpButton;
}

void GNPopUpButton::releaseObjects()
{
    _menu.reset();
    _itemImages.reset();
    GNButton::releaseObjects();
}

void GNPopUpButton::takeNewMenu()
{
    // The local owner gives up its reference at the end of the method; the one taken by _menu
    // keeps the menu alive.
    GNOwned<GNMenu> menu = GNMenu::allocAndInit();
    menu->setAutoenablesItems(false);
    _menu = menu.get();
}

// --- Items ---------------------------------------------------------------------------------

int32_t GNPopUpButton::getItemCount()
{
    return _menu ? _menu->getNumberOfItems() : 0;
}

GNMenuItem* GNPopUpButton::getItemAtIndex(int32_t index)
{
    return _menu ? _menu->getItemAtIndex(index) : nullptr;
}

GNString* GNPopUpButton::getItemTitleAtIndex(int32_t index)
{
    GNMenuItem* item = getItemAtIndex(index);
    return item ? item->getTitle() : nullptr;
}

void GNPopUpButton::setEnabledOfItemAtIndex(int32_t index, bool flag)
{
    if (!_menu)
        return;
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < getItemCount(), "index < getItemCount()");
    _menu->getItemAtIndex(index)->setIsEnabled(flag);
}

void GNPopUpButton::insertItemWithTitleAtIndex(GNString* title, int32_t index)
{
    // Null is accepted because addItemsWithTitles passes it for an entry that is no string. Such
    // an entry still gets an item, with an empty title, so item indices stay equal to list
    // indices.
    if (!title)
        title = GNString::getEmptyString();
    if (!_menu)
        return;
    // With three items, 9 becomes 3 and appends, and -2 becomes 0 and inserts at the front.
    index = std::clamp(index, 0, getItemCount());
    GNOwned<GNMenuItem> item = GNMenuItem::allocAndInit();
    item->setTitle(title);
    item->setActionName(str(kItemAction));
    _menu->insertItemAtIndex(item.get(), index);
    synchronizeTitle();
}

void GNPopUpButton::addItemWithTitle(GNString* title)
{
    insertItemWithTitleAtIndex(title, getItemCount());
}

void GNPopUpButton::addItemsWithTitles(GNList* stringList)
{
    GN_ASSERT_TEXT(stringList, "stringList != 0");
    // The selected index outlives the removal. With index 2 selected, the old title stays while
    // the first two new items go in, and the third insertion replaces it with the new item's
    // title.
    removeAllItems();
    for (int32_t i = 0; i < stringList->getCount(); ++i)
        addItemWithTitle(dynamic_cast<GNString*>(stringList->getObjectAtIndex(i)));
}

void GNPopUpButton::removeItemAtIndex(int32_t index)
{
    if (!_menu)
        return;
    GN_ASSERT_TEXT(index >= 0, "index >= 0");
    GN_ASSERT_TEXT(index < getItemCount(), "index < getItemCount()");
    _menu->removeItem(_menu->getItemAtIndex(index));
    synchronizeTitle();
}

void GNPopUpButton::removeAllItems()
{
    if (!_menu)
        return;
    // The open menu's view still draws and tracks its items.
    if (_menu->isPoppedUp())
        takeNewMenu();
    else
        _menu->removeAllItems();
    synchronizeTitle();
}

void GNPopUpButton::setMenu(GNMenu* menu)
{
    GN_ASSERT_TEXT(menu, "menu");
    // Setting the same menu again changes neither its items nor the title.
    if (menu == _menu.get())
        return;
    _menu = menu;
    adoptMenu();
    synchronizeTitle();
}

void GNPopUpButton::adoptMenu()
{
    // Turned off so that the state given by setEnabledOfItemAtIndex stands. The action names are
    // not touched here; popUpMenu sets them on each opening.
    _menu->setAutoenablesItems(false);
    for (int32_t i = 0; i < _menu->getNumberOfItems(); ++i)
        _menu->getItemAtIndex(i)->setResponder(nullptr);
}

GNMenu* GNPopUpButton::getMenu()
{
    return _menu;
}

// --- Selection -------------------------------------------------------------------------------

void GNPopUpButton::selectItemAtIndex(int32_t index)
{
    if (!_menu)
        return;
    // Stored before any range check, so an index outside the items is kept as given and only the
    // title falls back to the empty string. synchronizeTitle can then find the title once enough
    // items exist.
    _selectedIndex = index;
    // The control's own value follows, so that whoever reads it as a float
    // (a caption, an association) sees the index too.
    _intValue = index;
    _floatValue = static_cast<float>(index);
    if (index >= 0 && index < getItemCount())
        setTitle(getItemTitleAtIndex(index));
    else
        setTitle(GNString::getEmptyString());
    showItemImage();
}

void GNPopUpButton::setItemImages(GNList* images)
{
    _itemImages = images;
    showItemImage();
    setNeedsDisplay();
}

void GNPopUpButton::showItemImage()
{
    // Without a list the button's image is left alone, so an image set directly on the button is
    // not cleared by a change of selection.
    if (!_itemImages)
        return;
    // The image list may be shorter than the menu: with two images, selecting item 2 gives a null
    // image, and drawRect then passes false for drawing one.
    GNImage* image = _selectedIndex >= 0 && _selectedIndex < _itemImages->getCount()
        ? dynamic_cast<GNImage*>(_itemImages->getObjectAtIndex(_selectedIndex))
        : nullptr;
    setImage(image);
}

// Called after items come or go. The index itself is not shifted, so the title is that of
// whichever item now stands there: with index 1 selected in A, B, inserting C at 0 makes the title
// A.
void GNPopUpButton::synchronizeTitle()
{
    if (_selectedIndex < 0) {
        _selectedIndex = -1;
        setTitle(GNString::getEmptyString());
        showItemImage();
        return;
    }
    // An index past the end is left waiting, since the items may be in the middle of being
    // refilled.
    if (_selectedIndex >= getItemCount())
        return;
    GNString* title = getItemTitleAtIndex(_selectedIndex);
    GNString* shown = getTitle();
    // The title is set only when it differs. The pointer test comes first and also covers two
    // nulls; the text is compared only when both strings exist.
    if (!(title == shown || (title && shown && title->isEqual(shown))))
        setTitle(title);
    showItemImage();
}

void GNPopUpButton::setIntValue(int32_t value)
{
    if (!_menu)
        return;
    // One index names an item of the top menu only and could not tell which item of a submenu is
    // meant.
    GN_ASSERT_TEXT(!_menu->hasSubmenus(), "_menu->hasSubmenu() == 0");
    selectItemAtIndex(value);
}

int32_t GNPopUpButton::getIntValue()
{
    // Unlike setIntValue, which returns quietly without a menu, reading the index requires one.
    GN_ASSERT_TEXT(_menu, "_menu");
    GN_ASSERT_TEXT(!_menu->hasSubmenus(), "_menu->hasSubmenu() == 0");
    return _selectedIndex;
}

void GNPopUpButton::setStringValue(GNString* value)
{
    GNControl::setStringValue(value);
    // Cleared before the search, so a null string or one that matches no title ends as no
    // selection. Among items with equal titles the lowest index wins.
    _selectedIndex = -1;
    for (int32_t i = 0; value && i < getItemCount(); ++i) {
        GNString* title = getItemTitleAtIndex(i);
        if (title && title->isEqual(value)) {
            _selectedIndex = i;
            break;
        }
    }
    showItemImage();
}

void GNPopUpButton::setObjectValue(GNObject* value)
{
    if (!value)
        return;
    // The class name is tested first because the static_cast below checks nothing itself.
    if (value->isMemberOfClassWithName("GNNumber")) {
        setIntValue(static_cast<GNNumber*>(value)->getIntValue());
    } else if (value->isMemberOfClassWithName("GNString")) {
        setStringValue(static_cast<GNString*>(value));
    } else {
        // A value from a binding that is of neither kind changes nothing: the
        // program goes on with the selection it had.
        GNClassDescription* description = value->getClassDescription();
        GNString* className = description ? description->getClassname() : nullptr;
        // The name falls back to an empty string because %s must not be given a null pointer.
        GNLog("Cannot set %s as an GNPopUpButtons object value.", className ? className->getCString() : "");
    }
}

void GNPopUpButton::popUpMenu()
{
    if (!_menu)
        return;
    GNRect bounds = getBounds();
    // A button outside any root view has no screen position to convert to, so its own origin is
    // used as it is.
    GNPoint location = getRootView() ? convertPointToScreen(bounds.origin) : bounds.origin;
    // Set on every opening, because items of a menu given through setMenu or read from an archive
    // may carry other action names, and performAction would pass their choices to the base class.
    for (int32_t i = 0; i < getItemCount(); ++i)
        _menu->getItemAtIndex(i)->setActionName(str(kItemAction));
    // Holds the open menu for the length of the call: removeAllItems, setMenu or disconnect may
    // drop the button's own reference while it is showing.
    GNRef<GNMenu> menu(_menu.get());
    menu->popUpMenuAtLocation(location, _selectedIndex, bounds.size.width - bounds.size.height, bounds.size.height,
        nullptr, nullptr, 0, this);
}

// --- Actions and events ------------------------------------------------------------------------

void GNPopUpButton::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kItemAction)) {
        GNButton::performAction(action);
        return;
    }
    GNMenuItem* item = action->getMenuItem();
    GNMenu* menu = item ? item->getMenu() : nullptr;
    // The index is looked up in the item's own menu; an action without an item, or an item without
    // a menu, gives -1.
    int32_t index = menu ? menu->getIndexOfItem(item) : -1;
    if (index == _selectedIndex)
        return;
    // Selecting comes before sending, so a receiver that asks for getIntValue, as
    // GNPopUpButtonAssoc does, gets the new index.
    selectItemAtIndex(index);
    sendAction();
}

bool GNPopUpButton::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString(kItemAction))
        return true;
    return GNButton::validateAction(actionName);
}

bool GNPopUpButton::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    if (event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        // A click on a disabled button counts as handled, so it opens nothing and is not offered
        // further.
        if (!isEnabled())
            return true;
        // The button must outlive popUpMenu, since the action sent for a choice may release its
        // last other reference.
        GNRef<GNPopUpButton> keep(this);
        if (acceptsFirstResponder())
            focus();
        popUpMenu();
        return true;
    }
    if (isMenuOpeningKey(event)) {
        GNRef<GNPopUpButton> keep(this);
        popUpMenu();
        return true;
    }
    // Of the remaining events only the Tab key reaches the base class; the rest are reported as
    // not handled.
    if (isTabKey(event))
        return GNButton::handleEvent(event);
    return false;
}

// --- Drawing and sizes -------------------------------------------------------------------------

void GNPopUpButton::drawRect(GNRect)
{
    if (_isBordered) {
        // The last argument is true only when item images are in use and the selected item has
        // one; an image set on the button without a list does not count.
        drawButton(GNControlTypePopUpButton, 0, _itemImages && getImage());
        return;
    }
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    // The title in plain black with two small arrows, up and down, after it.
    GNRect bounds = getBounds();
    GNFont* font = look->getSystemFont();
    context->setColor(look->getBlackColor());
    context->setFont(font);
    GNString* title = getTitle();
    if (title)
        context->drawStringInRect(title, bounds, 0);
    // The arrows stand 5 past the title's width: a title 40 wide puts them at 45. In bounds from 0
    // with height 20 the middle is 10, and the arrows are placed at 9 and 11.
    float x = (title && font ? font->getSizeOfString(title).width : 0) + 5.0f;
    float middle = bounds.origin.y + bounds.size.height / 2;
    GNAppearance::fillArrowInContext(context, 0, GNPoint { x, middle - 1.0f }, 3.0f);
    GNAppearance::fillArrowInContext(context, 1, GNPoint { x, middle + 1.0f }, 3.0f);
}

GNSize GNPopUpButton::getFittingSize()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNSize largest {};
    for (int32_t i = 0; look && i < getItemCount(); ++i) {
        // Width and height are maximised apart and may come from different items: sizes 40 by 12
        // and 60 by 10 give 70 by 15. No items, or no appearance, gives a zero size.
        GNSize size = look->getMenuItemSize(getItemTitleAtIndex(i), getEffectiveFont(), false);
        largest.width = std::max(largest.width, size.width + 10);
        largest.height = std::max(largest.height, size.height + 3);
    }
    return largest;
}

GNSize GNPopUpButton::computeFittingSize()
{
    if (_isBordered)
        return getFittingSize();
    GNFont* font = getEffectiveFont();
    GNSize size = font && getTitle() ? font->getSizeOfString(getTitle()) : GNSize {};
    // Leaves room for the two arrows that drawRect places after a title without a border.
    size.width += 10;
    return size;
}

// --- Life, localisation and coding ------------------------------------------------------------

void GNPopUpButton::localize(GNLocale* locale)
{
    if (_menu)
        _menu->localize(locale, nullptr);
    GNButton::localize(locale);
}

void GNPopUpButton::disconnect()
{
    // From here on selecting, inserting and opening do nothing, while getIntValue asserts.
    _menu.reset();
    GNButton::disconnect();
}

void GNPopUpButton::awakeFromCoder(GNObject* coder)
{
    GNButton::awakeFromCoder(coder);
    // A menu read from an archive is taken over as setMenu takes one: its
    // items would otherwise be greyed by its own enabling, which knows
    // nothing of the button.
    if (!_menu)
        return;
    adoptMenu();
    // The binary form keeps the title but not the selection: the item of
    // that title is the selected one again.
    if (_selectedIndex < 0 && getTitle())
        setStringValue(getTitle());
    else
        synchronizeTitle();
}

void GNPopUpButton::encodeWithCoder(GNCoder* coder)
{
    // Only the menu is handed over here; the selected index is found again from the title in
    // awakeFromCoder.
    encodeWithMenu(coder, _menu);
}

void GNPopUpButton::initWithCoder(GNCoder* coder)
{
    decodeWithMenu(coder, _menu);
}
