/*
 * Checks which source an action takes its name, values, tag and title from when it has several at
 * once: a name set on it, a control as sender, a menu item and a matrix of controls. The table
 * test builds one control, one item and one group, connects them to a fresh action in several
 * combinations and compares the getters; the sources hold different values, so an answer tells
 * where it came from. The second test covers the action's own state: its arguments dictionary, the
 * refusal of a null name, and a sender that it refers to without retaining.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNMatrixController.h"
#include "GNUserInterface/GNMenuItem.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GNActionTest : public PoolTest {
protected:
    static GNString* str(const char* text) { return GNString::createWithCString(text); }

    GNControl* control(const char* action, int32_t tag, int32_t intValue, float floatValue, const char* title)
    {
        GNControl* made = GNControl::create();
        made->setActionName(action ? str(action) : nullptr);
        made->setTag(tag);
        // The float value first: setting either value sets the other too.
        made->setFloatValue(floatValue);
        made->setIntValue(intValue);
        made->setTitle(title ? str(title) : nullptr);
        return made;
    }

    GNMenuItem* item(const char* action, int32_t tag, const char* title)
    {
        GNMenuItem* made = GNMenuItem::create();
        made->setActionName(str(action));
        made->setTag(tag);
        made->setTitle(str(title));
        return made;
    }
};

} // namespace

TEST_F(GNActionTest, TheGettersAskTheSendersInAFixedOrder)
{
    GNControl* popUpButton = control("pickAction", 7, 3, 3.0f, "Button");
    GNMenuItem* menuItem = item("itemAction", 42, "Item");
    GNMatrixController* group = GNMatrixController::create();
    group->setActionName(str("groupAction"));
    // Two controls with value 0, so the group starts with nothing selected and answers -1 as its
    // int value; they take indexes 0 and 1.
    group->addControl(control(nullptr, 0, 0, 0, nullptr));
    group->addControl(control(nullptr, 0, 0, 0, nullptr));

    struct Case {
        const char* what;
        // Null here means setName is not called at all, since a null name raises, as the second
        // test shows.
        const char* explicitName;
        bool sender;
        bool item;
        bool matrix;
        const char* name;
        int32_t intValue;
        float floatValue;
        int32_t tag;
        const char* title;
    };
    const Case kCases[] = {
        { "nothing", nullptr, false, false, false, nullptr, 0, 0, 0, nullptr },
        { "an explicit name wins over the control's", "explicit", true, false, false, "explicit", 3, 3.0f, 7,
            "Button" },
        { "a menu item alone", nullptr, false, true, false, "itemAction", 0, 0, 42, "Item" },
        // A pop-up button set the item's sender: the button's tag and title.
        { "an item whose sender is a pop-up button", nullptr, true, true, false, "itemAction", 3, 3.0f, 7,
            "Button" },
        { "a control alone", nullptr, true, false, false, "pickAction", 3, 3.0f, 7, "Button" },
        // No control of the group is selected.
        { "a radio-button group", nullptr, true, false, true, "groupAction", -1, 3.0f, 7, "Button" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNAction* action = GNAction::create();
        if (c.explicitName)
            action->setName(str(c.explicitName));
        if (c.sender)
            action->setSender(popUpButton);
        if (c.item)
            action->setMenuItem(menuItem);
        if (c.matrix)
            action->setMatrix(group);
        // A null string reads as "(null)" through textOf, so a missing name or title can be
        // compared as text.
        EXPECT_EQ(textOf(action->getName()), c.name ? c.name : "(null)");
        EXPECT_EQ(action->getIntValue(), c.intValue);
        EXPECT_EQ(action->getFloatValue(), c.floatValue);
        EXPECT_EQ(action->getTag(), c.tag);
        EXPECT_EQ(textOf(action->getTitle()), c.title ? c.title : "(null)");
    }

    // The group's selected control gives the value.
    GNControl* second = control(nullptr, 0, 1, 0, nullptr);
    // Its int value of 1 makes it the selected one, and as the third control added it has index 2,
    // which is the value expected below.
    group->addControl(second);
    GNAction* fromGroup = GNAction::create();
    fromGroup->setMatrix(group);
    EXPECT_EQ(fromGroup->getIntValue(), 2);
    // The grouped controls answer to the group: disconnecting lets both go.
    group->disconnect();
}

TEST_F(GNActionTest, ArgumentsAreOneDictionaryAndSendersAreNotKept)
{
    GNAction* action = GNAction::createWithName(str("GNZoomIn"));
    GNDictionary* arguments = action->getArguments();
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(action->getArguments(), arguments);
    EXPECT_EQ(raisedBy([&] { action->setName(nullptr); }).name, "GNAssertionException");

    // The action does not keep its senders alive.
    GNOwned<GNControl> sender = GNControl::allocAndInit();
    action->setSender(sender.get());
    EXPECT_EQ(action->getSender(), sender.get());
    // Still the single reference from allocAndInit, held by the GNOwned: a retain in setSender
    // would make it 2.
    EXPECT_EQ(sender->getRetainCount(), 1);
    // Giving up the only reference frees the control. The action then answers null and tag 0, as
    // if it had no sender, and does not reach into freed memory.
    sender = nullptr;
    EXPECT_EQ(action->getSender(), nullptr);
    EXPECT_EQ(action->getTag(), 0);
}
