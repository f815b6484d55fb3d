/*
 * Checks how an association fills a pop-up button's items from a display group and writes the
 * chosen item back to the selected object. The fixture builds people, teams, a group and a shown
 * pop-up, and bind() joins the pop-up and the group through a new association. group->redisplay()
 * carries the model's state to the button, while sendAction() carries a choice from the button to
 * the model. Passes of a test's loop share one pop-up and one group, so a loop that binds again
 * has to disconnect the earlier association first.
 */
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPopUpButtonSelectionAssoc.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two teams in an editing context: North (Ann, Bea) and South (Cid), shown
// by one group; a pop-up in a shown window.
class GNPopUpButtonSelectionAssocTest : public WindowTest {
protected:
    // The order matters: the people and teams are created in the context, and person() and team()
    // read the two lists, so each list is filled before the lines that index it. North, team(0),
    // ends up as the group's selected object.
    void SetUp() override
    {
        WindowTest::SetUp();
        // detach() leaves this reference with the fixture, which gives it up in TearDown().
        context = GNEditingContext::allocAndInit().detach();
        window = makeTopLevelWindow(300, 200);
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1, context),
            EditablePerson::createNamed("Bea", "Oslo", 2, context), EditablePerson::createNamed("Cid", "Rome", 2, context));
        teams = GNList::createWithObjects(
            EditableTeam::createNamed("North", GNList::createWithObjects(person(0), person(1)), context),
            EditableTeam::createNamed("South", GNList::createWithObjects(person(2)), context));
        group = GNDisplayGroup::create();
        group->setObjectClassDescription(EditableTeam::classDescription());
        group->setEditingContext(context);
        group->setAllObjects(teams);
        group->selectObject(team(0));
        popUp = GNPopUpButton::create();
        popUp->setFrame(10, 10, 120, 22);
        window->getRootView()->addSubview(popUp);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The association is taken apart while the button, the window and the context are still
        // there. A test that stops before bind() leaves it null, hence the check.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        window->orderOut();
        window->release();
        context->release();
        WindowTest::TearDown();
    }

    // Keeps the new association in the fixture, dropping the reference to the one held before, and
    // returns the same object. An older association is not disconnected here. Both aspects are
    // bound before the connection is established.
    GNPopUpButtonSelectionAssoc* bind(const char* objectsKey, bool reloads = true)
    {
        association = GNPopUpButtonSelectionAssoc::create();
        association->setShouldLoadItemsOnSubjectChanged(reloads);
        association->setObject(popUp);
        // The value is the person object itself, not a name: choosing "Bea" puts person(1) under
        // the team's captain key.
        association->bindAspectToKeyOfDisplayGroup(str("value"), str("captain"), group);
        association->bindAspectToKeyOfDisplayGroup(str("objects"), str(objectsKey), group);
        association->establishConnection();
        return association;
    }

    // The cast is unchecked and relies on SetUp() having filled the list: 0 is Ann, 1 is Bea, 2 is
    // Cid.
    EditablePerson* person(int index) { return static_cast<EditablePerson*>(people->getObjectAtIndex(index)); }
    EditableTeam* team(int index) { return static_cast<EditableTeam*>(teams->getObjectAtIndex(index)); }

    std::vector<std::string> titles()
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < popUp->getItemCount(); ++i)
            result.push_back(textOf(popUp->getItemTitleAtIndex(i)));
        return result;
    }

    GNEditingContext* context = nullptr;
    GNWindow* window = nullptr;
    GNRef<GNList> people;
    GNRef<GNList> teams;
    GNRef<GNDisplayGroup> group;
    GNRef<GNPopUpButton> popUp;
    GNRef<GNPopUpButtonSelectionAssoc> association;
};

} // namespace

TEST_F(GNPopUpButtonSelectionAssocTest, TheObjectsKeyIsSplitAtTheFirstListValuedPrefix)
{
    struct Case {
        const char* what;
        const char* objectsKey;
        const char* expectedItemsKeyPath;  // null: the group's displayed objects
        const char* expectedTitleKey;
        std::vector<std::string> expectedTitles;
    };
    // "members" yields a list, so its elements become the items and "name" titles them. "captain"
    // leads to a single object, so nothing is split off: the two teams are the items, and as
    // neither has a captain both titles are empty.
    const Case cases[] = {
        { "a list-valued first component", "members.name", "members", "name", { "Ann", "Bea" } },
        { "a key of the displayed objects", "title", nullptr, "title", { "North", "South" } },
        { "a to-one first component", "captain.name", nullptr, "captain.name", { "", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the second pass on, the previous association is still connected to the same pop-up
        // and would act beside the new one.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        bind(c.objectsKey);
        association->resolveItemKeyPaths();
        // The path is null when the items are the group's displayed objects; "(none)" then stands
        // for null on both sides, so that plain text is compared.
        GNString* itemsKeyPath = association->getItemsKeyPath();
        EXPECT_EQ(itemsKeyPath ? textOf(itemsKeyPath) : "(none)",
            c.expectedItemsKeyPath ? c.expectedItemsKeyPath : "(none)");
        EXPECT_EQ(textOf(association->getItemTitleKey()), c.expectedTitleKey);
        group->redisplay();
        EXPECT_EQ(titles(), c.expectedTitles);
    }
    EXPECT_EQ(textOf(association->getAssociationName()), "Selection");
}

TEST_F(GNPopUpButtonSelectionAssocTest, AChoiceBecomesTheValueAsOneUndoStep)
{
    bind("members.name");
    group->redisplay();
    EXPECT_EQ(popUp->getIntValue(), -1);  // no captain yet
    GNUndoManager* undo = context->getUndoManager();
    // Closing the frame and dropping its actions clears away what building the objects may have
    // recorded, so the undo counts below start from the choices.
    undo->closeCurrentFrame();
    undo->removeAllActions();

    struct Case {
        const char* what;
        int team;
        int32_t chosen;
        EditablePerson* expectedCaptain;
    };
    const Case cases[] = {
        { "the second member", 0, 1, person(1) },
        { "the first member", 0, 0, person(0) },
        { "the other team's only member", 1, 0, person(2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->selectObject(team(c.team));
        group->redisplay();
        // Redo at the end of a pass keeps its choice, so this differs by pass: null for North at
        // first, then Bea, then null for South.
        EditablePerson* before = team(c.team)->getCaptain();
        popUp->selectItemAtIndex(c.chosen);
        popUp->sendAction();
        // Ends the undo group here, so that the choice is a frame of its own and one undo takes
        // back exactly this choice.
        undo->closeCurrentFrame();
        EXPECT_EQ(team(c.team)->getCaptain(), c.expectedCaptain);
        group->redisplay();
        EXPECT_EQ(popUp->getIntValue(), c.chosen);
        // Counted before the undo: if one choice had been spread over two frames, a single undo
        // would not bring the old captain back.
        const int32_t steps = undo->getUndoFrameCount();
        undo->undo();
        EXPECT_EQ(team(c.team)->getCaptain(), before);
        EXPECT_EQ(undo->getUndoFrameCount(), steps - 1);
        undo->redo();
    }
    // The team without the chosen captain selects nothing, not the other
    // team's item.
    team(1)->setValueForKey(nullptr, str("captain"));
    group->selectObject(team(1));
    group->redisplay();
    EXPECT_EQ(popUp->getIntValue(), -1);
}

TEST_F(GNPopUpButtonSelectionAssocTest, ItemsLoadOnceUnlessAskedToReload)
{
    struct Case {
        const char* what;
        bool reloads;
        std::vector<std::string> expectedAfterChange;
    };
    const Case cases[] = {
        { "loaded once", false, { "Ann", "Bea" } },
        { "reloaded at every refresh", true, { "Ann", "Bea", "Cid" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        // The previous pass left North with three members, so the list is set back to Ann and Bea
        // before binding.
        team(0)->setValueForKey(GNList::createWithObjects(person(0), person(1)), str("members"));
        bind("members.name", c.reloads);
        group->redisplay();
        EXPECT_EQ(titles(), (std::vector<std::string> { "Ann", "Bea" }));
        // Cid joins the list while the association stays connected; whether the next refresh shows
        // him depends on the reload flag alone.
        team(0)->setValueForKey(people, str("members"));
        group->redisplay();
        EXPECT_EQ(titles(), c.expectedAfterChange);
    }
}
