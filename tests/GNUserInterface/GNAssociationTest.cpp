/*
 * Checks how an association ties its aspects to keys of the objects selected in a display group,
 * from binding and reading to writing, performing an action and describing a binding. The fixture
 * gives each test a group over three people and an association without bindings. A test binds
 * aspects, selects people by index, then looks at the association, at the group's list of
 * associations or at the people themselves. Bindings have to be made before the connection is
 * established, because an established association raises on changes.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAssociationBinding.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "tests/support/BindingFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class GNAssociationTest : public PoolTest {
protected:
    // Runs before each test on a fresh fixture, so renamed people or leftover bindings do not
    // reach the next test. The class description has to be that of the people in the list: the
    // tests of property kinds and of the binding's description depend on it.
    void SetUp() override
    {
        PoolTest::SetUp();
        group = GNDisplayGroup::create();
        group->setObjectClassDescription(BindingPerson::classDescription());
        // The tests count on these values and their order: the numbers 1, 2, 3 and the flags on,
        // off, on at indexes 0, 1, 2.
        people = GNList::createWithObjects(BindingPerson::createNamed("ann", 1, true),
            BindingPerson::createNamed("bob", 2, false), BindingPerson::createNamed("cid", 3, true));
        group->setAllObjects(people);
        association = RecordingAssociation::create();
    }

    // The cast is unchecked, so the list may hold nothing but BindingPerson objects; valid indexes
    // are 0 to 2.
    BindingPerson* person(int index) { return static_cast<BindingPerson*>(people->getObjectAtIndex(index)); }

    // Replaces the whole selection; an empty list of indexes leaves nothing selected.
    void select(std::initializer_list<int> indexes)
    {
        GNList* selected = GNList::create();
        for (int index : indexes)
            selected->addObject(person(index));
        group->setSelectedObjects(selected);
    }

    // Plain pointers that keep no reference of their own; SetUp fills them anew for each test.
    GNDisplayGroup* group = nullptr;
    GNList* people = nullptr;
    RecordingAssociation* association = nullptr;
};

TEST_F(GNAssociationTest, BindingAnAspectAgainReplacesItsKeyAndMovesItsGroup)
{
    GNDisplayGroup* other = GNDisplayGroup::create();
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
    // The same aspect and group with another key: the binding is replaced, so both the association
    // and the group still count one.
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("age"), group);
    ASSERT_EQ(association->getBindings()->getCount(), 1);
    EXPECT_EQ(textOf(association->getKeyForAspect(str("value"))), "age");
    EXPECT_EQ(group->getAssociations()->getCount(), 1);

    // Moving the aspect to another group must also take the association off the first group's
    // list, which drops from one to none.
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), other);
    EXPECT_EQ(association->getBindings()->getCount(), 1);
    EXPECT_EQ(association->getDisplayGroupForAspect(str("value")), other);
    EXPECT_EQ(group->getAssociations()->getCount(), 0);
    EXPECT_EQ(other->getAssociations()->getCount(), 1);

    association->unbindAll();
    EXPECT_EQ(other->getAssociations()->getCount(), 0);
    EXPECT_EQ(association->getBindings()->getCount(), 0);
}

TEST_F(GNAssociationTest, AnAspectTheKindDoesNotOfferIsLoggedAndIgnored)
{
    LogCapture log;
    association->bindAspectToKeyOfDisplayGroup(str("titles"), str("name"), group);
    // The refusal has to leave both sides untouched, the association's bindings and the group's
    // list.
    EXPECT_EQ(association->getBindings()->getCount(), 0);
    EXPECT_EQ(group->getAssociations()->getCount(), 0);
    EXPECT_TRUE(log.contains("does not have aspect 'titles'"));
}

TEST_F(GNAssociationTest, ReadingAndWritingFollowTheSelection)
{
    struct Case {
        const char* what;
        std::initializer_list<int> selected;
        bool multiple;
        const char* aspect;
        const char* key;
        const char* read;  // null: nothing
        // Names of all three people after "new" is written; an empty list skips the write, as in
        // the rows for the enabled aspect.
        std::vector<std::string> namesAfterWriting;
    };
    // With ann and bob selected, a differing name reads as nothing, yet a write reaches both if
    // multiple selection is supported and neither if it is not. The enabled aspect combines its
    // values instead: ann on and bob off give NO, ann and cid both on give YES.
    const Case cases[] = {
        { "one selected", { 1 }, false, "value", "name", "bob", { "ann", "new", "cid" } },
        { "several, unsupported", { 0, 1 }, false, "value", "name", nullptr, { "ann", "bob", "cid" } },
        { "several, supported, differing", { 0, 1 }, true, "value", "name", nullptr, { "new", "new", "cid" } },
        { "nothing selected", {}, true, "value", "name", nullptr, { "ann", "bob", "cid" } },
        { "several, enabled, one is off", { 0, 1 }, true, "enabled", "enabled", "NO", {} },
        { "several, enabled, all are on", { 0, 2 }, true, "enabled", "enabled", "YES", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier rows may have written "new" over the names, so each row starts by putting them
        // back.
        const char* names[] = { "ann", "bob", "cid" };
        for (int i = 0; i < 3; ++i)
            person(i)->setValueForKey(str(names[i]), str("name"));
        association->unbindAll();
        association->setMultipleSelectionSupported(c.multiple);
        association->bindAspectToKeyOfDisplayGroup(str(c.aspect), str(c.key), group);
        select(c.selected);

        GNObject* value = association->getValueForAspect(str(c.aspect));
        if (!c.read) {
            EXPECT_EQ(value, nullptr);
        } else if (auto* number = dynamic_cast<GNNumber*>(value)) {
            // The std::string makes this a comparison of text; two C strings would be compared by
            // address.
            EXPECT_EQ(number->getBoolValue() ? "YES" : "NO", std::string(c.read));
        } else {
            EXPECT_EQ(textOf(dynamic_cast<GNString*>(value)), c.read);
        }
        if (c.namesAfterWriting.empty())
            continue;
        association->setValueForAspect(str("new"), str(c.aspect));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(textOf(person(i)->getName()), c.namesAfterWriting[static_cast<size_t>(i)]);
    }
}

TEST_F(GNAssociationTest, WithoutABindingEveryQueryHasItsDefault)
{
    EXPECT_EQ(association->getValueForAspect(str("value")), nullptr);
    EXPECT_TRUE(association->isAspectEditable(str("value")));
    EXPECT_TRUE(association->validateValueForAspect(str("x"), str("value"), nullptr));
    EXPECT_FALSE(association->canPerformAction(str("action")));
    // Without a binding the write has no target, so ann, the first person, keeps her name.
    association->setValueForAspect(str("x"), str("value"));
    EXPECT_EQ(textOf(person(0)->getName()), "ann");
}

TEST_F(GNAssociationTest, TheActionAspectPerformsTheSelectorAndRedisplays)
{
    association->setMultipleSelectionSupported(true);
    association->setSelector(str("celebrate"));
    // The action aspect is bound without a key, as the selector set above says what to perform on
    // the selected objects.
    association->bindAspectToKeyOfDisplayGroup(str("action"), nullptr, group);
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
    association->establishConnection();
    select({ 0, 2 });
    // Counted after the selection is made, so that a refresh caused by selecting cannot pass for
    // the one the action must bring.
    int refreshes = association->refreshes;

    ASSERT_TRUE(association->canPerformAction(str("action")));
    association->performActionForAspect(str("action"));

    // The counts start at 1, 2 and 3. One performance raises the selected ann to 2 and cid to 4,
    // while bob stays at 2.
    EXPECT_EQ(person(0)->celebrations(), 2);
    EXPECT_EQ(person(1)->celebrations(), 2);
    EXPECT_EQ(person(2)->celebrations(), 4);
    EXPECT_GT(association->refreshes, refreshes);
    association->breakConnection();
}

TEST_F(GNAssociationTest, PropertyKindsOfBindings)
{
    struct Case {
        const char* key;
        bool unknownKind;
    };
    const Case cases[] = {
        { "name", false },          // an attribute
        { "partner", false },       // a relationship
        { "partner.name", true },   // a key path
        { "nickname", true },       // no such property
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        association->unbindAll();
        association->bindAspectToKeyOfDisplayGroup(str("value"), str(c.key), group);
        EXPECT_EQ(association->hasBindingOfUnknownKind(), c.unknownKind);
        // A bound key counts as a prefix of a longer path whatever its kind: "partner.name" is one
        // of "partner.name.more", and even the unknown "nickname" is one of "nickname.more".
        EXPECT_EQ(association->isBoundToKeyPrefixOf(str((std::string(c.key) + ".more").c_str())), true);
    }
}

TEST_F(GNAssociationTest, AnEstablishedAssociationRefusesChanges)
{
    association->establishConnection();
    // Both calls must raise while the connection stands; the exceptions are caught here so that
    // one loop can compare name and reason.
    Raised binding = raisedBy([&] { association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group); });
    Raised object = raisedBy([&] { association->setObject(group); });
    for (const Raised& raised : { binding, object }) {
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find("_isEstablished == 0"), std::string::npos);
    }
    association->breakConnection();
    // Once the connection is broken, the same binding that raised above is accepted.
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
    EXPECT_EQ(association->getBindings()->getCount(), 1);
}

TEST_F(GNAssociationTest, ReleasingAnEstablishedAssociationIsLogged)
{
    LogCapture log;
    {
        // The inner scope releases the association while it is still established and the log
        // capture is still listening.
        GNOwned<RecordingAssociation> established = RecordingAssociation::allocAndInit();
        established->establishConnection();
    }
    EXPECT_TRUE(log.contains("Warning: releasing established assocoation"));
}

TEST_F(GNAssociationTest, BindingDescription)
{
    association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
    GNAssociationBinding* binding = association->getBindingForAspect(str("value"));
    // The text joins the aspect, the class the group's description stands for, and the bound key.
    EXPECT_EQ(textOf(binding->getObjectDescription()), "GNAssociationBinding: value: BindingPerson::name");
}

} // namespace
