#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class GNDictionary;
class GNEvent;
class GNFilePath;
class GNMenu;
class GNMenuItem;
class GNObject;
class GNString;

// Turns key presses that no view took into actions. It keeps a table from
// key-down events to action names: the user's shortcuts, stored in the
// preference "GNShortCuts", and the defaults collected from the action pool
// and from menus. A matching key performs its action on the main window's
// first responder (else the main window, else the application), with a
// "keyPressed" argument for actions that want both press and release.
// Tables are searched linearly with event equality. User-interface thread
// only.
class GNShortCutHandler : public GNResponder {
    GN_DECLARE_CLASS(GNShortCutHandler)
public:
    // Made on first use, with the stored shortcuts; kept for the run.
    static GNShortCutHandler* getSharedShortCutHandler();

    // Removes every key of the action; with an event binds it to the action
    // (taking it from any other action), and stores the table in the
    // preferences. An action left without a key, cleared or robbed of its
    // only key, is noted as such in the table: its default does not come
    // back at the next start (until the defaults are reset).
    void setShortCut(GNEvent* event, GNString* actionName);
    // A default: it goes into the current table too when neither the key nor
    // the action is bound there yet. Nothing is stored.
    void addDefaultShortCut(GNEvent* event, GNString* actionName);
    // Every registration of the shared pool with a default shortcut, in order.
    void addDefaultShortCutsFromActionPool();
    // Every item with a key equivalent and an action name, submenus included.
    void addDefaultShortCutsFromMenu(GNMenu* menu);
    // The last key bound to the action, or null (also for an action the user
    // left without a key). Looked up in an index of the table, made again
    // after each change through the handler.
    GNEvent* getShortCutForActionName(GNString* actionName);
    // The action name bound to an equal key, or null. Looked up in the index.
    GNString* getActionNameForEvent(GNEvent* event);
    // The table itself: key-down events, and for each action left without a
    // key an event of no type that no key equals.
    GNDictionary* getShortCuts() { return _shortCuts; }
    // Goes up with every change of the table through the handler: views of
    // the table know when what they keep of it is old.
    uint64_t getChangeCount() const { return _changeCount; }
    GNDictionary* getDefaultShortCuts() { return _defaultShortCuts; }

    // Writes the table as a binary object archive; false when either the
    // archiving or the writing fails.
    virtual bool exportShortCuts(GNFilePath* path);
    // Reads such an archive. Only events and strings are decoded, and the
    // root must be a table from key-down events (or the event of no type of
    // an action left without a key) to action names; anything
    // else answers false with the reason in `error` (when given), and the
    // current shortcuts stay. A good table becomes current and is stored.
    virtual bool importShortCuts(GNFilePath* path, std::string* error = nullptr);
    // The defaults become current, and are stored.
    virtual void resetShortCuts();
    // Items whose action is bound get that key as key equivalent (submenus
    // included). An item loses its key when the key is bound to another
    // action, or when its action has a default key but none now; the others
    // keep theirs. Then the menus whose keys changed show them, and the
    // application rebuilds its accelerators when a key of the menu bar
    // changed. Asserts "menu".
    void updateMenuKeyEquivalents(GNMenu* menu);

    // The main window's first responder, else the main window, else the
    // application (asserts "app").
    virtual GNResponder* getTarget();
    bool handleEvent(GNEvent* event) override;
    // Key-down, repeat and release events bound to an action perform it on
    // the target (see the class comment); a refused validation consumes the
    // event. Anything else goes on to the next responder.
    bool performShortCut(GNEvent* event, GNResponder* target);

    // The checked reading of a stored or imported table: a dictionary from
    // key-down events to action-name strings, or the binary archive of one
    // (decoding only events and the value classes). A new dictionary, or
    // null with the reason in `error`.
    static GNDictionary* createCheckedShortCuts(GNObject* stored, std::string* error);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct ActionNameHash {
        size_t operator()(GNString* name) const;
    };
    struct ActionNameEqual {
        bool operator()(GNString* a, GNString* b) const;
    };

    // One change made to the table: the key (by equality) bound to the
    // action name, or, without a name, its entry removed.
    struct TableEdit {
        GNRef<GNObject> key;
        GNRef<GNString> actionName;
    };
    // Stores the table. `edits` are the changes made since the table as it
    // was stored last, when it was stored last.
    void storeShortCuts(const std::vector<TableEdit>* edits = nullptr);
    // The index of the current table, made again after a change: a menu bar
    // of hundreds of items and a page that shows a thousand actions each
    // look up every action, and the table is searched linearly.
    void indexShortCuts();
    bool isIndexFresh();
    // The indexed key equal to the key (the first in table order) and its
    // action name, or null.
    GNEvent* findIndexedKey(GNEvent* key, GNRef<GNObject>* actionName);
    // The last key bound to the action in the table itself, or null.
    GNEvent* findLastKeyOfActionName(GNString* actionName);
    // Takes the table's key out of the index (by identity).
    void unindexKey(GNEvent* key);
    void indexLastKeyOfActionName(GNString* actionName);
    // Whether a key equivalent of the menu or its submenus changed. With
    // `incremental`, an item the last update of the same menu left as it is
    // now is looked at again only when its action's key changed since.
    bool updateMenuKeyEquivalentsOfItems(GNMenu* menu, bool incremental, size_t* position);
    // Whether the item's key equivalent changed; `dependsOnOthers` tells
    // whether what it shows was decided by another action's key.
    bool updateItemKeyEquivalent(GNMenuItem* item, bool* dependsOnOthers);
    // Notes an action whose key changed, for the next menu update.
    void noteChangedActionName(GNString* actionName);
    // Notes a change of the whole table or of the defaults.
    void noteWholeTableChanged();

    GNRef<GNDictionary> _shortCuts;
    GNRef<GNDictionary> _defaultShortCuts;
    uint64_t _changeCount = 0;
    // The copy of the table stored last in a binary store (the preferences
    // hold it too), and the change count it was made at.
    GNRef<GNDictionary> _storedTable;
    uint64_t _storedChangeCount = 0;
    // The description menus show for a key of the table: kept with the key
    // (retained) from one index to the next while the key stays bound.
    GNString* getMenuKeyDescription(GNEvent* key);

    // Action name -> the key bound last, over the objects of the indexed
    // table (which holds them while it is unchanged).
    std::unordered_map<GNString*, GNEvent*, ActionNameHash, ActionNameEqual> _keysByActionName;
    std::unordered_map<GNEvent*, std::pair<GNRef<GNEvent>, GNRef<GNString>>> _menuKeyDescriptions;
    // Key hash -> the table's entries of that hash in table order: equal keys
    // hash alike, so the first equal entry of its list is the linear search's.
    std::unordered_map<GNHash, std::vector<std::pair<GNEvent*, GNObject*>>> _entriesByKeyHash;
    GNRef<GNDictionary> _indexedTable;
    uint64_t _indexedChangeCount = 0;
    int32_t _indexedCount = -1;

    // What the last update of a menu bar found, item by item in the order of
    // the walk (submenus at their items' places). The objects are compared
    // by address and serial only, never touched: a later object at the same
    // address is not taken for them.
    struct UpdatedItem {
        GNMenuItem* item;
        uint64_t itemSerial;
        uint64_t actionNameSerial;
        uint64_t keyEquivalentSerial;
        bool dependsOnOthers;
    };
    GNWeak<GNMenu> _updatedMenu;
    std::vector<UpdatedItem> _updatedItems;
    std::vector<UpdatedItem> _updatingItems;
    uint64_t _updatedMenuChangeCount = 0;
    // The actions whose keys changed since that update (a few; past that
    // the next update looks at every item), and the last change of the
    // whole table or of the defaults.
    std::vector<GNRef<GNString>> _changedActionNames;
    bool _tooManyChangedActionNames = false;
    bool _wholeTableChanged = true;
};
