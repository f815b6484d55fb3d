// The shortcut handler: keys bound to actions, the defaults of the action
// pool and of menus, key-release sensitive actions, the stored and imported
// tables and the menus' key equivalents.
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformRegistry.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return text ? GNString::createWithCString(text) : nullptr;
}

GNFilePath* pathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(str(path.c_str()));
}

// Writes down each action it performs, with its "keyPressed" argument, and
// refuses the actions named "refused...".
class ShortCutTarget : public GNResponder {
    GN_DECLARE_CLASS(ShortCutTarget)
public:
    void performAction(GNAction* action) override
    {
        std::string line = textOf(action->getName());
        if (auto* pressed = dynamic_cast<GNNumber*>(action->getArguments()->getObjectForKey(str("keyPressed"))))
            line += pressed->getBoolValue() ? " pressed" : " released";
        performed.push_back(line);
    }
    bool validateAction(GNString* actionName) override
    {
        return !textOf(actionName).starts_with("refused");
    }
    std::vector<std::string> performed;
};

GN_DEFINE_CLASS(ShortCutTarget, GNResponder) { }

// The shared pool outlives the cases: each name is registered once.
void registerActions()
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    if (pool->getRegistrationForActionName(str("cutAction")))
        return;
    pool->addGroup(str("ShortCutTestGroup"), str("Test"), nullptr);
    pool->registerActionWithShortCut(str("cutAction"), str("Cut"), str("Command-x"));
    pool->registerActionWithShortCut(str("refusedAction"), str("Refused"), str("Command-R"));
    pool->registerActionWithShortCut(str("saveAllAction"), str("Save All"), str("Command-Shift-S"));
    pool->registerActionWithShortCut(str("unboundAction"), str("Unbound"), str(""));
    pool->registerActionWithShortCut(str("hiddenAction"), str("Hidden"), nullptr);
    // Wants both the press and the release of its key.
    pool->registerAction(str("holdAction"), str("Hold"), str("F5"), nullptr,
        GNList::createWithObjects(GNNumber::createWithInt(GNEventTypeKeyDown), GNNumber::createWithInt(GNEventTypeKeyUp)));
}

GNEvent* key(int32_t type, const char* sequence, int32_t flags, char16_t title)
{
    return GNEvent::createKeyEvent(type, str(sequence), flags, title);
}

class GNShortCutHandlerTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->setObjectForKey(nullptr, str("GNShortCuts"));
        registerActions();
        handler = GNShortCutHandler::allocAndInit();
        handler->addDefaultShortCutsFromActionPool();
        target = ShortCutTarget::allocAndInit();
    }

    GNEvent* controlX() { return key(GNEventTypeKeyDown, "x", GNKeyFlagCommand, u'X'); }

    GNPreferences* preferences = nullptr;
    GNOwned<GNShortCutHandler> handler;
    GNOwned<ShortCutTarget> target;
};

} // namespace

TEST_F(GNShortCutHandlerTest, KeysPerformTheirActions)
{
    const struct {
        const char* what;
        int32_t type;
        const char* sequence;
        int32_t flags;
        char16_t title;
        bool taken;
        std::vector<std::string> performed;
    } kCases[] = {
        // "Command-" x from the pool: the key title X matches Control+X.
        { "press", GNEventTypeKeyDown, "x", GNKeyFlagCommand, u'X', true, { "cutAction" } },
        { "an ordinary action repeats", GNEventTypeKeyRepeat, "x", GNKeyFlagCommand, u'X', true, { "cutAction" } },
        { "its release goes on", GNEventTypeKeyUp, "", GNKeyFlagCommand, u'X', false, {} },
        { "another modifier", GNEventTypeKeyDown, "x", GNKeyFlagAlt, u'X', false, {} },
        { "release-sensitive press", GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 5, true, { "holdAction pressed" } },
        { "release-sensitive repeat goes on", GNEventTypeKeyRepeat, "", GNKeyFlagFunctionKey, 5, false, {} },
        { "release-sensitive release", GNEventTypeKeyUp, "", GNKeyFlagFunctionKey, 5, true, { "holdAction released" } },
        // The target refuses: the key is consumed all the same.
        { "refused", GNEventTypeKeyDown, "r", GNKeyFlagCommand, u'R', true, {} },
        { "unbound key", GNEventTypeKeyDown, "q", GNKeyFlagCommand, u'Q', false, {} },
        { "a key without a key", GNEventTypeKeyDown, "", 0, 0, false, {} },
        { "no key event", GNEventTypeFlagsChanged, "", GNKeyFlagCommand, u'X', false, {} },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        target->performed.clear();
        EXPECT_EQ(handler->performShortCut(key(c.type, c.sequence, c.flags, c.title), target.get()), c.taken);
        EXPECT_EQ(target->performed, c.performed);
    }
}

TEST_F(GNShortCutHandlerTest, DefaultsComeFromThePoolAndMenusWithoutTakingUserKeys)
{
    EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "cutAction");
    // Not offered for binding: no key.
    EXPECT_EQ(handler->getShortCutForActionName(str("hiddenAction")), nullptr);
    // A menu's default for a bound key, or for a bound action, stays out of
    // the current table but is a default.
    GNMenu* menu = GNMenu::create();
    menu->addItemWithTitleAndKeyEquivalent(str("Cut Too"), str("menuCutAction"), str("Command-X"));
    menu->addItemWithTitleAndKeyEquivalent(str("Other Cut"), str("cutAction"), str("Command-K"));
    GNMenu* sub = GNMenu::create();
    sub->addItemWithTitleAndKeyEquivalent(str("Find"), str("findAction"), str("Command-F"));
    menu->addItemWithTitle(str("More"), nullptr, nullptr, nullptr);
    menu->getLastItem()->setSubmenu(sub);
    handler->addDefaultShortCutsFromMenu(menu);
    EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "cutAction");
    EXPECT_EQ(handler->getActionNameForEvent(key(GNEventTypeKeyDown, "k", GNKeyFlagCommand, u'K')), nullptr);
    EXPECT_EQ(textOf(handler->getActionNameForEvent(key(GNEventTypeKeyDown, "f", GNKeyFlagCommand, u'F'))),
        "findAction");
    EXPECT_EQ(textOf(static_cast<GNString*>(handler->getDefaultShortCuts()->getObjectForKey(controlX()))), "menuCutAction");
    // Resetting takes the defaults, and stores them.
    handler->resetShortCuts();
    EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "menuCutAction");
    EXPECT_NE(preferences->getObjectForKey(str("GNShortCuts")), nullptr);
}

TEST_F(GNShortCutHandlerTest, RebindingMovesAKeyAndIsStored)
{
    // The key of cutAction goes to saveAllAction, which loses its own.
    handler->setShortCut(controlX(), str("saveAllAction"));
    EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "saveAllAction");
    EXPECT_EQ(handler->getShortCutForActionName(str("cutAction")), nullptr);
    EXPECT_EQ(handler->getActionNameForEvent(key(GNEventTypeKeyDown, "S", GNKeyFlagCommand | GNKeyFlagShift, u'S')),
        nullptr);
    // A later handler, as in the next run, reads the stored table.
    GNOwned<GNShortCutHandler> next = GNShortCutHandler::allocAndInit();
    EXPECT_EQ(textOf(next->getActionNameForEvent(controlX())), "saveAllAction");
    // Clearing is stored as well.
    handler->setShortCut(nullptr, str("saveAllAction"));
    EXPECT_EQ(handler->getActionNameForEvent(controlX()), nullptr);
    GNOwned<GNShortCutHandler> after = GNShortCutHandler::allocAndInit();
    EXPECT_EQ(after->getActionNameForEvent(controlX()), nullptr);
    EXPECT_EQ(after->getShortCutForActionName(str("saveAllAction")), nullptr);
}

// The lookups answer from an index that follows each assignment: after
// every step they agree with a search of the table itself, for every key
// and action in play.
TEST_F(GNShortCutHandlerTest, LookupsAgreeWithTheTableThroughAssignments)
{
    GNEvent* f7 = key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7);
    GNEvent* typedX = key(GNEventTypeKeyDown, "x", GNKeyFlagCommand, u'X');  // equal to Command-X
    const struct {
        const char* what;
        GNEvent* key;
        const char* action;
    } kSteps[] = {
        { "a free key", f7, "cutAction" },               // cutAction loses Command-X
        { "another's key", controlX(), "holdAction" },   // free again: holdAction loses F5
        { "the same key typed", typedX, "saveAllAction" }, // taken from holdAction
        { "the key of nobody's", f7, nullptr },          // cutAction loses it
        { "a clearing", nullptr, "saveAllAction" },
        { "its own key again", controlX(), "cutAction" },
        { "again", controlX(), "cutAction" },
    };
    const char* kActions[] = { "cutAction", "holdAction", "saveAllAction", "refusedAction", "unboundAction" };
    GNEvent* kKeys[] = { f7, controlX(), typedX, key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 5),
        key(GNEventTypeKeyDown, "r", GNKeyFlagCommand, u'R') };
    // The table searched as it stands: the first equal key, the last key of an action.
    auto ownerInTable = [&](GNEvent* event) {
        GNString* owner = dynamic_cast<GNString*>(handler->getShortCuts()->getObjectForKey(event));
        return owner ? textOf(owner) : std::string("-");
    };
    // Actions left without a key are in the table under an event of no type.
    auto lastKeyInTable = [&](const char* action) -> GNEvent* {
        GNList* keys = handler->getShortCuts()->getKeysForObject(str(action));
        for (int32_t i = keys ? keys->getCount() - 1 : -1; i >= 0; --i) {
            auto* key = static_cast<GNEvent*>(keys->getObjectAtIndex(i));
            if (key->getType() == GNEventTypeKeyDown)
                return key;
        }
        return nullptr;
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        // A lookup first, so that the index is made before the step.
        handler->getShortCutForActionName(str("cutAction"));
        handler->setShortCut(step.key, str(step.action));
        for (GNEvent* event : kKeys) {
            GNString* owner = handler->getActionNameForEvent(event);
            EXPECT_EQ(owner ? textOf(owner) : std::string("-"), ownerInTable(event));
        }
        for (const char* action : kActions)
            EXPECT_EQ(handler->getShortCutForActionName(str(action)), lastKeyInTable(action)) << action;
    }
    EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "cutAction");
    EXPECT_EQ(handler->getShortCutForActionName(str("saveAllAction")), nullptr);
}

TEST_F(GNShortCutHandlerTest, TheStoredTableSurvivesTheStoreFile)
{
    handler->setShortCut(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7), str("cutAction"));
    preferences->writeToStore();
    // The file, read as the next run reads it.
    GNData* file = GNData::createWithContentsOfFilePath(GNPreferences::getPreferencesFilePath());
    ASSERT_NE(file, nullptr);
    auto* stored = dynamic_cast<GNDictionary*>(preferences->createUnarchiver()->getRootObjectForData(file));
    ASSERT_NE(stored, nullptr);
    std::string error;
    GNDictionary* table = GNShortCutHandler::createCheckedShortCuts(stored->getObjectForKey(str("GNShortCuts")), &error);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_EQ(textOf(static_cast<GNString*>(table->getObjectForKey(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7)))), "cutAction");
}

TEST_F(GNShortCutHandlerTest, ExportedShortCutsImportIntoAnotherHandler)
{
    TemporaryFolder folder;
    handler->setShortCut(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 9), str("holdAction"));
    handler->setShortCut(nullptr, str("cutAction"));
    ASSERT_TRUE(handler->exportShortCuts(pathOf(folder / "keys.shortcuts")));
    GNOwned<GNShortCutHandler> other = GNShortCutHandler::allocAndInit();
    other->setShortCut(nullptr, str("holdAction"));
    std::string error;
    ASSERT_TRUE(other->importShortCuts(pathOf(folder / "keys.shortcuts"), &error)) << error;
    EXPECT_EQ(textOf(other->getActionNameForEvent(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 9))), "holdAction");
    // The cleared action comes without a key, and its default stays away.
    other->addDefaultShortCutsFromActionPool();
    EXPECT_EQ(other->getShortCutForActionName(str("cutAction")), nullptr);
    EXPECT_EQ(other->getActionNameForEvent(controlX()), nullptr);
    EXPECT_FALSE(handler->exportShortCuts(pathOf(folder / "missing" / "keys.shortcuts")));
}

TEST_F(GNShortCutHandlerTest, DamagedOrForeignShortCutFilesChangeNothing)
{
    TemporaryFolder folder;
    handler->setShortCut(controlX(), str("cutAction"));
    GNObject* storedBefore = preferences->getObjectForKey(str("GNShortCuts"));
    const int32_t countBefore = handler->getShortCuts()->getCount();
    auto archiveOf = [](GNObject* root) {
        GNData* data = GNArchiver::create()->getDataForRootObject(root);
        return std::vector<uint8_t>(static_cast<const uint8_t*>(data->bytes()),
            static_cast<const uint8_t*>(data->bytes()) + data->getLength());
    };
    GNMenuItem* item = GNMenuItem::create();
    item->setTitle(str("Item"));
    std::vector<uint8_t> good = archiveOf(handler->getShortCuts());
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        { "empty file", {} },
        { "no archive", { 'k', 'e', 'y', 's' } },
        { "cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)) },
        { "a list", archiveOf(GNList::createWithObjects(str("cutAction"))) },
        { "string keys", archiveOf(GNDictionary::createWithObjectsAndKeys(str("cutAction"), str("Command-X"))) },
        { "number values", archiveOf(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(1), controlX())) },
        { "a key release", archiveOf(GNDictionary::createWithObjectsAndKeys(str("cutAction"),
                               key(GNEventTypeKeyUp, "x", GNKeyFlagCommand, u'X'))) },
        { "no key for no action", archiveOf(GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(1),
                                      key(GNEventTypeNone, nullptr, 0, 0))) },
        // A class the reader does not admit.
        { "a menu item", archiveOf(GNDictionary::createWithObjectsAndKeys(item, controlX())) },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        writeBytes(folder / "bad.shortcuts", c.bytes);
        std::string error;
        EXPECT_FALSE(handler->importShortCuts(pathOf(folder / "bad.shortcuts"), &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(textOf(handler->getActionNameForEvent(controlX())), "cutAction");
        EXPECT_EQ(handler->getShortCuts()->getCount(), countBefore);
        EXPECT_EQ(preferences->getObjectForKey(str("GNShortCuts")), storedBefore);
    }
    EXPECT_FALSE(handler->importShortCuts(pathOf(folder / "missing.shortcuts")));

    // A damaged stored table is not used: the next handler starts empty.
    preferences->setObjectForKey(GNList::createWithObjects(str("cutAction")), str("GNShortCuts"));
    GNOwned<GNShortCutHandler> next = GNShortCutHandler::allocAndInit();
    EXPECT_EQ(next->getShortCuts()->getCount(), 0);
}

namespace {

// The preferences' store form for the length of a case: a file whose
// extension picks the form, or the registry.
class StoreFormScope {
public:
    StoreFormScope(const std::filesystem::path& folder, const char* fileName)
        : _file(GNPreferences::getPreferencesFilePath())
    {
        if (fileName) {
            GNPreferences::setPreferencesFilePath(pathOf(folder / fileName));
        } else {
            PlatformRegistry::useBackend("memory");
            GNPreferences::setPreferencesRegistryPath(str("HKEY_CURRENT_USER\\Software\\Orvo\\ShortCutTest"));
        }
    }
    ~StoreFormScope()
    {
        GNPreferences::setPreferencesRegistryPath(nullptr);
        GNPreferences::setPreferencesFilePath(_file);
    }

private:
    GNRef<GNFilePath> _file;
};

// The next start, as far as the shortcuts go: the stored table goes through
// the store (written, then read by new preferences), then a new handler
// reads it and takes the pool's defaults, as the program's start-up does.
GNOwned<GNShortCutHandler> startAgain(GNPreferences* preferences)
{
    GNPreferences* writer = GNPreferences::create();
    writer->setObjectForKey(preferences->getObjectForKey(str("GNShortCuts")), str("GNShortCuts"));
    writer->writeToStore();
    GNObject* readBack = GNPreferences::create()->getObjectForKey(str("GNShortCuts"));
    preferences->setObjectForKey(readBack, str("GNShortCuts"));
    GNOwned<GNShortCutHandler> next = GNShortCutHandler::allocAndInit();
    next->addDefaultShortCutsFromActionPool();
    return next;
}

} // namespace

// What the user cleared stays cleared at the next start, in every form the
// preferences are stored in, and so does an action whose only key went to
// another one; "Reset" gives the defaults back, for the next start too.
TEST_F(GNShortCutHandlerTest, ClearedKeysStayClearedAfterTheNextStartInEveryStoreForm)
{
    TemporaryFolder folder;
    const struct {
        const char* what;
        const char* fileName;  // null: the registry
    } kForms[] = {
        { "old-style text", "Orvo.plist" },
        { "XML", "Orvo.xml" },
        { "binary object graph", "Orvo.prefs" },
        { "registry", nullptr },
    };
    GNEvent* controlR = key(GNEventTypeKeyDown, "r", GNKeyFlagCommand, u'R');
    GNEvent* f7 = key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7);
    // The key each action shows, by description ("-": none).
    auto keysOf = [](GNShortCutHandler* h) {
        std::vector<std::string> keys;
        for (const char* action : { "cutAction", "refusedAction", "saveAllAction", "holdAction" }) {
            GNEvent* bound = h->getShortCutForActionName(str(action));
            keys.push_back(bound ? textOf(bound->getUnlocalizedKeyDescription()) : "-");
        }
        return keys;
    };
    const std::vector<std::string> kDefaults = { "Command-X", "Command-R", "Command-Shift-S", "F5" };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.what);
        StoreFormScope scope(folder.path(), form.fileName);
        preferences->setObjectForKey(nullptr, str("GNShortCuts"));
        GNOwned<GNShortCutHandler> first = GNShortCutHandler::allocAndInit();
        first->addDefaultShortCutsFromActionPool();
        ASSERT_EQ(keysOf(first.get()), kDefaults);
        // Cut is cleared; Save All takes Refused's only key.
        first->setShortCut(nullptr, str("cutAction"));
        first->setShortCut(controlR, str("saveAllAction"));
        const std::vector<std::string> kChanged = { "-", "-", "Command-R", "F5" };
        ASSERT_EQ(keysOf(first.get()), kChanged);

        GNOwned<GNShortCutHandler> second = startAgain(preferences);
        EXPECT_EQ(keysOf(second.get()), kChanged);
        target->performed.clear();
        EXPECT_FALSE(second->performShortCut(controlX(), target.get()));
        EXPECT_TRUE(target->performed.empty());
        // A later change stores the table again: what was cleared stays so.
        second->setShortCut(f7, str("holdAction"));
        GNOwned<GNShortCutHandler> third = startAgain(preferences);
        EXPECT_EQ(keysOf(third.get()), (std::vector<std::string> { "-", "-", "Command-R", "F7" }));

        third->resetShortCuts();
        EXPECT_EQ(keysOf(third.get()), kDefaults);
        GNOwned<GNShortCutHandler> fourth = startAgain(preferences);
        EXPECT_EQ(keysOf(fourth.get()), kDefaults);
        EXPECT_TRUE(fourth->performShortCut(controlX(), target.get()));
        EXPECT_EQ(target->performed, std::vector<std::string> { "cutAction" });
    }
}

// In a binary store the preferences keep a copy of the table: after every
// change it is the table entry for entry, and a copy someone else holds
// stays as it was.
TEST_F(GNShortCutHandlerTest, TheStoredTableFollowsEveryChange)
{
    TemporaryFolder folder;
    StoreFormScope scope(folder.path(), "Orvo.prefs");
    GNEvent* f7 = key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7);
    const struct {
        const char* what;
        GNEvent* key;
        const char* action;
    } kSteps[] = {
        { "a free key", f7, "cutAction" },
        { "another's key", controlX(), "holdAction" },
        { "a clearing", nullptr, "saveAllAction" },
        { "the key of nobody's", f7, nullptr },
        { "the key of the cleared action", f7, "saveAllAction" },
        { "its own key again", controlX(), "cutAction" },
    };
    auto entriesOf = [](GNDictionary* table) {
        std::vector<std::pair<GNObject*, GNObject*>> entries;
        for (int32_t i = 0; i < table->getCount(); ++i)
            entries.emplace_back(table->getKeys()->getObjectAtIndex(i), table->getObjects()->getObjectAtIndex(i));
        return entries;
    };
    GNRef<GNDictionary> held;
    std::vector<std::pair<GNObject*, GNObject*>> heldEntries;
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        {
            GNOwned<GNAutoreleasePool> stepPool = GNAutoreleasePool::allocAndInit();
            handler->setShortCut(step.key, str(step.action));
        }
        auto* stored = dynamic_cast<GNDictionary*>(preferences->getObjectForKey(str("GNShortCuts")));
        ASSERT_NE(stored, nullptr);
        EXPECT_NE(stored, handler->getShortCuts());
        EXPECT_EQ(entriesOf(stored), entriesOf(handler->getShortCuts()));
        if (held) {
            EXPECT_EQ(entriesOf(held.get()), heldEntries);
        }
        // Someone keeps the copy of the second step.
        if (std::string(step.what) == "another's key") {
            held = stored;
            heldEntries = entriesOf(stored);
        }
    }
}

// A table stored before actions without a key were noted reads as it did:
// its keys are used, and an action it does not name gets its default.
TEST_F(GNShortCutHandlerTest, TablesStoredWithoutNoKeyEntriesReadAsBefore)
{
    GNDictionary* older = GNDictionary::createWithObjectsAndKeys(str("holdAction"),
        key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7), str("cutAction"), controlX());
    GNData* olderArchive = GNArchiver::create()->getDataForRootObject(older);
    ASSERT_NE(olderArchive, nullptr);
    const struct {
        const char* what;
        GNObject* stored;
    } kStored[] = {
        { "the table", older },            // the binary store's form
        { "its archive", olderArchive },   // the other forms'
    };
    for (const auto& c : kStored) {
        SCOPED_TRACE(c.what);
        preferences->setObjectForKey(c.stored, str("GNShortCuts"));
        GNOwned<GNShortCutHandler> next = GNShortCutHandler::allocAndInit();
        EXPECT_EQ(next->getShortCuts()->getCount(), 2);
        next->addDefaultShortCutsFromActionPool();
        EXPECT_EQ(textOf(next->getActionNameForEvent(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7))),
            "holdAction");
        EXPECT_EQ(textOf(next->getActionNameForEvent(controlX())), "cutAction");
        EXPECT_EQ(textOf(next->getActionNameForEvent(key(GNEventTypeKeyDown, "S", GNKeyFlagCommand | GNKeyFlagShift, u'S'))),
            "saveAllAction");
        // holdAction is named with another key: its default F5 stays free.
        EXPECT_EQ(next->getActionNameForEvent(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 5)), nullptr);
    }
}

TEST_F(GNShortCutHandlerTest, MenusShowTheKeysOfTheirActions)
{
    GNMenu* menu = GNMenu::create();
    menu->addItemWithTitleAndKeyEquivalent(str("Cut"), str("cutAction"), str("Command-K"));
    menu->addItemWithTitleAndKeyEquivalent(str("Own Key"), str("ownAction"), str("Alt-O"));
    menu->addItemWithTitleAndKeyEquivalent(str("Unbound"), str("unboundAction"), nullptr);
    GNMenu* sub = GNMenu::create();
    sub->addItemWithTitleAndKeyEquivalent(str("Save All"), str("saveAllAction"), nullptr);
    menu->addItemWithTitle(str("More"), nullptr, nullptr, nullptr);
    menu->getLastItem()->setSubmenu(sub);
    handler->updateMenuKeyEquivalents(menu);
    EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getKeyEquivalent()), "Command-X");
    EXPECT_EQ(textOf(menu->getItemAtIndex(1)->getKeyEquivalent()), "Alt-O");
    // Offered without a key: the item shows none.
    EXPECT_EQ(textOf(menu->getItemAtIndex(2)->getKeyEquivalent()), "(null)");
    EXPECT_EQ(textOf(sub->getItemAtIndex(0)->getKeyEquivalent()), "Command-Shift-S");
    EXPECT_NE(raisedBy([&] { handler->updateMenuKeyEquivalents(nullptr); }).reason.find("menu"), std::string::npos);
}

// A key that moved to another action, or that the user took from an action
// with a default key, leaves the menu item: its accelerator would still run
// the old action.
TEST_F(GNShortCutHandlerTest, MenusDropKeysTheirActionsNoLongerHave)
{
    GNMenu* menu = GNMenu::create();
    menu->addItemWithTitleAndKeyEquivalent(str("Cut"), str("cutAction"), str("Command-X"));
    menu->addItemWithTitleAndKeyEquivalent(str("Refused"), str("refusedAction"), str("Command-R"));
    menu->addItemWithTitleAndKeyEquivalent(str("Unbound"), str("unboundAction"), nullptr);
    menu->addItemWithTitleAndKeyEquivalent(str("Own Key"), str("ownAction"), str("Alt-O"));
    handler->setShortCut(controlX(), str("unboundAction"));
    handler->setShortCut(nullptr, str("refusedAction"));
    handler->updateMenuKeyEquivalents(menu);
    EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getKeyEquivalent()), "(null)");  // moved to Unbound
    EXPECT_EQ(textOf(menu->getItemAtIndex(1)->getKeyEquivalent()), "(null)");  // cleared
    EXPECT_EQ(textOf(menu->getItemAtIndex(2)->getKeyEquivalent()), "Command-X");
    EXPECT_EQ(textOf(menu->getItemAtIndex(3)->getKeyEquivalent()), "Alt-O");    // unknown to the handler
    // The reset gives every key back to its item.
    handler->resetShortCuts();
    handler->updateMenuKeyEquivalents(menu);
    EXPECT_EQ(textOf(menu->getItemAtIndex(0)->getKeyEquivalent()), "Command-X");
    EXPECT_EQ(textOf(menu->getItemAtIndex(1)->getKeyEquivalent()), "Command-R");
    EXPECT_EQ(textOf(menu->getItemAtIndex(2)->getKeyEquivalent()), "(null)");
}

// The menu bar's update looks again only at the items whose action's key
// changed since its last update, or which changed themselves: after every
// step it shows what a walk of every item shows.
TEST_F(GNShortCutHandlerTest, MenuBarUpdatesAgreeWithAWalkOfEveryItem)
{
    GNMenu* bar = GNMenu::create();
    bar->setIsMenuBar(true);
    GNMenu* edit = GNMenu::create();
    edit->addItemWithTitleAndKeyEquivalent(str("Cut"), str("cutAction"), str("Command-X"));
    edit->addItemWithTitleAndKeyEquivalent(str("Refused"), str("refusedAction"), str("Command-R"));
    edit->addItemWithTitleAndKeyEquivalent(str("Unbound"), str("unboundAction"), nullptr);
    edit->addItemWithTitleAndKeyEquivalent(str("Own Key"), str("ownAction"), str("Alt-O"));
    GNMenu* file = GNMenu::create();
    file->addItemWithTitleAndKeyEquivalent(str("Save All"), str("saveAllAction"), nullptr);
    file->addItemWithTitleAndKeyEquivalent(str("Hold"), str("holdAction"), nullptr);
    for (GNMenu* submenu : { edit, file }) {
        bar->addItemWithTitle(str(submenu == edit ? "Edit" : "File"), nullptr, nullptr, nullptr);
        bar->getLastItem()->setSubmenu(submenu);
    }
    GNEvent* f7 = key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 7);
    const struct {
        const char* what;
        std::function<void()> step;
    } kSteps[] = {
        { "the first update", [] {} },
        { "nothing changed", [] {} },
        { "a free key", [&] { handler->setShortCut(f7, str("cutAction")); } },
        { "another action's key", [&] { handler->setShortCut(controlX(), str("refusedAction")); } },
        { "a clearing", [&] { handler->setShortCut(nullptr, str("holdAction")); } },
        { "the key of no action", [&] { handler->setShortCut(f7, nullptr); } },
        { "an item's key set by hand", [&] { edit->getItemAtIndex(3)->setKeyEquivalent(str("Alt-P")); } },
        { "an item's key set by hand to a bound key",
            [&] { edit->getItemAtIndex(2)->setKeyEquivalent(str("Command-X")); } },
        { "an item added", [&] { file->addItemWithTitleAndKeyEquivalent(str("Cut Too"), str("cutAction"), nullptr); } },
        { "an item's action changed", [&] { file->getItemAtIndex(0)->setActionName(str("refusedAction")); } },
        { "a default added", [&] { handler->addDefaultShortCut(key(GNEventTypeKeyDown, "", GNKeyFlagFunctionKey, 8),
                                       str("ownAction")); } },
        { "a reset", [&] { handler->resetShortCuts(); } },
        { "again a key", [&] { handler->setShortCut(controlX(), str("saveAllAction")); } },
    };
    // The items in the order of the walk, submenus at their items' places.
    auto leavesOf = [](GNMenu* menu) {
        std::vector<GNMenuItem*> leaves;
        std::function<void(GNMenu*)> walk = [&](GNMenu* m) {
            for (int32_t i = 0; i < m->getNumberOfItems(); ++i) {
                GNMenuItem* item = m->getItemAtIndex(i);
                if (item->hasSubmenu())
                    walk(item->getSubmenu());
                else
                    leaves.push_back(item);
            }
        };
        walk(menu);
        return leaves;
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        step.step();
        // The same items as they stand, in a menu of their own: walked whole.
        GNMenu* whole = GNMenu::create();
        for (GNMenuItem* item : leavesOf(bar))
            whole->addItemWithTitleAndKeyEquivalent(item->getTitle(), item->getActionName(), item->getKeyEquivalent());
        handler->updateMenuKeyEquivalents(whole);
        handler->updateMenuKeyEquivalents(bar);
        std::vector<GNMenuItem*> updated = leavesOf(bar);
        ASSERT_EQ(static_cast<int32_t>(updated.size()), whole->getNumberOfItems());
        for (size_t i = 0; i < updated.size(); ++i) {
            EXPECT_EQ(textOf(updated[i]->getKeyEquivalent()),
                textOf(whole->getItemAtIndex(static_cast<int32_t>(i))->getKeyEquivalent()))
                << textOf(updated[i]->getTitle());
        }
    }
    // The last steps as they show: both items of Cut lost Command-X to Save
    // All, the item now for Refused shows its key, Hold its default again.
    std::vector<GNMenuItem*> items = leavesOf(bar);
    EXPECT_EQ(textOf(items[0]->getKeyEquivalent()), "(null)");
    EXPECT_EQ(textOf(items[4]->getKeyEquivalent()), "Command-R");
    EXPECT_EQ(textOf(items[5]->getKeyEquivalent()), "F5");
    EXPECT_EQ(textOf(items[6]->getKeyEquivalent()), "(null)");
}

TEST(GNMenuItemText, MenusShowTheKeyInTheUsersWords)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    const struct {
        const char* keyEquivalent;
        const char* text;
    } kCases[] = {
        { "Command-Shift-S", "Save\tControl+Shift+S" },  // Command is the Control key
        { "Alt-F5", "Save\tAlt+F5" },
        { "Command--", "Save\tControl+-" },  // a key that is itself '-' stays '-'
        { "Shift-P", "Save\tShift+P" },
        { "", "Save" },
        { nullptr, "Save" },
        { "Command-Nonsense-Key", "Save" },  // cannot be read: no key text
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.keyEquivalent ? c.keyEquivalent : "(null)");
        GNMenuItem* item = GNMenuItem::create();
        item->setTitle(str("Save"));
        item->setKeyEquivalent(str(c.keyEquivalent));
        EXPECT_EQ(textOf(GNWindowsGetMenuItemText(item)), c.text);
    }
    pool->release();
}
