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

// The key-down form of a key event: repeats and releases equal only their
// own type, and the table holds key-down events.
GNEvent* keyDownFormOf(GNEvent* event)
{
    if (event->getType() == GNEventTypeKeyDown)
        return event;
    return GNEvent::createKeyEvent(GNEventTypeKeyDown, event->getKeySequence(), event->getKeyFlags(),
        event->getKeyTitleCharacter());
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
    _shortCuts.reset();
    _defaultShortCuts.reset();
    GNResponder::releaseObjects();
}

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
        stored = unarchiver->getRootObjectForData(data);
        if (!stored)
            return fail("the archive cannot be read");
    }
    auto* table = dynamic_cast<GNDictionary*>(stored);
    if (!table)
        return fail("it holds no table of shortcuts");
    GNList* keys = table->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* event = dynamic_cast<GNEvent*>(keys->getObjectAtIndex(i));
        if (!event || event->getType() != GNEventTypeKeyDown)
            return fail("a key of the table is no key press");
        if (!dynamic_cast<GNString*>(table->getObjectForKeyIdenticalTo(event)))
            return fail("a key of the table names no action");
    }
    return createTableWithTable(table);
}

void GNShortCutHandler::storeShortCuts()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    GNDictionary* copy = createTableWithTable(_shortCuts);
    // Only a binary store keeps a table keyed by events as it is. A registry
    // and the key-value files keep trees of string-named keys: there the
    // table is kept as its binary archive.
    const bool binaryStore = !GNPreferences::getPreferencesRegistryPath()
        && dynamic_cast<GNArchiver*>(preferences->createArchiver());
    if (!binaryStore) {
        GNData* data = GNArchiver::create()->getDataForRootObject(copy);
        if (!data) {
            GNLog("The shortcuts cannot be archived for the preferences.");
            return;
        }
        preferences->setObjectForKey(data, shortCutsKey());
        return;
    }
    preferences->setObjectForKey(copy, shortCutsKey());
}

void GNShortCutHandler::setShortCut(GNEvent* event, GNString* actionName)
{
    if (actionName) {
        GNList* keys = _shortCuts->getKeysForObject(actionName);
        for (int32_t i = 0; keys && i < keys->getCount(); ++i)
            _shortCuts->removeObjectForKey(keys->getObjectAtIndex(i));
    }
    if (!event)
        return;
    GNEvent* key = keyDownFormOf(event);
    // An equal key bound to another action is rebound: the stored key goes
    // first, so the table holds the new key object.
    _shortCuts->removeObjectForKey(key);
    if (actionName)
        _shortCuts->setObjectForKey(actionName, key);
    storeShortCuts();
}

void GNShortCutHandler::addDefaultShortCut(GNEvent* event, GNString* actionName)
{
    if (!event || !actionName)
        return;
    if (!_shortCuts->getObjectForKey(event)) {
        GNList* bound = _shortCuts->getKeysForObject(actionName);
        if (!bound || bound->getCount() == 0)
            _shortCuts->setObjectForKey(actionName, event);
    }
    _defaultShortCuts->setObjectForKey(actionName, event);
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

GNEvent* GNShortCutHandler::getShortCutForActionName(GNString* actionName)
{
    if (!actionName)
        return nullptr;
    GNList* keys = _shortCuts->getKeysForObject(actionName);
    return keys && keys->getCount() > 0 ? static_cast<GNEvent*>(keys->getLastObject()) : nullptr;
}

GNString* GNShortCutHandler::getActionNameForEvent(GNEvent* event)
{
    if (!event)
        return nullptr;
    return dynamic_cast<GNString*>(_shortCuts->getObjectForKey(event));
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
    storeShortCuts();
    return true;
}

void GNShortCutHandler::resetShortCuts()
{
    _shortCuts = createTableWithTable(_defaultShortCuts);
    storeShortCuts();
}

void GNShortCutHandler::updateMenuKeyEquivalents(GNMenu* menu)
{
    GN_ASSERT_TEXT(menu, "menu");
    if (!_shortCuts)
        return;
    GNList* keys = _shortCuts->getKeys();
    GNList* names = _shortCuts->getObjects();
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        if (item->hasSubmenu()) {
            updateMenuKeyEquivalents(item->getSubmenu());
            continue;
        }
        int32_t index = item->getActionName() ? names->getIndexOfObject(item->getActionName()) : -1;
        auto* key = index >= 0 ? static_cast<GNEvent*>(keys->getObjectAtIndex(index)) : nullptr;
        // An action offered without a default key has a placeholder that no
        // key press matches: its item keeps what it has.
        if (key && !isPlaceholder(key)) {
            item->setKeyEquivalent(key->getUnlocalizedKeyDescription());
            continue;
        }
        // A key that went to another action, or that the user took from this
        // one, leaves the item: else its accelerator would still run it.
        GNString* shown = item->getKeyEquivalent();
        if (!shown || shown->getLength() == 0 || !item->getActionName())
            continue;
        GNEvent* shownKey = GNEvent::getKeyEventForKeyDescription(shown);
        GNString* owner = shownKey ? getActionNameForEvent(shownKey) : nullptr;
        bool movedAway = owner && !owner->isEqual(item->getActionName());
        GNList* defaults = _defaultShortCuts->getKeysForObject(item->getActionName());
        bool takenAway = !owner && defaults && defaults->getCount() > 0;
        if (movedAway || takenAway)
            item->setKeyEquivalent(nullptr);
    }
    menu->refreshItems();
    if (menu->isMenuBar()) {
        if (GNApplication* application = GNApplication::getApplication())
            application->updateAccelerators();
    }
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
