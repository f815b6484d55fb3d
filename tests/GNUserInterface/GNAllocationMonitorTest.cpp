// The allocation monitor: snapshots of the per-class counts, differences,
// sorting, the bars and where their figures go, its window's actions, and
// the window opened by the "-9999" action of a script.
#include "GNFoundation/GNCheckMemory.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"
#include "GNUserInterface/GNAllocationClassCtrl.h"
#include "GNUserInterface/GNAllocationMonitorCtrl.h"
#include "GNUserInterface/GNAllocationMonitorView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The counts the foundation would keep with object statistics on, by class
// name; every other class reads zero.
std::map<std::string, GNClassAllocationCounts> gCounts;

// Takes the place of the real counts: the view asks it for a class's figures, and it looks in
// gCounts at that moment. A test plays allocations and frees by changing the map and then updating
// the view. A class not in the map gets value-initialised counts, all zero.
GNClassAllocationCounts countsOf(GNClassDescription* description)
{
    auto found = gCounts.find(description->getClassname()->getCString());
    return found == gCounts.end() ? GNClassAllocationCounts {} : found->second;
}

// Classes of a known instance size, registered once for the program.
GNClassDescription* fixtureClass(const char* name, int32_t instanceSize)
{
    // The registry outlives a single test, so the class is looked up first and registered only
    // when absent. The size matters only on that first call; a later call with another size
    // returns the class as it was.
    GNClassDescription* description = getClassDescriptionWithName(name);
    if (!description) {
        description = registerClassDescriptionWithoutSuperclass(name, nullptr);
        description->setInstanceSize(instanceSize);
    }
    return description;
}

std::string nameOf(const GNAllocationRecord& record)
{
    return record.classDescription->getClassname()->getCString();
}

std::vector<std::string> namesOf(const std::vector<GNAllocationRecord>& records)
{
    std::vector<std::string> names;
    for (const auto& record : records)
        names.push_back(nameOf(record));
    return names;
}

// Gives the tests a frame window, three classes of known size and the counts of gCounts. The sort
// mode and the two display options belong to the view's class and not to one view, so they are put
// back before each test; otherwise one test's choice would reach the next.
class GNAllocationMonitorTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The monitor and the class windows are children of the frame.
        ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
        small = fixtureClass("MonitorFixtureSmall", 80);
        large = fixtureClass("MonitorFixtureLarge", 200);
        fixtureClass("MonitorFixtureSteady", 16);
        gCounts.clear();
        GNAllocationMonitorView::setCountsReaderForTesting(&countsOf);
        GNAllocationMonitorView::setSortMode(GNAllocationMonitorView::SortByCurrent);
        GNAllocationMonitorView::setShowsTotal(false);
        GNAllocationMonitorView::setShowsBytes(false);
    }

    void TearDown() override
    {
        // The shared monitor would outlast the test, so it is closed while the application is
        // still there and before the counts reader is taken away.
        if (GNAllocationMonitorCtrl* monitor = GNAllocationMonitorCtrl::getSharedMonitor())
            monitor->close();
        GNAllocationMonitorView::setCountsReaderForTesting(nullptr);
        gCounts.clear();
        WindowTest::TearDown();
    }

    // The action a control sends.
    void send(GNAllocationMonitorCtrl* controller, const char* name, GNResponder* sender = nullptr)
    {
        GNAction* action = GNAction::createWithName(str(name));
        action->setSender(sender);
        // Handed straight to the controller, without a queue between. A switch or pop-up is passed
        // as the sender so that its new value can travel with the action; actions such as "-11004"
        // are sent without one.
        controller->performAction(action);
    }

    GNClassDescription* small = nullptr;
    GNClassDescription* large = nullptr;
};

TEST_F(GNAllocationMonitorTest, WithoutObjectStatisticsEveryFigureReadsZero)
{
    GNAllocationMonitorView::setCountsReaderForTesting(nullptr);
    EXPECT_FALSE(GNIsObjectStatisticsEnabled());
    GNStorage* snapshot = GNAllocationMonitorView::create()->fillSnapshot(nullptr);
    // One record per registered class, in the registry's order. The assertion comes before the
    // loop because the loop uses one index for both lists.
    ASSERT_EQ(snapshot->getCount(), getRegisteredClassDescriptions()->getCount());
    for (int32_t i = 0; i < snapshot->getCount(); ++i) {
        auto* record = static_cast<GNAllocationRecord*>(snapshot->getElementAtIndex(i));
        SCOPED_TRACE(nameOf(*record));
        EXPECT_EQ(record->classDescription, getRegisteredClassDescriptions()->getObjectAtIndex(i));
        EXPECT_EQ(record->current, 0);
        EXPECT_EQ(record->total, 0);
        EXPECT_EQ(record->allBytes, 0);
    }
    // Nothing is tracked: the memory check has nothing to say.
    LogCapture log;
    GNCheckMemory();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GNAllocationMonitorTest, ASnapshotRecordsMadeMinusFreedAndTheBytesTheyHold)
{
    // Made, freed and extra bytes. With 200 bytes an instance this gives 15 - 5 = 10 current, 10 *
    // 200 = 2000 current bytes and 2000 + 48 = 2048 in all; the total of 15 is not lowered by the
    // frees.
    gCounts["MonitorFixtureLarge"] = { 15, 5, 48 };
    GNStorage* snapshot = GNAllocationMonitorView::create()->fillSnapshot(nullptr);
    GNAllocationRecord* found = nullptr;
    for (int32_t i = 0; i < snapshot->getCount(); ++i) {
        auto* record = static_cast<GNAllocationRecord*>(snapshot->getElementAtIndex(i));
        if (record->classDescription == large)
            found = record;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->current, 10);
    EXPECT_EQ(found->total, 15);
    EXPECT_EQ(found->currentBytes, 2000);
    EXPECT_EQ(found->allBytes, 2048);
}

// Snapshot 0 holds the first counts, snapshot 1 the second.
TEST_F(GNAllocationMonitorTest, DifferencesKeepOnlyClassesWhoseCurrentCountChanged)
{
    struct Case {
        const char* what;
        int32_t shown;
        bool difference;
        std::vector<std::string> names;
        std::vector<int32_t> current;
    };
    // Current counts are made minus freed. Snapshot 0 has Small 4 - 0 = 4 and Steady 5 - 2 = 3;
    // snapshot 1 has Small 4 - 2 = 2, Steady 7 - 4 = 3 and Large 10. Against snapshot 0 that is
    // Small 2 - 4 = -2, Steady 3 - 3 = 0 and Large 10 - 0 = 10, so a class that lost instances is
    // listed with a negative count.
    const Case cases[] = {
        // Nothing is subtracted from the first snapshot: every class with
        // instances is listed.
        { "difference on snapshot 0", 0, true, { "MonitorFixtureSmall", "MonitorFixtureSteady" }, { 4, 3 } },
        // Steady did not change and is left out; Large is new.
        { "difference on snapshot 1", 1, true, { "MonitorFixtureLarge", "MonitorFixtureSmall" }, { 10, -2 } },
    };
    GNAllocationMonitorView* view = GNAllocationMonitorView::create();
    gCounts = { { "MonitorFixtureSmall", { 4, 0, 0 } }, { "MonitorFixtureSteady", { 5, 2, 0 } } };
    // The order matters: the first counts go into snapshot 0, takeSnapshot starts snapshot 1, and
    // the second update reads the changed map into that one. Without takeSnapshot the second
    // update would replace the first counts and leave nothing to compare.
    view->updateStatistics();
    view->takeSnapshot();
    gCounts = { { "MonitorFixtureSmall", { 4, 2, 0 } }, { "MonitorFixtureSteady", { 7, 4, 0 } },
        { "MonitorFixtureLarge", { 10, 0, 0 } } };
    view->updateStatistics();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->showSnapshot(c.shown);
        view->setShowsDifference(c.difference);
        std::vector<GNAllocationRecord> rows = view->getShownRecords();
        EXPECT_EQ(namesOf(rows), c.names);
        std::vector<int32_t> current;
        for (const auto& row : rows)
            current.push_back(row.current);
        EXPECT_EQ(current, c.current);
    }
}

TEST_F(GNAllocationMonitorTest, RowsAreSortedByTheSharedSortMode)
{
    struct Case {
        int32_t mode;
        std::vector<std::string> names;
    };
    // Small: 3 current of 9 made, 240 bytes; Large: 2 of 2, 400 bytes;
    // Steady: 1 of 20, 16 bytes and 1000 extra.
    const Case cases[] = {
        { GNAllocationMonitorView::SortByCurrent, { "MonitorFixtureSmall", "MonitorFixtureLarge", "MonitorFixtureSteady" } },
        { GNAllocationMonitorView::SortByTotal, { "MonitorFixtureSteady", "MonitorFixtureSmall", "MonitorFixtureLarge" } },
        { GNAllocationMonitorView::SortByBytes, { "MonitorFixtureSteady", "MonitorFixtureLarge", "MonitorFixtureSmall" } },
        { GNAllocationMonitorView::SortByName, { "MonitorFixtureLarge", "MonitorFixtureSmall", "MonitorFixtureSteady" } },
    };
    // The figures are chosen so that no two modes give the same order. By bytes Steady leads with
    // 1 * 16 + 1000 = 1016 against 2 * 200 = 400 and 3 * 80 = 240, which shows that the extra
    // bytes count in the sort.
    gCounts = { { "MonitorFixtureSmall", { 9, 6, 0 } }, { "MonitorFixtureLarge", { 2, 0, 0 } },
        { "MonitorFixtureSteady", { 20, 19, 1000 } } };
    GNAllocationMonitorView* view = GNAllocationMonitorView::create();
    view->updateStatistics();
    view->setShowsDifference(true);  // only the three fixture classes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GNAllocationMonitorView::setSortMode(c.mode);
        EXPECT_EQ(namesOf(view->getShownRecords()), c.names);
    }
}

// With bytes shown, 10 instances holding 2 000 bytes get a bar 125 wide
// with the figures inside it; 10 holding 800 bytes a bar 50 wide with the
// figures beside it at x = 305.
TEST_F(GNAllocationMonitorTest, LongBarsHoldTheirFiguresShortOnesHaveThemBeside)
{
    // Both have 10 instances, so only the instance size of 200 or 80 bytes sets the bars apart,
    // and sorting by bytes puts Large in the first row and Small in the second.
    gCounts = { { "MonitorFixtureLarge", { 10, 0, 0 } }, { "MonitorFixtureSmall", { 10, 0, 0 } } };
    GNAllocationMonitorView* view = GNAllocationMonitorView::create();
    view->updateStatistics();
    view->setShowsDifference(true);
    GNAllocationMonitorView::setShowsBytes(true);
    GNAllocationMonitorView::setSortMode(GNAllocationMonitorView::SortByBytes);
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(GNRect { { 0, 0 }, { 600, 200 } });
    recorder->unlockFocus();

    struct Row {
        const char* what;
        // Rows are 12 high and start below a header of 13, so the second one begins at 13 + 12 =
        // 25.
        float top;
        float bar;  // all bytes / 16
        // Where the figures are drawn, in order. Inside a bar the same text is drawn five times:
        // one pixel off to each of the four sides, then at 252, 22 itself. Beside a bar it is
        // drawn once, 5 past the bar's end: 250 + 50 + 5 = 305.
        std::vector<std::vector<float>> textPoints;
    };
    const Row rows[] = {
        { "2 000 bytes: inside", 13, 125, { { 253, 22 }, { 251, 22 }, { 252, 23 }, { 252, 21 }, { 252, 22 } } },
        { "800 bytes: beside", 25, 50, { { 305, 34 } } },
    };
    const uint32_t lightFigures = GNColorToARGB(GNColor::getColorWithRGB(0.9f, 0.9f, 1.0f));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<float> widths;
        for (const auto& drawing : recorder->drawingsOf("fillRect")) {
            // Bars start at x = 250 and one pixel below the row's top, at y = 14 and 26, which
            // picks them out from other filled rectangles.
            if (drawing.values[0] == 250 && drawing.values[1] == row.top + 1)
                widths.push_back(drawing.values[2]);
        }
        // All bytes, current bytes (the same here), then the instances.
        EXPECT_EQ(widths, (std::vector<float> { row.bar, row.bar, 10 }));
        std::vector<std::vector<float>> points;
        uint32_t lastColor = 0;
        for (const auto& drawing : recorder->drawingsOf("drawString")) {
            // rfind with position 0 matches only at the start, so this takes the texts beginning
            // with "10 / ". The y range leaves out its upper end and includes its lower one, so a
            // text belongs to one row only: 22 lies in 13 to 25, 34 in 25 to 37.
            if (drawing.text.rfind("10 / ", 0) == 0 && drawing.values[1] > row.top && drawing.values[1] <= row.top + 12) {
                points.push_back({ drawing.values[0], drawing.values[1] });
                lastColor = drawing.color;
            }
        }
        EXPECT_EQ(points, row.textPoints);
        // The last drawing lies on top of the four before it, so its colour is the one the figures
        // are read in; a text drawn once beside its bar is not checked.
        if (row.textPoints.size() > 1)
            EXPECT_EQ(lastColor, lightFigures);
    }
    EXPECT_EQ(recorder->drawingsOf("drawString")[1].text, "Current Objects / Bytes");
}

TEST_F(GNAllocationMonitorTest, TheWindowKeepsItsSmallestSize)
{
    struct Case {
        GNSize proposed;
        GNSize allowed;
    };
    const Case cases[] = {
        { { 800, 400 }, { 800, 400 } },  // large enough
        { { 300, 400 }, { 600, 400 } },  // too narrow
        { { 800, 50 }, { 800, 100 } },   // too low
        { { 10, 10 }, { 600, 100 } },    // both
    };
    GNAllocationMonitorCtrl* controller = GNAllocationMonitorCtrl::create();
    for (const auto& c : cases) {
        GNSize allowed = controller->windowWillResize(c.proposed);
        EXPECT_EQ(allowed.width, c.allowed.width);
        EXPECT_EQ(allowed.height, c.allowed.height);
    }
}

TEST_F(GNAllocationMonitorTest, TheWindowsControlsDriveTheView)
{
    GNAllocationMonitorCtrl* controller = GNAllocationMonitorCtrl::showSharedMonitor();
    GNWindow* window = controller->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(textOf(window->getTitle()), "Object Allocation");
    GNAllocationMonitorView* view = controller->getMonitorView();
    EXPECT_FALSE(controller->getDifferenceSwitch()->isEnabled());

    // "New" adds snapshot "2", shows it and offers the difference.
    send(controller, "-11006");
    EXPECT_EQ(view->getSnapshotCount(), 2);
    EXPECT_EQ(controller->getSnapshotPopUp()->getItemCount(), 2);
    EXPECT_EQ(textOf(controller->getSnapshotPopUp()->getItemTitleAtIndex(1)), "2");
    EXPECT_EQ(controller->getSnapshotPopUp()->getIntValue(), 1);
    EXPECT_EQ(view->getShownSnapshot(), 1);
    EXPECT_TRUE(controller->getDifferenceSwitch()->isEnabled());
    // Back to the first: no snapshot before it to differ from.
    controller->getSnapshotPopUp()->selectItemAtIndex(0);
    // The item is selected first and the action sent after it, so the pop-up already has the new
    // index when the controller acts.
    send(controller, "-11005", controller->getSnapshotPopUp());
    EXPECT_EQ(view->getShownSnapshot(), 0);
    EXPECT_FALSE(controller->getDifferenceSwitch()->isEnabled());

    // Bytes shown: totals cannot be asked for.
    controller->getShowBytesSwitch()->setIntValue(1);
    send(controller, "-11002", controller->getShowBytesSwitch());
    EXPECT_TRUE(GNAllocationMonitorView::showsBytes());
    EXPECT_FALSE(controller->getShowTotalSwitch()->isEnabled());
    controller->getShowBytesSwitch()->setIntValue(0);
    send(controller, "-11002", controller->getShowBytesSwitch());
    EXPECT_TRUE(controller->getShowTotalSwitch()->isEnabled());

    controller->getSortPopUp()->selectItemAtIndex(3);
    send(controller, "-11000", controller->getSortPopUp());
    EXPECT_EQ(GNAllocationMonitorView::getSortMode(), GNAllocationMonitorView::SortByName);

    // "Update" fills the last snapshot and makes room for a row per class.
    gCounts = { { "MonitorFixtureSmall", { 3, 0, 0 } } };
    send(controller, "-11004");
    // The width is fixed and the height follows the number of classes: 300 records would make 300
    // * 12 = 3600.
    EXPECT_EQ(view->getFrame().size.width, 5000);
    ASSERT_NE(view->getSnapshotAtIndex(1), nullptr);
    // A snapshot holds a record for each registered class, also those whose counts are zero, so
    // there are more than the three of the fixture.
    EXPECT_GT(view->getSnapshotAtIndex(1)->getCount(), 3);
    EXPECT_EQ(view->getFrame().size.height, static_cast<float>(view->getSnapshotAtIndex(1)->getCount()) * 12.0f);

    // Started only here, since all captured lines are compared below and earlier actions could add
    // their own.
    LogCapture log;
    controller->getTestField()->setStringValue(str("1 KB"));
    send(controller, "-11999", controller->getTestField());
    GNSwitchButton* live = GNSwitchButton::create();
    live->setIntValue(1);
    send(controller, "-11003", live);
    EXPECT_TRUE(GNAllocationMonitorView::updatesAutomatically());
    live->setIntValue(0);
    send(controller, "-11003", live);
    send(controller, "-11008");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "Received action from 1 KB",
                               "GNAllocationMonitorView::setUpdatesAutomatically(YES) is not supported anymore." }));
}

TEST_F(GNAllocationMonitorTest, ADoubleClickOpensTheClassWindow)
{
    gCounts = { { "MonitorFixtureLarge", { 10, 0, 0 } } };
    GNAllocationMonitorView* view = GNAllocationMonitorView::create();
    view->setFrame(0, 0, 600, 200);
    view->updateStatistics();
    view->setShowsDifference(true);
    // The view matches a click against the rows it last drew, so it has to be drawn once before
    // the mouse is used.
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    view->drawRect(view->getBounds());
    recorder->unlockFocus();

    // The header takes y 0 to 13 and the only row 13 to 25, so 5 and 30 miss the row and the 18
    // used below hits it.
    EXPECT_EQ(view->getClassAtPoint(10, 5), nullptr);  // the header
    EXPECT_EQ(view->getClassAtPoint(10, 30), nullptr);  // below the last row
    view->mouseDown(10, 18, 0, 2);
    EXPECT_EQ(view->getSelectedClass(), large);
    GNWindow* classWindow = nullptr;
    GNList* windows = application->getWindows();
    for (int32_t i = 0; windows && i < windows->getCount(); ++i) {
        auto* window = static_cast<GNWindow*>(windows->getObjectAtIndex(i));
        if (textOf(window->getTitle()) == "MonitorFixtureLarge")
            classWindow = window;
    }
    ASSERT_NE(classWindow, nullptr);
    auto* controller = dynamic_cast<GNAllocationClassCtrl*>(classWindow->getWindowController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getOutlineView()->getNumberOfRows(), 0);
    EXPECT_EQ(controller->getOutlineView()->getNumberOfColumns(), 2);
    classWindow->performClose();
    EXPECT_EQ(classWindow->getWindowController(), nullptr);
}

TEST_F(GNAllocationMonitorTest, TheActionOfAScriptShowsTheWindow)
{
    TemporaryFolder folder;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the script is run.
    std::ofstream(folder / "monitor.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                              "<dict><key>actions</key><array>"
                                              "<dict><key>action</key><string>-9999</string></dict>"
                                              "</array></dict>\n</plist>\n";
    // Without this, a monitor left open earlier would let the test pass although the script did
    // nothing.
    ASSERT_EQ(GNAllocationMonitorCtrl::getSharedMonitor(), nullptr);
    EXPECT_TRUE(application->validateAction(str("-9999")));
    application->runScriptAtPath(GNFilePath::createWithPosixPath(str((folder / "monitor.xml").c_str())));
    GNAllocationMonitorCtrl* monitor = GNAllocationMonitorCtrl::getSharedMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isWindowVisible());
    EXPECT_EQ(textOf(monitor->getWindow()->getTitle()), "Object Allocation");
}

// The window as a developer sees it: Large and Small changed between the
// two snapshots, shown as differences by name with totals, Small selected.
TEST_F(GNAllocationMonitorTest, TheWindowLooksAsItsGoldenPicture)
{
    GNAllocationMonitorCtrl* controller = GNAllocationMonitorCtrl::showSharedMonitor();
    GNAllocationMonitorView* view = controller->getMonitorView();
    gCounts = { { "MonitorFixtureSmall", { 30, 10, 0 } } };
    send(controller, "-11004");
    send(controller, "-11006");
    // Small's current count goes from 30 - 10 = 20 to 60 - 20 = 40, a difference of 20, and
    // Large's from 0 to 140 - 40 = 100. The update before "-11006" fills snapshot 0 and the one
    // after this line fills snapshot 1.
    gCounts = { { "MonitorFixtureSmall", { 60, 20, 0 } }, { "MonitorFixtureLarge", { 140, 40, 0 } } };
    send(controller, "-11004");
    GNSwitchButton* difference = controller->getDifferenceSwitch();
    difference->setIntValue(1);
    send(controller, "-11007", difference);
    controller->getSortPopUp()->selectItemAtIndex(3);
    send(controller, "-11000", controller->getSortPopUp());
    controller->getShowTotalSwitch()->setIntValue(1);
    send(controller, "-11001", controller->getShowTotalSwitch());
    GNRootView* root = controller->getWindow()->getRootView();
    root->displayRect(root->getBounds());  // the rows the mouse is matched against
    // By name Large comes first, so y = 13 + 12 + 4 = 29 falls 4 into the second row, which is
    // Small's.
    view->mouseDown(10, 13 + 12 + 4, 0, 1);
    ASSERT_EQ(view->getSelectedClass(), small);
    // Drawn again, since the first drawing came before the selection that the picture has to show.
    root->displayRect(root->getBounds());
    std::shared_ptr<PlatformSurface> shown = pixelsOfWindow(controller->getWindow()->getWindowHandle());
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "AllocationMonitor"), "");
}

} // namespace
