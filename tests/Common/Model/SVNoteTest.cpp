/*
 * Checks a note's behaviour as a displayed item, both on its own and with display reps attached.
 * The tests build a note, hang root reps on it through rootRep, each with a recording host as its
 * view, then call the note's update methods and read the effect from the reps' invalid kinds or
 * the host's flags. Links run both ways: the note lists its reps and each rep knows its item, so
 * removal has to clear both sides. Representation types must be registered before a rep is given
 * one, which the fixture does ahead of each test.
 */
#include "Common/Model/SVNote.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNWeak.h"

#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRepresentationHost.h"
#include "tests/support/TestHelpers.h"

#include <functional>

namespace {

// The numbers registered in SetUp cover every type the tests pass to rootRep: 6 for the removal
// test, 19, 20, 24 and 25 for the others. A test that uses a further type has to add its number
// there.
class NoteBase : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // As the application's start-up does: a type compares by identity
        // only once its number is registered.
        for (int32_t number : { 6, 19, 20, 24, 25 })
            RKRepresentationTypes::getSharedInstance()->registerType(number);
    }
};

using CountingView = RecordingRepresentationHost;

// Two calls must give two distinct hosts: the edit-tracking test expects one to be live while the
// other is not.
CountingView* countingView()
{
    return recordingHost();
}

// A root rep of `view` showing `item`, of representation type `type`.
RKDisplayRep* rootRep(RKDisplayedItem* item, RKRepresentationHost* view, int32_t type)
{
    RKDisplayRep* rep = RKDisplayRep::create();
    rep->setView(view);
    rep->setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(type));
    // This call enters the rep in the item's list. The removal test sees a count of one right
    // after it, even for a child rep that has neither view nor type.
    rep->setDisplayedItem(item);
    return rep;
}

} // namespace

TEST_F(NoteBase, APlainNoteAnswersNeutralValues)
{
    SVNote* note = SVNote::create();
    // The item type tells the classes apart: 0 for the base item, 2 for a plain note and 3 for a
    // melody note.
    EXPECT_EQ(note->getItemType(), 2);
    EXPECT_EQ(RKDisplayedItem::create()->getItemType(), 0);
    EXPECT_EQ(SVMelodyNote::create()->getItemType(), 3);
    EXPECT_EQ(note->getLoudness(), 1.0f);
    // The getters are wrapped in lambdas so that they run in the loop below, after the setters,
    // and not while the array is built.
    const std::function<double()> numbers[] = {
        [&] { return note->getStartInSourceWave(); }, [&] { return note->getEndInSourceWave(); },
        [&] { return note->getDurationInSourceWave(); }, [&] { return note->getTimeHandleSourceDuration(); },
        [&] { return note->getTimeAnchor(); }, [&] { return note->getTimeHandleEnd(); },
        [&] { return note->getTimeHandleDuration(); }, [&] { return note->getStartTime(); },
        [&] { return note->getEndTime(); }, [&] { return note->getDuration(); },
        [&] { return note->getPitch(); }, [&] { return note->getDisplayPitch(); },
        [&] { return note->getPitchCorrection(); }, [&] { return note->getScaleStepPitch(1, nullptr); },
        [&] { return note->getScaleStepIndex(1, nullptr); }, [&] { return note->getTimeAnchorInSourceWave(); },
    };
    // A plain note has nowhere to keep these values, so the getters must still answer 0 after 3.0
    // was set.
    note->setStartInSourceWave(3.0);
    note->resetStartInSourceWave(3.0);
    note->setTimeAnchor(3.0);
    for (size_t i = 0; i < std::size(numbers); ++i) {
        // The index names the failing getter by its place in the array; 4, for example, is
        // getTimeAnchor.
        SCOPED_TRACE(i);
        EXPECT_EQ(numbers[i](), 0.0);
    }
    EXPECT_EQ(note->getMelody(), nullptr);
    EXPECT_EQ(note->getWaveSegment(), nullptr);
    EXPECT_EQ(note->getNextNoteInWaveSegment(), nullptr);
    EXPECT_EQ(note->getPreviousNoteInWaveSegment(), nullptr);
    EXPECT_EQ(note->getNextNote(), nullptr);
    EXPECT_EQ(note->getPreviousNote(), nullptr);
    EXPECT_FALSE(note->isMuted());
    EXPECT_FALSE(note->isSilent());
    EXPECT_FALSE(note->isSilentOrNoise());
}

// The test does without the fixture and opens its own pool inside the statement, because
// EXPECT_EXIT runs that statement in a separate process. The message is matched against that
// process's stderr, hence the echo installed first.
TEST(NoteBaseDeathTest, CopyingAPlainNoteIsAFatalError)
{
    installFatalErrorEcho();
    EXPECT_EXIT(
        {
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            SVNote::create()->copy();
        },
        ::testing::ExitedWithCode(1), "SVNote copy not implemented!");
}

TEST_F(NoteBase, AnItemWithoutRepresentationsIgnoresEveryUpdate)
{
    SVNote* note = SVNote::create();
    EXPECT_EQ(note->getDisplayReps()->getCount(), 0);
    note->invalidateRepresentationsAndChildren(-1);
    note->invalidateRepresentations(-1);
    note->invalidateRepresentationsWithoutChildren();
    note->refreshRepresentations();
    note->invalidateRepresentationsOfTypes19And20();
    note->invalidateRepresentationsOfTypes24And25();
    // Null is a legal argument for both the view list and the rep when the note has no reps.
    note->beginEditTracking(nullptr);
    note->markOtherViewsForUpdate(nullptr);
    note->endEditTracking();
    EXPECT_EQ(note->getDisplayReps()->getCount(), 0);
    EXPECT_EQ(note->getCurrentDisplayRep(), nullptr);
}

TEST_F(NoteBase, InvalidationReachesTheRepsItNames)
{
    struct Case {
        const char* name;
        std::function<void(SVNote*)> update;
        // Invalid kinds afterwards of the reps of types 19, 20, 24 and 25,
        // of the child of the type-24 rep.
        int32_t kinds[4];
        // Only the first case reaches the child. The "types 24 and 25" case marks its parent with
        // -1 and still leaves the child at 0.
        int32_t child;
    } const cases[] = {
        { "with children", [](SVNote* n) { n->invalidateRepresentationsAndChildren(4); }, { 4, 4, 4, 4 }, 4 },
        { "reps only", [](SVNote* n) { n->invalidateRepresentations(4); }, { 4, 4, 4, 4 }, 0 },
        { "reps without children", [](SVNote* n) { n->invalidateRepresentationsWithoutChildren(); },
            { -1, -1, 0, -1 }, 0 },
        { "types 19 and 20", [](SVNote* n) { n->invalidateRepresentationsOfTypes19And20(); }, { -1, -1, 0, 0 }, 0 },
        { "types 24 and 25", [](SVNote* n) { n->invalidateRepresentationsOfTypes24And25(); }, { 0, 0, -1, -1 }, 0 },
        { "refresh", [](SVNote* n) { n->refreshRepresentations(); }, { -1, -1, -1, -1 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVNote* note = SVNote::create();
        RKRepresentationHost* view = countingView();
        RKDisplayRep* reps[4];
        const int32_t types[4] = { 19, 20, 24, 25 };
        for (int i = 0; i < 4; ++i)
            reps[i] = rootRep(note, view, types[i]);
        // The child hangs under the type-24 rep, which is why "reps without children" expects 0 in
        // the third place and -1 in the other three.
        RKDisplayRep* child = RKDisplayRep::create();
        reps[2]->addChildRep(child);
        // Attaching views, items and children may itself mark reps, so the marks are cleared to
        // leave only what the update adds.
        for (RKDisplayRep* rep : reps)
            rep->clearInvalidKinds();
        child->clearInvalidKinds();
        c.update(note);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(reps[i]->getInvalidKinds(), c.kinds[i]) << "type " << types[i];
        EXPECT_EQ(child->getInvalidKinds(), c.child);
        // The loop walks the local array, since each removal shortens the note's own list.
        for (RKDisplayRep* rep : reps)
            rep->remove();
        EXPECT_EQ(note->getDisplayReps()->getCount(), 0);
    }
}

TEST_F(NoteBase, EditTrackingSwitchesTheOtherViews)
{
    SVNote* note = SVNote::create();
    CountingView* editing = countingView();
    CountingView* other = countingView();
    RKDisplayRep* editingRep = rootRep(note, editing, 19);
    rootRep(note, other, 19);
    // A child rep reports its root's view.
    RKDisplayRep* child = RKDisplayRep::create();
    editingRep->addChildRep(child);
    EXPECT_EQ(child->getView(), editing);

    // Only the views in the list are live while tracking runs; the second view shows the same note
    // but is switched off.
    note->beginEditTracking(GNList::createWithObjects(editing));
    EXPECT_TRUE(editing->isLiveEditing());
    EXPECT_FALSE(other->isLiveEditing());
    // The rep passed in names the view to leave out, so the pending mark lands on the other one.
    note->markOtherViewsForUpdate(editingRep);
    EXPECT_FALSE(editing->isUpdatePending());
    EXPECT_TRUE(other->isUpdatePending());
    // Ending the tracking leaves both views live, clears the pending mark and displays each view
    // once, including the editing view that had nothing pending.
    note->endEditTracking();
    for (CountingView* view : { editing, other }) {
        EXPECT_TRUE(view->isLiveEditing());
        EXPECT_FALSE(view->isUpdatePending());
        EXPECT_EQ(view->displays, 1);
    }
}

TEST_F(NoteBase, RemovingARepUnlinksItFromItsItem)
{
    SVNote* note = SVNote::create();
    RKDisplayRep* root = rootRep(note, countingView(), 6);
    SVNote* other = SVNote::create();
    RKDisplayRep* child = RKDisplayRep::create();
    child->setDisplayedItem(other);
    root->addChildRep(child);
    // The current rep is a link separate from the list, so removal has to clear it as well.
    note->setCurrentDisplayRep(root);
    ASSERT_EQ(note->getDisplayReps()->getCount(), 1);
    ASSERT_EQ(other->getDisplayReps()->getCount(), 1);
    // Removing the root also takes its child off a different item. Both reps are read afterwards,
    // so they must outlive the call.
    root->remove();
    EXPECT_EQ(note->getDisplayReps()->getCount(), 0);
    EXPECT_EQ(other->getDisplayReps()->getCount(), 0);
    EXPECT_EQ(note->getCurrentDisplayRep(), nullptr);
    EXPECT_EQ(root->getDisplayedItem(), nullptr);
    EXPECT_EQ(root->getChildReps()->getCount(), 0);
    EXPECT_EQ(child->getParentRep(), nullptr);
}

TEST_F(NoteBase, AMelodyNoteOwnsItsTimeHandle)
{
    GNWeak<SVMelodyNote> weakNote;
    {
        GNRef<SVMelodyNote> note = SVMelodyNote::allocAndInit();
        weakNote = note.get();
        ASSERT_NE(note->getTimeHandle(), nullptr);
        // The handle points back at its note. If that link kept the note alive, the weak reference
        // below would not become null when the block ends.
        EXPECT_EQ(note->getTimeHandle()->getSuperobject(), note.get());
    }
    EXPECT_EQ(weakNote.get(), nullptr);
}
