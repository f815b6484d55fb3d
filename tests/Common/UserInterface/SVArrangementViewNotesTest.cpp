// The notes in the arrangement view's rows: each row's melody rep places its
// notes by time and pitch inside the row; a press hits the note under it and
// selects it (Shift toggles), the left edge of a note takes the melody, a
// rubber band selects, a note dragged more than half a row down or up goes
// to the neighbouring track (copied with Alt and Shift); the clipboard
// actions work on the current row, each one undo step. The melody's notes
// are placed at 120 bpm in 4/4 and span 1.0-1.5, 1.5-2.5 and 2.5-3.0 s.
#include "Common/UserInterface/SVArrangementView.h"
#include "Common/UserInterface/SVArrangeVertiRulerView.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVNotesPasteboard.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementMelodyRep.h"
#include "Common/UserInterface/SVArrangementNoteRep.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNScrollView.h"
#include "Platform/PlatformSurface.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/RecordedMelodyFixtures.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class ArrangementViewNotes : public RecordedMelodyTest {
protected:
    void SetUp() override
    {
        RecordedMelodyTest::SetUp();
        RKRepresentationTypes* types = RKRepresentationTypes::getSharedInstance();
        for (int32_t number = 1; number <= 27; ++number)
            types->registerType(number);
        SVNotesPasteboard::clear();
        segment = addPlacedSegment({ { 1.0, 1.4 }, { 1.5, 1.9 }, { 2.5, 3.0 } });
        pitches({ 6000, 6700, 7200 });
        // Pasted notes find their recording in the pool.
        SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(folder / "Take.wav"));
        view = GNRef<SVArrangementView>::adopt(SVArrangementView::allocAndInit().detach());
        view->setPixelsPerSecond(100);
        view->setArrangement(arrangement);
        view->setCurrentTool(0);
    }
    void TearDown() override
    {
        view->setArrangement(nullptr);
        view->setDisplayedMelodies(nullptr);
        view.reset();
        SVNotesPasteboard::clear();
        // The notes' copies hold the recording until the pool lets them go.
        SVSourceWavePool::getSharedInstance()->holdSourceWavesForPasteboard(GNList::create());
        RecordedMelodyTest::TearDown();
        emptySourceWavePool();
    }
    void pitches(const std::vector<float>& cents)
    {
        for (size_t i = 0; i < cents.size(); ++i)
            note(int32_t(i))->_setOrigPitchCenter(cents[i]);
        melody->notesDidChange(allNotes(), SVMelody::NoteChangePitch, 3);
    }
    float xOf(double seconds) { return view->getTimeOriginX() + float(seconds) * view->getPixelsPerSecond(); }
    SVArrangementNoteRep* repOf(SVMelody* of, int32_t index)
    {
        RKDisplayRep* row = view->getRootRepForItem(of);
        return row ? dynamic_cast<SVArrangementNoteRep*>(
                         row->getChildRepForItem(noteAt(of->getNotes(), index), view->getHitRepTypes()->getCount()
                                 ? static_cast<GNNumber*>(view->getHitRepTypes()->getObjectAtIndex(0))
                                 : nullptr))
                   : nullptr;
    }
    GNRect frameOf(int32_t index)
    {
        SVArrangementNoteRep* rep = repOf(melody, index);
        return rep ? rep->getHitBounds() : GNRect {};
    }
    // The middle of a note's frame, horizontally at the fraction.
    GNPoint pointIn(int32_t index, float fraction = 0.5f)
    {
        const GNRect frame = frameOf(index);
        return { frame.origin.x + frame.size.width * fraction, frame.origin.y + frame.size.height / 2 };
    }
    std::vector<int32_t> selected()
    {
        std::vector<int32_t> indices;
        GNList* notes = view->getSelectedNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i)
            indices.push_back(melody->getNotes()->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i)));
        return indices;
    }
    void click(GNPoint point, int32_t flags)
    {
        view->mouseDown(point.x, point.y, flags, 1);
        view->mouseUp(point.x, point.y, flags);
    }
    void perform(const char* action)
    {
        manager->openNewUndoFrame();
        view->performAction(GNAction::createWithName(GNString::createWithCString(action)));
        manager->closeCurrentFrame();
    }
    std::string topTitle()
    {
        GNUndoStackFrame* frame = manager->getTopUndoFrame();
        return frame ? textOf(frame->getTitle()) : std::string();
    }

    SVWaveSegment* segment = nullptr;
    GNRef<SVArrangementView> view;
};

// Notes lie inside their row: later notes further right by their times, the
// lowest at the bottom and the highest above it; a row further down holds
// them lower by its top; without detected sound every note sits on the
// row's middle line.
TEST_F(ArrangementViewNotes, NotesLieInTheirRowByTimeAndPitch)
{
    struct Case {
        const char* what;
        float pixelsPerSecond;
        int32_t rowUnit;
        bool secondRow;
    } const cases[] = {
        { "first row, 100 px/s", 100, 80, false },
        { "first row, 37 px/s", 37, 80, false },
        { "lowest row", 250, 41, false },
        { "second row, 60 px/s", 60, 120, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->setRowHeightUnit(c.rowUnit);
        if (c.secondRow && arrangement->getTrackCount() == 1) {
            SVTrack* first = arrangement->addNewTrack();
            arrangement->moveTrackToIndex(first, 0);
            view->rebuildTrackReps();
        }
        view->updateFrame();
        view->invalidateAllReps();
        const int32_t row = view->getRowOfTrack(melody->getTrack());
        const float top = float(view->getRowTop(melody->getTrack(), false));
        const float bottom = float(view->getRowBottom(melody->getTrack()));
        EXPECT_EQ(top, c.secondRow ? float(c.rowUnit) : 0.0f);
        ASSERT_NE(view->getRowRep(row), nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const GNRect frame = frameOf(i);
            EXPECT_GT(frame.origin.y, top);
            EXPECT_LT(frame.origin.y + frame.size.height, bottom);
            EXPECT_GE(frame.size.height, 1.0f);
            EXPECT_NEAR(frame.origin.x, xOf(note(i)->getStartTime()), 1.0f);
            EXPECT_NEAR(frame.size.width, float(note(i)->getDuration()) * c.pixelsPerSecond, 2.0f);
        }
        const auto centre = [&](int32_t i) { return frameOf(i).origin.y + frameOf(i).size.height / 2; };
        EXPECT_GT(centre(0), centre(1)) << "the lowest note lies lowest";
        EXPECT_GT(centre(1), centre(2)) << "the highest note lies highest";
        EXPECT_GT(centre(0), top + (bottom - top) / 2);
    }

    wave->setDetected(false);
    view->setRowHeightUnit(80);
    view->invalidateAllReps();
    const float top = float(view->getRowTop(melody->getTrack(), false));
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frameOf(i).origin.y + frameOf(i).size.height / 2, top + 40, 1.0f);
    }
}

// Moving the highest note higher re-places the other notes of the row;
// moving a middle note by 30 cents leaves them where they are.
// Which row is current once new tracks come: one whose melody has notes
// that no view showed yet; the first row when every new melody is empty.
TEST_F(ArrangementViewNotes, NewRowsTakeTheCurrentRowByTheirNotes)
{
    ASSERT_EQ(view->getCurrentRowTrack(), melody->getTrack());
    arrangement->addNewTrack();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_EQ(view->getRowCount(), 2);
    view->selectRowAtIndex(1);
    ASSERT_EQ(view->getCurrentRowTrack(), arrangement->getTrackAtIndex(1));
    // Only empty melodies came: the first row.
    arrangement->addNewTrack();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_EQ(view->getRowCount(), 3);
    EXPECT_EQ(view->getCurrentRowTrack(), arrangement->getTrackAtIndex(0));
    // A melody with notes no view showed: its row.
    view->selectRowAtIndex(2);
    SVMelody* copy = arrangement->duplicateMelodyIntoNewTrack(melody);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    ASSERT_NE(copy, nullptr);
    ASSERT_GT(copy->getNotes()->getCount(), 0);
    EXPECT_EQ(view->getCurrentRowTrack(), copy->getTrack());
}

TEST_F(ArrangementViewNotes, OnlyTheRangeOfTheMelodyReplacesItsRow)
{
    view->invalidateAllReps();
    const float lowest = frameOf(0).origin.y;
    const float highest = frameOf(2).origin.y;
    note(1)->_setOrigPitchCenter(6730);
    melody->notesDidChange(GNList::createWithObjects(note(1)), SVMelody::NoteChangePitch, 3);
    frameOf(1);
    EXPECT_EQ(frameOf(0).origin.y, lowest);
    EXPECT_EQ(frameOf(2).origin.y, highest);
    const float middle = frameOf(1).origin.y;
    note(2)->_setOrigPitchCenter(8400);
    melody->notesDidChange(GNList::createWithObjects(note(2)), SVMelody::NoteChangePitch, 3);
    frameOf(2);
    EXPECT_EQ(melody->getHighestPitch(), 8400);
    EXPECT_GT(frameOf(1).origin.y, middle) << "the middle note moved down";
    EXPECT_LT(frameOf(1).origin.y, frameOf(0).origin.y);
    EXPECT_GT(frameOf(1).origin.y, frameOf(2).origin.y);
}

// The cursor of a press with the select tool: the left quarter of a narrow
// note and the left 20 pixels of a wide one take the melody (10).
TEST_F(ArrangementViewNotes, TheLeftEdgeOfANoteTakesTheMelody)
{
    struct Case {
        float width;   // of the first note, pixels
        float offset;  // pixels from its left edge
        int32_t kind;
    } const cases[] = {
        { 100, 19, 10 },  // wide: 20 pixels
        { 100, 25, 0 },
        { 40, 9, 10 },    // narrow: a quarter
        { 40, 11, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels wide at " << c.offset);
        view->setPixelsPerSecond(c.width / float(note(0)->getDuration()));
        view->updateFrame();
        view->invalidateAllReps();
        const GNRect frame = frameOf(0);
        ASSERT_NEAR(frame.size.width, c.width, 1.5f);
        const float x = frame.origin.x + c.offset;
        const float y = frame.origin.y + frame.size.height / 2;
        EXPECT_EQ(view->getCursorIndexForTool(0, repOf(melody, 0), x, y), c.kind);
        EXPECT_EQ(view->getCursorIndexForTool(42, repOf(melody, 0), x, y), 42) << "other tools keep theirs";
        view->mouseDown(x, y, 0, 1);
        EXPECT_EQ(view->getCursorKind(), c.kind);
        EXPECT_EQ(view->getHitNoteRep(), repOf(melody, 0));
        view->mouseUp(x, y, GNKeyFlagCommand);
    }
}

// Clicks select: a note alone, Shift adds or takes away, a click on a
// selected note keeps the selection, a click on empty space clears it and
// moves the current position there; a release over the selection moves the
// position to its first note.
TEST_F(ArrangementViewNotes, ClicksSelectNotes)
{
    struct Step {
        const char* what;
        int32_t note;  // -1: empty space at 6 s
        int32_t flags;
        std::vector<int32_t> selection;
    } const steps[] = {
        { "a note alone", 1, 0, { 1 } },
        { "Shift adds", 2, GNKeyFlagShift, { 1, 2 } },
        { "a selected note keeps the selection", 2, 0, { 1, 2 } },
        { "Shift takes a selected one away", 1, GNKeyFlagShift, { 2 } },
        { "another note alone", 0, 0, { 0 } },
        { "empty space clears", -1, 0, {} },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const GNPoint point = s.note >= 0 ? pointIn(s.note, 0.7f) : GNPoint { xOf(6.0), 40 };
        click(point, s.flags);
        EXPECT_EQ(selected(), s.selection);
        const double first = s.selection.empty() ? 6.0 : note(s.selection.front())->getStartTime();
        EXPECT_NEAR(arrangement->getCurrentPosition(), first, 1e-4);
    }
}

// A rubber band selects the notes it meets; with Shift it adds to what was
// selected.
TEST_F(ArrangementViewNotes, RubberBandsSelect)
{
    view->invalidateAllReps();
    const auto band = [&](float fromX, float toX, int32_t flags) {
        view->mouseDown(fromX, 2, flags, 1);
        view->mouseDragged(toX, 78, fromX, 2, flags);
        view->mouseUp(toX, 78, flags);
    };
    band(xOf(0.5), xOf(1.6), 0);
    EXPECT_EQ(selected(), (std::vector<int32_t> { 0, 1 }));
    band(xOf(3.5), xOf(2.6), 0);
    EXPECT_EQ(selected(), (std::vector<int32_t> { 2 }));
    band(xOf(0.5), xOf(1.2), GNKeyFlagShift);
    EXPECT_EQ(selected(), (std::vector<int32_t> { 0, 2 }));
}

// A note dragged 41 pixels down in rows of 80 goes to the next track (made
// for it), with the selection; Alt and Shift copy it; upwards it goes to
// the track above. Each is one undo step that undo takes back.
TEST_F(ArrangementViewNotes, NotesDraggedHalfARowGoToTheNeighbourTrack)
{
    struct Case {
        const char* what;
        float dy;
        int32_t flags;
        int32_t left;  // notes left in the melody
    } const cases[] = {
        { "down: moved", 41, 0, 2 },
        { "down with Alt and Shift: copied", 41, GNKeyFlagAlt | GNKeyFlagShift, 3 },
        { "40 pixels: stays", 40, 0, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->invalidateAllReps();
        const GNPoint at = pointIn(1, 0.7f);
        manager->openNewUndoFrame();
        view->mouseDown(at.x, at.y, c.flags, 1);
        view->mouseDragged(at.x, at.y + c.dy / 2, at.x, at.y, c.flags);
        // Until it goes, the note is drawn where the mouse takes it.
        EXPECT_EQ(view->getNoteDragRect().origin.y, repOf(melody, 1)->getDisplayRect().origin.y + c.dy / 2);
        view->mouseDragged(at.x, at.y + c.dy, at.x, at.y + c.dy / 2, c.flags);
        view->mouseUp(at.x, at.y + c.dy, c.flags);
        manager->closeCurrentFrame();
        EXPECT_TRUE(GNIsEmptyRect(view->getNoteDragRect()));
        EXPECT_EQ(melody->getNotes()->getCount(), c.left);
        if (c.dy <= 40) {
            EXPECT_EQ(view->getCurrentMelody(), melody.get());
            continue;
        }
        ASSERT_EQ(arrangement->getTrackCount(), 2);
        ASSERT_EQ(view->getRowCount(), 2);
        SVMelody* target = arrangement->getTrackAtIndex(1)->getMelody();
        ASSERT_EQ(target->getNotes()->getCount(), 1);
        EXPECT_NEAR(noteAt(target->getNotes(), 0)->getStartTime(), 1.5, 1e-3);
        EXPECT_EQ(view->getCurrentMelody(), target);
        EXPECT_EQ(view->getSelectedNotes()->getCount(), 1);
        manager->undo();
        EXPECT_EQ(melody->getNotes()->getCount(), 3);
        EXPECT_EQ(target->getNotes()->getCount(), 0);
        view->setCurrentMelody(melody);
    }
    // Upwards from the second track to the first.
    SVTrack* above = arrangement->getTrackCount() > 1 ? arrangement->getTrackAtIndex(1) : arrangement->addNewTrack();
    arrangement->moveTrackToIndex(above, 0);
    view->rebuildTrackReps();
    view->invalidateAllReps();
    const GNPoint at = pointIn(2, 0.7f);
    view->mouseDown(at.x, at.y, 0, 1);
    view->mouseDragged(at.x, at.y - 41, at.x, at.y, 0);
    view->mouseUp(at.x, at.y - 41, 0);
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
    EXPECT_EQ(above->getMelody()->getNotes()->getCount(), 1);
}

// The clipboard of the current row, each one undo step named as in the
// note editor: copy and paste at the current position, delete and cut;
// notes whose sound is not detected are deleted, never cut.
TEST_F(ArrangementViewNotes, TheClipboardWorksOnTheCurrentRow)
{
    EXPECT_FALSE(view->validateAction(GNString::createWithCString("GNCopy"))) << "nothing selected";
    EXPECT_TRUE(view->validateAction(GNString::createWithCString("GNPaste")));
    view->performAction(GNAction::createWithName(GNString::createWithCString("GNPaste")));
    EXPECT_EQ(melody->getNotes()->getCount(), 3) << "an empty pasteboard pastes nothing";

    click(pointIn(1, 0.7f), 0);
    EXPECT_TRUE(view->validateAction(GNString::createWithCString("GNCopy")));
    perform("GNCopy");
    // A click on empty space clears the selection (a paste would replace
    // it) and puts the current position there.
    click(GNPoint { xOf(6.0), 40 }, 0);
    perform("GNPaste");
    ASSERT_EQ(melody->getNotes()->getCount(), 4);
    EXPECT_EQ(topTitle(), "Pasting Notes");
    EXPECT_NEAR(note(3)->getStartTime(), 6.0, 0.01);
    manager->undo();
    EXPECT_EQ(melody->getNotes()->getCount(), 3);

    click(pointIn(0, 0.7f), 0);
    perform("GNDelete");
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
    EXPECT_EQ(topTitle(), "Deleting Notes");
    manager->undo();
    ASSERT_EQ(melody->getNotes()->getCount(), 3);

    view->invalidateAllReps();
    click(pointIn(2, 0.7f), 0);
    perform("GNCut");
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
    EXPECT_EQ(topTitle(), "Cutting Notes");
    manager->undo();
    EXPECT_EQ(melody->getNotes()->getCount(), 3);

    // Undetected sound is deleted, never cut.
    wave->setDetected(false);
    view->invalidateAllReps();
    click(pointIn(2, 0.7f), 0);
    view->cutSelectedNotes();
    EXPECT_EQ(melody->getNotes()->getCount(), 3);
    view->deleteSelectedNotes();
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
}

// A track removed while its note is pressed ends the gesture quietly.
TEST_F(ArrangementViewNotes, ARowRemovedMidGestureEndsIt)
{
    SVTrack* other = arrangement->addNewTrack();
    arrangement->moveTrackToIndex(other, 0);
    view->rebuildTrackReps();
    view->invalidateAllReps();
    const GNPoint at = pointIn(1, 0.7f);
    view->mouseDown(at.x, at.y, 0, 1);
    ASSERT_NE(view->getHitNoteRep(), nullptr);
    arrangement->removeTrack(melody->getTrack());
    view->rebuildTrackReps();
    EXPECT_EQ(view->getHitNoteRep(), nullptr);
    view->mouseDragged(at.x, at.y + 60, at.x, at.y, 0);
    EXPECT_TRUE(view->mouseUp(at.x, at.y + 60, 0));
    EXPECT_EQ(other->getMelody()->getNotes()->getCount(), 0);
}

// A click on the lower part of the current row's header selects all its
// notes; dragging a header away clears the selection.
TEST_F(ArrangementViewNotes, TheHeaderOfTheCurrentRowSelectsItsNotes)
{
    GNScrollView* scrollView = GNScrollView::create();
    GNOwned<SVArrangeVertiRulerView> headers = GNAllocAndInit<SVArrangeVertiRulerView>();
    scrollView->setVerticalRulerView(headers.get());
    scrollView->setDocumentView(view);
    headers->setArrangement(arrangement);
    SVTrack* other = arrangement->addNewTrack();
    view->rebuildTrackReps();
    view->invalidateAllReps();

    click(pointIn(1, 0.7f), 0);
    ASSERT_EQ(selected(), (std::vector<int32_t> { 1 }));
    headers->mouseDown(20, 60, 0, 1);
    headers->mouseUp(20, 60, 0);
    EXPECT_EQ(selected(), (std::vector<int32_t> { 0, 1, 2 }));

    // A header pressed on another row makes that row current and takes
    // nothing.
    headers->mouseDown(20, 140, 0, 1);
    headers->mouseUp(20, 140, 0);
    EXPECT_EQ(view->getCurrentMelody(), other->getMelody());
    view->setCurrentMelody(melody);
    view->selectAllNotes();
    headers->mouseDown(20, 60, 0, 1);
    headers->mouseDragged(20, 70, 20, 60, 0);
    EXPECT_TRUE(selected().empty()) << "a header drag clears the row's selection";
    headers->mouseUp(20, 70, 0);
    headers->setArrangement(nullptr);
    scrollView->setDocumentView(nullptr);
}

// A sound file dragged over the rows: the drop image shows the whole file
// or the region its time-range text names (only a finite one inside the
// file), at most 1000 pixels wide, as high as the row under the point; the
// insertion rectangle takes the row's top and height, and the row's melody
// receives the drop.
TEST_F(ArrangementViewNotes, SoundFilesDraggedOverTheRows)
{
    SVTrack* second = arrangement->addNewTrack();
    view->setRowHeightUnit(90);
    view->rebuildTrackReps();
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(posixFilePath(folder / "Take.wav"));
    ASSERT_NE(file, nullptr);
    GNDictionary* info = GNDictionary::createWithObjectsAndKeys(GNNumber::createWithBool(false),
        GNString::createWithCString("hasNotes"));
    struct Case {
        const char* what;
        float pixelsPerSecond;
        const char* region;  // null: none
        float y;
        GNRect frame;
    } const cases[] = {
        { "a region 1.25 s long from 2.5 s", 100, "2.500000,1.250000", 40, { { 0, 0 }, { 125, 90 } } },
        { "a region of a negative start: the whole file", 20, "-1.000000,1.250000", 40, { { 0, 0 }, { 600, 90 } } },
        { "a region of no length: the whole file", 20, "2.5,0", 130, { { 0, 90 }, { 600, 90 } } },
        { "an infinite region: the whole file", 20, "inf,1", 130, { { 0, 90 }, { 600, 90 } } },
        { "a long file at 200 px/s", 200, nullptr, 40, { { 0, 0 }, { 1000, 90 } } },
        { "below the rows", 30, nullptr, 250, { { 0, 250 }, { 900, 100 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->updateFrame();
        const GNPoint at { xOf(4.0), c.y };
        const GNRect frame = view->createDropImage(file, info,
            at, c.region ? GNString::createWithCString(c.region) : nullptr);
        EXPECT_EQ(frame.origin.x, view->getSnappedXForX(at.x));
        EXPECT_EQ(frame.origin.y, c.frame.origin.y);
        EXPECT_EQ(frame.size.width, c.frame.size.width);
        EXPECT_EQ(frame.size.height, c.frame.size.height);
        ASSERT_NE(view->getDropImage(), nullptr);
        EXPECT_EQ(view->getDropImage()->getSize().width, c.frame.size.width);
    }
    EXPECT_EQ(view->createDropImage(file, nullptr, GNPoint { 10, 10 }, nullptr).size.width, 0.0f)
        << "no definition, no image";

    const GNRect dragged { { 3, 4 }, { 50, 20 } };
    const GNRect inRow = view->getInsertionRect(dragged, GNPoint { xOf(2.0), 130 });
    EXPECT_EQ(inRow.origin.y, 90.0f);
    EXPECT_EQ(inRow.size.height, 90.0f);
    EXPECT_EQ(inRow.origin.x, view->getSnappedXForX(xOf(2.0)));
    EXPECT_EQ(inRow.size.width, 50.0f);
    const GNRect outside = view->getInsertionRect(dragged, GNPoint { xOf(2.0), 250 });
    EXPECT_EQ(outside.origin.y, 4.0f);
    EXPECT_EQ(view->getDropTargetMelody(GNPoint { 10, 130 }), second->getMelody());
    EXPECT_EQ(view->getDropTargetMelody(GNPoint { 10, 40 }), melody.get());
    EXPECT_EQ(view->getDropTargetMelody(GNPoint { 10, 250 }), nullptr);
}

// A drag from the file browser: the drop image, made once a drag, follows
// the mouse from row to row, goes when the drag leaves, and a drop below
// the rows inserts nothing; a drag without a file is refused.
TEST_F(ArrangementViewNotes, DragsShowTheDropImageWhileTheyLast)
{
    GNPasteboard* pasteboard = GNPasteboard::getPasteboardWithName(GNString::createWithCString("ArrangementViewDrag"));
    pasteboard->clearContents();
    GNDraggingInfo* info = GNDraggingInfo::create();
    info->setDraggingState(GNDragOperationCopy, xOf(4.0), 40, pasteboard, nullptr);
    EXPECT_EQ(view->draggingEntered(info), GNDragOperationNone) << "no file";

    pasteboard->setObject(posixFilePath(folder / "Take.wav"), GNString::createWithCString("GNPosixPathPboardType"), 0);
    pasteboard->setObject(GNString::createWithCString("2.000000,1.500000"),
        GNString::createWithCString("SVTimeRangePBoardType"), 0);
    EXPECT_EQ(view->draggingEntered(info), GNDragOperationCopy);
    EXPECT_EQ(view->getDropImageRect().size.width, 150.0f);
    EXPECT_EQ(view->getDropImageRect().origin.y, 0.0f);
    GNImage* image = view->getDropImage();
    SVTrack* second = arrangement->addNewTrack();
    view->rebuildTrackReps();
    info->setDraggingState(GNDragOperationCopy, xOf(6.0), 130, pasteboard, nullptr);
    EXPECT_EQ(view->draggingUpdated(info), GNDragOperationCopy);
    EXPECT_EQ(view->getDropImageRect().origin.y, float(view->getRowTop(second, false))) << "to the row under the mouse";
    EXPECT_EQ(view->getDropImageRect().origin.x, view->getSnappedXForX(xOf(6.0)));
    EXPECT_EQ(view->getDropImage(), image) << "made once a drag";
    info->setDraggingState(GNDragOperationCopy, xOf(6.0), 300, pasteboard, nullptr);
    EXPECT_EQ(view->draggingUpdated(info), GNDragOperationCopy);
    EXPECT_EQ(view->getDropImageRect().origin.y, float(view->getRowTop(second, false))) << "below the rows it stays";
    view->draggingExited(info);
    EXPECT_TRUE(GNIsEmptyRect(view->getDropImageRect()));
    EXPECT_EQ(view->getDropImage(), nullptr);

    EXPECT_FALSE(view->performDragOperation(info)) << "no row to take the file";
    EXPECT_EQ(melody->getNotes()->getCount(), 3);
    pasteboard->clearContents();
}

// A file with detected notes dragged over the rows, the arrangement at
// 120 bpm. With time snap the image is as long as the notes last at the
// arrangement's tempo (from the first note's own start to the last one's
// end, shortened by the arrangement's tempo over the file's) and says
// "Adapting Tempo" in red; without it as long as the notes last in the
// file's second track, saying "Using Original Tempo" in blue.
TEST_F(ArrangementViewNotes, ADropImageOfTheFilesNotesTakesTheArrangementsTempo)
{
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(posixFilePath(folder / "Take.wav"));
    ASSERT_NE(file, nullptr);
    // Own starts 0.5 and 1.5 s; second track 0.4 and 1.4 s; third track
    // 0.45 and 1.45 s, the last ending at 2.5025 s.
    const auto infoAt = [](double fileTempo) {
        SVRawNote* first = SVRawNote::createWithTimes(0, 0.5, 60, 0);
        first->setSecondSeconds(0.4, 1.0);
        first->setThirdSeconds(0.45, 1.0);
        SVRawNote* last = SVRawNote::createWithTimes(2, 1.5, 67, 0);
        last->setSecondSeconds(1.4, 1.0);
        last->setThirdSeconds(1.45, 1.0525);
        GNDictionary* info = GNDictionary::create();
        info->setObjectForKey(GNNumber::createWithBool(true), GNString::createWithCString("hasNotes"));
        info->setObjectForKey(GNList::createWithObjects(first, last), GNString::createWithCString("notes"));
        info->setObjectForKey(GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0, fileTempo)),
            GNString::createWithCString("tempoChanges"));
        return info;
    };
    struct Case {
        const char* what;
        double fileTempo;
        bool timeSnap;
        float pixelsPerSecond;
        float width;  // pixels, rounded up
    } const cases[] = {
        { "a 100 bpm file: 2.0025 s of notes in 1.66875 s", 100, true, 100, 167 },
        { "a 150 bpm file: 2.0025 s of notes in 2.503 s", 150, true, 100, 251 },
        { "a 100 bpm file at 40 px/s", 100, true, 40, 67 },
        { "without time snap: the second track's 2.1025 s", 100, false, 100, 211 },
        { "without time snap a 150 bpm file keeps them too", 150, false, 30, 64 },
    };
    const auto isRed = [](uint32_t argb) {
        return (argb >> 16 & 0xFF) > 0xC0 && (argb >> 8 & 0xFF) < 0x40 && (argb & 0xFF) < 0x40;
    };
    const auto isBlue = [](uint32_t argb) { return (argb & 0xFF) > 0xC0 && (argb >> 16 & 0xFF) < 0x40; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setBeatSnapActive(c.timeSnap);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->updateFrame();
        const GNPoint at { xOf(4.0), 40 };
        const GNRect frame = view->createDropImage(file, infoAt(c.fileTempo), at, nullptr);
        EXPECT_EQ(frame.origin.x, view->getSnappedXForX(at.x));
        EXPECT_EQ(frame.size.width, c.width);
        ASSERT_NE(view->getDropImage(), nullptr);
        PlatformSurface* pixels = view->getDropImage()->getSurface();
        ASSERT_NE(pixels, nullptr);
        // The first text's letters lie above row 13, the second's below.
        int red = 0;
        int blueAbove = 0;
        for (int32_t y = 0; y < std::min(30, pixels->getHeight()); ++y)
            for (int32_t x = 0; x < pixels->getWidth(); ++x) {
                red += isRed(pixels->getPixel(x, y)) ? 1 : 0;
                blueAbove += y < 13 && isBlue(pixels->getPixel(x, y)) ? 1 : 0;
            }
        if (c.timeSnap) {
            EXPECT_GT(red, 20) << "no \"Adapting Tempo\"";
            EXPECT_EQ(blueAbove, 0);
        } else {
            EXPECT_EQ(red, 0);
            EXPECT_GT(blueAbove, 10) << "no \"Using Original Tempo\"";
        }
    }
}

// A sound file dropped on a row goes into that row's melody, its four tones
// as notes from the snapped drop time on, and that row becomes the current
// one; the other row keeps its notes. At 100 and at 40 pixels a second.
TEST_F(ArrangementViewNotes, ADroppedFileGoesIntoTheRowUnderIt)
{
    const int rate = 44100;
    const double pitches[] = { 220.0, 261.63, 329.63, 392.0 };
    std::vector<float> samples;
    for (double frequency : pitches) {
        for (int i = 0; i < int(0.4 * rate); ++i)
            samples.push_back(0.5f * float(std::sin(2 * M_PI * frequency * i / rate)));
        samples.insert(samples.end(), size_t(0.1 * rate), 0.0f);
    }
    writeMonoWave(folder / "Four.wav", samples, rate);
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    const bool wasInteractive = pool->isInteractive();
    pool->setInteractive(false);
    SVTrack* second = arrangement->addNewTrack();
    view->rebuildTrackReps();
    SVMelody* rows[] = { melody.get(), second->getMelody() };
    GNPasteboard* pasteboard = GNPasteboard::getPasteboardWithName(GNString::createWithCString("ArrangementViewDrop"));
    pasteboard->clearContents();
    pasteboard->setObject(posixFilePath(folder / "Four.wav"), GNString::createWithCString("GNPosixPathPboardType"), 0);
    GNDraggingInfo* info = GNDraggingInfo::create();
    view->setBeatSnapActive(true);
    struct Case {
        const char* what;
        float pixelsPerSecond;
        int32_t snap;  // quanta
        double seconds;
        int32_t row;
        double start;  // the snapped time
    } const cases[] = {
        { "a quarter, second row", 100, 3072, 2.1, 1, 2.0 },
        { "an eighth, first row", 100, 1536, 5.3, 0, 5.25 },
        { "a quarter at 40 px/s, second row", 40, 3072, 7.1, 1, 7.0 },
    };
    // The tonal notes from the file in a melody (not on the fixture's
    // recording) that start at or after the time, and the first one's start.
    const auto fileNotesFrom = [&](SVMelody* of, double time, double* first) {
        int32_t count = 0;
        *first = 1e9;
        for (int32_t i = 0; i < of->getNotes()->getCount(); ++i) {
            SVMelodyNote* each = noteAt(of->getNotes(), i);
            if (each->getSourceWave() == wave || each->getNoteType() != SVMelodyNote::TypeTonal
                || each->getStartTime() < time)
                continue;
            ++count;
            *first = std::min(*first, each->getStartTime());
        }
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->updateFrame();
        view->setSnapQuanta(c.snap);
        const float y = float(view->getRowTop(arrangement->getTrackAtIndex(c.row), false)) + 30;
        SVMelody* target = rows[c.row];
        SVMelody* other = rows[1 - c.row];
        double first = 0;
        const int32_t before = fileNotesFrom(target, 0, &first);
        const int32_t otherBefore = other->getNotes()->getCount();
        info->setDraggingState(GNDragOperationCopy, xOf(c.seconds), y, pasteboard, nullptr);
        ASSERT_EQ(view->draggingEntered(info), GNDragOperationCopy);
        ASSERT_TRUE(view->performDragOperation(info));
        EXPECT_EQ(view->getDropImage(), nullptr) << "the drop ends the feedback";
        EXPECT_EQ(fileNotesFrom(target, 0, &first) - before, 4);
        EXPECT_EQ(fileNotesFrom(target, c.start - 0.05, &first), 4) << "not from the drop time on";
        EXPECT_NEAR(first, c.start, 256.0 / rate);
        EXPECT_EQ(other->getNotes()->getCount(), otherBefore) << "the other row took notes";
        EXPECT_EQ(view->getCurrentMelody(), target);
    }
    pasteboard->clearContents();
    pool->setInteractive(wasInteractive);
}

// The rows' background: two tiles a beat wide plus a pixel (a second in
// clock time), as high as the row unit but at most 100 pixels.
TEST_F(ArrangementViewNotes, BackgroundTilesAreABeatWide)
{
    struct Case {
        float pixelsPerSecond;
        int32_t rowUnit;
        int32_t timeDisplayMode;
        GNSize tile;
    } const cases[] = {
        { 100, 80, 0, { 51, 80 } },   // a beat of 0.5 s
        { 37, 150, 0, { 19, 100 } },  // 18.5 pixels truncated
        { 100, 60, 1, { 101, 60 } },  // seconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixelsPerSecond << " px/s, rows of " << c.rowUnit);
        view->setPixelsPerSecond(c.pixelsPerSecond);
        view->setRowHeightUnit(c.rowUnit);
        view->setTimeDisplayMode(c.timeDisplayMode);
        view->setLayoutValid();
        GNList* tiles = view->getBackgroundImages();
        ASSERT_EQ(tiles->getCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const GNSize size = static_cast<GNImage*>(tiles->getObjectAtIndex(i))->getSize();
            EXPECT_EQ(size.width, c.tile.width);
            EXPECT_EQ(size.height, c.tile.height);
        }
    }
}

// With note groups selected as a whole, a click on a grouped note selects
// its group; without, the note alone.
TEST_F(ArrangementViewNotes, AClickOnAGroupedNoteTakesItsGroup)
{
    GNPreferences* preferences = useTestPreferences();
    ASSERT_TRUE(melody->makeNoteGroup(GNList::createWithObjects(note(0), note(1))));
    view->invalidateAllReps();
    for (bool groups : { true, false }) {
        SCOPED_TRACE(groups);
        preferences->setObjectForKey(GNNumber::createWithBool(groups), GNString::createWithCString("GNShouldSelectNoteGroups"));
        click(pointIn(1, 0.7f), 0);
        const std::vector<int32_t> expected = groups ? std::vector<int32_t> { 0, 1 } : std::vector<int32_t> { 1 };
        EXPECT_EQ(selected(), expected);
        click(pointIn(2, 0.7f), 0);
        EXPECT_EQ(selected(), (std::vector<int32_t> { 2 })) << "an ungrouped note alone";
    }
    preferences->setObjectForKey(nullptr, GNString::createWithCString("GNShouldSelectNoteGroups"));
}

// The notes' drawn loudness: the mean maximum note energy of the melodies
// drawn at half the envelope's room, the most energetic note at most at 1.2
// of it, whatever the notes' amplitudes; a change
// within a tenth of the gain keeps the old one. The rows' note reps scale
// their envelopes by the factor the view answers them.
TEST_F(ArrangementViewNotes, TheAmplitudeFactorFollowsTheMeanNoteEnergy)
{
    float scalePerFactor = 0;
    struct Case {
        const char* what;
        std::vector<float> loudness;
        float gain;
    } const cases[] = {
        { "mean 0.25: twice", { 0.25f, 0.25f, 0.25f }, 2.0f },
        { "within a tenth: kept", { 0.26f, 0.26f, 0.26f }, 2.0f },
        { "a loud note caps it", { 0.1f, 0.1f, 1.0f }, 1.2f },
        { "silence: 1", { 0.0f, 0.0f, 0.0f }, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < 3; ++i) {
            note(i)->_setMaximumEnergy(c.loudness[size_t(i)]);
            // The amplitude is the player's: it leaves the factor alone.
            note(i)->_setAmplitude(i == 0 ? 0.5f : 1.0f);
        }
        view->updateAmplitudeFactor();
        EXPECT_NEAR(view->getAmplitudeFactor(), c.gain, 1e-4);
        SVArrangementNoteRep* rep = repOf(melody, 0);
        ASSERT_NE(rep, nullptr);
        rep->getHitBounds();
        if (scalePerFactor == 0)
            scalePerFactor = rep->getEnvelopeScale() / c.gain;
        EXPECT_GT(scalePerFactor, 0);
        EXPECT_NEAR(rep->getEnvelopeScale(), scalePerFactor * c.gain, 1e-4);
    }
}

} // namespace
