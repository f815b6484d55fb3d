/*
 * Clicks the arrow of a combo-box cell in a table, picks from its menu by keyboard and checks what
 * reaches the table's source. One cell object serves the whole column as its prototype, and each
 * case queues its keys before the click, because the checks run as soon as dispatchPending has
 * handled both.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "tests/GNUserInterface/TableFixture.h"
#include "tests/GNUserInterface/TimerSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The table of the fixture with its column "B" (x 100 to 150) drawn and
// edited by a combo-box cell of the modes Dorian, Lydian and Phrygian.
class GNComboBoxDataFieldTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        cell = GNComboBoxDataField::create();
        cell->setMode(GNComboBox::ModeSingle);
        cell->setItemTitles(GNList::createWithObjects(str("Dorian"), str("Lydian"), str("Phrygian")));
        GNTableColumn* column = table->getColumnAtIndex(1);
        column->setDataPrototype(cell);
        column->setDataPrototypeTracksMouseDown(true);
        load(3);
    }

    GNComboBoxDataField* cell = nullptr;
};

} // namespace

TEST_F(GNComboBoxDataFieldTest, AClickOnACellsArrowChoosesFromItsMenuAndWritesTheChoice)
{
    struct Case {
        int32_t row;
        std::vector<uint64_t> keys;
        std::vector<std::pair<int32_t, std::string>> given;  // the last write
    };
    // The first Down lands on the first title, so two Downs and Return choose Lydian, and a single
    // Down chooses Dorian.
    const Case cases[] = {
        { 1, { PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }, { { 1, "Lydian" } } },
        { 2, { PlatformKeyDown, PlatformKeyReturn }, { { 2, "Dorian" } } },
        // Escape closes the menu with nothing chosen: the cell keeps its value.
        { 0, { PlatformKeyEscape }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Writes pile up across cases; without this the Escape case, which expects none, would see
        // the write to row 2.
        source->given.clear();
        TimerSteps steps;
        steps.run({ [this, &c] {
            for (uint64_t code : c.keys) {
                display->pressKey(code, code == PlatformKeyReturn ? 13 : code == PlatformKeyEscape ? 27 : 0);
                display->releaseKey(code);
            }
        } });
        // x 146 is 4 short of the right edge of column "B", where the arrow is.
        pointAtRow(c.row, 146);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
        // Emptiness is compared first because back() on an empty list is undefined.
        ASSERT_EQ(source->given.empty(), c.given.empty());
        if (!c.given.empty())
            EXPECT_EQ(source->given.back(), c.given.back());
        EXPECT_EQ(table->getSelectedRow(), c.row);
        EXPECT_EQ(table->getSubviews() ? table->getSubviews()->getCount() : 0, 0) << "the live copy is gone";
    }
}
