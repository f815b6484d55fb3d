#include "GNUserInterface/GNShortCutHandler.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNShortCutHandler, GNResponder) { }

namespace {

// A binary store keeps the shortcut table as it is, keyed by key events:
// its reader makes them from the program's start on.
[[maybe_unused]] const bool gKeyEventsStored = [] {
    GNPreferences::allowStoredClassname("GNEvent");
    return true;
}();

GNString* shortCutsKey()
{
    static GNString* key = GNString::createStaticWithConstCString("GNShortCuts");
    return key;
}

// A table searched linearly by event equality, as the shortcuts are.
GNDictionary* createTable()
{
    GNDictionary* table = GNDictionary::create();
    table->setUsesHashIndex(false);
    return table;
}

GNDictionary* createTableWithTable(GNDictionary* source)
{
    GNDictionary* table = createTable();
    if (source)
        table->addEntriesFromDictionary(source);
    return table;
}

// A copy of one of the handler's own tables, whose keys differ already: taken
// over as they stand, without a search of the copy for every key.
GNDictionary* createCopyOfTable(GNDictionary* source)
{
    GNDictionary* table = createTable();
    table->setDictionary(source);
    return table;
}

// The key-down form of a key event: repeats and releases equal only their
// own type, and the table holds key-down events.
GNEvent* keyDownFormOf(GNEvent* event)
{
    if (event->getType() == GNEventTypeKeyDown)
        return event;
    return GNEvent::createKeyEvent(GNEventTypeKeyDown, event->getKeySequence(), event->getKeyFlags(),
        event->getKeyTitleCharacter());
}

// An action the user left without a key is kept in the table under an event
// of no type: it equals no other event, so every such action has an entry of
// its own and no key press finds it. With it, the action's default does not
// come back at the next start, which adds defaults only for actions the table
// does not name. A table without such entries reads as before.
GNEvent* createNoKeyEvent()
{
    return GNEvent::createKeyEvent(GNEventTypeNone, nullptr, 0, 0);
}

bool isNoKeyEvent(GNObject* key)
{
    auto* event = dynamic_cast<GNEvent*>(key);
    return event && event->getType() == GNEventTypeNone;
}

// The event of an empty default shortcut.
bool isPlaceholder(GNEvent* event)
{
    GNString* sequence = event->getKeySequence();
    return event->getKeyTitleCharacter() == 0 && (!sequence || sequence->getLength() == 0)
        && (event->getKeyFlags() & ~(GNKeyFlagCommand | GNKeyFlagShift | GNKeyFlagAlt | GNKeyFlagControl)) == 0;
}

bool listHoldsType(GNList* types, int32_t type)
{
    for (int32_t i = 0; i < types->getCount(); ++i) {
        auto* number = dynamic_cast<GNNumber*>(types->getObjectAtIndex(i));
        if (number && number->getIntValue() == type)
            return true;
    }
    return false;
}

} // namespace

GNShortCutHandler* GNShortCutHandler::getSharedShortCutHandler()
{
    static GNShortCutHandler* handler = GNShortCutHandler::allocAndInit().detach();  // kept for the run
    return handler;
}

void GNShortCutHandler::initObject()
{
    GNResponder::initObject();
    _shortCuts = createTable();
    _defaultShortCuts = createTable();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNObject* stored = preferences ? preferences->getObjectForKey(shortCutsKey()) : nullptr;
    if (!stored)
        return;
    std::string error;
    if (GNDictionary* checked = createCheckedShortCuts(stored, &error))
        _shortCuts = checked;
    else
        GNLog("The stored shortcuts are not used: %s", error.c_str());
}

void GNShortCutHandler::releaseObjects()
{
    _keysByActionName.clear();
    _menuKeyDescriptions.clear();
    _entriesByKeyHash.clear();
    _indexedTable.reset();
    _updatedMenu = nullptr;
    _updatedItems.clear();
    _updatingItems.clear();
    _changedActionNames.clear();
    _storedTable.reset();
    _shortCuts.reset();
    _defaultShortCuts.reset();
    GNResponder::releaseObjects();
}

namespace {

// Why the table is no table of shortcuts, or null when it is one.
const char* faultOfShortCutTable(GNDictionary* table)
{
    GNList* keys = table->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* event = dynamic_cast<GNEvent*>(keys->getObjectAtIndex(i));
        if (!event || (event->getType() != GNEventTypeKeyDown && !isNoKeyEvent(event)))
            return "a key of the table is no key press";
        if (!dynamic_cast<GNString*>(table->getObjectForKeyIdenticalTo(event)))
            return "a key of the table names no action";
    }
    return nullptr;
}

} // namespace

GNDictionary* GNShortCutHandler::createCheckedShortCuts(GNObject* stored, std::string* error)
{
    auto fail = [error](const char* reason) -> GNDictionary* {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (auto* data = dynamic_cast<GNData*>(stored)) {
        GNUnarchiver* unarchiver = GNUnarchiver::create();
        unarchiver->allowClassname("GNEvent");
        // Anything but a table is refused whole, whatever loops it holds.
        // A table is checked and copied while it is read: the copy keeps
        // what it takes, and the read graph goes whole, whatever loops the
        // table holds.
        unarchiver->setRootClassname("GNDictionary");
        const char* fault = nullptr;
        GNRef<GNDictionary> copy;
        unarchiver->setRootCheck([&fault, &copy](GNObject* root) {
            auto* table = static_cast<GNDictionary*>(root);
            fault = faultOfShortCutTable(table);
            if (!fault)
                copy = createTableWithTable(table);
            return false;
        });
        unarchiver->getRootObjectForData(data);
        if (fault)
            return fail(fault);
        if (!copy)
            return fail(unarchiver->getClassnameOfRefusedRoot() ? "it holds no table of shortcuts"
                                                                : "the archive cannot be read");
        return static_cast<GNDictionary*>(copy->retain()->autorelease());
    }
    auto* table = dynamic_cast<GNDictionary*>(stored);
    if (!table)
        return fail("it holds no table of shortcuts");
    if (const char* fault = faultOfShortCutTable(table))
        return fail(fault);
    return createTableWithTable(table);
}

void GNShortCutHandler::storeShortCuts(const std::vector<TableEdit>* edits)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    // Only a binary store keeps a table keyed by events as it is. A registry
    // and the key-value files keep trees of string-named keys: there the
    // table is kept as its binary archive.
    const bool binaryStore = !GNPreferences::getPreferencesRegistryPath()
        && dynamic_cast<GNArchiver*>(preferences->createArchiver());
    if (!binaryStore) {
        _storedTable.reset();
        GNData* data = GNArchiver::create()->getDataForRootObject(_shortCuts);
        if (!data) {
            GNLog("The shortcuts cannot be archived for the preferences.");
            return;
        }
        preferences->setObjectForKey(data, shortCutsKey());
        _storedChangeCount = _changeCount;
        return;
    }
    // The preferences keep a copy. When nobody but they and the handler
    // holds the copy stored last, and it was the table the edits started
    // from, the same edits bring it up to date: a page that assigns keys
    // one by one then copies no table of hundreds of entries each time.
    GNDictionary* copy = nullptr;
    if (edits && _storedTable && _storedTable->getRetainCount() == 2
        && preferences->getObjectForKey(shortCutsKey()) == _storedTable.get()) {
        copy = _storedTable;
        for (const TableEdit& edit : *edits) {
            if (edit.actionName)
                copy->setObjectForKey(edit.actionName, edit.key);
            else
                copy->removeObjectForKey(edit.key);
        }
    } else {
        copy = createCopyOfTable(_shortCuts);
        _storedTable = copy;
    }
    preferences->setObjectForKey(copy, shortCutsKey());
    _storedChangeCount = _changeCount;
}

void GNShortCutHandler::setShortCut(GNEvent* event, GNString* actionName)
{
    // A fresh index follows the change instead of being made anew: the page
    // that assigns keys reads it right after each one. Its entries go while
    // their objects are still in the table.
    const bool followIndex = isIndexFresh();
    GNEvent* key = event ? keyDownFormOf(event) : nullptr;
    GNList* keys = actionName ? _shortCuts->getKeysForObject(actionName) : nullptr;
    GNRef<GNObject> otherOwner;
    if (followIndex) {
        for (int32_t i = 0; keys && i < keys->getCount(); ++i)
            unindexKey(static_cast<GNEvent*>(keys->getObjectAtIndex(i)));
        if (actionName)
            _keysByActionName.erase(actionName);
        if (GNEvent* taken = key ? findIndexedKey(key, &otherOwner) : nullptr) {
            unindexKey(taken);
            if (auto* name = dynamic_cast<GNString*>(otherOwner.get()))
                _keysByActionName.erase(name);
        }
    } else if (key) {
        otherOwner = _shortCuts->getObjectForKey(key);
    }
    // The edits, as made to the table: the copy the preferences keep takes
    // the same ones when it was the table as it stood before.
    std::vector<TableEdit> edits;
    const bool storedInStep = _storedChangeCount == _changeCount;
    auto remove = [&](GNObject* equalKey) {
        _shortCuts->removeObjectForKey(equalKey);
        edits.push_back(TableEdit { equalKey, nullptr });
    };
    auto bind = [&](GNString* name, GNEvent* boundKey) {
        _shortCuts->setObjectForKey(name, boundKey);
        edits.push_back(TableEdit { boundKey, name });
    };
    ++_changeCount;
    for (int32_t i = 0; keys && i < keys->getCount(); ++i)
        remove(keys->getObjectAtIndex(i));
    if (key) {
        // An equal key bound to another action is rebound: the stored key
        // goes first, so the table holds the new key object.
        remove(key);
        if (actionName)
            bind(actionName, key);
    } else if (actionName) {
        bind(actionName, createNoKeyEvent());
    }
    // An action whose only key went to another one is left without a key as
    // well, and stays so.
    auto* other = dynamic_cast<GNString*>(otherOwner.get());
    if (other && !(actionName && other->isEqual(actionName)) && !findLastKeyOfActionName(other))
        bind(other, createNoKeyEvent());
    noteChangedActionName(actionName);
    if (other)
        noteChangedActionName(other);
    if (followIndex) {
        if (key && actionName) {
            _entriesByKeyHash[key->getHash()].emplace_back(key, actionName);
            _keysByActionName[actionName] = key;
        }
        if (other)
            indexLastKeyOfActionName(other);
        _indexedChangeCount = _changeCount;
        _indexedCount = _shortCuts->getCount();
    }
    if (key || actionName)
        storeShortCuts(storedInStep ? &edits : nullptr);
}

void GNShortCutHandler::addDefaultShortCut(GNEvent* event, GNString* actionName)
{
    if (!event || !actionName)
        return;
    if (!_shortCuts->getObjectForKey(event)) {
        GNList* bound = _shortCuts->getKeysForObject(actionName);
        if (!bound || bound->getCount() == 0) {
            _shortCuts->setObjectForKey(actionName, event);
            ++_changeCount;
        }
    }
    _defaultShortCuts->setObjectForKey(actionName, event);
    noteWholeTableChanged();
}

void GNShortCutHandler::addDefaultShortCutsFromActionPool()
{
    GNList* registrations = GNActionPool::getSharedActionPool()->getRegistrations();
    for (int32_t i = 0; i < registrations->getCount(); ++i) {
        auto* registration = static_cast<GNActionRegistration*>(registrations->getObjectAtIndex(i));
        GNEvent* event = registration->getDefaultShortCutEvent();
        if (event && registration->getActionName())
            addDefaultShortCut(event, registration->getActionName());
    }
}

void GNShortCutHandler::addDefaultShortCutsFromMenu(GNMenu* menu)
{
    if (!menu)
        return;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        if (item->hasSubmenu()) {
            addDefaultShortCutsFromMenu(item->getSubmenu());
            continue;
        }
        GNString* keyEquivalent = item->getKeyEquivalent();
        if (keyEquivalent && keyEquivalent->getLength() > 0 && item->getActionName())
            addDefaultShortCut(GNEvent::getKeyEventForKeyDescription(keyEquivalent), item->getActionName());
    }
}

size_t GNShortCutHandler::ActionNameHash::operator()(GNString* name) const
{
    return static_cast<size_t>(name->getHash());
}

bool GNShortCutHandler::ActionNameEqual::operator()(GNString* a, GNString* b) const
{
    return a == b || a->isEqual(b);
}

bool GNShortCutHandler::isIndexFresh()
{
    return _shortCuts && _indexedTable.get() == _shortCuts.get() && _indexedChangeCount == _changeCount
        && _indexedCount == _shortCuts->getCount();
}

GNEvent* GNShortCutHandler::findIndexedKey(GNEvent* key, GNRef<GNObject>* actionName)
{
    auto bucket = _entriesByKeyHash.find(key->getHash());
    if (bucket == _entriesByKeyHash.end())
        return nullptr;
    for (const auto& [indexed, name] : bucket->second) {
        if (indexed == key || indexed->isEqual(key)) {
            if (actionName)
                *actionName = name;
            return indexed;
        }
    }
    return nullptr;
}

void GNShortCutHandler::unindexKey(GNEvent* key)
{
    _menuKeyDescriptions.erase(key);
    auto bucket = _entriesByKeyHash.find(key->getHash());
    if (bucket == _entriesByKeyHash.end())
        return;
    auto& entries = bucket->second;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (entry->first == key) {
            entries.erase(entry);
            break;
        }
    }
    if (entries.empty())
        _entriesByKeyHash.erase(bucket);
}

GNEvent* GNShortCutHandler::findLastKeyOfActionName(GNString* actionName)
{
    GNList* keys = _shortCuts->getKeysForObject(actionName);
    for (int32_t i = keys ? keys->getCount() - 1 : -1; i >= 0; --i) {
        auto* key = static_cast<GNEvent*>(keys->getObjectAtIndex(i));
        if (!isNoKeyEvent(key))
            return key;
    }
    return nullptr;
}

void GNShortCutHandler::indexLastKeyOfActionName(GNString* actionName)
{
    GNEvent* last = findLastKeyOfActionName(actionName);
    if (!last)
        return;
    // The table's own name object: the index holds no objects of its own.
    if (auto* name = dynamic_cast<GNString*>(_shortCuts->getObjectForKeyIdenticalTo(last)))
        _keysByActionName[name] = last;
}

void GNShortCutHandler::indexShortCuts()
{
    if (isIndexFresh())
        return;
    _keysByActionName.clear();
    _entriesByKeyHash.clear();
    decltype(_menuKeyDescriptions) descriptions;
    GNList* keys = _shortCuts->getKeys();
    GNList* names = _shortCuts->getObjects();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* name = dynamic_cast<GNString*>(names->getObjectAtIndex(i));
        auto* key = static_cast<GNEvent*>(keys->getObjectAtIndex(i));
        if (isNoKeyEvent(key))
            continue;  // the action has no key
        if (name)
            _keysByActionName[name] = key;  // the last stays
        _entriesByKeyHash[key->getHash()].emplace_back(key, names->getObjectAtIndex(i));
        auto kept = _menuKeyDescriptions.find(key);
        if (kept != _menuKeyDescriptions.end())
            descriptions.emplace(key, std::move(kept->second));
    }
    _menuKeyDescriptions = std::move(descriptions);
    _indexedTable = _shortCuts;
    _indexedChangeCount = _changeCount;
    _indexedCount = _shortCuts->getCount();
}

GNString* GNShortCutHandler::getMenuKeyDescription(GNEvent* key)
{
    auto& kept = _menuKeyDescriptions[key];
    if (!kept.second) {
        kept.first = key;
        kept.second = key->getUnlocalizedKeyDescription();
    }
    return kept.second;
}

GNEvent* GNShortCutHandler::getShortCutForActionName(GNString* actionName)
{
    if (!actionName || !_shortCuts)
        return nullptr;
    indexShortCuts();
    auto found = _keysByActionName.find(actionName);
    return found != _keysByActionName.end() ? found->second : nullptr;
}

GNString* GNShortCutHandler::getActionNameForEvent(GNEvent* event)
{
    if (!event || !_shortCuts)
        return nullptr;
    indexShortCuts();
    auto bucket = _entriesByKeyHash.find(event->getHash());
    if (bucket == _entriesByKeyHash.end())
        return nullptr;
    for (const auto& [key, name] : bucket->second) {
        if (key->isEqual(event))
            return dynamic_cast<GNString*>(name);
    }
    return nullptr;
}

bool GNShortCutHandler::exportShortCuts(GNFilePath* path)
{
    if (!path)
        return false;
    GNData* data = GNArchiver::create()->getDataForRootObject(_shortCuts);
    return data && data->writeToFilePathAtomically(path, true);
}

bool GNShortCutHandler::importShortCuts(GNFilePath* path, std::string* error)
{
    GNData* data = path ? GNData::createWithContentsOfFilePath(path) : nullptr;
    if (!data) {
        if (error)
            *error = "the file cannot be read";
        return false;
    }
    GNDictionary* checked = createCheckedShortCuts(data, error);
    if (!checked)
        return false;
    _shortCuts = checked;
    ++_changeCount;
    noteWholeTableChanged();
    storeShortCuts();
    return true;
}

void GNShortCutHandler::resetShortCuts()
{
    _shortCuts = createCopyOfTable(_defaultShortCuts);
    ++_changeCount;
    noteWholeTableChanged();
    storeShortCuts();
}

void GNShortCutHandler::noteChangedActionName(GNString* actionName)
{
    if (!actionName || _tooManyChangedActionNames)
        return;
    if (_changedActionNames.size() >= 16) {
        _tooManyChangedActionNames = true;
        _changedActionNames.clear();
        return;
    }
    _changedActionNames.emplace_back(actionName);
}

void GNShortCutHandler::noteWholeTableChanged()
{
    _wholeTableChanged = true;
    _changedActionNames.clear();
}

void GNShortCutHandler::updateMenuKeyEquivalents(GNMenu* menu)
{
    GN_ASSERT_TEXT(menu, "menu");
    if (!_shortCuts)
        return;
    // The menu bar's items are looked at again only where a key changed: a
    // page that assigns keys updates the menu bar after each one. Any other
    // menu is walked whole.
    const bool tracked = menu->isMenuBar();
    const bool incremental = tracked && _updatedMenu.get() == menu && !_wholeTableChanged
        && !_tooManyChangedActionNames;
    _updatingItems.clear();
    size_t position = 0;
    const bool changed = updateMenuKeyEquivalentsOfItems(menu, incremental, &position);
    if (tracked) {
        _updatedItems.swap(_updatingItems);
        _updatedMenu = menu;
        _changedActionNames.clear();
        _tooManyChangedActionNames = false;
        _wholeTableChanged = false;
    }
    _updatingItems.clear();
    // Only a menu whose items changed is redrawn, and the accelerators are
    // rebuilt only when a key changed.
    if (!changed || !menu->isMenuBar())
        return;
    if (GNApplication* application = GNApplication::getApplication())
        application->updateAccelerators();
}

bool GNShortCutHandler::updateMenuKeyEquivalentsOfItems(GNMenu* menu, bool incremental, size_t* position)
{
    auto serialOf = [](GNObject* object) { return object ? object->getSerial() : 0; };
    auto isChanged = [this](GNString* actionName) {
        for (const GNRef<GNString>& name : _changedActionNames) {
            if (name.get() == actionName || name->isEqual(actionName))
                return true;
        }
        return false;
    };
    bool changed = false;
    bool submenuChanged = false;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        const size_t at = (*position)++;
        GNString* actionName = item->getActionName();
        UpdatedItem now { item, item->getSerial(), serialOf(actionName), serialOf(item->getKeyEquivalent()), false };
        if (item->hasSubmenu()) {
            _updatingItems.push_back(now);
            submenuChanged = updateMenuKeyEquivalentsOfItems(item->getSubmenu(), incremental, position)
                || submenuChanged;
            continue;
        }
        const UpdatedItem* before = at < _updatedItems.size() ? &_updatedItems[at] : nullptr;
        const bool unchanged = incremental && before && before->item == item && before->itemSerial == now.itemSerial
            && before->actionNameSerial == now.actionNameSerial
            && before->keyEquivalentSerial == now.keyEquivalentSerial && !before->dependsOnOthers
            && !(actionName && isChanged(actionName));
        if (!unchanged && actionName && updateItemKeyEquivalent(item, &now.dependsOnOthers)) {
            changed = true;
            now.keyEquivalentSerial = serialOf(item->getKeyEquivalent());
        }
        _updatingItems.push_back(now);
    }
    if (changed)
        menu->refreshItems();
    return changed || submenuChanged;
}

bool GNShortCutHandler::updateItemKeyEquivalent(GNMenuItem* item, bool* dependsOnOthers)
{
    auto setKey = [item](GNString* key) {
        GNString* old = item->getKeyEquivalent();
        bool same = key ? old && old->isEqual(key) : !old || old->getLength() == 0;
        if (same)
            return false;
        item->setKeyEquivalent(key);
        return true;
    };
    GNString* actionName = item->getActionName();
    GNEvent* key = getShortCutForActionName(actionName);
    // An action offered without a default key has a placeholder that no
    // key press matches: its item keeps what it has.
    if (key && !isPlaceholder(key))
        return setKey(getMenuKeyDescription(key));
    // A key that went to another action, or that the user took from this
    // one, leaves the item: else its accelerator would still run it.
    *dependsOnOthers = true;
    GNString* shown = item->getKeyEquivalent();
    if (!shown || shown->getLength() == 0)
        return false;
    GNEvent* shownKey = GNEvent::getKeyEventForKeyDescription(shown);
    GNString* owner = shownKey ? getActionNameForEvent(shownKey) : nullptr;
    bool movedAway = owner && !owner->isEqual(actionName);
    GNList* defaults = _defaultShortCuts->getKeysForObject(actionName);
    bool takenAway = !owner && defaults && defaults->getCount() > 0;
    if (movedAway || takenAway)
        return setKey(nullptr);
    return false;
}

GNResponder* GNShortCutHandler::getTarget()
{
    GNApplication* app = GNApplication::getApplication();
    GN_ASSERT_TEXT(app, "app");
    GNWindow* mainWindow = app->getMainWindow();
    if (!mainWindow)
        return app;
    GNRootView* root = mainWindow->getRootView();
    GNResponder* firstResponder = root ? root->getFirstResponder() : nullptr;
    return firstResponder ? firstResponder : mainWindow;
}

bool GNShortCutHandler::handleEvent(GNEvent* event)
{
    return performShortCut(event, getTarget());
}

bool GNShortCutHandler::performShortCut(GNEvent* event, GNResponder* target)
{
    if (!event)
        return GNResponder::handleEvent(event);
    const int32_t type = event->getType();
    if (type != GNEventTypeKeyDown && type != GNEventTypeKeyRepeat && type != GNEventTypeKeyUp)
        return GNResponder::handleEvent(event);
    // Only actions offered without a key hold such an event: no key is it.
    if (isPlaceholder(event))
        return GNResponder::handleEvent(event);
    GNString* actionName = getActionNameForEvent(keyDownFormOf(event));
    if (!actionName || !target)
        return GNResponder::handleEvent(event);
    // The root view counts the key as taken.
    if (GNApplication* application = GNApplication::getApplication())
        application->setKeyEventReachedApplication(false);
    GNRef<GNString> name(actionName);  // the action may rebind its key
    GNRef<GNResponder> keep(target);
    GNActionRegistration* registration = GNActionPool::getSharedActionPool()->getRegistrationForActionName(name);
    GNList* types = registration ? registration->getEventTypes() : nullptr;
    if (types && types->getCount() > 0) {
        if (!listHoldsType(types, type))
            return GNResponder::handleEvent(event);
        if (!target->validateAction(name))
            return true;
        GNOwned<GNAction> action = GNAction::allocAndInit();
        action->setName(name);
        if (type == GNEventTypeKeyDown)
            action->getArguments()->setObjectForKey(GNNumber::createWithBool(true), GNString::createWithCString("keyPressed"));
        else if (type == GNEventTypeKeyUp)
            action->getArguments()->setObjectForKey(GNNumber::createWithBool(false), GNString::createWithCString("keyPressed"));
        target->performAction(action.get());
        return true;
    }
    if (type == GNEventTypeKeyUp)
        return GNResponder::handleEvent(event);
    if (!target->validateAction(name))
        return true;
    GNOwned<GNAction> action = GNAction::allocAndInit();
    action->setName(name);
    target->performAction(action.get());
    return true;
}
