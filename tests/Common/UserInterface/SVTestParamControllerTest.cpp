// The "Test" panel: the layout of its twenty fields and labels, the labels
// each play algorithm names, values read from and written to the current
// arrangement (nothing without one), and reloads on a second show and when
// the arrangement's values change.
#include "Common/UserInterface/SVTestParamController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The editor application with a current arrangement the test chooses.
class TestPanelApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(TestPanelApplication)
public:
    // Sets the inherited member and does nothing else, so a test decides when the panel gets to
    // see a change. Null stands for no arrangement.
    void setCurrentArrangementForTest(SVArrangement* arrangement) { _currentArrangement = arrangement; }
};

GN_DEFINE_CLASS(TestPanelApplication, SVSonavireApplication) { }

namespace {

class TestPanelTest : public WindowTest {
protected:
    // Gives the fixture this application class, which is what makes the static_cast in app()
    // valid. The detached pointer hands its reference to the caller.
    GNApplication* makeApplication() override { return TestPanelApplication::allocAndInit().detach(); }
    TestPanelApplication* app() { return static_cast<TestPanelApplication*>(application); }

    void SetUp() override
    {
        WindowTest::SetUp();
        panel = SVTestParamController::allocAndInit();
        // The window is made here but not shown, so that tests can read fields and labels without
        // calling showPanel.
        panel->createWindow();
    }
    void TearDown() override
    {
        // The application must let go of the arrangement before the loop dismantles it, or the
        // panel, which is closed later, could still reach a dismantled one.
        app()->setCurrentArrangementForTest(nullptr);
        for (GNRef<SVArrangement>& arrangement : arrangements)
            arrangement->dismantle();
        arrangements.clear();
        if (panel->getWindow())
            panel->close();
        panel.reset();
        WindowTest::TearDown();
    }
    // The vector owns the arrangement and the caller gets a bare pointer, good until TearDown.
    // Making a second one may move the references inside the vector but not the arrangements, so
    // earlier pointers stay valid.
    SVArrangement* makeArrangement()
    {
        arrangements.push_back(GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach()));
        return arrangements.back();
    }
    GNTextField* field(int32_t i) { return static_cast<GNTextField*>(panel->getValueFields()->getObjectAtIndex(i)); }
    GNLabel* label(int32_t i) { return static_cast<GNLabel*>(panel->getValueLabels()->getObjectAtIndex(i)); }
    std::string title(int32_t i) { return label(i)->getTitle()->getUTF8String(); }
    // The labels that show a name instead of their number.
    std::map<int32_t, std::string> namedLabels()
    {
        // A label whose text equals its index is left out, so an algorithm without names yields an
        // empty map. Comparing whole maps therefore catches a surplus name as well as a missing
        // one.
        std::map<int32_t, std::string> named;
        for (int32_t i = 0; i < SVTestParamController::kValueCount; ++i)
            if (title(i) != std::to_string(i))
                named[i] = title(i);
        return named;
    }
    // Selects the item, then sends the pop-up's action by hand, as the panel updates its labels
    // when it performs that action.
    void chooseAlgorithm(int32_t index)
    {
        panel->getAlgorithmPopUp()->selectItemAtIndex(index);
        panel->performAction(GNAction::createWithName(str("SVTestParamsTakeAlgorithmIndexAction")));
    }
    // What a field sends when its value changes.
    void edit(int32_t index, float value)
    {
        // The value has to be in the field before the action goes out, since the action carries
        // just the sender and no number.
        field(index)->setFloatValue(value);
        GNAction* action = GNAction::createWithName(str("SVTakeTestValueAction"));
        action->setSender(field(index));
        panel->performAction(action);
    }

    GNRef<SVTestParamController> panel;
    std::vector<GNRef<SVArrangement>> arrangements;
};

TEST_F(TestPanelTest, FieldsAndLabelsSitInTwoColumnsOfTen)
{
    EXPECT_EQ(std::string(panel->getWindow()->getTitle()->getUTF8String()), "Test");
    EXPECT_EQ(panel->getWindow()->getContentSize().width, 380);
    EXPECT_EQ(panel->getWindow()->getContentSize().height, 350);
    ASSERT_EQ(panel->getValueFields()->getCount(), 20);
    ASSERT_EQ(panel->getValueLabels()->getCount(), 20);
    struct Case {
        int32_t index;
        GNPoint field;
        GNPoint label;
    };
    // The four corners of the grid. Rows are 30 apart and the second column lies 180 to the right:
    // index 19 is row 9 of that column, so y is 45 + 9 * 30 = 315 and x is 10 + 180 = 190 for the
    // field, 70 + 180 = 250 for the label.
    const Case cases[] = { { 0, { 10, 45 }, { 70, 45 } }, { 9, { 10, 315 }, { 70, 315 } },
        { 10, { 190, 45 }, { 250, 45 } }, { 19, { 190, 315 }, { 250, 315 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const GNRect f = field(c.index)->getFrame();
        const GNRect l = label(c.index)->getFrame();
        EXPECT_EQ(f.origin.x, c.field.x);
        EXPECT_EQ(f.origin.y, c.field.y);
        EXPECT_EQ(f.size.width, 50);
        EXPECT_EQ(l.origin.x, c.label.x);
        EXPECT_EQ(l.origin.y, c.label.y);
        EXPECT_EQ(l.size.width, 110);
        // The tag equals the index, which ties a field to its value.
        EXPECT_EQ(field(c.index)->getTag(), c.index);
    }
    // The choice in a new window, before anything has been selected. Item titles begin with their
    // number; 9 has no name of its own there, although it does name labels.
    EXPECT_EQ(panel->getAlgorithmPopUp()->getIntValue(), 2);
    EXPECT_EQ(std::string(panel->getAlgorithmPopUp()->getItemTitleAtIndex(7)->getUTF8String()), "7 Attack");
    EXPECT_EQ(std::string(panel->getAlgorithmPopUp()->getItemTitleAtIndex(9)->getUTF8String()), "9");
}

// Names per algorithm; every other label shows its own number.
TEST_F(TestPanelTest, EachAlgorithmNamesItsOwnLabels)
{
    // Shared by algorithms 4, 5 and 9, which must give the same ten names.
    const std::map<int32_t, std::string> monoFormant = { { 2, "Period Filter" }, { 4, "0: Overlap 4" },
        { 5, "0: Window 2x" }, { 7, "Period Phase" }, { 9, "1: Scale Energy" }, { 11, "Processed Bins" },
        { 12, "Processed Bins 2" }, { 17, "WinMode" }, { 18, "0: No Out Win" }, { 19, "1: Cubic Intp" } };
    struct Case {
        int32_t algorithm;
        std::map<int32_t, std::string> named;
    };
    const Case cases[] = {
        { 0, {} }, { 3, {} }, { 10, {} }, { 4, monoFormant }, { 5, monoFormant }, { 9, monoFormant },
        { 6, { { 8, "0 = fixed Wave" }, { 10, "0 = Phase Extrapol" }, { 15, "Periodic Amp" }, { 16, "Noise Amp" },
                 { 17, "Filter Decay (0.98)" }, { 19, "Filter Size (100)" } } },
        { 7, { { 10, "Main Sound" }, { 11, "Attack" } } },
        { 8, { { 2, "Period Filter" }, { 15, "on/off" }, { 16, "Periodic Amp" }, { 17, "Suboctave Amp" },
                 { 18, "Noise Amp" }, { 19, "1 / tonal Width" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        // From a choice that names many labels, so that stale names would show.
        chooseAlgorithm(4);
        // In the row for algorithm 4 this repeats the choice just made, and the names must survive
        // that too.
        chooseAlgorithm(c.algorithm);
        EXPECT_EQ(namedLabels(), c.named);
    }
}

TEST_F(TestPanelTest, AttackAfterSmoothenSoundNamesOnlyLabelsTenAndEleven)
{
    // Algorithm 6 names labels 8, 10, 15, 16, 17 and 19. Going on to 7, label 10 must change its
    // name and the other five must return to their numbers. Starting from 4, as the table test
    // does, would not show this for 8, 15 and 16, which 4 leaves unnamed.
    chooseAlgorithm(6);
    chooseAlgorithm(7);
    EXPECT_EQ(namedLabels(), (std::map<int32_t, std::string> { { 10, "Main Sound" }, { 11, "Attack" } }));
    // The map comparison covers these already; checking them singly shows which label kept its old
    // name.
    for (int32_t i : { 8, 15, 16, 17, 19 })
        EXPECT_EQ(title(i), std::to_string(i));
}

TEST_F(TestPanelTest, WithoutArrangementFieldsReadZeroAndEditsChangeNothing)
{
    panel->showPanel();
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(field(i)->getFloatValue(), 0.0f) << i;
    SVArrangement* later = makeArrangement();
    // Taken from the arrangement instead of assumed, so the edited value, 4.5 higher, differs from
    // it whatever the default is.
    const float before = later->getArrangementValueAtIndex(3);
    edit(3, before + 4.5f);
    // Made current after the edit, to show that an edit without an arrangement is dropped and not
    // kept for the next one.
    app()->setCurrentArrangementForTest(later);
    EXPECT_EQ(later->getArrangementValueAtIndex(3), before);
}

TEST_F(TestPanelTest, EditsReachTheCurrentArrangementOneIndexAtATime)
{
    SVArrangement* arrangement = makeArrangement();
    app()->setCurrentArrangementForTest(arrangement);
    panel->showPanel();
    // The neighbour of index 0, which would change if an edit wrote more than its own value.
    const float untouched = arrangement->getArrangementValueAtIndex(1);
    // First and last index. Both numbers have an exact float form, so they can be compared for
    // equality.
    edit(0, 0.25f);
    edit(19, -3.5f);
    EXPECT_EQ(arrangement->getArrangementValueAtIndex(0), 0.25f);
    EXPECT_EQ(arrangement->getArrangementValueAtIndex(19), -3.5f);
    EXPECT_EQ(arrangement->getArrangementValueAtIndex(1), untouched);
}

// A second show, with the window still up, reloads from whichever
// arrangement is current now.
TEST_F(TestPanelTest, SecondShowReloadsFromTheNowCurrentArrangement)
{
    SVArrangement* first = makeArrangement();
    // The value comes first and the index second: this puts 1.5 at index 4.
    first->setArrangementValueAtIndex(1.5f, 4);
    app()->setCurrentArrangementForTest(first);
    panel->showPanel();
    // The second show has to happen with the window up, so the test stops here if it is not.
    ASSERT_TRUE(panel->getWindow()->isVisible());
    EXPECT_EQ(field(4)->getFloatValue(), 1.5f);
    SVArrangement* second = makeArrangement();
    second->setArrangementValueAtIndex(-2.0f, 4);
    // Index 12 was not set in the first arrangement, so a 7 in that field can come from the second
    // one alone.
    second->setArrangementValueAtIndex(7.0f, 12);
    app()->setCurrentArrangementForTest(second);
    panel->showPanel();
    EXPECT_TRUE(panel->getWindow()->isVisible());
    EXPECT_EQ(field(4)->getFloatValue(), -2.0f);
    EXPECT_EQ(field(12)->getFloatValue(), 7.0f);
}

// Values changed elsewhere (undo, scripts) show while the panel is up, and
// not while it is hidden.
TEST_F(TestPanelTest, ChangedValuesShowWhileThePanelIsVisible)
{
    SVArrangement* arrangement = makeArrangement();
    app()->setCurrentArrangementForTest(arrangement);
    arrangement->setArrangementValueAtIndex(2.0f, 6);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    // The window exists since SetUp but is hidden, so the field keeps its 1 although the
    // arrangement already holds 2. Showing the panel then brings the 2 in.
    EXPECT_EQ(field(6)->getFloatValue(), 1.0f);
    panel->showPanel();
    ASSERT_TRUE(panel->getWindow()->isVisible());
    EXPECT_EQ(field(6)->getFloatValue(), 2.0f);
    arrangement->setArrangementValueAtIndex(3.0f, 6);
    // Two values change before the queue is fired once, and both fields must be right afterwards.
    arrangement->setArrangementValueAtIndex(-1.0f, 7);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(field(6)->getFloatValue(), 3.0f);
    EXPECT_EQ(field(7)->getFloatValue(), -1.0f);
}

} // namespace
