/*
 * Keeps a list of snapshots of per-class instance figures and draws the shown one as rows of
 * names, bars and numbers. updateStatistics refills the last snapshot through fillSnapshot, which
 * asks gCountsReader about each registered class; getShownRecords then copies, subtracts and sorts
 * the records, and drawRect paints the rows that fall into the rectangle. Each drawing rebuilds
 * _drawnClasses, into which the mouse handlers index to set the selection. takeSnapshot only
 * appends an empty snapshot, so updateStatistics has to run before that one has rows. The sort
 * order and the choice of figures are globals whose setters request no redraw; the caller has to
 * do that.
 */
#include "GNUserInterface/GNAllocationMonitorView.h"

#include "GNFoundation/GNByteFormatter.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAllocationClassCtrl.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GN_DEFINE_CLASS(GNAllocationMonitorView, GNView) { }

namespace {

// Row k starts at 13 + 12 * k, so row 3 runs from 49 to 61. drawRect, drawRow and getClassAtPoint
// share these values and must go on agreeing on them.
constexpr float kRowHeight = 12;
constexpr float kFirstRowTop = 13;
constexpr float kBarsLeft = 250;
// A bar longer than this leaves no room for its figures to its right.
constexpr int32_t kLongestBarBesideText = 75;

// Shared by every monitor view of the program.
int32_t gSortMode = GNAllocationMonitorView::SortByCurrent;
// When both flags are set, bytes win over totals in the heading, the bars and the text of the
// figures.
bool gShowsTotal = false;
bool gShowsBytes = false;
bool gUpdatesAutomatically = false;
GNByteFormatter* gByteFormatter = nullptr;  // made on the first drawing, kept

GNClassAllocationCounts foundationCounts(GNClassDescription*)
{
    // Object statistics are off in this system: the foundation counts
    // nothing, so every figure reads zero.
    return {};
}

// Not null at any time, since the setter puts foundationCounts back for a null reader;
// fillSnapshot calls it without a check.
GNAllocationMonitorView::CountsReader gCountsReader = &foundationCounts;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Gives an empty string instead of null, because the results go straight into strcmp and into
// string creation.
const char* nameOf(GNClassDescription* description)
{
    GNString* name = description ? description->getClassname() : nullptr;
    return name ? name->getCString() : "";
}

// Records are copied in: a storage refers to its elements unless told not to.
GNStorage* createSnapshotStorage()
{
    GNStorage* snapshot = GNStorage::create();
    snapshot->setRefersToElements(false);
    snapshot->setElementSize(sizeof(GNAllocationRecord));
    return snapshot;
}

// Copies the records out, so that getShownRecords can subtract and sort without changing the
// stored snapshot. A null snapshot gives no records.
std::vector<GNAllocationRecord> recordsOf(GNStorage* snapshot)
{
    std::vector<GNAllocationRecord> records;
    for (int32_t i = 0; snapshot && i < snapshot->getCount(); ++i)
        records.push_back(*static_cast<GNAllocationRecord*>(snapshot->getElementAtIndex(i)));
    return records;
}

// The bar whose end the figures are drawn beside, in the mode's unit.
int32_t longBarOf(const GNAllocationRecord& record)
{
    // Bytes are drawn at 16 to the unit with integer division: 1600 bytes make a bar of 100, and
    // 15 bytes make none. drawRow scales its byte bars the same way.
    if (gShowsBytes)
        return record.allBytes / 16;
    return gShowsTotal ? record.total : record.current;
}

void fillWithColor(GNGraphicsContext* context, float red, float green, float blue, float x, float y, float width,
    float height)
{
    context->setColor(GNColor::getColorWithRGB(red, green, blue));
    context->fillRect(x, y, width, height);
}

void drawText(GNGraphicsContext* context, GNString* text, float red, float green, float blue, float x, float y)
{
    context->setColor(GNColor::getColorWithRGB(red, green, blue));
    context->drawStringAtPoint(text, x, y);
}

} // namespace

GNAllocationMonitorView::GNAllocationMonitorView() = default;
GNAllocationMonitorView::~GNAllocationMonitorView() = default;

// The list has to exist before takeSnapshot adds to it. The view so begins with one empty snapshot
// at index 0, which is the one shown by default and the one updateStatistics fills.
void GNAllocationMonitorView::initObject()
{
    GNView::initObject();
    _snapshots = GNList::create();
    takeSnapshot();
}

void GNAllocationMonitorView::releaseObjects()
{
    _snapshots.reset();
    _drawnClasses.clear();
    GNView::releaseObjects();
}

// The value is not checked: a mode outside the enumeration sorts by current count, through the
// default case in getShownRecords.
void GNAllocationMonitorView::setSortMode(int32_t mode)
{
    gSortMode = mode;
}

int32_t GNAllocationMonitorView::getSortMode()
{
    return gSortMode;
}

void GNAllocationMonitorView::setShowsTotal(bool flag)
{
    gShowsTotal = flag;
}

bool GNAllocationMonitorView::showsTotal()
{
    return gShowsTotal;
}

void GNAllocationMonitorView::setShowsBytes(bool flag)
{
    gShowsBytes = flag;
}

bool GNAllocationMonitorView::showsBytes()
{
    return gShowsBytes;
}

void GNAllocationMonitorView::setUpdatesAutomatically(bool flag)
{
    if (flag)
        GNLog("GNAllocationMonitorView::setUpdatesAutomatically(YES) is not supported anymore.");
    // The flag still has an effect after the message: handleNotification updates the statistics
    // while it is set.
    gUpdatesAutomatically = flag;
}

bool GNAllocationMonitorView::updatesAutomatically()
{
    return gUpdatesAutomatically;
}

void GNAllocationMonitorView::setCountsReaderForTesting(CountsReader reader)
{
    gCountsReader = reader ? reader : &foundationCounts;
}

void GNAllocationMonitorView::setShowsDifference(bool flag)
{
    _showsDifference = flag;
    setNeedsDisplay();
}

// Takes the index unchecked; getShownRecords returns no rows while it lies outside the list, so
// the view is then drawn with its heading alone.
void GNAllocationMonitorView::showSnapshot(int32_t index)
{
    _shownSnapshot = index;
    setNeedsDisplay();
}

GNStorage* GNAllocationMonitorView::getSnapshotAtIndex(int32_t index)
{
    if (!_snapshots || index < 0 || index >= _snapshots->getCount())
        return nullptr;
    return static_cast<GNStorage*>(_snapshots->getObjectAtIndex(index));
}

int32_t GNAllocationMonitorView::getSnapshotCount()
{
    return _snapshots ? _snapshots->getCount() : 0;
}

// The new snapshot becomes the last one, so later updates go into it and the one before keeps its
// figures for comparison. The shown index stays where it was.
void GNAllocationMonitorView::takeSnapshot()
{
    _snapshots->addObject(createSnapshotStorage());
    setNeedsDisplay();
}

GNStorage* GNAllocationMonitorView::fillSnapshot(GNStorage* storage)
{
    if (!storage)
        storage = createSnapshotStorage();
    // Emptying first makes a refill replace the old figures; without it updateStatistics would add
    // a second row per class each time.
    storage->removeAllElements();
    GNList* classes = getRegisteredClassDescriptions();
    int32_t count = classes ? classes->getCount() : 0;
    storage->setCapacity(count);
    for (int32_t i = 0; i < count; ++i) {
        auto* description = static_cast<GNClassDescription*>(classes->getObjectAtIndex(i));
        GNClassAllocationCounts counts = gCountsReader(description);
        GNAllocationRecord record {};
        record.classDescription = description;
        // With 10 made, 4 freed, an instance size of 32 and 100 extra bytes, the record reads
        // current 6, total 10, currentBytes 192 and allBytes 292.
        record.current = counts.made - counts.freed;
        record.total = counts.made;
        record.currentBytes = description->getInstanceSize() * record.current;
        record.allBytes = record.currentBytes + counts.extraBytes;
        // The record is a local of this pass, so the storage must copy it. A storage handed in by
        // a caller has to be set up like those of createSnapshotStorage, with the same element
        // size and not referring to its elements.
        storage->addElement(&record);
    }
    return storage;
}

void GNAllocationMonitorView::updateStatistics()
{
    GNStorage* snapshot = fillSnapshot(static_cast<GNStorage*>(_snapshots->getLastObject()));
    float height = static_cast<float>(snapshot->getCount()) * kRowHeight;
    GNRect frame = getFrame();
    // Once the frame is 5000 wide it is resized only when the rows need more height, so a smaller
    // number of classes does not shrink it.
    if (frame.size.width < 5000 || height > frame.size.height)
        setFrameSize(5000, height);
    setNeedsDisplay();
}

std::vector<GNAllocationRecord> GNAllocationMonitorView::getShownRecords()
{
    int32_t count = getSnapshotCount();
    if (_shownSnapshot < 0 || _shownSnapshot >= count)
        return {};
    std::vector<GNAllocationRecord> records = recordsOf(static_cast<GNStorage*>(_snapshots->getObjectAtIndex(_shownSnapshot)));
    // Classes are matched by description, not by position. One that is missing from the earlier
    // snapshot keeps its full figures, and so does every class of snapshot 0, which has none
    // before it.
    if (_showsDifference) {
        std::vector<GNAllocationRecord> before;
        if (_shownSnapshot >= 1)
            before = recordsOf(static_cast<GNStorage*>(_snapshots->getObjectAtIndex(_shownSnapshot - 1)));
        std::vector<GNAllocationRecord> differences;
        for (GNAllocationRecord record : records) {
            auto earlier = std::find_if(before.begin(), before.end(), [&record](const GNAllocationRecord& other) {
                return other.classDescription == record.classDescription;
            });
            if (earlier != before.end()) {
                record.current -= earlier->current;
                record.total -= earlier->total;
                record.currentBytes -= earlier->currentBytes;
                record.allBytes -= earlier->allBytes;
            }
            // Only a change in the current count earns a row. A class with 5 objects made and 5
            // freed since the earlier snapshot has a total of 5 but a current of 0, and is left
            // out; a negative difference stays.
            if (record.current != 0)
                differences.push_back(record);
        }
        records = differences;
    }
    // Builds a comparison for the chosen field, largest first. It must stay a strict comparison,
    // as std::sort requires; rows with equal figures come in no fixed order.
    auto byFigure = [](int32_t GNAllocationRecord::*figure) {
        return [figure](const GNAllocationRecord& a, const GNAllocationRecord& b) { return a.*figure > b.*figure; };
    };
    switch (gSortMode) {
    case SortByTotal:
        std::sort(records.begin(), records.end(), byFigure(&GNAllocationRecord::total));
        break;
    case SortByBytes:
        std::sort(records.begin(), records.end(), byFigure(&GNAllocationRecord::allBytes));
        break;
    case SortByName:
        // Names sort upwards by byte value, so capitals come before small letters.
        std::sort(records.begin(), records.end(), [](const GNAllocationRecord& a, const GNAllocationRecord& b) {
            return std::strcmp(nameOf(a.classDescription), nameOf(b.classDescription)) < 0;
        });
        break;
    default:
        std::sort(records.begin(), records.end(), byFigure(&GNAllocationRecord::current));
        break;
    }
    return records;
}

void GNAllocationMonitorView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    if (!gByteFormatter)
        gByteFormatter = GNByteFormatter::allocAndInit().detach();
    fillWithColor(context, 0.95f, 0.95f, 1.0f, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    std::vector<GNAllocationRecord> records = getShownRecords();

    context->setFont(GNFont::getSystemFont());
    drawText(context, str("Classname"), 0, 0, 0, 2, 10);
    const char* heading = gShowsBytes ? "Current Objects / Bytes"
        : gShowsTotal                 ? "Current Objects / Total Objects"
                                      : "Current Objects";
    drawText(context, str(heading), 0, 0, 0, kBarsLeft, 10);

    // The list is built anew in step with the rows, so entry 0 is the first row of this drawing
    // and not the first record.
    _drawnClasses.clear();
    float top = rect.origin.y;
    float bottom = rect.origin.y + rect.size.height;
    // The first row whose bottom edge lies below the rectangle's top.
    auto first = static_cast<size_t>(std::max(0.0f, std::floor((top - kFirstRowTop) / kRowHeight)));
    // A rectangle from 40 to 70 starts with row 2 (37 to 49) and stops after row 4 (61 to 73), the
    // first whose bottom reaches 70. A start beyond the last record draws no rows.
    for (size_t k = first; k < records.size(); ++k) {
        float rowTop = kFirstRowTop + kRowHeight * static_cast<float>(k);
        drawRow(records[k], rowTop);
        if (rowTop + kRowHeight >= bottom)
            break;
    }
}

void GNAllocationMonitorView::drawRow(const GNAllocationRecord& record, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // The highlight comes first, since its fill would otherwise cover the name and the bars.
    if (record.classDescription == _selectedClass) {
        fillWithColor(context, 0.9f, 0.9f, 0.9f, 0, y, getBounds().size.width, kRowHeight);
        context->setColor(GNColor::getColorWithRGB(0.7f, 0.7f, 0.85f));
        context->drawLine(0, y, getBounds().size.width, y);
        context->setColor(GNColor::getColorWithRGB(1, 1, 1));
        context->drawLine(0, y + kRowHeight, getBounds().size.width, y + kRowHeight);
    }
    _drawnClasses.push_back(record.classDescription);
    drawText(context, str(nameOf(record.classDescription)), 0, 0, 0, 2, y + 10);

    const float barTop = y + 1;
    const float barHeight = 9;
    // Bars lie over each other from the same left edge, the longer figure first. With total 40 and
    // current 15, the dark bar covers the first 15 units of the light one; painted the other way
    // round it would vanish.
    if (gShowsBytes) {
        fillWithColor(context, 0.9f, 0.3f, 0.95f, kBarsLeft, barTop, static_cast<float>(record.allBytes / 16), barHeight);
        fillWithColor(context, 0.8f, 0.1f, 0.9f, kBarsLeft, barTop, static_cast<float>(record.currentBytes / 16), barHeight);
    } else if (gShowsTotal) {
        fillWithColor(context, 0.5f, 0.5f, 1.0f, kBarsLeft, barTop, static_cast<float>(record.total), barHeight);
    }
    fillWithColor(context, 0, 0, 0.75f, kBarsLeft, barTop, static_cast<float>(record.current), barHeight);

    GNString* figures = gShowsBytes
        ? GNString::createWithFormat("%i / %@", record.current, gByteFormatter->getStringForIntValue(record.allBytes))
        : gShowsTotal ? GNString::createWithFormat("%i / %i", record.current, record.total)
                      : GNString::createWithFormat("%i", record.current);
    // Figures go over the bars once a bar passes 75 units. Otherwise they start just past the
    // longest one: a total of 40 puts them at x 295, and 800 bytes (a bar of 50) at 305.
    bool inside = (gShowsBytes && record.allBytes / 16 > kLongestBarBesideText)
        || (gShowsTotal && record.total > kLongestBarBesideText) || record.current > kLongestBarBesideText;
    if (inside) {
        // A dark outline around light figures, readable on any bar colour.
        drawText(context, figures, 0, 0, 0.75f, 253, y + 9);
        drawText(context, figures, 0, 0, 0.75f, 251, y + 9);
        drawText(context, figures, 0, 0, 0.75f, 252, y + 10);
        drawText(context, figures, 0, 0, 0.75f, 252, y + 8);
        drawText(context, figures, 0.9f, 0.9f, 1.0f, 252, y + 9);
    } else {
        drawText(context, figures, 0, 0, 0.75f, 255 + static_cast<float>(longBarOf(record)), y + 9);
    }
}

// The index counts into the rows of the last drawing. With the visible top at 0, y 40 gives
// floor(27 / 12) = 2, while y 5 on the heading gives -1 and so null; a plain cast would turn that
// into row 0.
GNClassDescription* GNAllocationMonitorView::getClassAtPoint(float, float y)
{
    float index = std::floor((y - getVisibleRect().origin.y - kFirstRowTop) / kRowHeight);
    if (index < 0 || index >= static_cast<float>(_drawnClasses.size()))
        return nullptr;
    return _drawnClasses[static_cast<size_t>(index)];
}

// A point without a row clears the selection, since the null result is stored as well.
void GNAllocationMonitorView::selectClassAtPoint(float x, float y)
{
    _selectedClass = getClassAtPoint(x, y);
    setNeedsDisplay();
}

void GNAllocationMonitorView::handleNotification(GNNotification*)
{
    if (gUpdatesAutomatically)
        updateStatistics();
}

bool GNAllocationMonitorView::acceptsMouseDown()
{
    return true;
}

// Selects first, so that the double click opens the class just hit; without a class there, nothing
// opens. A third click does not open it again, because the count must be exactly 2.
void GNAllocationMonitorView::mouseDown(float x, float y, int32_t, int32_t clickCount)
{
    selectClassAtPoint(x, y);
    if (clickCount == 2 && _selectedClass)
        GNAllocationClassCtrl::openForClass(_selectedClass);
}

void GNAllocationMonitorView::mouseDragged(float x, float y, float, float, int32_t)
{
    selectClassAtPoint(x, y);
}

bool GNAllocationMonitorView::mouseUp(float x, float y, int32_t)
{
    selectClassAtPoint(x, y);
    return true;
}
