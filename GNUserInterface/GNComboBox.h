#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNTextField.h"

#include <cstdint>

class GNComboBoxItem;
class GNList;
class GNMenu;

// A text field with a list of items that the user picks from a menu opened
// by a click on the arrow part. Its mode decides what the text is: 0 free
// text (a chosen item only replaces it); 1 the one selected item; 2 the
// same, completed while typing over the item titles; 3 several selected
// items joined by the separator, each word completed while typing. In the
// modes with a selection, typed text is matched against the item titles when
// editing ends. Drawn through the current look as control type 24.
// User-interface thread only.
class GNComboBox : public GNTextField {
    GN_DECLARE_CLASS(GNComboBox)
public:
    GNComboBox();
    ~GNComboBox() override;

    enum : int32_t { ModeFreeText = 0, ModeSingle = 1, ModeSingleCompleting = 2, ModeMultiple = 3 };

    // Stored, archived and undoable: the change goes to the editing context
    // first.
    virtual void setAutoCompletionEnabled(bool flag);
    bool isAutoCompletionEnabled() const { return _autoCompletionEnabled; }
    // An autoreleased menu of the items in order, each sending
    // "GNComboBoxMenuAction" to this box; checked when selected (modes 1 to 3).
    virtual GNMenu* createItemsMenu();

    // --- Items ----------------------------------------------------------------------
    void addItem(GNComboBoxItem* item);
    void removeAllItems();
    // One new item per string; null only empties.
    void setItemTitles(GNList* titles);
    GNList* getItems();
    // Autoreleased.
    GNList* getItemTitles();
    GNString* getItemTitleAtIndex(int32_t index);
    GNComboBoxItem* getItemWithTitle(GNString* title);
    GNComboBoxItem* getItemWithIdentifier(GNObject* identifier);
    int32_t getMode() const { return _mode; }
    void setMode(int32_t mode) { _mode = mode; }
    // Retained (assertion "kommaSpace" without a string).
    void setSeparator(GNString* separator);
    GNString* getSeparator() { return _separator; }

    // --- Selection --------------------------------------------------------------------
    GNList* getSelectedItems();
    // The item when exactly one is selected, else null.
    GNComboBoxItem* getSelectedItem();
    int32_t getIndexOfSelectedItem();
    GNObject* getSelectedItemIdentifier();
    // Autoreleased; null when no selected item has an identifier.
    GNList* getSelectedItemIdentifiers();
    // The item (which must be one of the items) becomes the only selected
    // one and its title the text; null empties the selection and the text.
    void selectItem(GNComboBoxItem* item);
    void selectItemAtIndex(int32_t index);
    void selectItemWithIdentifier(GNObject* identifier);
    // The selection becomes the list's items; the text their joined titles.
    void selectItems(GNList* items);
    void selectItemsWithIdentifiers(GNList* identifiers);
    // The titles of the selected items in item order, joined by the separator.
    GNString* getJoinedTitlesOfSelection();
    // The items whose titles the text holds, split at the separator.
    GNList* getItemsForText(GNString* text);

    // --- The text field's operations --------------------------------------------------
    void setStringValue(GNString* value) override;
    // The field's own completer; else, in mode 2 a single-word and in mode 3
    // a multi-word completer over the item titles, made once and kept until
    // the items change.
    GNTextAutoCompleter* getAutoCompleter() override;
    void finishEditing(bool forceSend) override;
    // "GNComboBoxMenuAction": the chosen item.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // A left click on the arrow part opens the items' menu.
    bool handleEvent(GNEvent* event) override;
    void drawRect(GNRect rect) override;
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

    // Binary archives: the text field's part, the items, the selected items,
    // the mode, the separator and the auto-completion flag.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // A completer made over the item titles no longer knows them.
    void dropMadeCompleter();

    GNRef<GNList> _items;
    GNRef<GNList> _selectedItems;
    int32_t _mode = 0;
    GNRef<GNString> _separator;
    bool _autoCompletionEnabled = true;
    GNWeak<GNTextAutoCompleter> _madeCompleter;
};
