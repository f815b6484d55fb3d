/*
 * Completes what is typed in a text view from a list of items and offers the candidates in a
 * floating panel. A key enters through handleKeyDown, which drops the previous matches and sends
 * arrows to the panel and other input to handleTypedString. There the word before the selection
 * plus the new characters is matched as a prefix, and the rest of the best match is inserted
 * selected, so the next character replaces it. Entry points that take a text view store it in
 * _textView first, because the range and panel helpers read it from there. Two display groups tie
 * the panel to this class: one supplies the rows, the other holds the chosen item.
 */
#include "GNUserInterface/GNTextAutoCompleter.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNOutlineViewAssoc.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "GNUserInterface/GNTextAutoCompleterItem.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>

GN_DEFINE_CLASS(GNTextAutoCompleter, GNResponder)
{
    declaration.toManyRelationship("_items", &GNTextAutoCompleter::_items, "GNTextAutoCompleterItem");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

bool isWhitespace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The range without the white space at its start (and at its end).
GNRange trimmed(GNString* text, GNRange range, bool atEnd)
{
    // A location of -1 is how the range methods say "no range"; it passes through untouched, since
    // reading units at it would leave the text.
    if (!text || range.location < 0)
        return range;
    const char16_t* units = text->getCharacters();
    // Location and length move together so that the end of the range stays put: in "a, bc" the
    // range {2, 3} becomes {3, 2}.
    while (range.length > 0 && isWhitespace(units[range.location])) {
        range.location++;
        range.length--;
    }
    while (atEnd && range.length > 0 && isWhitespace(units[range.location + range.length - 1]))
        range.length--;
    return range;
}

GNString* substring(GNString* text, GNRange range)
{
    // Missing text and empty or negative ranges all give the empty string, so callers can use the
    // result without a null check.
    if (!text || range.location < 0 || range.length <= 0)
        return GNString::getEmptyString();
    return text->getSubstringWithRange(range.location, range.length);
}

char16_t lowered(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether the value begins with the prefix, compared unit by unit; with
// `ignoreCase` both in lower case (ASCII letters only).
bool hasPrefixOfUnits(GNString* value, GNString* prefix, bool ignoreCase)
{
    int32_t length = prefix->getLength();
    // Keeps a[i] within the value in the loop below. A prefix of length zero passes and matches
    // every value.
    if (value->getLength() < length)
        return false;
    const char16_t* a = value->getCharacters();
    const char16_t* b = prefix->getCharacters();
    for (int32_t i = 0; i < length; ++i)
        if (ignoreCase ? lowered(a[i]) != lowered(b[i]) : a[i] != b[i])
            return false;
    return true;
}

// The panel shows at most this many rows before it scrolls.
constexpr int32_t kMaximumVisibleRows = 4;

} // namespace

GNTextAutoCompleter::GNTextAutoCompleter() = default;

GNTextAutoCompleter::~GNTextAutoCompleter() = default;

void GNTextAutoCompleter::initObject()
{
    GNResponder::initObject();
    // Both lists must exist before the first item is added or matched, because addItem and
    // cancelCompletion use them without a null check.
    _items = GNList::allocAndInit();
    _matchingItems = GNList::allocAndInit();
    _itemDisplayGroup = GNDisplayGroup::allocAndInit();
    _itemDisplayGroup->setObjectClassDescription(GNTextAutoCompleterItem::classDescription());
    _selectionDisplayGroup = GNDisplayGroup::allocAndInit();
    _selectionDisplayGroup->setObjectClassDescription(GNTextAutoCompleterItem::classDescription());
}

void GNTextAutoCompleter::releaseObjects()
{
    // Taken apart from the outside in: the panel goes off the screen, then the associations let go
    // of the list, the column and the display groups, and only then are those objects released.
    if (_completionPanel && _completionPanel->getWindowHandle() && _completionPanel->isVisible())
        _completionPanel->orderOut();
    if (_listAssociation) {
        _listAssociation->breakConnection();
        _listAssociation->unbindAll();
    }
    if (_columnAssociation) {
        _columnAssociation->breakConnection();
        _columnAssociation->unbindAll();
    }
    for (int32_t i = 0; _items && i < _items->getCount(); ++i) {
        auto* item = static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(i));
        // Items can outlive the completer, so their back pointer is cleared here. One that points
        // to a different completer keeps its link.
        if (item->getCompleter() == this)
            item->setCompleter(nullptr);
    }
    _items.reset();
    _currentCompletion.reset();
    _matchingItems.reset();
    _itemDisplayGroup.reset();
    _selectionDisplayGroup.reset();
    _listAssociation.reset();
    _columnAssociation.reset();
    _completionPanel.reset();
    _listView.reset();
    _textView = nullptr;
    GNResponder::releaseObjects();
}

void GNTextAutoCompleter::initWithCompletions(GNList* completions)
{
    GN_ASSERT_TEXT(completions, "completions");
    // Adds to whatever items are already there, making one item for each string. The elements are
    // cast unchecked, so the list must hold strings only.
    for (int32_t i = 0; i < completions->getCount(); ++i)
        addItem(GNTextAutoCompleterItem::createWithCompletion(static_cast<GNString*>(completions->getObjectAtIndex(i))));
}

// --- Items ---------------------------------------------------------------------------------

void GNTextAutoCompleter::setItems(GNList* items)
{
    // Works on a copy because removeItem shortens _items during the walk; going through _items
    // itself by index would skip every second item.
    removeItems(GNList::createWithList(_items));
    addItems(items);
}

GNList* GNTextAutoCompleter::getItems()
{
    // This is the live list, not a copy. Changes should go through addItem and removeItem, which
    // also keep each item's back pointer in step.
    return _items;
}

void GNTextAutoCompleter::addItem(GNTextAutoCompleterItem* item)
{
    // Duplicates are judged by identity, so two separate items with the same completion can both
    // be in the list.
    if (!item || _items->containsObjectIdenticalTo(item))
        return;
    _items->addObject(item);
    item->setCompleter(this);
}

void GNTextAutoCompleter::addItems(GNList* items)
{
    // An element of another class becomes null in the cast and is then ignored by addItem.
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        addItem(dynamic_cast<GNTextAutoCompleterItem*>(items->getObjectAtIndex(i)));
}

void GNTextAutoCompleter::removeItem(GNTextAutoCompleterItem* item)
{
    int32_t index = item ? _items->getIndexOfObjectIdenticalTo(item) : -1;
    if (index < 0)
        return;
    // The list may hold the last reference, and the item is still needed after its removal to
    // clear the back pointer.
    GNRef<GNTextAutoCompleterItem> keep(item);
    _items->removeObjectAtIndex(index);
    item->setCompleter(nullptr);
}

void GNTextAutoCompleter::removeItems(GNList* items)
{
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        removeItem(dynamic_cast<GNTextAutoCompleterItem*>(items->getObjectAtIndex(i)));
}

// --- Matching --------------------------------------------------------------------------------

void GNTextAutoCompleter::setCurrentCompletion(GNString* completion)
{
    _currentCompletion = completion;
}

// Sorts aliases before ordinary items, then by completion, with items that have none at the front
// of their group. An alias is compared by its own completion, any other item by getCompletion.
int GNTextAutoCompleter::compareItems(GNObject* first, GNObject* second, void*)
{
    auto* a = static_cast<GNTextAutoCompleterItem*>(first);
    auto* b = static_cast<GNTextAutoCompleterItem*>(second);
    if (a->isAlias() != b->isAlias())
        return a->isAlias() ? -1 : 1;
    GNString* left = a->isAlias() ? a->getOwnCompletion() : a->getCompletion();
    GNString* right = b->isAlias() ? b->getOwnCompletion() : b->getCompletion();
    if (!left || !right)
        return left ? 1 : (right ? -1 : 0);
    return left->compare(right);
}

void GNTextAutoCompleter::setMatchingItems(GNList* items)
{
    // Fills the list with every item that is not an alias, ignoring the typed text. Sorting
    // happens in this separate list, so the order of _items, which getItemAtOffset steps through,
    // is not disturbed.
    _matchingItems->removeAllObjects();
    for (int32_t i = 0; items && i < items->getCount(); ++i) {
        auto* item = static_cast<GNTextAutoCompleterItem*>(items->getObjectAtIndex(i));
        if (!item->isAlias())
            _matchingItems->addObject(item);
    }
    _matchingItems->sortUsingFunction(&compareItems, nullptr);
}

GNTextAutoCompleterItem* GNTextAutoCompleter::getItemAtOffset(int32_t index, int32_t offset)
{
    int32_t count = _items->getCount();
    if (count == 0)
        return nullptr;
    // Steps past either end land on the opposite end and are not carried on from there: with 5
    // items, index 3 and offset 4 the target 7 becomes 0, not 2.
    int32_t target = index + offset;
    if (target >= count)
        target = 0;
    else if (target < 0)
        target = count - 1;
    return static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(target));
}

GNTextAutoCompleterItem* GNTextAutoCompleter::getItemWithValueForKey(GNString* key, GNString* value, int32_t offset)
{
    GN_ASSERT_TEXT(key, "key");
    GN_ASSERT_TEXT(value, "value");
    int32_t count = _items->getCount();
    // With no value to start from, a step forward begins at the first item and a step backward at
    // the last. Offset 0 goes on to the ordinary search.
    if (value->getLength() == 0 && offset != 0 && count > 0)
        return static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(offset > 0 ? 0 : count - 1));
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i) {
        auto* item = static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(i));
        // An alias is never the starting point; the first ordinary item whose value equals the one
        // asked for wins.
        if (!item->isAlias()) {
            GNObject* itemValue = item->getValueForKey(key);
            if (itemValue && itemValue->isEqual(value))
                index = i;
        }
    }
    if (index < 0)
        return nullptr;
    auto* found = static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(index));
    if (offset == 0)
        return found;
    // The step keeps the direction of the offset. With the items A, an alias and B, offset 1 from
    // A meets the alias, grows to 2 and returns B.
    int32_t step = offset > 0 ? 1 : -1;
    GNTextAutoCompleterItem* previous = nullptr;
    GNTextAutoCompleterItem* result = getItemAtOffset(index, offset);
    // Aliases are passed over; a walk that comes back to where it was stops.
    while (result && result->isAlias() && result != previous) {
        previous = result;
        offset += step;
        result = getItemAtOffset(index, offset);
    }
    return result;
}

GNList* GNTextAutoCompleter::getItemsWithPrefix(GNString* key, GNString* prefix, bool ignoreCase)
{
    GN_ASSERT_TEXT(key, "key");
    GNList* matches = GNList::create();
    if (!prefix)
        return matches;
    // The completion, which typing matches against, is the item's own
    // attribute: read directly instead of by name, 10,000 times a keystroke.
    const bool ownCompletion = key->isEqualToCString("completion");
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNTextAutoCompleterItem*>(_items->getObjectAtIndex(i));
        // Aliases are included here, unlike in getItemWithValueForKey, so typing can find them. A
        // value that is missing or not a string counts as no match.
        auto* value = ownCompletion ? item->getOwnCompletion() : dynamic_cast<GNString*>(item->getValueForKey(key));
        if (value && hasPrefixOfUnits(value, prefix, ignoreCase))
            matches->addObject(item);
    }
    return matches;
}

GNList* GNTextAutoCompleter::getValuesForKeyOfItems(GNString* key, GNList* items)
{
    GN_ASSERT_TEXT(key, "key");
    GN_ASSERT_TEXT(items, "items");
    GNList* values = GNList::create();
    // Items without a value are left out, so the result can be shorter than the input and its
    // indexes need not correspond.
    for (int32_t i = 0; i < items->getCount(); ++i)
        if (GNObject* value = items->getObjectAtIndex(i)->getValueForKey(key))
            values->addObject(value);
    return values;
}

// --- Typing ------------------------------------------------------------------------------------

GNRange GNTextAutoCompleter::getDelimitedRange(int32_t direction, int32_t index)
{
    // Direction 1 asks for the part before the index, direction 0 for the part from it onwards.
    // Without a text view the answer is {-1, 0}, which callers have to expect.
    GNTextView* textView = _textView.get();
    GNString* text = textView ? textView->getString() : nullptr;
    int32_t length = text ? text->getLength() : 0;
    if (!textView)
        return GNRange { -1, 0 };
    // The text view answers from the last character for an index at the
    // end; a caret behind the last character must see the whole word before
    // it and nothing after it.
    if (index >= length && length > 0) {
        if (direction == 0)
            return GNRange { length, 0 };
        GNString* separator = getSeparatorString();
        // A separator just before the caret means that a new, still empty word begins there: with
        // "," as separator, "ab," at index 3 gives {3, 0}.
        if (separator->getLength() > 0 && separator->containsUnicharacter(text->getCharacterAtIndex(length - 1)))
            return GNRange { length, 0 };
        // The view is asked about the last character, and the length is then counted up to the end
        // of the text so that this character is included. For "ab, cd" and an answer that starts
        // at 3, the result is {3, 3}.
        GNRange before = textView->getRangeDelimitedByCharacters(separator, 1, length - 1);
        return GNRange { before.location, length - before.location };
    }
    return textView->getRangeDelimitedByCharacters(getSeparatorString(), direction, index);
}

GNRange GNTextAutoCompleter::getBackwardPart(int32_t index)
{
    GNTextView* textView = _textView.get();
    // Only leading white space goes. A blank before the caret has been typed and must count,
    // because applySelectedCompletion uses this length as the number of characters already
    // present.
    return trimmed(textView ? textView->getString() : nullptr, getDelimitedRange(1, index), false);
}

GNRange GNTextAutoCompleter::getRangeOfPartialWord()
{
    GNTextView* textView = _textView.get();
    if (!textView)
        return GNRange { -1, 0 };
    GNString* text = textView->getString();
    int32_t start = textView->getSelectedRange().location;
    GNRange backward = getBackwardPart(start);
    GNRange forward = getDelimitedRange(0, start);
    const char16_t* units = text ? text->getCharacters() : nullptr;
    // Blanks after the word are not part of it, so a replacement leaves them in the text.
    while (units && forward.length > 0 && isWhitespace(units[forward.location + forward.length - 1]))
        forward.length--;
    GNRange word { backward.location, backward.length + std::max(0, forward.length) };
    // Without separators the whole text is one word, wherever the caret is, and this replaces the
    // range worked out above: " Oslo " gives {1, 4}.
    if (getSeparatorString()->getLength() == 0) {
        int32_t length = text ? text->getLength() : 0;
        word = trimmed(text, GNRange { 0, length }, true);
    }
    return word;
}

GNString* GNTextAutoCompleter::getPartialWordWithTypedString(GNString* string)
{
    GNTextView* textView = _textView.get();
    GNString* text = textView ? textView->getString() : nullptr;
    // Measured from the start of the selection, so a completion remainder that is still selected
    // from the previous key does not count as typed.
    GNRange backward = textView ? getDelimitedRange(1, textView->getSelectedRange().location) : GNRange { -1, 0 };
    backward = trimmed(text, backward, true);
    GNString* typed = string ? string : GNString::getEmptyString();
    if (backward.location == -1 || backward.length <= 0)
        return typed;
    return GNString::createWithFormat("%@%@", substring(text, backward), typed);
}

void GNTextAutoCompleter::cancelCompletion(GNTextView*, GNString*)
{
    // Forgets the matches only; a panel on screen stays there until hideCompletionPanel is called.
    _currentCompletion.reset();
    _matchingItems->removeAllObjects();
}

bool GNTextAutoCompleter::handleKeyDown(GNTextView* textView, GNString* string, int32_t flags)
{
    GN_ASSERT_TEXT(textView, "textView");
    // Editing the text and showing windows can run other code, so the completer holds itself until
    // the method returns.
    GNRef<GNTextAutoCompleter> keep(this);
    _textView = textView;
    cancelCompletion(textView, string);
    bool down = (flags & GNKeyFlagDownArrow) != 0;
    bool up = (flags & GNKeyFlagUpArrow) != 0;
    if (down || up) {
        // The first arrow key only opens the panel on the current word. Later ones move the
        // selection and copy the chosen item into the text.
        if (!isCompletionPanelVisible()) {
            showCompletionsForCurrentWord();
            return true;
        }
        if (down)
            _listView->selectNextRow();
        else
            _listView->selectPreviousRow();
        applySelectedCompletion();
        return true;
    }
    return handleTypedString(textView, string);
}

bool GNTextAutoCompleter::handleTypedString(GNTextView* textView, GNString* string)
{
    if (!string || string->getLength() == 0)
        return false;
    GNRef<GNTextAutoCompleter> keep(this);
    _textView = textView;
    GNString* separator = getSeparatorString();
    // A typed separator is not inserted as it stands: the text is made to end in exactly one ", "
    // and the caret goes behind it, wherever it was. "Oslo" and a typed "," give "Oslo, " with the
    // caret at 6.
    if (separator->getLength() > 0 && separator->containsString(string)) {
        GNString* text = textView->getString();
        int32_t length = text ? text->getLength() : 0;
        if (text && text->hasSuffix(str(", "))) {
            textView->setSelectedRange(length, 0);
        } else {
            textView->replaceCharactersInRange(length, 0, str(", "));
            // Read again because the length taken before the edit no longer reaches the end of the
            // text.
            GNString* now = textView->getString();
            textView->setSelectedRange(now ? now->getLength() : 0, 0);
        }
        return true;
    }
    if (string->getLength() == 1) {
        char16_t c = string->getCharacterAtIndex(0);
        // These characters finish the entry: the panel closes, the whole text is selected, and
        // true keeps the character itself out of the text.
        if (c == u'\n' || c == u'\r' || c == 27) {
            hideCompletionPanel();
            GNString* text = textView->getString();
            textView->setSelectedRange(0, text ? text->getLength() : 0);
            return true;
        }
    }
    if (!isCompletionTrigger(string))
        return false;
    // Control keys that come with a character (Backspace) edit the text
    // themselves: they are no typing to complete.
    const char16_t* typed = string->getCharacters();
    for (int32_t i = 0; i < string->getLength(); ++i)
        if (typed[i] < 0x20 || typed[i] == 0x7F)
            return false;
    GNString* word = getPartialWordWithTypedString(string);
    if (!word || word->getLength() == 0)
        return false;
    // Matches in the exact case take precedence; case is ignored only when there are none. So "os"
    // still finds "Oslo" if no completion begins with "os".
    GNList* matches = getItemsWithPrefix(str("completion"), word, false);
    if (matches->getCount() == 0)
        matches = getItemsWithPrefix(str("completion"), word, true);
    // Appends to the list, so it relies on cancelCompletion having emptied it, as handleKeyDown
    // does before coming here.
    _matchingItems->addObjectsFromList(matches);
    // Nothing begins with what was typed: the characters are refused.
    if (_matchingItems->getCount() == 0)
        return true;
    _matchingItems->sortUsingFunction(&compareItems, nullptr);
    auto* first = static_cast<GNTextAutoCompleterItem*>(_matchingItems->getObjectAtIndex(0));
    GNString* completion = first->getCompletion();
    setCurrentCompletion(completion);
    GNRange selection = textView->getSelectedRange();
    int32_t p = word->getLength();
    int32_t t = string->getLength();
    // Inserts the completion from the first newly typed character on. With "Os" in the text and
    // "l" typed, p is 3, t is 1 and from is 2: "lo" goes in at 2 and {3, 1} selects the "o".
    // Taking the typed characters from the completion also gives them its case.
    int32_t from = std::clamp(p - t, 0, completion ? completion->getLength() : 0);
    // The completion's length is needed again after the edit, so the string is kept alive across
    // it.
    GNRef<GNString> keptCompletion(completion);
    textView->replaceCharactersInRange(selection.location, selection.length,
        completion ? completion->getSubstringFromIndex(from) : GNString::getEmptyString());
    textView->setSelectedRange(selection.location + t, std::max(0, (completion ? completion->getLength() : 0) - p));
    // A single match is already in the text, which leaves nothing to choose from in the panel.
    if (_matchingItems->getCount() > 1)
        showCompletionPanel();
    else
        hideCompletionPanel();
    return true;
}

void GNTextAutoCompleter::applySelectedCompletion()
{
    GNTextView* textView = _textView.get();
    if (!textView || !_selectionDisplayGroup)
        return;
    GNList* selected = _selectionDisplayGroup->getSelectedObjects();
    // Acts only when exactly one row is selected; otherwise the text stays as it is.
    auto* item = selected && selected->getCount() == 1
        ? dynamic_cast<GNTextAutoCompleterItem*>(selected->getObjectAtIndex(0))
        : nullptr;
    if (!item)
        return;
    GNRef<GNTextAutoCompleterItem> keep(item);
    GNRange selection = textView->getSelectedRange();
    GNRange backward = getBackwardPart(selection.location);
    // Replaces just the selected remainder. With "Os" before the selection "lo" and the item
    // "Osaka", k is 2 and "aka" takes the place of "lo". The selection again starts at 2, so the
    // next arrow key finds the same "Os".
    int32_t k = std::max(0, backward.length);
    GNString* completion = item->getCompletion();
    setCurrentCompletion(completion);
    int32_t length = completion ? completion->getLength() : 0;
    GNString* rest = k < length ? completion->getSubstringFromIndex(k) : GNString::getEmptyString();
    GNRange inserted = textView->replaceCharactersInRange(selection.location, selection.length, rest);
    textView->setSelectedRange(inserted.location, inserted.length);
}

bool GNTextAutoCompleter::replaceWordWithCompletionAtOffset(GNTextView* textView, int32_t offset)
{
    _textView = textView;
    // Steps from the item that equals the current word to a neighbour in _items order and replaces
    // the whole word. If the word is no item's completion the text is left alone and the result is
    // false; an empty word starts at either end of the list.
    GNRange range = getRangeOfPartialWord();
    GNString* word = substring(textView->getString(), range);
    GNTextAutoCompleterItem* item = getItemWithValueForKey(str("completion"), word, offset);
    if (!item)
        return false;
    GNString* completion = item->getCompletion();
    // The range can be {-1, 0}; the limits turn that into an insertion at the start.
    GNRange inserted = textView->replaceCharactersInRange(std::max(0, range.location), std::max(0, range.length),
        completion ? completion : GNString::getEmptyString());
    textView->setSelectedRange(inserted.location, inserted.length);
    return true;
}

// --- The panel ---------------------------------------------------------------------------------

bool GNTextAutoCompleter::isCompletionTrigger(GNString* string)
{
    // Everything except a single tab starts completion, a null string included.
    return !(string && string->isEqualToCString("\t"));
}

void GNTextAutoCompleter::configureListView(GNOutlineView* listView)
{
    // applySelectedCompletion ignores a selection of several rows, so the list allows only one.
    listView->setMultipleSelectionAllowed(false);
}

GNString* GNTextAutoCompleter::getSeparatorString()
{
    // Each character of the result separates words. It must not be null, as callers ask for its
    // length unchecked.
    return GNString::getEmptyString();
}

bool GNTextAutoCompleter::isCompletionPanelVisible()
{
    return _completionPanel && _completionPanel->getWindowHandle() && _completionPanel->isVisible();
}

void GNTextAutoCompleter::hideCompletionPanel()
{
    if (isCompletionPanelVisible())
        _completionPanel->orderOut();
}

void GNTextAutoCompleter::createCompletionList(GNOutlineView* listView)
{
    GNTableColumn* column = GNTableColumn::create();
    column->setTitle(str("Name"));
    column->setMinWidth(100);
    column->setEditable(false);
    listView->addTableColumn(column);
    // Held in a member so that releaseObjects can break the connection. Column and binding are set
    // before the connection is established.
    _columnAssociation = GNTableColumnAssoc::allocAndInit();
    _columnAssociation->setObject(column);
    _columnAssociation->bindAspectToKeyOfDisplayGroup(str("value"), str("menuTitle"), _itemDisplayGroup);
    _columnAssociation->establishConnection();
}

void GNTextAutoCompleter::createCompletionPanel()
{
    // The panel is built on first use and then kept; hiding it only takes it off the screen.
    if (_completionPanel)
        return;
    GNRef<GNTextAutoCompleter> keep(this);
    // A palette: shown above the text view's window without ever taking the
    // keyboard from it, so typing goes on in the text view.
    GNOwned<GNWindow> panel = GNWindow::allocAndInit();
    panel->createNativeWindowWithStyleMask(GNWindowStylePanel | GNWindowStyleUtility);
    panel->setTitle(str("Menu"));
    GNRootView* root = panel->getRootView();
    root->setAutoresizingMask(GNViewWidthSizable);
    root->setAutoresizesSubviews(true);
    GNRect frame = panel->getFrame();
    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setFrame(0, 0, frame.size.width, frame.size.height);
    scrollView->setAutoresizingMask(GNViewWidthSizable);
    scrollView->setAutoresizesSubviews(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->setHasHorizontalScroller(false);
    GNOwned<GNOutlineView> listView = GNOutlineView::allocAndInit();
    listView->setFrame(0, 0, frame.size.width, frame.size.height);
    configureListView(listView);
    listView->setAutoresizesAllColumnsToFit(true);
    _listAssociation = GNOutlineViewAssoc::allocAndInit();
    _listAssociation->setObject(listView);
    // Rows come from one group and the selection belongs to another, the one
    // applySelectedCompletion reads.
    _listAssociation->bindAspectToKeyOfDisplayGroup(str("objects"), nullptr, _itemDisplayGroup);
    _listAssociation->bindAspectToKeyOfDisplayGroup(str("displayGroup"), nullptr, _selectionDisplayGroup);
    createCompletionList(listView);
    _listAssociation->establishConnection();
    scrollView->setDocumentView(listView);
    root->addSubview(scrollView);
    _listView = listView.get();
    // Set last, because a non-null _completionPanel marks the panel as fully built for the check
    // at the top.
    _completionPanel = panel.get();
}

void GNTextAutoCompleter::placeCompletionPanel()
{
    GNTextView* textView = _textView.get();
    if (!textView || !_completionPanel)
        return;
    GNRect bounds = textView->getBounds();
    GNPoint corner = textView->getRootView() ? textView->convertPointToScreen(GNPoint { 0, bounds.size.height })
                                             : GNPoint { 0, bounds.size.height };
    float h = bounds.size.height;
    // One text view height more than the visible rows need: a view 20 high gives 80 for 3 matches,
    // and 100 for 10, where the limit of 4 rows applies.
    float height = h + h * static_cast<float>(std::min(_matchingItems->getCount(), kMaximumVisibleRows));
    // Moved and sized only when it changes: a resize repaints the panel.
    GNRect frame = _completionPanel->getFrame();
    if (frame.origin.x != corner.x || frame.origin.y != corner.y || frame.size.width != bounds.size.width
        || frame.size.height != height)
        _completionPanel->setContentFrame(corner.x, corner.y, bounds.size.width, height);
    // Done even if the panel kept its size. The scroll view's autoresizing mask covers only the
    // width, so its height has to be set here.
    if (GNView* scrollView = _listView ? _listView->getEnclosingScrollView() : nullptr)
        scrollView->setFrame(0, 0, bounds.size.width, height);
}

void GNTextAutoCompleter::showCompletionPanel()
{
    GNTextView* textView = _textView.get();
    if (!textView)
        return;
    GNRef<GNTextAutoCompleter> keep(this);
    GNRef<GNTextView> keepView(textView);
    createCompletionPanel();
    placeCompletionPanel();
    _completionPanel->makeKeyAndOrderFront();

    _itemDisplayGroup->setAllObjects(_matchingItems);
    // The old selection belongs to the previous rows, so it is cleared before a row of the new
    // list is selected.
    _listView->deselectAll();
    _listView->selectNextRow();
    _listView->sizeColumnsToFit();

    GNRect frame = _completionPanel->getFrame();
    float total = _listView->getTotalColumnWidth();
    // The panel is only ever widened here: columns 260 wide in a panel of 200 make it 260,
    // narrower ones leave it at the text view's width.
    if (total > frame.size.width)
        _completionPanel->setContentFrame(frame.origin.x, frame.origin.y, total, frame.size.height);

    // The keyboard stays with the text view: should its window have lost it,
    // it becomes key again with the text view as the first responder.
    GNWindow* window = textView->findWindow();
    GNRootView* root = textView->getRootView();
    GNApplication* application = GNApplication::getApplication();
    if (window && root && application && application->getKeyWindow() != window) {
        // The text view is the default first responder only while its window becomes key; the
        // previous one is held meanwhile and put back afterwards.
        GNRef<GNResponder> previous(root->getDefaultFirstResponder());
        root->setDefaultFirstResponder(textView);
        window->makeKeyAndOrderFront();
        root->setDefaultFirstResponder(previous);
    }
}

void GNTextAutoCompleter::beginCompletionForTextView(GNTextView* textView)
{
    _textView = textView;
    setMatchingItems(_items);
    showCompletionPanel();
}

bool GNTextAutoCompleter::showCompletionsForCurrentWord()
{
    GNTextView* textView = _textView.get();
    if (!textView)
        return true;
    GNRef<GNTextAutoCompleter> keep(this);
    // Offers all ordinary items, not just those that match the word, so the arrow keys can move on
    // from a completed word to any other.
    setMatchingItems(_items);
    GNRange range = getRangeOfPartialWord();
    GNString* word = substring(textView->getString(), range);
    GNTextAutoCompleterItem* item = getItemWithValueForKey(str("completion"), word, 0);
    showCompletionPanel();
    if (item) {
        int32_t row = _listView->getRowForItem(item);
        if (row >= 0) {
            _listView->selectRow(row);
            _listView->scrollRowToVisible(row);
            _listAssociation->synchroniseWithOutline(true);
        }
        GNString* completion = item->getCompletion();
        // Selects the word from its start, so nothing before the selection counts as typed. With
        // "Oslo" selected as {0, 4}, the next arrow key finds k = 0 and replaces it with the whole
        // of the next completion.
        textView->setSelectedRange(std::max(0, range.location), completion ? completion->getLength() : 0);
    } else {
        // The word is no item's completion, so the row that showCompletionPanel selected supplies
        // the text.
        applySelectedCompletion();
    }
    return true;
}
