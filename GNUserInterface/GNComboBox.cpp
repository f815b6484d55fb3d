/*
 * Keeps a list of items, a separate list of the selected ones and the field's text in step. Menu
 * choices arrive in performAction and typed text in finishEditing; both change the selection or
 * the title according to _mode. In the modes with a selection the title is derived from the
 * selected items, so code that changes the selection has to set the title as well. Items are
 * matched to text by title, but membership in the selection is tested by object identity. The
 * lists are made in initObject or initWithCoder, and most methods rely on them being there.
 */
#include "GNUserInterface/GNComboBox.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNComboBoxItem.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextMultiWordAutoCompleter.h"
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"

#include <string_view>

GN_DEFINE_CLASS(GNComboBox, GNTextField)
{
    // The selected items are not declared here; in this class the binary branch of encodeWithCoder
    // writes them.
    declaration.toManyRelationship("_items", &GNComboBox::_items, "GNComboBoxItem")
        .attribute("_mode", &GNComboBox::_mode)
        .attribute("_autoCompletionEnabled", &GNComboBox::_autoCompletionEnabled)
        .attribute("_separator", &GNComboBox::_separator, "GNString");
}

namespace {

// Links three places: createItemsMenu gives this name to its menu items, performAction recognises
// a choice by it and validateAction accepts it.
constexpr const char* kMenuAction = "GNComboBoxMenuAction";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

GNComboBox::GNComboBox()
{
    _controlType = GNControlTypeComboBox;
}

GNComboBox::~GNComboBox() = default;

void GNComboBox::initObject()
{
    GNTextField::initObject();
    // The constructor leaves both lists null, and the item and selection methods assert on them,
    // so they have to exist before the first item is added.
    _items = GNList::allocAndInit();
    _selectedItems = GNList::allocAndInit();
    _separator = str(", ");
    _autoCompletionEnabled = true;
}

void GNComboBox::releaseObjects()
{
    _separator.reset();
    _selectedItems.reset();
    _items.reset();
    GNTextField::releaseObjects();
}

void GNComboBox::setAutoCompletionEnabled(bool flag)
{
    // Sent before the store, while the field still holds the old value; swapping the two lines
    // would lose that value for an undo.
    notifyWillSetRelationshipForKey(GNNumber::createWithBool(flag), str("autoCompletionEnabled"));
    _autoCompletionEnabled = flag;
}

GNPerformResult GNComboBox::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    // A null selector is compared as an empty string, because a string_view must not be built from
    // null. The new flag is read as a bool from argument 1, and the answer is 0.
    if (std::string_view(selector ? selector : "") == "_editAutoCompletionEnabled") {
        setAutoCompletionEnabled(
            *static_cast<const bool*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("bool", 1, arguments)));
        return GNPerformResult::handledWithAnswer(0);
    }
    return GNTextField::performSelectorWithArguments(selector, arguments);
}

// --- Items --------------------------------------------------------------------------------------

void GNComboBox::addItem(GNComboBoxItem* item)
{
    GN_ASSERT_TEXT(_items, "_items");
    GN_ASSERT_TEXT(item, "item");
    _items->addObject(item);
    // A completer made by getAutoCompleter was given the titles as they were then. Dropping it
    // makes the next request build one that includes this item.
    dropMadeCompleter();
}

void GNComboBox::removeAllItems()
{
    GN_ASSERT_TEXT(_items, "_items");
    // The selected items and the text stay untouched here, so a caller that refills the box should
    // set the selection again afterwards.
    _items->removeAllObjects();
    dropMadeCompleter();
}

void GNComboBox::dropMadeCompleter()
{
    // Removes the field's completer if it is the one made here; a completer set from outside
    // stays. The base class getter is called on purpose, since this class's override would make a
    // new completer just to compare it.
    GNTextAutoCompleter* made = _madeCompleter.get();
    if (made && GNTextField::getAutoCompleter() == made)
        setAutoCompleter(nullptr);
    _madeCompleter = nullptr;
}

void GNComboBox::setItemTitles(GNList* titles)
{
    removeAllItems();
    for (int32_t i = 0; titles && i < titles->getCount(); ++i)
        addItem(GNComboBoxItem::createWithTitle(static_cast<GNString*>(titles->getObjectAtIndex(i))));
}

GNList* GNComboBox::getItems()
{
    return _items;
}

GNList* GNComboBox::getItemTitles()
{
    GN_ASSERT_TEXT(_items, "_items");
    GNList* titles = GNList::create();
    for (int32_t i = 0; i < _items->getCount(); ++i)
        titles->addObject(static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(i))->getTitle());
    return titles;
}

GNString* GNComboBox::getItemTitleAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_items, "_items");
    return static_cast<GNComboBoxItem*>(_items->getObjectAtIndexChecked(index))->getTitle();
}

GNComboBoxItem* GNComboBox::getItemWithTitle(GNString* title)
{
    GN_ASSERT_TEXT(_items, "_items");
    for (int32_t i = 0; title && i < _items->getCount(); ++i) {
        auto* item = static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(i));
        // With duplicate titles the first one in item order is found. A null title ends the loop
        // at once and gives null.
        if (item->getTitle()->isEqual(title))
            return item;
    }
    return nullptr;
}

GNComboBoxItem* GNComboBox::getItemWithIdentifier(GNObject* identifier)
{
    GN_ASSERT_TEXT(_items, "_items");
    for (int32_t i = 0; identifier && i < _items->getCount(); ++i) {
        auto* item = static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(i));
        // Items without an identifier are skipped. Identifiers are compared with isEqual, so an
        // equal object finds the item even if it is not the same instance.
        if (item->getIdentifier() && item->getIdentifier()->isEqual(identifier))
            return item;
    }
    return nullptr;
}

void GNComboBox::setSeparator(GNString* separator)
{
    GN_ASSERT_TEXT(separator, "kommaSpace");
    // The text is not joined again here; the new separator takes effect the next time titles are
    // joined or text is split.
    _separator = separator;
}

// --- Selection ------------------------------------------------------------------------------------

GNList* GNComboBox::getSelectedItems()
{
    return _selectedItems;
}

GNComboBoxItem* GNComboBox::getSelectedItem()
{
    GN_ASSERT_TEXT(_selectedItems, "_selectedItems");
    // Null stands for two cases, nothing selected and several selected. Callers that must tell
    // them apart need getSelectedItems.
    return _selectedItems->getCount() == 1 ? static_cast<GNComboBoxItem*>(_selectedItems->getObjectAtIndex(0))
                                           : nullptr;
}

int32_t GNComboBox::getIndexOfSelectedItem()
{
    GNComboBoxItem* item = getSelectedItem();
    return item ? _items->getIndexOfObjectIdenticalTo(item) : -1;
}

GNObject* GNComboBox::getSelectedItemIdentifier()
{
    GNComboBoxItem* item = getSelectedItem();
    return item ? item->getIdentifier() : nullptr;
}

GNList* GNComboBox::getSelectedItemIdentifiers()
{
    GN_ASSERT_TEXT(_selectedItems, "_selectedItems");
    GNList* identifiers = GNList::create();
    for (int32_t i = 0; i < _selectedItems->getCount(); ++i)
        if (GNObject* identifier = static_cast<GNComboBoxItem*>(_selectedItems->getObjectAtIndex(i))->getIdentifier())
            identifiers->addObject(identifier);
    // No identifiers gives null, not an empty list, and GNComboBoxAssoc passes that null on as the
    // new value of its "values" aspect.
    return identifiers->getCount() > 0 ? identifiers : nullptr;
}

void GNComboBox::selectItem(GNComboBoxItem* selectedItem)
{
    GN_ASSERT_TEXT(_items, "_items");
    GN_ASSERT_TEXT(_selectedItems, "_selectedItems");
    // The null test comes first because getSelectedItem also returns null when several items are
    // selected, and selectItem(nullptr) must still empty those. An item that is already the only
    // selected one leaves the title untouched.
    if (selectedItem && getSelectedItem() == selectedItem)
        return;
    if (selectedItem)
        GN_ASSERT_TEXT(_items->containsObject(selectedItem), "_items->containsObject(selectedItem)");
    // The selection emptied below may be one of the item's owners, so the item is held until it
    // has been added again.
    GNRef<GNComboBoxItem> keep(selectedItem);
    _selectedItems->removeAllObjects();
    if (!selectedItem) {
        setTitle(GNString::getEmptyString());
        return;
    }
    _selectedItems->addObject(selectedItem);
    setTitle(selectedItem->getTitle());
}

void GNComboBox::selectItemAtIndex(int32_t index)
{
    GN_ASSERT_TEXT(_items, "_items");
    // An index outside the list becomes null, which clears the selection and the text. With three
    // items, 2 selects the last one, while 3 and -1 clear.
    selectItem(index >= 0 && index < _items->getCount() ? static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(index))
                                                        : nullptr);
}

void GNComboBox::selectItemWithIdentifier(GNObject* identifier)
{
    // An identifier that no item has gives null here and so clears the selection.
    selectItem(getItemWithIdentifier(identifier));
}

void GNComboBox::selectItems(GNList* items)
{
    GN_ASSERT_TEXT(_selectedItems, "_selectedItems");
    GNRef<GNList> keep(items);
    _selectedItems->removeAllObjects();
    if (items)
        _selectedItems->addObjectsFromList(items);
    // The title comes from a walk over _items, so a listed object that is not one of the box's
    // items adds nothing to the text.
    setTitle(getJoinedTitlesOfSelection());
}

void GNComboBox::selectItemsWithIdentifiers(GNList* identifiers)
{
    // Null leaves the selection as it is, whereas an empty list goes on to selectItems and clears
    // it. Identifiers without an item are dropped.
    if (!identifiers)
        return;
    GNList* items = GNList::create();
    for (int32_t i = 0; i < identifiers->getCount(); ++i)
        if (GNComboBoxItem* item = getItemWithIdentifier(identifiers->getObjectAtIndex(i)))
            items->addObject(item);
    selectItems(items);
}

GNString* GNComboBox::getJoinedTitlesOfSelection()
{
    GNList* titles = GNList::create();
    // Walking the items instead of the selection gives item order, whatever the order of choosing.
    // With the items Red, Green and Blue, choosing Blue and then Red gives "Red, Blue".
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(i));
        if (_selectedItems->containsObjectIdenticalTo(item))
            titles->addObject(item->getTitle());
    }
    return GNString::createWithComponentsJoinedByString(titles, _separator);
}

GNList* GNComboBox::getItemsForText(GNString* text)
{
    GNList* items = GNList::create();
    if (!text)
        return items;
    GNString* whitespace = GNString::getWhitespaceCharacters();
    // The separator is trimmed so that spacing in typed text does not matter: ", " becomes ",",
    // and "Red,Blue" splits like "Red, Blue". If nothing remains after trimming, the whole text
    // counts as one title.
    GNString* separator = _separator ? _separator->getStringByTrimmingCharacters(whitespace) : nullptr;
    GNList* parts = separator && separator->getLength() > 0 ? text->getComponentsSeparatedByString(separator)
                                                            : GNList::createWithObjects(text);
    for (int32_t i = 0; i < parts->getCount(); ++i) {
        GNString* part = static_cast<GNString*>(parts->getObjectAtIndex(i))->getStringByTrimmingCharacters(whitespace);
        // Parts without a matching item are left out. With the items Red and Blue, "Blue,
        // Pink,Red" gives Blue and Red, in the order of the text.
        if (GNComboBoxItem* item = getItemWithTitle(part))
            items->addObject(item);
    }
    return items;
}

// --- The text field's operations ---------------------------------------------------------------

void GNComboBox::setStringValue(GNString* value)
{
    bool empty = !value || value->getLength() == 0;
    switch (_mode) {
    case ModeFreeText:
        // Free text leaves the selected items alone; only the title changes.
        setTitle(value);
        break;
    case ModeSingle:
    case ModeSingleCompleting: {
        if (empty) {
            selectItem(nullptr);
            break;
        }
        GNList* found = getItemsForText(value);
        // Text that matches no item, or more than one, changes neither the selection nor the
        // title.
        if (found->getCount() == 1)
            selectItem(static_cast<GNComboBoxItem*>(found->getObjectAtIndex(0)));
        break;
    }
    case ModeMultiple:
        // Since selectItems builds the title again from the matched items, typed words that match
        // no item disappear from the text.
        selectItems(empty ? nullptr : getItemsForText(value));
        break;
    default:
        break;
    }
}

GNTextAutoCompleter* GNComboBox::getAutoCompleter()
{
    // Finds a completer set from outside as well as one made here earlier, so a new one is made
    // only when the field has none.
    if (GNTextAutoCompleter* completer = GNTextField::getAutoCompleter())
        return completer;
    GNTextAutoCompleter* made = nullptr;
    if (_mode == ModeSingleCompleting)
        made = GNTextSingleWordAutoCompleter::createWithCompletions(getItemTitles());
    else if (_mode == ModeMultiple)
        made = GNTextMultiWordAutoCompleter::createWithCompletions(getItemTitles());
    if (made) {
        setAutoCompleter(made);
        // A weak mark of which completer was made here, which dropMadeCompleter needs to tell it
        // from one set by others.
        _madeCompleter = made;
    }
    return made;
}

void GNComboBox::finishEditing(bool forceSend)
{
    GNRef<GNComboBox> keep(this);
    // The title from GNControl is compared with the one this field's getTitle answers; a
    // difference, or null on either side, forces the send. This has to happen before
    // setStringValue, which may replace the title.
    GNString* title = GNControl::getTitle();
    GNString* edited = getTitle();
    if (!title || !edited || !title->isEqual(edited))
        forceSend = true;
    // Matching runs before the text field finishes, so an action sent from there finds the
    // selection already up to date.
    setStringValue(edited ? GNString::createWithString(edited) : nullptr);
    GNTextField::finishEditing(forceSend);
}

GNMenu* GNComboBox::createItemsMenu()
{
    GNMenu* menu = GNMenu::create();
    // Enabling has to follow each item's own flag, set below. validateAction could not decide it,
    // as it accepts the menu action for the box as a whole.
    menu->setAutoenablesItems(false);
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNComboBoxItem*>(_items->getObjectAtIndex(i));
        menu->addItemWithTitle(item->getTitle(), str(kMenuAction), nullptr, this);
        GNMenuItem* menuItem = menu->getLastItem();
        // In free text mode no item is checked, because the text there does not stand for a
        // selection.
        if (_mode >= ModeSingle && _mode <= ModeMultiple)
            menuItem->setIsChecked(_selectedItems->containsObjectIdenticalTo(item));
        menuItem->setIsEnabled(item->isEnabled());
    }
    return menu;
}

void GNComboBox::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kMenuAction)) {
        GNTextField::performAction(action);
        return;
    }
    GNRef<GNComboBox> keep(this);
    // Editing ends before the choice is applied, so that typed text taken over at its end cannot
    // replace the chosen title.
    if (isEditing())
        stopEditing();
    GNMenuItem* menuItem = action->getMenuItem();
    GNString* chosenTitle = menuItem ? menuItem->getTitle() : nullptr;
    // The item is found again by the title of its menu item, so the titles must tell the items
    // apart.
    GNComboBoxItem* item = getItemWithTitle(chosenTitle);
    switch (_mode) {
    case ModeSingle:
    case ModeSingleCompleting:
        if (item)
            selectItem(item);
        break;
    case ModeMultiple:
        if (item) {
            // Choosing toggles: a selected item is taken out, another is added. With Red and Blue
            // selected, choosing Red leaves "Blue" as the text.
            if (_selectedItems->containsObjectIdenticalTo(item))
                _selectedItems->removeObjectIdenticalTo(item);
            else
                _selectedItems->addObject(item);
        }
        setTitle(getJoinedTitlesOfSelection());
        break;
    case ModeFreeText:
        setStringValue(chosenTitle);
        break;
    default:
        break;
    }
    // Sent after the selection and title are final, since the receiver reads them back from the
    // box, as GNComboBoxAssoc does. The reference held above keeps the box alive for focus().
    sendAction();
    focus();
}

bool GNComboBox::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString(kMenuAction))
        return true;
    return GNTextField::validateAction(actionName);
}

bool GNComboBox::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1 && isEnabled()
        && isEditable()) {
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        GNAppearance* look = GNAppearance::getCurrentAppearance();
        GNRect bounds = getBounds();
        // The arrow part is whatever lies outside the look's content rectangle. Without a look the
        // content is the whole bounds, so a click inside them goes to the text field.
        GNRect content = look ? look->getContentRect(GNControlTypeComboBox, bounds) : bounds;
        if (!GNPointInRect(point, content)) {
            GNRef<GNComboBox> keep(this);
            // If the box cannot become first responder, no menu opens, yet the click still counts
            // as handled and does not reach the text field.
            if (makeFirstResponderOfWindow()) {
                GNPoint corner { bounds.origin.x, bounds.origin.y + bounds.size.height };
                GNPoint location = getRootView() ? convertPointToScreen(corner) : corner;
                // The menu comes autoreleased, so it is held for as long as the call that shows it
                // runs.
                GNRef<GNMenu> menu(createItemsMenu());
                menu->popUpMenuAtLocation(location, -1, bounds.size.width, bounds.size.height, nullptr, nullptr, 0,
                    this);
            }
            return true;
        }
    }
    return GNTextField::handleEvent(event);
}

void GNComboBox::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    GNRect bounds = getBounds();
    bool editing = isEditing();
    bool focused = editing && acceptsFirstResponder();
    // The bezel looks enabled only if the box is also editable, while the title below depends on
    // isEnabled alone.
    if (isBordered())
        look->drawControlBezel(context, GNControlTypeComboBox, bounds, 8, 0, isEnabled() && isEditable(), false,
            focused);
    // The title is left out during editing, so that it does not show together with the text being
    // typed.
    if (editing)
        return;
    look->drawControlTitle(context, GNControlTypeComboBox, bounds, getTitle(), getFont(), _textAlignment, isEnabled(),
        false, focused);
}

// --- Archives ---------------------------------------------------------------------------------------

void GNComboBox::encodeWithCoder(GNCoder* coder)
{
    GNTextField::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The values carry no names, so initWithCoder has to read them in exactly this order.
    coder->encodeObject(_items);
    coder->encodeObject(_selectedItems);
    coder->encodeInt(_mode);
    coder->encodeObject(_separator);
    coder->encodeBool(_autoCompletionEnabled);
}

void GNComboBox::initWithCoder(GNCoder* coder)
{
    GNTextField::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    GNList* items = coder->decodeObjectOfClass<GNList>();
    GNList* selected = coder->decodeObjectOfClass<GNList>();
    _items = items ? items : GNList::create();
    // Missing lists become empty ones, as the other methods need them. The selected entries have
    // to be the same objects as those in _items, because checks and joined titles compare by
    // identity.
    _selectedItems = selected ? selected : GNList::create();
    // Taken as stored. A mode outside 0 to 3 falls to the default cases, where text and menu
    // choices change nothing.
    _mode = coder->decodeInt();
    GNString* separator = coder->decodeObjectOfClass<GNString>();
    _separator = separator ? separator : str(", ");
    _autoCompletionEnabled = coder->decodeBool();
}
