// Display reps without a view on screen: keeping child reps in step with the
// items, selection, change reports, bounds, drawing passes and hit testing.
#include "Common/Model/RKDisplayRep.h"

#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"

#include "tests/support/DisplayRepFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/RecordingRepresentationHost.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The cast is unchecked, so the list passed in must hold display reps and nothing else, as the
// lists from getChildReps and getSelectedChildReps do here.
RKDisplayRep* childAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

// A root rep of the scene showing the item 'M' in a recording view.
class DisplayReps : public PoolTest {
protected:
    // The base class is set up before the host and the root exist and is torn down after both are
    // released, so whatever it provides covers their whole life.
    void SetUp() override
    {
        PoolTest::SetUp();
        host = GNAllocAndInit<RecordingRepresentationHost>();
        root = SceneRep::make(&scene, nullptr);
        root->setDisplayedItem(scene.item('M'));
        root->setView(host);
    }
    // The root is removed while its view still exists, then the references are dropped, and the
    // items go last: they list the reps that show them, so the reps have to unlink first.
    void TearDown() override
    {
        root->remove();
        root.reset();
        host.reset();
        scene.items.clear();
        PoolTest::TearDown();
    }

    // Gives null when no child of that type shows the item. Tests use this to count the looks an
    // item has, so a missing rep is an ordinary answer here and not a failure.
    RKDisplayRep* child(char letter, int32_t type = kNoteType)
    {
        return root->getChildRepForItem(scene.item(letter), repType(type));
    }
    // Draws what is due in the rect in every pass of the view.
    void drawAll(GNRect rect)
    {
        // What is due is settled once, before the passes. The pass number lives in the host
        // because the drawing code reads it from there, and the loop leaves it at passCount, so it
        // is put back to -1, the value it has between drawings.
        root->collectRepsToDraw(rect);
        for (host->drawingPass = 0; host->drawingPass < host->passCount; ++host->drawingPass)
            root->drawIfNeeded(rect);
        host->drawingPass = -1;
    }

    // Members are destroyed in reverse order, so the root goes before the scene whose address it
    // was given. Moving the scene below the root would turn that round.
    RepScene scene;
    GNRef<RecordingRepresentationHost> host;
    GNRef<SceneRep> root;
};

} // namespace

TEST_F(DisplayReps, ChildRepsFollowTheItemsOfEachType)
{
    // The maps give, for each type, the letters in the order the items are delivered. The children
    // string is the root's child list in order, each rep written as its type number and letter: 8
    // is kNoteType and 10 is kOrigType.
    struct Case {
        const char* name;
        std::map<int32_t, std::string> before;
        // A type missing from the map is not the same as one with an empty string. With kOrigType
        // missing, 10a stays although nothing is listed for it, and the updated notes come to lie
        // behind it: "10a 8a 8b 8c". With "" for the notes, all three note reps go.
        std::map<int32_t, std::string> after;
        const char* children;
        // Letters whose note rep is the same object before and after.
        const char* kept;
    } const cases[] = {
        { "an item added in the middle", { { kNoteType, "ac" } }, { { kNoteType, "abc" } }, "8a 8b 8c", "ac" },
        { "an item removed", { { kNoteType, "abc" } }, { { kNoteType, "ac" } }, "8a 8c", "ac" },
        { "items reordered", { { kNoteType, "abc" } }, { { kNoteType, "cab" } }, "8c 8a 8b", "abc" },
        { "only the changed type", { { kNoteType, "ab" }, { kOrigType, "ab" } },
            { { kNoteType, "b" }, { kOrigType, "ab" } }, "8b 10a 10b", "b" },
        { "a type without items keeps its reps", { { kNoteType, "ab" }, { kOrigType, "a" } },
            { { kNoteType, "abc" } }, "10a 8a 8b 8c", "ab" },
        { "every item gone", { { kNoteType, "abc" } }, { { kNoteType, "" } }, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.itemsOfType = c.before;
        root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
        // These are plain pointers, and those of removed reps dangle after the update. They are
        // compared but never followed, and just for the letters in kept. Such a letter must occur
        // in both before and after: for any other, the comparison could be null against null and
        // prove nothing.
        std::map<char, RKDisplayRep*> before;
        for (char letter : scene.itemsOfType[kNoteType])
            before[letter] = child(letter);
        scene.itemsOfType = c.after;
        root->updateChildRepsOfAllTypes();
        EXPECT_EQ(scene.describe(root), c.children);
        for (char letter : std::string(c.kept))
            EXPECT_EQ(child(letter), before[letter]) << letter;
        // Every item lists exactly the reps that show it.
        for (auto& [letter, item] : scene.items) {
            if (letter == 'M')
                continue;
            // Checks the link from the other side: the item's own list must be as long as the
            // number of types that find a rep for it. After "only the changed type", a counts 1
            // (10a) and b counts 2 (8b, 10b). Letters from earlier cases stay in the scene and
            // must count 0. M is skipped because the root itself shows it.
            int shown = 0;
            for (int32_t type : { kNoteType, kOrigType })
                shown += child(letter, type) ? 1 : 0;
            EXPECT_EQ(item->getDisplayReps()->getCount(), shown) << letter;
        }
        // An empty type list takes all children away, so the next case builds its reps from
        // nothing and cannot inherit objects from this one.
        root->setRepresentationTypes(GNList::create());
        EXPECT_EQ(scene.describe(root), "");
    }
}

TEST_F(DisplayReps, TypeListsAddAndRemoveWholeTypes)
{
    // The uncreatable type is given items too, so that its lack of children comes from the rep
    // failing to build them and not from having nothing to show.
    scene.itemsOfType = { { kNoteType, "ab" }, { kOrigType, "b" }, { kUncreatableType, "ab" } };
    struct Step {
        std::vector<int32_t> types;
        const char* children;
    } const steps[] = {
        { { kNoteType }, "8a 8b" },
        { { kNoteType, kNoteType }, "8a 8b" },                 // a type twice builds its children once
        { { kNoteType, kOrigType }, "8a 8b 10b" },
        { { kOrigType }, "10b" },                              // a type left out loses its children only
        { { kOrigType, kUncreatableType }, "10b" },            // a type the rep cannot build shows nothing
        { {}, "" },
    };
    // The steps run on one root, each starting from the children the step before left. The fourth
    // step therefore shows 8a and 8b being taken away while 10b stays. Reordering the steps
    // changes what they prove.
    for (const Step& step : steps) {
        GNList* types = GNList::create();
        for (int32_t number : step.types)
            types->addObject(repType(number));
        root->setRepresentationTypes(types);
        EXPECT_EQ(scene.describe(root), step.children);
    }
    // A creation was attempted for the uncreatable type too.
    EXPECT_GT(scene.childRepsDidChange, 0);
}

TEST_F(DisplayReps, ANullTypeIsLoggedAndChangesNothing)
{
    scene.itemsOfType = { { kNoteType, "ab" } };
    root->setRepresentationTypes(repTypes({ kNoteType }));
    // A number that was never registered has no type object, so the lookup gives null. That null
    // is what each call below receives.
    GNNumber* missing = repType(kUnregisteredType);
    ASSERT_EQ(missing, nullptr);
    const std::function<void()> calls[] = {
        [&] { root->addRepresentationType(missing); },
        [&] { root->removeRepresentationType(missing); },
        [&] { root->bringRepresentationTypeToFront(missing); },
        [&] { root->sendRepresentationTypeToBack(missing); },
        [&] { root->updateChildRepsOfType(missing); },
        [&] { root->invalidateChildRepsOfType(1, missing); },
        [&] { EXPECT_EQ(root->getChildRepForItem(scene.item('a'), missing), nullptr); },
        [&] { EXPECT_FALSE(root->selectChildRepsInRect(GNList::create(), GNRect { { 0, 0 }, { 9, 9 } })); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        // A new capture for each call, so the count of 1 belongs to that call alone: an entry
        // point that logged twice or kept silent would show up under its own index.
        LogCapture log;
        calls[i]();
        EXPECT_EQ(log.count("repType does not exist!!"), 1);
        EXPECT_EQ(scene.describe(root), "8a 8b");
    }
}

TEST_F(DisplayReps, AChangedShapeInvalidatesTheNeighboursOfAnItemThatCameOrWent)
{
    // With neighbours, the reps beside the gap are made invalid: from "abcd" to "abd" c goes, so b
    // and d are hit. On insertion c itself is added, because a new rep starts wholly invalid,
    // which gives "bcd". At the end of the list there is one neighbour, b. Without neighbours a
    // removal invalidates no child, and the root is marked for a redraw instead.
    struct Case {
        const char* name;
        bool dependsOnNeighbours;
        const char* before;
        const char* after;
        // Letters whose rep is made wholly invalid by the update.
        const char* invalidated;
        int32_t rootKinds;
    } const cases[] = {
        { "removal with neighbours", true, "abcd", "abd", "bd", 0 },
        { "insertion with neighbours", true, "abd", "abcd", "bcd", 0 },
        { "removal at the end", true, "abc", "ab", "b", 0 },
        { "removal without neighbours", false, "abcd", "abd", "", RKDisplayRep::InvalidRedraw },
        { "insertion without neighbours", false, "abd", "abcd", "c", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.dependsOnNeighbours = c.dependsOnNeighbours;
        scene.itemsOfType = { { kNoteType, c.before }, { kOrigType, c.before } };
        // A root of its own: no area left over from an earlier case.
        root->remove();
        // The fixture's member is replaced, so TearDown removes whichever root the last case made.
        // This root gets no view, since the test reads the invalid kinds from the reps themselves
        // and not from reports.
        root = SceneRep::make(&scene, nullptr);
        root->setDisplayedItem(scene.item('M'));
        root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
        // Freshly built reps are invalid from the start. Without clearing the root and all its
        // children here, the marks of their creation could not be told from those the update
        // makes.
        root->clearInvalidKinds();
        for (int32_t i = 0; i < root->getChildReps()->getCount(); ++i)
            childAt(root->getChildReps(), i)->clearInvalidKinds();
        // Just the notes change in the scene and just their type is updated, so a mark on a
        // kOrigType rep could come from nothing but the update reaching too far.
        scene.itemsOfType[kNoteType] = c.after;
        root->updateChildRepsOfType(repType(kNoteType));
        // Walks the letters after the change, since a removed item has no rep left to ask. The
        // comparison is with the full set of kinds, so a rep that was merely marked for a redraw
        // does not count as invalidated.
        std::string invalidated;
        for (char letter : std::string(c.after))
            if (child(letter)->getInvalidKinds() == RKDisplayRep::InvalidAll)
                invalidated += letter;
        EXPECT_EQ(invalidated, c.invalidated);
        // The other type is left alone.
        for (char letter : std::string(c.before))
            EXPECT_EQ(child(letter, kOrigType)->getInvalidKinds(), 0) << letter;
        EXPECT_EQ(root->getInvalidKinds(), c.rootKinds);
        root->setRepresentationTypes(GNList::create());
    }
}

TEST_F(DisplayReps, TypesMoveAsAWholeInTheDrawingOrder)
{
    scene.itemsOfType = { { kNoteType, "ab" }, { kOrigType, "ab" } };
    root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
    ASSERT_EQ(scene.describe(root), "8a 8b 10a 10b");
    // The front is the end of the child list, where reps are drawn last. The notes move there as a
    // block and a stays before b. Sending the other type to the back, as done further down, leads
    // to the same list.
    root->bringRepresentationTypeToFront(repType(kNoteType));
    EXPECT_EQ(scene.describe(root), "10a 10b 8a 8b");
    root->sendRepresentationTypeToBack(repType(kNoteType));
    EXPECT_EQ(scene.describe(root), "8a 8b 10a 10b");
    root->sendRepresentationTypeToBack(repType(kOrigType));
    EXPECT_EQ(scene.describe(root), "10a 10b 8a 8b");
    // The type list follows, so a later update keeps the order.
    EXPECT_EQ(static_cast<GNNumber*>(root->getRepresentationTypes()->getObjectAtIndex(0)), repType(kOrigType));
}

TEST_F(DisplayReps, SelectionOfChildReps)
{
    // The two strings list the selected letters in the order of the selection list, split by type.
    // That order is part of what is checked, not just which reps are selected.
    struct Case {
        const char* name;
        bool linked;
        std::function<void()> act;
        // Selected note reps and selected second-look reps, in selection order.
        const char* notes;
        const char* origs;
    } const cases[] = {
        { "one rep", false, [this] { root->selectChildRep(child('b')); }, "b", "" },
        { "one rep, linked", true, [this] { root->selectChildRep(child('b')); }, "b", "b" },
        { "twice", false,
            [this] {
                // The second call must not add b again: a double entry would show as "bb" and
                // would also break the comparison of the list's length with the number of flags.
                root->selectChildRep(child('b'));
                root->selectChildRep(child('b'));
            },
            "b", "" },
        { "deselecting one look deselects the other, unlinked", false,
            [this] {
                // Both looks of b are selected one by one with linking off. Deselecting the second
                // look must still take the note with it, so that c alone remains.
                root->selectChildRep(child('b'));
                root->selectChildRep(child('b', kOrigType));
                root->selectChildRep(child('c'));
                root->deselectChildRep(child('b', kOrigType));
            },
            "c", "" },
        { "all", false, [this] { root->selectAllChildReps(); }, "abc", "abc" },
        { "all, then none", false,
            [this] {
                root->selectAllChildReps();
                root->deselectAllChildReps();
            },
            "", "" },
        { "of items, one type", false,
            [this] {
                // The items are handed over as c, a but the result is expected as "ac": the
                // selection follows the order of the children and not that of the list passed in.
                GNList* items = GNList::createWithObjects(scene.item('c'), scene.item('a'));
                root->selectChildRepsOfItems(repTypes({ kOrigType }), items);
            },
            "", "ac" },
        { "linking switched on afterwards", false,
            [this] {
                // The note is selected while linking is off, so its second look is not. After the
                // switch and the sync, the second look is selected as well, giving "a" for both
                // types.
                root->selectChildRep(child('a'));
                root->setLinksSelectionAcrossTypes(true);
                root->syncLinkedSelection();
            },
            "a", "a" },
    };
    scene.itemsOfType = { { kNoteType, "abc" }, { kOrigType, "abc" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
        // Set for each case, because the flag outlives the children: the last case leaves it
        // switched on. It has to be set before the action, which depends on it.
        root->setLinksSelectionAcrossTypes(c.linked);
        c.act();
        std::string notes;
        std::string origs;
        GNList* list = root->getSelectedChildReps();
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* rep = static_cast<RKDisplayRep*>(list->getObjectAtIndex(i));
            EXPECT_TRUE(rep->isSelected());
            // Types are compared by pointer. This works because a registered number has one type
            // object, which the last test in this file checks; a number object made separately
            // would not match.
            std::string& letters = rep->getRepresentationType() == repType(kNoteType) ? notes : origs;
            letters += scene.letterOf(rep->getDisplayedItem());
        }
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(origs, c.origs);
        // The flags agree with the list.
        int flagged = 0;
        // Each listed rep was found flagged above, so an equal count means that no rep carries the
        // flag without being in the list. This looks for a flag left set after a deselection.
        for (int32_t i = 0; i < root->getChildReps()->getCount(); ++i)
            flagged += childAt(root->getChildReps(), i)->isSelected() ? 1 : 0;
        EXPECT_EQ(flagged, list->getCount());
        // One item for all the reps that show it.
        std::set<char> items;
        // Merges the letters of both types, because an item shown twice counts once. After
        // selecting all, six reps are selected but three items are expected.
        for (const char* letter = c.notes; *letter; ++letter)
            items.insert(*letter);
        for (const char* letter = c.origs; *letter; ++letter)
            items.insert(*letter);
        EXPECT_EQ(root->getSelectedItems()->getCount(), static_cast<int32_t>(items.size()));
        root->setRepresentationTypes(GNList::create());
    }
}

TEST_F(DisplayReps, RubberBandSelection)
{
    // Notes a, b and c at x 0, 20 and 40, each 10 wide; their second looks
    // the same, 100 lower.
    for (char letter : std::string("abc")) {
        const float x = static_cast<float>((letter - 'a') * 20);
        scene.place(letter, x, 0, 10, 10);
        // Gives the second look a rect of its own. Without this entry it would take the rect set
        // by place and lie exactly on the note, and a band could not meet one without the other.
        scene.rectsOfType[{ kOrigType, scene.item(letter) }] = GNRect { { x, 100 }, { 10, 10 } };
    }
    scene.itemsOfType = { { kNoteType, "abc" }, { kOrigType, "abc" } };
    // The two bands stand for two moments of one drag. In the first case x 0 to 25 meets a and b,
    // then x 15 to 45 meets b and c, so a is dropped again and "bc" is left. In the third, the
    // first band adds b, the second drops it for c, and a stays since it is spared: "ac".
    struct Case {
        const char* name;
        bool linked;
        const char* preselected;
        GNRect first;
        GNRect second;
        const char* spared;
        // Each selected rep's letter, notes before second looks per item.
        const char* selectedAfter;
        bool changedBySecond;
    } const cases[] = {
        { "grows and shrinks", false, "", { { 0, 0 }, { 25, 10 } }, { { 15, 0 }, { 30, 10 } }, "", "bc", true },
        { "the same band again", false, "", { { 0, 0 }, { 25, 10 } }, { { 0, 0 }, { 25, 10 } }, "", "ab", false },
        { "spared reps keep their state", false, "a", { { 0, 0 }, { 25, 10 } }, { { 35, 0 }, { 10, 10 } }, "a",
            "ac", true },
        { "unlinked, a band over the second looks selects no note", false, "", { { 0, 100 }, { 25, 10 } },
            { { 0, 100 }, { 50, 10 } }, "", "", false },
        { "linked, a band over the second looks selects the items", true, "", { { 0, 100 }, { 25, 10 } },
            { { 20, 100 }, { 30, 10 } }, "", "bbcc", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
        root->setLinksSelectionAcrossTypes(c.linked);
        for (const char* letter = c.preselected; *letter; ++letter)
            root->selectChildRep(child(*letter));
        // Linked cases search both types, so a band at y 100 finds second looks and brings their
        // notes along: b and c each appear twice in "bbcc". Unlinked cases search the notes alone,
        // which end at y 10, so the same height finds nothing.
        GNList* types = repTypes({ kNoteType, kOrigType });
        if (!c.linked)
            types = repTypes({ kNoteType });
        // The spared list holds reps and not items, so it must be filled after the children of
        // this case are built; reps of an earlier case are gone by then.
        GNList* spared = GNList::create();
        for (const char* letter = c.spared; *letter; ++letter)
            spared->addObject(child(*letter));
        root->selectChildRepsInRect(types, spared, c.first);
        // The result tells whether this second call altered the selection. Repeating the same band
        // therefore gives false although a and b are selected.
        EXPECT_EQ(root->selectChildRepsInRect(types, spared, c.second), c.changedBySecond);
        // Adds a letter once for each selected look, so an item with both looks selected appears
        // twice and one with a single look once.
        std::string selectedLetters;
        for (char letter : std::string("abc"))
            for (int32_t type : { kNoteType, kOrigType })
                if (child(letter, type)->isSelected())
                    selectedLetters += letter;
        EXPECT_EQ(selectedLetters, c.selectedAfter);
        root->setRepresentationTypes(GNList::create());
    }
}

TEST_F(DisplayReps, ChangesAreReportedToTheViewThroughTheRoot)
{
    scene.itemsOfType = { { kNoteType, "ab" } };
    root->setRepresentationTypes(repTypes({ kNoteType }));
    RKDisplayRep* a = child('a');
    RKDisplayRep* b = child('b');
    // A grandchild under b.
    GNOwned<SceneRep> grandchild = SceneRep::make(&scene, repType(kOrigType));
    // Added by hand and not through a type list, so b has a child without any representation types
    // of its own. This gives the reports a second level to climb.
    b->addChildRep(grandchild);
    // A report climbs level by level, and the view is told of the root and of the root's own child
    // on the way. For the grandchild that child is b, and both the root and b list a change.
    // Passing down marks a, b and the grandchild but tells the view nothing. With no option the
    // mark stays on the rep itself.
    struct Case {
        const char* name;
        std::function<void()> change;
        // The changed child of the root named in the report; 0: none.
        char reportedChild;
        bool reported;
        // The children the root and b list as changed afterwards.
        const char* rootChanged;
        int bChanged;
    } const cases[] = {
        { "a child, upward", [&] { a->invalidate(1, RKDisplayRep::ReportUpward); }, 'a', true, "a", 0 },
        { "a grandchild, upward", [&] { grandchild->invalidate(1, RKDisplayRep::ReportUpward); }, 'b', true, "b", 1 },
        { "the root, upward", [&] { root->invalidate(1, RKDisplayRep::ReportUpward); }, 0, true, "", 0 },
        { "the root, downward only", [&] { root->invalidate(2, RKDisplayRep::PassDown); }, 0, false, "ab", 1 },
        { "a child, no option", [&] { a->invalidate(1, 0); }, 0, false, "", 0 },
        { "a type's children", [&] { root->invalidateChildRepsOfType(2, repType(kNoteType)); }, 0, true, "ab", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports and changed lists pile up until cleared. Just the root and b are cleared because
        // they are the two whose lists are checked.
        host->reports.clear();
        root->clearChangedChildReps();
        b->clearChangedChildReps();
        c.change();
        // Stops the test when the number of reports is wrong, which also protects the access to
        // the first report below.
        ASSERT_EQ(host->reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(host->reports[0].first, root.get());
            EXPECT_EQ(host->reports[0].second, c.reportedChild ? child(c.reportedChild) : nullptr);
        }
        EXPECT_EQ(scene.lettersOf(root->getChangedChildReps()), c.rootChanged);
        EXPECT_EQ(b->getChangedChildReps()->getCount(), c.bChanged);
    }
}

TEST_F(DisplayReps, BoundsUniteTheChildrenAndGeometryIsComputedOnlyWhenInvalid)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('b', 40, 30, 20, 5);
    scene.itemsOfType = { { kNoteType, "ab" } };
    root->setRepresentationTypes(repTypes({ kNoteType }));
    // a covers x 10 to 20 and y 10 to 20, b covers x 40 to 60 and y 30 to 35. Together they span
    // 50 by 25 from (10, 10). The display bounds add 1 on each side, which gives 52 by 27 from (9,
    // 9).
    const GNRect total = root->getTotalBounds();
    EXPECT_TRUE(GNEqualRects(total, GNRect { { 10, 10 }, { 50, 25 } }));
    EXPECT_TRUE(GNEqualRects(root->getHitBounds(), total));
    EXPECT_TRUE(GNEqualRects(root->getDisplayBounds(), GNRect { { 9, 9 }, { 52, 27 } }));
    // Not drawn yet: nothing was drawn anywhere.
    EXPECT_EQ(root->getDrawnBounds().size.width, 0);
    auto* a = static_cast<SceneRep*>(child('a'));
    // Taken after the root asked for its bounds, which already made a compute its own. From here
    // on the counter may not move until the geometry is marked invalid.
    const int computed = a->computed;
    EXPECT_TRUE(a->boundsChanged());
    a->getTotalBounds();
    EXPECT_EQ(a->computed, computed);
    // A redraw-only change keeps the geometry; a geometry change recomputes it.
    a->invalidate(RKDisplayRep::InvalidRedraw, 0);
    a->getTotalBounds();
    EXPECT_EQ(a->computed, computed);
    // An envelope change counts as a change of geometry. The hit bounds are asked for this time
    // and not the total bounds, to show that either request brings the geometry up to date. One
    // change and one request together cost one computation, after which both geometry marks are
    // gone.
    a->invalidate(RKDisplayRep::InvalidEnvelope, 0);
    a->getHitBounds();
    EXPECT_EQ(a->computed, computed + 1);
    EXPECT_EQ(a->getInvalidKinds() & (RKDisplayRep::InvalidGeometry | RKDisplayRep::InvalidEnvelope), 0);
}

TEST_F(DisplayReps, DirtyAreasAreTheOldAndNewPlacesAndWhatRemovedRepsLeft)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('b', 40, 10, 10, 10);
    scene.place('c', 70, 10, 10, 10);
    scene.itemsOfType = { { kNoteType, "abc" } };
    root->setRepresentationTypes(repTypes({ kNoteType }));
    const GNRect everything { { 0, 0 }, { 200, 100 } };
    // A first drawing: every rep is drawn where it is.
    drawAll(everything);
    // The storage holds GNRect values and not references, so it needs the element size before
    // anything is collected into it. The elements are read back further down through pointers to
    // GNRect.
    GNOwned<GNStorage> storage = GNStorage::allocAndInit();
    storage->setRefersToElements(false);
    storage->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
    // Everything has just been drawn where it lies, so nothing may be dirty. This is the starting
    // point the changes below are measured against.
    root->collectDirtyRects(storage, everything);
    EXPECT_EQ(storage->getCount(), 0);

    // Dirty rects are display bounds, 1 larger on each side: a at (10, 10) leaves 12 by 12 from
    // (9, 9), and its new place gives the same size from (9, 49). The selected b did not move, so
    // its old and new place make one rect. For the clipped case b spans x 39 to 51; the visible
    // part starts at 45, which leaves a width of 6.
    struct Case {
        const char* name;
        std::function<void()> change;
        GNRect visible;
        std::vector<GNRect> dirty;
    } const cases[] = {
        { "a moved",
            [&] {
                scene.place('a', 10, 50, 10, 10);
                child('a')->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
            },
            everything, { { { 9, 9 }, { 12, 12 } }, { { 9, 49 }, { 12, 12 } } } },
        { "b selected", [&] { root->selectChildRep(child('b')); }, everything, { { { 39, 9 }, { 12, 12 } } } },
        { "c removed", [&] { scene.itemsOfType[kNoteType] = "ab"; root->updateChildRepsOfType(repType(kNoteType)); },
            everything, { { { 69, 9 }, { 12, 12 } } } },
        { "clipped to the visible part", [&] { child('b')->invalidate(RKDisplayRep::InvalidRedraw, 1); },
            { { 45, 0 }, { 100, 100 } }, { { { 45, 9 }, { 6, 12 } } } },
    };
    // The cases build on one another: a stays at its new place and c stays removed. The drawing at
    // the end of each turn settles its change, so the next one starts with nothing dirty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Emptied first, so that the count and the order of the rects belong to this change alone.
        // The old place is expected before the new one.
        storage->removeAllElements();
        root->collectDirtyRects(storage, c.visible);
        ASSERT_EQ(storage->getCount(), static_cast<int32_t>(c.dirty.size()));
        for (size_t i = 0; i < c.dirty.size(); ++i) {
            auto* rect = static_cast<GNRect*>(storage->getElementAtIndex(static_cast<int32_t>(i)));
            EXPECT_TRUE(GNEqualRects(*rect, c.dirty[i])) << i << ": " << rect->origin.x << "," << rect->origin.y
                                                         << " " << rect->size.width << "x" << rect->size.height;
        }
        drawAll(everything);
        EXPECT_EQ(root->getChangedChildReps()->getCount(), 0);
    }
}

TEST_F(DisplayReps, ARepStaysDueUntilTheLastDrawingPass)
{
    scene.place('a', 0, 0, 10, 10);
    scene.place('b', 50, 0, 10, 10);
    scene.itemsOfType = { { kNoteType, "ab" } };
    root->setRepresentationTypes(repTypes({ kNoteType }));
    // Reaches to x 30 and so meets a but not b, which starts at 50. That is why each pass draws
    // exactly one rep.
    const GNRect area { { 0, 0 }, { 30, 30 } };
    // Each entry reads as the pass number, a colon and the letter drawn. With two passes a has to
    // appear as "0:a" and "1:a".
    struct Case {
        int32_t passes;
        std::vector<std::string> drawn;
    } const cases[] = {
        { 1, { "0:a" } },
        { 2, { "0:a", "1:a" } },
        { 3, { "0:a", "1:a", "2:a" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        scene.drawn.clear();
        host->passCount = c.passes;
        // From the second case on a is already drawn and nothing was invalidated, yet the answer
        // is still true: meeting the rect is enough to make a rep due.
        EXPECT_TRUE(root->collectRepsToDraw(area));
        // The passes are run by hand here and not through drawAll, since the number of reps drawn
        // in each pass is checked as well.
        for (host->drawingPass = 0; host->drawingPass < c.passes; ++host->drawingPass)
            EXPECT_EQ(root->drawIfNeeded(area), 1) << "pass " << host->drawingPass;
        // Drawn in every pass, then no longer due.
        EXPECT_EQ(scene.drawn, c.drawn);
        EXPECT_EQ(root->drawIfNeeded(area), 0);
    }
    host->drawingPass = -1;
}

// A drawing pass draws exactly the children that meet its rect, however the
// children lie: in the order of their x, against it, one reaching far past
// those after it, and one moved since the last pass, which is found at its
// new place and no longer at its old one.
TEST_F(DisplayReps, ADrawingPassFindsEveryChildThatMeetsItsRect)
{
    struct Place {
        char letter;
        float x;
        float width;
    };
    // The band from 35 to 65 meets c (40 to 50) and d (60 to 70) in the first case. With the
    // positions reversed it meets c and b. In the third, a reaches from 0 to 300 and is alone in
    // meeting x 150, though four children with a greater x come after it; a search that looked
    // just at left edges near the band would miss it.
    struct Case {
        const char* what;
        std::vector<Place> places;
        GNRect area;
        std::set<std::string> drawn;
    } const cases[] = {
        { "in order", { { 'a', 0, 10 }, { 'b', 20, 10 }, { 'c', 40, 10 }, { 'd', 60, 10 }, { 'e', 80, 10 } },
            { { 35, 0 }, { 30, 5 } }, { "0:c", "0:d" } },
        { "against the order", { { 'a', 80, 10 }, { 'b', 60, 10 }, { 'c', 40, 10 }, { 'd', 20, 10 }, { 'e', 0, 10 } },
            { { 35, 0 }, { 30, 5 } }, { "0:b", "0:c" } },
        { "one reaching far", { { 'a', 0, 300 }, { 'b', 20, 10 }, { 'c', 40, 10 }, { 'd', 60, 10 }, { 'e', 80, 10 } },
            { { 150, 0 }, { 10, 5 } }, { "0:a" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The letters are joined in the order of the places, and that is the order of the
        // children. The x values can therefore run with the child list or against it.
        std::string letters;
        for (const Place& place : c.places) {
            scene.place(place.letter, place.x, 0, place.width, 10);
            letters += place.letter;
        }
        scene.itemsOfType = { { kNoteType, letters } };
        root->setRepresentationTypes(repTypes({ kNoteType }));
        // Everything drawn once: the children are up to date.
        drawAll(GNRect { { -10, -10 }, { 400, 40 } });
        scene.drawn.clear();
        drawAll(c.area);
        EXPECT_EQ(std::set<std::string>(scene.drawn.begin(), scene.drawn.end()), c.drawn);

        // The first child moves far right of the others.
        scene.place(c.places.front().letter, 500, 0, 10, 10);
        // Changing the scene does not tell the rep. The geometry mark makes it look up its rect
        // again, and reporting upward puts it on the root's list of changed children; without that
        // option the root would not list it.
        child(c.places.front().letter)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
        scene.drawn.clear();
        // The first rect meets the new place, 500 to 510. The later one starts 2 to the right of
        // the old left edge, where no other child lies in any of the cases, so a drawing there
        // could come from nothing but a stale position.
        drawAll(GNRect { { 495, 0 }, { 20, 5 } });
        EXPECT_EQ(scene.drawn, std::vector<std::string> { std::string("0:") + c.places.front().letter });
        scene.drawn.clear();
        drawAll(GNRect { { c.places.front().x + 2, 0 }, { 3, 5 } });
        EXPECT_TRUE(scene.drawn.empty());
        root->setRepresentationTypes(repTypes({}));
    }
}

// Many notes in time order that overlap (each may reach past many after
// it): a pass over any rect draws exactly the children a walk over all of
// them finds meeting it, also after some moved and the rest stayed.
TEST_F(DisplayReps, APassOverOverlappingChildrenDrawsWhatAFullWalkFinds)
{
    // Must stay at 255 or below, because each child is named by a single char and the values have
    // to differ.
    constexpr int kChildren = 180;
    // Fixed seeds repeat the same layout on each run with the same standard library, so a failure
    // can be reproduced from the seed in the trace.
    for (const unsigned seed : { 3u, 17u, 2024u }) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        // Starts lie 6 apart on average while a note can be up to 140 long, so a long one overlaps
        // some twenty that follow. The left edges rise with the index, but the right edges follow
        // no order.
        std::uniform_real_distribution<float> gap(0, 12);
        std::uniform_real_distribution<float> length(1, 140);
        std::vector<GNRect> frames;
        std::string letters;
        float x = 0;
        for (int i = 0; i < kChildren; ++i) {
            x += gap(random);
            // Starts at 1, so that no letter is the zero character. Above 127 the value turns
            // negative where char is signed, yet the letters stay distinct. The walk and the moves
            // below form the letter the same way and must keep doing so.
            const char letter = static_cast<char>(i + 1);
            frames.push_back(GNRect { { x, 0 }, { length(random), 10 } });
            scene.place(letter, x, 0, frames.back().size.width, 10);
            letters += letter;
        }
        scene.itemsOfType = { { kNoteType, letters } };
        root->setRepresentationTypes(repTypes({ kNoteType }));
        // Before any move the last right edge is at most 180 * 12 + 140 = 2300, well inside the
        // 3800 this rect reaches.
        const GNRect everything { { -200, -10 }, { 4000, 40 } };
        // Draws everything first, so the children are up to date when the random rects are tried.
        // The frames are captured by reference, so the second call compares with the moved places.
        const auto checkRects = [&] {
            drawAll(everything);
            std::uniform_real_distribution<float> left(-50, x + 50);
            std::uniform_real_distribution<float> width(0.5f, 200);
            for (int turn = 0; turn < 25; ++turn) {
                // The height from 2 to 6 lies inside all the notes, which run from 0 to 10, so x
                // alone decides. The left edge may fall 50 outside either end, so rects that meet
                // few notes or none are tried too.
                const GNRect area { { left(random), 2 }, { width(random), 4 } };
                // The plain answer to compare with: each frame is tested without any search
                // structure. It is grown by 1 on each side as the display bounds are, so a note
                // ending at 100 still counts for a rect that starts at 100.5.
                std::set<std::string> walked;
                for (int i = 0; i < kChildren; ++i)
                    if (GNIntersectsRect(GNInsetRectNegative(frames[size_t(i)], 1), area))
                        walked.insert(std::string("0:") + static_cast<char>(i + 1));
                scene.drawn.clear();
                drawAll(area);
                EXPECT_EQ(std::set<std::string>(scene.drawn.begin(), scene.drawn.end()), walked)
                    << "rect from " << area.origin.x << " wide " << area.size.width;
            }
        };
        checkRects();
        // A tenth of them move, some out of the time order.
        std::uniform_int_distribution<int> which(0, kChildren - 1);
        std::uniform_real_distribution<float> shift(-300, 300);
        // 18 moves, in which the same child may be picked more than once. The frame is changed
        // through a reference together with the scene, so the test's own record and what the rep
        // finds there stay equal.
        for (int moved = 0; moved < kChildren / 10; ++moved) {
            const int i = which(random);
            GNRect& frame = frames[size_t(i)];
            frame.origin.x = std::max(0.0f, frame.origin.x + shift(random));
            const char letter = static_cast<char>(i + 1);
            scene.place(letter, frame.origin.x, 0, frame.size.width, 10);
            child(letter)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
        }
        checkRects();
        // The reps go before the items and rects they were built from, so the next seed starts
        // with an empty scene and none of the old places.
        root->setRepresentationTypes(repTypes({}));
        scene.items.clear();
        scene.rects.clear();
    }
}

// Children of two kinds lie in their list kind by kind, each kind in time
// order, so their left edges start again at the second kind: a drawing pass
// still finds exactly the children of both kinds that meet its rect, also
// after one of them moved.
TEST_F(DisplayReps, ADrawingPassFindsTheChildrenOfEveryKind)
{
    const std::string letters = "abcde";
    for (size_t i = 0; i < letters.size(); ++i)
        scene.place(letters[i], 20.0f * float(i), 0, 10, 10);
    scene.itemsOfType = { { kNoteType, letters }, { kOrigType, letters } };
    root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
    drawAll(GNRect { { -10, -10 }, { 400, 40 } });
    // Returns a sorted list and not a set: the two kinds draw under the same letter, so a set
    // would merge "0:c" with "0:c" and hide that one kind was missed.
    const auto drawnIn = [&](GNRect area) {
        scene.drawn.clear();
        drawAll(area);
        std::vector<std::string> drawn = scene.drawn;
        std::sort(drawn.begin(), drawn.end());
        return drawn;
    };
    EXPECT_EQ(drawnIn(GNRect { { 35, 0 }, { 30, 5 } }), (std::vector<std::string> { "0:c", "0:c", "0:d", "0:d" }));

    // The second kind's first child moves far right of the others.
    scene.place('a', 500, 0, 10, 10);
    // Both looks take their rect from the one place just set, so both have to be marked. Each kind
    // then has a first child lying to the right of all that follow it.
    child('a', kOrigType)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
    child('a', kNoteType)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
    EXPECT_EQ(drawnIn(GNRect { { 495, 0 }, { 20, 5 } }), (std::vector<std::string> { "0:a", "0:a" }));
    EXPECT_TRUE(drawnIn(GNRect { { 2, 0 }, { 3, 5 } }).empty());
    // x 75 to 85 meets e at 80 and not d, which ends at 70. This is the last child of either kind,
    // which must still be found although the first one now lies far to the right.
    EXPECT_EQ(drawnIn(GNRect { { 75, 0 }, { 10, 5 } }), (std::vector<std::string> { "0:e", "0:e" }));
    root->setRepresentationTypes(repTypes({}));
}

TEST_F(DisplayReps, TheTopMostRepUnderAPointIsHit)
{
    // a and b overlap in 20..29; the second look of a lies over both.
    scene.place('a', 0, 0, 30, 10);
    scene.place('b', 20, 0, 30, 10);
    scene.place('z', 100, 0, 0, 10);  // no width: never hit
    scene.itemsOfType = { { kNoteType, "abz" }, { kOrigType, "a" } };
    root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
    // The left edge counts as inside and the right one as outside: b starts at 20 and is 30 wide,
    // so 49 hits it and 50 does not. In the last case b covers a's note at x 25, but just the
    // second looks are asked for, so the second look of a is found.
    struct Case {
        const char* name;
        std::vector<int32_t> types;
        float x;
        float y;
        // The item hit and the type of its rep; 0: nothing.
        char item;
        int32_t type;
    } const cases[] = {
        { "only a", { kNoteType }, 5, 5, 'a', kNoteType },
        { "the overlap: b was drawn last", { kNoteType }, 25, 5, 'b', kNoteType },
        { "the edge is inside", { kNoteType }, 49, 9, 'b', kNoteType },
        { "past the edge", { kNoteType }, 50, 5, 0, 0 },
        { "a rep without width", { kNoteType }, 100, 5, 0, 0 },
        { "the second look lies on top", { kNoteType, kOrigType }, 5, 5, 'a', kOrigType },
        { "types filter", { kOrigType }, 25, 5, 'a', kOrigType },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNList* types = GNList::create();
        for (int32_t number : c.types)
            types->addObject(repType(number));
        RKDisplayRep* hit = root->findRepAtPoint(types, c.x, c.y);
        if (!c.item) {
            EXPECT_EQ(hit, nullptr);
            continue;
        }
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(scene.letterOf(hit->getDisplayedItem()), c.item);
        EXPECT_EQ(hit->getRepresentationType(), repType(c.type));
    }
    // Brought to the front, the notes cover the second look.
    root->bringRepresentationTypeToFront(repType(kNoteType));
    // The same type list gave the second look at this point before. The order of the children
    // decides what is on top, not the order of the types passed in.
    RKDisplayRep* hit = root->findRepAtPoint(repTypes({ kNoteType, kOrigType }), 5, 5);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->getRepresentationType(), repType(kNoteType));
    // The search leaves the point on the rep it found, also as a fraction of the rep's size: 5 of
    // 30 across and 5 of 10 down.
    EXPECT_EQ(hit->getHitPoint().x, 5);
    EXPECT_FLOAT_EQ(hit->getHitFraction().x, 5.0f / 30.0f);
    EXPECT_FLOAT_EQ(hit->getHitFraction().y, 0.5f);
}

TEST_F(DisplayReps, RemovingReleasesTheRepsAndUnlinksTheirItems)
{
    scene.itemsOfType = { { kNoteType, "abc" }, { kOrigType, "abc" } };
    root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
    struct Case {
        const char* name;
        std::function<void()> remove;
        const char* left;
        int removedRoots;
    } const cases[] = {
        { "a selected rep whose item left",
            [&] {
                scene.itemsOfType[kNoteType] = "ac";
                root->updateChildRepsOfAllTypes();
            },
            "8a 8c 10a 10b 10c", 0 },
        { "a selected rep removed itself", [&] { child('b')->remove(); }, "8a 8c 10a 10b 10c", 0 },
        { "a whole type", [&] { root->removeRepresentationType(repType(kNoteType)); }, "10a 10b 10c", 0 },
        { "the root", [&] { root->remove(); }, "", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case takes b out of the notes, so the full list is restored before the
        // children are built again.
        scene.itemsOfType[kNoteType] = "abc";
        root->setView(host);
        root->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
        // b and a are both selected, so taking b away has to remove one entry from the selection
        // and leave the other in place.
        root->selectChildRep(child('b'));
        root->selectChildRep(child('a'));
        // A weak reference does not keep the rep alive and turns null once it is released. A
        // strong one would hold the rep and defeat the check.
        GNWeak<RKDisplayRep> b = child('b');
        // The host points at the root and at the note rep of b. Losing b has to clear the second
        // pointer in all cases, while the first may change just when the root itself is removed.
        host->currentRep = root;
        host->trackedRep = child('b');
        host->removedRoots = 0;
        c.remove();
        // The removed rep is gone; the lists that do not retain it forgot it.
        EXPECT_TRUE(b.get() == nullptr);
        EXPECT_EQ(scene.describe(root), c.left);
        EXPECT_EQ(host->trackedRep, nullptr);
        EXPECT_EQ(host->removedRoots, c.removedRoots);
        EXPECT_EQ(host->currentRep, c.removedRoots ? nullptr : root.get());
        // The second look of b survives in all cases but the removal of the root, so the item must
        // list exactly that one rep, or none.
        const bool secondLookOfBLeft = scene.describe(root).find("10b") != std::string::npos;
        EXPECT_EQ(scene.item('b')->getDisplayReps()->getCount(), secondLookOfBLeft ? 1 : 0);
        // Makes the root walk its selection, item and drawing lists once more. A pointer to the
        // removed rep left in one of them would be used here.
        root->selectAllChildReps();
        root->getSelectedItems();
        root->deselectAllChildReps();
        drawAll(GNRect { { 0, 0 }, { 100, 100 } });
        root->setRepresentationTypes(GNList::create());
    }
}

// Through the melody: notes that come and go in an undo step bring their reps
// with them, each type on its own, and a note removed while its rep is
// selected leaves no pointer behind.
TEST_F(DisplayReps, ChildRepsFollowTheNotesAMelodyGainsAndLoses)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<RecordingMelody> melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
    SVSourceWave* wave = sourceWaveWithFrames(4.0, 441.0);
    SVWaveSegment* segment = segmentWithNotes(wave, 0.0, 2.0, { { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 } });
    // The notes are added in an undo frame of their own and the recorded actions are then dropped,
    // so an undo in the steps below reaches the removal of a note and never the building of the
    // melody.
    manager->openNewUndoFrame();
    addNotesToMelody(melody, segment->getNotes());
    melody->_setAllWaveSegments(GNList::createWithObjects(segment));
    manager->closeCurrentFrame();
    manager->removeAllActions();

    // A melody rep whose note and second-look children show the melody's notes.
    class MelodyRep : public SceneRep {
    public:
        SVMelody* melody = nullptr;
        bool withSecondLook = true;

    protected:
        GNList* getItemsForRepType(GNNumber* type) override
        {
            // Null means that the type is left as it is, unlike an empty list, which would take
            // its reps away. Otherwise both types get the same notes.
            if (type->getIntValue() == kOrigType && !withSecondLook)
                return nullptr;
            return melody->getNotes();
        }
    };
    // Built directly because SceneRep::make gives a plain SceneRep. The scene and the melody have
    // to be set before the types, since building the children asks the override for items, and
    // that reads the melody.
    GNRef<MelodyRep> rep = GNRef<MelodyRep>::adopt(GNAllocAndInit<MelodyRep>().detach());
    rep->scene = &scene;
    rep->melody = melody;
    rep->setDisplayedItem(melody);
    rep->setView(host);
    rep->setRepresentationTypes(repTypes({ kNoteType, kOrigType }));
    auto countOf = [&](int32_t type) {
        int count = 0;
        for (int32_t i = 0; i < rep->getChildReps()->getCount(); ++i)
            count += childAt(rep->getChildReps(), i)->getRepresentationType() == repType(type) ? 1 : 0;
        return count;
    };
    ASSERT_EQ(countOf(kNoteType), 3);

    struct Step {
        const char* name;
        std::function<void()> act;
        int notes;
        int secondLooks;
    } const steps[] = {
        { "a note removed",
            [&] {
                // The third note is removed, brought back and removed again by the redo, which
                // leaves 2 of each type. Its rep is looked up anew before the second selection,
                // because the earlier one went with the note. The note is thus selected at both
                // removals.
                SVMelodyNote* last = noteAt(melody->getNotes(), 2);
                rep->selectChildRep(rep->getChildRepForItem(last, repType(kNoteType)));
                manager->openNewUndoFrame();
                melody->_removeMelodyNote(last);
                manager->closeCurrentFrame();
                // Undone and redone: the change reaches the reps in the undo step.
                manager->undo();
                rep->selectChildRep(rep->getChildRepForItem(last, repType(kNoteType)));
                manager->redo();
            },
            2, 2 },
        { "brought back", [&] { manager->undo(); }, 3, 3 },
        { "one type kept as it was", [&] {
             // The redo takes the note away while the second looks report no list. The notes drop
             // to 2 and the second looks stay at 3, one of them for a note the melody no longer
             // has.
             rep->withSecondLook = false;
             manager->redo();
         },
            2, 3 },
    };
    // The steps share one undo history: "brought back" undoes what the first step redid, and the
    // last step redoes it. They cannot be reordered or run alone.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(countOf(kNoteType), step.notes);
        EXPECT_EQ(countOf(kOrigType), step.secondLooks);
        // Selected reps are looked up among the children by identity, so an entry for a rep that
        // has gone is noticed even if a new rep shows the same note.
        for (int32_t i = 0; i < rep->getSelectedChildReps()->getCount(); ++i)
            EXPECT_TRUE(rep->getChildReps()->containsObjectIdenticalTo(childAt(rep->getSelectedChildReps(), i)));
        rep->getSelectedItems();
        rep->selectAllChildReps();
        rep->deselectAllChildReps();
    }
    // The fixture removes its own root and knows nothing of this rep, so it is removed here.
    // Afterwards no note of the segment may still list a rep.
    rep->remove();
    for (int32_t i = 0; i < segment->getNotes()->getCount(); ++i)
        EXPECT_EQ(noteAt(segment->getNotes(), i)->getDisplayReps()->getCount(), 0);
    manager->removeAllActions();
}

TEST(RepresentationTypes, OneObjectPerRegisteredNumber)
{
    // This test does not use the fixture, so it needs an autorelease pool of its own.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
    EXPECT_EQ(types, RKRepresentationTypes::getSharedInstance());
    // The instance is shared by the whole process, so 77 must stay a number that nothing else
    // registers.
    struct Case {
        const char* name;
        int32_t number;
        int registrations;
        bool found;
    } const cases[] = {
        { "never registered", 77, 0, false },
        { "registered once", 3, 1, true },
        { "registered twice keeps one entry", 4, 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.registrations; ++i)
            types->registerType(c.number);
        GNNumber* type = types->getType(c.number);
        EXPECT_EQ(type != nullptr, c.found);
        // Asking again must give the same object, or null again for an unregistered number. Other
        // code compares types by pointer and relies on this.
        EXPECT_EQ(types->getType(c.number), type);
        const std::vector<int32_t> numbers = types->getTypeNumbers();
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), c.number), c.found ? 1 : 0);
        if (type)
            EXPECT_EQ(type->getIntValue(), c.number);
    }
    // A number object of the same value is not the registered one.
    EXPECT_NE(GNNumber::createWithInt(3), types->getType(3));
}
