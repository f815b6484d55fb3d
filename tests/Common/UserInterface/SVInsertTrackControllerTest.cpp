// The insert-tracks panel: its window from the interface definition, the
// four places relative to the reference track, the names of the new tracks,
// one undo step "Insert Tracks" on OK and none on cancel or for no tracks,
// and the arrangement document's action that runs it.
#include "Common/UserInterface/SVInsertTrackController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTrack.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Gives each test a panel with its window and an arrangement of four tracks, "Track 1" to "Track
// 4", with an empty undo history.
class InsertTracksPanel : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        // The program's definitions lie in the "Resources" folder beside it.
        const std::string program = PlatformProcess::getProgramPath();
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(gn(program.substr(0, program.rfind('/')) + "/Resources")));
        panel = SVInsertTrackController::create();
        // The window has to exist before choose is called, since the number field and the place
        // matrix belong to it.
        panel->createWindow();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        // The manager is held as a plain pointer and is used only while the arrangement lives.
        manager = arrangement->createUndoManager();
        for (int32_t i = 0; i < 4; ++i)
            arrangement->addNewTrack();
        // Adding the four tracks may leave undo actions behind. Clearing them lets the tests
        // expect exactly one frame after an insertion.
        manager->removeAllActions();
    }
    void TearDown() override
    {
        // Undo actions go first, so that none is left pointing at tracks when the arrangement is
        // dismantled.
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        if (panel->getWindow())
            panel->close();
        WindowTest::TearDown();
    }
    // Collects the melody name of every track in list order, so one comparison checks both the
    // place and the naming.
    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        GNList* tracks = arrangement->getTracks();
        for (int32_t i = 0; i < tracks->getCount(); ++i)
            result.push_back(textOf(static_cast<SVTrack*>(tracks->getObjectAtIndex(i))->getMelody()->getName()));
        return result;
    }
    // Sets the two controls as a user would; insertTracks takes the count and the place from them.
    void choose(int32_t count, int32_t place)
    {
        panel->getNumberField()->setIntValue(count);
        panel->getPositionMatrix()->setIntValue(place);
    }
    // One undo step around the insertion, as an event of the program makes.
    void insert(SVTrack* reference)
    {
        manager->openNewUndoFrame();
        panel->insertTracks(arrangement, reference);
        manager->closeCurrentFrame();
    }
    // The insertion within a frame that other edits may join.
    void insertInOpenFrame(SVTrack* reference)
    {
        // The frame is left open on purpose, and the caller has to close it with
        // closeCurrentFrame.
        manager->openNewUndoFrame();
        panel->insertTracks(arrangement, reference);
    }

    SVInsertTrackController* panel = nullptr;
    GNRef<SVArrangement> arrangement;
    GNUndoManager* manager = nullptr;
};

TEST_F(InsertTracksPanel, TheWindowHoldsTheFieldAndTheFourPlaces)
{
    ASSERT_NE(panel->getWindow(), nullptr);
    EXPECT_EQ(textOf(panel->getWindow()->getTitle()), "Insert Tracks");
    ASSERT_NE(panel->getNumberField(), nullptr);
    auto* matrix = dynamic_cast<GNControlMatrix*>(panel->getPositionMatrix());
    ASSERT_NE(matrix, nullptr);
    // A fresh panel offers one track at the end.
    EXPECT_EQ(panel->getNumberField()->getIntValue(), 1);
    EXPECT_EQ(matrix->getIntValue(), SVInsertTrackController::PlaceEnd);
    const char* titles[] = { "At the Top", "Before Current Track", "After Current Track", "At the End" };
    // The tags run from 0 to 3 in the order of the titles, so a tag serves directly as the place.
    for (int32_t place = 0; place < 4; ++place) {
        ASSERT_NE(matrix->getControlWithTag(place), nullptr);
        EXPECT_EQ(textOf(matrix->getControlWithTag(place)->getTitle()), titles[place]);
    }
    EXPECT_EQ(SVInsertTrackController::getSharedInstance(), SVInsertTrackController::getSharedInstance());
}

TEST_F(InsertTracksPanel, PlacesAndNamesOfTheNewTracks)
{
    struct Case {
        const char* what;
        int32_t count;
        int32_t place;
        // The index counts from 0 while track names count from 1: reference 1 is "Track 2", so
        // inserting after it puts the new tracks between "Track 2" and "Track 3".
        int32_t reference;  // -1: none
        std::vector<std::string> names;
    } const cases[] = {
        { "after track 1", 3, SVInsertTrackController::PlaceAfterTrack, 1,
            { "Track 1", "Track 2", "New Track 1", "New Track 2", "New Track 3", "Track 3", "Track 4" } },
        { "at the end", 3, SVInsertTrackController::PlaceEnd, 1,
            { "Track 1", "Track 2", "Track 3", "Track 4", "Track 5", "Track 6", "Track 7" } },
        { "at the top", 2, SVInsertTrackController::PlaceTop, 2,
            { "New Track 1", "New Track 2", "Track 1", "Track 2", "Track 3", "Track 4" } },
        { "before track 2", 1, SVInsertTrackController::PlaceBeforeTrack, 2,
            { "Track 1", "Track 2", "New Track 1", "Track 3", "Track 4" } },
        { "before no track: at the top", 1, SVInsertTrackController::PlaceBeforeTrack, -1,
            { "New Track 1", "Track 1", "Track 2", "Track 3", "Track 4" } },
        { "after no track: at the end", 1, SVInsertTrackController::PlaceAfterTrack, -1,
            { "Track 1", "Track 2", "Track 3", "Track 4", "Track 5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = names();
        choose(c.count, c.place);
        insert(c.reference >= 0 ? arrangement->getTrackAtIndex(c.reference) : nullptr);
        EXPECT_EQ(names(), c.names);
        // Even three new tracks make a single undo frame, so one undo has to bring back the
        // earlier names.
        ASSERT_EQ(manager->getUndoFrameCount(), 1);
        EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Insert Tracks");
        manager->undo();
        EXPECT_EQ(names(), before);
        // Starts the next case with an empty history; the tracks themselves are already back to
        // four.
        manager->removeAllActions();
    }
}

TEST_F(InsertTracksPanel, NoTracksLeaveNoUndoStep)
{
    // Zero and a negative count must behave alike: nothing is inserted and nothing is recorded.
    for (int32_t count : { 0, -3 }) {
        SCOPED_TRACE(count);
        choose(count, SVInsertTrackController::PlaceEnd);
        insertInOpenFrame(nullptr);
        EXPECT_EQ(arrangement->getTracks()->getCount(), 4);
        // Checked while the frame is still open, because the rename below adds a change to that
        // same frame.
        EXPECT_FALSE(manager->currentFrameHasChanges());
        EXPECT_FALSE(manager->canUndo());
        // Nor does the title pass to the next edit in the same frame.
        arrangement->getTrackAtIndex(0)->getMelody()->setName(gn("Bass"));
        manager->closeCurrentFrame();
        ASSERT_EQ(manager->getUndoFrameCount(), 1);
        EXPECT_NE(textOf(manager->getTopUndoFrame()->getTitle()), "Insert Tracks");
        // Only the undo step is dropped; the track keeps the name "Bass". The round with -3
        // therefore sets the same name again and still expects one frame.
        manager->removeAllActions();
    }
}

TEST_F(InsertTracksPanel, OKInsertsAndCancelLeavesTheArrangement)
{
    struct Case {
        const char* what;
        // A plain function pointer with the panel passed as void*, the form the timer takes;
        // lambdas without captures convert to it.
        void (*answer)(void*);
        bool inserted;
    } const cases[] = {
        { "OK", [](void* p) { static_cast<SVInsertTrackController*>(p)->performOK(nullptr); }, true },
        { "Cancel", [](void* p) { static_cast<SVInsertTrackController*>(p)->performCancel(nullptr); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        choose(2, SVInsertTrackController::PlaceEnd);
        // Counted anew for each case, since the tracks inserted by OK stay: OK goes from 4 to 6,
        // and Cancel must then leave 6.
        const int32_t before = arrangement->getTracks()->getCount();
        // The timer is set before the panel runs, because the call below blocks until it is
        // answered. With no delay and no repeat it fires once, inside the modal run.
        GNTimer::scheduledTimerWithFunction(c.answer, panel, 0, false);
        EXPECT_EQ(panel->runInsertTracksPanel(arrangement, nullptr), c.inserted);
        EXPECT_EQ(arrangement->getTracks()->getCount(), before + (c.inserted ? 2 : 0));
        EXPECT_FALSE(panel->getWindow()->isVisible());
    }
}

} // namespace
