#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

#include <cstdint>

class GNDisplayGroup;
class GNList;
class GNOutlineView;
class GNOutlineViewAssoc;
class GNString;
class GNTableColumnAssoc;
class GNTextAutoCompleterItem;
class GNTextView;
class GNWindow;

// Completes what the user types into a text view from a list of items.
// Typed characters that begin some item's completion are inserted together
// with the rest of that completion, which stays selected so that further
// typing replaces it; typing that begins no completion is refused. Several
// matches open a panel under the text view listing them, which Up and Down
// walk; the panel is a palette that never takes the keyboard from the text
// view. The base treats the whole text as one word; the multi-word kind
// completes each word of a comma-separated list. User-interface thread only.
class GNTextAutoCompleter : public GNResponder {
    GN_DECLARE_CLASS(GNTextAutoCompleter)
public:
    GNTextAutoCompleter();
    ~GNTextAutoCompleter() override;

    // One item per string (assertion "completions" without a list).
    virtual void initWithCompletions(GNList* completions);

    // --- Items -------------------------------------------------------------------
    // Each item becomes this completer's.
    virtual void setItems(GNList* items);
    virtual GNList* getItems();
    // Appends an item not held yet and becomes its completer.
    virtual void addItem(GNTextAutoCompleterItem* item);
    virtual void addItems(GNList* items);
    // Removes a held item and clears its completer.
    virtual void removeItem(GNTextAutoCompleterItem* item);
    virtual void removeItems(GNList* items);

    // --- Matching ------------------------------------------------------------------
    virtual void setCurrentCompletion(GNString* completion);
    GNString* getCurrentCompletion() { return _currentCompletion; }
    // The list's plain items (aliases left out), sorted.
    virtual void setMatchingItems(GNList* items);
    GNList* getMatchingItems() { return _matchingItems; }
    // The item at index + offset, wrapping past either end; null without items.
    virtual GNTextAutoCompleterItem* getItemAtOffset(int32_t index, int32_t offset);
    // The first plain item whose value for the key equals the value, walked
    // by the offset past aliases; an empty value gives the first (offset > 0)
    // or the last (offset < 0) item.
    virtual GNTextAutoCompleterItem* getItemWithValueForKey(GNString* key, GNString* value, int32_t offset);
    // Every item, aliases included, whose value for the key begins with the
    // prefix; ignoring ASCII case when asked. Autoreleased.
    virtual GNList* getItemsWithPrefix(GNString* key, GNString* prefix, bool ignoreCase);
    // Each item's non-null value for the key. Autoreleased.
    virtual GNList* getValuesForKeyOfItems(GNString* key, GNList* items);
    // Aliases first; aliases by their own completions, plain items by
    // getCompletion.
    static int compareItems(GNObject* first, GNObject* second, void* unused);

    // --- Typing ------------------------------------------------------------------------
    // Whether the key was consumed (assertion "textView" without a view).
    virtual bool handleKeyDown(GNTextView* textView, GNString* string, int32_t flags);
    virtual void cancelCompletion(GNTextView* textView, GNString* string);
    // The word around the selection's start, without surrounding white space.
    virtual GNRange getRangeOfPartialWord();
    // The word before the selection followed by the typed string.
    virtual GNString* getPartialWordWithTypedString(GNString* string);
    virtual bool replaceWordWithCompletionAtOffset(GNTextView* textView, int32_t offset);
    virtual bool handleTypedString(GNTextView* textView, GNString* string);
    // The completion list's selected item replaces the word's rest.
    virtual void applySelectedCompletion();

    // --- The panel ---------------------------------------------------------------------
    virtual void createCompletionList(GNOutlineView* listView);
    virtual void showCompletionPanel();
    virtual void beginCompletionForTextView(GNTextView* textView);
    virtual bool showCompletionsForCurrentWord();
    virtual void createCompletionPanel();
    virtual void hideCompletionPanel();
    // Every string but a tab.
    virtual bool isCompletionTrigger(GNString* string);
    virtual void configureListView(GNOutlineView* listView);
    // "" for the single word, "," for the multi-word completer.
    virtual GNString* getSeparatorString();

    GNWindow* getCompletionPanel() { return _completionPanel; }
    GNOutlineView* getListView() { return _listView; }
    bool isCompletionPanelVisible();
    GNTextView* getTextView() { return _textView.get(); }
    GNDisplayGroup* getItemDisplayGroup() { return _itemDisplayGroup; }
    GNDisplayGroup* getSelectionDisplayGroup() { return _selectionDisplayGroup; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The text view's range up to a separator from the index (direction 0
    // forward, 1 backward), ending at the caret when it is at the text's end.
    GNRange getDelimitedRange(int32_t direction, int32_t index);
    // The backward part of the word at the index, without leading white space.
    GNRange getBackwardPart(int32_t index);
    void placeCompletionPanel();

    GNRef<GNList> _items;
    GNRef<GNString> _currentCompletion;
    GNRef<GNList> _matchingItems;
    GNRef<GNDisplayGroup> _itemDisplayGroup;
    GNRef<GNDisplayGroup> _selectionDisplayGroup;
    GNRef<GNWindow> _completionPanel;
    GNRef<GNOutlineView> _listView;
    GNWeak<GNTextView> _textView;
    // The list's bindings to the two groups, made with the panel.
    GNRef<GNOutlineViewAssoc> _listAssociation;
    GNRef<GNTableColumnAssoc> _columnAssociation;
};
