/*
 * Tests a matrix control that fills itself with copies of a prototype cell, and a controller that
 * groups separate controls in a similar way. The matrix tests build a grid through one shared
 * helper, then read the cells back as lists of tags, integer values or frames and compare those
 * with tables. Clicks are imitated by setting a cell's value and sending its action; a recording
 * responder notes what comes out on the other side. Some tables are sequences, where each row
 * starts from the state the row before it left, so their order matters. The controller tests share
 * a group of three radio buttons made afresh for each test and disconnected at its end.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNMatrixController.h"
#include "GNUserInterface/GNRadioButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/GNUserInterface/GeometryEquality.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Records the name and tag of every action it is asked to perform.
class ActionRecorder : public GNResponder {
    GN_DECLARE_CLASS(ActionRecorder)
public:
    void performAction(GNAction* action) override
    {
        // Name and tag are joined by a space, so a case can state the whole action as text. The
        // tag tells who sent it: "choose 0" comes from the matrix, "cellChanged 2" from the cell
        // with tag 2.
        performed.push_back(textOf(action->getName()) + " " + std::to_string(action->getTag()));
    }
    std::vector<std::string> performed;
};

// The integer values of the controls, in order.
std::vector<int32_t> valuesOf(GNList* controls)
{
    std::vector<int32_t> values;
    // A null list counts as an empty one, so the result is an empty vector and not a crash.
    for (int32_t i = 0; controls && i < controls->getCount(); ++i)
        values.push_back(static_cast<GNControl*>(controls->getObjectAtIndex(i))->getIntValue());
    return values;
}

} // namespace

GN_DEFINE_CLASS(ActionRecorder, GNResponder) { }

// The helpers are static because they work on the matrix they are given and keep nothing in the
// fixture between tests.
class GNControlMatrixTest : public PoolTest {
protected:
    // A matrix of labels, columns x rows, in the mode.
    static GNControlMatrix* matrixOf(float columns, float rows, int32_t mode, GNRect frame)
    {
        GNControlMatrix* matrix = GNControlMatrix::create();
        matrix->setFrame(frame);
        // One unit between columns and seven between rows: unequal numbers, so a layout that mixes
        // up the two directions gives wrong frames. Two columns in a width of 101 are (101 - 1) /
        // 2 = 50 wide, two rows in a height of 51 are (51 - 7) / 2 = 22 high.
        matrix->setIntercellSpacing(1, 7);
        GNLabel* prototype = GNLabel::create();
        prototype->setTitle(str("Cell"));
        // A new prototype leaves the cells made from the default one: the
        // matrix starts empty, so every cell is a copy of the label.
        matrix->setMatrixSize(0, 0);
        matrix->setPrototype(prototype);
        // The mode comes before the size, so the cells are tagged for it from the start. Four
        // cells made in radio mode and switched to check mode later end up with 4, 1, 2, 8 instead
        // of 1, 2, 4, 8, as the resizing test shows.
        matrix->setMatrixMode(mode);
        matrix->setMatrixSize(columns, rows);
        return matrix;
    }

    // Gives the tags in the order of the subviews, which is the order of the cells in the grid, so
    // a comparison checks both the tags and their places.
    static std::vector<int32_t> tagsOf(GNControlMatrix* matrix)
    {
        std::vector<int32_t> tags;
        GNList* cells = matrix->getSubviews();
        for (int32_t i = 0; cells && i < cells->getCount(); ++i)
            tags.push_back(static_cast<GNControl*>(cells->getObjectAtIndex(i))->getTag());
        return tags;
    }

    // The cell's action as a click sends it.
    static void click(GNControlMatrix* matrix, int32_t tag, int32_t value)
    {
        GNControl* cell = matrix->getControlWithTag(tag);
        // A fatal assertion returns from this helper only. The calling test goes on, and its later
        // expectations then fail as well.
        ASSERT_NE(cell, nullptr);
        // The value has to be in place before the action goes out, because the matrix answers to
        // the state the cell has by then: sending from tag 1 with value 0, after 1 and 4 were on,
        // leaves 4.
        cell->setIntValue(value);
        cell->sendAction();
    }
};

TEST_F(GNControlMatrixTest, CellsAreTaggedAndStackedInTheirGrid)
{
    struct Case {
        const char* what;
        float columns;
        float rows;
        int32_t mode;
        GNRect frame;
        // An empty list marks the case of thirty-three cells, whose tags are checked singly and
        // whose frames are not checked.
        std::vector<int32_t> tags;
        // The first and last frames together fix the cell size, the origin and the spacing. In the
        // check mode case cells are floor((100 - 3 x 7) / 4) = 19 high, so the fourth starts at 3
        // x (19 + 7) = 78.
        GNRect firstCell;
        GNRect lastCell;
    };
    const Case kCases[] = {
        // floor((191 - 7 x 7) / 8) = 17 high; the last row starts at 7 x 24.
        { "one column of eight", 1, 8, 0, { { 0, 0 }, { 120, 191 } }, { 0, 1, 2, 3, 4, 5, 6, 7 },
            { { 0, 0 }, { 120, 17 } }, { { 0, 168 }, { 120, 17 } } },
        // Row-major: the second cell is right of the first.
        { "two by two", 2, 2, 1, { { 0, 0 }, { 101, 51 } }, { 0, 1, 2, 3 }, { { 0, 0 }, { 50, 22 } },
            { { 51, 29 }, { 50, 22 } } },
        { "check mode tags bits", 1, 4, 2, { { 0, 0 }, { 50, 100 } }, { 1, 2, 4, 8 }, { { 0, 0 }, { 50, 19 } },
            { { 0, 78 }, { 50, 19 } } },
        // The bit wraps after 32 cells.
        { "thirty-three checks", 33, 1, 2, { { 0, 0 }, { 330, 20 } }, {}, {}, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNControlMatrix* matrix = matrixOf(c.columns, c.rows, c.mode, c.frame);
        std::vector<int32_t> tags = tagsOf(matrix);
        if (c.tags.empty()) {
            ASSERT_EQ(tags.size(), 33u);
            // Cell 31 has the top bit, which is a negative number in a signed 32-bit tag. Cell 32
            // starts again at 1 and so shares its tag with cell 0: beyond 32 cells a check mode
            // tag no longer names a single cell.
            EXPECT_EQ(tags[31], static_cast<int32_t>(0x80000000u));
            EXPECT_EQ(tags[32], 1);
            continue;
        }
        EXPECT_EQ(tags, c.tags);
        GNList* cells = matrix->getSubviews();
        GNRect first = static_cast<GNView*>(cells->getFirstObject())->getFrame();
        GNRect last = static_cast<GNView*>(cells->getLastObject())->getFrame();
        EXPECT_EQ(first, c.firstCell);
        EXPECT_EQ(last, c.lastCell);
        // Every cell is a copy of the prototype, sending to the matrix.
        auto* cell = static_cast<GNControl*>(cells->getFirstObject());
        // The prototype itself must stay out of the grid, otherwise changing a cell would change
        // the pattern for later ones.
        EXPECT_NE(cell, matrix->getPrototype());
        EXPECT_EQ(textOf(cell->getTitle()), "Cell");
        EXPECT_EQ(textOf(cell->getActionName()), "GNControlMatrixAction");
        EXPECT_EQ(cell->getNextResponder(), matrix);
    }
}

TEST_F(GNControlMatrixTest, ResizingAndSwitchingModeKeepValidTags)
{
    struct Case {
        const char* what;
        int32_t mode;
        float rows;
        std::vector<int32_t> tags;
    };
    // Each step starts from the matrix the previous one left.
    const Case kSteps[] = {
        { "four radio cells", 1, 4, { 0, 1, 2, 3 } },
        // Cells 1 and 2 keep their tags, which stay valid.
        { "check mode re-tags them", 2, 4, { 4, 1, 2, 8 } },
        { "back to radio", 1, 4, { 0, 1, 2, 3 } },
        { "growing to eight", 1, 8, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "shrinking drops the last two", 1, 6, { 0, 1, 2, 3, 4, 5 } },
        { "growing again makes the missing 6 and 7", 1, 8, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    // Built with the size and mode of the first step, which therefore checks that setting both
    // again changes no tag.
    GNControlMatrix* matrix = matrixOf(1, 4, 1, GNRect { { 0, 0 }, { 100, 200 } });
    // Kept for comparing addresses after all steps: cell 0 is re-tagged on the way but is never
    // among the cells dropped by shrinking.
    GNView* firstCell = static_cast<GNView*>(matrix->getSubviews()->getFirstObject());
    for (const Case& c : kSteps) {
        SCOPED_TRACE(c.what);
        // In the second step the tags 0, 1, 2, 3 meet the valid set 1, 2, 4, 8. Cells 1 and 2
        // already hold valid tags, so the free ones, 4 and 8, go to cells 0 and 3 in that order,
        // giving 4, 1, 2, 8.
        matrix->setMatrixMode(c.mode);
        matrix->setMatrixSize(1, c.rows);
        EXPECT_EQ(tagsOf(matrix), c.tags);
    }
    // The cells that stayed are the same objects.
    EXPECT_EQ(matrix->getSubviews()->getFirstObject(), firstCell);

    // A moved tag stays where it is valid; a cell with an invalid one gets
    // the tag nobody carries.
    GNList* cells = matrix->getSubviews();
    // With eight cells the valid tags are 0 to 7. Cell 2 gets 9, which is invalid, and cell 5
    // takes over 2, so nobody carries 5 any more.
    static_cast<GNControl*>(cells->getObjectAtIndex(2))->setTag(9);
    static_cast<GNControl*>(cells->getObjectAtIndex(5))->setTag(2);
    // Neither size nor mode changes here, so the test relies on this call to hand out tags. Cell 5
    // keeps its 2 and cell 2 receives the free 5.
    matrix->layoutControls();
    EXPECT_EQ(tagsOf(matrix), (std::vector<int32_t> { 0, 1, 5, 3, 4, 2, 6, 7 }));
}

TEST_F(GNControlMatrixTest, CellActionsMakeTheValueOrAreForwarded)
{
    struct Click {
        int32_t tag;
        int32_t cellValue;
    };
    struct Case {
        const char* what;
        int32_t mode;
        const char* actionName;
        std::vector<Click> clicks;
        int32_t value;
        std::vector<int32_t> cellValues;
        // In radio and check modes the matrix sends one action of its own for each click, with its
        // own tag 0. In forward mode the tag is that of the clicked cell.
        std::vector<std::string> performed;
    };
    const Case kCases[] = {
        { "radio: the clicked cell alone is on", 1, "choose", { { 3, 1 } }, 3, { 0, 0, 0, 1 }, { "choose 0" } },
        { "radio: a second click moves it", 1, "choose", { { 3, 1 }, { 1, 1 } }, 1, { 0, 1, 0, 0 },
            { "choose 0", "choose 0" } },
        { "check: 1 and 4 on give 5", 2, "toggle", { { 1, 1 }, { 4, 1 } }, 5, { 1, 0, 1, 0 },
            { "toggle 0", "toggle 0" } },
        { "check: switching 1 off again leaves 4", 2, "toggle", { { 1, 1 }, { 4, 1 }, { 1, 0 } }, 4,
            { 0, 0, 1, 0 }, { "toggle 0", "toggle 0", "toggle 0" } },
        // The cell's own action goes on under the matrix's name, cell as sender.
        { "forward: renamed, the cell's tag", 0, "cellChanged", { { 2, 1 } }, 0, { 0, 0, 1, 0 },
            { "cellChanged 2" } },
        { "forward without a name swallows it", 0, nullptr, { { 2, 1 } }, 0, { 0, 0, 1, 0 }, {} },
        { "an unknown mode does nothing", 5, "choose", { { 2, 1 } }, 0, { 0, 0, 1, 0 }, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Modes 0 and 5 start from a matrix built in radio mode, so their cells are tagged 0 to 3
        // and the click on tag 2 finds the third cell.
        GNControlMatrix* matrix = matrixOf(1, 4, c.mode == 2 ? 2 : 1, GNRect { { 0, 0 }, { 100, 100 } });
        matrix->setMatrixMode(c.mode);
        // A new recorder for each case, so the actions of one case do not show up in the next.
        ActionRecorder* recorder = ActionRecorder::create();
        if (c.actionName)
            matrix->setActionName(str(c.actionName));
        matrix->setResponder(recorder);
        for (const Click& click : c.clicks)
            GNControlMatrixTest::click(matrix, click.tag, click.cellValue);
        // In forward mode and in the unknown mode the matrix's own value stays 0 although the
        // clicked cell keeps its 1.
        EXPECT_EQ(matrix->getIntValue(), c.value);
        EXPECT_EQ(valuesOf(matrix->getSubviews()), c.cellValues);
        EXPECT_EQ(recorder->performed, c.performed);
        matrix->setResponder(nullptr);
    }
}

TEST_F(GNControlMatrixTest, ValuesSetTheCellsInRadioAndCheckModesOnly)
{
    struct Case {
        const char* what;
        int32_t mode;
        GNObject* value;
        int32_t stored;
        std::vector<int32_t> cellValues;
    };
    // The table is a local array and not static, so its number and string objects are made when
    // the test body runs, after the fixture has been set up.
    const Case kCases[] = {
        { "radio: the cell with the tag", 1, GNNumber::createWithInt(2), 2, { 0, 0, 1, 0 } },
        { "radio: a tag no cell has", 1, GNNumber::createWithInt(9), 9, { 0, 0, 0, 0 } },
        { "check: every cell sharing a bit", 2, GNNumber::createWithInt(0b1010), 10, { 0, 1, 0, 1 } },
        { "forward mode ignores values", 0, GNNumber::createWithInt(2), 0, { 0, 0, 0, 0 } },
        { "a text is ignored", 1, str("2"), 0, { 0, 0, 0, 0 } },
        { "null is ignored", 1, nullptr, 0, { 0, 0, 0, 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNControlMatrix* matrix = matrixOf(1, 4, c.mode, GNRect { { 0, 0 }, { 100, 100 } });
        // Radio mode looks for an equal tag and stores the number even when there is none, as with
        // 9. Check mode tests bits: 10 is 2 + 8, so of the tags 1, 2, 4, 8 the second and fourth
        // cells come on.
        matrix->setObjectValue(c.value);
        EXPECT_EQ(matrix->getIntValue(), c.stored);
        // The object value is a number in every case, also after a text or null was refused, when
        // it holds 0.
        auto* boxed = dynamic_cast<GNNumber*>(matrix->getObjectValue());
        ASSERT_NE(boxed, nullptr);
        EXPECT_EQ(boxed->getIntValue(), c.stored);
        EXPECT_EQ(valuesOf(matrix->getSubviews()), c.cellValues);
    }
}

TEST_F(GNControlMatrixTest, EditorOperationsByName)
{
    // 1 x 4 on a 100-high matrix with spacing 4 has cells 22 high: 1 x 8
    // keeps them, (8 - 1) x 4 + 8 x 22 = 204.
    GNControlMatrix* matrix = matrixOf(1, 4, 0, GNRect { { 0, 0 }, { 60, 100 } });
    // The expected height rests on this spacing. With the helper's 7 the cells would be 19 high,
    // and eight rows would need 7 x 7 + 8 x 19 = 201 instead of 204.
    matrix->setIntercellSpacing(0, 4);
    GNInvocationArguments slots;
    ASSERT_TRUE(slots.setSignature("vP", nullptr));  // a size travels in a point's slot
    GNPoint size { 1, 8 };
    slots.setValueBytes(1, &size);
    // The flag only tells that the name was known and dispatched; what the operation did is
    // checked on the frame, the size and the cells below.
    EXPECT_TRUE(matrix->performSelectorWithArguments("_editMatrixSize", &slots).handled);
    EXPECT_EQ(matrix->getFrame().size.height, 204);
    EXPECT_EQ(matrix->getFrame().size.width, 60);
    EXPECT_EQ(matrix->getMatrixSize(), (GNSize { 1, 8 }));
    // The eighth row starts after seven cells and seven gaps: 7 x (22 + 4) = 182.
    EXPECT_EQ(static_cast<GNView*>(matrix->getSubviews()->getLastObject())->getFrame(),
        (GNRect { { 0, 182 }, { 60, 22 } }));

    // A new prototype rebuilds the cells; their values come back.
    matrix->setMatrixSize(1, 3);
    // This alone leaves the three label cells where they are. It is takeAttributesFromPrototype
    // below that replaces them by copies of the text field.
    matrix->setPrototype(GNTextField::create());
    GNList* cells = matrix->getSubviews();
    // Two different titles with an untouched cell between them, so values that return to the wrong
    // cell are noticed.
    static_cast<GNControl*>(cells->getObjectAtIndex(0))->setTitle(str("first"));
    static_cast<GNControl*>(cells->getObjectAtIndex(2))->setTitle(str("third"));
    GNControl* old = static_cast<GNControl*>(cells->getObjectAtIndex(0));
    // Keeps the old cell alive through the rebuild. If it were freed, a new cell could be given
    // the same address and the comparison below would mean nothing.
    old->retain();
    EXPECT_TRUE(matrix->performSelectorWithArguments("takeAttributesFromPrototype", nullptr).handled);
    // The list is asked for again, since the rebuild put other cells into the matrix and the
    // earlier pointer may no longer be the current list.
    cells = matrix->getSubviews();
    ASSERT_EQ(cells->getCount(), 3);
    EXPECT_NE(cells->getObjectAtIndex(0), old);
    old->release();
    EXPECT_EQ(textOf(static_cast<GNControl*>(cells->getObjectAtIndex(0))->getTitle()), "first");
    EXPECT_EQ(textOf(static_cast<GNControl*>(cells->getObjectAtIndex(2))->getTitle()), "third");
    EXPECT_EQ(tagsOf(matrix), (std::vector<int32_t> { 0, 1, 2 }));
}

TEST_F(GNControlMatrixTest, RoundTripsThroughAKeyValueArchive)
{
    // What an interface definition holds: size, spacing, mode, prototype and
    // the cells themselves.
    GNControlMatrix* matrix = matrixOf(2, 2, 2, GNRect { { 0, 0 }, { 101, 51 } });
    // Differs from the helper's 1 and 7 so that the decoded spacing can be told from the one every
    // matrix here starts with.
    matrix->setIntercellSpacing(3, 5);
    // 6 is 2 + 4, so the cells tagged 2 and 4 come on and the decoded cells must read 0, 1, 1, 0.
    matrix->setIntValue(6);
    auto* decoded = dynamic_cast<GNControlMatrix*>(keyValueUnarchivedGraph(keyValueArchivedGraph(matrix),
        { "GNControlMatrix", "GNLabel", "GNList", "GNString" }));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getMatrixSize(), (GNSize { 2, 2 }));
    EXPECT_EQ(decoded->getIntercellSpacing(), (GNSize { 3, 5 }));
    EXPECT_EQ(decoded->getMatrixMode(), 2);
    EXPECT_EQ(decoded->getIntValue(), 6);
    ASSERT_NE(dynamic_cast<GNLabel*>(decoded->getPrototype()), nullptr);
    EXPECT_EQ(tagsOf(decoded), (std::vector<int32_t> { 1, 2, 4, 8 }));
    EXPECT_EQ(valuesOf(decoded->getSubviews()), (std::vector<int32_t> { 0, 1, 1, 0 }));
}

TEST_F(GNControlMatrixTest, RefusesAMissingPrototype)
{
    GNControlMatrix* matrix = GNControlMatrix::create();
    // The exception is caught by raisedBy() and handed back as a name and a reason, so the test
    // can go on to check that the matrix kept its prototype and its cell.
    Raised raised = raisedBy([&] { matrix->setPrototype(nullptr); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find(": value."), std::string::npos);
    // The default prototype is a text field: one 100 x 100 cell.
    EXPECT_NE(dynamic_cast<GNTextField*>(matrix->getPrototype()), nullptr);
    EXPECT_EQ(tagsOf(matrix), (std::vector<int32_t> { 0 }));
}

TEST_F(GNControlMatrixTest, EnablingReachesEveryCell)
{
    GNControlMatrix* matrix = matrixOf(2, 2, 1, GNRect { { 0, 0 }, { 100, 100 } });
    // Disabling comes first: a check of true alone would also pass on cells that were enabled all
    // along.
    for (bool flag : { false, true }) {
        matrix->setEnabled(flag);
        GNList* cells = matrix->getSubviews();
        for (int32_t i = 0; i < cells->getCount(); ++i)
            EXPECT_EQ(static_cast<GNControl*>(cells->getObjectAtIndex(i))->isEnabled(), flag);
    }
}

// --- The matrix controller ------------------------------------------------------------------

class GNMatrixControllerTest : public PoolTest {
protected:
    void SetUp() override
    {
        // The base class is set up before any object is made, and TearDown() mirrors this by
        // calling it last.
        PoolTest::SetUp();
        group = GNMatrixController::create();
        recorder = ActionRecorder::create();
        for (int i = 0; i < 3; ++i) {
            GNRadioButton* button = GNRadioButton::create();
            // Tags 10 to 12 differ from the indexes 0 to 2, so a test can tell whether a tag or an
            // index was used.
            button->setTag(10 + i);
            // Disabled on purpose: the first test expects the buttons enabled, which shows that
            // joining the group does it.
            button->setEnabled(false);
            group->addControl(button);
        }
    }

    void TearDown() override
    {
        // The controls answer to the group, the group to the recorder.
        group->disconnect();
        PoolTest::TearDown();
    }

    GNControl* controlAt(int32_t index) { return static_cast<GNControl*>(group->getControls()->getObjectAtIndex(index)); }

    GNMatrixController* group = nullptr;
    ActionRecorder* recorder = nullptr;
};

TEST_F(GNMatrixControllerTest, GatheredControlsSendToTheGroup)
{
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(textOf(controlAt(i)->getActionName()), "GNControlDidAct");
        EXPECT_EQ(controlAt(i)->getResponder(), group);
        EXPECT_TRUE(controlAt(i)->isEnabled());
    }
    GNSwitchButton* first = GNSwitchButton::create();
    // Inserting at the front moves the three radio buttons up by one, and the group now holds the
    // four controls counted in the view below.
    group->insertControlAtIndex(first, 0);
    EXPECT_EQ(controlAt(0), first);

    // Into a view and out again.
    GNView* view = GNView::create();
    group->addControlsToView(view);
    EXPECT_EQ(view->getSubviews()->getCount(), 4);
    // Adding a second time must not put the controls into the view twice, so the count stays 4.
    group->addControlsToView(view);
    EXPECT_EQ(view->getSubviews()->getCount(), 4);
    group->removeControlsFromSuperviews();
    // A view without subviews may answer with null instead of an empty list; both count as 0.
    EXPECT_EQ(view->getSubviews() ? view->getSubviews()->getCount() : 0, 0);
}

TEST_F(GNMatrixControllerTest, SelectionByIndexAndByValue)
{
    struct Case {
        const char* what;
        GNObject* value;
        std::vector<int32_t> values;
        int32_t selected;
        bool logged;
    };
    // The rows run in sequence on the same group. The refused text in the last one is expected to
    // leave the -1 values that null set before it.
    const Case kCases[] = {
        { "a number selects its index", GNNumber::createWithInt(1), { 0, 1, 0 }, 1, false },
        { "another index moves it", GNNumber::createWithInt(2), { 0, 0, 1 }, 2, false },
        // Every control at -1 counts as on: the first is the selected one.
        { "-1 chooses none", GNNumber::createWithInt(-1), { -1, -1, -1 }, 0, false },
        { "null chooses none", nullptr, { -1, -1, -1 }, 0, false },
        { "a text is refused and changes nothing", str("1"), { -1, -1, -1 }, 0, true },
    };
    LogCapture log;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so a logged line is credited to the value that caused it.
        log.clear();
        group->setObjectValue(c.value);
        EXPECT_EQ(valuesOf(group->getControls()), c.values);
        EXPECT_EQ(group->getSelectedIndex(), c.selected);
        EXPECT_EQ(log.contains("GNMatrixController::setObjectValue(): Not a number !"), c.logged);
    }

    struct Refused {
        int32_t index;
        const char* condition;
    };
    // With three controls the valid range is -1 to 2, and these two indexes lie just outside
    // either end. The condition is searched for character by character in the reason, spacing
    // included.
    for (Refused r : { Refused { -2, "selectedRow >= -1" }, Refused { 3, "selectedRow<_controls->getCount()" } }) {
        SCOPED_TRACE(r.index);
        Raised raised = raisedBy([&] { group->selectControlAtIndex(r.index); });
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(r.condition), std::string::npos);
    }
}

TEST_F(GNMatrixControllerTest, AnActionSelectsItsControlAndGoesOnUnderTheGroupsName)
{
    struct Case {
        const char* what;
        const char* groupAction;
        bool responder;
        std::vector<std::string> performed;
    };
    const Case kCases[] = {
        { "name and responder: handed on", "pickMode", true, { "pickMode 11" } },
        { "no name: selected only", nullptr, true, {} },
        { "no responder: selected only", "pickMode", false, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The recorder is shared by the cases, so what the previous one recorded has to go first.
        recorder->performed.clear();
        group->setActionName(c.groupAction ? str(c.groupAction) : nullptr);
        group->setResponder(c.responder ? recorder : nullptr);
        // Control 1 has tag 11, and the recorded "pickMode 11" shows that the group puts its own
        // name on the action but leaves the control as the sender. The selection moves even when
        // nothing is handed on.
        controlAt(1)->sendAction();
        EXPECT_EQ(valuesOf(group->getControls()), (std::vector<int32_t> { 0, 1, 0 }));
        EXPECT_EQ(recorder->performed, c.performed);
        EXPECT_EQ(group->getNextResponder(), c.responder ? recorder : nullptr);
    }

    // Other actions are dropped, not passed on.
    recorder->performed.clear();
    group->performAction(GNAction::createWithName(str("somethingElse")));
    EXPECT_TRUE(recorder->performed.empty());

    // TearDown() calls this once more, so disconnecting must stay harmless on a group that is
    // already disconnected.
    group->disconnect();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(controlAt(i)->getResponder(), nullptr);
    EXPECT_EQ(group->getResponder(), nullptr);
}
