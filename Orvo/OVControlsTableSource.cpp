/*
 * Supplies a table with generated rows and handles editing, sorting, selection and row moves. The
 * takes stay where initObject put them; _order maps each visible row to an index into them, and
 * reading, writing, sorting and moving all go through that map. Columns are told apart by their
 * titles, so the titles set in attachToTable must match those compared in the value methods and in
 * the sort. Sorting and moving change only _order and then reload the table.
 */
#include "Orvo/OVControlsTableSource.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNComboBoxDataField.h"
#include "GNUserInterface/GNTableBoolDataField.h"
#include "GNUserInterface/GNTableColumn.h"

#include <algorithm>
#include <numeric>

GN_DEFINE_CLASS(OVControlsTableSource, GNObject) { }

namespace {

// Take::mode is an index into this list, and getModeTitles offers the titles in the same order.
const char* const kModes[] = { "Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian" };
constexpr int32_t kModeCount = 7;

const char* const kNames[] = { "Verse", "Chorus", "Bridge", "Intro", "Outro", "Riff", "Fill", "Break", "Hook",
    "Pad", "Lead", "Bass", "Groove", "Swell", "Tag", "Drop" };

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// An empty string stands for a missing column or title; it matches none of the compared titles, so
// the value methods then do nothing.
std::string titleOf(GNTableColumn* column)
{
    GNString* title = column ? column->getTitle() : nullptr;
    return title ? title->getUTF8String() : std::string();
}

// The cell that draws and changes the values of a column that is not sorted:
// a check box for "On", a combo box that chooses one mode for "Mode".
GNControl* makeCellOfColumn(const std::string& title)
{
    if (title != "Mode")
        return GNTableBoolDataField::create();
    GNComboBoxDataField* cell = GNComboBoxDataField::create();
    cell->setMode(GNComboBox::ModeSingle);
    cell->setItemTitles(OVControlsTableSource::getModeTitles());
    return cell;
}

} // namespace

void OVControlsTableSource::initObject()
{
    GNObject::initObject();
    _takes.reserve(kRowCount);
    for (int32_t i = 0; i < kRowCount; ++i) {
        // A fixed scramble, so that every column sorts differently.
        std::string name = kNames[(i * 7) % 16];
        name += " ";
        name += std::to_string((i * 37) % 101);
        // The second row (i = 1) becomes take 2, "Break 37", length 7919, off, mode 3 (Lydian).
        // The remainder keeps the mode inside kModes, and every third take starts switched on.
        _takes.push_back({ i + 1, name, (i * 7919) % 10007, i % 3 == 0 ? 1 : 0, (i * 3) % kModeCount });
    }
    _order.resize(kRowCount);
    // Starts as the identity, so row n shows take n until the table is sorted or rows are moved.
    std::iota(_order.begin(), _order.end(), 0);
}

GNList* OVControlsTableSource::getModeTitles()
{
    GNList* titles = GNList::create();
    for (const char* mode : kModes)
        titles->addObject(str(mode));
    return titles;
}

void OVControlsTableSource::attachToTable(GNTableView* table)
{
    if (!table)
        return;
    table->setDataSource(this);
    table->setDelegate(this);
    table->setMultipleSelectionAllowed(true);
    table->setColumnReorderingAllowed(true);
    table->setRowReorderingAllowed(true);
    table->setAssciiExportEnabled(true);
    struct ColumnLayout {
        const char* title;
        float width;
        bool editable;
        bool sortable;
    };
    for (ColumnLayout layout : { ColumnLayout { "Take", 50, false, true }, { "Name", 100, true, true },
             { "Length", 70, false, true }, { "On", 36, false, false }, { "Mode", 70, false, false } }) {
        GNTableColumn* column = GNTableColumn::create();
        column->setTitle(str(layout.title));
        column->setIdentifier(str(layout.title));
        column->setWidth(layout.width);
        column->setEditable(layout.editable);
        column->setSortingAllowed(layout.sortable);
        // The columns that cannot be sorted are exactly those with a cell of their own, "On" and
        // "Mode", so one flag decides both.
        if (!layout.sortable) {
            column->setDataPrototype(makeCellOfColumn(layout.title));
            column->setDataPrototypeTracksMouseDown(true);
        }
        table->addTableColumn(column);
    }
    table->setShowsHeaderView(true);
    table->sizeColumnsToFit();
    // Comes last, when the data source and all columns are in place.
    table->reloadData();
}

int32_t OVControlsTableSource::getNumberOfRows(GNTableView*)
{
    return kRowCount;
}

GNObject* OVControlsTableSource::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    if (row < 0 || row >= kRowCount)
        return nullptr;
    // The row is a position on screen; _order turns it into the index of the take. Using the row
    // directly would show the wrong take after a sort or a move.
    const Take& take = _takes[static_cast<size_t>(_order[static_cast<size_t>(row)])];
    std::string title = titleOf(column);
    if (title == "Take")
        return GNString::createWithFormat("%d", take.number);
    if (title == "Name")
        return GNString::createWithCString(take.name.c_str());
    // The length counts hundredths of a second: 7919 shows as "79.19 s", and the two-digit padding
    // makes 205 "2.05 s" rather than "2.5 s".
    if (title == "Length")
        return GNString::createWithFormat("%d.%02d s", take.length / 100, take.length % 100);
    // Handed over as a number for the check box cell, whereas the other columns deliver text.
    if (title == "On")
        return GNNumber::createWithInt(take.on);
    if (title == "Mode")
        return str(kModes[take.mode]);
    return nullptr;
}

void OVControlsTableSource::setObjectValue(GNTableView*, GNObject* value, int32_t row, GNTableColumn* column)
{
    if (row < 0 || row >= kRowCount || !value)
        return;
    Take& take = _takes[static_cast<size_t>(_order[static_cast<size_t>(row)])];
    std::string title = titleOf(column);
    if (title == "Name") {
        // A value of another class leaves the take unchanged; the log line then reports the old
        // name. "On" below works the same way.
        if (auto* text = dynamic_cast<GNString*>(value))
            take.name = text->getUTF8String();
        GNLog("Controls: Table: row %d Name = %s", row, take.name.c_str());
    } else if (title == "On") {
        if (auto* number = dynamic_cast<GNNumber*>(value))
            take.on = number->getIntValue();
        GNLog("Controls: Table: row %d On = %d", row, take.on);
    } else if (title == "Mode") {
        auto* text = dynamic_cast<GNString*>(value);
        // The title is translated back into its index. Text that matches no mode, or a value that
        // is not text, keeps the previous mode.
        for (int32_t i = 0; text && i < kModeCount; ++i)
            if (text->isEqualToCString(kModes[i]))
                take.mode = i;
        GNLog("Controls: Table: row %d Mode = %s", row, kModes[take.mode]);
    }
}

void OVControlsTableSource::tableViewColumnsDidChange(GNTableView* table)
{
    // The first column marked as sorting is the key; any further ones are ignored.
    GNTableColumn* key = nullptr;
    for (int32_t i = 0; i < table->getNumberOfColumns() && !key; ++i)
        if (table->getColumnAtIndex(i)->isSorting())
            key = table->getColumnAtIndex(i);
    // Starting again from the identity makes the result independent of earlier sorts, and also
    // discards rows moved by hand. Without a sorting column this is the final order, by take
    // number.
    std::iota(_order.begin(), _order.end(), 0);
    if (key) {
        std::string title = titleOf(key);
        // Odd direction values mean descending, even ones ascending.
        bool descending = key->getSortOrderDirection() % 2 == 1;
        auto before = [this, &title](int32_t a, int32_t b) {
            const Take& x = _takes[static_cast<size_t>(a)];
            const Take& y = _takes[static_cast<size_t>(b)];
            if (title == "Name")
                return x.name < y.name;
            if (title == "Length")
                return x.length < y.length;
            // Serves "Take" and is the fallback for any title not named above.
            return x.number < y.number;
        };
        // Stability keeps takes with equal keys in take order. The reversal for a descending sort
        // turns those round too: if takes 3 and 9 share a name, 3 comes first ascending and 9
        // first descending.
        std::stable_sort(_order.begin(), _order.end(), before);
        if (descending)
            std::reverse(_order.begin(), _order.end());
        GNLog("Controls: Table: sorted by %s %s", title.c_str(), descending ? "descending" : "ascending");
    }
    table->reloadData();
}

void OVControlsTableSource::tableViewSelectionDidChange(GNTableView* table)
{
    GNStorage* rows = table->getSelectedRows();
    std::string listed;
    // Only the first 20 rows are listed, which keeps the log line short when many are selected.
    for (int32_t i = 0; i < rows->getCount() && i < 20; ++i) {
        listed += " ";
        listed += std::to_string(*static_cast<int32_t*>(rows->getElementAtIndex(i)));
    }
    GNLog("Controls: Table: rows%s selected", listed.c_str());
}

bool OVControlsTableSource::moveRowsToIndex(GNTableView* table, GNStorage* rows, int32_t index)
{
    std::vector<int32_t> moved;
    // Marks the rows that are leaving. It makes a row listed twice count once, and below it
    // separates the rows that stay.
    std::vector<bool> taken(_order.size(), false);
    std::string listed;
    for (int32_t i = 0; i < rows->getCount(); ++i) {
        int32_t row = *static_cast<int32_t*>(rows->getElementAtIndex(i));
        if (row < 0 || static_cast<size_t>(row) >= _order.size() || taken[static_cast<size_t>(row)])
            continue;
        taken[static_cast<size_t>(row)] = true;
        moved.push_back(_order[static_cast<size_t>(row)]);
        listed += " " + std::to_string(row);
    }
    // With no valid row in the list, the order is left alone and the table is not reloaded.
    if (moved.empty())
        return false;
    std::vector<int32_t> rest;
    for (size_t row = 0; row < _order.size(); ++row)
        if (!taken[row])
            rest.push_back(_order[row]);
    // The index counts the rows that stay.
    auto at = static_cast<size_t>(std::clamp(index, 0, static_cast<int32_t>(rest.size())));
    // The moved rows go in as one block, in the order they were listed. Moving rows 1 and 3 of 0 1
    // 2 3 4 to index 2 leaves 0 2 4 and gives 0 2 1 3 4. The clamp turns a negative index into the
    // top and one that is too large into the end.
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
    _order.swap(rest);
    GNLog("Controls: Table: rows%s moved to %d", listed.c_str(), static_cast<int32_t>(at));
    table->reloadData();
    return true;
}
