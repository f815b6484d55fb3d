#pragma once

#include "GNFoundation/GNRef.h"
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
    // (taking it from any other action) and stores the table in the
    // preferences. Removing alone is not stored.
    void setShortCut(GNEvent* event, GNString* actionName);
    // A default: it goes into the current table too when neither the key nor
    // the action is bound there yet. Nothing is stored.
    void addDefaultShortCut(GNEvent* event, GNString* actionName);
    // Every registration of the shared pool with a default shortcut, in order.
    void addDefaultShortCutsFromActionPool();
    // Every item with a key equivalent and an action name, submenus included.
    void addDefaultShortCutsFromMenu(GNMenu* menu);
    // The last key bound to the action, or null. Looked up in an index of
    // the table, made again after each change through the handler.
    GNEvent* getShortCutForActionName(GNString* actionName);
    // The action name bound to an equal key, or null. Looked up in the index.
    GNString* getActionNameForEvent(GNEvent* event);
    GNDictionary* getShortCuts() { return _shortCuts; }
    // Goes up with every change of the table through the handler: views of
    // the table know when what they keep of it is old.
    uint64_t getChangeCount() const { return _changeCount; }
    GNDictionary* getDefaultShortCuts() { return _defaultShortCuts; }

    // Writes the table as a binary object archive; false when either the
    // archiving or the writing fails.
    virtual bool exportShortCuts(GNFilePath* path);
    // Reads such an archive. Only events and strings are decoded, and the
    // root must be a table from key-down events to action names; anything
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

    void storeShortCuts();
    // The index of the current table, made again after a change: a menu bar
    // of hundreds of items and a page that shows a thousand actions each
    // look up every action, and the table is searched linearly.
    void indexShortCuts();
    bool isIndexFresh();
    // The indexed key equal to the key (the first in table order) and its
    // action name, or null.
    GNEvent* findIndexedKey(GNEvent* key, GNRef<GNObject>* actionName);
    // Takes the table's key out of the index (by identity).
    void unindexKey(GNEvent* key);
    void indexLastKeyOfActionName(GNString* actionName);
    // Whether a key equivalent of the menu or its submenus changed.
    bool updateMenuKeyEquivalentsOfItems(GNMenu* menu);

    GNRef<GNDictionary> _shortCuts;
    GNRef<GNDictionary> _defaultShortCuts;
    uint64_t _changeCount = 0;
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
};
