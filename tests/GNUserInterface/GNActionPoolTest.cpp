// The catalogue of named actions: groups, registrations, lookups and the
// menus built from the tree.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return text ? GNString::createWithCString(text) : nullptr;
}

// One line per item: "-" for a separator, "Title>" for a submenu item,
// "Title=action" for an action item (the name it carries), "Title#tag" for
// an item that carries none.
std::vector<std::string> linesOf(GNMenu* menu)
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        if (item->isSeparatorItem()) {
            lines.push_back("-");
        } else if (item->hasSubmenu()) {
            lines.push_back(textOf(item->getTitle()) + ">");
        } else if (GNString* name = GNActionPool::getActionNameOfMenuItem(item)) {
            lines.push_back(textOf(item->getTitle()) + "=" + textOf(name));
        } else {
            lines.push_back(textOf(item->getTitle()) + "#" + std::to_string(item->getTag()));
        }
    }
    return lines;
}

class GNActionPoolTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        pool = GNActionPool::allocAndInit();
    }

    // Edit: Undo (Command-Z), Redo (no key offered), a subgroup Marks with
    // Mark (empty key); Transport: Play and Stop without keys offered.
    void fileTree()
    {
        pool->addGroup(str("EditActionGroup"), str("Edit"), nullptr);
        pool->registerActionWithShortCut(str("undo"), str("Undo"), str("Command-Z"));
        pool->registerActionWithShortCut(str("redo"), str("Redo"), nullptr);
        pool->addGroup(str("MarkActionGroup"), str("Marks"), str("EditActionGroup"));
        pool->registerActionWithShortCut(str("mark"), str("Mark"), str(""));
        pool->addGroup(str("TransportActionGroup"), str("Transport"), nullptr);
        pool->registerActionWithShortCut(str("play"), str("Play"), nullptr);
        pool->registerActionWithShortCut(str("stop"), str("Stop"), nullptr);
    }

    GNOwned<GNActionPool> pool;
};

} // namespace

TEST_F(GNActionPoolTest, MenusListTheTreeInEachMode)
{
    fileTree();
    const struct {
        const char* what;
        const char* group;
        int32_t mode;
        std::vector<std::string> lines;
    } kCases[] = {
        // Two registrations and a subgroup: two items, a separator, a submenu.
        { "full group", "EditActionGroup", 0, { "Undo=undo", "Redo=redo", "-", "Marks>" } },
        // Only registrations with a default shortcut; the separator counts
        // the registrations without the filter.
        { "shortcut group", "EditActionGroup", 1, { "Undo=undo", "-", "Marks>" } },
        // An empty default shortcut is offered for binding.
        { "empty shortcut", "MarkActionGroup", 1, { "Mark=mark" } },
        // A group whose registrations all lack a default is in the full menu only.
        { "whole tree, full", nullptr, 0, { " #0", "Edit>", "Transport>" } },
        { "whole tree, shortcuts", nullptr, 1, { " #0", "Edit>" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GNMenu* menu = pool->createMenuForGroup(str(c.group), c.mode);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(linesOf(menu), c.lines);
        EXPECT_FALSE(menu->autoenablesItems());
        // Every action item sends the pool's menu action.
        for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
            GNMenuItem* item = menu->getItemAtIndex(i);
            if (!item->isSeparatorItem() && !item->hasSubmenu())
                EXPECT_EQ(textOf(item->getActionName()), "GNActionPoolMenuAction");
        }
    }
    // The submenu of a group item is the group's own menu of the same mode.
    GNMenu* tree = pool->createFullMenuForGroup(nullptr);
    EXPECT_EQ(tree->getItemAtIndex(1)->getSubmenu(), pool->createFullMenuForGroup(str("EditActionGroup")));
    EXPECT_EQ(pool->createMenuForGroup(str("NoSuchGroup"), 0), nullptr);
}

TEST_F(GNActionPoolTest, MenusAreBuiltOncePerGroupAndMode)
{
    // The whole tree starts with the blank item even without groups.
    GNMenu* empty = pool->createShortCutMenuForGroup(nullptr);
    EXPECT_EQ(linesOf(empty), (std::vector<std::string> { " #0" }));
    fileTree();
    EXPECT_EQ(pool->createShortCutMenuForGroup(nullptr), empty);
    GNMenu* full = pool->createFullMenuForGroup(str("EditActionGroup"));
    EXPECT_EQ(pool->createFullMenuForGroup(str("EditActionGroup")), full);
    EXPECT_NE(pool->createShortCutMenuForGroup(str("EditActionGroup")), full);
    // Later registrations do not show in a menu already built.
    pool->addGroup(str("LateActionGroup"), str("Late"), str("EditActionGroup"));
    pool->registerActionWithShortCut(str("late"), str("Late"), str("F5"));
    EXPECT_EQ(full->getNumberOfItems(), 4);
}

TEST_F(GNActionPoolTest, LookupsFindTheFirstRegistration)
{
    GNList* types = GNList::createWithObjects(GNNumber::createWithInt(2), GNNumber::createWithInt(9));
    GNDictionary* arguments = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithInt(127), str("maxValue"));
    // Before any group: registered, but in no group.
    pool->registerAction(str("early"), str("Early"), nullptr, nullptr, nullptr);
    pool->addGroup(str("PlayActionGroup"), str("Play"), nullptr);
    pool->registerAction(str("hold"), str("Hold"), str("Command-H"), arguments, types);
    pool->registerActionWithArguments(str("hold"), str("Hold Again"), nullptr, nullptr);
    const struct {
        const char* name;
        const char* title;
        bool hasMaxValue;
        bool releaseSensitive;
    } kCases[] = {
        { "early", "Early", false, false },
        { "hold", "Hold", true, true },  // the first of the two registrations
        { "unknown", "(null)", false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(pool->getTitleForActionName(str(c.name))), c.title);
        EXPECT_EQ(pool->hasArgumentForActionName(str(c.name), str("maxValue")), c.hasMaxValue);
        EXPECT_EQ(pool->isKeyReleaseSensitiveAction(str(c.name)), c.releaseSensitive);
    }
    EXPECT_FALSE(pool->hasArgumentForActionName(str("hold"), str("minValue")));
    EXPECT_EQ(pool->getRegistrations()->getCount(), 3);
    GNActionGroup* play = pool->getGroupWithIdentifier(str("PlayActionGroup"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->getRegistrations()->getCount(), 2);
    EXPECT_EQ(pool->getGroupWithIdentifier(str("unknown")), nullptr);

    // The default shortcut's event: Command and the key's title.
    GNEvent* event = pool->getRegistrationForActionName(str("hold"))->getDefaultShortCutEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->getType(), GNEventTypeKeyDown);
    EXPECT_EQ(event->getKeyFlags(), GNKeyFlagCommand);
    EXPECT_EQ(event->getKeyTitleCharacter(), u'H');
    EXPECT_EQ(pool->getRegistrationForActionName(str("early"))->getDefaultShortCutEvent(), nullptr);
}

TEST_F(GNActionPoolTest, AGroupUnderAnUnknownParentIsRefused)
{
    Raised raised = raisedBy([&] { pool->addGroup(str("Child"), str("Child"), str("Missing")); });
    EXPECT_NE(raised.reason.find("otherGroup"), std::string::npos) << raised.reason;
    EXPECT_EQ(pool->getGroupWithIdentifier(str("Child")), nullptr);
    EXPECT_EQ(pool->getGroups()->getCount(), 0);
}
