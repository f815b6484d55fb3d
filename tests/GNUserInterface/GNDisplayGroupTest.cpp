/*
 * Exercises a display group on five named people, with a delegate and an association that record
 * what reaches them. The usual course is to fill the group, set a selection, carry out one
 * operation and read back the selected names, the delegate's calls or the association's refresh
 * count. SetUp leaves the delegate unattached; tests that need its calls attach it themselves,
 * after the filling where that must stay out of the record. Selection changes are also announced
 * through the notification center's queue, which has to be fired before they can be counted.
 */
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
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

// Counts the selection notifications of one group.
class SelectionCounter : public GNObject {
    GN_DECLARE_CLASS(SelectionCounter)
public:
    // Counts whatever is delivered. The filtering by name and group is done by the registration
    // with addObserver.
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

} // namespace

GN_DEFINE_CLASS(SelectionCounter, GNObject) { }

namespace {

class GNDisplayGroupTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        group = GNDisplayGroup::create();
        group->setObjectClassDescription(BindingPerson::classDescription());
        delegate = RecordingDisplayGroupDelegate::create();
        // The second argument is ten times the person's index, read before the push: ann gets 0,
        // bob 10, cid 20. The test of celebrate relies on these numbers.
        for (const char* name : { "ann", "bob", "cid", "dee", "eve" })
            people.push_back(BindingPerson::createNamed(name, static_cast<int32_t>(people.size()) * 10));
        association = RecordingAssociation::create();
        association->bindAspectToKeyOfDisplayGroup(str("value"), str("name"), group);
        association->establishConnection();
    }

    void TearDown() override
    {
        // The association is disconnected first, then the queue is emptied, so notifications left
        // by this test are delivered before the base fixture cleans up and do not run into the
        // next test.
        association->breakConnection();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        PoolTest::TearDown();
    }

    // Builds a new list on each call, but with the same person objects. Two calls with equal
    // indexes therefore give lists that are equal without being identical. The order of the
    // indexes is kept, which matters for removal.
    GNList* listOf(std::initializer_list<int> indexes)
    {
        GNList* list = GNList::create();
        for (int index : indexes)
            list->addObject(people[static_cast<size_t>(index)]);
        return list;
    }

    // Reads through the group member, so a test working on another group must assign it there
    // first. A null selection and an empty one both give an empty vector.
    std::vector<std::string> selectedNames()
    {
        std::vector<std::string> names;
        GNList* selected = group->getSelectedObjects();
        for (int32_t i = 0; selected && i < selected->getCount(); ++i)
            names.push_back(textOf(static_cast<BindingPerson*>(selected->getObjectAtIndex(i))->getName()));
        return names;
    }

    GNDisplayGroup* group = nullptr;
    RecordingDisplayGroupDelegate* delegate = nullptr;
    RecordingAssociation* association = nullptr;
    std::vector<BindingPerson*> people;
};

TEST_F(GNDisplayGroupTest, AnEqualListOfObjectsChangesNothing)
{
    group->setAllObjects(listOf({ 0, 1, 2 }));
    // Attached after the first filling, so the record starts empty and any call seen below comes
    // from the second, equal list.
    group->setDelegate(delegate);
    int refreshes = association->refreshes;

    group->setAllObjects(listOf({ 0, 1, 2 }));

    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(association->refreshes, refreshes);
    // The counterpart: a list that really differs must reach both the delegate and the
    // association, which shows that the silence above was not due to a missing connection.
    group->setAllObjects(listOf({ 0, 2 }));
    EXPECT_EQ(delegate->calls.front(), "didSetObjects");
    EXPECT_GT(association->refreshes, refreshes);
}

TEST_F(GNDisplayGroupTest, FillingAnEmptyGroupSelectsTheFirstObjectOnce)
{
    struct Case {
        const char* what;
        bool autoselect;
        std::vector<std::string> selection;
        int notifications;
    };
    const Case cases[] = {
        { "autoselection on", true, { "ann" }, 1 },
        { "autoselection off", false, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a group that has never held objects, so the one from SetUp is not used.
        GNDisplayGroup* fresh = GNDisplayGroup::create();
        fresh->setAutoselectObjects(c.autoselect);
        SelectionCounter* counter = SelectionCounter::create();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(counter, str("GNDisplayGroupDidChangeSelectionNotification"), fresh);
        // Lets selectedNames read the fresh group. The association from SetUp stays bound to the
        // old one.
        group = fresh;

        fresh->setAllObjects(listOf({ 0, 1, 2 }));
        // The notification waits in the queue until this call; the count would still be 0 before
        // it.
        center->fireQueuedNotifications();

        EXPECT_EQ(selectedNames(), c.selection);
        EXPECT_EQ(counter->count, c.notifications);
        // The center is shared by the rows and by other tests, so the counter must not stay
        // registered.
        center->removeObserver(counter, nullptr, nullptr);
    }
}

TEST_F(GNDisplayGroupTest, RemovingSelectsTheObjectDisplayedBeforeTheFirstRemoved)
{
    struct Case {
        const char* what;
        std::initializer_list<int> selected;
        std::initializer_list<int> removed;
        bool autoselect;
        std::vector<std::string> selection;
    };
    // The new selection is the object displayed just before the first entry of the removal list.
    // For { 3, 1 } that entry is dee at index 3, so cid at index 2 is selected. Nothing stands
    // before index 0, so the selection ends up empty, even with autoselection. The last row shows
    // that the selection moves although the selected eve was not removed.
    const Case cases[] = {
        { "middle object", { 2 }, { 2 }, false, { "bob" } },
        { "first of several", { 1 }, { 3, 1 }, false, { "cid" } },  // the list's first, not the lowest
        { "first displayed", { 0 }, { 0 }, false, {} },
        { "first displayed, autoselecting", { 0 }, { 0 }, true, {} },
        { "last object", { 4 }, { 4 }, true, { "dee" } },
        { "not selected", { 4 }, { 2 }, false, { "bob" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->setAutoselectObjects(c.autoselect);
        group->setAllObjects(listOf({ 0, 1, 2, 3, 4 }));
        group->setSelectedObjects(listOf(c.selected));

        group->removeObjects(listOf(c.removed));

        EXPECT_EQ(selectedNames(), c.selection);
        EXPECT_EQ(group->getAllObjects()->getCount(), 5 - static_cast<int32_t>(c.removed.size()));
        // Emptying the group makes the next row fill it from nothing instead of replacing what
        // this row left over.
        group->setAllObjects(nullptr);
    }
}

TEST_F(GNDisplayGroupTest, WritingAValue)
{
    // Only bob gets a partner, cid. Ann stays without one for the last row.
    people[1]->setPartner(people[2]);
    struct Case {
        const char* what;
        int object;
        const char* keyPath;
        const char* value;
        const char* changedName;  // whose name is the value afterwards, or null
        std::vector<std::string> calls;
    };
    // The rows build on each other and must keep their order: the second writes the zed that the
    // first has stored, and so counts as no change. With a missing partner no name changes, yet
    // the delegate is still told and the association still refreshed.
    const Case cases[] = {
        { "a new value", 0, "name", "zed", "zed", { "didRedisplayKey name", "didSetValueForKey name" } },
        { "the current value", 0, "name", "zed", nullptr, {} },
        { "through the partner", 1, "partner.name", "kit", "kit",
            { "didRedisplayKey partner.name", "didSetValueForKey partner.name" } },
        { "through a missing partner", 0, "partner.name", "kit", nullptr,
            { "didRedisplayKey partner.name", "didSetValueForKey partner.name" } },
    };
    group->setAllObjects(listOf({ 0, 1, 2 }));
    group->setDelegate(delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->calls.clear();
        int refreshes = association->refreshes;
        std::vector<std::string> namesBefore;
        // The names of all five people are kept, not just the target's, so a write that lands on
        // the wrong person shows up in the count of changes.
        for (BindingPerson* person : people)
            namesBefore.push_back(textOf(person->getName()));

        group->setValueForKeyPathOfObject(str(c.value), people[static_cast<size_t>(c.object)], str(c.keyPath));

        EXPECT_EQ(delegate->calls, c.calls);
        // Refreshes go together with delegate calls: some in the rows that expect calls, none
        // where the value was already current.
        EXPECT_EQ(association->refreshes > refreshes, !c.calls.empty());
        int changed = 0;
        for (size_t i = 0; i < people.size(); ++i)
            if (textOf(people[i]->getName()) != namesBefore[i]) {
                ++changed;
                EXPECT_EQ(textOf(people[i]->getName()), c.changedName ? c.changedName : "(unchanged)");
            }
        EXPECT_EQ(changed, c.changedName ? 1 : 0);
    }
    EXPECT_EQ(textOf(people[2]->getName()), "kit");  // the partner, not the object itself
}

TEST_F(GNDisplayGroupTest, TheValueOfSeveralSelectedObjects)
{
    // Renames dee, so that the people at indexes 1 and 3 share the name bob. The value comes
    // first, the key second.
    people[3]->setValueForKey(str("bob"), str("name"));
    struct Case {
        const char* what;
        std::initializer_list<int> selected;
        const char* key;
        const char* expected;  // null: no common value
        bool delegateAnswers;
    };
    const Case cases[] = {
        { "equal names", { 1, 3 }, "name", "bob", false },
        { "differing names", { 0, 1 }, "name", nullptr, false },
        { "differing names, the delegate answers", { 0, 1 }, "name", "(several)", true },
        { "a missing partner on every object", { 0, 1 }, "partner.name", nullptr, false },
    };
    group->setAllObjects(listOf({ 0, 1, 2, 3 }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew in each row, because the delegate's answer from one row would otherwise replace
        // the missing common value in another.
        group->setDelegate(c.delegateAnswers ? delegate : nullptr);
        delegate->answerForSelection = c.delegateAnswers ? str("(several)") : nullptr;
        group->setSelectedObjects(listOf(c.selected));

        GNObject* value = group->getValueForKeyOfSelection(str(c.key));

        if (c.expected)
            EXPECT_EQ(textOf(dynamic_cast<GNString*>(value)), c.expected);
        else
            EXPECT_EQ(value, nullptr);
    }
}

TEST_F(GNDisplayGroupTest, AutofetchWaitsForTheFirstAccess)
{
    CountingObjectProvider* provider = CountingObjectProvider::create();
    provider->objects = listOf({ 2, 3 });
    struct Case {
        const char* what;
        // A plain function pointer, which a lambda without captures converts to. That also allows
        // the comparison with the first row's pointer further down.
        GNList* (*access)(GNDisplayGroup*);
    };
    const Case cases[] = {
        { "displayed objects", [](GNDisplayGroup* g) { return g->getDisplayedObjects(); } },
        { "selected objects", [](GNDisplayGroup* g) { return g->getSelectedObjects(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        provider->fetches = 0;
        GNDisplayGroup* fetching = GNDisplayGroup::create();
        fetching->setObjectClassDescription(BindingPerson::classDescription());
        fetching->setObjectProvider(provider);
        fetching->setAutofetchEnabled(true);
        // The next test leaves this setting alone and gets a warning logged for it.
        fetching->setRevertsObjectsByRefetching(true);

        // Waking up must only prepare the fetch. The provider is asked at the first access,
        // whichever of the two lists is read.
        fetching->awakeFromCoder(nullptr);
        EXPECT_EQ(provider->fetches, 0);
        GNList* objects = c.access(fetching);

        EXPECT_EQ(provider->fetches, 1);
        EXPECT_EQ(provider->lastClassName, "BindingPerson");
        ASSERT_NE(objects, nullptr);
        // The provider hands out two people. The displayed list has both, the selection just one.
        EXPECT_EQ(objects->getCount(), c.access == cases[0].access ? 2 : 1);  // autoselected: the first
        // A second access must use the objects already there, so the fetch count stays at 1.
        c.access(fetching);
        EXPECT_EQ(provider->fetches, 1);
    }
}

TEST_F(GNDisplayGroupTest, AutofetchWithoutRefetchOnRevertIsLogged)
{
    LogCapture log;
    GNDisplayGroup* fetching = GNDisplayGroup::create();
    fetching->setObjectClassDescription(BindingPerson::classDescription());
    fetching->setAutofetchEnabled(true);
    // No provider is set and no objects are read: the warning comes from waking up with this
    // combination of settings. The capture has to exist before this call.
    fetching->awakeFromCoder(nullptr);
    EXPECT_TRUE(log.contains(
        "Warning: Unkonwn UI GNDisplayGroup (BindingPerson) does autofetch, but does not refetch on revert."));
}

TEST_F(GNDisplayGroupTest, SteppingThroughTheDisplayedObjects)
{
    struct Case {
        const char* action;
        std::initializer_list<int> selected;
        bool valid;
        std::vector<std::string> selection;
    };
    // An action that does not validate is performed all the same and must leave the selection
    // alone. With two objects selected the action validates, but still moves nothing.
    const Case cases[] = {
        { "GNSelectNextAction", { 1 }, true, { "cid" } },
        { "GNSelectNextAction", { 2 }, false, { "cid" } },  // the last stays
        { "GNSelectPreviousAction", { 1 }, true, { "ann" } },
        { "GNSelectPreviousAction", { 0 }, false, { "ann" } },
        { "GNSelectNextAction", { 0, 1 }, true, { "ann", "bob" } },  // no single selection: nothing moves
    };
    group->setAllObjects(listOf({ 0, 1, 2 }));
    for (const Case& c : cases) {
        // Reads the first selected index for the trace, so every row must select at least one
        // object.
        SCOPED_TRACE(std::string(c.action) + " from " + std::to_string(*c.selected.begin()));
        group->setSelectedObjects(listOf(c.selected));
        EXPECT_EQ(group->validateAction(str(c.action)), c.valid);
        group->performAction(GNAction::createWithName(str(c.action)));
        EXPECT_EQ(selectedNames(), c.selection);
    }
}

TEST_F(GNDisplayGroupTest, AddingAndRemovingByAction)
{
    group->setAllObjects(listOf({ 0, 1 }));
    group->performAction(GNAction::createWithName(str("GNAdd")));
    ASSERT_EQ(group->getAllObjects()->getCount(), 3);
    EXPECT_TRUE(group->getSelectedObject()->isMemberOfClassWithName("BindingPerson"));
    // The new object follows the two already there and becomes the selection, which is what the
    // removal below acts on.
    EXPECT_EQ(group->getSelectedIndex(), 2);

    group->setRemovingObjectsEnabled(false);
    // With removing disabled the action must have no effect, although an object is selected.
    group->performAction(GNAction::createWithName(str("GNRemove")));
    EXPECT_EQ(group->getAllObjects()->getCount(), 3);
    group->setRemovingObjectsEnabled(true);
    group->performAction(GNAction::createWithName(str("GNRemove")));
    EXPECT_EQ(group->getAllObjects()->getCount(), 2);
    // The added object at index 2 was removed, so the selection falls back to the one before it,
    // bob at index 1.
    EXPECT_EQ(selectedNames(), std::vector<std::string> { "bob" });
}

TEST_F(GNDisplayGroupTest, PerformingAMethodOnTheSelection)
{
    group->setAllObjects(listOf({ 0, 1, 2 }));
    group->setSelectedObjects(listOf({ 0, 2 }));
    group->performSelectorOnSelection(str("celebrate"), nullptr);
    // The people started with 0, 10 and 20. The selected ann and cid each gain one, while bob
    // keeps his 10.
    EXPECT_EQ(people[0]->celebrations(), 1);
    EXPECT_EQ(people[1]->celebrations(), 10);
    EXPECT_EQ(people[2]->celebrations(), 21);
    EXPECT_TRUE(group->canPerformSelectorOnSelection(str("celebrate"), nullptr));
    EXPECT_FALSE(group->canPerformSelectorOnSelectedObject(str("celebrate"), nullptr));  // two are selected
}

TEST_F(GNDisplayGroupTest, WritingWithoutObjectOrKeyIsAnAssertion)
{
    // The two calls differ in which argument is null. Both raise the same exception name, so the
    // reason text is checked to tell the object's assertion from the key's.
    Raised noObject = raisedBy([&] { group->setValueForKeyPathOfObject(str("x"), nullptr, str("name")); });
    Raised noKey = raisedBy([&] { group->setValueForKeyPathOfObject(str("x"), people[0], nullptr); });
    EXPECT_EQ(noObject.name, "GNAssertionException");
    EXPECT_NE(noObject.reason.find("object"), std::string::npos);
    EXPECT_EQ(noKey.name, "GNAssertionException");
    EXPECT_NE(noKey.reason.find("string"), std::string::npos);
}

} // namespace
