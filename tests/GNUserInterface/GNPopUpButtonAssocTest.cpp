/*
 * Checks how an association ties a pop-up button to display groups in both directions. On the way
 * in, a redisplay of the group fills the pop-up or selects an item from the selected object's
 * value; on the way out, the pop-up's action writes the choice into that object as one undoable
 * step. What the choice stands for depends on the bound aspects: an object from a list, an item
 * index or an item title. The fixture supplies three people in one editing context, a shown window
 * with the pop-up, and helpers to bind aspects and to act as the user.
 */
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPopUpButtonAssoc.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/EditableModelFixtures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Ann, Bea and Cid in an editing context, shown by a "people" group; a
// pop-up in a shown window.
class GNPopUpButtonAssocTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // detach leaves the fixture with its own reference, which TearDown gives back. The context
        // has to exist before the people, who are created in it.
        context = GNEditingContext::allocAndInit().detach();
        window = makeTopLevelWindow(300, 200);
        people = GNList::createWithObjects(EditablePerson::createNamed("Ann", "Oslo", 1, context),
            EditablePerson::createNamed("Bea", "Oslo", 2, context), EditablePerson::createNamed("Cid", "Rome", 2, context));
        peopleGroup = makeGroup(EditablePerson::classDescription(), people);
        popUp = GNPopUpButton::create();
        popUp->setFrame(10, 10, 120, 22);
        window->getRootView()->addSubview(popUp);
        window->makeKeyAndOrderFront();
        // Handles what showing the window has queued, so that a test starts with a settled window.
        dispatchPending();
    }

    void TearDown() override
    {
        // The association is cut off from the pop-up and the groups before the window and the
        // context are released. It is null for a test that never binds.
        if (association) {
            association->breakConnection();
            association->unbindAll();
        }
        window->orderOut();
        window->release();
        context->release();
        WindowTest::TearDown();
    }

    // Every group made here gets the fixture's context, so edits made through different groups are
    // recorded by the same undo manager.
    GNDisplayGroup* makeGroup(GNClassDescription* description, GNList* objects)
    {
        GNDisplayGroup* group = GNDisplayGroup::create();
        group->setObjectClassDescription(description);
        group->setEditingContext(context);
        group->setAllObjects(objects);
        return group;
    }

    struct Binding {
        const char* aspect;
        const char* key;
        GNDisplayGroup* group;
    };

    // All aspects are bound before the connection is established. Only the latest association is
    // remembered for TearDown, so a test that binds twice has to disconnect the first one itself.
    GNPopUpButtonAssoc* bind(std::initializer_list<Binding> bindings)
    {
        association = GNPopUpButtonAssoc::create();
        association->setObject(popUp);
        for (const Binding& b : bindings)
            association->bindAspectToKeyOfDisplayGroup(str(b.aspect), str(b.key), b.group);
        association->establishConnection();
        return association;
    }

    EditablePerson* person(int index) { return static_cast<EditablePerson*>(people->getObjectAtIndex(index)); }

    // The user picks an item: the pop-up selects it and fires its action.
    void choose(int32_t index)
    {
        // Selecting alone changes just the pop-up; the action is what carries the choice to the
        // object. Closing the undo frame afterwards makes the choice a step of its own, which the
        // tests count and undo.
        popUp->selectItemAtIndex(index);
        popUp->sendAction();
        undo()->closeCurrentFrame();
    }

    std::vector<std::string> titles()
    {
        std::vector<std::string> result;
        for (int32_t i = 0; i < popUp->getItemCount(); ++i)
            result.push_back(textOf(popUp->getItemTitleAtIndex(i)));
        return result;
    }

    GNUndoManager* undo() { return context->getUndoManager(); }

    GNEditingContext* context = nullptr;
    GNWindow* window = nullptr;
    GNRef<GNList> people;
    GNRef<GNDisplayGroup> peopleGroup;
    GNRef<GNPopUpButton> popUp;
    GNRef<GNPopUpButtonAssoc> association;
};

} // namespace

// Looks at an association that is never connected: what it reports about itself, and that it
// accepts a pop-up button but not a plain view.
TEST_F(GNPopUpButtonAssocTest, TheKind)
{
    GNPopUpButtonAssoc* kind = GNPopUpButtonAssoc::create();
    EXPECT_EQ(textOf(kind->getAssociationName()), "PopUpButton");
    EXPECT_EQ(kind->getAspects()->getCount(), 3);
    EXPECT_FALSE(kind->isMultipleSelectionSupported());
    EXPECT_TRUE(kind->hasNullItem());
    EXPECT_EQ(textOf(kind->getNullTitle()), " ");
    EXPECT_TRUE(kind->canAssociateWithObject(popUp));
    EXPECT_FALSE(kind->canAssociateWithObject(GNView::create()));
    EXPECT_TRUE(GNPopUpButtonAssoc::classDescription()->getActionNames()->containsObject(str("popUpButtonChanged")));
}

TEST_F(GNPopUpButtonAssocTest, ObjectsModeListsTheObjectsAfterABlankItemAndWritesTheChoice)
{
    // The partner of the selected person is chosen among the candidates.
    GNDisplayGroup* candidates = makeGroup(EditablePerson::classDescription(), people);
    // The starting partner is set up and then wiped from the undo history, so that undoing in the
    // loop cannot reach back into the preparation.
    person(0)->setValueForKey(person(1), str("partner"));
    undo()->closeCurrentFrame();
    undo()->removeAllActions();
    peopleGroup->selectObject(person(0));
    bind({ { "value", "partner", peopleGroup }, { "objects", "name", candidates } });
    peopleGroup->redisplay();
    EXPECT_EQ(titles(), (std::vector<std::string> { " ", "Ann", "Bea", "Cid" }));
    // The blank item shifts the list by one: Bea has index 1 among the people and is item 2 in the
    // pop-up.
    EXPECT_EQ(popUp->getIntValue(), 2);

    struct Case {
        const char* what;
        int32_t item;
        EditablePerson* expected;
    };
    const Case cases[] = {
        { "another object", 3, person(2) },
        { "the blank item writes null", 0, nullptr },
        { "an object listed before the last", 2, person(1) },
    };
    // The cases build on each other. Each ends with its choice redone, so the partner goes from
    // Bea to Cid, to null and back to Bea, and every choice is a real change that leaves exactly
    // one undo frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditablePerson* before = person(0)->getPartner();
        const int32_t steps = undo()->getUndoFrameCount();
        choose(c.item);
        EXPECT_EQ(person(0)->getPartner(), c.expected);
        ASSERT_EQ(undo()->getUndoFrameCount(), steps + 1);
        undo()->undo();
        EXPECT_EQ(person(0)->getPartner(), before);
        undo()->redo();
        EXPECT_EQ(person(0)->getPartner(), c.expected);
        peopleGroup->redisplay();
        EXPECT_EQ(popUp->getIntValue(), c.item);
    }
}

// With neither objects nor titles bound, the value is the item index itself and no blank item is
// added. Ann's kind 1 selects "duo", and choosing item 2 writes the number 2; undoing brings back
// 1.
TEST_F(GNPopUpButtonAssocTest, ValueAloneSelectsAndWritesIndexes)
{
    popUp->addItemsWithTitles(GNList::createWithObjects(str("solo"), str("duo"), str("trio")));
    bind({ { "value", "kind", peopleGroup } });
    struct Case {
        const char* what;
        int person;
        int32_t expectedItem;
        int32_t chosen;
    };
    const Case cases[] = {
        { "kind 1", 0, 1, 2 },
        { "kind 2", 2, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peopleGroup->selectObject(person(c.person));
        peopleGroup->redisplay();
        EXPECT_EQ(popUp->getIntValue(), c.expectedItem);
        EXPECT_EQ(titles().size(), 3u);  // the pop-up's own items stay
        const int32_t steps = undo()->getUndoFrameCount();
        choose(c.chosen);
        EXPECT_EQ(person(c.person)->getKind(), c.chosen);
        EXPECT_EQ(undo()->getUndoFrameCount(), steps + 1);
        undo()->undo();
        EXPECT_EQ(person(c.person)->getKind(), c.expectedItem);
    }
}

// In "members.name" the first part names the relationship to list and the second the attribute
// used as title. The list changes with the selected team, so the same item number means a
// different person: item 1 is Ann for North but Cid for South.
TEST_F(GNPopUpButtonAssocTest, ATwoComponentObjectsKeyListsTheSelectedObjectsRelationship)
{
    GNList* teams = GNList::createWithObjects(
        EditableTeam::createNamed("North", GNList::createWithObjects(person(0), person(1)), context),
        EditableTeam::createNamed("South", GNList::createWithObjects(person(2)), context));
    GNDisplayGroup* teamGroup = makeGroup(EditableTeam::classDescription(), teams);
    bind({ { "value", "captain", teamGroup }, { "objects", "members.name", teamGroup } });
    struct Case {
        const char* what;
        int team;
        std::vector<std::string> expectedTitles;
        int32_t chosen;
        EditablePerson* expectedCaptain;
    };
    const Case cases[] = {
        { "two members", 0, { " ", "Ann", "Bea" }, 2, person(1) },
        { "one member", 1, { " ", "Cid" }, 1, person(2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* team = static_cast<EditableTeam*>(teams->getObjectAtIndex(c.team));
        teamGroup->selectObject(team);
        teamGroup->redisplay();
        EXPECT_EQ(titles(), c.expectedTitles);
        // A new team has no captain, so the blank item is selected before anything is chosen.
        EXPECT_EQ(popUp->getIntValue(), 0);
        choose(c.chosen);
        EXPECT_EQ(team->getCaptain(), c.expectedCaptain);
        teamGroup->redisplay();
        EXPECT_EQ(popUp->getIntValue(), c.chosen);
    }
}

// The title itself is the value here and there is no blank item, so "Rome" is item 1 and choosing
// item 0 writes the string "Oslo".
TEST_F(GNPopUpButtonAssocTest, TitlesModeReadsAndWritesTheSelectedTitle)
{
    popUp->addItemsWithTitles(GNList::createWithObjects(str("Oslo"), str("Rome")));
    bind({ { "titles", "city", peopleGroup } });
    peopleGroup->selectObject(person(2));
    peopleGroup->redisplay();
    EXPECT_EQ(popUp->getIntValue(), 1);
    EXPECT_TRUE(popUp->isEnabled());
    choose(0);
    EXPECT_EQ(textOf(person(2)->getCity()), "Oslo");
    undo()->undo();
    EXPECT_EQ(textOf(person(2)->getCity()), "Rome");

    // With no object selected there is nothing to write a choice to, and the pop-up is disabled.
    peopleGroup->setSelectedObjects(GNList::create());
    peopleGroup->redisplay();
    EXPECT_FALSE(popUp->isEnabled());
}

// A value that is missing from the list must not look like an empty one: the pop-up then has no
// selection at all, -1, whereas null would select the blank item 0.
TEST_F(GNPopUpButtonAssocTest, ValuesOutsideTheListAreLoggedAndSelectNothing)
{
    GNEditingContext* elsewhere = GNEditingContext::create();
    struct Case {
        const char* what;
        EditablePerson* partner;
        const char* expectedLog;
    };
    const Case cases[] = {
        { "another editing context", EditablePerson::createNamed("Dan", "Pisa", 0, elsewhere),
            "Objects belong to different editing contexts." },
        { "no editing context", EditablePerson::createNamed("Eve", "Pisa", 0), "not registered within an editing context" },
    };
    GNDisplayGroup* candidates = makeGroup(EditablePerson::classDescription(), people);
    peopleGroup->selectObject(person(0));
    bind({ { "value", "partner", peopleGroup }, { "objects", "name", candidates } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        person(0)->setValueForKey(c.partner, str("partner"));
        // The capture starts after the partner is set and is made anew for each case, so the
        // messages found come from this redisplay and not from an earlier case.
        LogCapture log;
        peopleGroup->redisplay();
        EXPECT_TRUE(log.contains("not in list of available objects"));
        EXPECT_TRUE(log.contains(c.expectedLog));
        EXPECT_EQ(popUp->getIntValue(), -1);
    }

    // A key path that ends in the relationship has no titles.
    association->breakConnection();
    association->unbindAll();
    GNList* teams = GNList::createWithObjects(EditableTeam::createNamed("North", people, context));
    GNDisplayGroup* teamGroup = makeGroup(EditableTeam::classDescription(), teams);
    bind({ { "value", "captain", teamGroup }, { "objects", "members", teamGroup } });
    LogCapture log;
    teamGroup->redisplay();
    EXPECT_TRUE(log.contains("GNPopUpButtonAssoc::objects: no title in key path"));
    // The blank item is still added, although the objects give no titles to list after it.
    EXPECT_EQ(titles(), (std::vector<std::string> { " " }));
}
